// Whether a board that a station has ended is still in its place: its serial number is looked for at
// its port path, in whatever mode and with whatever ids the board shows there. A board that only
// re-enumerates keeps its serial; another board in its place has one of its own, or, a twin or the same
// board put back, shows its ROM where the ended board ran its loader.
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

bool DfuEngine::ShowsDfuMode(platform::UsbDevice* device)
{
    libusb_config_descriptor* config = nullptr;
    if (Usb().GetConfigDescriptor(device, 0, &config) != LIBUSB_SUCCESS || config == nullptr) {
        return false;
    }
    bool dfuMode = false;
    for (int i = 0; i < config->bNumInterfaces && !dfuMode; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = iface.altsetting[a];
            if (setting.bInterfaceClass == Dfu::kInterfaceClass && setting.bInterfaceSubClass == Dfu::kInterfaceSubClass
                && setting.bInterfaceProtocol == Dfu::kDfuModeProtocol) {
                dfuMode = true;
                break;
            }
        }
    }
    Usb().FreeConfigDescriptor(config);
    return dfuMode;
}

DfuEngine::DeviceLook DfuEngine::LookAtDevice(platform::UsbDevice* device)
{
    DeviceLook look;
    libusb_device_descriptor descriptor{};
    if (Usb().GetDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) {
        return look;
    }
    look.release = descriptor.bcdDevice;
    look.dfuMode = ShowsDfuMode(device);
    look.serial = ReadSerialQuietly(device, descriptor);
    return look;
}

QString DfuEngine::ReadSerialQuietly(platform::UsbDevice* device, const libusb_device_descriptor& descriptor)
{
    if (descriptor.iSerialNumber == 0) {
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

quint32 DfuEngine::FirstDeviceAddress() const
{
    const DfuInterface* first = First();
    return first == nullptr ? 0 : (static_cast<quint32>(first->busNumber) << 8) | first->deviceAddress;
}

DfuBoardPresence DfuEngine::CheckBoardPresence(const DfuBoardIdentity& board, quint32* foundAt)
{
    if (foundAt != nullptr) {
        *foundAt = 0;
    }
    if (context_ == nullptr || !board.IsKnown()) {
        return DfuBoardPresence::Absent;
    }
    platform::UsbDevice** list = nullptr;
    const ssize_t count = Usb().GetDeviceList(context_, &list);
    ListGuard guard{Usb(), list};
    QHash<quint32, DeviceLook> seen;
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
        // A device whose serial could not be read (a board that refuses its first opens as it starts)
        // is looked at again at the next check: else a fresh board in the place would go unseen, and
        // the ended board be taken as absent rather than replaced, for as long as it stays.
        const auto known = lookAtAddress_.constFind(address);
        const bool lookedAt = known != lookAtAddress_.cend() && !known.value().serial.isEmpty();
        const DeviceLook look = lookedAt ? known.value() : LookAtDevice(device);
        seen.insert(address, look);
        if (look.serial == board.serial && board.romRelease >= 0 && look.dfuMode && look.release == board.romRelease) {
            replaced = true;  // its serial, in its ROM again: powered anew since it ended
        } else if (look.serial == board.serial) {
            present = true;
            if (foundAt != nullptr) {
                *foundAt = address;
            }
        } else if (!look.serial.isEmpty() && !board.portPath.isEmpty()) {
            replaced = true;
        }
    }
    lookAtAddress_ = seen;
    if (present) {
        return DfuBoardPresence::Present;
    }
    return replaced ? DfuBoardPresence::Replaced : DfuBoardPresence::Absent;
}
