// The USB DFU line (chip types 36 and 20) under random sequences: seeded plans of good, refused,
// silent and pulled boards, each re-enumerating in its own time (up to a slow hub's 8 s; a few past the
// station's bound, up to 25 s), many sharing one USB serial with boards at other places in some plans,
// quick and slow swaps, boards held in place and boards pulled out in the middle of their burn (in an
// image, right after the loader frame, or while the loader re-enumerates), put back with their serial
// and flash or bouncing, the line stopped and started again or its window closed and opened, the
// package away for a while or rebuilt in place, played on 2-4 stations and judged by the shared oracle
// (line_random.h, line_random_package.h).
// EMBERVOX_LINE_PLUGINS=200 with one EMBERVOX_LINE_SEED makes a run the family's soak.
#include "dfu_line_window.h"
#include "line_random.h"
#include "line_random_usb.h"
#include "line_usb.h"

#include "common/test_support.h"
#include "controllers/dfu/dfudelays.h"
#include "foundation/chiptype.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using dfuline::PlugIn;
using dfuline::UsbLine;
using linerandom::Board;
using linerandom::Edge;
using linerandom::Visit;

constexpr int kGoneAfterMs = 800;
// A board the station sent away itself (to start its loader, by its last frame) may take a slow hub's
// time to come back: the product's own bound, above the slowest board a plan draws.
constexpr int kSlowReenumerationMs = DfuDelay::kSlowReenumeration.defaultMs;
static_assert(kSlowReenumerationMs > linerandom::kSlowestReenumerationMs, "a slow board outlasts its bound");
// A board's own time away when it reboots (into its loader, after its reset), unless the plan draws
// one: this and its answer delay, well under the time after which a board that has gone counts as gone.
constexpr int kReenumerateMs = 100;
// The frame that sends the loader: the first of every burn from the start.
const QString kLoaderFrame = QStringLiteral("0x1EE1");



// A board that answers late is also slow to be opened once it shows on the bus (its first opens are
// refused, 50 ms apart): a board's own timing, not a fault of its burn.
QStringList TimingOf(const Visit& visit)
{
    const int refusedOpens = visit.answerMs / 100;
    return refusedOpens > 0 ? QStringList{QStringLiteral("openfail=%1").arg(refusedOpens)} : QStringList();
}

linerandom::Pace DfuPace()
{
    linerandom::Pace pace;
    pace.faults = {Board::Refused, Board::Silent, Board::Pulled};
    pace.edges = {Edge::AfterLoader, Edge::Reenumerating};
    // After the last image the board manifests it and re-enumerates.
    pace.laterEdges = {Edge::AfterImages};
    // The loader frame is followed at once by the board's re-enumeration: a pull lands in it.
    pace.edgeDelayMaxMs = kReenumerateMs / 2;
    // A board whose serial has been away longer than the line's re-enumeration bound (the product's
    // 3 s) is gone; one search pass more, and the station sees it.
    pace.seenAwayMs = kGoneAfterMs + 200;
    pace.beginBoundMs = 15000;
    // A board's burn waits for it twice: as it starts its loader, and after its last frame.
    pace.doingBoundMs = 30000 + 2 * linerandom::kSlowestReenumerationMs;
    pace.reenumerationTimes = true;
    pace.sharedSerials = true;
    // A twin is taken at once, whatever its twins at other places do: well before a twin's burn
    // with a slow board's two re-enumerations would let it go.
    pace.twinBeginBoundMs = 6000;
    // A few boards take longer than the station waits for them as their loader starts: each fails
    // once, and back in its loader long after is held, never sent the loader again.
    pace.slowBoundMs = kSlowReenumerationMs;
    pace.runBoundMs = 300000;
    pace.packageMoves = true;
    return pace;
}

class DfuRandomLine : public linerandom::LinePlaces,
                      public linerandom::PackagePlaces,
                      public ::testing::TestWithParam<quint32> {
protected:
    virtual int Chip() const = 0;

    void TearDown() override
    {
        window.CloseWindow();  // the stations' controllers go before the bench whose devices they hold
        usb.reset();
    }

    // Each kind of board has variants, taken in turn at each place (the first board the first). A board
    // put back, or pulled at an edge by the driver, plays none.
    QStringList FaultsOf(int place, const Visit& visit)
    {
        const int turn = plugs[static_cast<size_t>(place)]++;
        if (visit.putBack || (visit.board == Board::Pulled && visit.edge != Edge::Timed)) {
            return TimingOf(visit);
        }
        return TimingOf(visit) + KindFaults(turn, visit.board);
    }
    static QStringList KindFaults(int turn, Board board)
    {
        switch (board) {
        case Board::Good: return {};
        case Board::Refused: {
            // Each stage in turn: the first image's command frame, a block of the first image, the
            // last image's command frame, the loader's frame (the ROM refuses it).
            static const char* const kRefusals[] = {"status@frame#2=errTARGET", "status@block#3=errWRITE",
                                                    "status@frame#3=errTARGET", "status@frame#1=errTARGET"};
            return {QString::fromLatin1(kRefusals[turn % 4])};
        }
        case Board::Silent:
            // The board hangs busy, or reboots into its loader and never comes back.
            return {turn % 2 == 0 ? QStringLiteral("stuck@dnbusy") : QStringLiteral("noreturn@loader")};
        case Board::Pulled: return {QStringLiteral("unplug@block#%1").arg(2 + turn % 5)};
        case Board::Stalled:
        case Board::Held:
        case Board::WrongChip:
        case Board::HandshakeRefused: break;  // not drawn: a board refusing its first frame is a refused one
        }
        return {};
    }

    MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        const int stations = plan.Stations();
        window.WriteChip(Chip(), stations);
        plugs.assign(static_cast<size_t>(stations), 0);
        journalFrom.assign(static_cast<size_t>(stations), 0);
        std::vector<UsbLine::Place> places;
        std::vector<QString> serials;
        for (int k = 0; k < stations; ++k) {
            const Visit& first = plan.visits[static_cast<size_t>(k)].front();
            places.push_back(UsbLine::Place{FaultsOf(k, first), QString(), linerandom::ReenumerateMs(first, kReenumerateMs)});
            serials.push_back(linerandom::SerialOf(first));
        }
        usb = std::make_unique<UsbLine>(window.App().path(), places, g_frameMagic, serials);
        EXPECT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
        packagePath = dfuline::DfuLinePackage().Write(window.App());
        return window.OpenWindow(Chip(), stations, packagePath);
    }
    bool Unplug(int place) override
    {
        const bool unplugged = usb->Unplug(place);
        EXPECT_TRUE(unplugged) << usb->Error().toStdString();
        return unplugged;
    }
    MultipleBurnDlg* Reopen(const linerandom::Plan&) override { return window.OpenWindowAgain(); }
    bool Plug(int place, const Visit& visit) override
    {
        const bool plugged = usb->PlugFresh(place, FaultsOf(place, visit), linerandom::SerialOf(visit), linerandom::ReenumerateMs(visit, kReenumerateMs));
        EXPECT_TRUE(plugged) << usb->Error().toStdString();
        journalFrom[static_cast<size_t>(place)] = usb->JournalSize(place);
        return plugged;
    }
    bool PutBack(int place, const Visit& visit) override
    {
        ++plugs[static_cast<size_t>(place)];
        const bool plugged = usb->PutBack(place, TimingOf(visit), linerandom::ReenumerateMs(visit, kReenumerateMs));
        EXPECT_TRUE(plugged) << usb->Error().toStdString();
        journalFrom[static_cast<size_t>(place)] = usb->JournalSize(place);
        return plugged;
    }
    // Right after the loader frame; as the board leaves the bus to run its loader; as it has taken the
    // package's last image.
    bool AtEdge(int place, Edge edge) const override
    {
        for (const QByteArray& text : usb->JournalSince(place, journalFrom[static_cast<size_t>(place)]).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(text).object();
            const QString name = event.value(QStringLiteral("event")).toString();
            if (edge == Edge::AfterImages && PlugIn::TookImageAt(event, dfuline::DfuLinePackage().parts.back().address)) {
                return true;
            }
            if (edge == Edge::AfterLoader && name == QLatin1String("frame")
                && event.value(QStringLiteral("command")).toString().compare(kLoaderFrame, Qt::CaseInsensitive) == 0) {
                return true;
            }
            if (edge == Edge::Reenumerating && name == QLatin1String("mode")
                && event.value(QStringLiteral("why")).toString() == QLatin1String("loader")) {
                return true;
            }
        }
        return false;
    }
    // The board leaves by itself (its bench fault): nothing is left to take out.
    bool Pull(int) override { return true; }
    bool PullDue(int place) const override { return usb->PlugIns(place).last().Left(QStringLiteral("unplug")); }
    bool LeavesByItself(int) const override { return true; }
    // A board that ran its loader shows it; one that ended in its ROM looks as a fresh twin does.
    bool ToldFromTwin(int place) const override
    {
        const QStringList frames = usb->PlugIns(place).last().Frames();
        return std::any_of(frames.cbegin(), frames.cend(),
                           [](const QString& frame) { return !frame.startsWith(kLoaderFrame, Qt::CaseInsensitive); });
    }
    // A burn from the start sends the loader first.
    QList<int> Takes(int place) const override
    {
        QList<int> takes;
        for (const PlugIn& board : usb->PlugIns(place)) {
            int loaders = 0;
            for (const QString& frame : board.Frames()) {
                loaders += frame.startsWith(kLoaderFrame, Qt::CaseInsensitive) ? 1 : 0;
            }
            takes << loaders;
        }
        return takes;
    }
    bool HoldsImages(int place) const override
    {
        return dfuline::DfuLinePackage().IsIn(usb->PlugIns(place).last().flash);
    }
    QString PlaceText(int place) const override { return UsbLine::Location(place); }
    QString Package() const override { return packagePath; }
    QStringList Images() const override { return dfuline::DfuLinePackage().Names(); }
    QString AppFolder() const override { return window.App().path(); }
    QString Diagnostics(int place) const override
    {
        const QList<PlugIn> boards = usb->PlugIns(place);
        return QStringLiteral("plug-ins %1; the last: %2").arg(boards.size()).arg(boards.last().Diagnostics());
    }
    linerandom::PackagePlaces* PackageFiles() override { return this; }
    QString PackageFile() const override { return packagePath; }
    bool RebuildPackage(int version, bool otherLayout) override
    {
        return dfuline::DfuLinePackage().Write(window.App(), version, otherLayout) == packagePath;
    }
    bool HoldsVersion(int place, int version) const override
    {
        return dfuline::DfuLinePackage().IsIn(usb->PlugIns(place).last().flash, version);
    }
    QString OtherLayoutReason() const override { return QStringLiteral("has changed since it was loaded"); }

    void PlayAndReport(const char* line) { linerandom::PlaySeed(*this, DfuPace(), GetParam(), line); }

    dfuline::DfuWindowLine window{kGoneAfterMs, kSlowReenumerationMs};
    std::unique_ptr<UsbLine> usb;
    QString packagePath;
    std::vector<int> plugs;  // per place, the boards plugged in so far
    std::vector<qint64> journalFrom;  // per place, where its board in place began to journal
};

class Chip36RandomLine : public DfuRandomLine {
protected:
    int Chip() const override { return 36; }
};

class Chip20RandomLine : public DfuRandomLine {
protected:
    int Chip() const override { return 20; }
};

TEST_P(Chip36RandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("USB DFU line (chip type 36)");
}

TEST_P(Chip20RandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("USB DFU line (chip type 20)");
}

// A plan of the driver's own moves, as seed 424242's 200 boards played them: a board is pulled right
// after its loader frame, as it leaves the bus to start its loader, and a fresh board that carries its
// USB serial goes in 0.26 s later. Until the station ends the pulled board's burn it waits for that board
// to come back; a twin that shows at its place meanwhile, in its ROM as the pulled board would be, is
// that board to it, and is held as the failed one. The operator leaves the place empty from the failure
// on, until the station can see it empty, and the twin is then burnt as a fresh board.
class DfuLinePlan : public Chip36RandomLine {};

TEST_F(DfuLinePlan, ATwinPutInForABoardPulledBeforeItsLoaderRanIsBurntAsAFreshBoard)
{
    Visit pulled;
    pulled.board = Board::Pulled;
    pulled.edge = Edge::AfterLoader;
    pulled.sharedSerial = true;
    pulled.answerMs = 265;
    pulled.reenumerateMs = 3311;
    pulled.gapMs = 259;
    Visit twin;
    twin.sharedSerial = true;
    twin.reenumerateMs = 981;
    twin.stayMs = 1000;
    linerandom::Plan plan;
    plan.visits = {{pulled, twin}};
    linerandom::RandomLine driver(*this, DfuPace());
    driver.Play(plan);
    std::printf("USB DFU line (chip type 36), a twin put in for a board pulled before its loader ran: %s\n",
                driver.Agreement().c_str());
}

std::string SeedName(const ::testing::TestParamInfo<quint32>& info)
{
    return std::to_string(info.param);
}

// Seeds 11 (2 stations) and 17 (3 stations) play boards re-enumerating in up to 4 s, and (17) twins
// that share one serial: it found a fresh board that refused its first open taken only once the board
// pulled at its pass counted as gone. Seed 20 (3 stations) plays twins, 13 of 14 boards, re-enumerating
// in up to 8 s, four of them silent. Refused boards refuse the first image's frame (seeds 4, 17) and the
// loader's frame, which the board's ROM refuses (20). The package
// goes away while no board burns (11) or while boards burn (17); seed 4 rebuilds it with another layout
// while boards burn, then with its own and new bytes.
INSTANTIATE_TEST_SUITE_P(Seeds, Chip36RandomLine, ::testing::ValuesIn(linerandom::Seeds({4, 17, 20}, {11})), SeedName);
INSTANTIATE_TEST_SUITE_P(Seeds, Chip20RandomLine, ::testing::ValuesIn(linerandom::Seeds({20}, {4, 11, 17})), SeedName);

}  // namespace
