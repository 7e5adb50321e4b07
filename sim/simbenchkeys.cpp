/*
 * Holds the table of what each board type accepts and checks a loaded board against it. MakeSpecs
 * builds the table once, on first use; BenchTypeSpecOf finds the entry for a type, and
 * CheckBenchBoard runs each key of the board through CheckValue, which passes fault lists on to
 * CheckFaults. The first problem ends the check: the inner functions give only the reason, and
 * CheckBenchBoard puts the section and key in front of it. Table texts must be lower-case, because
 * keys, fault kinds and choices are compared in that form.
 */
#include "sim/simbenchkeys.h"

#include <QRegularExpression>

#include <climits>

namespace platform::sim {
namespace {

constexpr qint64 kU16 = 0xFFFF;
// The LL suffix and the qint64 type keep this bound positive; as a 32-bit signed value it would
// not fit.
constexpr qint64 kU32 = 0xFFFFFFFFLL;
constexpr qint64 kIntMax = INT_MAX;

// Both bounds are inclusive, so a port number is written as 0 to 65535.
BenchKeySpec Number(const char* key, qint64 low, qint64 high)
{
    return {QString::fromLatin1(key), BenchValueKind::Number, low, high, {}};
}

// For kinds that have neither a range nor a list of choices; the zero bounds are not looked at for
// them.
BenchKeySpec Of(const char* key, BenchValueKind kind)
{
    return {QString::fromLatin1(key), kind, 0, 0, {}};
}

// Write the choices in lower case: CheckValue folds the bench's value before searching this list.
BenchKeySpec Choice(const char* key, const QStringList& choices)
{
    return {QString::fromLatin1(key), BenchValueKind::Choice, 0, 0, choices};
}

// The default fits kinds that are plain switches; an argument given to one of those is refused.
BenchFaultSpec Fault(const char* kind, BenchFaultArgument argument = BenchFaultArgument::None)
{
    return {QString::fromLatin1(kind), argument};
}

// Keys and faults every board of the simulated burn library understands.
QList<BenchKeySpec> BurnBoardKeys()
{
    // "type" has to be listed like any other key, here and in the types with a list of their own,
    // because LoadBench stores it among the values and CheckBenchBoard refuses a key it does not
    // find.
    return {
        Of("type", BenchValueKind::Text),
        Of("flash", BenchValueKind::Text),
        Of("journal", BenchValueKind::Text),
        Of("fault", BenchValueKind::Faults),
        Number("com", 1, kIntMax),
        Number("flash_size", 1, qint64(1) << 31),
        Number("flash_base", 0, kU32),
        Of("keep_flash", BenchValueKind::Flag),
        Number("chip_code", 0, kIntMax),
        Number("present_after_ms", 0, kIntMax),
        Number("handshake_default_ms", -1, kIntMax),
        Number("rate", 0, kIntMax),
        Of("strict", BenchValueKind::Flag),
        Of("reset_on_open", BenchValueKind::Flag),
    };
}

QList<BenchFaultSpec> BurnBoardFaults()
{
    using A = BenchFaultArgument;
    return {Fault("fail"), Fault("stall", A::Number), Fault("deaf", A::Number), Fault("absent"), Fault("late", A::Number),
            Fault("leave", A::Number), Fault("unplug"), Fault("latecallback", A::Number)};
}

// Builds the entries in two ways: serlib, uboot and mcu start from the shared burn board lists and
// append their own, while usbdfu, sle_dongle and sle_board spell out complete lists. A key added
// to BurnBoardKeys therefore reaches the first three only.
QList<BenchTypeSpec> MakeSpecs()
{
    using A = BenchFaultArgument;
    using K = BenchValueKind;
    QList<BenchTypeSpec> specs;

    // BurnBoardKeys and BurnBoardFaults return new lists on each call, so what is appended for one
    // type does not show up in another.
    BenchTypeSpec serlib{{QStringLiteral("serlib")}, BurnBoardKeys(), BurnBoardFaults()};
    serlib.keys += Of("need_loader", K::Flag);
    specs.append(serlib);

    BenchTypeSpec uboot{{QStringLiteral("uboot")}, BurnBoardKeys(), BurnBoardFaults()};
    uboot.keys += {Number("vid", 0, kU16), Number("pid", 0, kU16), Of("uboot", K::Flag), Of("partitions", K::Text),
                   Of("env", K::Text), Choice("tftp", {QStringLiteral("model"), QStringLiteral("udp")}),
                   Number("tftp_port", 0, 65535)};
    // This adds a fault kind named "tftp"; the key of that name above is separate, as keys and
    // faults are looked up in different lists.
    uboot.faults += Fault("tftp", A::Number);
    specs.append(uboot);

    BenchTypeSpec mcu{{QStringLiteral("mcu")}, BurnBoardKeys(), BurnBoardFaults()};
    mcu.keys += {Of("usb_modes", K::Text),        Of("jtag_targets", K::Text),     Number("main_size", 1, kU32),
                 Number("info_start", 0, kU32),   Number("param_address", 0, kU32), Number("param_size", 0, kU32),
                 Number("protect_address", 0, kU32), Of("protected", K::Flag),    Number("sram_start", 0, kU32),
                 Number("sram_end", 0, kU32),     Number("chip_id_address", 0, kU32), Number("chip_id", 0, kU32),
                 Number("unprotected_value", 0, 0xFF), Number("rollback_ms", 0, kIntMax), Of("need_loader", K::Flag)};
    mcu.faults += {Fault("wrongid", A::Number), Fault("cmdfail"), Fault("corrupt", A::Number)};
    specs.append(mcu);

    BenchTypeSpec usbdfu{{QStringLiteral("usbdfu")},
                         {Of("type", K::Text),
                          Of("flash", K::Text),
                          Number("flash_size", 1, qint64(1) << 30),
                          Of("keep_flash", K::Flag),
                          Of("journal", K::Text),
                          Of("fault", K::Faults),
                          Choice("start", {QStringLiteral("runtime"), QStringLiteral("dfu"), QStringLiteral("hid-dfu"),
                                           QStringLiteral("absent")}),
                          Number("vid", 0, kU16),
                          Number("pid", 0, kU16),
                          Number("dfu_vid", 0, kU16),
                          Number("dfu_pid", 0, kU16),
                          Number("bcd_device", 0, kU16),
                          Number("loader_bcd_device", 0, kU16),
                          Of("serial", K::Text),
                          Of("serial_missing", K::Flag),
                          Of("product", K::Text),
                          Of("interface_name", K::Text),
                          Number("langid", 0, kU16),
                          Of("port", K::Text),
                          Of("runtime_usb", K::Flag),
                          Of("runtime_dfu", K::Flag),
                          Of("hid", K::Flag),
                          Number("usage_page", 0, kU16),
                          Number("usage", 0, kU16),
                          Choice("functional", {QStringLiteral("config"), QStringLiteral("interface"),
                                                QStringLiteral("request"), QStringLiteral("none")}),
                          Number("functional_length", 2, 9),
                          Of("will_detach", K::Flag),
                          Of("manifest_tolerant", K::Flag),
                          Number("detach_timeout", 0, kU16),
                          Number("transfer_size", 0, kU16),
                          Number("dfu_version", 0, kU16),
                          Number("packet_size", 8, 64),
                          Number("alt_settings", 1, 8),
                          Number("busy_ms", 0, 60000),
                          Number("manifest_ms", 0, 60000),
                          Number("reenumerate_ms", 0, 60000),
                          Number("magic", 0, kU32),
                          Number("loader_magic", 0, kU32),
                          Of("needs_loader", K::Flag),
                          Of("present_file", K::Text)},
                         {Fault("status", A::Text), Fault("busy", A::Number), Fault("poll", A::Number), Fault("stuck"),
                          Fault("stall"), Fault("leave"), Fault("unplug"), Fault("noreturn"),
                          Fault("openfail", A::Number), Fault("state", A::Text), Fault("fail"), Fault("badlangid"),
                          Fault("badcrc"), Fault("noreply"), Fault("extrareply")}};
    specs.append(usbdfu);

    BenchTypeSpec dongle{{QStringLiteral("sle_dongle")},
                         {Of("type", K::Text), Of("path", K::Text), Number("vid", 0, kU16), Number("pid", 0, kU16),
                          Number("usage_page", 0, kU16), Number("usage", 0, kU16), Of("product", K::Text),
                          Of("journal", K::Text), Of("fault", K::Faults), Of("duplicate_report", K::Flag),
                          Of("anonymous_report", K::Flag)},
                         {Fault("refuse", A::Number), Fault("silent", A::Number), Fault("junk"), Fault("split"),
                          Fault("duplicate"), Fault("incomplete"), Fault("unplug"), Fault("stuck")}};
    specs.append(dongle);

    BenchTypeSpec board{{QStringLiteral("sle_board")},
                        {Of("type", K::Text), Of("address", K::Address), Number("address_type", 0, 0xFF),
                         Of("image", K::Text), Of("journal", K::Text), Of("fault", K::Faults),
                         Choice("requests", {QStringLiteral("sequential"), QStringLiteral("reverse"),
                                             QStringLiteral("overlap"), QStringLiteral("repeat")}),
                         Number("request_size", 1, kIntMax), Number("pairs", 1, kIntMax), Of("past_end", K::Flag),
                         Of("extra_count", K::Flag)},
                        {Fault("type2"), Fault("reject", A::Number), Fault("refuse", A::Number),
                         Fault("silent", A::Number), Fault("badcrc"), Fault("wrongid", A::Number), Fault("result17")}};
    specs.append(board);
    return specs;
}

// Must accept exactly the words BenchBoard::Flag knows; a word accepted here but not there would
// turn into the caller's fallback.
bool IsFlag(const QString& text)
{
    static const QStringList words{QStringLiteral("1"),   QStringLiteral("0"),  QStringLiteral("true"),
                                   QStringLiteral("false"), QStringLiteral("yes"), QStringLiteral("no"),
                                   QStringLiteral("on"),  QStringLiteral("off")};
    return words.contains(text.toLower());
}

// Each of the six parts may have one or two digits, so "1:2:3:a:B:0c" passes, while five parts or
// a '-' between them do not.
bool IsAddress(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{1,2}(:[0-9A-Fa-f]{1,2}){5}$"));
    return pattern.match(text).hasMatch();
}

// Takes the list apart at the same separators as BenchBoard::Faults, but stops at the first bad
// entry where that one skips it. Each entry must parse, name a kind of this board type, and carry
// an argument only if the kind takes one.
bool CheckFaults(const BenchBoard& board, const BenchTypeSpec& spec, const QString& text, QString& why)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // SkipEmptyParts drops "" but keeps " ", which ParseBenchFault would refuse for its empty
        // kind. The check lets "fail, ,stall" and a trailing separator followed by a blank pass.
        if (part.trimmed().isEmpty()) {
            continue;
        }
        BenchFault fault;
        if (!ParseBenchFault(part, fault)) {
            why = QStringLiteral("fault \"%1\" is not KIND[@WHERE][#N][=ARG]").arg(part.trimmed());
            return false;
        }
        const BenchFaultSpec* known = nullptr;
        for (const BenchFaultSpec& f : spec.faults) {
            // Plain comparison is enough, since ParseBenchFault has already lower-cased the kind.
            if (f.kind == fault.kind) {
                known = &f;
            }
        }
        if (known == nullptr) {
            why = QStringLiteral("unknown fault \"%1\" for a %2 board").arg(fault.kind, board.type);
            return false;
        }
        qint64 number = 0;
        // A kind without argument refuses one: "fail=3" stops here on a burn board, whereas
        // "late=20" goes on to the number test.
        if (known->argument == BenchFaultArgument::None && !fault.argument.isEmpty()) {
            why = QStringLiteral("fault \"%1\" takes no argument").arg(part.trimmed());
            return false;
        }
        // The argument is optional, so a bare "late" passes; `number` only receives the parsed
        // value and is not used further.
        if (known->argument == BenchFaultArgument::Number && !fault.argument.isEmpty() &&
            !ParseBenchNumber(fault.argument, number)) {
            why = QStringLiteral("fault \"%1\": \"%2\" is not a number").arg(part.trimmed(), fault.argument);
            return false;
        }
    }
    return true;
}

// Decides by the kind of the key and fills `why` only on failure. `board` and `spec` are needed
// for fault lists alone.
bool CheckValue(const BenchBoard& board, const BenchTypeSpec& spec, const BenchKeySpec& key, const QString& value,
                QString& why)
{
    switch (key.kind) {
    case BenchValueKind::Number: {
        qint64 number = 0;
        if (!ParseBenchNumber(value, number)) {
            why = QStringLiteral("\"%1\" is not a number").arg(value);
            return false;
        }
        // Hex and decimal meet the same limits: for a key bounded by kU16, 0xFFFF passes and
        // 0x10000 (65536) is refused. For "com", 0 is refused because its range starts at 1.
        if (number < key.low || number > key.high) {
            why = QStringLiteral("%1 lies outside %2 to %3").arg(value).arg(key.low).arg(key.high);
            return false;
        }
        return true;
    }
    case BenchValueKind::Flag:
        if (!IsFlag(value)) {
            why = QStringLiteral("\"%1\" is none of 1/0, true/false, yes/no, on/off").arg(value);
            return false;
        }
        return true;
    case BenchValueKind::Choice:
        if (!key.choices.contains(value.toLower())) {
            // Both texts go into one arg() call, so a '%1' typed into the bench value is not
            // itself taken for a placeholder.
            why = QStringLiteral("\"%1\" is none of %2").arg(value, key.choices.join(QStringLiteral(", ")));
            return false;
        }
        return true;
    case BenchValueKind::Address:
        if (!IsAddress(value)) {
            why = QStringLiteral("\"%1\" is not six hex bytes joined by ':'").arg(value);
            return false;
        }
        return true;
    case BenchValueKind::Faults:
        return CheckFaults(board, spec, value, why);
    case BenchValueKind::Text:
        return true;
    }
    // Each enumerator returns inside the switch, so only a value outside the enum gets here.
    return true;
}

}  // namespace

// The list is built once and stays unchanged for the life of the program, which is what keeps the
// pointers from BenchTypeSpecOf valid. Initialisation of a local static is thread-safe.
const QList<BenchTypeSpec>& BenchTypeSpecs()
{
    static const QList<BenchTypeSpec> specs = MakeSpecs();
    return specs;
}

// Ignores case in the argument. The pointer refers into the shared table, so the caller must not
// delete it.
const BenchTypeSpec* BenchTypeSpecOf(const QString& type)
{
    for (const BenchTypeSpec& spec : BenchTypeSpecs()) {
        if (spec.types.contains(type.toLower())) {
            return &spec;
        }
    }
    return nullptr;
}

// Looks only at keys the section has; an absent key is no error, and its default is left to the
// code that reads it.
bool CheckBenchBoard(const BenchBoard& board, QString& error)
{
    const BenchTypeSpec* spec = BenchTypeSpecOf(board.type);
    if (spec == nullptr) {
        error = QStringLiteral("board [%1]: no simulator serves type \"%2\"").arg(board.name, board.type);
        return false;
    }
    // The map is sorted by key, so with several mistakes the one reported is the first
    // alphabetically, not the first in the file.
    for (auto it = board.values.cbegin(); it != board.values.cend(); ++it) {
        const BenchKeySpec* key = nullptr;
        for (const BenchKeySpec& k : spec->keys) {
            // Compared exactly, because LoadBench lower-cases keys on insertion.
            if (k.key == it.key()) {
                key = &k;
            }
        }
        if (key == nullptr) {
            error = QStringLiteral("board [%1]: unknown key \"%2\" for a %3 board").arg(board.name, it.key(), board.type);
            return false;
        }
        QString why;
        if (!CheckValue(board, *spec, *key, it.value(), why)) {
            error = QStringLiteral("board [%1]: %2: %3").arg(board.name, it.key(), why);
            return false;
        }
    }
    return true;
}

}  // namespace platform::sim
