// The USB device services on Linux, against a sysfs tree made in a temporary folder.
#include "platform/usbdevices.h"
#include "platform/usbdeviceslinux.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the missing folders first, so a test can name an attribute file directly. A failed ASSERT
// leaves only this helper, not the test that called it.
void Put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(UsbDeviceServices, PortPathOfTheLocationFormsAStationMayHold)
{
    // Each location and the port path expected from it, empty when there is none. In the sysfs
    // form the bus number is dropped and each port becomes one step: "1-4.2" is port 4, then port
    // 2. In the PCIROOT form only the steps after USBROOT count.
    const struct {
        const char* location;
        const char* path;
    } cases[] = {
        {"USB(2)USB(1)", "USB(2)USB(1)"},
        {" USB(3) ", "USB(3)"},
        {"1-4.2", "USB(4)USB(2)"},
        {"3-1", "USB(1)"},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)", "USB(2)USB(1)"},
        {"PCIROOT(0)#PCI(1400)#USB(2)", ""},  // no USBROOT
        // The command line hands its values over in lower case.
        {"usb(3)usb(2)", "USB(3)USB(2)"},
        {"pciroot(0)#pci(1400)#usbroot(0)#usb(2)", "USB(2)"},
        {"Port_#0002.Hub_#0001", ""},
        {"1-4:1.0", ""},  // an interface, not a device
        {"", ""},
        {"../../etc", ""},
    };
    // The folder need not exist: the path is worked out from the text alone.
    platform::LinuxUsbDeviceServices services(QStringLiteral("/nonexistent"));
    for (const auto& c : cases) {
        EXPECT_EQ(services.PortPathOfLocation(QString::fromLatin1(c.location)), QString::fromLatin1(c.path))
            << c.location;
    }
}

TEST(UsbDeviceServices, InstanceIdsFromSysfsAndAHubPortCycleThroughItsDisableAttribute)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Put(root + QStringLiteral("/usb1/idVendor"), "1d6b\n");  // a root hub: not listed
    Put(root + QStringLiteral("/1-4/idVendor"), "05e3\n");
    Put(root + QStringLiteral("/1-4/idProduct"), "0608\n");
    Put(root + QStringLiteral("/1-4.2/idVendor"), "fff0\n");
    Put(root + QStringLiteral("/1-4.2/idProduct"), "df11\n");
    Put(root + QStringLiteral("/1-4.2/serial"), "0123456789abcdef\n");
    Put(root + QStringLiteral("/1-4:1.0/bInterfaceClass"), "09\n");  // an interface: not listed
    Put(root + QStringLiteral("/1-4.2/port/disable"), "0\n");
    platform::LinuxUsbDeviceServices services(root);
    // The ids carry the hex numbers in upper case and without the line break of the sysfs files,
    // while the serial keeps its case. A device without a serial, such as 1-4, still ends in a
    // backslash.
    EXPECT_EQ(services.DeviceInstanceIds(),
              (QStringList{QStringLiteral("USB\\VID_05E3&PID_0608\\"),
                           QStringLiteral("USB\\VID_FFF0&PID_DF11\\0123456789abcdef")}));

    EXPECT_TRUE(services.CycleHubPort(QStringLiteral("USB\\VID_FFF0&PID_DF11\\0123456789abcdef")));
    QFile disable(root + QStringLiteral("/1-4.2/port/disable"));
    ASSERT_TRUE(disable.open(QIODevice::ReadOnly));
    // The file began as "0" with a line break; its absence now proves that the service wrote to
    // it.
    EXPECT_EQ(disable.readAll(), QByteArray("0"));  // switched off, then on again
    EXPECT_FALSE(services.CycleHubPort(QStringLiteral("USB\\VID_05E3&PID_0608\\")));  // no port link
    // Vendor and product match a device here, but the serial does not, and that is enough to
    // refuse.
    EXPECT_FALSE(services.CycleHubPort(QStringLiteral("USB\\VID_FFF0&PID_DF11\\other")));
    EXPECT_TRUE(services.RemoveDevice(QStringLiteral("USB\\VID_FFF0&PID_DF11\\0123456789abcdef")));
}

// Two boards share vendor and product and differ only in serial. The one in 1-5 reports
// "../1-4.2", which would lead to its neighbour's folder if it were joined to a path.
TEST(UsbDeviceServices, ASerialNumberIsOnlyComparedNeverMadeIntoAPath)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Put(root + QStringLiteral("/1-4.2/idVendor"), "fff0\n");
    Put(root + QStringLiteral("/1-4.2/idProduct"), "0001\n");
    Put(root + QStringLiteral("/1-4.2/serial"), "good\n");
    Put(root + QStringLiteral("/1-4.2/port/disable"), "0\n");
    Put(root + QStringLiteral("/1-5/idVendor"), "fff0\n");
    Put(root + QStringLiteral("/1-5/idProduct"), "0001\n");
    Put(root + QStringLiteral("/1-5/serial"), "../1-4.2\n");  // a board that names another's folder
    Put(root + QStringLiteral("/1-5/port/disable"), "0\n");
    platform::LinuxUsbDeviceServices services(root);
    EXPECT_TRUE(services.CycleHubPort(QStringLiteral("USB\\VID_FFF0&PID_0001\\../1-4.2")));
    QFile own(root + QStringLiteral("/1-5/port/disable"));
    QFile other(root + QStringLiteral("/1-4.2/port/disable"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    // The line break tells the two files apart: gone where the service wrote, still there where it
    // did not.
    EXPECT_EQ(own.readAll(), QByteArray("0"));
    EXPECT_EQ(other.readAll(), QByteArray("0\n"));  // untouched
    // No board reports this serial, so nothing matches and nothing is cycled.
    EXPECT_FALSE(services.CycleHubPort(QStringLiteral("USB\\VID_FFF0&PID_0001\\../../etc")));
}

}  // namespace
