// Whether a board that a station has ended is still in its place: its serial number is looked for at
// its port path, in whatever mode and with whatever ids the board shows there. A board that only
// re-enumerates keeps its serial; another board in its place has one of its own.
#include "controllers/dfu/dfuengine.h"

#include "controllers/dfu/dfuprotocol.h"

namespace {

constexpr int kMaxPortLevels = 8;

struct ListGuard {
    platform::IUsbBackend& usb;
    platform::UsbDevice** list;
    ~ListGuard()
    {
        if (list != nullptr) {
            usb.FreeDeviceList(list, 1);
        }
    }
};

// Where the string failures of a presence check go: nowhere (a board with a broken string descriptor
// would otherwise print every probe period).
class QuietStrings {
public:
    explicit QuietStrings(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~QuietStrings() { flag_ = before_; }
    QuietStrings(const QuietStrings&) = delete;
    QuietStrings& operator=(const QuietStrings&) = delete;

private:
    bool& flag_;
    bool before_;
};

}  // namespace

QString DfuEngine::ReadSerialQuietly(platform::UsbDevice* device)
{
    libusb_device_descriptor descriptor{};
    if (Usb().GetDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.iSerialNumber == 0) {
        return QString();
    }
    platform::UsbDeviceHandle* handle = nullptr;
    if (Usb().Open(device, &handle) != LIBUSB_SUCCESS || handle == nullptr) {
        return QString();
    }
    QuietStrings quiet(quietStrings_);
    QByteArray serial;
    const uint16_t quirks = GetDfuQuirks(descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice);
    const int n = GetSerialString(descriptor, quirks, handle, serial);
    Usb().Close(handle);
    return n > 0 ? QString::fromLatin1(serial) : QString();
}

DfuBoardPresence DfuEngine::CheckBoardPresence(const DfuBoardIdentity& board)
{
    if (context_ == nullptr || !board.IsKnown()) {
        return DfuBoardPresence::Absent;
    }
    platform::UsbDevice** list = nullptr;
    const ssize_t count = Usb().GetDeviceList(context_, &list);
    ListGuard guard{Usb(), list};
    QHash<quint32, QString> seen;
    bool present = false;
    bool replaced = false;
    for (ssize_t i = 0; i < count; ++i) {
        platform::UsbDevice* device = list[i];
        uint8_t ports[kMaxPortLevels] = {};
        const int levels = Usb().GetPortNumbers(device, ports, kMaxPortLevels);
        const QString path = levels > 0 ? UsbPortPathText(ports, levels) : QString();
        if (!board.portPath.isEmpty() && path != board.portPath) {
            continue;
        }
        const quint32 address = (static_cast<quint32>(Usb().GetBusNumber(device)) << 8) | Usb().GetDeviceAddress(device);
        const auto known = serialAtAddress_.constFind(address);
        const QString serial = known != serialAtAddress_.cend() ? known.value() : ReadSerialQuietly(device);
        seen.insert(address, serial);
        if (serial == board.serial) {
            present = true;
        } else if (!serial.isEmpty() && !board.portPath.isEmpty()) {
            replaced = true;
        }
    }
    serialAtAddress_ = seen;
    if (present) {
        return DfuBoardPresence::Present;
    }
    return replaced ? DfuBoardPresence::Replaced : DfuBoardPresence::Absent;
}
