/*
 * Drives the two-stage controller inside the test process against both simulated boards: a serial
 * simulator run as a process and a USB board added to a bench. A test writes images and starts the
 * boards it needs, then calls MakeComposite, Start and WaitResult in that order. The Recorder
 * gathers under a lock what the controller and its stages emit; the journal, the flash file and
 * the burn log show what reached the boards and the disk.
 */
#include "comdfu_fixture.h"

#include "controllers/dfu/dfuregistration.h"
#include "common/comdfuwaits.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "platform/prompt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QTest>

namespace comdfutest {

using BurnCtrlComDfuClass::BurnCtrlComDfu;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;

// Without overlap: app.bin ends at 0x10000 + 9000 = 0x12328, well before nv.bin at 0x30000.
const QList<Image> kDefaultImages = {
    {"loader.bin", 0x0, 5000, 0},
    {"app.bin", 0x10000, 9000, 1},
    {"nv.bin", 0x30000, 3000, 1},
};

namespace {
// States that are not a result: they arrive as unsigned values (-2 as 4294967294), are cast back
// to int, and the Recorder leaves them out.
constexpr int kDoing = -2;
constexpr int kWaiting = -3;

void CopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The part after `from` keeps its leading slash, so with /a/configure the file
        // /a/configure/x/y.ini gives /x/y.ini; `from` must come without a trailing slash.
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so an older target has to go first.
        QFile::remove(target);
        QFile::copy(source, target);
    }
}

TimeoutTable SerialStageTimeouts()
{
    TimeoutTable table = testsupport::ShortSerialStageWaits();
    table.exitAppDelayMs = 10;
    return table;
}
}  // namespace

// ---- Recorder -------------------------------------------------------------------------------------------

Recorder::Recorder(BurnCtrlComDfu* composite)
{
    // Direct connections run the slots on whichever thread emits, so access to the lists takes the
    // mutex. The slots hold a bare `this`: no emission may be running when the Recorder is
    // destroyed.
    const auto direct = Qt::DirectConnection;
    connections_ << QObject::connect(composite, &BurnCtrl::SignalNotifyState, composite,
                                     [this](uint kind, uint value) {
                                         const int code = static_cast<int>(value);
                                         if (kind == 3 && code != kDoing && code != kWaiting) {
                                             QMutexLocker lock(&mutex_);
                                             results_.append(code);
                                         }
                                     },
                                     direct);
    // The index keeps the stages' texts apart, while the progress of both goes into one list in
    // order of arrival.
    BurnCtrl** stages = composite->GetStageCtrls();
    for (int i = 0; i < 2; ++i) {
        connections_ << QObject::connect(stages[i], &BurnCtrl::SignalSetProgressValue, stages[i],
                                         [this](int value) {
                                             QMutexLocker lock(&mutex_);
                                             progress_.append(value);
                                         },
                                         direct);
        connections_ << QObject::connect(stages[i], &BurnCtrl::SignalInsertPlainText, stages[i],
                                         [this, i](const QString& text) {
                                             QMutexLocker lock(&mutex_);
                                             texts_[i] += text;
                                         },
                                         direct);
    }
}

Recorder::~Recorder()
{
    for (const auto& c : connections_) {
        QObject::disconnect(c);
    }
}

QList<int> Recorder::Results() const
{
    QMutexLocker lock(&mutex_);
    return results_;
}

int Recorder::ResultCount() const
{
    QMutexLocker lock(&mutex_);
    return results_.size();
}

QList<int> Recorder::Progress() const
{
    QMutexLocker lock(&mutex_);
    return progress_;
}

QString Recorder::StageText(int stage) const
{
    QMutexLocker lock(&mutex_);
    return texts_[stage];
}

// ---- Fixture --------------------------------------------------------------------------------------------

void ComDfuFixture::SetUp()
{
    ASSERT_TRUE(work.isValid());
    CopyTree(testsupport::SourcePath(QStringLiteral("configure")), app.configureDir());
    // Replaces the chip type file just copied, so it must come after CopyTree and before
    // LoadCurrentChipType.
    app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                  QByteArray("[ChipType]\nCurrentChipTypeId=") + QByteArray::number(kChip) + "\n");
    LoadCurrentChipType();
    // AddUsbBoard gives the board's loader this same magic, so a configuration with another one is
    // caught here and not as a puzzling burn failure.
    ASSERT_EQ(g_frameMagic, 0xDEADBEEFu);
    qputenv("EMBERVOX_COM_DIR", work.path().toLocal8Bit());
    QDir(work.path()).mkdir(QStringLiteral("ram"));
    BurnCtrlDfuClass::RegisterDfuFamily();
    ClearDfuDeviceClaims();
    usb = std::make_unique<dfutest::SimBench>();
    // A message box (the failed port's) is printed, never shown and waited for.
    platform::SetPromptMode(platform::PromptMode::Console);
}

void ComDfuFixture::TearDown()
{
    // The controller first: its stages' workers may be inside a recorder call until they are stopped.
    ctrl.reset();
    recorder.reset();
    // The controller was given a bare pointer to the window, so the window goes after it.
    window.reset();
    usbBoard.reset();
    usb.reset();
    if (serialBoard.state() != QProcess::NotRunning) {
        serialBoard.kill();
        serialBoard.waitForFinished(3000);
    }
    qunsetenv("EMBERVOX_COM_DIR");
    platform::SetPromptMode(platform::PromptMode::Gui);
}

void ComDfuFixture::StartSerialBoard(const QStringList& extra, bool bridgeToUsb)
{
    QStringList args{QStringLiteral("--pty-link"), Path(QStringLiteral("COM%1").arg(kCom)),
                     QStringLiteral("--chip"), QString::number(kChip),
                     QStringLiteral("--flash-size"), QStringLiteral("1M"),
                     QStringLiteral("--log"), Path(QStringLiteral("journal.jsonl")),
                     QStringLiteral("--ram-dir"), Path(QStringLiteral("ram"))};
    // usb-present is also the USB board's presentFile, which ties the two boards together; without
    // this argument the serial simulator is not told of it.
    if (bridgeToUsb) {
        args << QStringLiteral("--usb-file") << Path(QStringLiteral("usb-present"));
    }
    ASSERT_TRUE(testsupport::StartSimulator(serialBoard, QStringLiteral(BOARDSIM_PROGRAM), args + extra).startsWith("READY"))
        << serialBoard.readAllStandardError().constData();
}

std::shared_ptr<SimDfuBoard> ComDfuFixture::AddUsbBoard(const QList<QString>& faults,
                                                         const std::function<void(SimDfuBoardConfig&)>& adjust)
{
    SimDfuBoardConfig c = dfutest::Board(SimDfuBoardConfig::Mode::Dfu, QStringLiteral("CD41"));
    c.loader.magic = 0xDEADBEEF;
    c.presentFile = Path(QStringLiteral("usb-present"));
    c.flashPath = Path(QStringLiteral("usb-flash.bin"));
    c.journalPath = Path(QStringLiteral("usb-journal.jsonl"));
    for (const QString& f : faults) {
        c.faults.append(dfutest::Fault(f));
    }
    // Runs after the defaults and the faults, so it can change them, and before the flash is
    // written, so a new flashPath or flashSize takes effect.
    if (adjust) {
        adjust(c);
    }
    // A used board: its flash holds old bytes, so an image written where it did not erase shows.
    if (!c.flashPath.isEmpty() && !QFile::exists(c.flashPath)) {
        // Reached only when the file does not exist yet: a flash that is already there is left as
        // it is, and usbFlashBefore then keeps its earlier value.
        usbFlashBefore = testsupport::WriteUsedFlash(c.flashPath, c.flashSize, 41);
        c.keepFlash = true;
    }
    usbBoard = usb->AddBoard(c);
    return usbBoard;
}

QMap<int, BinFileInfo> ComDfuFixture::WriteImages(const QList<Image>& list)
{
    images = list;
    rows.clear();
    contents.clear();
    // Each image takes its own seed (3, 4 and 5 for the default three), so that mixed-up images
    // can be told apart.
    int seed = 3;
    for (const Image& image : list) {
        const QByteArray bytes = dfutest::Pattern(image.size, seed++);
        const QString path = Path(QString::fromLatin1(image.name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        BinFileInfo row;
        row.filePath = path;
        row.fileName = QString::fromLatin1(image.name);
        row.fileIndex = QStringLiteral("0");
        row.fileSize = QString::number(image.size);
        row.burnAddr = QStringLiteral("0x%1").arg(image.address, 0, 16);
        row.burnSize = QString::number(image.size);
        row.fileType = image.type;
        rows.insert(rows.size(), row);
        contents.append(bytes);
    }
    return rows;
}

// Burns `rows`, so WriteImages comes first. The controller's settings are made before its worker
// thread starts, and the Recorder is attached last but before Start(), so it is in place for the
// whole burn.
void ComDfuFixture::MakeComposite(bool multipleBurn)
{
    window = std::make_unique<FakeWindow>();
    ctrl = std::make_unique<BurnCtrlComDfu>(kChip);
    ASSERT_NE(ctrl->DfuStage(), nullptr);
    ctrl->SerialStage()->SetTimeoutTable(SerialStageTimeouts());
    ctrl->DfuStage()->SetTimeoutTable(dfutest::FastTimeouts());
    ctrl->SetBurnDlg(window.get());
    ctrl->SetComNum(kCom);
    ctrl->SetCancelFlag(0);
    ctrl->SetDfuMode(1);  // what the window sets
    // Automatic DFU looks for the board by its ids.
    ctrl->SetUsbDeviceInfo(dfutest::BoardIdentity(dfutest::Board(SimDfuBoardConfig::Mode::Dfu, QString())));
    ctrl->SetMultipleBurn(multipleBurn);
    ctrl->BuildBurnCmdList(rows);
    ASSERT_TRUE(ctrl->StartWorkerThread(true));
    recorder = std::make_unique<Recorder>(ctrl.get());
}

void ComDfuFixture::Start()
{
    window->Send(MSG_START_CONNECT);
    window->Send(MSG_INIT_BURN_CMD);
}

void ComDfuFixture::Stop()
{
    window->Send(MSG_RESET_UI_AND_FSM);
    window->Send(MSG_KILL_ALL_TIMER);
    ctrl->RequestStop();
}

// `count` is the number of results since the Recorder was made, from 1: WaitResult(2) gives the
// second one, even if more have come. -100 stands for a timeout.
int ComDfuFixture::WaitResult(int count, int timeoutMs)
{
    if (!testsupport::WaitFor([&] { return recorder->ResultCount() >= count; }, timeoutMs)) {
        return -100;
    }
    return recorder->Results().at(count - 1);
}

// An empty `event` asks for the whole journal. Blank or half-written lines parse to an empty
// object and are skipped, so it can be read while the simulator still writes.
QList<QJsonObject> ComDfuFixture::Journal(const QString& event) const
{
    QList<QJsonObject> events;
    QFile file(work.filePath(QStringLiteral("journal.jsonl")));
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && (event.isEmpty() || o.value(QStringLiteral("ev")).toString() == event)) {
            events.append(o);
        }
    }
    return events;
}

QByteArray ComDfuFixture::UsbFlash() const
{
    return testsupport::ReadAll(work.filePath(QStringLiteral("usb-flash.bin")));
}

// Counts the phrase over the files directly in optLog, so several records in one file count
// separately; a folder that does not exist gives 0.
int ComDfuFixture::BurnRecordCount() const
{
    int count = 0;
    QDirIterator it(app.path() + QStringLiteral("/optLog"), QDir::Files);
    while (it.hasNext()) {
        count += QString::fromUtf8(testsupport::ReadAll(it.next())).count(QStringLiteral("烧写结果"));
    }
    return count;
}

}  // namespace comdfutest

namespace comdfutest {

void ComDfuFixture::ExpectBurnRecords(int count)
{
    testsupport::WaitFor([&] { return BurnRecordCount() >= count; }, 3000);
    // The wait above ends as soon as there are enough records; the extra 50 ms leave time for one
    // too many to show up. With a count of 0 this is the only wait.
    QTest::qWait(50);
    EXPECT_EQ(BurnRecordCount(), count);
}

}  // namespace comdfutest
