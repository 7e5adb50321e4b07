/*
 * Puts a network boot controller in front of a simulated U-Boot board and lets tests read back
 * what reached that board. SetUp prepares the application folder and catches exit requests.
 * MakeBench then installs the simulated library, and MakeCtrl builds a controller whose COM number
 * and USB ids match it. Package turns test images into the list that Start hands to the
 * controller, and WaitEnd blocks until the run finishes or fails. The other readers work from the
 * flash, journal and environment files in the temporary folder, so they show what the board side
 * recorded, not what the controller reported.
 */
#include "ulvo_fixture.h"

#include "common/testpackage.h"
#include "controllers/ulvo/ulvorules.h"
#include "engine/messageids.h"
#include "platform/processexit.h"
#include "sim/simbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonDocument>

#include <algorithm>
#include <mutex>

namespace ulvotest {

namespace {
// Guards exitCodes, which the exit hook appends to and ExitCodes() copies, so the two may run on
// different threads.
std::mutex g_exitMutex;
}

// The factor 29 alone would repeat every 256 bytes; the i / 263 term shifts later stretches, so
// data written at a wrong offset shows. With seed 1, bytes 0 and 256 are both 11, but byte 512 is
// 12. Different seeds keep the images of one package apart.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 29 + seed * 11 + i / 263) & 0xFF);
    }
    return bytes;
}

Recorder::Recorder(BurnCtrl* ctrl)
    : texts(ctrl, &BurnCtrl::SignalInsertPlainText),
      finished(ctrl, &BurnCtrl::SignalBurnFileFinish),
      failed(ctrl, &BurnCtrl::SignalBurnFileFailed),
      range(ctrl, &BurnCtrl::SignalSetProgressRange)
{
}

// Joins the texts without a separator, in the order they were recorded, so a search also finds a
// message that was emitted in pieces.
QString Recorder::AllText() const
{
    QString all;
    for (const QList<QVariant>& args : texts.Calls()) {
        all += args.at(0).toString();
    }
    return all;
}

void UlvoFixture::SetUp()
{
    // Comes before any controller work, because WorkFolder() resolves against this folder.
    appDir = std::make_unique<testsupport::TempAppDir>();
    // A command-line run's end would end the test program: keep its code instead.
    platform::SetExitHook([this](int code) {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        exitCodes.append(code);
        return true;
    });
}

// The library scope ends first, while the library it points to still exists. The checks then need
// the live library and the journal file, so they precede lib.reset(). A test that never called
// MakeBench has no library and skips them. The exit hook captures this fixture and must be gone
// before the fixture is.
void UlvoFixture::TearDown()
{
    libScope.reset();
    if (lib) {
        EXPECT_EQ(lib->MisuseCount(), 0) << "calls on destroyed or unknown handles";
        EXPECT_EQ(lib->OpenHandleCount(), 0) << "a device was left open";
        EXPECT_TRUE(Journal(QStringLiteral("server-left-running")).isEmpty()) << "the TFTP server was left running";
    }
    lib.reset();
    platform::SetExitHook(nullptr);
    appDir.reset();
}

void UlvoFixture::MakeBench(const QMap<QString, QString>& keys)
{
    platform::sim::BenchBoard board;
    board.name = QStringLiteral("uboot7");
    board.type = QStringLiteral("uboot");
    board.benchFolder = dir.path();
    board.values = {{QStringLiteral("type"), QStringLiteral("uboot")},
                    {QStringLiteral("com"), QStringLiteral("7")},
                    {QStringLiteral("vid"), QString::number(kVid)},
                    {QStringLiteral("pid"), QString::number(kPid)},
                    {QStringLiteral("flash"), QStringLiteral("uboot7.flash")},
                    {QStringLiteral("flash_size"), QStringLiteral("0x100000")},
                    {QStringLiteral("keep_flash"), QStringLiteral("yes")},
                    {QStringLiteral("journal"), QStringLiteral("uboot7.jsonl")},
                    {QStringLiteral("env"), QStringLiteral("uboot7.env")},
                    {QStringLiteral("handshake_default_ms"), QStringLiteral("500")},
                    {QStringLiteral("partitions"),
                     QStringLiteral("boot@0x0+0x40000, kernel@0x40000+0x80000, rootfs@0xC0000+0x40000")}};
    // Inserting replaces a default with the same key, so a test names only what differs.
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        board.values.insert(it.key(), it.value());
    }
    // A second call in one test starts with an empty journal but keeps the flash file, so a later
    // run sees what an earlier one wrote.
    QFile::remove(dir.filePath(QStringLiteral("uboot7.jsonl")));
    // A used board: its flash holds old bytes, so an image written where it did not erase shows.
    if (!QFile::exists(dir.filePath(QStringLiteral("uboot7.flash")))) {
        testsupport::WriteUsedFlash(dir.filePath(QStringLiteral("uboot7.flash")), 0x100000, 26);
    }
    platform::sim::Bench bench;
    bench.boards.append(board);
    // The scope holds a raw pointer to the old library, so it has to go before lib is replaced.
    libScope.reset();
    lib = std::make_unique<platform::sim::SimBurnLibrary>();
    QString error;
    // A failed assertion only leaves this function: libScope stays empty and the test body goes on
    // unless it checks for the failure.
    ASSERT_TRUE(lib->AddBoards(bench, error)) << error.toStdString();
    libScope = std::make_unique<platform::ScopedBurnLibrary>(lib.get());
}

std::unique_ptr<EmbervoxSpace::BurnCtrlUlvo> UlvoFixture::MakeCtrl(int chipType)
{
    auto ctrl = std::make_unique<EmbervoxSpace::BurnCtrlUlvo>(chipType, nullptr);
    TimeoutTable table;
    // Zero pauses keep the tests quick; they are set before the worker thread starts, like the
    // other settings here.
    table.familyDelays.insert(QStringLiteral("ulvo.lineGap"), 0);
    table.familyDelays.insert(QStringLiteral("ulvo.refreshGap"), 0);
    table.familyDelays.insert(QStringLiteral("ulvo.eraseGap"), 0);
    table.exitAppDelayMs = 0;
    table.timerStopPauseMs = 0;
    ctrl->SetTimeoutTable(table);
    ctrl->SetComNum(7);
    UsbDeviceInfo usb;
    usb.vid = kVid;
    usb.pid = kPid;
    ctrl->SetUsbDeviceInfo(usb);
    ctrl->SetServerIp(QStringLiteral("192.168.1.10"));
    ctrl->SetBoardIpConfig({QStringLiteral("192.168.1.11"), QStringLiteral("255.255.254.0"), QStringLiteral("192.168.1.1")});
    // Mask 6 is 2 + 4, so kernel and rootfs are selected and boot (1) is not.
    ctrl->SetEraseConfig(6, {{1, QStringLiteral("boot")}, {2, QStringLiteral("kernel")}, {4, QStringLiteral("rootfs")}});
    ctrl->StartWorkerThread(true);
    return ctrl;
}

QMap<int, BinFileInfo> UlvoFixture::Package(const QList<TestImage>& images)
{
    QList<testsupport::TestPackageEntry> entries;
    for (const TestImage& image : images) {
        uint32_t address = 0;
        // The result is ignored on purpose of the data: a test may pass a malformed address, whose
        // text is put back into the list below.
        ulvo::ParseBurnAddress(image.burnAddr, address);
        entries.append({image.name, image.type, address, image.bytes});
    }
    QMap<int, BinFileInfo> list;
    EXPECT_TRUE(testsupport::WriteTestPackage(dir.filePath(QStringLiteral("board.fwpkg")), entries, list));
    // Relies on the list being keyed 0, 1, 2 and so on in image order; operator[] would silently
    // add an entry for a missing key.
    for (int i = 0; i < images.size(); ++i) {
        list[i].burnAddr = images.at(i).burnAddr;  // as the package holds it
    }
    return list;
}

// Addresses come with and without 0x, and "40000" means 0x40000, the start of kernel. The logo at
// 0xF0000 lies inside the rootfs partition, beyond the rootfs image, which ends at 0xC7530, so no
// two partition images overlap.
QList<TestImage> UlvoFixture::RoadImages() const
{
    return {
        {QStringLiteral("boot.xml"), 41, QStringLiteral("0"), Pattern(300, 1)},
        {QStringLiteral("u-boot-spl.bin"), 42, QStringLiteral("0"), Pattern(9000, 2)},
        {QStringLiteral("ddr.bin"), 40, QStringLiteral("0"), Pattern(4000, 3)},
        {QStringLiteral("u-boot.img"), 45, QStringLiteral("0x0"), Pattern(20000, 4)},
        {QStringLiteral("kernel.img"), 46, QStringLiteral("40000"), Pattern(70000, 5)},
        {QStringLiteral("rootfs.img"), 48, QStringLiteral("0xC0000"), Pattern(30000, 6)},
        {QStringLiteral("logo.img"), 1, QStringLiteral("0xF0000"), Pattern(5000, 7)},
    };
}

// Create the Recorder before calling this, or early signals may be missed.
void UlvoFixture::Start(EmbervoxSpace::BurnCtrlUlvo* ctrl, const QMap<int, BinFileInfo>& list, bool emptyFlash)
{
    ctrl->SetCancelFlag(0);
    ctrl->BuildBurnCmdList(list);
    ctrl->SetEmptyFlash(emptyFlash);
    emit ctrl->SignalSendMsg(MSG_START_CONNECT, 0, 0);
}

// True means only that the run ended, by success or failure; the caller still has to check which.
bool UlvoFixture::WaitEnd(const Recorder& rec, int timeoutMs)
{
    return testsupport::WaitFor([&] { return rec.Ends() > 0; }, timeoutMs);
}

QByteArray UlvoFixture::Flash() const
{
    return testsupport::ReadAll(dir.filePath(QStringLiteral("uboot7.flash")));
}

QList<QJsonObject> UlvoFixture::Journal(const QString& event) const
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : testsupport::ReadAll(dir.filePath(QStringLiteral("uboot7.jsonl"))).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // Skips the empty piece after the last newline. An empty event name selects every line.
        if (!line.isEmpty() && (event.isEmpty() || object.value(QStringLiteral("event")).toString() == event)) {
            lines.append(object);
        }
    }
    return lines;
}

QList<QJsonObject> UlvoFixture::BoardCalls() const
{
    QList<QJsonObject> calls = Journal();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QJsonObject& line) {
                                   return line.value(QStringLiteral("event")).toString() == QLatin1String("RegisterCallback");
                               }),
                calls.end());
    return calls;
}

QString UlvoFixture::JournalText() const
{
    return QString::fromUtf8(testsupport::ReadAll(dir.filePath(QStringLiteral("uboot7.jsonl"))));
}

QStringList UlvoFixture::ConsoleLines() const
{
    QStringList lines;
    for (const QJsonObject& call : Journal(QStringLiteral("SendBytes"))) {
        lines.append(call.value(QStringLiteral("text")).toString());
    }
    return lines;
}

QString UlvoFixture::SavedEnvironmentFile() const
{
    return QString::fromLatin1(testsupport::ReadAll(dir.filePath(QStringLiteral("uboot7.env"))));
}

QList<int> UlvoFixture::ExitCodes() const
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    return exitCodes;
}

QString UlvoFixture::WorkFolder() const
{
    return QDir(appDir->path()).filePath(QStringLiteral("tempFile_7"));
}

// Takes the file's parent folder and checks both where it lies and its name. For
// tempFile_7/run-12-3/a.bin it returns the run-12-3 folder; a file one level deeper or directly in
// tempFile_7 gives an empty string.
QString UlvoFixture::RunFolderOf(const QString& file) const
{
    const QFileInfo folder(QFileInfo(file).absolutePath());
    const bool inRun = folder.absolutePath() == WorkFolder() &&
                       QRegularExpression(QStringLiteral("^run-[0-9]+-[0-9]+$")).match(folder.fileName()).hasMatch();
    return inRun ? folder.absoluteFilePath() : QString();
}

}  // namespace ulvotest
