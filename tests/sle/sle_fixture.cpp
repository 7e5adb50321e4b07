/*
 * Runs the controller on a thread of its own against a simulated dongle and board, and gathers its
 * signals, log texts and exit codes for the tests to check. A test goes through SetUp,
 * InstallBench and MakeController, then drives the controller with Send and polls with the wait
 * helpers. Signals are recorded in `rec`, while exit codes come through a process-wide hook and
 * are kept under a mutex. The board's side is read from the simulated objects or from the journal
 * files.
 */
#include "sle_fixture.h"

#include "controllers/sle/sledelays.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"
#include "sim/simservices.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sletest {

int Recorder::Count(const QString& text) const
{
    int n = 0;
    for (const QString& t : texts) {
        n += t == text ? 1 : 0;
    }
    return n;
}

// Table tests call TearDown and SetUp again for each row, so state is cleared by hand here instead
// of relying on a fresh fixture.
void SleTest::SetUp()
{
    app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                  testsupport::ReadAll(testsupport::SourcePath(QStringLiteral("configure/config_all_chip_type.ini"))));
    {
        std::lock_guard<std::mutex> lock(exitMutex_);
        exitCodes_.clear();
    }
    rec.texts.clear();
    rec.progress.clear();
    rec.connects.clear();
    rec.deviceLists.clear();
    rec.ended.clear();
    rec.openFails = 0;
    rec.finishedAtText.clear();
    // Table tests run several benches in one folder: each starts with fresh journals.
    for (const char* journal : {"board.jsonl", "dongle.jsonl"}) {
        QFile::remove(app.path() + QLatin1Char('/') + QLatin1String(journal));
    }
    g_currentChipTypeId = 21;
    LoadChipTypeTable();
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=128\nPACKET_BLOCK_NUM=1\n");
    // The hook may run on the controller's thread while the test polls ExitCodes, hence the lock.
    platform::SetExitHook([this](int code) {
        std::lock_guard<std::mutex> lock(exitMutex_);
        exitCodes_.append(code);
        return true;
    });
    // The whole map is replaced, so earlier overrides are dropped; MakeController hands the table
    // over, so an override takes effect only if inserted between the two.
    timings.familyDelays = {
        {QString::fromLatin1(SleDelay::kResponseWait.name), 250},
        {QString::fromLatin1(SleDelay::kFileInfoWait.name), 400},
        {QString::fromLatin1(SleDelay::kFinishWait.name), 30},
        {QString::fromLatin1(SleDelay::kDongleReplyWait.name), 400},
        {QString::fromLatin1(SleDelay::kBoardSilence.name), 2500},
        {QString::fromLatin1(SleDelay::kSendStallLimit.name), 1500},
    };
}

// The thread is stopped and joined before the controller is destroyed, so no slot can be running
// on it then. The hook captures `this` and must go before the fixture does. Null checks allow for
// a controller without a thread, and for a second call after a test's own.
void SleTest::TearDown()
{
    if (ctrl) {
        ctrl->Shutdown();
    }
    if (thread) {
        thread->quit();
        thread->wait();
    }
    ctrl.reset();
    thread.reset();
    platform::sim::RemoveSimulatedServices();
    platform::SetExitHook(nullptr);
}

void SleTest::WriteChipConfig(const QByteArray& content)
{
    app.writeFile(QStringLiteral("configure/config_sle21/config.ini"), content);
}

// A failed ASSERT leaves only this function; the calling test carries on.
void SleTest::InstallBench(const QByteArray& text)
{
    bench = app.writeFile(QStringLiteral("bench.ini"), text);
    platform::sim::Bench loaded;
    QString error;
    ASSERT_TRUE(platform::sim::LoadBench(bench, loaded, error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(loaded, error)) << error.toStdString();
}

std::shared_ptr<platform::sim::SimSleDongle> SleTest::Dongle() const
{
    const auto dongles = platform::sim::SimulatedSleDongles();
    return dongles.isEmpty() ? nullptr : dongles.first();
}

// Null when there is no dongle or the index is past its last board.
std::shared_ptr<platform::sim::SimOtaBoard> SleTest::Board(int index) const
{
    const auto dongle = Dongle();
    return dongle && index < dongle->Boards().size() ? dongle->Boards().at(index) : nullptr;
}

// Settings are made by direct calls, which is why they precede `thread->start()`.
void SleTest::MakeController(bool cmdMode)
{
    ctrl = std::make_unique<BurnCtrlSleClass::BurnCtrlSle>();
    thread = std::make_unique<MyThreadClass::MyThread>();
    ctrl->SetIsCmdMode(cmdMode ? 1 : 0);
    ctrl->SetTimeoutTable(timings);
    ctrl->SetDevicePath(QStringLiteral("sim:dongle"));
    ctrl->moveToThread(thread.get());
    using Ctrl = BurnCtrlSleClass::BurnCtrlSle;
    Recorder* r = &rec;
    QObject::connect(ctrl.get(), &Ctrl::SignalInsertPlainText, r, [this, r](const QString& t) {
        r->texts.append(t);
        const auto board = Board();
        // Sampled when the text is delivered, not when it was emitted; entry i belongs to text i.
        r->finishedAtText.append(board && board->Finished());
    });
    QObject::connect(ctrl.get(), &Ctrl::SignalSetProgress, r, [r](double p) { r->progress.append(p); });
    QObject::connect(ctrl.get(), &Ctrl::SignalConnectResult, r, [r](bool c) { r->connects.append(c); });
    QObject::connect(ctrl.get(), &Ctrl::SignalSetAddress, r,
                     [r](const QVector<SleDeviceInfo>& list) { r->deviceLists.append(list); });
    QObject::connect(ctrl.get(), &Ctrl::SignalUpgradeEnded, r, [r](int code) { r->ended.append(code); });
    QObject::connect(ctrl.get(), &Ctrl::SignalOpenDeviceFail, r, [r] { ++r->openFails; });
    thread->start();
}

// Returns before the message is handled; messages run on the controller's thread in the order
// sent.
void SleTest::Send(long msg, WPARAM w, LPARAM l)
{
    BurnCtrlSleClass::BurnCtrlSle* c = ctrl.get();
    QMetaObject::invokeMethod(c, [c, msg, w, l] { c->SlotSendMsg(msg, w, l); }, Qt::QueuedConnection);
}

void SleTest::SetFiles(const BinFileMap& files)
{
    ctrl->SetBinFileList(files);
}

// The same size and seed give the same bytes, so a test can rebuild what it sent. The top byte is
// taken because the low bits of such a generator repeat after short periods. Seed 0 starts from x
// = 1 and yields 0x41 first.
QByteArray SleTest::Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Filler surrounds the images, so data read from a wrong offset shows up in a comparison. Two
// 1000-byte images at 0x100 and 0x600 end at 2536, giving a file of 2600 bytes. Needs one offset
// per image; where images overlap, the later one wins.
BinFileMap SleTest::WritePackage(const QList<QByteArray>& images, const QList<int>& offsets, const QString& name)
{
    int end = 0;
    for (int i = 0; i < images.size(); ++i) {
        end = qMax(end, offsets[i] + images[i].size());
    }
    QByteArray file = Pattern(end + 64, 99);
    BinFileMap rows;
    const QString path = app.path() + QLatin1Char('/') + name;
    for (int i = 0; i < images.size(); ++i) {
        file.replace(offsets[i], images[i].size(), images[i]);
        BinFileInfo row;
        row.filePath = path;
        row.fileName = QStringLiteral("image%1.bin").arg(i);
        row.fileIndex = QStringLiteral("0x%1").arg(offsets[i], 0, 16);
        row.fileSize = QString::number(images[i].size());
        rows.insert(i, row);
    }
    app.writeFile(name, file);
    return rows;
}

// Gives the first exit code, or 9999 if none came in time.
int SleTest::WaitExit(int timeoutMs)
{
    const bool got = testsupport::WaitFor([this] { return !ExitCodes().isEmpty(); }, timeoutMs);
    // Let the texts queued before the exit arrive.
    testsupport::WaitFor([] { return false; }, 50);
    return got ? ExitCodes().first() : 9999;
}

// Matches a whole text, newline included, and returns at once if it was already recorded since
// SetUp.
bool SleTest::WaitText(const QString& text, int timeoutMs)
{
    return testsupport::WaitFor([this, text] { return rec.texts.contains(text); }, timeoutMs);
}

QList<int> SleTest::ExitCodes() const
{
    std::lock_guard<std::mutex> lock(exitMutex_);
    return exitCodes_;
}

// A missing file gives an empty list, just like a journal without the event. Empty or half-written
// lines parse to an empty object and so match no named event. Lines are returned raw, letting
// tests search them for fields.
QStringList SleTest::JournalEvents(const QString& path, const QString& event) const
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == event) {
            lines.append(QString::fromUtf8(line));
        }
    }
    return lines;
}

// Takes colon-separated hex; bytes beyond the sixth are ignored.
SleDeviceInfo SleTest::Device(const char* address, uint8_t type)
{
    SleDeviceInfo d;
    d.addressType = type;
    const QByteArray bytes = QByteArray::fromHex(QByteArray(address).replace(':', ""));
    for (int i = 0; i < 6 && i < bytes.size(); ++i) {
        d.address[i] = static_cast<uint8_t>(bytes[i]);
    }
    return d;
}

}  // namespace sletest
