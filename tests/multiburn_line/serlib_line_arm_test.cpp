// The serial library line's robotic arm (chip type 9), read by a peer on a pseudo-terminal. The
// family's stations count on their own: a batch ends once every station has ended a board in it, and
// the arm's word describes the boards in front of the stations then. Two full batches; then the second
// place stands empty while the first station burns three boards alone (no batch ends: the empty place
// holds it open, and each new board of the first station takes the place of the one before); a board
// goes into the empty place, which ends the batch with the board the first station holds; then full
// batches with mixed results. A batch never pairs a board with one that was taken off before.
#include "serlib_line_fixture.h"

#include "../multiburn/pty_peer.h"
#include "mainwindow/diaglogserialsetting.h"

#include <QTest>

#include <memory>

namespace serlibline {
namespace {

constexpr int kArmCom = 5;
constexpr int kQuickSwapMs = 300;
// Boards that take their images at a serial line's pace: the package's burn takes about a second, so
// boards put in together have all begun before the first one ends.
constexpr int kLinePace = 60000;
// After each step the arm's port is watched this long for a command that should not come: a batch's
// command is written as the window counts its last result, which the step has waited for.
constexpr int kNoCommandMs = 500;

// What one step does at each place: '-' nothing, 'g' a good board in (the one in place taken off
// first), 'f' a board that is refused in, 'o' the board taken off (the place stays empty).
struct Round {
    const char* what;
    char first;
    char second;
    const char* armAfter;  // every command the arm has received after the step
};

using SerialLibraryArm = SerialLibraryLine;

TEST_F(SerialLibraryArm, TheArmsWordDescribesTheBoardsInFrontOfItThroughAnEmptyStation)
{
    MakeBench(2, {}, kLinePace);
    OpenLine(2, false, false);
    ASSERT_NE(line, nullptr);
    // The arm's port comes once the stations have taken theirs.
    stationtest::PtyPeer arm(qEnvironmentVariable("EMBERVOX_COM_DIR") + QStringLiteral("/COM%1").arg(kArmCom));
    ASSERT_TRUE(arm.IsValid());
    line->RoboticArmDialog()->SetUseRoboticArm(true);
    line->RoboticArmDialog()->SetComNum(kArmCom);
    line->RoboticArmDialog()->SetPassInfo(QStringLiteral("P"));
    line->RoboticArmDialog()->SetFailInfo(QStringLiteral("F"));
    ConnectAll(line, 2);

    const Round rounds[] = {
        {"the first boards", '-', '-', "P"},
        {"a full batch", 'g', 'g', "PP"},
        {"the second place left empty", '-', 'o', "PP"},
        {"the first station alone", 'g', '-', "PP"},
        {"again", 'g', '-', "PP"},
        {"a third time, a board refused", 'f', '-', "PP"},
        {"a good board into the empty place", '-', 'g', "PPF"},
        {"a full batch, the first board refused", 'f', 'g', "PPFF"},
        {"a full batch", 'g', 'g', "PPFFP"},
        {"a full batch", 'g', 'g', "PPFFPP"},
        {"a full batch, the first board refused", 'f', 'g', "PPFFPPF"},
    };
    const QStringList refused = EndingFaults(benchline::Ending::Refused).split(QLatin1Char(','));
    int ended = 2;  // the first boards
    bool inPlace[2] = {true, true};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        const char at[2] = {round.first, round.second};
        // Every board that goes is taken off first; the new ones go in together.
        for (int station = 0; station < 2; ++station) {
            if (at[station] != '-' && inPlace[station]) {
                Unplug(station);
                inPlace[station] = false;
            }
        }
        QTest::qWait(kQuickSwapMs);
        for (int station = 0; station < 2; ++station) {
            if (at[station] == 'g' || at[station] == 'f') {
                Plug(station, at[station] == 'f' ? refused : QStringList());
                inPlace[station] = true;
                ++ended;
            }
        }
        ASSERT_TRUE(WaitCounted(ended)) << Tiles().toStdString();
        const QByteArray expected(round.armAfter);
        EXPECT_EQ(arm.WaitForBytes(expected.size(), kEventBoundMs), expected) << Tiles().toStdString();
        // No command more: the step's batch (if any) has ended with its last result.
        EXPECT_EQ(arm.WaitForBytes(expected.size() + 1, kNoCommandMs), expected) << Tiles().toStdString();
    }
    EXPECT_EQ(Passes(), 13);
    EXPECT_EQ(Failures(), 3);
}

}  // namespace
}  // namespace serlibline
