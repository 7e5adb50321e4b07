/*
 * Turns the HID enumeration into display lines and two lookups keyed by line. A refresh drops the
 * old state first, so a failed enumeration leaves no stale device behind, then fills the list and
 * both maps in one pass.
 */
#include "windows/common/hiddevicelist.h"

#include "foundation/hidenumerate.h"

#include <QComboBox>

namespace BurnDlg {

QString HidDeviceList::Label(const UsbDeviceInfo& device)
{
    return QStringLiteral("%1 (vid: 0x%2, pid: 0x%3, usage: 0x%4, usage page: 0x%5)")
        .arg(device.productName)
        .arg(static_cast<uint>(device.vid), 0, 16)
        .arg(static_cast<uint>(device.pid), 0, 16)
        .arg(static_cast<uint>(device.usage), 0, 16)
        .arg(static_cast<uint>(device.usagePage), 0, 16);
}

QString HidDeviceList::Refresh()
{
    labels.clear();
    devices.clear();
    paths.clear();
    HidDeviceMap found;
    const QString error = EnumerateHidDevices(found);
    if (!error.isEmpty()) {
        return error;
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QString label = Label(it.value());
        labels.append(label);
        // Equal lines share one key and insert() overwrites: the list shows both, but record and
        // path are those of the later interface.
        devices.insert(label, it.value());
        paths.insert(label, it.key());
    }
    return QString();
}

QString HidDeviceList::RefreshInto(QComboBox& combo)
{
    combo.clear();
    const QString error = Refresh();
    combo.addItems(labels);
    return error;
}

}  // namespace BurnDlg
