#pragma once
// The USB device services on Linux, from sysfs (/sys/bus/usb/devices): device names such as "1-4.2"
// are the locations, the hub port's "disable" attribute switches its power, and nothing needs removing
// since the system keeps no instance of a device that is gone. Access without root comes from a udev
// rule (platform/udev/70-embervox-usb.rules).
#include "platform/usbdevices.h"

namespace platform {

class LinuxUsbDeviceServices : public IUsbDeviceServices {
public:
    explicit LinuxUsbDeviceServices(const QString& sysfsDevices = QStringLiteral("/sys/bus/usb/devices"));

    QString PortPathOfLocation(const QString& location) override;
    QStringList DeviceInstanceIds() override;
    bool CycleHubPort(const QString& instanceId) override;
    bool RemoveDevice(const QString& instanceId) override;

private:
    // The sysfs name of the present device with this instance id; empty when none.
    QString DeviceNameOf(const QString& instanceId) const;
    QString InstanceIdOf(const QString& deviceName) const;

    QString root_;
};

}  // namespace platform
