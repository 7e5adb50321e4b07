// End to end: two stations of the serial library family (chip type 9) in one window burn two boards of
// the simulated burn library with the family's real controller, each on its own COM port, and stop
// cleanly while they watch the boards they have burnt; a third station, on a port the library cannot
// open, fails alone.
#include "../station_fixtures.h"

#include "common/testpackage.h"
#include "controllers/seriallib/burnctrlz9.h"
#include "engine/burnctrlfactory.h"
#include "foundation/configure_dir.h"
#include "multiburn/multipleburndlg.h"
#include "platform/burnlib.h"
#include "platform/processexit.h"
#include "sim/simbench.h"
#include "sim/simburnboard.h"
#include "sim/simburnlib.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <memory>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;

QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 29 + seed * 11 + i / 253) & 0xFF);
    }
    return bytes;
}

struct Image {
    const char* name;
    int type;
    uint32_t address;
    QByteArray bytes;
};

class SerialLibraryStations : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetExitHook([](int) { return true; });
        BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, [](int chipType) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlZ9Class::BurnCtrlZ9(chipType, nullptr);
            TimeoutTable table;
            table.timerStopPauseMs = 0;
            ctrl->SetTimeoutTable(table);
            return ctrl;
        });
        platform::sim::Bench bench;
        for (int com : {7, 8}) {
            platform::sim::BenchBoard board;
            board.name = QStringLiteral("board%1").arg(com);
            board.type = QStringLiteral("serlib");
            board.benchFolder = app.path();
            board.values = {{QStringLiteral("type"), QStringLiteral("serlib")},
                            {QStringLiteral("com"), QString::number(com)},
                            {QStringLiteral("flash"), board.name + QStringLiteral(".flash")},
                            {QStringLiteral("flash_size"), QStringLiteral("0x40000")},
                            {QStringLiteral("journal"), board.name + QStringLiteral(".jsonl")}};
            bench.boards.append(board);
        }
        QString error;
        ASSERT_TRUE(lib.AddBoards(bench, error)) << error.toStdString();
        for (int com : {7, 8, 9}) {
            app.AddComPort(com);  // the library opens the ports itself; the window lists them
        }
    }

    void TearDown() override
    {
        window.reset();
        BurnCtrlFactory::RegisterCreator(ControllerKind::Z9, nullptr);
        platform::SetExitHook(nullptr);
    }

    // The images in one package file at their offsets, as the package reader lists them.
    QMap<int, BinFileInfo> Package()
    {
        const QString path = app.File(QStringLiteral("line.fwpkg"), QByteArray());
        QList<testsupport::TestPackageEntry> entries;
        for (const Image& image : images) {
            entries.append({QString::fromLatin1(image.name), image.type, image.address, image.bytes});
        }
        QMap<int, BinFileInfo> rows;
        EXPECT_TRUE(testsupport::WriteTestPackage(path, entries, rows));
        for (BinFileInfo& info : rows) {
            info.burnSize = QStringLiteral("0x") + QString::number(info.GetFileSize() + 0x100, 16);
        }
        packagePath = path;
        return rows;
    }

    bool FlashHolds(const QString& board) const
    {
        const QByteArray flash = testsupport::ReadAll(app.path() + QLatin1Char('/') + board + QStringLiteral(".flash"));
        for (const Image& image : images) {
            if (image.type != 0 && flash.mid(static_cast<int>(image.address), image.bytes.size()) != image.bytes) {
                return false;
            }
        }
        return true;
    }

    // The window with one station, on COM7, for the package.
    void OpenOneStationWindow()
    {
        window = std::make_unique<MultipleBurnDlg>();
        window->SetChipType(9);
        window->SetIndependentBurn(true);
        window->SetBinFileMap(Package());
        window->SetBurnFilePath(packagePath);
        window->SetComParams(921600, 8, 1, 0, 0);
        window->SetStationCount(1);
        window->LayoutStations();
    }

    // How often the board's port was opened, by its journal.
    int Opens(const QString& board) const
    {
        return testsupport::ReadAll(app.path() + QLatin1Char('/') + board + QStringLiteral(".jsonl")).count("OpenSerialPort");
    }

    static QString Text(const MultipleBurnDlgForOne* station)
    {
        return Child<QTextEdit>(*station, "textEdit")->toPlainText();
    }

    wifitest::WifiAppDir app{3};
    wifitest::Prompts prompts;
    platform::sim::SimBurnLibrary lib;
    platform::ScopedBurnLibrary libScope{&lib};
    QList<Image> images{{"loader.bin", 0, 0, Pattern(3000, 1)},
                        {"boot.bin", 18, 0x1000, Pattern(5000, 2)},
                        {"app.bin", 20, 0x4000, Pattern(40000, 3)}};
    QString packagePath;
    std::unique_ptr<MultipleBurnDlg> window;
};

TEST_F(SerialLibraryStations, EachStationBurnsItsBoardThroughTheLibrary)
{
    window = std::make_unique<MultipleBurnDlg>();
    window->SetChipType(9);
    window->SetIndependentBurn(true);
    window->SetBinFileMap(Package());
    window->SetBurnFilePath(packagePath);
    window->SetBurnInterval(10);
    window->SetComParams(921600, 8, 1, 0, 0);
    window->SetStationCount(3);
    window->LayoutStations();
    Child<QPushButton>(*window, "btnConnectAll")->click();
    ASSERT_EQ(window->GetStationCount(), 3);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return Text(window->Stations().at(0)) == QStringLiteral("Pass")
                   && Text(window->Stations().at(1)) == QStringLiteral("Pass");
        },
        30000))
        << Text(window->Stations().at(0)).toStdString() << " / " << Text(window->Stations().at(1)).toStdString();
    EXPECT_TRUE(FlashHolds(QStringLiteral("board7")));
    EXPECT_TRUE(FlashHolds(QStringLiteral("board8")));
    EXPECT_TRUE(testsupport::WaitFor([&] { return Text(window->Stations().at(2)) == QStringLiteral("Fail"); }));
    EXPECT_EQ(prompts.Boxes(), QStringList{QStringLiteral("|Failed to open COM9. Check whether COM is busy or does not exist.")});
    EXPECT_FALSE(Child<QComboBox>(*window->Stations().at(0), "comCombo")->isEnabled());

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    EXPECT_TRUE(testsupport::WaitFor([&] { return Child<QPushButton>(*window, "btnConnectAll")->isEnabled(); }, 10000));
    for (const MultipleBurnDlgForOne* station : window->Stations()) {
        EXPECT_EQ(Text(station), QStringLiteral("Stop"));
        EXPECT_TRUE(Child<QComboBox>(*station, "comCombo")->isEnabled());
    }
    // Nothing is opened after the stop: the stations no longer watch their boards.
    ASSERT_TRUE(testsupport::WaitFor([&] { return lib.OpenHandleCount() == 0; }, 10000));
    const int opens = Opens(QStringLiteral("board7")) + Opens(QStringLiteral("board8"));
    QTest::qWait(500);
    EXPECT_EQ(Opens(QStringLiteral("board7")) + Opens(QStringLiteral("board8")), opens);
    window.reset();
    EXPECT_EQ(lib.OpenHandleCount(), 0);
}

// The board passes although its burn record cannot be written (a file stands where the record folder
// goes): the line goes on without a box, the batch counts the pass, and the window says which station's
// record is missing and why, in its status bar and on the station's tile (until the next board).
TEST_F(SerialLibraryStations, ARecordThatCannotBeWrittenIsSaidWithoutStoppingTheLine)
{
    app.writeFile(QStringLiteral("optLog"), QByteArray("in the way"));
    const QString said = QStringLiteral("Cannot write the burn record to %1/optLog/optLog%2.txt: Not a directory.")
                             .arg(app.path(), g_startTimeStamp);
    OpenOneStationWindow();
    Child<QPushButton>(*window, "btnConnectAll")->click();
    const MultipleBurnDlgForOne* station = window->Stations().at(0);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Text(station) == QStringLiteral("Pass\nNo burn record"); }, 30000))
        << Text(station).toStdString();
    EXPECT_TRUE(FlashHolds(QStringLiteral("board7")));
    EXPECT_EQ(Child<QTextEdit>(*station, "textEdit")->toolTip().toStdString(), said.toStdString());
    EXPECT_EQ(Child<QStatusBar>(*window, "statusBar")->currentMessage().toStdString(),
              (QStringLiteral("Station 1 (COM7): ") + said).toStdString());
    EXPECT_TRUE(testsupport::WaitFor([&] { return window->Batch().SuccessCount() == 1u; }))
        << "the pass is counted as a pass";
    EXPECT_TRUE(prompts.Boxes().isEmpty()) << prompts.Boxes().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/optLog")), QByteArray("in the way"));
}

// Once a record is written again (the file in the folder's way is gone, the next board burnt), the
// status bar no longer says a record cannot be written: it says records are written again.
TEST_F(SerialLibraryStations, ARecordWrittenAgainTakesTheFailureOffTheStatusBar)
{
    app.writeFile(QStringLiteral("optLog"), QByteArray("in the way"));
    OpenOneStationWindow();
    const auto status = [&] { return Child<QStatusBar>(*window, "statusBar")->currentMessage(); };
    Child<QPushButton>(*window, "btnConnectAll")->click();
    const MultipleBurnDlgForOne* station = window->Stations().at(0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Text(station) == QStringLiteral("Pass\nNo burn record"); }, 30000))
        << Text(station).toStdString();
    ASSERT_TRUE(status().contains(QStringLiteral("Not a directory"))) << status().toStdString();

    // The line goes on: the board is taken off, the folder freed, and the next board put in.
    ASSERT_TRUE(QFile::remove(app.path() + QStringLiteral("/optLog")));
    ASSERT_TRUE(lib.Board(QStringLiteral("board7"))->TakeAway());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Text(station).startsWith(QStringLiteral("Waiting")); }, 30000))
        << Text(station).toStdString();
    lib.Board(QStringLiteral("board7"))->PutFresh({});
    ASSERT_TRUE(testsupport::WaitFor([&] { return Text(station) == QStringLiteral("Pass"); }, 30000))
        << Text(station).toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return status() == QStringLiteral("Burn records are written again."); }))
        << status().toStdString();
    EXPECT_EQ(QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files).size(), 1);
}

}  // namespace
