/*
 * Decides which command-line options a run must refuse and words the reason for each refusal. A
 * chip type is mapped to a family, the family to one bit, and that bit is tested against the
 * family mask in the option's table row. Options that pass the table go through a second set of
 * checks that weigh the other options and the chip type of the run. The boot mode request is
 * judged separately, because its answer depends on whether the images hold a loader. Nothing here
 * keeps state or prints: refusals are returned as text, and empty text or an empty list means no
 * objection.
 */
#include "app/cmdoffers.h"

#include "app/cmdctrl.h"
#include "controllers/wifi/wifidevicetext.h"
#include "engine/burnctrlfactory.h"

#include <QSet>

namespace {

using Families = unsigned;

constexpr Families Bit(CmdFamily family)
{
    // The enumerator's position is the bit number: None gives 1, Wifi 2, Sle 256. None therefore
    // has a bit of its own, which the masks below leave out and kEvery includes.
    return 1u << static_cast<unsigned>(family);
}

constexpr Families kWifi = Bit(CmdFamily::Wifi);
constexpr Families kSerialLibrary = Bit(CmdFamily::SerialLibrary);
constexpr Families kNetworkBoot = Bit(CmdFamily::NetworkBoot);
constexpr Families kMcu = Bit(CmdFamily::Mcu);
constexpr Families kUsbDfu = Bit(CmdFamily::UsbDfu);
constexpr Families kComDfu = Bit(CmdFamily::ComDfu);
constexpr Families kJLink = Bit(CmdFamily::JLink);
constexpr Families kSle = Bit(CmdFamily::Sle);
// Options of the run itself (which chip, which file, how to print), taken whatever the family.
constexpr Families kEvery = ~0u;
// Leaves out None, so an option in a row with this mask is refused by the table for a chip type
// without a route.
constexpr Families kBurning = kWifi | kSerialLibrary | kNetworkBoot | kMcu | kUsbDfu | kComDfu | kJLink | kSle;
constexpr Families kSerialLink = kWifi | kSerialLibrary | kNetworkBoot | kMcu | kComDfu;

constexpr int kLocatedDfuChipType = 20;
// Goes into a refusal text and nowhere else in these functions; changing it alters the message,
// not the speed of a job.
constexpr int kEraseBaudRate = 115200;

// One row per option of the command line, in the table's order: what it asks for (as the refusal
// names it) and the families whose command-line run does it.
struct Offer {
    // Matched character for character, so the trailing colon of an option that takes a value is
    // part of the spelling.
    const char* option;
    // Completes "offers no ..." in the family refusal. It can be empty in kEvery rows, because
    // their mask matches whatever family is tested and that sentence is never built for them.
    const char* what;
    Families families;
};

// Why a family is in a row: the family's controller reads the value on its command-line route (the
// serial stage of COM-then-DFU gets the COM port, baud rate, TCP address, time-out, clear-log and
// reset switch from the driver; its DFU stage the erase mode and the USB identity). Whatever a
// family's route never hands on is not offered.
const Offer kOffers[] = {
    {"-chiptype:", "chip type", kEvery},
    {"-com:", "COM port", kSerialLink},
    {"-baud:", "baud rate", kSerialLink},
    {"-signalbaud:", "baud rate", kSerialLink},
    {"-flashboot:", "boot mode", kWifi | kComDfu},
    {"-romboot", "boot mode", kWifi | kComDfu},
    {"-onlyburn:", "choice of images", kBurning},
    {"-z9", "serial library chip type", kSerialLibrary},
    {"-packagesize:", "YMODEM block size", kWifi},
    {"-switchafterloader", "baud switch after the loader", kWifi},
    {"-bin:", "firmware file", kEvery},
    {"-informal", "", kEvery},
    {"-erasemode:", "erase mode", kWifi | kUsbDfu | kComDfu},
    {"-show", "", kEvery},
    {"-clearlog", "clear-log switch", kWifi | kComDfu},
    {"-forceread:", "force-read switch", kWifi},
    {"-timeout:", "connect time-out", kWifi | kSerialLibrary | kUsbDfu | kComDfu},
    {"-console", "", kEvery},
    {"-onlyeraseall", "erase-all-only job", kWifi | kSerialLibrary | kMcu | kUsbDfu},
    {"-ipaddr:", "TCP connection", kWifi | kComDfu},
    {"-ipport:", "TCP connection", kWifi | kComDfu},
    {"-export", "read-back", kWifi | kSerialLibrary | kMcu},
    {"-target:", "read-back", kWifi | kSerialLibrary | kMcu},
    {"-addr:", "read-back", kWifi | kSerialLibrary | kMcu},
    {"-size:", "read-back", kWifi | kSerialLibrary | kMcu},
    {"-checkhash", "hash check", kWifi},
    {"-version", "version read", kWifi},
    {"-reset", "reset switch", kWifi | kUsbDfu | kComDfu},
    {"-beforereset", "reset before burning", kWifi},
    {"-readefuse", "eFuse read", kWifi},
    {"-startbit:", "eFuse read", kWifi},
    {"-bitwidth:", "eFuse read", kWifi},
    {"-kt45dfu", "USB DFU chip type", kUsbDfu},
    {"-kt41dfu", "USB DFU chip type", kUsbDfu},
    {"-dfu", "USB DFU chip type", kUsbDfu},
    {"-vid:", "USB vendor id", kUsbDfu | kComDfu | kNetworkBoot | kSle},
    {"-pid:", "USB product id", kUsbDfu | kComDfu | kNetworkBoot | kSle},
    {"-devicepathid:", "USB serial number", kUsbDfu | kComDfu},
    {"-usblocation:", "USB location", kUsbDfu | kComDfu},
    {"-usage:", "HID usage", kUsbDfu | kComDfu | kSle},
    {"-usagepage:", "HID usage page", kUsbDfu | kComDfu | kSle},
    {"-autodfu", "DFU mode", kUsbDfu},
    {"-hiddfu", "DFU mode", kUsbDfu},
    {"-gethiddevice", "", kEvery},
    {"-jlinkpath:", "J-Link folder", kJLink},
    {"-sle", "SLE chip type", kSle},
    {"-address:", "SLE address", kSle},
    {"-addresstype:", "SLE address", kSle},
    {"-2ms", "connect interval", kWifi},
    {"-burninterval:", "connect interval", kWifi},
};

// Linear search, exact and case-sensitive. The pointer refers to the static table, so the caller
// must not free it; null means the option has no row.
const Offer* OfferFor(const QString& option)
{
    for (const Offer& offer : kOffers) {
        if (option == QLatin1String(offer.option)) {
            return &offer;
        }
    }
    return nullptr;
}

// Tells an option that was typed from a field that merely holds its default, which the value in
// the option record cannot show.
bool Given(const CmdOptions& options, const char* option)
{
    return options.given.contains(QLatin1String(option));
}

// The families whose direct-start jobs read flash back or erase it without burning anything.
bool ReadsBackWithoutBurning(CmdFamily family)
{
    return family == CmdFamily::SerialLibrary || family == CmdFamily::Mcu;
}

// Whether the run sends images at all: erasing all, the read-back of a direct-start family, and the
// Wi-Fi chip types without a command-line image list burn nothing.
bool RunBurns(const CmdOptions& options, CmdFamily family, int chipType)
{
    // Erasing all is tested first and settles the answer for whatever family the run has.
    if (options.onlyEraseAll || family == CmdFamily::None) {
        return false;
    }
    // With -export, an MCU run burns nothing, while a Wi-Fi run passes this test and is judged by
    // its chip type below.
    if (options.exportFlash && ReadsBackWithoutBurning(family)) {
        return false;
    }
    return family != CmdFamily::Wifi || CmdCtrl::IsLoaderFamilyChip(chipType);
}

// The refusals that depend on the run rather than on the family alone; empty when the option is taken.
QString ConditionRefusal(const QString& option, const CmdOptions& o, CmdFamily family, const CmdRun& run)
{
    const QString name = CmdFamilyName(family);
    // The options are tested by name because the function is called once per given option. The
    // first matching condition returns, so an option gets one reason even when several would
    // apply.
    if ((option == QLatin1String("-target:") || option == QLatin1String("-addr:") ||
         option == QLatin1String("-size:")) &&
        !o.exportFlash) {
        return QStringLiteral("%1 is refused: it belongs to a read-back (-export), which this run does not ask for.")
            .arg(option);
    }
    if ((option == QLatin1String("-startbit:") || option == QLatin1String("-bitwidth:")) && !o.readEfuse) {
        return QStringLiteral("%1 is refused: it belongs to an eFuse read (-readefuse), which this run does not ask "
                              "for.")
            .arg(option);
    }
    if (option == QLatin1String("-ipport:") && o.ipAddr.isEmpty()) {
        return QStringLiteral("-ipport: is refused: it belongs to a TCP connection (-ipaddr:), which this run does "
                              "not ask for.");
    }
    if (option == QLatin1String("-addresstype:") && o.sleAddress.isEmpty()) {
        return QStringLiteral("-addresstype: is refused: it belongs to an SLE address (-address:), which this run "
                              "does not ask for.");
    }
    // Two boot modes at once: whichever came last would win quietly.
    if (option == QLatin1String("-romboot") && Given(o, "-flashboot:")) {
        // Raised while looking at -romboot and not at -flashboot:, so the pair yields one line
        // instead of two.
        return QStringLiteral("-flashboot: and -romboot ask for two boot modes at once: the pair is refused.");
    }
    // An image filter would have nothing to act on. For example, -onlyburn: together with -export
    // is refused for the serial library family, which then just reads back, but not on that ground
    // for a Wi-Fi chip type of the loader family.
    if ((option == QLatin1String("-onlyburn:") || option == QLatin1String("-checkhash")) &&
        !RunBurns(o, family, run.chipType)) {
        return QStringLiteral("%1 is refused: this run burns no image.").arg(option);
    }
    if (option == QLatin1String("-version") && family == CmdFamily::Wifi) {
        // The chip type is tested before the settings, since missing settings matter just for the
        // chip type that can read a version.
        if (run.chipType != WifiDeviceText::kVersionChipType) {
            return QStringLiteral("The Wi-Fi family (chip type %1) offers no version read: -version is refused. Only "
                                  "chip type %2 reads a version area, the one group show_version of its "
                                  "config_setting.ini names.")
                .arg(run.chipType)
                .arg(WifiDeviceText::kVersionChipType);
        }
        if (!run.missingVersionSettings.isEmpty()) {
            // Both texts go in through one arg call, which replaces them in a single pass; a
            // percent sign followed by a digit in the file path is then not taken for a
            // placeholder.
            return QStringLiteral("-version is refused: the version area is not configured: %1 not set in %2.")
                .arg(run.missingVersionSettings.join(QStringLiteral(", ")), run.chipSettingsFile);
        }
    }
    if (family == CmdFamily::SerialLibrary) {
        if ((option == QLatin1String("-baud:") || option == QLatin1String("-signalbaud:")) && o.onlyEraseAll) {
            return QStringLiteral("%1 is refused: the serial library family erases the flash at %2 baud.")
                .arg(option)
                .arg(kEraseBaudRate);
        }
    }
    // Reported under -onlyeraseall alone; -export gets no line of its own for the same clash.
    if (option == QLatin1String("-onlyeraseall") && o.exportFlash && ReadsBackWithoutBurning(family)) {
        return QStringLiteral("-onlyeraseall is refused together with -export: the %1 family runs one job at a "
                              "time.")
            .arg(name);
    }
    if (family == CmdFamily::UsbDfu) {
        // COM-then-DFU also takes -usblocation: by the table and is not held to this chip type.
        if (option == QLatin1String("-usblocation:") && run.chipType != kLocatedDfuChipType) {
            return QStringLiteral("-usblocation: is refused: of the USB DFU family only chip type %1 finds its board "
                                  "by its USB location.")
                .arg(kLocatedDfuChipType);
        }
        if (option == QLatin1String("-devicepathid:") && o.hidDfu) {
            return QStringLiteral("-devicepathid: is refused: a HID DFU board is found by -vid: and -pid: only.");
        }
    }
    // On this route run.chipType is the configured type, while o.chipType is what the options ask
    // for. Naming the configured type again is accepted: configured 21 and asked 21 passes, asked
    // 34 is refused.
    if (run.sleRoute && (option == QLatin1String("-chiptype:") || option == QLatin1String("-sle")) &&
        o.chipType != run.chipType) {
        return QStringLiteral("%1 is refused: the SLE upgrade runs for the chip type configured at start, %2.")
            .arg(option)
            .arg(run.chipType);
    }
    return QString();
}

}  // namespace

// The fixed chip types are settled before the controller factory is asked, so its answer for 21,
// 34 and 99 plays no part here.
CmdFamily CmdFamilyOf(int chipType)
{
    if (chipType == 21 || chipType == 34) {
        return CmdFamily::Sle;
    }
    if (chipType == 99) {
        return CmdFamily::None;  // the network upgrade has its window only
    }
    // The switch has no default; a controller kind without a case falls through to None, whose
    // runs keep just the kEvery options.
    switch (ControllerKindFor(chipType)) {
    case ControllerKind::Wifi: return CmdFamily::Wifi;
    case ControllerKind::Z9: return CmdFamily::SerialLibrary;
    case ControllerKind::JLink: return CmdFamily::JLink;
    case ControllerKind::ComDfu: return CmdFamily::ComDfu;
    case ControllerKind::Dfu: return CmdFamily::UsbDfu;
    case ControllerKind::Mcu: return CmdFamily::Mcu;
    case ControllerKind::Ulvo: return CmdFamily::NetworkBoot;
    }
    return CmdFamily::None;
}

// None has an empty name, which is why the refusal for a chip type without a route uses a sentence
// of its own.
QString CmdFamilyName(CmdFamily family)
{
    switch (family) {
    case CmdFamily::None: return QString();
    case CmdFamily::Wifi: return QStringLiteral("Wi-Fi");
    case CmdFamily::SerialLibrary: return QStringLiteral("serial library");
    case CmdFamily::NetworkBoot: return QStringLiteral("network boot");
    case CmdFamily::Mcu: return QStringLiteral("MCU");
    case CmdFamily::UsbDfu: return QStringLiteral("USB DFU");
    case CmdFamily::ComDfu: return QStringLiteral("COM-then-DFU");
    case CmdFamily::JLink: return QStringLiteral("J-Link");
    case CmdFamily::Sle: return QStringLiteral("SLE");
    }
    return QString();
}

// Lines come out in the order the options were given, with at most one per distinct option. An
// empty list does not prove that the chip type has a route: type 99 with nothing but -bin: passes,
// because kEvery contains the bit of None.
QStringList RefusedOptions(const CmdOptions& options, const CmdRun& run)
{
    // The route outranks the chip type: an SLE run is judged as SLE whatever CmdFamilyOf would
    // say.
    const CmdFamily family = run.sleRoute ? CmdFamily::Sle : CmdFamilyOf(run.chipType);
    QStringList refusals;
    QSet<QString> seen;
    for (const QString& option : options.given) {
        if (seen.contains(option)) {
            continue;
        }
        // Marked before the lookup, so a repeated option without a table row is also reported
        // once.
        seen.insert(option);
        const Offer* offer = OfferFor(option);
        if (offer == nullptr) {
            refusals.append(QStringLiteral("%1 is refused: no family takes it.").arg(option));
            continue;
        }
        // A table refusal ends the work on this option, so the conditions below can assume that
        // the family takes it in principle.
        if ((offer->families & Bit(family)) == 0) {
            refusals.append(family == CmdFamily::None
                                ? QStringLiteral("Chip type %1 has no command-line route: %2 is refused.")
                                      .arg(run.chipType)
                                      .arg(option)
                                : QStringLiteral("The %1 family (chip type %2) offers no %3: %4 is refused.")
                                      .arg(CmdFamilyName(family))
                                      .arg(run.chipType)
                                      .arg(QLatin1String(offer->what), option));
            continue;
        }
        const QString refusal = ConditionRefusal(option, options, family, run);
        if (!refusal.isEmpty()) {
            refusals.append(refusal);
        }
    }
    return refusals;
}

// Needs the final choice of images, since dropping or adding a loader reverses the answer.
QString BootOptionRefusal(const CmdOptions& options, bool loaderAmongImages)
{
    // Without this test the default boot mode would be treated as a request and could refuse a run
    // that asked for neither.
    if (!Given(options, "-flashboot:") && !Given(options, "-romboot")) {
        return QString();
    }
    // Mode 1 counts as flash boot and any other value as ROM boot. Mode 1 with a loader is refused
    // and without one accepted; for other values it is the reverse.
    const bool flashBootAsked = options.bootMode == 1;
    if (flashBootAsked && loaderAmongImages) {
        return QStringLiteral("-flashboot: is refused: the images of this run start with a loader, which the board "
                              "takes in ROM boot.");
    }
    if (!flashBootAsked && !loaderAmongImages) {
        return QStringLiteral("-romboot is refused: the images of this run hold no loader, so the board is reached "
                              "in flash boot.");
    }
    return QString();
}
