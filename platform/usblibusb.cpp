/*
 * Implements the USB service by casting the opaque pointers to libusb's types, calling the
 * matching function and passing its result back unchanged. No state is kept here, so lifetimes and
 * error codes are those of libusb.
 */
#include "platform/usblibusb.h"

// The opaque types of the service are libusb's own objects under another name.
namespace platform {
namespace {

// These casts convert nothing and check nothing: they hold only for pointers that this same
// backend handed out, not for those of another service.
libusb_context* Ctx(UsbContext* c) { return reinterpret_cast<libusb_context*>(c); }
libusb_device* Dev(UsbDevice* d) { return reinterpret_cast<libusb_device*>(d); }
libusb_device_handle* Hdl(UsbDeviceHandle* h) { return reinterpret_cast<libusb_device_handle*>(h); }

}  // namespace

int LibusbBackend::Init(UsbContext** context)
{
    // Starting from null means a failed init that sets nothing hands the caller a null context
    // rather than an indeterminate pointer. A null argument is passed on as null, which selects
    // libusb's default context.
    libusb_context* made = nullptr;
    const int r = libusb_init(context != nullptr ? &made : nullptr);
    if (context != nullptr) {
        *context = reinterpret_cast<UsbContext*>(made);
    }
    return r;
}

void LibusbBackend::Exit(UsbContext* context) { libusb_exit(Ctx(context)); }

// The result is the number of devices or a negative error code. The list must go back through
// FreeDeviceList.
ssize_t LibusbBackend::GetDeviceList(UsbContext* context, UsbDevice*** list)
{
    return libusb_get_device_list(Ctx(context), reinterpret_cast<libusb_device***>(list));
}

// A nonzero unrefDevices also drops the list's reference on each device, so a device needed
// afterwards must be opened or referenced first.
void LibusbBackend::FreeDeviceList(UsbDevice** list, int unrefDevices)
{
    libusb_free_device_list(reinterpret_cast<libusb_device**>(list), unrefDevices);
}

int LibusbBackend::GetDeviceDescriptor(UsbDevice* device, libusb_device_descriptor* descriptor)
{
    return libusb_get_device_descriptor(Dev(device), descriptor);
}

int LibusbBackend::GetConfigDescriptor(UsbDevice* device, uint8_t configIndex, libusb_config_descriptor** config)
{
    return libusb_get_config_descriptor(Dev(device), configIndex, config);
}

void LibusbBackend::FreeConfigDescriptor(libusb_config_descriptor* config) { libusb_free_config_descriptor(config); }

int LibusbBackend::Open(UsbDevice* device, UsbDeviceHandle** handle)
{
    return libusb_open(Dev(device), reinterpret_cast<libusb_device_handle**>(handle));
}

void LibusbBackend::Close(UsbDeviceHandle* handle) { libusb_close(Hdl(handle)); }

int LibusbBackend::ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    return libusb_claim_interface(Hdl(handle), interfaceNumber);
}

int LibusbBackend::ReleaseInterface(UsbDeviceHandle* handle, int interfaceNumber)
{
    return libusb_release_interface(Hdl(handle), interfaceNumber);
}

int LibusbBackend::SetInterfaceAltSetting(UsbDeviceHandle* handle, int interfaceNumber, int altSetting)
{
    return libusb_set_interface_alt_setting(Hdl(handle), interfaceNumber, altSetting);
}

// Bit 7 of requestType gives the direction: 0xA1 reads from the device into data, 0x21 sends data
// to it. A timeout of 0 waits without limit.
int LibusbBackend::ControlTransfer(UsbDeviceHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                                   uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs)
{
    return libusb_control_transfer(Hdl(handle), requestType, request, value, index, data, length, timeoutMs);
}

// If the device comes back as a new one after the reset, libusb returns LIBUSB_ERROR_NOT_FOUND;
// the handle is then dead and must be closed.
int LibusbBackend::ResetDevice(UsbDeviceHandle* handle) { return libusb_reset_device(Hdl(handle)); }

UsbDevice* LibusbBackend::RefDevice(UsbDevice* device)
{
    return reinterpret_cast<UsbDevice*>(libusb_ref_device(Dev(device)));
}

void LibusbBackend::UnrefDevice(UsbDevice* device) { libusb_unref_device(Dev(device)); }

uint8_t LibusbBackend::GetBusNumber(UsbDevice* device) { return libusb_get_bus_number(Dev(device)); }

uint8_t LibusbBackend::GetDeviceAddress(UsbDevice* device) { return libusb_get_device_address(Dev(device)); }

// length is the room in ports; a device deeper than that yields LIBUSB_ERROR_OVERFLOW.
int LibusbBackend::GetPortNumbers(UsbDevice* device, uint8_t* ports, int length)
{
    return libusb_get_port_numbers(Dev(device), ports, length);
}

const char* LibusbBackend::ErrorName(int code) { return libusb_error_name(code); }

}  // namespace platform
