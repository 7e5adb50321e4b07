// Erase all and read-back through the library: results, signals, the erase's fixed baud rate, and a
// read-back that only ever replaces its target with a whole image.
#include "z9_fixture.h"

#include "engine/mcurecords.h"
#include "engine/messageids.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace z9test {
namespace {

class Z9Jobs : public Z9Fixture {
protected:
    void Erase(BurnCtrl* ctrl) { emit ctrl->SignalSendMsg(MSG_ERASE_ALL, 0, 0); }
    void Export(BurnCtrl* ctrl, uint32_t address, uint32_t length, const QString& target)
    {
        auto* request = new McuRangeRequest;
        request->address = address;
        request->length = length;
        request->text = target;
        emit ctrl->SignalSendMsg(MSG_EXPORT, reinterpret_cast<WPARAM>(request), kRangeRequestTag);
    }
    // Burns the road package so the flash has something to read.
    void BurnRoad()
    {
        auto ctrl = MakeCtrl(9);
        Recorder rec(ctrl.get());
        ctrl->BuildBurnCmdList(Package(RoadImages()));
        Start(ctrl.get());
        ASSERT_TRUE(WaitResult(rec, 0));
    }
};

TEST_F(Z9Jobs, EraseAllOpensAt115200AndBootsTheListsLoader)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand after its burn
    BurnRoad();
    auto ctrl = MakeCtrl(9);
    ctrl->SetComParams(921600, 8, 2, 3, 0);
    Recorder rec(ctrl.get());
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Erase(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.eraseOk.count(), 1);
    EXPECT_EQ(Flash(), QByteArray(0x40000, '\xFF'));
    const QJsonObject open = Journal(QStringLiteral("OpenSerialPort")).last();
    EXPECT_EQ(open.value(QStringLiteral("baud")).toInt(), 115200);
    EXPECT_EQ(open.value(QStringLiteral("stop")).toInt(), 1);    // two stop bits
    EXPECT_EQ(open.value(QStringLiteral("parity")).toInt(), 1);  // odd
    EXPECT_TRUE(Journal(QStringLiteral("EraseAllFlash")).last().value(QStringLiteral("spec")).toString().contains(
        QStringLiteral("/loader.bin|")));
    EXPECT_TRUE(rec.AllText().contains(QString(54, QLatin1Char('=')) + QStringLiteral("\nFlash erase succeeded.\n")));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(WorkFolder()); }));
}

TEST_F(Z9Jobs, EraseFailuresGiveMinus16Or17)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@EraseAllFlash#1,fail@OpenSerialPort#2")}});
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    Erase(ctrl.get());  // no list: the erase runs without a loader
    ASSERT_TRUE(WaitResult(rec, -16));
    EXPECT_EQ(rec.eraseFailed.count(), 1);
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("Flash erase failed\n")));
    EXPECT_TRUE(Journal(QStringLiteral("EraseAllFlash")).last().value(QStringLiteral("spec")).isNull());

    // The window re-enables its controls on the erase failure, which comes after the port's.
    QStringList order;
    QObject::connect(ctrl.get(), &BurnCtrl::SignalOpenComFail, ctrl.get(), [&order] { order << "port"; }, Qt::DirectConnection);
    QObject::connect(ctrl.get(), &BurnCtrl::SignalEraseFail, ctrl.get(), [&order] { order << "erase"; }, Qt::DirectConnection);
    Erase(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 17));
    EXPECT_EQ(order, QStringList({"port", "erase"}));
}

TEST_F(Z9Jobs, ExportWritesTheFlashRangeIntoTheTarget)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand after its burn
    BurnRoad();
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    const QString target = dir.filePath(QStringLiteral("read.bin"));
    Export(ctrl.get(), 0x4000, 40000, target);
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    EXPECT_EQ(rec.exportOk.count(), 1);
    EXPECT_EQ(testsupport::ReadAll(target), Flash().mid(0x4000, 40000));
    EXPECT_EQ(testsupport::ReadAll(target), Pattern(40000, 3));
    EXPECT_TRUE(QFileInfo(target).permissions() & QFile::ReadOther);
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("Flash export succeeded.\n")));
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("Export started.\n")));
}

// A window re-enables its buttons on a job's end signal, and refuses a click while the controller is
// busy: when the signal goes out, the job must no longer count as busy, or a click right after the end
// of an export is refused as "busy".
TEST_F(Z9Jobs, AJobNoLongerCountsAsBusyWhenItsEndIsSignalled)
{
    MakeBench({{QStringLiteral("reset_on_open"), QStringLiteral("yes")}});  // reset by hand after its burn
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    std::mutex lock;
    QStringList busyAtEnd;
    const auto note = [&](const char* name) {
        return [&, name] {
            std::lock_guard<std::mutex> guard(lock);
            if (ctrl->IsBusy()) {
                busyAtEnd << QString::fromLatin1(name);
            }
        };
    };
    QObject::connect(ctrl.get(), &BurnCtrl::SignalBurnFileFinish, ctrl.get(), note("burn"), Qt::DirectConnection);
    QObject::connect(ctrl.get(), &BurnCtrl::SignalExportSuccess, ctrl.get(), note("export"), Qt::DirectConnection);
    QObject::connect(ctrl.get(), &BurnCtrl::SignalEraseSuccess, ctrl.get(), note("erase"), Qt::DirectConnection);
    ctrl->BuildBurnCmdList(Package(RoadImages()));
    Start(ctrl.get());
    ASSERT_TRUE(WaitResult(rec, 0)) << rec.AllText().toStdString();
    Export(ctrl.get(), 0x4000, 4096, dir.filePath(QStringLiteral("read.bin")));
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.exportOk.count() == 1; })) << rec.AllText().toStdString();
    Erase(ctrl.get());
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.eraseOk.count() == 1; })) << rec.AllText().toStdString();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(busyAtEnd.isEmpty()) << busyAtEnd.join(QLatin1Char(' ')).toStdString();
}

TEST_F(Z9Jobs, AFailedOrRefusedExportLeavesTheTargetAsItWas)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("leave@UploadFile#1=50")}});
    auto ctrl = MakeCtrl(9);
    Recorder rec(ctrl.get());
    const QString target = dir.filePath(QStringLiteral("keep.bin"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    // A window that looks at the folder when the failure is reported finds no scratch file.
    const QString folder = dir.path();
    std::mutex scratchLock;
    QStringList scratchAtReport;
    const QMetaObject::Connection look = QObject::connect(ctrl.get(), &BurnCtrl::SignalExportfail, ctrl.get(), [&scratchLock, &scratchAtReport, folder] {
        const QStringList found = QDir(folder).entryList({QStringLiteral(".keep.bin*")}, QDir::Hidden | QDir::Files);
        std::lock_guard<std::mutex> lock(scratchLock);
        scratchAtReport += found;
    }, Qt::DirectConnection);
    Export(ctrl.get(), 0, 0x8000, target);
    ASSERT_TRUE(WaitResult(rec, 15));
    QObject::disconnect(look);
    EXPECT_EQ(rec.exportFailed.count(), 1);
    {
        std::lock_guard<std::mutex> lock(scratchLock);
        EXPECT_TRUE(scratchAtReport.isEmpty()) << "still there when the failure was reported: "
                                               << scratchAtReport.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(testsupport::ReadAll(target), QByteArray("precious"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".keep.bin*")}, QDir::Hidden | QDir::Files).size(), 0);
    // The board is reset before the device goes.
    const QList<QJsonObject> all = Journal();
    int reset = -1;
    int destroy = -1;
    for (int i = 0; i < all.size(); ++i) {
        const QString event = all[i].value(QStringLiteral("event")).toString();
        if (event == QLatin1String("Reset")) {
            reset = i;
        } else if (event == QLatin1String("DestroyDevice")) {
            destroy = i;
        }
    }
    EXPECT_GE(reset, 0);
    EXPECT_LT(reset, destroy);

    // A target that is the burn file itself is refused before the board is touched.
    const QMap<int, BinFileInfo> list = Package(RoadImages());
    ctrl->SetCurrentFile(list.first().filePath);
    const QByteArray package = testsupport::ReadAll(list.first().filePath);
    const int opens = Journal(QStringLiteral("OpenSerialPort")).size();
    Export(ctrl.get(), 0, 0x100, list.first().filePath);
    ASSERT_TRUE(testsupport::WaitFor([&] { return rec.exportFailed.count() == 2; }));
    EXPECT_EQ(testsupport::ReadAll(list.first().filePath), package);
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).size(), opens);

    // No COM number: 17.
    auto none = MakeCtrl(9, 0);
    Recorder noneRec(none.get());
    Export(none.get(), 0, 16, target);
    ASSERT_TRUE(WaitResult(noneRec, 17));
    EXPECT_EQ(noneRec.openFailed.count(), 1);
}

}  // namespace
}  // namespace z9test
