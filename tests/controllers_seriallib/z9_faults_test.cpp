// Every failure row of the burn, each reproduced by an injected fault or a bad input: result code,
// signals, texts, and what the board saw.
#include "z9_fixture.h"

#include "platform/appdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace z9test {
namespace {

class Z9Faults : public Z9Fixture {};

TEST_F(Z9Faults, LibraryFailuresGiveTheirResults)
{
    struct Row {
        const char* name;
        QString fault;
        int result;
        int downloads;  // DownloadToFlash calls the board saw
        int boots;
        QString text;
    };
    const QList<Row> rows = {
        {"one failed download is retried", QStringLiteral("fail@DownloadToFlash#2"), 0, 6, 1, QString()},
        {"an image failing twice", QStringLiteral("fail@DownloadToFlash#2,fail@DownloadToFlash#3"), 15, 3, 1,
         QStringLiteral("Burn app.bin failed.\n")},
        {"the loader is not retried", QStringLiteral("fail@BootDownload#1"), 15, 0, 1, QStringLiteral("Burn loader.bin failed.\n")},
        {"the board never answers", QStringLiteral("absent"), 15, 0, 1, QStringLiteral("Burn loader.bin failed.\n")},
        {"the board leaves mid-image", QStringLiteral("leave@DownloadToFlash#1=40"), 15, 2, 1, QStringLiteral("Burn boot.bin failed.\n")},
    };
    for (const Row& row : rows) {
        MakeBench({{QStringLiteral("fault"), row.fault}, {QStringLiteral("handshake_default_ms"), QStringLiteral("200")}});
        auto ctrl = MakeCtrl(9);
        ctrl->SetConnectTimeout(200);
        Recorder rec(ctrl.get());
        ctrl->BuildBurnCmdList(Package(RoadImages()));
        Start(ctrl.get());
        ASSERT_TRUE(WaitResult(rec, row.result)) << row.name << ": " << rec.AllText().toStdString();
        EXPECT_EQ(Journal(QStringLiteral("DownloadToFlash")).size(), row.downloads) << row.name;
        EXPECT_EQ(Journal(QStringLiteral("BootDownload")).size(), row.boots) << row.name;
        EXPECT_EQ(rec.finished.count(), row.result == 0 ? 1 : 0) << row.name;
        EXPECT_EQ(rec.failed.count(), row.result == 0 ? 0 : 1) << row.name;
        if (!row.text.isEmpty()) {
            EXPECT_TRUE(rec.AllText().contains(row.text)) << row.name << ": " << rec.AllText().toStdString();
        }
        EXPECT_EQ(lib->OpenHandleCount(), 0) << row.name;
        EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(WorkFolder()); })) << row.name;
    }
}

TEST_F(Z9Faults, NoPortGives17AndTheNextConnectWaitsAgain)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@OpenSerialPort#1")}});
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 17));
    EXPECT_EQ(rec.openFailed.count(), 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(WorkFolder()); }));
    // After a failed open the next connect's "waiting" is taken.
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0));
    EXPECT_EQ(rec.Results().mid(0, 2), QList<int>({17, -3}));

    // Without a COM number nothing is opened.
    auto none = MakeCtrl(9, -1);
    Recorder noneRec(none.get());
    none->BuildBurnCmdList(Package(RoadImages()));
    Start(none.get());
    ASSERT_TRUE(WaitResult(noneRec, 17));
    EXPECT_EQ(noneRec.openFailed.count(), 1);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), 2);
}

TEST_F(Z9Faults, BadInputsFailBeforeTheBoardIsTouched)
{
    struct Row {
        const char* name;
        std::function<void(BurnCtrl&, QMap<int, BinFileInfo>&)> arrange;
        QString text;
    };
    const QList<Row> rows = {
        {"empty list", [](BurnCtrl&, QMap<int, BinFileInfo>& list) { list.clear(); }, QStringLiteral("No files can be burned.\n")},
        {"encrypted package",
         [](BurnCtrl& ctrl, QMap<int, BinFileInfo>&) { ctrl.SetUseMemoryImage(true); },
         QStringLiteral("This package is encrypted.")},
        // The last image: an earlier one grown so would overlap those after it, which the burn-list
        // check refuses first.
        {"entry past the package's end",
         [](BurnCtrl&, QMap<int, BinFileInfo>& list) { list[6].fileSize = QStringLiteral("99999999"); },
         QStringLiteral("pkg.fwpkg has changed since it was loaded")},
        {"missing source",
         [](BurnCtrl&, QMap<int, BinFileInfo>& list) { list[1].filePath += QStringLiteral(".gone"); },
         QStringLiteral("pkg.fwpkg.gone: the file is gone.")},
        // The package changed after it was listed: the rows' offsets point into another layout.
        {"package truncated since it was listed",
         [](BurnCtrl&, QMap<int, BinFileInfo>& list) { QFile(list[1].filePath).resize(1000); },
         QStringLiteral("pkg.fwpkg is shorter than")},
        {"package rebuilt with another layout",
         [this](BurnCtrl&, QMap<int, BinFileInfo>&) {
             QList<TestImage> images = RoadImages();
             images.prepend({QStringLiteral("extra.bin"), 1, 0x3F000, Pattern(777, 9)});
             Package(images);
         },
         QStringLiteral("pkg.fwpkg has changed since it was loaded")},
        // A package whose own entry is named so (a list that names another entry is a changed package).
        {"entry name '..'",
         [this](BurnCtrl&, QMap<int, BinFileInfo>& list) {
             QList<TestImage> images = RoadImages();
             images[1].name = QStringLiteral("..");
             list = Package(images);
         },
         QStringLiteral("is not a file name")},
    };
    MakeBench();
    for (const Row& row : rows) {
        auto ctrl = MakeCtrl(9);
        Recorder rec(ctrl.get());
        QMap<int, BinFileInfo> list = Package(RoadImages());
        row.arrange(*ctrl, list);
        ctrl->BuildBurnCmdList(list);
        Start(ctrl.get());
        ASSERT_TRUE(WaitResult(rec, 15)) << row.name;
        EXPECT_EQ(rec.failed.count(), 1) << row.name;
        EXPECT_TRUE(rec.AllText().contains(row.text)) << row.name << ": " << rec.AllText().toStdString();
        EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty()) << row.name;
        EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(WorkFolder()); })) << row.name;
    }
}

TEST_F(Z9Faults, APathTheLibraryCannotTakeFailsWithAText)
{
    const QString folder = QDir(appDir->path()).filePath(QStringLiteral("\U0001F525"));
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::SetApplicationDir(folder);
    MakeBench();
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 15));
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("GBK"))) << rec.AllText().toStdString();
    EXPECT_TRUE(Journal(QStringLiteral("OpenSerialPort")).isEmpty());
}

// The window's Stop between two images: the run ends as a cancel.
TEST_F(Z9Faults, ACancelBetweenImagesEndsWithMinus16)
{
    MakeBench();
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    BurnCtrl* raw = ctrl.get();
    QObject::connect(raw, &BurnCtrl::SignalInsertPlainText, raw, [raw](const QString& text) {
        if (text.startsWith(QStringLiteral("Burn boot.bin succeeded"))) {
            raw->SetCancelFlag(1);
        }
    }, Qt::DirectConnection);
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, -16)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.failed.count(), 1);
    EXPECT_EQ(Journal(QStringLiteral("DownloadToFlash")).size(), 1);
    EXPECT_EQ(lib->OpenHandleCount(), 0);
}

// The window's Stop while the library waits for a board without a time limit returns at once.
TEST_F(Z9Faults, AStopDuringAnUnlimitedHandshakeReturnsWithinABound)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("absent")}});
    auto ctrl = MakeCtrl(9);
    ctrl->SetMultipleBurn(true);  // a station waits for its board without limit
    ctrl->SetAllowWaitingResult(true);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, -3));
    // The last call before the loader's download, which then waits for the board.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("SetIsReady")).size() == 2; }));
    QThread::msleep(50);
    EXPECT_EQ(Journal(QStringLiteral("SetHandshakeTimeout")).first().value(QStringLiteral("timeout_ms")).toInt(), -1);
    QElapsedTimer clock;
    clock.start();
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.failed.count() == 1; }, 3000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(rec.Results().last(), -3);  // a cancelled station sets no result
    QThread::msleep(100);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), 1);  // and does not start again
}

}  // namespace
}  // namespace z9test
