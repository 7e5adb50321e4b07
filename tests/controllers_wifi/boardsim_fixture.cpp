/*
 * Runs a Wi-Fi controller against a simulator child process, with the flash file, journal, RAM
 * folder, images and pseudo-terminal link in one temporary folder. SetUp builds the controller and
 * starts its worker; a test then gives it a job list, calls Open to start the simulator and open
 * the port, and Connect to set the worker going. Outcomes come back two ways: what the controller
 * reports, gathered in reports, and what the simulator wrote to its files, read by Flash and
 * Events. ConnectIdle runs that sequence with an empty job list.
 */
#include "boardsim_fixture.h"

#include "engine/messageids.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace wifitest {

std::string LinkName(Link link)
{
    return link == Link::Pty ? "Pty" : "Tcp";
}

SimulatorProcess::~SimulatorProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits until the killed child is gone, since QProcess warns when it is destroyed with its
        // process still running.
        process.waitForFinished(3000);
    }
}

QString SimulatorProcess::Start(const QStringList& arguments)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QByteArray line = testsupport::StartSimulator(process, QStringLiteral(BOARDSIM_PROGRAM), arguments);
    // The prefix is six characters long, so "READY 40123" gives "40123"; any other line gives the
    // empty string that Open takes as failure.
    return line.startsWith("READY ") ? QString::fromLocal8Bit(line.mid(6)) : QString();
}

int SimulatorProcess::ExitStatus(int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        return -1;
    }
    return process.exitCode();
}

StdoutCapture::StdoutCapture()
{
    path = dir.filePath(QStringLiteral("stdout.txt"));
    // Text still in the stdio buffer belongs to the old output and would otherwise end up in the
    // capture file.
    std::fflush(stdout);
    savedFd = dup(STDOUT_FILENO);
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

StdoutCapture::~StdoutCapture()
{
    Restore();
}

// Flushes into the file before descriptor 1 goes back, so no captured text leaks to the real
// output. A savedFd of -1 turns a further call into a no-op.
void StdoutCapture::Restore()
{
    if (savedFd < 0) {
        return;
    }
    std::fflush(stdout);
    dup2(savedFd, STDOUT_FILENO);
    close(savedFd);
    savedFd = -1;
}

QByteArray StdoutCapture::Text()
{
    std::fflush(stdout);
    return testsupport::ReadAll(path);
}

void BoardFixture::SetUp()
{
    UseChip(app, chipType);
    ASSERT_TRUE(work.isValid());
    qputenv("EMBERVOX_COM_DIR", work.path().toLocal8Bit());
    QDir(work.path()).mkdir(QStringLiteral("ram"));
    ctrl = std::make_unique<TestWifiCtrl>(chipType);
    ctrl->forwardWrites = true;
    // Both shortWaitMs and chipType are read during SetUp, so a derived fixture has to set them in
    // its constructor.
    ctrl->UseShortDelays(shortWaitMs);
    reports = std::make_unique<Reports>(ctrl.get());
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
}

void BoardFixture::TearDown()
{
    // The controller first: its worker may still be reporting to the receiver.
    ctrl.reset();
    reports.reset();
    qunsetenv("EMBERVOX_COM_DIR");
}

bool BoardFixture::Open(Link link, QStringList arguments)
{
    if (!arguments.contains(QStringLiteral("--flash-size"))) {
        arguments << QStringLiteral("--flash-size") << QStringLiteral("1M");
        // A used board, unless the test gave the flash its own bytes.
        if (!QFile::exists(Path(QStringLiteral("flash.bin")))) {
            // 1 << 20 is 1048576 bytes, matching the 1M passed above; a caller with its own
            // --flash-size gets no file from here.
            testsupport::WriteUsedFlash(Path(QStringLiteral("flash.bin")), 1 << 20, 77);
        }
    }
    arguments << QStringLiteral("--ram-dir") << Path(QStringLiteral("ram")) << QStringLiteral("--flash-file")
              << Path(QStringLiteral("flash.bin")) << QStringLiteral("--log") << Path(QStringLiteral("journal.jsonl"));
    if (link == Link::Pty) {
        arguments << QStringLiteral("--pty-link") << Path(QStringLiteral("COM%1").arg(kCom));
        if (sim.Start(arguments).isEmpty()) {
            return false;
        }
        ctrl->SetComNum(kCom);
        return ctrl->OpenComPort();
    }
    arguments << QStringLiteral("--tcp") << QStringLiteral("0");
    // The simulator has to be up first: with port 0 the real number is known only from its READY
    // line.
    const QString port = sim.Start(arguments);
    if (port.isEmpty()) {
        return false;
    }
    ctrl->SetPortType(1);
    ctrl->SetIpPort(QStringLiteral("127.0.0.1"), port.toInt());
    return ctrl->OpenTcpPort();
}

bool BoardFixture::ConnectIdle(const QStringList& arguments, Link link)
{
    constexpr int kFlashSize = 1 << 20;
    flashContent = PatternBytes(kFlashSize, 77);
    // Written before Open, which leaves an existing flash.bin alone, so flashContent stays a true
    // copy for read-back checks.
    WriteFile(QStringLiteral("flash.bin"), flashContent);
    ctrl->BuildBurnCmdList({});
    if (!Open(link, arguments)) {
        return false;
    }
    Connect();
    if (!testsupport::WaitFor([&] { return ctrl->IsConnected() && ctrl->GetState() == 7; }, 5000)) {
        return false;
    }
    // The ROM answers every handshake the host sent before it saw the first reply; those late replies
    // are dropped while the controller idles, and must not meet the test's first command instead.
    QTest::qWait(150);
    return ctrl->GetState() == 7;
}

void BoardFixture::Connect()
{
    ctrl->PostSelf(MSG_START_CONNECT);
}

QString BoardFixture::WriteFile(const QString& name, const QByteArray& content)
{
    const QString path = Path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

// Results are held as uint, so -2 is stored as 4294967294 and cast for the comparison. The
// sequence -2, 0 returns 0; if only -2 came before the time-out, the expectation fails and -2 is
// returned.
int BoardFixture::ResultAfterBurn(int timeoutMs)
{
    const bool arrived = testsupport::WaitFor(
        [&] { return !reports->results.isEmpty() && reports->results.last() != static_cast<uint>(-2); }, timeoutMs);
    EXPECT_TRUE(arrived) << reports->AllText().toStdString() << sim.Errors().constData();
    return reports->results.isEmpty() ? -100 : static_cast<int>(reports->results.last());
}

bool BoardFixture::WaitForState(int state, int timeoutMs)
{
    return testsupport::WaitFor([&] { return ctrl->GetState() == state; }, timeoutMs);
}

QByteArray BoardFixture::Flash() const
{
    return testsupport::ReadAll(work.filePath(QStringLiteral("flash.bin")));
}

QList<QJsonObject> BoardFixture::Events(const QString& name) const
{
    QList<QJsonObject> events;
    for (const QByteArray& line : testsupport::ReadAll(work.filePath(QStringLiteral("journal.jsonl"))).split('\n')) {
        // A half-written last line, or the empty piece after the final newline, parses to an empty
        // object and is dropped, so the journal can be polled while the simulator runs.
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (!e.isEmpty() && (name.isEmpty() || e.value(QStringLiteral("ev")).toString() == name)) {
            events << e;
        }
    }
    return events;
}

BinFileMap Package::Map(bool withLoader) const
{
    BinFileMap map;
    for (const BinFileInfo& entry : entries) {
        if (withLoader || entry.fileType != 0) {
            // Keys count the kept entries, so they stay consecutive from 0 even when a loader is
            // left out.
            map.insert(map.size(), entry);
        }
    }
    return map;
}

Package BoardFixture::MakePackage(const QList<PackagePart>& parts)
{
    Package package;
    BinFileMap table;
    int seed = 1;
    for (const PackagePart& part : parts) {
        // Each part gets its own seed (1, 2, 3 and so on), so that swapped images show up in a
        // comparison.
        const QByteArray bytes = PatternBytes(part.size, seed++);
        BinFileInfo info = ImageRecord(WriteFile(QString::fromLatin1(part.name), bytes), QString::fromLatin1(part.name),
                                       0, part.size, part.type);
        info.burnAddr = QStringLiteral("0x%1").arg(part.address, 0, 16);
        table.insert(table.size(), info);
        package.contents << bytes;
    }
    package.path = Path(QStringLiteral("sample.fwpkg"));
    // Needs at least one part, because first() must not be called on an empty table.
    EXPECT_TRUE(CreateFwpkg(table, package.path, table.first().filePath));
    QString name;
    bool encrypted = false;
    MemoryImage memory;
    LoadBurnFile(package.path, package.entries, name, encrypted, memory);
    EXPECT_EQ(package.entries.size(), parts.size());
    EXPECT_FALSE(encrypted);
    return package;
}

}  // namespace wifitest
