// What the MCU's line checks before it writes a board, as the command line checks it: the chip must
// answer with one of the chosen model's ids, else the board fails once with the command line's reason in
// its record, nothing is written to it, it is held while it stays, and the good board put in its place
// is burnt; and a list with an image outside the main area below the second protect area is refused by
// "Connect all" before any station opens its port.
#include "line_burnlist.h"
#include "line_reasons.h"
#include "mcu_line_fixture.h"

#include "common/testpackage.h"
#include "multiburn/multipleburndlgforone.h"

#include <QFile>
#include <QPushButton>

namespace mculine {
namespace {

constexpr int kQuickSwapMs = 300;
constexpr int kHoldMs = 500;

class McuLineChecks : public McuLine {
protected:
    // Whether any of the first `stations` stations opened its port.
    bool AnyPortOpened(int stations) const
    {
        for (int station = 0; station < stations; ++station) {
            for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
                if (Calls(plugIn, QStringLiteral("OpenSerialPort")) > 0) {
                    return true;
                }
            }
        }
        return false;
    }
};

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

// The sample's model has its second protect area at 0x0803F000: an image of 0x3F800 bytes from the main
// area's start, cut around the first protect area by the window, reaches into it with its second piece.
// "Connect all" refuses the list with a box naming that piece, and no station opens its port.
TEST_F(McuLineChecks, AnImageThatReachesTheSecondProtectAreaIsRefusedBeforeAnyStationTakesABoard)
{
    image = QByteArray(0x3F800, '\x5A');
    QFile file(imagePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(image) == image.size());
    file.close();
    MakeBench(2);
    OpenLine(2, false, false);
    ASSERT_NE(line, nullptr);
    burnlistline::ExpectConnectAllRefuses(
        *line, prompt,
        QStringLiteral("app.bin.part1 would have the board erase 0x8031000-0x803f7ff (its length, rounded up to the "
                       "model's erase unit), which reaches into the second protect area 0x803f000-0x803ffff."),
        [this] { return AnyPortOpened(2); }, kHoldMs);
}

// A burn writes the main area below the second protect area and nothing else: "Connect all" refuses a
// list with an image anywhere else (the model's SRAM at 0x20000000, one byte into the second protect
// area) with a box naming the image and where it would be written, and no station opens its port.
TEST_F(McuLineChecks, AnImageOutsideTheMainAreaBelowItsLimitIsRefusedBeforeAnyStationTakesABoard)
{
    struct Case {
        const char* name;
        uint32_t address;
        int size;
        const char* box;
    };
    const Case cases[] = {
        {"in SRAM", 0x20000000, 0x100,
         "A would be written at 0x20000000-0x200000ff, in the model's SRAM 0x20000000-0x2000ffff, which a burn "
         "does not write"},
        {"one byte into the second protect area", 0x0803E000, 0x1001,
         "A would have the board erase 0x803e000-0x803f3ff (its length, rounded up to the model's erase unit), "
         "which reaches into the second protect area 0x803f000-0x803ffff."},
    };
    MakeBench(2);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line = nullptr;
        window.reset();
        imagePath = app.path() + QStringLiteral("/files/outside%1.fwpkg").arg(++n);
        QMap<int, BinFileInfo> rows;
        ASSERT_TRUE(testsupport::WriteTestPackage(
            imagePath, {{QStringLiteral("A"), 1, c.address, QByteArray(c.size, '\x5A')}}, rows));
        OpenLine(2, false, false);
        ASSERT_NE(line, nullptr);
        burnlistline::ExpectConnectAllRefuses(*line, prompt, QLatin1String(c.box),
                                              [this] { return AnyPortOpened(2); }, kHoldMs);
    }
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
