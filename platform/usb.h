#pragma once
// The USB service: one call per libusb-1.0 function that the DFU host uses, with libusb's own argument
// order, descriptor structs and error codes. The system's service forwards each call to libusb and holds
// no logic; tests and the simulated bench install a simulated bus (sim/simusbbus.h).
//
// Contexts, devices and handles are opaque: each service hands out its own and only takes back what it
// handed out. A device pointer stays valid while a reference is held (list, RefDevice or an open handle).
#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <sys/types.h>

namespace platform {

struct UsbContext;
struct UsbDevice;
struct UsbDeviceHandle;

class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;

    virtual int Init(UsbContext** context) = 0;                                    // libusb_init
    virtual void Exit(UsbContext* context) = 0;                                     // libusb_exit
    virtual ssize_t GetDeviceList(UsbContext* context, UsbDevice*** list) = 0;      // libusb_get_device_list
    virtual void FreeDeviceList(UsbDevice** list, int unrefDevices) = 0;            // libusb_free_device_list
    virtual int GetDeviceDescriptor(UsbDevice* device, libusb_device_descriptor* descriptor) = 0;
    virtual int GetConfigDescriptor(UsbDevice* device, uint8_t configIndex,
                                    libusb_config_descriptor** config) = 0;        // libusb_get_config_descriptor
    virtual void FreeConfigDescriptor(libusb_config_descriptor* config) = 0;
    virtual int Open(UsbDevice* device, UsbDeviceHandle** handle) = 0;              // libusb_open
    virtual void Close(UsbDeviceHandle* handle) = 0;                                // libusb_close
    virtual int ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber) = 0;
    virtual int ReleaseInterface(UsbDeviceHandle* handle, int interfaceNumber) = 0;
    virtual int SetInterfaceAltSetting(UsbDeviceHandle* handle, int interfaceNumber, int altSetting) = 0;
    // libusb_control_transfer: bytes transferred, or a negative LIBUSB_ERROR code.
    virtual int ControlTransfer(UsbDeviceHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                                uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) = 0;
    virtual int ResetDevice(UsbDeviceHandle* handle) = 0;                           // libusb_reset_device
    virtual UsbDevice* RefDevice(UsbDevice* device) = 0;                            // libusb_ref_device
    virtual void UnrefDevice(UsbDevice* device) = 0;                                // libusb_unref_device
    virtual uint8_t GetBusNumber(UsbDevice* device) = 0;                            // libusb_get_bus_number
    virtual uint8_t GetDeviceAddress(UsbDevice* device) = 0;                        // libusb_get_device_address
    // libusb_get_port_numbers: the number of port numbers written (root first), or a negative error.
    virtual int GetPortNumbers(UsbDevice* device, uint8_t* ports, int length) = 0;
    virtual const char* ErrorName(int code) = 0;                                    // libusb_error_name
};

// The service in force: the injected one, else the system's (libusb).
IUsbBackend& UsbBackend();
// nullptr restores the system's service. The caller keeps ownership and outlives every user.
void SetUsbBackend(IUsbBackend* backend);

// Installs a service for the lifetime of the guard.
class ScopedUsbBackend {
public:
    explicit ScopedUsbBackend(IUsbBackend* backend) { SetUsbBackend(backend); }
    ~ScopedUsbBackend() { SetUsbBackend(nullptr); }
    ScopedUsbBackend(const ScopedUsbBackend&) = delete;
    ScopedUsbBackend& operator=(const ScopedUsbBackend&) = delete;
};

}  // namespace platform
