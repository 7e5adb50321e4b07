// The serial library family's line under random sequences: seeded plans of good and faulty boards,
// quick and slow swaps, boards held in place and boards pulled in the middle of their burn, played on
// 2-4 stations and judged by the shared oracle (line_random.h).
#include "line_random.h"
#include "serlib_line_fixture.h"

#include "common/test_support.h"

namespace serlibline {
namespace {

using linerandom::Board;

// The boards take their images at a serial line's pace (the burn of the package takes about a second
// and a half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 40000;
// A stalled call is given up after its wait for the board and this margin (30 s in the product).
constexpr int kGiveUpMarginMs = 5000;

QStringList FaultsOf(Board board)
{
    switch (board) {
    case Board::Good: return {};
    case Board::Refused: return {QStringLiteral("fail@BootDownload#1")};
    case Board::Silent: return {QStringLiteral("leave@DownloadToFlash#1=40")};
    case Board::Pulled: return {};
    case Board::Stalled: return {QStringLiteral("stall@DownloadToFlash#1")};
    }
    return {};
}

class SerialLibraryRandomLine : public SerialLibraryLine,
                                public linerandom::LinePlaces,
                                public ::testing::WithParamInterface<quint32> {
protected:
    const benchline::ShortGiveUp giveUp{kGiveUpMarginMs};

    BurnDlg::MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        QMap<int, QString> faults;
        for (int k = 0; k < plan.Stations(); ++k) {
            faults.insert(k, FaultsOf(plan.visits[static_cast<size_t>(k)].front().board).join(QLatin1Char(',')));
        }
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), false, false);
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
    QList<int> Takes(int place) const override { return BurnsPerPlugIn(place); }
    bool HoldsImages(int place) const override { return FlashHoldsImages(place); }
    QString PlaceText(int place) const override { return QStringLiteral("COM%1").arg(kFirstCom + place); }
    QString Package() const override { return package; }
    QStringList Images() const override
    {
        QStringList names;
        for (const z9wintest::PackageImage& image : images) {
            names << image.name;
        }
        return names;
    }
    QString AppFolder() const override { return app.path(); }
    QString Diagnostics(int place) const override { return JournalSummary(place, 3); }
};

TEST_P(SerialLibraryRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    linerandom::Pace pace;
    pace.faults = {Board::Refused, Board::Silent, Board::Pulled, Board::Stalled};
    const linerandom::Plan plan = linerandom::MakePlan(GetParam(), pace, linerandom::PlugInCount(14));
    SCOPED_TRACE("replay with EMBERVOX_LINE_SEED=" + std::to_string(plan.seed));
    linerandom::RandomLine driver(*this, pace);
    driver.Play(plan);
    std::printf("serial library line, seed %u: %s\n", plan.seed, driver.Agreement().c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SerialLibraryRandomLine, ::testing::ValuesIn(linerandom::Seeds({3, 5, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace serlibline
