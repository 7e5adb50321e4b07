#pragma once
// The HID device list of the windows that pick a USB device by its HID interface (USB DFU, SLE): every
// present interface as one line "<product> (vid: 0x5, pid: 0x3a, usage: 0x1, usage page: 0xff00)",
// in the order of the interface paths, each line standing for its device record and path.
#include "foundation/records.h"

#include <QMap>
#include <QString>
#include <QStringList>

class QComboBox;

namespace BurnDlg {

class HidDeviceList {
public:
    // The line of a device: numbers in lower-case hexadecimal without leading zeros.
    static QString Label(const UsbDeviceInfo& device);

    // Lists the present interfaces again. On failure the list is empty and the text for the log is
    // returned (empty on success).
    QString Refresh();
    // Refresh, then the combo holds the lines and shows the first one; the earlier choice is not kept.
    QString RefreshInto(QComboBox& combo);

    // One line per interface in path order; identical devices give identical lines.
    const QStringList& Labels() const { return labels; }
    bool Contains(const QString& label) const { return devices.contains(label); }
    // The record and path behind a line; a default record and an empty path for an unknown line.
    UsbDeviceInfo Device(const QString& label) const { return devices.value(label); }
    QString Path(const QString& label) const { return paths.value(label); }

private:
    QStringList labels;
    QMap<QString, UsbDeviceInfo> devices;
    QMap<QString, QString> paths;
};

}  // namespace BurnDlg
