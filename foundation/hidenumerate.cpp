/*
 * Lists the HID interfaces through the platform backend and turns the usable ones into map entries
 * keyed by device path. EnumerateHidDevices asks for the list, repeats the request while the list
 * keeps changing, and passes a complete list to ReadHidDeviceInfo. The map is touched only after a
 * list succeeds, so a failed call leaves the caller's entries as they were.
 */
#include "foundation/hidenumerate.h"

namespace {

// The product string is read into 256 bytes of wide characters, the last one a forced terminator.
constexpr int kMaxProductChars = 127;
// A list that keeps changing while it is read is asked for again, but not forever.
constexpr int kMaxListAttempts = 32;

QString ProductText(const QString& raw)
{
    QString text = raw.left(kMaxProductChars);
    const int nul = text.indexOf(QChar(0));
    if (nul >= 0) {
        // A QString can hold NUL characters, so without this cut whatever follows the terminator
        // would stay in the name.
        text.truncate(nul);
    }
    return text;
}

}  // namespace

void ReadHidDeviceInfo(HidDeviceMap& devices, const QVector<platform::HidInterfaceInfo>& interfaces)
{
    for (const platform::HidInterfaceInfo& hid : interfaces) {
        if (!hid.opened || !hid.descriptorOk) {
            continue;
        }
        // A fresh record per interface keeps a failed query from inheriting the previous device's
        // values.
        UsbDeviceInfo info;
        if (hid.productOk) {
            info.productName = ProductText(hid.product);
        }
        if (hid.attributesOk) {
            info.vid = hid.vid;
            info.pid = hid.pid;
        }
        if (hid.capsOk) {
            info.usage = hid.usage;
            info.usagePage = hid.usagePage;
        }
        devices.insert(QString::fromUtf8(hid.path), info);
    }
}

QString EnumerateHidDevices(HidDeviceMap& devices)
{
    platform::IHidBackend& backend = platform::HidBackend();
    QVector<platform::HidInterfaceInfo> interfaces;
    for (int attempt = 0; attempt < kMaxListAttempts; ++attempt) {
        switch (backend.List(interfaces)) {
        case platform::HidListError::None:
            ReadHidDeviceInfo(devices, interfaces);
            return QString();
        case platform::HidListError::SizeQuery:
            return QStringLiteral("Failed to get size of HID device interface list. \n");
        case platform::HidListError::ListQuery:
            return QStringLiteral("Failed to get HID device interface list. \n");
        case platform::HidListError::ListChanged:
            // Leaves only the switch; the for loop then asks again.
            break;
        }
    }
    // Reached when all 32 attempts found the list changed.
    return QStringLiteral("Failed to get HID device interface list. \n");
}

void EnumerateHidDevices(QString& error, HidDeviceMap& devices)
{
    error = EnumerateHidDevices(devices);
}
