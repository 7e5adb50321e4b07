/*
 * Turns command-line arguments into the CmdOptions record. ParseCommandLine gives each argument to
 * ParseOption, which lower-cases it, gets a table index from MatchOption and lets Apply switch on
 * that index to store the value. The index is all that links the enum to the text table, so both
 * lists must keep the same order. Values are stored as they are read: a later argument can
 * overwrite an earlier one, and what came before a refused argument stays in the record.
 */
#include "app/cmdoptions.h"

#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "foundation/stringclass.h"

#include <QRegularExpression>

#include <climits>

namespace {

// Each enumerator is the index of its text in CmdOptionTable, so a new option goes in at the same
// place in both lists and gets a case in Apply.
enum Option {
    kChipType, kCom, kBaud, kSignalBaud, kFlashBoot, kRomBoot, kOnlyBurn, kZ9, kPackageSize,
    kSwitchAfterLoader, kBin, kInformal, kEraseMode, kShow, kClearLog, kForceRead, kTimeout,
    kConsole, kOnlyEraseAll, kIpAddr, kIpPort, kExport, kTarget, kAddr, kSize, kCheckHash, kVersion,
    kReset, kBeforeReset, kReadEfuse, kStartBit, kBitWidth, kKt45Dfu, kKt41Dfu, kDfu, kVid, kPid,
    kDevicePathId, kUsbLocation, kUsage, kUsagePage, kAutoDfu, kHidDfu, kGetHidDevice, kJLinkPath,
    kSle, kAddress, kAddressType, k2ms, kBurnInterval, kOptionCount
};

constexpr int kZ9ChipType = 6;
constexpr int kDfuChipType = 10;
constexpr int kKt41DfuChipType = 14;
constexpr int kSleChipType = 21;
constexpr int kMinBurnInterval = 1;
constexpr int kMaxBurnInterval = 30;
constexpr int kFastBurnInterval = 2;

// The text after the first ':' with surrounding white space removed.
QString ValueOf(const QString& text)
{
    // Only the first colon splits, so "-bin:C:\fw.bin" keeps its drive letter and yields
    // "C:\fw.bin". Without a colon the result is empty, which the lenient number readers below
    // turn into 0.
    const int colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.mid(colon + 1).trimmed();
}

// Lenient: text that is no unsigned number, such as "com3" or "-5", gives 0 and the option still
// counts as recognised.
int Decimal(const QString& value)
{
    bool ok = false;
    const uint v = value.toUInt(&ok, 10);
    return ok ? static_cast<int>(v) : 0;
}

// Like Decimal, but a minus sign is accepted: "-1" gives -1, while "abc" or an empty value gives
// 0.
int SignedDecimal(const QString& value)
{
    bool ok = false;
    const int v = value.toInt(&ok, 10);
    return ok ? v : 0;
}

int HexOrDecimal(const QString& value)
{
    return static_cast<int>(StrToUInt(value));
}

// A baud rate or a time-out: a decimal number from 1 up to what the field holds. Zero or a number
// that does not parse would reach the board as a settings frame with baud 0, or time out at once.
bool PositiveDecimal(const QString& value, int& out)
{
    bool ok = false;
    const uint v = value.toUInt(&ok, 10);
    // The upper limit is tested before the cast: 2147483648 fits a uint but not an int. On refusal
    // `out` keeps its former value.
    if (!ok || v == 0 || v > static_cast<uint>(INT_MAX)) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// An export address or size: hex with "0x", otherwise decimal, within 32 bits. The text is kept as
// given; the frame reads it later.
bool Is32BitNumber(const QString& value)
{
    // Callers pass the lower-cased value, so "0X10" arrives as "0x10" and is seen as hex too.
    const bool hex = value.startsWith(QLatin1String("0x"));
    const QString digits = hex ? value.mid(2) : value;
    // Signs are turned away by hand because toULongLong would accept a leading '+'. This also
    // refuses a bare "0x", whose digits are empty.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        return false;
    }
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, hex ? 16 : 10);
    // Parsing in 64 bits lets the limit be compared directly: 0xffffffff passes, 0x100000000
    // parses but is refused.
    return ok && v <= 0xFFFFFFFFull;
}

// "-checkhash" alone checks every image, "-checkhash:<name>" one more image; other forms are refused.
bool ApplyCheckHash(const QString& lowered, CmdOptions& o)
{
    if (lowered == QLatin1String("-checkhash")) {
        o.checkHashAll = true;
        o.checkHash = true;
        return true;
    }
    // MatchOption accepts the option text anywhere in an argument, so the anchors do the strict
    // check here: "-checkhashes" and "-checkhash:" are both refused. "-checkhash:boot" adds "boot"
    // and leaves checkHashAll alone.
    static const QRegularExpression named(QStringLiteral("^-checkhash(:\\S+$)"));
    if (named.match(lowered).hasMatch()) {
        o.checkHashNames.append(ValueOf(lowered));
        o.checkHash = true;
        return true;
    }
    return false;
}

// "-reset" sets reset-after-burn, "-reset:<digits>" sets it to digits != 0; other forms are refused.
bool ApplyReset(const QString& lowered, CmdOptions& o)
{
    if (lowered == QLatin1String("-reset")) {
        o.resetOption = true;
        o.resetAfterBurn = true;
        return true;
    }
    // The digits may be missing: "-reset:" is accepted, and its empty value reads as 0, so it
    // turns the reset off just as "-reset:0" does. resetOption still records that the option was
    // given.
    static const QRegularExpression numbered(QStringLiteral("^-reset(:[0-9]*$)"));
    if (numbered.match(lowered).hasMatch()) {
        o.resetOption = true;
        o.resetAfterBurn = SignedDecimal(ValueOf(lowered)) != 0;
        return true;
    }
    return false;
}

// Text that is no number reads as 0, falls below the minimum and gets the same range message as 0
// or 31. Appending that message is what keeps ParseOption from adding its general one.
bool ApplyBurnInterval(const QString& value, CmdOptions& o, QString& printed)
{
    const int interval = SignedDecimal(value);
    if (interval >= kMinBurnInterval && interval <= kMaxBurnInterval) {
        o.burnInterval = interval;
        return true;
    }
    const MyStringClass::StringClass texts;  // made now, so it is translated when the translation is on
    printed += texts.burnIntervalOutOfRange;
    return false;
}

// Applies the option; false when it refuses the argument's form or value.
bool Apply(int option, const QString& original, const QString& lowered, CmdOptions& o, bool& console,
           QString& printed)
{
    const QString value = ValueOf(lowered);
    switch (option) {
    case kChipType:
        // The id must be set before the flag, because SetChipType ignores calls once chipTypeFixed
        // is true. So "-dfu" is overridden by a "-chiptype:" on either side of it, and a second
        // "-chiptype:" has no effect.
        o.SetChipType(ChipNameToId(value));
        o.chipTypeFixed = true;
        break;
    case kCom: o.comNum = Decimal(value); break;
    case kBaud:
    // Both spellings write the same field, so the last one given wins.
    case kSignalBaud: return PositiveDecimal(value, o.baudRate);
    case kFlashBoot: o.bootMode = 1; break;  // the value is not read: "-flashboot:0" is flash boot too
    case kRomBoot: o.bootMode = 0; break;
    case kOnlyBurn: o.onlyBurnNames.append(value); break;
    case kZ9: o.SetChipType(kZ9ChipType); break;
    case kPackageSize: o.packageSize = Decimal(value); break;
    case kSwitchAfterLoader: o.switchAfterLoader = true; break;
    // Taken from the original argument, since lower-casing would change a path on a case-sensitive
    // file system.
    case kBin: o.binPath = ValueOf(original); break;
    case kInformal: o.formal = false; break;
    case kEraseMode: o.eraseMode = SignedDecimal(value); break;
    case kShow: o.show = 1; break;
    case kClearLog: o.clearLog = 1; break;
    case kForceRead:
        o.forceRead = 1;
        // The default of 10 holds only without the option: "-forceread:" with no number stores 0.
        o.forceReadValue = Decimal(value);
        break;
    case kTimeout: return PositiveDecimal(value, o.timeout);
    case kConsole: console = true; break;
    case kOnlyEraseAll: o.onlyEraseAll = true; break;
    case kIpAddr: o.ipAddr = value; break;
    case kIpPort: o.ipPort = Decimal(value); break;
    case kExport: o.exportFlash = true; break;
    case kTarget: o.exportTarget = ValueOf(original); break;
    case kAddr:
        o.exportAddr = value;
        return Is32BitNumber(value);
    case kSize:
        o.exportSize = value;
        return Is32BitNumber(value);
    case kCheckHash: return ApplyCheckHash(lowered, o);
    case kVersion: o.showVersion = true; break;
    case kReset: return ApplyReset(lowered, o);
    case kBeforeReset: o.beforeReset = true; break;
    case kReadEfuse: o.readEfuse = true; break;
    case kStartBit: o.efuseStartBit = value; break;
    case kBitWidth: o.efuseBitWidth = value; break;
    case kKt45Dfu:
    case kDfu: o.SetChipType(kDfuChipType); break;
    case kKt41Dfu: o.SetChipType(kKt41DfuChipType); break;
    // PrepareUlvoBurn reads a vid or pid of 0 as not given and falls back to the chip's settings
    // file.
    case kVid: o.vid = HexOrDecimal(value); break;
    case kPid: o.pid = HexOrDecimal(value); break;
    case kDevicePathId: o.devicePathId = value; break;
    case kUsbLocation: o.usbLocation = value; break;
    case kUsage: o.usage = HexOrDecimal(value); break;
    case kUsagePage: o.usagePage = HexOrDecimal(value); break;
    // This and "-hiddfu" clear each other's flag, so the last one wins. The flags change even when
    // a fixed chip type makes SetChipType do nothing.
    case kAutoDfu:
        o.hidDfu = false;
        o.autoDfu = true;
        o.SetChipType(kDfuChipType);
        break;
    case kHidDfu:
        o.autoDfu = false;
        o.hidDfu = true;
        o.SetChipType(kDfuChipType);
        break;
    case kGetHidDevice: o.listHidDevices = true; break;
    case kJLinkPath:
        o.jlinkPath = ValueOf(original);
        // Kept apart from the path so that an empty "-jlinkpath:" is still passed on to the driver
        // by StartCommandLineMode.
        o.jlinkPathGiven = true;
        break;
    case kSle: o.SetChipType(kSleChipType); break;
    case kAddress: o.sleAddress = value; break;
    case kAddressType: o.sleAddressType = value; break;
    case k2ms: o.burnInterval = kFastBurnInterval; break;
    case kBurnInterval: return ApplyBurnInterval(value, o, printed);
    // Every enumerator before kOptionCount has a case. An option added to the table without one
    // would end here and be reported as an invalid value.
    default: return false;
    }
    return true;
}

}  // namespace

// Built on the first call and shared from then on. The leading dash and the closing colon keep
// similar texts apart: "-addr:" does not occur in "-address:5", nor "-dfu" in "-autodfu".
const QStringList& CmdOptionTable()
{
    static const QStringList table = {
        QStringLiteral("-chiptype:"), QStringLiteral("-com:"), QStringLiteral("-baud:"),
        QStringLiteral("-signalbaud:"), QStringLiteral("-flashboot:"), QStringLiteral("-romboot"),
        QStringLiteral("-onlyburn:"), QStringLiteral("-z9"), QStringLiteral("-packagesize:"),
        QStringLiteral("-switchafterloader"), QStringLiteral("-bin:"), QStringLiteral("-informal"),
        QStringLiteral("-erasemode:"), QStringLiteral("-show"), QStringLiteral("-clearlog"),
        QStringLiteral("-forceread:"), QStringLiteral("-timeout:"), QStringLiteral("-console"),
        QStringLiteral("-onlyeraseall"), QStringLiteral("-ipaddr:"), QStringLiteral("-ipport:"),
        QStringLiteral("-export"), QStringLiteral("-target:"), QStringLiteral("-addr:"),
        QStringLiteral("-size:"), QStringLiteral("-checkhash"), QStringLiteral("-version"),
        QStringLiteral("-reset"), QStringLiteral("-beforereset"), QStringLiteral("-readefuse"),
        QStringLiteral("-startbit:"), QStringLiteral("-bitwidth:"), QStringLiteral("-kt45dfu"),
        QStringLiteral("-kt41dfu"), QStringLiteral("-dfu"), QStringLiteral("-vid:"), QStringLiteral("-pid:"),
        QStringLiteral("-devicepathid:"), QStringLiteral("-usblocation:"), QStringLiteral("-usage:"),
        QStringLiteral("-usagepage:"), QStringLiteral("-autodfu"), QStringLiteral("-hiddfu"),
        QStringLiteral("-gethiddevice"), QStringLiteral("-jlinkpath:"), QStringLiteral("-sle"),
        QStringLiteral("-address:"), QStringLiteral("-addresstype:"), QStringLiteral("-2ms"),
        QStringLiteral("-burninterval:"),
    };
    // This counts the enumerators only; the length and order of the table have to be kept in step
    // by hand.
    static_assert(kOptionCount == 50, "the option enum follows the table");
    return table;
}

// The argument must already be lower case, as the table is. With "-bin:out-show.bin" both "-bin:"
// (index 10) and "-show" (13) occur, and the lower index wins.
int MatchOption(const QString& loweredArgument)
{
    const QStringList& table = CmdOptionTable();
    for (int i = 0; i < table.size(); ++i) {
        if (loweredArgument.contains(table.at(i))) {
            return i;
        }
    }
    return -1;
}

void ParseOption(const QString& argument, CmdOptions& options, bool& recognised, bool& console, QString& printed)
{
    const QString lowered = argument.toLower();
    const int option = MatchOption(lowered);
    // Comparing lengths afterwards shows whether the option has already explained its refusal.
    const int printedBefore = printed.size();
    // The index is tested first, so -1 never reaches Apply or the table lookup below.
    recognised = option >= 0 && Apply(option, argument, lowered, options, console, printed);
    if (recognised) {
        options.given.append(CmdOptionTable().at(option));
        return;
    }
    // The refused argument is named: an unknown one, or one whose value or form its option refuses
    // (unless the option said why itself).
    if (option < 0) {
        printed += QStringLiteral("Unknown argument \"%1\".\n").arg(argument);
    } else if (printed.size() == printedBefore) {
        printed += QStringLiteral("Invalid value in \"%1\".\n").arg(argument);
    }
}

// An empty list leaves recognised false and argumentsRead 0. The refused argument is counted too:
// if the second of three is refused, argumentsRead is 2. Stopping there is also what lets
// recognised, which each call overwrites, speak for the whole walk.
CmdLineParse ParseCommandLine(const QStringList& arguments, CmdOptions& options)
{
    CmdLineParse parse;
    for (const QString& argument : arguments) {
        ParseOption(argument, options, parse.recognised, parse.console, parse.printed);
        ++parse.argumentsRead;
        if (!parse.recognised) {
            break;
        }
    }
    return parse;
}
