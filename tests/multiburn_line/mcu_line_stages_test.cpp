// The MCU's line past the download: with "Read back and verify after loader" ticked, a station's turn
// goes on after the image is in (the read-back, the pause before the comparison, the run command). A
// board taken out in any of these stages has not ended its turn: it fails, and the fresh board put in
// its place is a new board, burnt from the start and recorded. Each pull is placed by the board's
// journal (the stage's call answered), then the operator's own timing.
#include "mcu_line_fixture.h"

#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <ostream>

namespace mculine {
namespace {

// The product's pause before the comparison is a second per started 20 KiB: a larger image waits
// seconds, long enough for an operator to swap the board in it.
constexpr int kLongVerifyPerBlockMs = 4000;

struct StagePull {
    const char* name;
    const char* stageCall;  // the journal event of the stage's call, answered, that places the pull
    int pullAfterMs;        // from that event to the pull
    int gapMs;              // the place stays empty this long, then a fresh board goes in
    bool run;               // the station starts the program after the burn
};

void PrintTo(const StagePull& pull, std::ostream* out)
{
    *out << pull.name;
}

class McuBoardPulledAfterItsDownload : public McuLine, public ::testing::WithParamInterface<StagePull> {
protected:
    // The board in place has journalled the answered call `op`.
    bool WaitStageCall(const QString& op)
    {
        return testsupport::WaitFor(
            [&] {
                const QList<QJsonObject> plugIn = PlugIns(0).last();
                return std::any_of(plugIn.cbegin(), plugIn.cend(), [&](const QJsonObject& e) {
                    return e.value(QStringLiteral("event")).toString() == op && e.value(QStringLiteral("result")).toInt() != 0;
                });
            },
            kEventBoundMs);
    }
    // Calls of `event` (with a result) on the station's plug-in `index`, and the position of the first.
    static int CountOf(const QList<QJsonObject>& plugIn, const QString& event, int* first = nullptr)
    {
        int count = 0;
        for (int i = 0; i < plugIn.size(); ++i) {
            if (plugIn.at(i).value(QStringLiteral("event")).toString() == event) {
                if (count++ == 0 && first != nullptr) {
                    *first = i;
                }
            }
        }
        return count;
    }
};

TEST_P(McuBoardPulledAfterItsDownload, FailsAndTheFreshBoardIsBurntFromTheStartAndRecorded)
{
    const StagePull& c = GetParam();
    readBack = true;
    verifyPerBlockMs = kLongVerifyPerBlockMs;
    MakeBench(1);
    OpenLine(1, c.run);
    ASSERT_TRUE(WaitStageCall(QString::fromLatin1(c.stageCall))) << Tiles().toStdString();
    QTest::qWait(c.pullAfterMs);
    Unplug(0);
    QTest::qWait(c.gapMs);
    Plug(0);
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(FlashHoldsImage(0));
    EXPECT_EQ(BurnsPerPlugIn(0), QList<int>({1, 1})) << JournalSummary(0, 2).toStdString();
    EXPECT_EQ(Records(0), "fail -16, pass");
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(Failures(), 1);
    const QList<QList<QJsonObject>> plugIns = PlugIns(0);
    // The board taken out never got the run command; the fresh board got it once, after its own image.
    EXPECT_EQ(CountOf(plugIns.at(0), QStringLiteral("run")), 0);
    int download = -1;
    int run = -1;
    CountOf(plugIns.at(1), QStringLiteral("DownloadToFlash"), &download);
    EXPECT_EQ(CountOf(plugIns.at(1), QStringLiteral("run"), &run), c.run ? 1 : 0);
    if (c.run) {
        EXPECT_GT(run, download) << JournalSummary(0, 1).toStdString();
    }
}

// As the issue saw it: taken off half a second after its read-back, in the pause before the
// comparison, a fresh board put in 0.4 s later. Then as the read-back has answered (the comparison's
// pause follows), with and without the run command at the end. (Taken off as its download has
// answered, the board is gone for the read-back, which fails at once.) Then swapped within a few
// milliseconds, quicker than the presence probe's gap: the chip id asked across the swap is answered
// by the fresh board, so only what the burn wrote tells the boards apart. In the pause, with and
// without the run command, and near its end (the image is one block of the pause), just before the run.
INSTANTIATE_TEST_SUITE_P(
    Stages, McuBoardPulledAfterItsDownload,
    ::testing::Values(StagePull{"HalfASecondAfterItsReadBack", "UploadFile", 500, 400, true},
                      StagePull{"AsItsReadBackEnds", "UploadFile", 0, 300, false},
                      StagePull{"AsItsReadBackEndsBeforeTheRun", "UploadFile", 0, 300, true},
                      StagePull{"SwappedQuicklyInThePause", "UploadFile", 500, 5, true},
                      StagePull{"SwappedQuicklyInThePauseWithoutTheRun", "UploadFile", 500, 5, false},
                      StagePull{"SwappedQuicklyJustBeforeTheRun", "UploadFile", kLongVerifyPerBlockMs - 400, 5,
                                true}),
    [](const ::testing::TestParamInfo<StagePull>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mculine
