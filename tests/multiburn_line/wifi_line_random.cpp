// The Wi-Fi line under random sequences: seeded plans of good and faulty boards, each starting up after
// its own delay, quick and slow swaps, boards held in place and boards pulled in the middle of their
// burn (after a while, or right after their loader), put back or bouncing, the line stopped and started
// again or its window closed and opened, the package away for a while or rebuilt in place, played on
// 2-4 stations (the port reopened for each board or not, as the seed chooses) with a robotic arm whose
// link may be lost and come back, and judged by the shared oracle (line_random.h, line_random_package.h).
#include "line_random.h"
#include "wifi_line_fixture.h"

#include "common/test_support.h"
#include "multiburn/multipleburndlgforone.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace wifiline {
namespace {

using linerandom::Board;

constexpr int kArmCom = 5;
// A pulled board's first image waits at its second block this long, so the pull lands in the middle
// of its burn.
constexpr int kPulledBlockMs = 4000;

// How a faulty board of a kind plays its fault; the plug-in's number at its place picks one of them,
// so a replayed seed plays the same boards.
QStringList FaultsOf(Board board, int variant)
{
    switch (board) {
    case Board::Good: return {};
    case Board::Refused: {
        // The burn command refused; the loader's end refused (A5 01: the burn ends at the refusal); the
        // loader's end answered with status 0; the last image's end refused; the first image's end
        // refused.
        static const char* const kRefusals[] = {"refuse@cmd#1", "refuse@end#1", "status0@end#1", "refuse@end#3",
                                                "refuse@end#2"};
        return {QString::fromLatin1(kRefusals[variant % 5])};
    }
    case Board::Silent:
        // The first image stalls past the step time-out and answers late, or falls silent for good.
        return {variant % 2 == 0 ? QStringLiteral("stall@blk2#2:11000") : QStringLiteral("silent@blk2#2")};
    case Board::Pulled: return {QStringLiteral("late@blk2#2:%1").arg(kPulledBlockMs)};
    case Board::Stalled:
        // The burn command's answer never comes: the station gives the board up at the step time-out
        // (no library call here to stall; the stall ends only when the board is restarted).
        return {QStringLiteral("stall@cmd#1")};
    case Board::HandshakeRefused: return {QStringLiteral("refuse@hs")};
    case Board::Held:
    case Board::WrongChip: break;  // no chip id is checked here
    }
    return {};
}

// A board of the visit: its faults (a board pulled at an edge, or put back, plays none) and its own
// start-up time.
QStringList FaultsOf(const linerandom::Visit& visit, int variant)
{
    QStringList faults;
    if (!visit.putBack && !(visit.board == Board::Pulled && visit.edge != linerandom::Edge::Timed)) {
        faults = FaultsOf(visit.board, variant);
    }
    faults << QStringLiteral("boot=%1").arg(visit.answerMs);
    return faults;
}

// Odd plug-ins of a pulled board take its adapter too: the port's device goes with the board.
bool PullTakesAdapter(int variant)
{
    return variant % 2 == 1;
}

class WifiRandomLine : public WifiLineFixture,
                       public linerandom::LinePlaces,
                       public linerandom::PackagePlaces,
                       public ::testing::WithParamInterface<quint32> {
protected:
    void TearDown() override
    {
        places.clear();
        WifiLineFixture::TearDown();
    }

    // The port is reopened for each board on odd seeds.
    static bool Reopening(quint32 seed) { return seed % 2 == 1; }

    // The plug-in's number at its place, counting the one about to go in.
    int Variant(int place) const
    {
        return place + static_cast<int>(plugIns[static_cast<size_t>(place)]);
    }

    BurnDlg::MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        plugIns.assign(static_cast<size_t>(plan.Stations()), 0);
        gone.assign(static_cast<size_t>(plan.Stations()), false);
        journalFrom.assign(static_cast<size_t>(plan.Stations()), 0);
        for (int k = 0; k < plan.Stations(); ++k) {
            const linerandom::Visit& first = plan.visits[static_cast<size_t>(k)].front();
            places.push_back(std::make_unique<BoardPlace>(app.ComDir(), app.path(), kFirstCom + k, FaultsOf(first, Variant(k))));
            if (!places.back()->IsReady()) {
                ADD_FAILURE() << "the board simulator of place " << k << " did not start";
                return nullptr;
            }
        }
        return OpenWindow(plan.Stations(), Reopening(plan.seed));
    }
    // The window opened again gives its stations the ports present in order, the arm's among them:
    // each is put back on its own place's port, as an operator (or a saved configuration) does.
    BurnDlg::MultipleBurnDlg* Reopen(const linerandom::Plan&) override
    {
        BurnDlg::MultipleBurnDlg* window = OpenWindowAgain();
        for (int k = 0; window != nullptr && k < window->Stations().size(); ++k) {
            window->Stations().at(k)->SelectComboText(PlaceText(k));
        }
        return window;
    }
    bool Unplug(int place) override { return Place(place).Unplug(); }
    bool Plug(int place, const linerandom::Visit& visit) override
    {
        ++plugIns[static_cast<size_t>(place)];
        const QStringList faults = FaultsOf(visit, Variant(place));
        bool plugged = false;
        if (gone[static_cast<size_t>(place)]) {
            gone[static_cast<size_t>(place)] = false;
            plugged = Place(place).Return(faults);
        } else {
            plugged = Place(place).Plug(faults);
        }
        MarkJournal(place);
        return plugged;
    }
    bool PutBack(int place, const linerandom::Visit& visit) override
    {
        ++plugIns[static_cast<size_t>(place)];
        const QStringList faults = FaultsOf(visit, Variant(place));
        bool plugged = false;
        if (gone[static_cast<size_t>(place)]) {
            gone[static_cast<size_t>(place)] = false;
            plugged = Place(place).ReturnAsItWas(faults);
        } else {
            plugged = Place(place).PutBack(faults);
        }
        MarkJournal(place);
        return plugged;
    }
    // Right after the loader: the board has taken it whole; as every image is in: the last one's
    // reception has ended (its end reply, which passes the board, follows).
    bool AtEdge(int place, linerandom::Edge edge) const override
    {
        const bool loader = edge == linerandom::Edge::AfterLoader;
        int received = 0;
        for (const QByteArray& text : Place(place).JournalSince(journalFrom[static_cast<size_t>(place)]).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(text).object();
            if (event.value(QStringLiteral("ev")).toString() == QLatin1String("file") && event.value(QStringLiteral("ok")).toBool()
                && (event.value(QStringLiteral("target")).toString() == QLatin1String("loader")) == loader) {
                ++received;
            }
        }
        return received >= (loader ? 1 : static_cast<int>(names.size()) - 1);
    }
    // The board is taken out once its first image has begun going in (its slow block is being sent).
    bool PullDue(int place) const override { return Place(place).PlugIns().last().faultMs >= 0; }
    bool Pull(int place) override
    {
        BoardPlace& boardPlace = Place(place);
        if (PullTakesAdapter(Variant(place))) {
            gone[static_cast<size_t>(place)] = true;
            boardPlace.Leave();
            return true;
        }
        return boardPlace.Unplug();
    }
    QList<int> Takes(int place) const override
    {
        QList<int> takes;
        for (const PlugIn& board : Place(place).PlugIns()) {
            takes << static_cast<int>(board.transfers.count(names.first()));
        }
        return takes;
    }
    bool HoldsImages(int place) const override { return HoldsFlashImages(Place(place).Flash()); }
    QString PlaceText(int place) const override { return QStringLiteral("COM%1").arg(kFirstCom + place); }
    QString Package() const override { return package; }
    QStringList Images() const override { return names; }
    QString AppFolder() const override { return app.path(); }
    QString Diagnostics(int place) const override { return Place(place).Diagnostics(); }
    linerandom::PackagePlaces* PackageFiles() override { return this; }
    QString PackageFile() const override { return package; }
    // Version v: the parts' bytes drawn from another seed; another layout: the images of other sizes.
    bool RebuildPackage(int version, bool otherLayout) override
    {
        QVector<wifitest::PackagePart> parts = Parts();
        if (otherLayout) {
            parts[1].size -= 4576;
            parts[2].size *= 2;
        }
        const wifitest::TestPackage built = wifitest::BuildPackage(app, parts, kPackageSeed + 100 * static_cast<quint32>(version), package);
        if (versions.empty()) {
            versions.push_back(images);
        }
        versions.resize(static_cast<size_t>(version) + 1);
        versions[static_cast<size_t>(version)] = built.images;
        return built.built;
    }
    bool HoldsVersion(int place, int version) const override
    {
        return HoldsFlashImages(Place(place).Flash(), versions.empty() ? images : versions.at(static_cast<size_t>(version)));
    }
    QString OtherLayoutReason() const override { return QStringLiteral("has changed since it was loaded"); }

    BoardPlace& Place(int place) const { return *places.at(static_cast<size_t>(place)); }
    void MarkJournal(int place) { journalFrom[static_cast<size_t>(place)] = Place(place).JournalSize(); }

    std::vector<std::unique_ptr<BoardPlace>> places;
    std::vector<int> plugIns;  // per place, the boards plugged in after the first
    std::vector<bool> gone;    // per place, its adapter was pulled with its board
    std::vector<qint64> journalFrom;  // per place, where its board in place began to journal
    std::vector<QList<QByteArray>> versions;  // the package's images, version by version
};

TEST_P(WifiRandomLine, EveryBoardIsBurntOnceCountedOnceRecordedAtItsPlaceAndReportedToTheArm)
{
    linerandom::Pace pace;
    pace.faults = {Board::Refused, Board::Silent, Board::Pulled, Board::Stalled};
    pace.edges = {linerandom::Edge::AfterLoader};
    pace.laterEdges = {linerandom::Edge::AfterImages};
    // The images follow the loader within some 40 ms.
    pace.edgeDelayMaxMs = 10;
    // A burn here takes a second or two; its longest fault is a stall past the 8 s step time-out.
    pace.doingBoundMs = 60000;
    // A board pulled in its burn is told from the next one by a probe before its failure shows.
    pace.nextAfterPulledEnds = true;
    // A swap quicker than one probe cannot be seen: the line's stations pause 50 ms between probes; a
    // board away longer than a few of those pauses is seen gone.
    pace.seenAwayMs = 300;
    pace.armLinkLost = true;
    pace.packageMoves = true;
    // A station says "Doing" once a board answers, and begins at its loader: a board that bounced in
    // that handshake is waited for as long as a step may take (the 8 s step time-out).
    pace.idleDoingBoundMs = 12000;
    // A board that refuses every handshake fails 3 s after its first refusal (the line's limit; the
    // product's is the command line's connect time-out).
    pace.refusedHandshakes = true;
    pace.refusalBoundMs = 3000 + 20000;
    linerandom::PlaySeed(*this, pace, GetParam(), "Wi-Fi line", kArmCom,
                         Reopening(GetParam()) ? "; the port reopened for each board" : "; the port kept open");
}

// Between them every board kind, 2, 3 and 4 stations, the port kept open and reopened. Seed 5 found the
// board put in for a pulled one taken for it. The refused boards refuse the loader's end (seed 4) and
// the first image's end (51); each seed plays boards that refuse every handshake. The package goes away
// while no board burns (seeds 5 and 51), and is rebuilt with another layout while boards burn, then with
// its own and new bytes (seed 4).
INSTANTIATE_TEST_SUITE_P(Seeds, WifiRandomLine, ::testing::ValuesIn(linerandom::Seeds({4, 5, 51}, {30})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace wifiline
