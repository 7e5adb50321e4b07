// The composite's own rules: how it divides the images, what a stage is handed when it starts, which
// stage a setting or a stop reaches, and a serial port that cannot be opened.
#include "comdfu_fixture.h"

#include "controllers/comdfu/comdfusplit.h"
#include "controllers/dfu/burnctrldfu.h"
#include "platform/processexit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

namespace comdfutest {
namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;

BinFileInfo Row(const QString& name, int size, int type)
{
    BinFileInfo r;
    r.filePath = QStringLiteral("/nowhere/") + name;
    r.fileName = name;
    r.fileSize = QString::number(size);
    r.burnAddr = QStringLiteral("0x10000");
    r.burnSize = r.fileSize;
    r.fileType = type;
    return r;
}

QStringList Names(const QMap<int, BinFileInfo>& map)
{
    QStringList names;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        names << QStringLiteral("%1:%2").arg(it.key()).arg(it.value().fileName);
    }
    return names;
}

struct SplitCase {
    const char* what;
    QMap<int, BinFileInfo> rows;
    QStringList serial;
    QStringList dfu;
    qint64 total;
    qint64 loader;
};

TEST(ComDfuSplit, LoadersGoToTheSerialStageAndEveryRowCountsTowardsTheTotal)
{
    QMap<int, BinFileInfo> loaderAndApp{{0, Row(QStringLiteral("loader"), 1000, 0)}, {1, Row(QStringLiteral("app"), 5000, 1)}};
    QMap<int, BinFileInfo> gap{{0, Row(QStringLiteral("loader"), 1000, 0)}, {2, Row(QStringLiteral("app"), 5000, 1)}};
    QMap<int, BinFileInfo> twoLoaders{{0, Row(QStringLiteral("l1"), 1000, 0)}, {1, Row(QStringLiteral("l2"), 3000, 0)},
                                      {2, Row(QStringLiteral("app"), 500, 1)}};
    QMap<int, BinFileInfo> mixed{{0, Row(QStringLiteral("a"), 10, 1)}, {1, Row(QStringLiteral("l"), 20, 0)},
                                 {2, Row(QStringLiteral("b"), 30, 33)}};
    const QList<SplitCase> cases = {
        {"loader and app", loaderAndApp, {"0:loader"}, {"0:app"}, 6000, 1000},
        // Rows are looked up by number: row 1 is missing, row 2 is never reached.
        {"a gap in the rows", gap, {"0:loader"}, {"0:"}, 1000, 1000},
        {"two loaders: the last one's size", twoLoaders, {"0:l1", "1:l2"}, {"0:app"}, 4500, 3000},
        {"a loader among images", mixed, {"0:l"}, {"0:a", "1:b"}, 60, 20},
        {"nothing", {}, {}, {}, 0, 0},
    };
    for (const SplitCase& c : cases) {
        const ComDfuImageSplit split = SplitComDfuImages(c.rows);
        EXPECT_EQ(Names(split.serialImages), c.serial) << c.what;
        EXPECT_EQ(Names(split.dfuImages), c.dfu) << c.what;
        EXPECT_EQ(split.totalSize, c.total) << c.what;
        EXPECT_EQ(split.loaderSize, c.loader) << c.what;
    }
    // The missing row stands for an empty image row.
    EXPECT_EQ(SplitComDfuImages(gap).dfuImages.value(0).fileType, 1);
}

class ComDfuUnit : public ComDfuFixture {};

TEST_F(ComDfuUnit, AStartHandsTheActiveStageTheCompositesSettings)
{
    MakeComposite();
    ctrl->SetComParams(921600, 7, 2, 2, 1);
    ctrl->SetComNum(99);  // no such port: the stage is configured, then its open fails
    ctrl->SetDfuMode(2);
    UsbDeviceInfo device;
    device.vid = 0x1234;
    device.pid = 0x5678;
    device.usbLocation = QStringLiteral("1-4");
    ctrl->SetUsbDeviceInfo(device);
    ctrl->SetAutoBurn(false);
    ctrl->SetConnectTimeout(10000);
    ctrl->StartConnect();

    BurnCtrl* serial = ctrl->SerialStage();
    EXPECT_EQ(serial->GetConnectTimeout(), 10000);
    int baud = 0, dataBits = 0, stopBits = 0, parity = 0, flow = 0;
    serial->GetComParams(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({921600, 7, 2, 2, 1}));
    EXPECT_EQ(serial->GetComNum(), 99);
    EXPECT_EQ(serial->GetDfuMode(), 2);
    EXPECT_EQ(serial->GetUsbDeviceInfo().vid, 0x1234);
    EXPECT_EQ(serial->GetUsbDeviceInfo().usbLocation, QStringLiteral("1-4"));
    EXPECT_TRUE(serial->GetAutoBurn());
    EXPECT_EQ(serial->GetBurnDlg(), window.get());
    EXPECT_EQ(serial->GetCmdLineMode(), 0);
    // Only the active stage is configured.
    EXPECT_EQ(ctrl->DfuStage()->GetComNum(), -1);
}

TEST_F(ComDfuUnit, AnUnopenablePortStartsNothingAndItsResultBecomesTheCompositesOwn)
{
    MakeComposite();
    ctrl->SetComNum(98);
    ctrl->StartConnect();
    EXPECT_FALSE(ctrl->IsStarted());
    EXPECT_EQ(WaitResult(1, 5000), 17);
    QTest::qWait(50);
    EXPECT_FALSE(ctrl->SerialStage()->IsStarted()) << "no start message may follow a failed open";
    ExpectBurnRecords(1);
}

// The board's images are taken as the run begins: a file that cannot be read then fails the run at once,
// before a stage starts, with the code of an image that cannot be opened, its reason said and recorded;
// on the command line the program ends with it.
TEST_F(ComDfuUnit, ImagesThatCannotBeTakenAsTheRunBeginsFailItBeforeAStageStarts)
{
    for (const bool commandLine : {false, true}) {
        SCOPED_TRACE(commandLine ? "command line" : "window");
        int exitCode = -1;
        platform::SetExitHook([&](int code) {
            exitCode = code;
            return true;
        });
        WriteImages(kDefaultImages);
        const QString gone = rows.value(1).filePath;
        ASSERT_TRUE(QFile::remove(gone));
        MakeComposite();
        ctrl->SetCmdLineMode(commandLine ? 1 : 0);
        ctrl->StartConnect();
        EXPECT_FALSE(ctrl->IsStarted());
        EXPECT_EQ(WaitResult(1, 5000), 16);
        platform::SetExitHook(nullptr);
        EXPECT_EQ(exitCode, commandLine ? 16 : -1);
        EXPECT_FALSE(ctrl->SerialStage()->IsStarted());
        const QString says = QStringLiteral("Cannot open %1: the file is gone.").arg(QDir::toNativeSeparators(gone));
        EXPECT_TRUE(recorder->StageText(0).contains(says)) << recorder->StageText(0).toStdString();
        ExpectBurnRecords(commandLine ? 2 : 1);
        QString records;
        QDirIterator it(app.path() + QStringLiteral("/optLog"), QDir::Files);
        while (it.hasNext()) {
            records += QString::fromUtf8(testsupport::ReadAll(it.next()));
        }
        EXPECT_EQ(records.count(QStringLiteral("失败原因：") + says), commandLine ? 2 : 1) << records.toStdString();
        recorder.reset();
        ctrl.reset();
    }
}

TEST_F(ComDfuUnit, OnTheCommandLineAnUnopenablePortEndsTheRun)
{
    int exitCode = -1;
    platform::SetExitHook([&](int code) {
        exitCode = code;
        return true;
    });
    MakeComposite();
    ctrl->SetCmdLineMode(1);
    ctrl->SetComNum(98);
    ctrl->StartConnect();
    platform::SetExitHook(nullptr);
    EXPECT_EQ(exitCode, 17);
    EXPECT_EQ(ctrl->SerialStage()->GetCmdLineMode(), 1);
}

TEST_F(ComDfuUnit, SettingsAndStopsReachTheStagesTheyAreMeantFor)
{
    WriteImages(kDefaultImages);
    MakeComposite();
    auto* dfu = qobject_cast<BurnCtrlDfuClass::BurnCtrlDfu*>(ctrl->DfuStage());
    ASSERT_NE(dfu, nullptr);
    const QStringList normalJobs = dfu->Jobs();
    // The erase mode reaches the DFU stage at once: its next job list erases everything.
    ctrl->SetEraseMode(1);
    ctrl->BuildBurnCmdList(rows);
    EXPECT_NE(dfu->Jobs(), normalJobs);
    EXPECT_TRUE(dfu->Jobs().first().contains(QStringLiteral("FF FF FF FF")));

    ctrl->SetCancelFlag(1);
    EXPECT_EQ(ctrl->SerialStage()->GetCancelFlag(), 1);
    EXPECT_EQ(ctrl->DfuStage()->GetCancelFlag(), 1);
    ctrl->SetCancelFlag(0);

    ctrl->RequestStop();
    EXPECT_FALSE(ctrl->SerialStage()->IsStopRequested());
    EXPECT_TRUE(ctrl->DfuStage()->IsStopRequested());
    EXPECT_FALSE(ctrl->IsBusy());
}

// A stage whose worker runs (a station's stage holding its board) takes a new list on that worker, once
// the step it is in has returned: nothing writes its list under it.
TEST_F(ComDfuUnit, AListForAStageWhoseWorkerRunsIsBuiltThereAfterItsStep)
{
    WriteImages(kDefaultImages);
    MakeComposite();
    auto* dfu = qobject_cast<BurnCtrlDfuClass::BurnCtrlDfu*>(ctrl->DfuStage());
    ASSERT_NE(dfu, nullptr);
    ASSERT_TRUE(dfu->StartWorkerThread(true));
    const QStringList before = dfu->Jobs();
    // The stage's worker is inside a step until the test lets it go.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto inStep = std::make_shared<std::atomic<bool>>(false);
    dfu->TellWorker([release, inStep] {
        *inStep = true;
        const QDeadlineTimer bound(20000);
        while (!release->load() && !bound.hasExpired()) {
            QThread::msleep(1);
        }
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return inStep->load(); }));
    ctrl->SetEraseMode(1);  // a list that erases everything: another job list than before
    ctrl->BuildBurnCmdList(rows);
    EXPECT_EQ(dfu->Jobs(), before) << "the list was written while the stage's worker was in its step";
    *release = true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    dfu->TellWorker([done] { *done = true; });
    ASSERT_TRUE(testsupport::WaitFor([&] { return done->load(); }));
    EXPECT_NE(dfu->Jobs(), before);
    EXPECT_TRUE(dfu->Jobs().first().contains(QStringLiteral("FF FF FF FF")));
}

}  // namespace
}  // namespace comdfutest
