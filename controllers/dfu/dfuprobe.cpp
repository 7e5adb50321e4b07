// Discovery and claim: the walk of the USB devices that records the one DFU interface this controller
// may burn, and the process-wide claim of its serial number.
#include "controllers/dfu/dfuengine.h"

#include "controllers/dfu/dfudeviceservices.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"

#include <QDebug>
#include <QStringList>

namespace {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStandardIn = 0x80;
// wValue of a string request: the descriptor type 3 in the high byte, the string index in the low
// byte. Index 0 asks for the list of languages.
constexpr uint16_t kStringDescriptor = 0x0300;
constexpr uint8_t kStringType = 3;
constexpr int kDescriptorTimeoutMs = 1000;
constexpr int kStringBufferSize = 255;
// A descriptor's length is one byte, so at most 255; less the two header bytes that leaves 253 of
// payload.
constexpr int kRawSerialMax = 253;
constexpr int kMaxPortLevels = 8;
// Also a sentinel: ClaimRecord refuses a record whose serial equals this text.
const QByteArray kUnknown = QByteArrayLiteral("UNKNOWN");

// The frees libusb wants, as guards.
struct DeviceListGuard {
    platform::IUsbBackend& usb;
    platform::UsbDevice** list;
    ~DeviceListGuard()
    {
        if (list != nullptr) {
            usb.FreeDeviceList(list, 1);
        }
    }
};

struct ConfigGuard {
    platform::IUsbBackend& usb;
    libusb_config_descriptor* config;
    ~ConfigGuard()
    {
        if (config != nullptr) {
            usb.FreeConfigDescriptor(config);
        }
    }
};

bool IsDfuSetting(const libusb_interface_descriptor& setting)
{
    return setting.bInterfaceClass == Dfu::kInterfaceClass && setting.bInterfaceSubClass == Dfu::kInterfaceSubClass;
}

}  // namespace

// Turns the target's location into the text GetUsbPortPath gives for a device, so the two can be
// compared. ProbeDfuDevices calls it while portPath is empty, so a path once found serves the
// later probes.
bool DfuEngine::FetchPortPath()
{
    portPath = GetAllUSBInstanceId(host_.Target().usbLocation);
    return !portPath.isEmpty();
}

// Mode 1 wants the exact vendor and product, mode 0 the vendor alone, with a target vendor of 0
// accepting every device. Other modes filter nothing here.
bool DfuEngine::PassesModeFilter(const libusb_device_descriptor& descriptor) const
{
    const DfuSettings s = host_.Settings();
    const UsbDeviceInfo& target = host_.Target();
    switch (s.dfuMode) {
    case 1:
        return descriptor.idVendor == target.vid && descriptor.idProduct == target.pid;
    case 0:
        return target.vid == 0 || descriptor.idVendor == target.vid;
    default:
        return true;
    }
}

// Walks the bus until one device gives a claimed record. Otherwise the result is that of the last
// device probed, so a later -1 replaces an earlier -2. It is also 0 when there is no context, no
// port to compare or no device that passes the filters, so 0 alone does not prove that interfaces_
// holds a record.
int DfuEngine::ProbeDfuDevices()
{
    if (context_ == nullptr) {
        return 0;
    }
    const DfuSettings s = host_.Settings();
    // A station burns only the board at its own location (chip types 20 and 36 alike); so does the
    // command line of chip type 20 and every COM-then-DFU run given a location.
    const bool station = s.multipleBurn && !s.cmdLine;
    const bool portSelection = s.chipType == 20 || (s.chipType == 36 && station)
                               || (IsComDfuChipType(s.chipType) && !host_.Target().usbLocation.isEmpty());
    // Chip type 20 burning one board from the window selects by port in principle but compares
    // nothing, as neither flag is set; with multipleBurn or cmdLine set, the same chip type must
    // match portPath.
    const bool comparePort = portSelection && (s.multipleBurn || s.cmdLine);
    if (comparePort && portPath.isEmpty() && !FetchPortPath()) {
        return 0;  // the station's location names no port: nothing of this bus can be its board
    }

    platform::UsbDevice** list = nullptr;
    const ssize_t count = Usb().GetDeviceList(context_, &list);
    DeviceListGuard guard{Usb(), list};
    int result = 0;
    // A negative count is an error: the loop does not run and the result stays 0.
    for (ssize_t i = 0; i < count; ++i) {
        platform::UsbDevice* device = list[i];
        libusb_device_descriptor descriptor{};
        if (Usb().GetDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS || !PassesModeFilter(descriptor)) {
            continue;
        }
        const QString path = GetUsbPortPath(device);
        if (comparePort && (path.isEmpty() || path != portPath)) {
            continue;
        }
        result = ProbeDfuConfigurations(device, descriptor, path);
        if (result == 0) {
            break;
        }
    }
    return result;
}

// Returns 0 once a setting is claimed and recorded, -1 when none is, -2 when another controller
// holds the board, or the error of a configuration that cannot be read. Each configuration is
// walked twice: first to find the functional descriptor, then to choose a setting.
int DfuEngine::ProbeDfuConfigurations(platform::UsbDevice* device, const libusb_device_descriptor& descriptor,
                                      const QString& devicePortPath)
{
    if (descriptor.bNumConfigurations == 0) {
        return -1;
    }
    for (uint8_t c = 0; c < descriptor.bNumConfigurations; ++c) {
        libusb_config_descriptor* config = nullptr;
        // Configurations are fetched by index from 0; the value the device itself uses for one is
        // bConfigurationValue, recorded further down.
        const int r = Usb().GetConfigDescriptor(device, c, &config);
        if (r != LIBUSB_SUCCESS) {
            return r;
        }
        ConfigGuard guard{Usb(), config};

        // The functional descriptor: among the configuration's extras, else among those of the first
        // DFU alternate setting that has one, else behind GET_DESCRIPTOR.
        uint8_t raw[DfuFunctionalDescriptor::kSize] = {};
        bool invalid = false;
        int found = FindDescriptor(config->extra, config->extra_length, Dfu::kFunctionalDescriptorType, raw,
                                   DfuFunctionalDescriptor::kSize, &invalid);
        bool hasDfuSetting = false;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& iface = config->interface[i];
            for (int a = 0; a < iface.num_altsetting; ++a) {
                const libusb_interface_descriptor& setting = iface.altsetting[a];
                if (!IsDfuSetting(setting)) {
                    continue;
                }
                hasDfuSetting = true;
                if (found < 0) {
                    // FindDescriptor clears the flag it is given, so a separate one is needed to
                    // keep an earlier finding in `invalid`.
                    bool bad = false;
                    found = FindDescriptor(setting.extra, setting.extra_length, Dfu::kFunctionalDescriptorType, raw,
                                           DfuFunctionalDescriptor::kSize, &bad);
                    invalid = invalid || bad;
                }
            }
        }
        if (invalid) {
            host_.PrintLine(QStringLiteral("Invalid descriptor list."));
        }
        // Left before the device is opened: without a DFU setting there is nothing to ask it for.
        if (!hasDfuSetting) {
            continue;
        }
        if (found < 0) {
            platform::UsbDeviceHandle* handle = nullptr;
            int got = -1;
            if (Usb().Open(device, &handle) == LIBUSB_SUCCESS && handle != nullptr) {
                // The type goes in the high byte of wValue, so 0x21 is asked for as 0x2100.
                got = Usb().ControlTransfer(handle, kStandardIn, kGetDescriptor,
                                            static_cast<uint16_t>(Dfu::kFunctionalDescriptorType << 8), 0, raw,
                                            DfuFunctionalDescriptor::kSize, kDescriptorTimeoutMs);
                Usb().Close(handle);
            }
            if (got < 0) {
                host_.PrintLine(QStringLiteral("Device has DFU interface, but has no DFU functional descriptor."));
                std::fill(std::begin(raw), std::end(raw), 0);
                // Length 7 leads into the version 1.0 branch below. As the other bytes are 0, the
                // transfer size comes out as 0, meaning unknown.
                raw[0] = 7;
            }
        }
        DfuFunctionalDescriptor functional = DfuFunctionalDescriptor::FromBytes(raw, DfuFunctionalDescriptor::kSize);
        // Seven bytes end with wTransferSize (bytes 5 and 6) and hold no version, so 1.0 is filled
        // in and the size is kept. Any other length below 9 is not trusted for its size either,
        // which becomes 0. From 9 up the fields stand as read.
        if (functional.bLength == 7) {
            host_.PrintLine(QStringLiteral("Deducing device DFU version from functional descriptor length.\n"));
            functional.bcdDFUVersion = 0x0100;
        } else if (functional.bLength < 9) {
            host_.PrintLine(QStringLiteral("Error obtaining DFU functional descriptor.\n"));
            host_.PrintLine(QStringLiteral("Report this as a bug.\n"));
            host_.PrintLine(QStringLiteral("Warning: Assuming DFU version 1.0.\n"));
            functional.bcdDFUVersion = 0x0100;
            host_.PrintLine(QStringLiteral("Warning: Transfer size cannot be detected.\n"));
            functional.wTransferSize = 0;
        }

        // A second pass, because the functional descriptor may have come from a later setting than
        // the one chosen here, and it applies to all of them.
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& iface = config->interface[i];
            for (int a = 0; a < iface.num_altsetting; ++a) {
                const libusb_interface_descriptor& setting = iface.altsetting[a];
                const uint16_t quirks = GetDfuQuirks(descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice);
                if (!IsDfuSetting(setting)) {
                    continue;
                }
                // Protocol 2 is the plain sign of DFU mode; FixDfuMode adds the devices that
                // report something else. It sees the version as read, before the quirk below
                // replaces it.
                const bool dfuMode =
                    FixDfuMode(setting.bInterfaceProtocol == Dfu::kDfuModeProtocol, functional.bcdDFUVersion,
                               setting.bInterfaceProtocol, descriptor.idVendor, descriptor.idProduct,
                               config->bNumInterfaces);
                // The vendor and product wanted are checked just for a device still in run-time
                // mode; one in DFU mode passes whatever its ids. A negative match value means no
                // restriction.
                if (!dfuMode && ((matchVendor >= 0 && matchVendor != descriptor.idVendor)
                                 || (matchProduct >= 0 && matchProduct != descriptor.idProduct))) {
                    continue;
                }

                platform::UsbDeviceHandle* handle = nullptr;
                const int opened = Usb().Open(device, &handle);
                if (opened != LIBUSB_SUCCESS || handle == nullptr) {
                    host_.PrintLine(QStringLiteral("Cannot open DFU device %1:%2 found on devnum %3 (%4).")
                                        .arg(descriptor.idVendor, 4, 16, QLatin1Char('0'))
                                        .arg(descriptor.idProduct, 4, 16, QLatin1Char('0'))
                                        .arg(Usb().GetDeviceAddress(device))
                                        .arg(ErrorName(opened)));
                    break;  // on with the next interface
                }
                DfuInterface record;
                if (setting.iInterface == 0) {
                    record.name = kUnknown;
                } else {
                    QByteArray payload;
                    const int n = GetStringDescriptor(handle, setting.iInterface, payload, kStringBufferSize);
                    record.name = n > 0 ? FoldUtf16(reinterpret_cast<const uint8_t*>(payload.constData()), n)
                                        : QByteArray();
                    if (record.name.isEmpty()) {
                        record.name = kUnknown;
                    }
                }
                // A serial that cannot be read becomes UNKNOWN, which ClaimRecord answers with -1,
                // so the probe of this device ends there.
                if (GetSerialString(descriptor, quirks, handle, record.serial) < 0 || record.serial.isEmpty()) {
                    record.serial = kUnknown;
                }
                // The handle was needed for the strings alone. Closing it before the claim means
                // none of the exits below has to.
                Usb().Close(handle);

                record.functional = functional;
                record.quirks = quirks;
                record.vendor = descriptor.idVendor;
                record.product = descriptor.idProduct;
                record.bcdDevice = descriptor.bcdDevice;
                record.configuration = config->bConfigurationValue;
                record.interfaceNumber = setting.bInterfaceNumber;
                record.altSetting = setting.bAlternateSetting;
                record.busNumber = Usb().GetBusNumber(device);
                record.deviceAddress = Usb().GetDeviceAddress(device);
                record.flags = DfuInterface::kSetAltFlag | (dfuMode ? DfuInterface::kDfuModeFlag : 0);
                // Changes the record's own copy; `functional` keeps the version read, for the
                // settings still to come.
                if ((quirks & Dfu::kQuirkForceVersion) != 0) {
                    record.functional.bcdDFUVersion = 0x0110;
                }
                record.packetSize = descriptor.bMaxPacketSize0;
                record.portPath = devicePortPath;

                const int claim = ClaimRecord(record);
                if (claim == 1) {
                    continue;  // another board is this controller's: try the next setting
                }
                // Unlike 1, a negative answer ends the whole device: its serial is the same for
                // every setting.
                if (claim < 0) {
                    return claim;
                }
                // Taken after the claim, so the exits above hold no reference. It keeps the device
                // alive when the list guard drops its own, and FreeDfuInterfaces gives it back.
                record.device = Usb().RefDevice(device);
                // The newest record goes to the front, where FirstDeviceLocation reads it.
                interfaces_.insert(interfaces_.begin(), record);
                return 0;
            }
        }
    }
    return -1;
}

// Answers 0 when the board is this controller's, 1 when the walk should go on, -1 when the board
// is refused and -2 when another controller has it. The refusals come before ClaimDfuSerial, so a
// refused board never enters the claims.
int DfuEngine::ClaimRecord(DfuInterface& record)
{
    const QString serial = record.SerialText();
    // Claims are made by serial, and boards without one would all share the same text.
    if (record.serial.isEmpty() || record.serial == kUnknown) {
        qDebug().noquote() << QStringLiteral("Currrent Thread[") + host_.WorkerName()
                                  + QStringLiteral("] USB Serial Name is UNKNOWN or empty");
        return -1;
    }
    const DfuSettings s = host_.Settings();
    const QString wanted = host_.Target().devicePathId;
    // A command line that names a serial accepts that board alone, whatever the case of the
    // letters.
    if (s.cmdLine && !wanted.isEmpty() && serial.compare(wanted, Qt::CaseInsensitive) != 0) {
        host_.PrintLine(QStringLiteral("Cannot find DFU device. Target serialName: %1 actual serial: %2.")
                            .arg(wanted, serial));
        return -1;
    }
    // A board that a station has ended is no station's next board until it has left its place, even
    // once the claims have been emptied at a batch end.
    if (s.multipleBurn && !s.cmdLine && IsEndedDfuBoard(serial, record.portPath)) {
        return 1;
    }
    QSet<QString> members;
    switch (ClaimDfuSerial(serial, record.portPath, claimedSerial, claimedPortPath, &members)) {
    case DfuClaim::Claimed: {
        QStringList names = members.values();
        // A QSet has no fixed order; sorting keeps the log lines comparable.
        names.sort();
        qDebug().noquote() << QStringLiteral("Currrent Thread[") + host_.WorkerName() + QStringLiteral("] serialName: ")
                                  + serial + QStringLiteral(" insert: ") + names.join(QLatin1Char(' '));
        return 0;
    }
    // Success as well, so a repeated probe records the board again.
    case DfuClaim::AlreadyMine:
        return 0;
    case DfuClaim::TakenByAnother:
        return -2;
    case DfuClaim::NotMine:
        break;
    }
    return 1;
}

// quietStrings_ silences the text alone; the callers still return their error codes.
void DfuEngine::PrintStringFailure(const QString& text)
{
    if (!quietStrings_) {
        host_.PrintLine(text);
    }
}

// Takes two requests: string 0 for the languages, then the wanted string in the first of them. The
// payload is the text without its two header bytes, still UTF-16LE; the result is its size, or -1
// with the payload empty.
int DfuEngine::GetStringDescriptor(platform::UsbDeviceHandle* handle, uint8_t index, QByteArray& payload,
                                   int maxLength)
{
    payload.clear();
    unsigned char buffer[kStringBufferSize] = {};
    int r = Usb().ControlTransfer(handle, kStandardIn, kGetDescriptor, kStringDescriptor, 0, buffer,
                                  kStringBufferSize, kDescriptorTimeoutMs);
    if (r < 0) {
        PrintStringFailure(QStringLiteral("Failed to retrieve language identifiers."));
        return -1;
    }
    // Two header bytes and one language id make 4 the least that can be used.
    if (r < 4 || buffer[0] < 4 || buffer[1] != kStringType) {
        PrintStringFailure(QStringLiteral("Broken LANGID string descriptor."));
        return -1;
    }
    // The id is little-endian: bytes 0x09 0x04 give 0x0409.
    const uint16_t language = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
    // Clears the language list, so a short answer cannot leave its bytes to be read as the string.
    std::fill(std::begin(buffer), std::end(buffer), 0);
    r = Usb().ControlTransfer(handle, kStandardIn, kGetDescriptor, static_cast<uint16_t>(kStringDescriptor + index),
                              language, buffer, kStringBufferSize, kDescriptorTimeoutMs);
    if (r < 0) {
        PrintStringFailure(QStringLiteral("Failed to retrieve string descriptor %1.").arg(index));
        return -1;
    }
    if (r < 2 || buffer[0] < 2) {
        PrintStringFailure(QStringLiteral("String descriptor %1 too short.").arg(index));
        return -1;
    }
    if (buffer[1] != kStringType) {
        PrintStringFailure(QStringLiteral("Malformed string descriptor %1, type = 0x%2")
                               .arg(index)
                               .arg(buffer[1], 2, 16, QLatin1Char('0')));
        return -1;
    }
    int length = buffer[0];
    // The device may claim more than it sent. With a length of 26 and 18 bytes received, 18 is
    // used and the payload is 16 bytes; the rest of the buffer is just zeros.
    if (length > r) {
        PrintStringFailure(QStringLiteral("Patching string descriptor %1 length (was %2, received %3)")
                               .arg(index)
                               .arg(length)
                               .arg(r));
        length = r;
    }
    const int n = qMin(length - 2, maxLength);
    payload = QByteArray(reinterpret_cast<const char*>(buffer + 2), qMax(0, n));
    return payload.size();
}

// Returns the size of the serial, or a negative value when the device names none or the read
// fails; `serial` is then empty.
int DfuEngine::GetSerialString(const libusb_device_descriptor& descriptor, uint16_t quirks,
                               platform::UsbDeviceHandle* handle, QByteArray& serial)
{
    serial.clear();
    if (descriptor.iSerialNumber == 0) {
        return -1;
    }
    const bool raw = (quirks & Dfu::kQuirkRawSerial) != 0;
    QByteArray payload;
    const int n = GetStringDescriptor(handle, descriptor.iSerialNumber, payload, raw ? kRawSerialMax : kStringBufferSize);
    if (n < 0) {
        return n;
    }
    serial = raw ? payload : FoldUtf16(reinterpret_cast<const uint8_t*>(payload.constData()), payload.size());
    return serial.size();
}

// Ports 1 and 4 from the root give "USB(1)USB(4)". An error or a device without ports gives an
// empty path, which never matches a station's.
QString DfuEngine::GetUsbPortPath(platform::UsbDevice* device)
{
    uint8_t ports[kMaxPortLevels] = {};
    const int n = Usb().GetPortNumbers(device, ports, kMaxPortLevels);
    return n > 0 ? UsbPortPathText(ports, n) : QString();
}

QString DfuEngine::FirstDeviceLocation()
{
    return interfaces_.empty() || interfaces_.front().device == nullptr ? QString()
                                                                        : GetUsbPortPath(interfaces_.front().device);
}

// The handle is closed before the device reference is dropped, and the list is emptied last, so a
// second call finds nothing to free.
void DfuEngine::FreeDfuInterfaces()
{
    for (DfuInterface& record : interfaces_) {
        if (record.handle != nullptr) {
            // Callers close first; a handle left open must not outlive its record.
            Usb().Close(record.handle);
            record.handle = nullptr;
        }
        if (record.device != nullptr) {
            Usb().UnrefDevice(record.device);
            record.device = nullptr;
        }
    }
    interfaces_.clear();
}
