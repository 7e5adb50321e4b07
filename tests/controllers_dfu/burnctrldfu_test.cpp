// The USB DFU controller on its worker thread against simulated boards: the three modes end to end,
// the loader reconnection, the chip type 20 roads, failures that end the burn, HID DFU with CRC
// mismatches, two stations at once, a stop in the middle of a download, the stage seams, erase all and
// export, and the connection rules (claim before connected, one libusb context, jobs on the worker).
#include "dfu_fixture.h"

#include "common/test_support.h"
#include "controllers/dfu/burnctrldfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "engine/burnctrlfactory.h"
#include "engine/mcurecords.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "platform/processexit.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using BurnCtrlDfuClass::BurnCtrlDfu;
using dfutest::Board;
using dfutest::BoardIdentity;
using dfutest::Fault;
using dfutest::ImageRow;
using dfutest::SimBench;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;
using Mode = SimDfuBoardConfig::Mode;

namespace {

// Upper bound for waits that are expected to succeed. Waits for something that must not happen use
// their own short times, since those run to the end in every good run.
constexpr int kWaitMs = 15000;

// What a controller reported, collected on its worker thread. The lists live in a block the
// connections share, so a recorder may go before its controller while the worker still reports.
class Recorder {
    // The mutex guards the text, the set and the lists, which the worker writes while the test
    // reads. The three counters are atomics, so tests may compare them without the lock.
    struct State {
        mutable QMutex mutex;
        QString text;
        QSet<QThread*> fileLineThreads;
        QList<int> stageResults;
        QList<int> progress;
        std::atomic<int> finished{0};
        std::atomic<int> failed{0};
        std::atomic<int> switchCom{0};
    };

public:
    // Connects before the worker is started, so no report is lost. With direct connections each
    // lambda runs on the thread that emits the signal, which is what lets currentThread() identify
    // the thread that did the work. The controller is also the context object, so its destruction
    // ends the connections.
    explicit Recorder(BurnCtrl* ctrl)
    {
        const auto direct = Qt::DirectConnection;
        // Each lambda captures this pointer by value and so holds a share of the block. Capturing
        // the recorder itself would leave a dangling pointer if a signal were still being handled
        // while the recorder goes.
        const std::shared_ptr<State> s = state;
        connections << QObject::connect(ctrl, &BurnCtrl::SignalInsertPlainText, ctrl, [s](const QString& t) {
            QMutexLocker lock(&s->mutex);
            s->text += t;
            if (t.contains(QLatin1String(".bin"))) {
                s->fileLineThreads.insert(QThread::currentThread());  // the job steps' own lines
            }
        }, direct);
        connections << QObject::connect(ctrl, &BurnCtrl::SignalBurnFileFinish, ctrl, [s] { ++s->finished; }, direct);
        connections << QObject::connect(ctrl, &BurnCtrl::SignalBurnFileFailed, ctrl, [s] { ++s->failed; }, direct);
        connections << QObject::connect(ctrl, &BurnCtrl::SignalSwitchCom, ctrl, [s] { ++s->switchCom; }, direct);
        connections << QObject::connect(ctrl, &BurnCtrl::SignalSetResult, ctrl, [s](uint code) {
            QMutexLocker lock(&s->mutex);
            s->stageResults.append(static_cast<int>(code));
        }, direct);
        connections << QObject::connect(ctrl, &BurnCtrl::SignalSetProgressValue, ctrl, [s](int value) {
            QMutexLocker lock(&s->mutex);
            s->progress.append(value);
        }, direct);
    }
    ~Recorder()
    {
        // Disconnecting does not wait for a lambda already running on the worker; the shared block
        // covers that case. If the controller was destroyed first, its connections are already
        // gone and these calls do nothing.
        for (const auto& c : connections) {
            QObject::disconnect(c);
        }
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Returns a copy made under the lock, so a test can search it at leisure while the worker goes
    // on appending. The other two getters work the same way.
    QString Text() const
    {
        QMutexLocker lock(&mutex);
        return text;
    }
    QList<int> Progress() const
    {
        QMutexLocker lock(&mutex);
        return progress;
    }
    QList<int> StageResults() const
    {
        QMutexLocker lock(&mutex);
        return stageResults;
    }
    // True for a pass and for a failure alike, so a test that waits on it must check the two
    // counters afterwards. A stopped burn raises neither.
    bool Ended() const { return finished > 0 || failed > 0; }

private:
    // Must stay declared above the reference members below: members are initialised in declaration
    // order, and those references are bound by dereferencing this pointer. It is also set before
    // the constructor body runs, which copies it into the lambdas.
    const std::shared_ptr<State> state = std::make_shared<State>();
    QList<QMetaObject::Connection> connections;

public:
    // These are references into the shared block, which lets tests write rec.finished directly.
    // Reading the text, the set or the lists through them bypasses the lock, so use the getters,
    // or lock this mutex first as the worker thread test does.
    QMutex& mutex = state->mutex;
    QString& text = state->text;
    QSet<QThread*>& fileLineThreads = state->fileLineThreads;
    QList<int>& stageResults = state->stageResults;
    QList<int>& progress = state->progress;
    std::atomic<int>& finished = state->finished;
    std::atomic<int>& failed = state->failed;
    std::atomic<int>& switchCom = state->switchCom;
};

class FailingInitBus : public platform::sim::SimUsbBus {
public:
    // Fails without writing a context, so a controller on this bus has nothing to search or to
    // release.
    int Init(platform::UsbContext**) override { return LIBUSB_ERROR_OTHER; }
};

// Controllers are locals of the test bodies, so they are destroyed, worker included, before the
// bench and its simulated bus. Keep it that way: a controller held as a member declared above the
// bench would outlive the bus.
class BurnCtrlDfuTest : public testing::Test {
protected:
    BurnCtrlDfuTest()
    {
        // The frame magic and the device claims are process-wide, so each test sets them afresh; a
        // claim left by an earlier test could otherwise keep a controller away from its board.
        g_frameMagic = 0xF5E6D7C8;
        ClearDfuDeviceClaims();
    }
    // The hook installed by CatchExit captures this fixture, so it has to be removed before the
    // fixture's members are destroyed.
    ~BurnCtrlDfuTest() override { platform::SetExitHook(nullptr); }

    // Prepares a controller without starting it, so a test can still change settings before Start.
    // The tests pass dfuMode 0 for the burn that begins over HID on a running application, 1 for
    // the USB DFU burns, and 2 for boards in Mode::HidDfu.
    std::unique_ptr<BurnCtrlDfu> Make(int chipType, int dfuMode, const UsbDeviceInfo& target)
    {
        auto ctrl = std::make_unique<BurnCtrlDfu>(chipType);
        ctrl->SetTimeoutTable(dfutest::FastTimeouts());
        ctrl->SetDfuMode(dfuMode);
        ctrl->SetUsbDeviceInfo(target);
        ctrl->SetCancelFlag(0);
        return ctrl;
    }

    // The order matters: the command list is complete before the worker is started, so the worker
    // does not see it half built, and the connection is requested last because with auto burn it
    // leads straight into the jobs.
    static void Start(BurnCtrlDfu& ctrl, const QMap<int, BinFileInfo>& rows)
    {
        ctrl.BuildBurnCmdList(rows);
        ctrl.StartWorkerThread(true);
        ctrl.StartConnect();
    }

    static bool WaitEnd(const Recorder& r) { return testsupport::WaitFor([&] { return r.Ended(); }, kWaitMs); }

    // Reads the whole file a row names. It serves as the expected flash contents where the row
    // covers its entire file, which does not hold for the encrypted package test.
    QByteArray FileOf(const BinFileInfo& row) { return testsupport::ReadAll(row.filePath); }

    void CatchExit()
    {
        // Records the code in place of ending the test process. The hook may run on the worker
        // thread, hence the atomic, and tests poll it until it differs from its starting value.
        platform::SetExitHook([this](int code) {
            exitCode = code;
            return true;
        });
    }

    testsupport::TempAppDir app;
    QTemporaryDir dir;
    SimBench bench;
    // The value -1000 means that no exit was requested yet. It must differ from every code a test
    // expects, or the wait for the exit would return at once.
    std::atomic<int> exitCode{-1000};
};

TEST_F(BurnCtrlDfuTest, TheFactoryMakesTheDfuControllerForEveryDfuChipType)
{
    // The other tests construct the controller directly; this one goes through the factory, so the
    // family has to be registered before the first CreateBurnCtrl.
    BurnCtrlDfuClass::RegisterDfuFamily();
    BurnCtrlFactory factory;
    for (int chip : {10, 14, 20, 35, 36, 37, 100}) {
        // A null from the factory fails here too, because dynamic_cast of a null pointer gives
        // null.
        std::unique_ptr<BurnCtrl> ctrl(factory.CreateBurnCtrl(chip));
        EXPECT_NE(dynamic_cast<BurnCtrlDfu*>(ctrl.get()), nullptr) << chip;
    }
}

TEST_F(BurnCtrlDfuTest, PlainDfuSwitchesTheBoardOverHidAndWaitsForItsApplication)
{
    SimDfuBoardConfig config = Board(Mode::Runtime, QStringLiteral("PLAIN"));
    config.manifestTolerant = false;  // the host's reset after manifestation starts the application
    auto board = bench.AddBoard(config);
    // Each row gives a file name, its flash address, its size in bytes and a kind, 0 for the
    // loader and 1 for an image. The resulting map is keyed from 0 in this order, so rows[1] is
    // app.bin.
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 700, 0},
                                                      {QStringLiteral("app.bin"), 0x8000, 9000, 1}});
    auto ctrl = Make(10, 0, BoardIdentity(config));
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1) << rec.Text().toStdString();
    EXPECT_EQ(ctrl->GetResult(), 0);
    const QString text = rec.Text();
    EXPECT_TRUE(text.contains(QLatin1String("Retrying.")));
    EXPECT_TRUE(text.contains(QLatin1String("Upgrading, do not power off! Please wait...")));
    EXPECT_FALSE(text.contains(QLatin1String("Upgrade failed.")));
    EXPECT_EQ(board->FlashContents().mid(0x8000, 9000), FileOf(rows[1]));
    // The loader is not the host's to send on this chip type: one image job only.
    ASSERT_EQ(board->Jobs().size(), 1);
    EXPECT_EQ(board->Jobs().first().command, 0x2DD2);
    // Read without a wait: the finish signal must come after the board is back in its application,
    // not merely after the last block was sent.
    EXPECT_EQ(board->CurrentMode(), Mode::Runtime);
}

TEST_F(BurnCtrlDfuTest, LoaderThenImagesWithAReconnectionBetween)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("CHIP20"));
    config.loader.needsLoader = true;  // images are refused unless the loader ran
    auto board = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 3000, 0},
                                                      {QStringLiteral("a.bin"), 0x10000, 10000, 1},
                                                      {QStringLiteral("b.bin"), 0x20000, 4096, 1}});
    UsbDeviceInfo target = BoardIdentity(config);
    // A value no DFU device supplies here, so finding it again after the burn shows that the saved
    // identity was not overwritten by what the enumerations reported.
    target.usage = 0x1234;  // the application's identity, which the burn must keep
    auto ctrl = Make(20, 1, target);
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1) << rec.Text().toStdString();
    EXPECT_EQ(ctrl->GetResult(), 0);
    EXPECT_EQ(board->FlashContents().mid(0x10000, 10000), FileOf(rows[1]));
    EXPECT_EQ(board->FlashContents().mid(0x20000, 4096), FileOf(rows[2]));
    QList<uint16_t> commands;
    for (const auto& job : board->Jobs()) {
        commands << job.command;
    }
    // Three rows give four jobs: the loader's, one 0x2DD2 job for each image in row order, and a
    // closing job that belongs to no row. The list is compared whole, so a repeated or reordered
    // job fails as well.
    EXPECT_EQ(commands, QList<uint16_t>({0x1EE1, 0x2DD2, 0x2DD2, 0x7887}));
    EXPECT_GE(bench.bus.EnumerationCount(board.get()), 2);  // the loader came back as a new device
    EXPECT_EQ(ctrl->SavedUsbDeviceInfo().usage, 0x1234);
    EXPECT_TRUE(ctrl->SavedUsbDeviceInfo().devicePathId.isEmpty()) << "kept from the first device only";
    EXPECT_TRUE(rec.Progress().contains(BurnCtrlDfu::kProgressFull));
}

TEST_F(BurnCtrlDfuTest, ImagesOfAnEncryptedPackageComeFromItsDecryptedImage)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("MEMORY"));
    auto board = bench.AddBoard(config);
    // The package file on disk holds only ciphertext; the rows point into the decrypted image.
    auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("package.fwpkg"), 0, 0x3000, 1}});
    QByteArray decrypted = dfutest::Pattern(0x3000, 42);
    // The index is the offset in the decrypted image and the address is where it goes in flash.
    // Offset 0x1000 plus 8192 bytes (0x2000) ends at 0x3000, exactly the end of the image, so the
    // last byte is covered too. The strings mix hexadecimal and decimal on purpose of coverage:
    // both forms must parse.
    rows[0].fileIndex = QStringLiteral("0x1000");
    rows[0].fileSize = QStringLiteral("8192");
    rows[0].burnAddr = QStringLiteral("0x20000");
    rows[0].burnSize = QStringLiteral("8192");
    auto ctrl = Make(10, 1, BoardIdentity(config));
    ctrl->SetUseMemoryImage(true);
    // This points into the QByteArray's own buffer, so the array must neither be resized nor
    // destroyed while the controller may still read from it.
    ctrl->SetMemoryImageData(reinterpret_cast<uint8_t*>(decrypted.data()));
    ctrl->SetMemoryImageSize(decrypted.size());
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1);
    // Compared with the buffer in memory and not with FileOf, since the file on disk holds other
    // contents than those to be burnt.
    EXPECT_EQ(board->FlashContents().mid(0x20000, 8192), decrypted.mid(0x1000, 8192));
    ctrl.reset();  // before the image goes
}

TEST_F(BurnCtrlDfuTest, Chip20BoardLeavingDuringTheLastFrameStillFinishes)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("LEAVES"));
    // Completions are counted over the whole burn: the first one is the loader's, so the second is
    // that of a.bin.
    config.faults = {Fault(QStringLiteral("leave@completion#2"))};  // the image's completion
    auto board = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 2000, 0},
                                                      {QStringLiteral("a.bin"), 0x10000, 6000, 1}});
    auto ctrl = Make(20, 1, BoardIdentity(config));
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1);
    // The burn passes although the result is not 0. The next test gets the same code from burns
    // that fail, so the result alone does not tell a pass from a failure; the finished and failed
    // signals do.
    EXPECT_EQ(ctrl->GetResult(), BurnCtrlDfu::kResultBoardLeft);
    EXPECT_EQ(board->FlashContents().mid(0x10000, 6000), FileOf(rows[1]));
}

TEST_F(BurnCtrlDfuTest, FailedJobsEndTheBurnAsFailures)
{
    struct Case {
        int chip;
        const char* fault;
        int result;
    };
    // The same kind of fault gives a different result by chip type: chip 20 reports that the board
    // left, chips 37 and 10 report a USB failure. Fault counters run across jobs, and on chip 10
    // the loader is not sent, so its second block already belongs to an image.
    const Case cases[] = {
        {20, "status@frame#1=errTARGET", BurnCtrlDfu::kResultBoardLeft},  // the loader's frame
        {20, "status@block#3=errWRITE", BurnCtrlDfu::kResultBoardLeft},   // an image block
        {37, "stall@completion#2", BurnCtrlDfu::kResultUsbFailed},
        {10, "status@block#2=errWRITE", BurnCtrlDfu::kResultUsbFailed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ClearDfuDeviceClaims();
        // A fresh serial for each case, so that no case can meet a board or a claim of the one
        // before it.
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("FAIL%1").arg(n++));
        config.faults = {Fault(QString::fromLatin1(c.fault))};
        auto board = bench.AddBoard(config);
        const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 1000, 0},
                                                          {QStringLiteral("a.bin"), 0x10000, 9000, 1},
                                                          {QStringLiteral("b.bin"), 0x20000, 5000, 1}});
        auto ctrl = Make(c.chip, 1, BoardIdentity(config));
        Recorder rec(ctrl.get());
        Start(*ctrl, rows);
        ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
        EXPECT_EQ(rec.failed, 1);
        EXPECT_EQ(rec.finished, 0) << rec.Text().toStdString();
        EXPECT_EQ(ctrl->GetResult(), c.result);
        EXPECT_FALSE(rec.Text().contains(QLatin1String("All images burnt successfully.")));
        // The failure is signalled before the controller has finished resetting itself, so this
        // has to be polled instead of read once.
        EXPECT_TRUE(testsupport::WaitFor([&] { return !ctrl->IsStarted(); }, kWaitMs)) << "the controller is reset";
        // The controller goes first, then its board, so the unplugging cannot be taken for part of
        // the burn. The next round then starts with just its own board on the bus.
        ctrl.reset();
        board->Disconnect();
    }
    // Every failure road must have closed its handle and ended its context; a leak in one case
    // would still show after the loop.
    EXPECT_EQ(bench.bus.OpenHandles(), 0);
    EXPECT_EQ(bench.bus.LiveContexts(), 0);
}

TEST_F(BurnCtrlDfuTest, HidDfuResendsAfterACrcMismatchAndFailsWhenItPersists)
{
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent);
        ClearDfuDeviceClaims();
        SimDfuBoardConfig config = Board(Mode::HidDfu, persistent ? QStringLiteral("BADCRC") : QStringLiteral("ONCE"));
        // The loader is image 1; the application's image replies with a wrong CRC once, or every time
        // (each copy of the fault counts on from where the one before it hit).
        for (int i = 0; i < (persistent ? 40 : 1); ++i) {
            config.faults << Fault(QStringLiteral("badcrc#2"));
        }
        auto board = bench.AddBoard(config);
        const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 1500, 0},
                                                          {QStringLiteral("app.bin"), 0x4000, 3000, 1}});
        auto ctrl = Make(37, 2, BoardIdentity(config));
        Recorder rec(ctrl.get());
        Start(*ctrl, rows);
        ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
        // Holds in both rounds: the fault spoils the CRC in the reply, not the data, so the flash
        // is right even when the burn ends as a failure.
        EXPECT_EQ(board->FlashContents().mid(0x4000, 3000), FileOf(rows[1]));
        int imageJobs = 0;
        for (const auto& job : board->Jobs()) {
            imageJobs += job.command == 0x2DD2 ? 1 : 0;
        }
        // There is a single image, so each 0x2DD2 job after the first is a resend. Persistent
        // mismatches give 1 + 10 + 1 + 10 = 22 jobs; a single mismatch gives the bad try and one
        // resend, 2 in all.
        if (persistent) {
            EXPECT_EQ(rec.failed, 1);
            EXPECT_EQ(ctrl->GetResult(), BurnCtrlDfu::kResultUsbFailed);
            EXPECT_EQ(imageJobs, 22) << "the first try, ten resends, one after the reconnection, ten more";
        } else {
            EXPECT_EQ(rec.finished, 1) << rec.Text().toStdString();
            EXPECT_EQ(ctrl->GetResult(), 0);
            EXPECT_EQ(imageJobs, 2);
        }
        ctrl.reset();
        board->Disconnect();
    }
}

TEST_F(BurnCtrlDfuTest, TwoStationsBurnTwoBoardsAtOnce)
{
    SimDfuBoardConfig first = Board(Mode::Dfu, QStringLiteral("STATION-1"));
    SimDfuBoardConfig second = Board(Mode::Dfu, QStringLiteral("STATION-2"), 2);
    first.busyMs = second.busyMs = 1;
    auto boardOne = bench.AddBoard(first);
    auto boardTwo = bench.AddBoard(second);
    QTemporaryDir dirOne;
    QTemporaryDir dirTwo;
    const auto rowsOne = dfutest::WriteRows(dirOne.path(), {{QStringLiteral("one.bin"), 0x1000, 30000, 1}});
    // Another pattern for the second station's image.
    const auto rowsTwo = dfutest::WriteRows(dirTwo.path(), {{QStringLiteral("pad.bin"), 0x9000, 10, 1},
                                                            {QStringLiteral("two.bin"), 0x1000, 30000, 1}});
    auto one = Make(10, 1, BoardIdentity(first));
    auto two = Make(10, 1, BoardIdentity(second));
    Recorder recOne(one.get());
    Recorder recTwo(two.get());
    one->BuildBurnCmdList(rowsOne);
    two->BuildBurnCmdList(rowsTwo);
    // Both workers run before either one connects, so that the two searches and the two burns
    // overlap.
    one->StartWorkerThread(true);
    two->StartWorkerThread(true);
    one->StartConnect();
    two->StartConnect();
    ASSERT_TRUE(WaitEnd(recOne) && WaitEnd(recTwo)) << recOne.Text().toStdString() << recTwo.Text().toStdString();
    EXPECT_EQ(recOne.finished, 1) << recOne.Text().toStdString();
    EXPECT_EQ(recTwo.finished, 1) << recTwo.Text().toStdString();
    // The device path id names the board each one took.
    const QString serialOne = one->GetUsbDeviceInfo().devicePathId;
    const QString serialTwo = two->GetUsbDeviceInfo().devicePathId;
    EXPECT_NE(serialOne, serialTwo);
    const QByteArray imageOne = FileOf(rowsOne[0]);
    const QByteArray imageTwo = FileOf(rowsTwo[1]);
    // Guards the checks below: with equal images, two stations that had mixed up their data would
    // still pass.
    ASSERT_NE(imageOne, imageTwo);
    // Maps a path id back to its board, so each image is looked for on the board its controller
    // reports. Any serial but the first board's counts as the second, which is why the two ids
    // were checked to differ before.
    auto boardOf = [&](const QString& serial) { return serial == first.serial ? boardOne : boardTwo; };
    EXPECT_EQ(boardOf(serialOne)->FlashContents().mid(0x1000, imageOne.size()), imageOne);
    EXPECT_EQ(boardOf(serialTwo)->FlashContents().mid(0x1000, imageTwo.size()), imageTwo);
}

// A station burns board after board. The board it burnt is back in its application when the next run
// starts: it is detached and takes a while to come back in DFU mode. Nothing counts as failed while it
// is awaited, and both runs end as passes.
// A station's board that goes back to its application after its image (not manifestation-tolerant,
// slow to re-enumerate) stays in its place: the station does not take it again, whatever the window's
// batch end does to the claims. Once it has left, the next board, also found in its application, is
// burnt, and nothing between the two is a failure.
TEST_F(BurnCtrlDfuTest, AStationTakesNoBoardAgainUntilItHasLeftAndTheNextOneFromItsApplication)
{
    SimDfuBoardConfig config = Board(Mode::Runtime, QStringLiteral("FIRST"));
    config.manifestTolerant = false;
    config.reenumerateMs = 300;
    auto first = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("app.bin"), 0x1000, 20000, 1}});
    UsbDeviceInfo target = BoardIdentity(config);
    target.usbLocation = QStringLiteral("1-1");
    auto ctrl = Make(20, 1, target);
    ctrl->SetMultipleBurn(true);
    ctrl->SetAutoBurn(true);
    Recorder rec(ctrl.get());
    QMutex resultsLock;
    QList<int> results;
    QObject::connect(ctrl.get(), &BurnCtrl::SignalNotifyState, ctrl.get(), [&](uint kind, uint value) {
        QMutexLocker lock(&resultsLock);
        // Kind 3 carries a result code. It arrives unsigned and is cast back to int, so it
        // compares equal to the result constants even where one is negative.
        if (kind == 3) {
            results.append(static_cast<int>(value));
        }
    }, Qt::DirectConnection);
    Start(*ctrl, rows);
    // Waits for the pass itself instead of WaitEnd, because this controller goes on after the
    // first board and its counters keep growing.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished == 1; }, kWaitMs)) << rec.Text().toStdString();
    EXPECT_EQ(first->FlashContents().mid(0x1000, 20000), FileOf(rows[0]));
    // The restart below must find the board back in its application, the state in which it could
    // be mistaken for a new one.
    ASSERT_TRUE(testsupport::WaitFor([&] { return first->CurrentMode() == Mode::Runtime; }, kWaitMs));
    // The window empties the claims at a batch end and restarts the station; the board in place stays
    // ended.
    ClearDfuDeviceClaims();
    ctrl->StartConnect();
    // A wait that has to time out. Its 1500 ms are five times the 300 ms re-enumeration, so a
    // board wrongly detached again has time to come back and be burnt.
    EXPECT_FALSE(testsupport::WaitFor([&] { return rec.finished + rec.failed > 1; }, 1500)) << rec.Text().toStdString();

    first->Unplug();
    // The rest of the configuration is reused, so the second board also starts in its application
    // and has to be detached first.
    config.serial = QStringLiteral("SECOND");
    config.name = config.serial;
    auto second = bench.AddBoard(config);
    // Waits on the sum, so a failure of the second board ends the wait at once and shows in the
    // next check instead of as a timeout.
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.finished + rec.failed == 2; }, kWaitMs)) << rec.Text().toStdString();
    EXPECT_EQ(rec.failed, 0) << rec.Text().toStdString();
    EXPECT_EQ(second->FlashContents().mid(0x1000, 20000), FileOf(rows[0]));
    QMutexLocker lock(&resultsLock);
    for (const int code : results) {
        EXPECT_TRUE(code == 0 || code == BurnCtrlDfu::kResultDoing || code == BurnCtrlDfu::kResultWaiting)
            << "result " << code << " between the boards";
    }
    // The counts fit the sequence Doing, 0, Waiting, Doing, 0. The restart with the first board
    // still in place must add no further entry, and the second board has not left, so there is a
    // single Waiting.
    EXPECT_EQ(results.count(0), 2);
    EXPECT_EQ(results.count(BurnCtrlDfu::kResultDoing), 2) << "one start per board";
    EXPECT_EQ(results.count(BurnCtrlDfu::kResultWaiting), 1) << "the first board's leave";
}

// The window sets Waiting on a station at a batch's start; a board the station is burning keeps its
// Doing, so no result change meant for an empty station can reach the burn.
TEST_F(BurnCtrlDfuTest, AWindowsWaitingDuringABurnLeavesTheBoardDoing)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("BUSY"));
    // Slows the board down so that the burn is still running when the Waiting below reaches the
    // worker.
    config.busyMs = 60;
    auto board = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("app.bin"), 0x1000, 20000, 1}});
    UsbDeviceInfo target = BoardIdentity(config);
    target.usbLocation = QStringLiteral("1-1");  // a station burns the board at its location only
    auto ctrl = Make(36, 1, target);
    ctrl->SetMultipleBurn(true);
    Recorder rec(ctrl.get());
    QMutex resultsLock;
    QList<int> results;
    QObject::connect(ctrl.get(), &BurnCtrl::SignalNotifyState, ctrl.get(), [&](uint kind, uint value) {
        QMutexLocker lock(&resultsLock);
        if (kind == 3) {
            results.append(static_cast<int>(value));
        }
    }, Qt::DirectConnection);
    Start(*ctrl, rows);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->GetResult() == BurnCtrlDfu::kResultDoing; }, kWaitMs));
    // The slot runs on the worker's own thread, between the steps of the burn, as a queued request
    // from a window would.
    testsupport::RunOnThreadOf(ctrl->GetWorker(), [&] {
        ctrl->SlotSetResult(static_cast<WPARAM>(static_cast<qint64>(BurnCtrlDfu::kResultWaiting)));
    });
    EXPECT_EQ(ctrl->GetResult(), BurnCtrlDfu::kResultDoing);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1);
    EXPECT_EQ(board->FlashContents().mid(0x1000, 20000), FileOf(rows[0]));
    QMutexLocker lock(&resultsLock);
    // The exact list is compared: the ignored Waiting must not even be announced, since listeners
    // act on the notification and not just on the stored result.
    EXPECT_EQ(results, QList<int>({BurnCtrlDfu::kResultDoing, 0}));
}

TEST_F(BurnCtrlDfuTest, StopInTheMiddleOfADownload)
{
    // The first round stops the controller and then destroys it; the second destroys it in
    // mid-download, so the destructor alone has to end the worker and release the USB objects.
    for (const bool deleteAtOnce : {false, true}) {
        SCOPED_TRACE(deleteAtOnce);
        ClearDfuDeviceClaims();
        SimDfuBoardConfig config = Board(Mode::Dfu, deleteAtOnce ? QStringLiteral("DELETED") : QStringLiteral("STOPPED"));
        config.busyMs = 2;
        // 200000 bytes in transfers of 256 make 782 blocks, so the download is far from its end
        // once more than five progress values have arrived.
        config.transferSize = 256;
        auto board = bench.AddBoard(config);
        const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("big.bin"), 0, 200000, 1}});
        auto ctrl = Make(10, 1, BoardIdentity(config));
        Recorder rec(ctrl.get());
        Start(*ctrl, rows);
        ASSERT_TRUE(testsupport::WaitFor([&] { return rec.Progress().size() > 5; }, kWaitMs)) << rec.Text().toStdString();
        if (!deleteAtOnce) {
            // The flag is raised before the stop is requested, and StopThread comes last. The
            // checks after it do not poll, so when it returns the worker must be done and the
            // handle closed.
            ctrl->SetCancelFlag(1);
            ctrl->RequestStop();
            ctrl->StopThread();
            EXPECT_FALSE(ctrl->IsBusy());
            EXPECT_EQ(bench.bus.OpenHandles(), 0);
            EXPECT_EQ(ctrl->GetResult(), 0) << "a stop sets no result";
        }
        ctrl.reset();
        // A stop is neither a pass nor a failure. The recorder is still valid after the controller
        // is gone, because it reads from its own shared block.
        EXPECT_EQ(rec.finished + rec.failed, 0);
        EXPECT_EQ(bench.bus.OpenHandles(), 0);
        EXPECT_EQ(bench.bus.LiveContexts(), 0);
        EXPECT_EQ(bench.bus.LiveDeviceReferences(), 0);
        board->Disconnect();
    }
}

TEST_F(BurnCtrlDfuTest, AsAStageItReportsThroughSetResultAndCountsFromItsBase)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("STAGE"));
    auto board = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("loader.bin"), 0, 1000, 0},
                                                      {QStringLiteral("app.bin"), 0x1000, 8000, 1}});
    auto ctrl = Make(37, 1, BoardIdentity(config));
    ctrl->SetIsSubCtrl(true);
    ctrl->SetStageIndex(1);
    ctrl->SetMultipleBurn(true);
    // This stage's files are 1000 + 8000 = 9000 bytes, and the stage before it counts as another
    // 9000, so its progress has to run from half of the 18000 total to full.
    ctrl->SetBurnedSizeBase(9000);
    ctrl->SetTotalBurnSize(9000 + 9000);
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1);
    // The board is still in place: the station's serial stage gets no new board to take.
    EXPECT_FALSE(testsupport::WaitFor([&] { return rec.switchCom > 0; }, 600));
    board->Unplug();
    EXPECT_TRUE(testsupport::WaitFor([&] { return rec.switchCom == 1; }, kWaitMs))
        << "once the board has left, the serial stage takes the station's next board";
    const QList<int> stageResults = rec.StageResults();
    ASSERT_FALSE(stageResults.isEmpty());
    EXPECT_EQ(stageResults.first(), BurnCtrlDfu::kResultDoing);
    EXPECT_EQ(stageResults.last(), 0);
    const QList<int> progress = rec.Progress();
    ASSERT_FALSE(progress.isEmpty());
    // Skips zeros reported before any data was counted. If no positive value came at all, first
    // stays -1 and the check below fails.
    int first = -1;
    for (int v : progress) {
        if (v > 0) {
            first = v;
            break;
        }
    }
    // With 9000 of 18000 bytes already behind it, the first positive value is at least half of
    // full; the 1 taken off allows for rounding.
    EXPECT_GE(first, BurnCtrlDfu::kProgressFull / 2 - 1) << "counted from the stage's base";
    EXPECT_TRUE(progress.contains(BurnCtrlDfu::kProgressFull));
    EXPECT_EQ(board->FlashContents().mid(0x1000, 8000), FileOf(rows[1]));
}

TEST_F(BurnCtrlDfuTest, OnlyEraseAllRunsAndExportIsRefused)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("ERASE"));
    auto board = bench.AddBoard(config);
    auto ctrl = Make(10, 1, BoardIdentity(config));
    ctrl->SetOnlyEraseAll(true);
    // A row is present although nothing of it may be written: the single job checked below shows
    // that the image was left out.
    ctrl->BuildBurnCmdList(dfutest::WriteRows(dir.path(), {{QStringLiteral("a.bin"), 0x1000, 100, 1}}));
    Recorder rec(ctrl.get());
    ctrl->StartWorkerThread(true);
    // There is no StartConnect here. EraseAll, run on the worker's thread, has to find and connect
    // the board itself.
    testsupport::RunOnThreadOf(ctrl->GetWorker(), [&] { ctrl->EraseAll(); });
    ASSERT_TRUE(WaitEnd(rec)) << rec.Text().toStdString();
    EXPECT_EQ(rec.finished, 1);
    ASSERT_EQ(board->Jobs().size(), 1);
    EXPECT_EQ(board->Jobs().first().eraseSize, 0xFFFFFFFFu);

    // Installed before command line mode is switched on, because in that mode the refused export
    // asks the process to exit.
    CatchExit();
    ctrl->SetCmdLineMode(1);
    auto* request = new McuRangeRequest;  // owned by the controller once it arrives
    testsupport::RunOnThreadOf(ctrl->GetWorker(), [&] { ctrl->SlotExport(reinterpret_cast<WPARAM>(request)); });
    EXPECT_TRUE(testsupport::WaitFor([&] { return exitCode != -1000; }, kWaitMs));
    EXPECT_EQ(exitCode, BurnCtrlDfu::kExportRefused);
    EXPECT_TRUE(rec.Text().contains(QLatin1String("not supported over USB DFU")));
}

TEST_F(BurnCtrlDfuTest, ConnectedOnlyAfterTheClaim)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("BUSY"));
    auto board = bench.AddBoard(config);
    // Someone else holds the DFU interface.
    platform::UsbContext* context = nullptr;
    // The holder has a context of its own, as another program would, so the controller meets the
    // claim from outside.
    ASSERT_EQ(bench.bus.Init(&context), 0);
    platform::UsbDevice** list = nullptr;
    ASSERT_EQ(bench.bus.GetDeviceList(context, &list), 1);
    platform::UsbDeviceHandle* holder = nullptr;
    ASSERT_EQ(bench.bus.Open(list[0], &holder), 0);
    ASSERT_EQ(bench.bus.ClaimInterface(holder, 0), 0);
    // Open took its own reference to the device, so the list and its references can go while the
    // handle stays valid.
    bench.bus.FreeDeviceList(list, 1);

    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("a.bin"), 0x1000, 5000, 1}});
    auto ctrl = Make(10, 1, BoardIdentity(config));
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->GetResult() == BurnCtrlDfu::kResultUsbFailed; }, kWaitMs));
    EXPECT_TRUE(rec.Text().contains(QLatin1String("Cannot claim interface - LIBUSB_ERROR_BUSY")));
    // Leaves time for a connection reported late to show itself before the controller is checked
    // to be idle.
    QThread::msleep(50);
    EXPECT_FALSE(ctrl->IsBusy());
    EXPECT_TRUE(board->Jobs().isEmpty()) << "nothing is sent to an unclaimed interface";
    // The controller goes before the interface is released, so it gets no chance to claim it after
    // all. The handle is then closed before its context is ended, as libusb requires.
    ctrl.reset();
    bench.bus.Close(holder);
    bench.bus.Exit(context);
}

TEST_F(BurnCtrlDfuTest, ANewConnectionEndsTheOldContextAndJobsRunOnTheWorker)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("MANUAL"));
    auto board = bench.AddBoard(config);
    const auto rows = dfutest::WriteRows(dir.path(), {{QStringLiteral("a.bin"), 0x1000, 5000, 1}});
    auto ctrl = Make(10, 1, BoardIdentity(config));
    // Without auto burn the controller connects and then waits, so the reconnections below do not
    // disturb a job and the burn starts with StartNextFile.
    ctrl->SetAutoBurn(false);
    Recorder rec(ctrl.get());
    Start(*ctrl, rows);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->IsBusy(); }, kWaitMs)) << rec.Text().toStdString();
    ClearDfuDeviceClaims();  // as a window does before it connects again
    testsupport::RunOnThreadOf(ctrl->GetWorker(), [&] { ctrl->ResetUIAndFSM(); });
    ctrl->StartConnect();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->IsBusy(); }, kWaitMs));
    ClearDfuDeviceClaims();
    ctrl->StartConnect();  // again, without a reset in between
    // The controller may still be busy from the previous connection, so polling at once could
    // succeed before the new one has begun.
    QThread::msleep(100);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ctrl->IsBusy(); }, kWaitMs));
    // Three connections were made and one context is left: each new connection must end the one
    // before it, also without a reset in between.
    EXPECT_EQ(bench.bus.LiveContexts(), 1);

    // A window starts the job from its own thread; the job runs on the worker.
    const int before = rec.Text().count(QLatin1String("a.bin"));
    // A 0 means that the job was accepted, not that it is done, hence the polling of the flash and
    // the text afterwards.
    EXPECT_EQ(ctrl->StartNextFile(), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return board->FlashContents().mid(0x1000, 5000) == FileOf(rows[0]); }, kWaitMs));
    EXPECT_TRUE(testsupport::WaitFor([&] { return rec.Text().count(QLatin1String("a.bin")) > before; }, kWaitMs));
    // The set of threads has no locking getter, so the recorder's mutex is taken here.
    QMutexLocker lock(&rec.mutex);
    // An empty set would pass this check as well; the wait above for a new line naming a.bin makes
    // sure that the job did report.
    EXPECT_FALSE(rec.fileLineThreads.contains(QThread::currentThread())) << "the job ran on the caller's thread";
}

TEST_F(BurnCtrlDfuTest, UnableToInitializeLibusbEndsTheCommandLine)
{
    FailingInitBus failing;
    platform::ScopedUsbBackend installed(&failing);
    CatchExit();
    auto ctrl = Make(14, 1, UsbDeviceInfo());
    ctrl->SetCmdLineMode(1);
    Recorder rec(ctrl.get());
    Start(*ctrl, {});
    ASSERT_TRUE(testsupport::WaitFor([&] { return exitCode != -1000; }, kWaitMs));
    EXPECT_EQ(exitCode, BurnCtrlDfu::kResultUsbFailed);
    EXPECT_TRUE(rec.Text().contains(QLatin1String("unable to initialize libusb: LIBUSB_ERROR_OTHER")));
    // The controller has to be gone before the backend is switched away from the failing bus it
    // was using.
    ctrl.reset();
    platform::SetUsbBackend(&bench.bus);
}

TEST_F(BurnCtrlDfuTest, NoBoardEndsTheSearchWithNoDevice)
{
    CatchExit();
    auto ctrl = Make(10, 1, UsbDeviceInfo());
    ctrl->SetCmdLineMode(1);
    ctrl->SetConnectTimeout(500);  // four passes after the first
    Recorder rec(ctrl.get());
    Start(*ctrl, {});
    ASSERT_TRUE(testsupport::WaitFor([&] { return exitCode != -1000; }, kWaitMs));
    EXPECT_EQ(exitCode, BurnCtrlDfu::kResultUsbFailed);
    // The search makes several passes, but the message may appear once, at its end.
    EXPECT_EQ(rec.Text().count(QLatin1String("No DFU capable USB device available.")), 1);
    // The Windows advice stays; beside it, what a Linux user checks instead.
    const QString advice = QStringLiteral("Driver may not be installed. Open the device manager to confirm.");
    const int at = rec.Text().indexOf(advice);
    // Stops the test if the advice is missing, since the position is used below to cut the text.
    ASSERT_GE(at, 0) << rec.Text().toStdString();
    const QString after = rec.Text().mid(at + advice.size());
    // Searched in the text after the advice, so a hit also proves the order. It is checked against
    // 0 first, because a missing hint gives -1, which would pass as smaller than any position. If
    // the final message were missing, its -1 would fail the comparison.
    const int hint = after.indexOf(QLatin1String("70-embervox-usb.rules"));
    EXPECT_GE(hint, 0) << rec.Text().toStdString();
    EXPECT_LT(hint, after.indexOf(QLatin1String("No DFU capable"))) << rec.Text().toStdString();
    EXPECT_TRUE(after.contains(QLatin1String("\"USB DFU and HID boards\""))) << rec.Text().toStdString();
}

}  // namespace
