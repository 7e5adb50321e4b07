/*
 * Turns the argument list into ProgramOptions, or into a message with the outcome Help or Error.
 * The options are declared on one parser, parsed in one go and then read one after another into a
 * local ProgramOptions, most numbers through a range-checked helper. A bad value does not stop the
 * reading: the first message is kept, a fallback takes the value's place, and the error is
 * returned at the end. The caller's options are written just for the outcome Run, and its message
 * just for the other two.
 */
#include "core/command_line.h"

#include "core/flash_memory.h"
#include "core/ymodem_blocks.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <set>

namespace boardsim {

namespace {

// Accepts one binary suffix in either case: "16M" gives 16 * 1048576 = 16777216. The suffix works
// for every option read through Count, so an interval of "1K" is 1024 ms. K and M are not hex
// digits, so they cannot be mistaken for part of a hex number.
std::optional<qint64> ParseCount(const QString& text)
{
    QByteArray t = text.trimmed().toLatin1();
    qint64 unit = 1;
    if (t.endsWith('K') || t.endsWith('k')) {
        unit = 1024;
        t.chop(1);
    } else if (t.endsWith('M') || t.endsWith('m')) {
        unit = 1024 * 1024;
        t.chop(1);
    }
    const std::optional<uint64_t> v = ParseNumberText(t);
    // The bound applies to the number before the suffix and keeps the product in range: at most
    // 2^40 * 2^20 = 2^60, which fits a qint64.
    if (!v || *v > (static_cast<uint64_t>(1) << 40)) {
        return std::nullopt;
    }
    return static_cast<qint64>(*v) * unit;
}

// Spaces and colons may separate the digits, and one leading "0x" is dropped: "12:ab 34" gives
// three bytes. The result is of use only when `ok` comes back true; an empty text or an odd number
// of digits sets it to false.
QByteArray ParseHexBytes(const QString& text, bool* ok)
{
    QString digits = text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    if (digits.startsWith(QLatin1String("0x"))) {
        digits = digits.mid(2);
    }
    // The check is needed because QByteArray::fromHex skips characters that are not hex digits
    // instead of failing.
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    *ok = hex.match(digits).hasMatch();
    return QByteArray::fromHex(digits.toLatin1());
}

// Keeps the parser together with the first error found, so that ParseCommandLine can read many
// options in a row and look at the error once.
struct Parsed {
    QCommandLineParser parser;
    QString error;

    // An unset option gives the fallback without a range check. A bad one gives the fallback too
    // and records an error: "--product 300" with the range 0 to 255 returns 0. The caller
    // therefore cannot tell the cases apart by the result and must look at `error` before using
    // the options.
    qint64 Count(const QString& name, qint64 fallback, qint64 min, qint64 max)
    {
        if (!parser.isSet(name)) {
            return fallback;
        }
        const std::optional<qint64> v = ParseCount(parser.value(name));
        if (!v || *v < min || *v > max) {
            // Later errors do not replace an earlier one, so the user sees the first in reading
            // order.
            if (error.isEmpty()) {
                error = QStringLiteral("--%1 %2: expected a number from %3 to %4")
                            .arg(name, parser.value(name))
                            .arg(min)
                            .arg(max);
            }
            return fallback;
        }
        return *v;
    }
};

}  // namespace

// Any id outside the set, unknown ones included, gets the alternate magic: 3 gives kDeadbeefMagic,
// 4 gives kAlternateMagic.
uint32_t MagicForChip(int chipType)
{
    // The Wi-Fi family without chip 4, plus the two COM-then-DFU chips.
    static const std::set<int> kDeadbeefChips = {3,  5,  7,  12, 13, 16, 17, 18, 19,
                                                 29, 30, 31, 32, 38, 39, 40, 41, 42};
    return kDeadbeefChips.count(chipType) ? kDeadbeefMagic : kAlternateMagic;
}

// The list must begin with the program name, which QCommandLineParser skips; without it the first
// real argument would be lost.
ParseOutcome ParseCommandLine(const QStringList& arguments, ProgramOptions* options, QString* message)
{
    Parsed p;
    QCommandLineParser& cl = p.parser;
    cl.setApplicationDescription(QStringLiteral(
        "Plays a board of the Wi-Fi family on a pseudo-terminal or a TCP socket. Prints \"READY <link>\" "
        "(or \"READY <port>\") once it listens. Exit status: 0, 2 when the host broke the protocol, 1 on "
        "a setup error."));
    cl.addHelpOption();
    // An empty value name makes the option a plain switch; a non-empty one makes it expect a
    // value. An option read with value() or Count therefore needs the third argument.
    const auto add = [&cl](const QStringList& names, const QString& help, const QString& value = QString()) {
        cl.addOption(QCommandLineOption(names, help, value));
    };
    add({QStringLiteral("pty-link"), QStringLiteral("pty")}, QStringLiteral("Create a pseudo-terminal and link its device at PATH."), QStringLiteral("PATH"));
    add({QStringLiteral("tcp")}, QStringLiteral("Serve one client at a time on 127.0.0.1:PORT (0: a free port)."), QStringLiteral("PORT"));
    add({QStringLiteral("chip")}, QStringLiteral("Chip-type id; decides the frame magic (default 3)."), QStringLiteral("ID"));
    add({QStringLiteral("magic")}, QStringLiteral("Frame magic, overriding --chip (e.g. 0xF5E6D7C8)."), QStringLiteral("HEX"));
    add({QStringLiteral("product")}, QStringLiteral("Product code in the handshake reply (default 0)."), QStringLiteral("N"));
    add({QStringLiteral("flash-size")}, QStringLiteral("Flash size in bytes, K/M suffix allowed (default 16M)."), QStringLiteral("N"));
    add({QStringLiteral("flash-base")}, QStringLiteral("Address of the first flash byte (default 0)."), QStringLiteral("ADDR"));
    add({QStringLiteral("flash-file")}, QStringLiteral("Mirror the flash in FILE: loaded when present, rewritten after each change."), QStringLiteral("FILE"));
    add({QStringLiteral("ram-dir")}, QStringLiteral("Save images received into RAM (loader, 0x3CC3, 0x9669) in DIR."), QStringLiteral("DIR"));
    add({QStringLiteral("usb-file")}, QStringLiteral("Create FILE when the board switches to USB DFU mode (0xE11E); remove it at power-on."), QStringLiteral("FILE"));
    add({QStringLiteral("efuse")}, QStringLiteral("eFuse content as hex bytes."), QStringLiteral("HEX"));
    add({QStringLiteral("rate")}, QStringLiteral("Line rate in bytes per second each way (e.g. 92160); 0 unlimited."), QStringLiteral("BPS"));
    add({QStringLiteral("fault")}, QStringLiteral("Inject KIND[@WHERE][#N][:ARG]; repeatable."), QStringLiteral("SPEC"));
    add({QStringLiteral("log")}, QStringLiteral("Write the JSON-lines journal to FILE."), QStringLiteral("FILE"));
    add({QStringLiteral("c-interval")}, QStringLiteral("'C' repeat before a transfer starts, ms (default 1000)."), QStringLiteral("MS"));
    add({QStringLiteral("retry-c")}, QStringLiteral("'C' repeat after a damaged block, ms (default 500)."), QStringLiteral("MS"));
    add({QStringLiteral("write-ms")}, QStringLiteral("Programming time before each end reply, ms."), QStringLiteral("MS"));
    add({QStringLiteral("erase-ms-per-64k")}, QStringLiteral("Erase time per started 64 KiB, ms."), QStringLiteral("MS"));
    add({QStringLiteral("rb-block")}, QStringLiteral("Read-back block size: 128, 1024 or 8192 (default 1024)."), QStringLiteral("N"));
    add({QStringLiteral("rb-size-text")}, QStringLiteral("Size text of read-back block 0 instead of the decimal size."), QStringLiteral("TEXT"));
    add({QStringLiteral("at-reset")}, QStringLiteral("Start in the application; reboot into ROM when TEXT arrives."), QStringLiteral("TEXT"));
    add({QStringLiteral("start")}, QStringLiteral("Power-on phase: boot (default), loader or agent."), QStringLiteral("PHASE"));
    add({QStringLiteral("echo")}, QStringLiteral("Echo every received byte."));
    add({QStringLiteral("console")}, QStringLiteral("Answer every 0x03 with the console prompt (the first one leaves the boot ROM)."));
    add({QStringLiteral("strict-baud")}, QStringLiteral("Treat host line settings that differ from the adopted ones as a protocol error (pty only)."));
    add({QStringLiteral("standard-ymodem")}, QStringLiteral("Receive like a standard YMODEM receiver ('C' after block 0, ACK+'C' after EOT)."));
    add({QStringLiteral("eot-ack")}, QStringLiteral("Answer EOT with ACK+'C' instead of 'C'."));
    add({QStringLiteral("once")}, QStringLiteral("End when the first host goes away."));
    add({QStringLiteral("control")}, QStringLiteral("Read board swaps from standard input: \"unplug\", \"plug [boot=MS] [FAULT ...]\", \"back [boot=MS] [FAULT ...]\"."));
    add({QStringLiteral("boot-ms")}, QStringLiteral("After each power-on the board takes no input for MS ms (a board still starting)."), QStringLiteral("MS"));
    add({QStringLiteral("beacon")}, QStringLiteral("Send the station frame for STATION (0-255) from power-on every MS ms (default 100; 0 once) until the host speaks."), QStringLiteral("STATION[@MS]"));

    // parse() leaves the reaction to the caller, whereas process() would print the error and end
    // the program itself.
    if (!cl.parse(arguments)) {
        *message = cl.errorText();
        return ParseOutcome::Error;
    }
    // Help is handled before the checks below, so it works without a transport being given. An
    // unknown option still wins, as parsing has failed by then.
    if (cl.isSet(QStringLiteral("help"))) {
        *message = cl.helpText() + QStringLiteral("\nFault kinds: %1\nFault points: %2\n")
                                       .arg(FaultKindNames(), FaultPointNames());
        return ParseOutcome::Help;
    }
    if (!cl.positionalArguments().isEmpty()) {
        *message = QStringLiteral("unexpected argument \"%1\"").arg(cl.positionalArguments().first());
        return ParseOutcome::Error;
    }

    // Filled apart from the caller's object, so that an error found late leaves that one
    // untouched.
    ProgramOptions o;
    BoardSettings& b = o.board;
    o.ptyLink = cl.value(QStringLiteral("pty-link"));
    // -1 stands for "not given", since 0 is a valid request for a free port. A malformed port also
    // yields 0, so it passes the next check and its own message is reported at the end.
    o.tcpPort = cl.isSet(QStringLiteral("tcp")) ? static_cast<int>(p.Count(QStringLiteral("tcp"), 0, 0, 65535)) : -1;
    // The two sides are equal when both transports are given or neither is. An empty PATH counts
    // as not given.
    if (o.ptyLink.isEmpty() == (o.tcpPort < 0)) {
        *message = QStringLiteral("give exactly one of --pty-link PATH and --tcp PORT");
        return ParseOutcome::Error;
    }
    b.magic = MagicForChip(static_cast<int>(p.Count(QStringLiteral("chip"), 3, 0, 1000)));
    // This must follow the chip line, whose result it overrides. The chip id is still
    // range-checked when a magic is given.
    if (cl.isSet(QStringLiteral("magic"))) {
        b.magic = static_cast<uint32_t>(p.Count(QStringLiteral("magic"), b.magic, 1, 0xFFFFFFFFLL));
    }
    b.product = static_cast<uint8_t>(p.Count(QStringLiteral("product"), 0, 0, 255));
    // Kept apart from the size because the size alone cannot show whether the default was used or
    // the same number was typed.
    o.flashSizeGiven = cl.isSet(QStringLiteral("flash-size"));
    o.flashSize = p.Count(QStringLiteral("flash-size"), o.flashSize, FlashMemory::kMinFlashSize, FlashMemory::kMaxFlashSize);
    o.flashBase = static_cast<uint32_t>(p.Count(QStringLiteral("flash-base"), 0, 0, 0xFFFFFFFFLL));
    o.flashFile = cl.value(QStringLiteral("flash-file"));
    b.ramDir = cl.value(QStringLiteral("ram-dir"));
    b.usbFile = cl.value(QStringLiteral("usb-file"));
    // Without the option the default eFuse content stays in place; value() would give an empty
    // text, which ParseHexBytes turns down.
    if (cl.isSet(QStringLiteral("efuse"))) {
        bool ok = false;
        b.efuse = ParseHexBytes(cl.value(QStringLiteral("efuse")), &ok);
        if (!ok && p.error.isEmpty()) {
            p.error = QStringLiteral("--efuse: expected hex bytes");
        }
    }
    o.rate = p.Count(QStringLiteral("rate"), 0, 0, 1LL << 32);
    o.logPath = cl.value(QStringLiteral("log"));
    // The two repeat intervals start at 1 ms, while the simulated durations below may be 0,
    // meaning no delay. The upper bound of 600000 fits an int, so the casts lose nothing.
    b.cIntervalMs = static_cast<int>(p.Count(QStringLiteral("c-interval"), b.cIntervalMs, 1, 600000));
    b.retryCMs = static_cast<int>(p.Count(QStringLiteral("retry-c"), b.retryCMs, 1, 600000));
    b.writeMs = static_cast<int>(p.Count(QStringLiteral("write-ms"), 0, 0, 600000));
    b.bootMs = static_cast<int>(p.Count(QStringLiteral("boot-ms"), 0, 0, 600000));
    b.eraseMsPer64k = static_cast<int>(p.Count(QStringLiteral("erase-ms-per-64k"), 0, 0, 600000));
    b.readBackBlockSize = static_cast<int>(p.Count(QStringLiteral("rb-block"), 1024, 128, 8192));
    // Count checks just the range, so 2000 gets through and is caught here. A value outside the
    // range has already been replaced by 1024 and keeps the message from Count.
    if (b.readBackBlockSize != 128 && b.readBackBlockSize != 1024 && b.readBackBlockSize != 8192 && p.error.isEmpty()) {
        p.error = QStringLiteral("--rb-block: 128, 1024 or 8192");
    }
    b.readBackSizeText = cl.value(QStringLiteral("rb-size-text")).toLatin1();
    b.atResetText = cl.value(QStringLiteral("at-reset")).toLatin1();
    const QString start = cl.value(QStringLiteral("start"));
    if (start == QLatin1String("loader")) {
        b.start = StartPhase::Loader;
    } else if (start == QLatin1String("agent")) {
        // "boot" and an unset option need no branch of their own, as BoardSettings already starts
        // with StartPhase::Boot.
        b.start = StartPhase::Agent;
    } else if (!start.isEmpty() && start != QLatin1String("boot") && p.error.isEmpty()) {
        p.error = QStringLiteral("--start: boot, loader or agent");
    }
    b.echo = cl.isSet(QStringLiteral("echo"));
    b.console = cl.isSet(QStringLiteral("console"));
    b.strictBaud = cl.isSet(QStringLiteral("strict-baud"));
    b.standardYmodem = cl.isSet(QStringLiteral("standard-ymodem"));
    b.eotAck = cl.isSet(QStringLiteral("eot-ack"));
    o.once = cl.isSet(QStringLiteral("once"));
    o.control = cl.isSet(QStringLiteral("control"));
    if (cl.isSet(QStringLiteral("beacon"))) {
        // "7@250" means station 7 every 250 ms, "7" keeps the default interval, and "7@0" sends
        // the frame once. The digit limits keep toInt() in range. Hex and K/M suffixes are not
        // accepted here.
        static const QRegularExpression beacon(QStringLiteral("^([0-9]{1,3})(?:@([0-9]{1,6}))?$"));
        const QRegularExpressionMatch m = beacon.match(cl.value(QStringLiteral("beacon")));
        // Three digits reach up to 999, so the station needs its own upper limit.
        if (!m.hasMatch() || m.captured(1).toInt() > 255) {
            if (p.error.isEmpty()) {
                p.error = QStringLiteral("--beacon %1: expected STATION[@MS], STATION 0 to 255").arg(cl.value(QStringLiteral("beacon")));
            }
        } else {
            b.beaconStation = m.captured(1).toInt();
            if (!m.captured(2).isEmpty()) {
                b.beaconIntervalMs = m.captured(2).toInt();
            }
        }
    }
    // Faults are appended in the order given. A bad one is left out and the loop goes on, though
    // the recorded error makes the whole call fail below.
    for (const QString& spec : cl.values(QStringLiteral("fault"))) {
        Fault f;
        QString error;
        if (!Fault::Parse(spec, &f, &error)) {
            if (p.error.isEmpty()) {
                p.error = error;
            }
            continue;
        }
        b.faults.append(f);
    }
    // The fallbacks used after a bad value must not reach a running board, so this check has to
    // stay behind the last option read.
    if (!p.error.isEmpty()) {
        *message = p.error;
        return ParseOutcome::Error;
    }
    *options = o;
    return ParseOutcome::Run;
}

}  // namespace boardsim
