#pragma once
// The only place that turns a COM number into a device path or lists the serial ports.
// Lookup order: $EMBERVOX_COM_DIR/COM<n> when that variable is set; else the key COM<n> of group
// com_map in configure/com_map.ini; else /dev/COM<n> (a udev symlink). Besides the devices, a service
// that answers for COM numbers itself (the simulated burn library's boards, EMBERVOX_SIM) registers
// them here, so every port list offers them as it offers a present device.
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

QString ComDevicePath(int comNumber);
// "COM<n>" names of the ports whose device exists, in lookup order (not sorted), then the service
// ports that have no device. A device is listed only when ComDevicePath of its number names an existing
// one, so broken links do not count.
QStringList ListComPortNames();

// The COM numbers a service answers for without a serial device (replaces the numbers set before; an
// empty list removes them). Numbers outside 1..999999999 are ignored.
void SetServiceComNumbers(const QList<int>& numbers);
// True when a service answers for COM<n> and no device exists for it: there is nothing to open as a
// serial port (a probe that listens on serial ports passes it by).
bool IsServiceOnlyComPort(int comNumber);

}  // namespace platform
