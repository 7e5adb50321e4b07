#pragma once
// The only place that turns a COM number into a device path or lists the serial ports.
// Lookup order: $EMBERVOX_COM_DIR/COM<n> when that variable is set; else the key COM<n> of group
// com_map in configure/com_map.ini; else /dev/COM<n> (a udev symlink).
#include <QString>
#include <QStringList>

namespace platform {

QString ComDevicePath(int comNumber);
// "COM<n>" names of the ports whose device exists, in lookup order (not sorted). A name is listed
// only when ComDevicePath of its number names an existing device, so broken links do not count.
QStringList ListComPortNames();

}  // namespace platform
