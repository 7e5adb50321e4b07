// The COM-then-DFU line (chip type 41) under random sequences: seeded plans of good, refused, silent
// and pulled boards (faults on either side of a board: its serial side, which takes the loader, or its
// USB side, which takes the images), each starting up in its own time and its USB side re-enumerating
// in its own (up to a slow hub's 8 s), many USB sides sharing one serial in some plans, quick and slow swaps, boards
// held in place and boards pulled out in the middle of their burn (in the loader or an image, right
// after the loader, as the USB side appears, at the first DFU frame), put back or bouncing, the line
// stopped and started again or its window closed and opened, the package away for a while or rebuilt in
// place, played on 2-4 stations and judged by the shared oracle (line_random.h, line_random_package.h).
// EMBERVOX_LINE_PLUGINS=200 with one EMBERVOX_LINE_SEED makes a run the family's soak.
#include "comdfu_line_window.h"
#include "line_random.h"
#include "line_random_usb.h"
#include "line_usb.h"

#include "common/test_support.h"
#include "controllers/dfu/dfudelays.h"
#include "foundation/chiptype.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using comdfuline::SerialPlugIn;
using dfuline::PlugIn;
using dfuline::UsbLine;
using linerandom::Board;
using linerandom::Edge;
using linerandom::Visit;

constexpr int kGoneAfterMs = 1500;
// A board's USB side the station sent away itself (its switch, its last frame) may take a slow hub's
// time to show: the product's own bound, above the slowest board a plan draws.
constexpr int kSlowReenumerationMs = DfuDelay::kSlowReenumeration.defaultMs;
static_assert(kSlowReenumerationMs > linerandom::kSlowestReenumerationMs, "a slow board outlasts its bound");
// A board's USB side is away this long, and its answer delay, when it reboots after its images, unless
// the plan draws its own time.
constexpr int kReenumerateMs = 100;

constexpr int kWaiting = -3;
constexpr int kNotStarted = 1;

// A board's faults, on each of its sides.
struct Sides {
    QStringList serial;
    QStringList usb;
    bool pulledBySerial = false;  // the board is pulled out as a whole while its loader goes in
};

bool OnSerialSide(const Sides& sides)
{
    return std::any_of(sides.serial.cbegin(), sides.serial.cend(),
                       [](const QString& fault) { return !fault.startsWith(QLatin1String("boot=")); });
}

class ComDfuRandomLine : public linerandom::LinePlaces,
                         public linerandom::PackagePlaces,
                         public ::testing::TestWithParam<quint32> {
protected:
    void TearDown() override
    {
        window.CloseWindow();  // the stations' controllers go before the boards they hold
        usb.reset();
    }

    // Each kind of board has a variant on each side, taken in turn at each place; the first board of a
    // place is in place when its simulator starts, so it takes the USB variant. A board put back plays
    // none; one pulled at an edge by the driver none either, and ends on its serial side unless the DFU
    // stage has taken it. Each starts up in its own time.
    Sides FaultsOf(int place, const Visit& visit)
    {
        const int turn = plugs[static_cast<size_t>(place)]++;
        const bool serialSide = turn % 2 == 1;
        Sides sides;
        sides.serial << QStringLiteral("boot=%1").arg(visit.answerMs);
        // A board that answers late is also slow to be opened once its USB side shows (its first opens
        // are refused, 50 ms apart).
        if (visit.answerMs >= 100) {
            sides.usb << QStringLiteral("openfail=%1").arg(visit.answerMs / 100);
        }
        const Board board = visit.putBack ? Board::Good : visit.board;
        if (board == Board::Pulled && visit.edge != Edge::Timed) {
            pulledBySerial[static_cast<size_t>(place)] = false;
            endedOnSerialSide[static_cast<size_t>(place)] = visit.edge == Edge::AfterLoader || visit.edge == Edge::UsbAppears;
            return sides;
        }
        switch (board) {
        case Board::Good: break;
        case Board::Refused: {
            // Each stage of each side in turn, as refused boards come to the side at this place: the
            // serial side refuses the loader's end (A5 01, which ends the burn at once), or the switch to
            // USB DFU; the USB side refuses the first image's frame, or the last image's block.
            const int refusal = refusedOnSide[static_cast<size_t>(place)][serialSide ? 1 : 0]++;
            if (serialSide) {
                sides.serial << (refusal % 2 == 0 ? QStringLiteral("refuse@end#1") : QStringLiteral("refuse@dfu"));
            } else {
                sides.usb << (refusal % 2 == 0 ? QStringLiteral("status@frame#1=errTARGET")
                                               : QStringLiteral("status@block#4=errWRITE"));
            }
            break;
        }
        case Board::Silent:
            // The USB side hangs busy, or the serial side falls silent in the middle of the loader.
            if (serialSide) {
                sides.serial << QStringLiteral("silent@blk2");
            } else {
                sides.usb << QStringLiteral("stuck@dnbusy");
            }
            break;
        case Board::Pulled:
            if (serialSide) {
                sides.serial << QStringLiteral("late@blk2:3000");  // the loader goes in slowly: pulled meanwhile
                sides.pulledBySerial = true;
            } else {
                sides.usb << QStringLiteral("unplug@block#%1").arg(1 + (turn / 2) % 4);
            }
            break;
        case Board::HandshakeRefused: sides.serial << QStringLiteral("refuse@hs"); break;
        case Board::Stalled:
        case Board::Held:
        case Board::WrongChip: break;
        }
        pulledBySerial[static_cast<size_t>(place)] = sides.pulledBySerial;
        endedOnSerialSide[static_cast<size_t>(place)] = OnSerialSide(sides);
        return sides;
    }

    MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        const int stations = plan.Stations();
        EXPECT_TRUE(window.MakePlaces(stations));
        plugs.assign(static_cast<size_t>(stations), 0);
        refusedOnSide.assign(static_cast<size_t>(stations), {0, 0});
        pulledBySerial.assign(static_cast<size_t>(stations), false);
        endedOnSerialSide.assign(static_cast<size_t>(stations), false);
        serialFrom.assign(static_cast<size_t>(stations), 0);
        usbFrom.assign(static_cast<size_t>(stations), 0);
        std::vector<UsbLine::Place> places;
        std::vector<QString> serials;
        for (int k = 0; k < stations; ++k) {
            const Visit& first = plan.visits[static_cast<size_t>(k)].front();
            const Sides sides = FaultsOf(k, first);
            places.push_back(UsbLine::Place{sides.usb, window.PresentFile(k), linerandom::ReenumerateMs(first, kReenumerateMs)});
            serials.push_back(linerandom::SerialOf(first));
        }
        usb = std::make_unique<UsbLine>(window.App().path(), places, g_frameMagic, serials);
        EXPECT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
        packagePath = comdfuline::ComDfuLinePackage().Write(window.App());
        line = window.OpenWindow(stations, packagePath, false);
        return line;
    }
    bool Unplug(int place) override
    {
        const bool serial = window.Serial(place).Unplug();
        const bool unplugged = usb->Unplug(place);
        EXPECT_TRUE(serial && unplugged) << usb->Error().toStdString();
        return serial && unplugged;
    }
    MultipleBurnDlg* Reopen(const linerandom::Plan&) override
    {
        line = window.OpenWindowAgain(false);
        return line;
    }
    bool Plug(int place, const Visit& visit) override { return PutIn(place, visit, false); }
    bool PutBack(int place, const Visit& visit) override { return PutIn(place, visit, true); }
    // Right after the loader (its serial side took it whole); as its USB side appears; at its first DFU
    // frame; as its USB side has taken the last image.
    bool AtEdge(int place, Edge edge) const override
    {
        const bool serialSide = edge == Edge::AfterLoader;
        const QByteArray journal = serialSide ? window.Serial(place).JournalSince(serialFrom[static_cast<size_t>(place)])
                                              : usb->JournalSince(place, usbFrom[static_cast<size_t>(place)]);
        for (const QByteArray& text : journal.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(text).object();
            if (serialSide) {
                if (event.value(QStringLiteral("ev")).toString() == QLatin1String("file")
                    && event.value(QStringLiteral("target")).toString() == QLatin1String("loader")
                    && event.value(QStringLiteral("ok")).toBool()) {
                    return true;
                }
                continue;
            }
            const QString name = event.value(QStringLiteral("event")).toString();
            if (edge == Edge::AfterImages && PlugIn::TookImageAt(event, comdfuline::ComDfuLinePackage().parts.back().address)) {
                return true;
            }
            if ((edge == Edge::UsbAppears && name == QLatin1String("mode")
                 && event.value(QStringLiteral("why")).toString() == QLatin1String("appeared"))
                || (edge == Edge::FirstDfuFrame && name == QLatin1String("frame"))) {
                return true;
            }
        }
        return false;
    }
    // A board whose turn ended on its serial side (or before its USB side showed) is watched there, and
    // a fresh board put in before the station has seen the place empty cannot be told from it (a hung
    // board's line is even restarted, so it answers from its boot ROM): after such a board the operator
    // puts the next one in once the station has seen its place empty.
    bool ReadyForNextBoard(int place) const override
    {
        if (!endedOnSerialSide[static_cast<size_t>(place)]) {
            return true;
        }
        const int result = line->Stations().at(place)->GetResult();
        return result == kWaiting || result == kNotStarted;  // an empty station may be marked
    }
    bool PutIn(int place, const Visit& visit, bool back)
    {
        // The serial side first: a board powered on by a port that is open takes the USB side of the
        // board before it off the bus, as the real board's would be off.
        const Sides sides = FaultsOf(place, visit);
        const int reenumerateMs = linerandom::ReenumerateMs(visit, kReenumerateMs);
        const bool serial = back ? window.Serial(place).PutBack(sides.serial) : window.Serial(place).Plug(sides.serial);
        // A board powered on by a port that is closed starts as well: its USB side is off the bus until
        // its serial side switches (else a twin's USB side would show at once, as the ended board's).
        QFile::remove(window.PresentFile(place));
        const bool plugged = back ? usb->PutBack(place, sides.usb, reenumerateMs) : usb->PlugFresh(place, sides.usb, linerandom::SerialOf(visit), reenumerateMs);
        EXPECT_TRUE(serial && plugged) << usb->Error().toStdString();
        serialFrom[static_cast<size_t>(place)] = window.Serial(place).JournalSize();
        usbFrom[static_cast<size_t>(place)] = usb->JournalSize(place);
        return serial && plugged;
    }
    bool Pull(int place) override
    {
        if (!pulledBySerial[static_cast<size_t>(place)]) {
            return window.Serial(place).Unplug();  // its USB side has left by itself
        }
        const bool serial = window.Serial(place).Unplug();
        return usb->Unplug(place) && serial;
    }
    bool PullDue(int place) const override
    {
        return pulledBySerial[static_cast<size_t>(place)] || usb->PlugIns(place).last().Left(QStringLiteral("unplug"));
    }
    bool LeavesByItself(int place) const override { return !pulledBySerial[static_cast<size_t>(place)]; }
    // A burn from the start begins with the loader on the board's serial side.
    QList<int> Takes(int place) const override
    {
        QList<int> takes;
        for (const SerialPlugIn& board : window.Serial(place).PlugIns()) {
            takes << board.begun;
        }
        return takes;
    }
    bool HoldsImages(int place) const override
    {
        return comdfuline::ComDfuLinePackage().IsIn(usb->PlugIns(place).last().flash);
    }
    QString PlaceText(int place) const override { return comdfuline::ComDfuWindowLine::PortText(place); }
    QString Package() const override { return packagePath; }
    QStringList Images() const override { return comdfuline::ComDfuLinePackage().Names(); }
    QString AppFolder() const override { return window.App().path(); }
    QString Diagnostics(int place) const override
    {
        const QList<PlugIn> boards = usb->PlugIns(place);
        return QStringLiteral("plug-ins %1; the last: %2\n  %3")
            .arg(boards.size())
            .arg(boards.last().Diagnostics(), window.Serial(place).Diagnostics(true).left(4000));
    }
    linerandom::PackagePlaces* PackageFiles() override { return this; }
    QString PackageFile() const override { return packagePath; }
    bool RebuildPackage(int version, bool otherLayout) override
    {
        return comdfuline::ComDfuLinePackage().Write(window.App(), version, otherLayout) == packagePath;
    }
    bool HoldsVersion(int place, int version) const override
    {
        return comdfuline::ComDfuLinePackage().IsIn(usb->PlugIns(place).last().flash, version);
    }
    QString OtherLayoutReason() const override { return QStringLiteral("has changed since it was loaded"); }
    // A board refused for its package is held by its serial side, like one that failed there.
    void MayBeRefused(int place) override { endedOnSerialSide[static_cast<size_t>(place)] = true; }

    // The serial stages keep the start-up line settings after the loader. With the switch the shipped
    // chip table asks for, a board taken out right after its loader keeps its station at "Doing" until
    // the wait for the switch's reply (30 s) runs out: longer than this line's bounds for a board that
    // ended on its serial side (the driver's wait for its place to be ready, the pace's idle "Doing").
    comdfuline::ComDfuWindowLine window{kGoneAfterMs, comdfuline::kChip, kSlowReenumerationMs, false};
    std::unique_ptr<UsbLine> usb;
    MultipleBurnDlg* line = nullptr;
    QString packagePath;
    std::vector<int> plugs;             // per place, the boards plugged in so far
    std::vector<std::array<int, 2>> refusedOnSide;  // per place, the refused boards so far on its USB, serial side
    std::vector<bool> pulledBySerial;     // per place, its board is to be pulled out as a whole
    std::vector<bool> endedOnSerialSide;  // per place, its board fails on its serial side
    std::vector<qint64> serialFrom;       // per place, where its board in place began to journal (serial side)
    std::vector<qint64> usbFrom;          // the same, USB side
};

linerandom::Pace ComDfuPace()
{
    linerandom::Pace pace;
    pace.faults = {Board::Refused, Board::Silent, Board::Pulled};
    pace.edges = {Edge::AfterLoader, Edge::UsbAppears, Edge::FirstDfuFrame};
    // After the last image the board's USB side manifests it and re-enumerates.
    pace.laterEdges = {Edge::AfterImages};
    // The USB side takes its images within some 50 ms of appearing.
    pace.edgeDelayMaxMs = 15;
    // The DFU stage holds a board whose USB side has been away less than the line's re-enumeration
    // bound (the product's 3 s); the serial stage sees a serial side away for a probe or two.
    pace.seenAwayMs = kGoneAfterMs + 200;
    // A passed board taken out before its USB side was back from its last frame is awaited up to the
    // line's re-enumeration bound from that frame, and a board's USB side away as long as the line's
    // time after which it counts as gone, before the serial stage looks for the next board.
    pace.endedWaitMs = kSlowReenumerationMs + kGoneAfterMs;
    // After a board that passed and was taken out before its USB side was back from its last frame,
    // the DFU stage waits a slow hub's time before the serial stage looks for the next board.
    pace.beginBoundMs = 15000 + kSlowReenumerationMs;
    // A board's burn waits for its USB side twice: after its switch, and after its last frame.
    pace.doingBoundMs = 40000 + 2 * linerandom::kSlowestReenumerationMs;
    pace.reenumerationTimes = true;
    pace.sharedSerials = true;
    pace.runBoundMs = 300000;
    pace.packageMoves = true;
    // A station says "Doing" once a board's serial side answers, and begins at the loader's first
    // block: a board that bounced in that handshake is waited for as long as a step may take.
    pace.idleDoingBoundMs = 12000;
    // A board refused for its package fails as its serial side answers: it may have been asked for the
    // loader, which it never gets whole.
    pace.packageReadAfterTake = true;
    // A board whose serial side refuses every handshake fails 3 s after its first refusal (the line's
    // limit; the product's is the command line's connect time-out), its package taken as it first refuses.
    pace.refusedHandshakes = true;
    pace.refusalBoundMs = 3000 + 20000;
    pace.refusalReadsPackage = true;
    return pace;
}

TEST_P(ComDfuRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    linerandom::PlaySeed(*this, ComDfuPace(), GetParam(), "COM-then-DFU line (chip type 41)");
}

// A plan of the driver's own moves, as seed 8128's 200 boards played them: a board passes, its USB side
// away for 5 s after its last frame; it is taken out a second later and put back at once. Its station
// still waits for that USB side, up to the line's re-enumeration bound, before it sees the place free
// and takes the board in place from the start, as a fresh one; the board stays a while after that
// burn, then a fresh board goes in. The driver waits for the station to have seen the place free
// before it judges the board put back held, so each record goes to its own board.
class ComDfuLinePlan : public ComDfuRandomLine {};

TEST_F(ComDfuLinePlan, ABoardPutBackWhileItsStationWaitsForItsUsbSideIsTakenFromTheStart)
{
    linerandom::Visit passed;
    passed.reenumerateMs = 5000;
    passed.stayMs = 1000;
    passed.gapMs = 300;
    linerandom::Visit back = passed;
    back.putBack = true;
    back.stayMs = 6500;
    linerandom::Visit next;
    linerandom::Plan plan;
    plan.visits = {{passed, back, next}};
    linerandom::RandomLine driver(*this, ComDfuPace());
    driver.Play(plan);
    std::printf("COM-then-DFU line (chip type 41), a board put back while its USB side is awaited: %s\n",
                driver.Agreement().c_str());
}

// Seed 6263's moves, at two places: a board whose USB side is to leave by itself at its second block
// (after a slow hub's re-enumeration of 8 s) begins at place 0 as a board pulled in its loader goes in
// at place 1, answering 2 s later. The driver keeps looking at place 1 while place 0's board has not
// left yet: the board at place 1 is pulled in its slow loader, fails, and the board after it passes.
TEST_F(ComDfuLinePlan, ABoardPulledInItsLoaderIsPulledWhileAnotherPlacesBoardIsStillToLeave)
{
    linerandom::Visit quick;
    quick.stayMs = 1000;
    quick.gapMs = 100;
    linerandom::Visit leaves;  // its USB side leaves by itself at its second block
    leaves.board = Board::Pulled;
    leaves.reenumerateMs = 9500;
    leaves.gapMs = 300;
    linerandom::Visit before;
    before.stayMs = 2200;
    before.gapMs = 100;
    linerandom::Visit pulled;  // pulled on its serial side: its loader's second block is held 3 s
    pulled.board = Board::Pulled;
    pulled.answerMs = 3000;
    pulled.gapMs = 300;
    linerandom::Visit next;
    linerandom::Plan plan;
    plan.visits = {{quick, quick, leaves, next}, {before, pulled, next}};
    linerandom::RandomLine driver(*this, ComDfuPace());
    driver.Play(plan);
    std::printf("COM-then-DFU line (chip type 41), a pull while another place's board is still to leave: %s\n",
                driver.Agreement().c_str());
}

// Seed 11 found a board whose switch to USB DFU was refused burnt again and again while it stayed (when
// its refused board on the serial side refused the switch), and a board refused for its package left
// saying "Doing" while it was held; seed 17 plays USB sides that share one serial; seed 20 twins, 13 of
// 14 boards, whose USB sides re-enumerate in up to 8 s, four of them silent. Refused boards refuse the
// first image's frame (seeds 4, 11, 17), the last image's block (11) and the loader's end (11, 20). The
// package goes away (11: while no board burns, 17: while boards burn), and is rebuilt with another layout
// while boards burn, then with its own and new bytes (seed 4). Seed 47 plays a board whose serial side
// refuses every handshake, among four stations whose USB sides share a serial, with the package away.
INSTANTIATE_TEST_SUITE_P(Seeds, ComDfuRandomLine, ::testing::ValuesIn(linerandom::Seeds({4, 17, 20, 47}, {11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
