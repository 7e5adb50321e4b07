// The MCU's line under random sequences: seeded plans of good and faulty boards, quick and slow swaps,
// boards held in place and boards pulled in the middle of their burn, played on 2-4 stations and
// judged by the shared oracle (line_random.h). Even seeds start the program after each burn (a passed
// board then runs it and answers no more), odd seeds leave the boards in their boot ROM, where they
// answer the stations' probes.
#include "line_random.h"
#include "mcu_line_fixture.h"

#include "common/test_support.h"

namespace mculine {
namespace {

using linerandom::Board;

// The boards take their image at a serial line's pace (its download takes about a second and a
// half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 8000;
// A stalled call is given up after its wait for the board and this margin (30 s in the product).
constexpr int kGiveUpMarginMs = 5000;

QStringList FaultsOf(Board board)
{
    switch (board) {
    case Board::Good: return {};
    case Board::Refused: return {QStringLiteral("fail@DownloadToFlash#1")};
    case Board::Silent: return {QStringLiteral("leave@DownloadToFlash#1=40")};
    case Board::Pulled: return {};
    case Board::Stalled: return {QStringLiteral("stall@DownloadToFlash#1")};
    }
    return {};
}

class McuRandomLine : public McuLine, public linerandom::LinePlaces, public ::testing::WithParamInterface<quint32> {
protected:
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};

    BurnDlg::MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        QMap<int, QString> faults;
        for (int k = 0; k < plan.Stations(); ++k) {
            faults.insert(k, FaultsOf(plan.visits[static_cast<size_t>(k)].front().board).join(QLatin1Char(',')));
        }
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), plan.seed % 2 == 0, false);
        return line;
    }
    bool Unplug(int place) override
    {
        BenchLine::Unplug(place);
        return !::testing::Test::HasFatalFailure();
    }
    bool Plug(int place, Board board) override
    {
        BenchLine::Plug(place, FaultsOf(board));
        return !::testing::Test::HasFatalFailure();
    }
    bool Pull(int place) override { return Unplug(place); }
    QList<int> Takes(int place) const override { return TakesPerPlugIn(place); }
    bool HoldsImages(int place) const override { return FlashHoldsImage(place); }
    QString PlaceText(int place) const override { return QStringLiteral("COM%1").arg(kFirstCom + place); }
    QString Package() const override { return imagePath; }
    QStringList Images() const override { return {QStringLiteral("app.bin")}; }
    QString AppFolder() const override { return app.path(); }
    QString Diagnostics(int place) const override { return JournalSummary(place, 3); }
};

TEST_P(McuRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    linerandom::Pace pace;
    pace.faults = {Board::Refused, Board::Silent, Board::Pulled, Board::Stalled};
    const linerandom::Plan plan = linerandom::MakePlan(GetParam(), pace, linerandom::PlugInCount(14));
    SCOPED_TRACE("replay with EMBERVOX_LINE_SEED=" + std::to_string(plan.seed));
    linerandom::RandomLine driver(*this, pace);
    driver.Play(plan);
    std::printf("MCU line, seed %u: %s\n", plan.seed, driver.Agreement().c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, McuRandomLine, ::testing::ValuesIn(linerandom::Seeds({1, 4, 5, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace mculine
