/*
 * Plays a flash programmer's command line against a flash image kept in a file, with planned
 * faults, so that a program driving such a tool can be tested without hardware. ParseInvocation
 * sorts the arguments; Run then reads the command file, counts the run, picks the faults that
 * apply to it and passes the commands to Execute one by one. The faults must be chosen before
 * anything is printed or executed, because they change the output as well as the commands. Errors
 * in commands gather in failed_, which decides the exit code, and the journal records what
 * happened.
 */
#include "fakecommander.h"

#include "fakeruns.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace fakejlink {
namespace {

// Upper bound for one sleep command, so a script cannot stall the run for longer than ten seconds
// at a time.
constexpr int kMaxSleepCommandMs = 10000;

// Looks at the first word of each line only. Run needs the answer before executing anything,
// because the kind of run decides which faults apply.
bool LoadsImages(const QByteArray& script)
{
    for (const QByteArray& line : script.split('\n')) {
        const QByteArray word = line.trimmed().split(' ').value(0).toLower();
        if (word == "loadbin" || word == "loadfile") {
            return true;
        }
    }
    return false;
}

bool ParseAddress(const QString& text, uint32_t& address)
{
    QString t = text.trimmed();
    // The prefix is optional: "8000" and "0x8000" both give 0x8000. On failure `address` is left
    // untouched.
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        t = t.mid(2);
    }
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 16);  // the commander reads addresses as hexadecimal
    if (!ok || value > 0xFFFFFFFFull) {
        return false;
    }
    address = static_cast<uint32_t>(value);
    return true;
}

QString Hex(uint64_t value)
{
    // Pads to eight digits but does not cut: 0x1000 prints as 0x00001000, and a range end of
    // 0x100000000 keeps its nine digits.
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

}  // namespace

bool ParseInvocation(const QStringList& args, Invocation& invocation, QString& error)
{
    invocation.args = args;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A lone "-" is not an option and counts as a positional argument.
        if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("option %1 has no value").arg(arg);
                return false;
            }
            const QString name = arg.mid(1).toLower();
            // The next argument is taken as the value whatever it looks like, even with a leading
            // dash.
            const QString value = args.at(++i);
            if (name == QStringLiteral("commandfile") || name == QStringLiteral("commanderscript")) {
                invocation.commandFile = value;
            } else {
                invocation.options.insert(name, value);
            }
        } else if (invocation.commandFile.isEmpty()) {
            // The first positional argument names the command file unless an option has already
            // done so; another one is an error.
            invocation.commandFile = arg;
        } else {
            error = QStringLiteral("unexpected argument %1").arg(arg);
            return false;
        }
    }
    return true;
}

FakeCommander::FakeCommander(const Config& config, const Invocation& invocation)
    : config_(config),
      invocation_(invocation),
      journal_(config.journalFile),
      flash_(config.flashFile, config.flashBase, config.flashSize)
{
    // Without a flash file the image lives in memory only: erasing still works, SaveFlash does
    // nothing and Loadbin refuses.
    if (!config_.flashFile.isEmpty()) {
        flash_.Load();
    }
}

// Returns the first match. The pointer leads into active_, so it holds only while that list is
// unchanged; Run fills the list once, before the first lookup.
const Fault* FakeCommander::Striking(const QString& kind) const
{
    for (const Fault& fault : active_) {
        if (fault.kind == kind) {
            return &fault;
        }
    }
    return nullptr;
}

bool FakeCommander::Strikes(const QString& kind) const
{
    return Striking(kind) != nullptr;
}

void FakeCommander::Print(const QString& text)
{
    QString out = text;
    // Callers write plain "\n", and the line end in use is put in here.
    out.replace(QLatin1Char('\n'), lineEnd_);
    const QByteArray bytes = out.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed each time, so a reader sees progress at once and text printed before a kill is not
    // lost.
    std::fflush(stdout);
}

int FakeCommander::Run()
{
    QByteArray script;
    QFile commandFile(invocation_.commandFile);
    // Only noted here: the run is counted and journaled and the script file handled before a
    // missing command file is reported.
    const bool scriptRead = !invocation_.commandFile.isEmpty() && commandFile.open(QIODevice::ReadOnly);
    if (scriptRead) {
        script = commandFile.readAll();
    }
    // A script that loads nothing counts as an erase run, and so does one that could not be read.
    const QString kind = LoadsImages(script) ? QStringLiteral("loadbin") : QStringLiteral("erase");
    const RunCount count = CountRun(config_.stateFile, kind);
    for (const Fault& fault : config_.faults) {
        // A fault without `where` goes by the count of all runs, one with it by the count of its
        // kind. With `where` "loadbin", first 2 and last 3 it strikes the second and third loadbin
        // runs; a negative last means no end.
        const int n = fault.where.isEmpty() ? count.ofAll : count.ofKind;
        if ((fault.where.isEmpty() || fault.where == kind) && n >= fault.first && (fault.last < 0 || n <= fault.last)) {
            active_.append(fault);
        }
    }
    QJsonArray args;
    for (const QString& arg : invocation_.args) {
        args.append(arg);
    }
    QJsonArray faults;
    for (const Fault& fault : active_) {
        faults.append(fault.kind);
    }
    journal_.Write(QStringLiteral("start"),
                   {{QStringLiteral("args"), args},
                    {QStringLiteral("group"), static_cast<qint64>(::getpgrp())},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("run"), count.ofKind},
                    {QStringLiteral("faults"), faults},
                    {QStringLiteral("script"), QString::fromUtf8(script)}});

    // Ends without a byte of output, though the journal still gets its start and exit entries.
    if (Strikes(QStringLiteral("silent"))) {
        journal_.Write(QStringLiteral("exit"), {{QStringLiteral("code"), 1}});
        return 1;
    }
    // Has to come before the first Print, or the greeting would carry the other line end.
    if (Strikes(QStringLiteral("lf"))) {
        lineEnd_ = QStringLiteral("\n");
    }
    Print(QStringLiteral("Fake J-Link commander (Embervox test double)\n"));
    Print(QStringLiteral("Device \"%1\" selected, interface %2, speed %3 kHz.\n")
              .arg(invocation_.options.value(QStringLiteral("device"), QStringLiteral("none")),
                   invocation_.options.value(QStringLiteral("if"), QStringLiteral("none")),
                   invocation_.options.value(QStringLiteral("speed"), QStringLiteral("auto"))));
    if (Strikes(QStringLiteral("hang")) || Strikes(QStringLiteral("hang-child"))) {
        // Does not return: Hang ends the process itself, so no exit entry follows in the journal.
        Hang(Strikes(QStringLiteral("hang-child")));
    }
    RunScriptFile();
    if (!scriptRead) {
        Print(QStringLiteral("Error: the command file \"%1\" could not be opened.\n").arg(invocation_.commandFile));
        journal_.Write(QStringLiteral("exit"), {{QStringLiteral("code"), 1}});
        return 1;
    }

    bool quit = false;
    for (const QByteArray& raw : script.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        Print(QStringLiteral("J-Link>") + line + QLatin1Char('\n'));
        // False means a quit command and not a failure; after a failed command the remaining lines
        // still run.
        if (!Execute(line)) {
            quit = true;
            break;
        }
    }
    if (!quit) {
        // Like the real commander, go on reading commands from standard input until it ends.
        QTextStream input(stdin);
        QString line;
        while (input.readLineInto(&line)) {
            if (!line.trimmed().isEmpty() && !Execute(line.trimmed())) {
                break;
            }
        }
    }
    const int code = failed_ ? 1 : 0;
    journal_.Write(QStringLiteral("exit"), {{QStringLiteral("code"), code}});
    return code;
}

bool FakeCommander::Execute(const QString& line)
{
    const QString word = line.section(QLatin1Char(' '), 0, 0).toLower();
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if (word == QStringLiteral("q") || word == QStringLiteral("qc") || word == QStringLiteral("exit")) {
        return false;
    }
    if (word == QStringLiteral("connect") || word == QStringLiteral("con")) {
        Print(QStringLiteral("Connecting to target...\nConnected to target.\n"));
    } else if (word == QStringLiteral("h") || word == QStringLiteral("halt")) {
        Print(QStringLiteral("Core halted.\n"));
    } else if (word == QStringLiteral("r")) {
        Print(QStringLiteral("Reset target.\n"));
    } else if (word == QStringLiteral("g")) {
        Print(QStringLiteral("Core running.\n"));
    } else if (word == QStringLiteral("sleep")) {
        // Text that is no number gives 0, negative values are raised to 0, and 20000 is cut to
        // 10000.
        QThread::msleep(static_cast<unsigned long>(qBound(0, rest.toInt(), kMaxSleepCommandMs)));
    } else if (word == QStringLiteral("erase")) {
        Erase();
    } else if (word == QStringLiteral("loadbin")) {
        Loadbin(rest);
    } else {
        // An unknown command is only answered with this text; it does not make the run fail.
        Print(QStringLiteral("Unknown command. Type \"?\" for help.\n"));
    }
    // Written after the command has run, so an erase or loadbin entry stands before the entry of
    // its command line. Quit commands return earlier and leave none.
    journal_.Write(QStringLiteral("command"), {{QStringLiteral("line"), line}});
    return true;
}

void FakeCommander::RunScriptFile()
{
    // The key is lower case because ParseInvocation lowers option names.
    const QString scriptFile = invocation_.options.value(QStringLiteral("jlinkscriptfile"));
    if (scriptFile.isEmpty()) {
        return;
    }
    if (!QFileInfo(scriptFile).isFile()) {
        Print(QStringLiteral("Error: J-Link script file \"%1\" not found.\n").arg(scriptFile));
        journal_.Write(QStringLiteral("script-file"), {{QStringLiteral("path"), scriptFile}, {QStringLiteral("found"), false}});
        // The exit code will be 1, but the commands of the command file are still carried out.
        failed_ = true;
        return;
    }
    journal_.Write(QStringLiteral("script-file"), {{QStringLiteral("path"), scriptFile}, {QStringLiteral("found"), true}});
    // The script's content is not read; a name containing "chip_erase" in any case is what
    // triggers the erase.
    if (QFileInfo(scriptFile).fileName().contains(QStringLiteral("chip_erase"), Qt::CaseInsensitive)) {
        Erase();
    }
}

void FakeCommander::Erase()
{
    // Leaves the flash contents as they were.
    if (Strikes(QStringLiteral("fail"))) {
        Print(QStringLiteral("Erasing device...\nError: Erasing failed.\n"));
        failed_ = true;
        journal_.Write(QStringLiteral("erase"), {{QStringLiteral("ok"), false}});
        return;
    }
    flash_.EraseAll();
    SaveFlash();
    Print(QStringLiteral("Erasing device...\nErasing done.\n"));
    journal_.Write(QStringLiteral("erase"), {{QStringLiteral("ok"), true}});
}

void FakeCommander::Loadbin(const QString& rest)
{
    // Splits at the last blank or comma, so a path may contain blanks: "my app.bin 0x8000" is cut
    // at index 10 into "my app.bin" and "0x8000". Without a separator `cut` is -1 and left()
    // returns the whole text, which is why `cut` is tested as well as the path.
    const int cut = qMax(rest.lastIndexOf(QLatin1Char(' ')), rest.lastIndexOf(QLatin1Char(',')));
    const QString path = rest.left(cut).trimmed();
    uint32_t address = 0;
    if (cut <= 0 || path.isEmpty() || !ParseAddress(rest.mid(cut + 1), address)) {
        Print(QStringLiteral("Syntax: loadbin <filename> <addr>\n"));
        failed_ = true;
        return;
    }
    Print(QStringLiteral("Downloading file [") + path + QStringLiteral("]...\n"));
    // Prints, marks the run as failed and journals the reason, but cannot leave Loadbin, so each
    // use needs its own return.
    auto refuse = [&](const QString& why) {
        Print(QStringLiteral("Error: ") + why + QLatin1Char('\n'));
        failed_ = true;
        journal_.Write(QStringLiteral("loadbin"), {{QStringLiteral("path"), path},
                                                   {QStringLiteral("address"), static_cast<qint64>(address)},
                                                   {QStringLiteral("ok"), false},
                                                   {QStringLiteral("why"), why}});
    };
    if (Strikes(QStringLiteral("fail"))) {
        refuse(QStringLiteral("Programming failed."));
        return;
    }
    if (config_.flashFile.isEmpty()) {
        refuse(QStringLiteral("no flash file is set (FAKEJLINK_FLASH)."));
        return;
    }
    QFile image(path);
    if (!image.open(QIODevice::ReadOnly)) {
        refuse(QStringLiteral("Could not open file."));
        return;
    }
    const QByteArray bytes = image.readAll();
    // The whole range is checked before programming starts, so a refused image changes nothing.
    if (!flash_.Contains(address, static_cast<uint32_t>(bytes.size()))) {
        // The range ends are added in 64 bits, since a 32-bit sum could wrap round to a small
        // address.
        refuse(QStringLiteral("Range %1 - %2 lies outside the flash (%3 - %4).")
                   .arg(Hex(address), Hex(static_cast<uint64_t>(address) + bytes.size()), Hex(flash_.Base()),
                        Hex(static_cast<uint64_t>(flash_.Base()) + flash_.Size())));
        return;
    }
    if (const Fault* slow = Striking(QStringLiteral("slow"))) {
        // Waits `arg` milliseconds after the checks and before programming, so a refused image is
        // not delayed.
        QThread::msleep(static_cast<unsigned long>(slow->arg));
    }
    if (Strikes(QStringLiteral("crash"))) {
        // Leaves a half-written image, 500 of 1000 bytes for example. Saving and journaling must
        // come before SIGKILL, which gives the process no chance to do anything more.
        flash_.Program(address, bytes.left(bytes.size() / 2));
        SaveFlash();
        journal_.Write(QStringLiteral("crash"), {{QStringLiteral("path"), path}});
        ::kill(::getpid(), SIGKILL);
    }
    flash_.Program(address, bytes);
    SaveFlash();
    if (Strikes(QStringLiteral("nul"))) {
        // Puts a zero byte into the output right before "O.K."; the flush in the next Print sends
        // both.
        std::fputc('\0', stdout);
    }
    Print(QStringLiteral("O.K.\n"));
    journal_.Write(QStringLiteral("loadbin"), {{QStringLiteral("path"), path},
                                               {QStringLiteral("address"), static_cast<qint64>(address)},
                                               {QStringLiteral("size"), bytes.size()},
                                               {QStringLiteral("ok"), true}});
}

void FakeCommander::SaveFlash()
{
    QString error;
    if (!config_.flashFile.isEmpty() && !flash_.Save(error)) {
        Print(QStringLiteral("Error: the flash file could not be written: ") + error + QLatin1Char('\n'));
        failed_ = true;
    }
}

void FakeCommander::Hang(bool withChild)
{
    if (withChild) {
        // Both strings are made before the fork, so the child has nothing left to do but start the
        // program again as the helper. If that fails, _exit ends the child without running the
        // exit handlers copied from the parent.
        const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
        const QByteArray limit = QByteArray::number(config_.hangLimitMs);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(self.constData(), self.constData(), "--hang-helper", limit.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        journal_.Write(QStringLiteral("child"), {{QStringLiteral("child"), static_cast<qint64>(child)}});
    }
    Print(QStringLiteral("Waiting for the target...\n"));
    journal_.Write(QStringLiteral("hang"), {});
    // Bounds the hang: if nobody kills the process, it ends by itself with code 1 after
    // hangLimitMs.
    QThread::msleep(static_cast<unsigned long>(config_.hangLimitMs));
    std::exit(1);
}

}  // namespace fakejlink
