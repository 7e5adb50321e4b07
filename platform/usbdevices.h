#pragma once
// USB device services that libusb does not give: where a station's port is, which USB devices are
// present by instance id, power-cycling a device's hub port, and removing a device's instance.
// Linux answers from sysfs; the simulated bench answers for its boards.
//
// Instance ids have the form "USB\VID_vvvv&PID_pppp\serial" (ids in upper-case hexadecimal). Device
// strings such as the serial are only compared and printed, never used to build a path.
#include <QString>
#include <QStringList>

namespace platform {

class IUsbDeviceServices {
public:
    virtual ~IUsbDeviceServices() = default;
    // The port path ("USB(a)USB(b)...", hub ports from the root) of a station's USB location text;
    // empty when the text names no port this service can place.
    virtual QString PortPathOfLocation(const QString& location) = 0;
    // The instance ids of the USB devices present, in the system's order.
    virtual QStringList DeviceInstanceIds() = 0;
    // Turns the hub port of the device off and on again. False when the device is not found or its
    // port cannot be switched.
    virtual bool CycleHubPort(const QString& instanceId) = 0;
    // Removes the device's instance from the system's device list. True when none is left behind.
    virtual bool RemoveDevice(const QString& instanceId) = 0;
};

// The service in force: the injected one, else the system's.
IUsbDeviceServices& UsbDeviceServices();
// nullptr restores the system's service. The caller keeps ownership and outlives every user.
void SetUsbDeviceServices(IUsbDeviceServices* services);

// The port path of the location forms every service understands: "USB(a)USB(b)..." as it stands, a
// sysfs device name "B-a.b" turned into "USB(a)USB(b)", and a location path with "USBROOT(n)#USB(a)#USB(b)"
// cut after its "USBROOT" part. Empty for anything else ("Port_#0002.Hub_#0001" among them).
QString PortPathOfLocationText(const QString& location);

}  // namespace platform
