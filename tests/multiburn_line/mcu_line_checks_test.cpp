// What the MCU's stations check before they write a board, as the command line checks it: the chip
// must answer with one of the chosen model's ids, and no image may reach the second protect area. A
// board that fails such a check fails once with the command line's reason in its record, nothing is
// written to it, it is held while it stays, and the good board put in its place is burnt.
#include "line_reasons.h"
#include "mcu_line_fixture.h"

#include "common/testpackage.h"
#include "multiburn/multipleburndlgforone.h"

#include <QFile>
#include <QPushButton>

namespace mculine {
namespace {

constexpr int kQuickSwapMs = 300;

using McuLineChecks = McuLine;

// An id no model of the chip list has, and the id of another model of it.
TEST_F(McuLineChecks, AChipOfAnotherModelFailsWithTheCommandLinesReasonAndIsNeverWritten)
{
    MakeBench(3, {{0, QStringLiteral("wrongid=0x12345")}, {1, QStringLiteral("wrongid=0x40006")}});
    OpenLine(3);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Fail"))) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(1, QStringLiteral("Fail"))) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(2, QStringLiteral("Pass"))) << Tiles().toStdString();
    // Held while they stay: asked again and again, never burnt.
    ASSERT_TRUE(WaitProbes(0, 10));
    ASSERT_TRUE(WaitProbes(1, 10));
    EXPECT_EQ(Tile(0), QStringLiteral("Fail"));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({0}));
    EXPECT_EQ(BurnsPerPlugIn(1), QList<int>({0}));
    EXPECT_FALSE(FlashHoldsImage(0));
    EXPECT_EQ(Records(0), "fail -16");
    EXPECT_EQ(Records(1), "fail -16");
    EXPECT_EQ(benchline::RecordReasons(Folder(), kFirstCom),
              QStringList({QStringLiteral("The chip id 0x12345 is not one of the selected model's.")}));
    EXPECT_EQ(benchline::RecordReasons(Folder(), kFirstCom + 1),
              QStringList({QStringLiteral("The chip id 0x40006 is not one of the selected model's.")}));
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(Failures(), 2);

    // A chip of the model in its place is burnt once.
    Swap(0, kQuickSwapMs);
    ASSERT_TRUE(WaitCounted(4)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(FlashHoldsImage(0));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({0, 1}));
    EXPECT_EQ(Records(0), "fail -16, pass");
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(Failures(), 2);
}

// The sample's model has its second protect area at 0x0803F000: an image of 0x3F800 bytes from the
// main area's start (cut around the first protect area by the window) reaches into it.
TEST_F(McuLineChecks, AnImageThatReachesTheSecondProtectAreaFailsEachBoardUnwritten)
{
    image = QByteArray(0x3F800, '\x5A');
    QFile file(imagePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(image) == image.size());
    file.close();
    MakeBench(2);
    OpenLine(2);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitProbes(0, 5));
    const QString reason = QStringLiteral(
        "The burn address must not be less than 0x8000000, and the maximum burn address must not exceed 0x803f000.");
    for (int station = 0; station < 2; ++station) {
        EXPECT_EQ(Tile(station), QStringLiteral("Fail")) << station;
        EXPECT_EQ(BurnsPerPlugIn(station), QList<int>({0})) << station;
        EXPECT_EQ(benchline::RecordReasons(Folder(), kFirstCom + station), QStringList({reason})) << station;
    }
    EXPECT_EQ(Passes(), 0);
    EXPECT_EQ(Failures(), 2);
    Swap(0, kQuickSwapMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Fail")));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({0, 0}));
    EXPECT_EQ(Failures(), 3);
}

// What a station's board erases for an image is judged against the protect areas, as the command line
// judges it: A (0x100 bytes just below the second area at 0x0803F000) is erased for a whole 1 KiB unit,
// into the area. "Connect all" refuses the list with a box naming A, the range and the area, and no
// station opens its port.
TEST_F(McuLineChecks, AnImageWhoseEraseReachesAProtectAreaIsRefusedBeforeAnyStationTakesABoard)
{
    imagePath = app.path() + QStringLiteral("/files/one.fwpkg");
    QMap<int, BinFileInfo> rows;
    ASSERT_TRUE(testsupport::WriteTestPackage(
        imagePath, {{QStringLiteral("A"), 1, 0x0803EF00, QByteArray(0x100, '\x5A')}}, rows));
    MakeBench(2);
    OpenLine(2, false, false);
    const int before = prompt.Texts().size();
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(prompt.Texts().size(), before + 1) << prompt.Texts().join('\n').toStdString();
    EXPECT_TRUE(prompt.Texts().last().startsWith(QStringLiteral("A would have the board erase 0x803ef00-0x803f2ff")) &&
                prompt.Texts().last().contains(QStringLiteral("second protect area 0x803f000-0x803ffff")))
        << prompt.Texts().last().toStdString();
    EXPECT_TRUE(line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->isEnabled());
    for (int station = 0; station < 2; ++station) {
        EXPECT_FALSE(line->Stations().at(station)->IsStarted()) << station;
        for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
            EXPECT_EQ(Calls(plugIn, QStringLiteral("OpenSerialPort")), 0) << station;
        }
    }
}

}  // namespace
}  // namespace mculine
