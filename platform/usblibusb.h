/*
 * Declares the stateless adapter that stands behind the USB service when nothing is injected; what
 * it hands out belongs to libusb and has to be given back through the matching call.
 */
#pragma once
// The system's USB service: every call goes straight to libusb-1.0.
#include "platform/usb.h"

namespace platform {

class LibusbBackend : public IUsbBackend {
public:
    // Has to succeed before the returned context is used by GetDeviceList.
    int Init(UsbContext** context) override;
    // Comes last, after handles are closed and device references dropped.
    void Exit(UsbContext* context) override;
    ssize_t GetDeviceList(UsbContext* context, UsbDevice*** list) override;
    void FreeDeviceList(UsbDevice** list, int unrefDevices) override;
    int GetDeviceDescriptor(UsbDevice* device, libusb_device_descriptor* descriptor) override;
    int GetConfigDescriptor(UsbDevice* device, uint8_t configIndex, libusb_config_descriptor** config) override;
    // Takes back what GetConfigDescriptor allocated.
    void FreeConfigDescriptor(libusb_config_descriptor* config) override;
    int Open(UsbDevice* device, UsbDeviceHandle** handle) override;
    void Close(UsbDeviceHandle* handle) override;
    // Needed before SetInterfaceAltSetting on the same interface.
    int ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int ReleaseInterface(UsbDeviceHandle* handle, int interfaceNumber) override;
    int SetInterfaceAltSetting(UsbDeviceHandle* handle, int interfaceNumber, int altSetting) override;
    int ControlTransfer(UsbDeviceHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override;
    int ResetDevice(UsbDeviceHandle* handle) override;
    // Each call needs its own UnrefDevice.
    UsbDevice* RefDevice(UsbDevice* device) override;
    void UnrefDevice(UsbDevice* device) override;
    uint8_t GetBusNumber(UsbDevice* device) override;
    uint8_t GetDeviceAddress(UsbDevice* device) override;
    int GetPortNumbers(UsbDevice* device, uint8_t* ports, int length) override;
    const char* ErrorName(int code) override;
};

}  // namespace platform
