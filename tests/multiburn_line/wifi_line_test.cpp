// The Wi-Fi production line: the multi-station window opened from the Wi-Fi window, its stations on
// board simulators whose boards are swapped as an operator or a fixture does. Each row runs a sequence
// of plug-ins, failures and swaps, then checks that every board plugged in was burnt exactly once (the
// boards' journals), counted once (the window's figures), recorded once (optLog) and shown once on its
// tile, and that an empty station shows that it waits.
#include "wifi_line_fixture.h"

#include "line_tiles.h"

#include "common/burnrecords.h"

#include "../multiburn/arm_settings.h"
#include "../multiburn/pty_peer.h"
#include "../multiburn/station_fixtures.h"

#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlg.h"

#include <QElapsedTimer>
#include <QPair>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using stationtest::Child;
using wifiline::BoardPlace;
using recordstest::BurnRecord;
using wifiline::PlugIn;
using wifiline::kFirstCom;

// Bounds that only stop a hang: a loaded machine running the sanitizer build is slow, never stuck.
constexpr int kBurnBoundMs = 120000;
constexpr int kHoldBoundMs = 60000;
// A board left in place after its result is watched for this many probes.
constexpr int kHeldProbes = 10;

enum class Outcome { Pass, Fail };

// A board: its simulator faults (space separated), how its burn must end, and how many transfers its
// burn begins (a board that refuses every handshake is sent nothing).
struct Board {
    const char* faults;
    Outcome outcome;
    int burns = 1;
};
const Board kGood{"", Outcome::Pass};

struct Step {
    enum Kind {
        Results,     // every board in place has its result
        Stays,       // the station's board stays after its result: the station watches it for a while
        StaysStall,  // ... past the moment its stalled answer would have gone out (gapMs after its first
                     // fault acted)
        Swap,        // the board is taken out, the place stays empty for gapMs, the next board goes in
        SwapAll,     // every board is taken out, the places stay empty for gapMs, the next boards go in
                     // together (station `station`'s is `odd`)
        TakenOut,    // the board is taken out and its place left empty: the station says it waits
        PutIn,       // a board goes into the empty place
        Return,      // the place's port went with its board; it comes back with the next board
        Pull,        // the board is taken out once its fault acts (in the middle of its burn); once its
                     // failure is recorded, the next board goes in after gapMs
        PullEarly,   // ... the next board goes in gapMs after the pull, whether the failure shows yet or not
        ArmSent,     // the robotic arm on COM`com` has received exactly these commands so far
        ArmSentAsBatchEnds,  // ... and the last of them came as the batch's last result did, not before
        ArmSettings,  // the operator changes the arm's settings (accepted, or refused with a box)
        Reconnect,   // "Disconnect all", then "Connect all" once it is offered again; with gapMs, the
                     // station's board is swapped in between (taken out, and the next put in gapMs
                     // after the station has let its port go)
        RecordWithin,  // the station's board has its record within boundMs of this step
    } kind;
    int station = 0;
    int gapMs = 0;
    Board next{kGood};
    const char* commands = nullptr;
    int com = 5;
    stationtest::ArmChange change{};
    bool accepted = true;
    Board odd{kGood};
    int boundMs = 0;  // Pull: the pulled board's record comes within it (0: the row's burn bound)
};

struct Row {
    const char* name;
    bool reopen;
    std::vector<Board> first;  // one per station, in place when "Connect all" is clicked
    std::vector<Step> steps;
    bool arm = false;  // a robotic arm on COM5: "P" after a batch that passed, else "F"
    bool armTicked = true;    // "use" ticked at "Connect all" (else only configured)
    bool secondArmPort = false;  // COM6 is there for the arm too
    // A station's board that refuses every handshake fails after this long (the product's is the
    // command line's connect time-out, 60 s).
    int refusalLimitMs = 3000;
};

// Rows are named by their name alone in the test list.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

Step Results() { return Step{Step::Results}; }
Step Stays(int station) { return Step{Step::Stays, station}; }
Step StaysStall(int station, int stallMs) { return Step{Step::StaysStall, station, stallMs}; }
Step SwapIn(int station, int gapMs, Board next = kGood) { return Step{Step::Swap, station, gapMs, next}; }
Step TakenOut(int station) { return Step{Step::TakenOut, station}; }
Step PutIn(int station, Board next = kGood) { return Step{Step::PutIn, station, 0, next}; }
Step SwapAll(int gapMs, Board next, int oddStation = -1, Board odd = kGood)
{
    Step step{Step::SwapAll, oddStation, gapMs, next};
    step.odd = odd;
    return step;
}
// The simulator (the adapter that comes with the board) leaves; once the station waits, a new one comes.
Step AdapterReturns(int station, Board next = kGood) { return Step{Step::Return, station, 0, next}; }
// The station's board is pulled in the middle of its burn; the next goes in `gapMs` after its failure.
Step PulledThenSwapIn(int station, int gapMs, Board next = kGood, int recordBoundMs = 0)
{
    Step step{Step::Pull, station, gapMs, next};
    step.boundMs = recordBoundMs;
    return step;
}
// The station's board is pulled once its fault acts; the next goes in `gapMs` after the pull.
Step PulledThenSwapInEarly(int station, int gapMs, Board next = kGood)
{
    return Step{Step::PullEarly, station, gapMs, next};
}
Step RecordWithin(int station, int boundMs)
{
    Step step{Step::RecordWithin, station};
    step.boundMs = boundMs;
    return step;
}
Step ArmSent(const char* commands, int com = 5) { return Step{Step::ArmSent, 0, 0, kGood, commands, com}; }
Step ArmSentAsBatchEnds(const char* commands, int com = 5)
{
    return Step{Step::ArmSentAsBatchEnds, 0, 0, kGood, commands, com};
}
Step ArmSettings(const stationtest::ArmChange& change, bool accepted = true)
{
    return Step{Step::ArmSettings, 0, 0, kGood, nullptr, 5, change, accepted};
}
using stationtest::ArmPort;
using stationtest::ArmUse;
Step Reconnect() { return Step{Step::Reconnect}; }
Step ReconnectSwapping(int station, int gapMs, Board next = kGood) { return Step{Step::Reconnect, station, gapMs, next}; }

constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 3000;
constexpr int kStallMs = 11000;

const Board kRefusedCommand{"refuse@cmd#1", Outcome::Fail};
const Board kRefusedImageEnd{"refuse@end#2", Outcome::Fail};
const Board kLoaderEndStatusZero{"status0@end#1", Outcome::Fail};
// The first image stalls at its second block for longer than the step time-out, then answers.
const Board kStalledImage{"stall@blk2#2:11000", Outcome::Fail};
// The line is cut in the first image: the port's device goes away with the board.
const Board kCutLine{"disconnect@blk2#2", Outcome::Fail};
// The first image waits at its second block (the board is pulled out meanwhile).
const Board kSlowImage{"late@blk2#2:4000", Outcome::Fail};
constexpr int kAtOnceMs = 100;
// The loader falls silent at its third block: the board's turn ends when the wait runs out.
const Board kSilentLoader{"silent@blk3", Outcome::Fail};
// A good board whose first image waits a while at its second block (the other station's board leaves
// meanwhile).
const Board kSlowGood{"late@blk2#2:1500", Outcome::Pass};
// Boards a batch swaps in together, each burnt a while, so that no station's board ends before every
// station has begun its own: a good one and one refused at the end of its first image.
const Board kSlowRefused{"late@blk2#2:1500 refuse@end#2", Outcome::Fail};
// A good board in place at "Connect all" that answers its station 5 s after the station has opened its
// port: every station says it waits before any board begins, however slowly a loaded machine connects
// them, so the first batch holds every station's first board (a board that began before the last
// station said so would belong to no batch).
const Board kGoodAnsweringLate{"boot=5000", Outcome::Pass};
// The board refuses every handshake: it is sent nothing, and fails within the refusal limit.
const Board kRefusedHandshake{"refuse@hs", Outcome::Fail, 0};
// ... on a line at 115200 baud: its answers come a few bytes at a time, as a UART delivers them (only
// for a board in place when the simulator starts; `rate=` is not a board's fault).
const Board kRefusedHandshakeAt115200{"refuse@hs rate=11520", Outcome::Fail, 0};
// The refusal limit of a row (3 s) or the product's (60 s), and how soon past it a loaded machine
// writes the refusing board's record; a pulled refusing board's record comes well before the limit.
constexpr int kProductRefusalLimitMs = 60000;
constexpr int kRefusalRecordBoundMs = 3000 + 20000;
constexpr int kPulledRefusingRecordBoundMs = 20000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const bool reopen : {false, true}) {
        // Boards refused by the board itself end their turn; each stays a while (not burnt again), then
        // a good board is swapped in, quickly or slowly; the fourth board stays in place all along.
        rows.push_back(Row{reopen ? "RefusedBoardsReopening" : "RefusedBoards", reopen,
                           {kRefusedCommand, kRefusedImageEnd, kLoaderEndStatusZero, kGood},
                           {Results(), Stays(0), Stays(1), Stays(2), SwapIn(0, kQuickSwapMs),
                            SwapIn(1, kSlowSwapMs), SwapIn(2, kQuickSwapMs), Results(), Stays(3)}});
        // A board that times out is not burnt again when its stalled answer finally goes out; a good
        // board swapped in quickly is burnt once.
        rows.push_back(Row{reopen ? "TimedOutBoardReopening" : "TimedOutBoard", reopen, {kStalledImage, kGood},
                           {Results(), StaysStall(0, kStallMs), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs),
                            Results()}});
        // Quick and slow swaps through several batches, while one board stays in place all along.
        rows.push_back(Row{reopen ? "SwapsReopening" : "Swaps", reopen, {kGood, kGood, kGood},
                           {Results(), SwapIn(0, kQuickSwapMs), Results(), SwapIn(1, kSlowSwapMs),
                            SwapIn(0, kQuickSwapMs), Results(), Stays(2), SwapIn(0, kSlowSwapMs),
                            SwapIn(1, kQuickSwapMs), Results(), Stays(2)}});
        // An adapter that comes and goes with its board: the port's device leaves after a pass and in
        // the middle of a burn, and the station burns the board it brings back.
        rows.push_back(Row{reopen ? "AdapterLeavesReopening" : "AdapterLeaves", reopen, {kGood, kCutLine},
                           {Results(), AdapterReturns(0), AdapterReturns(1), Results()}});
        // A board pulled out in the middle of its burn has ended its turn: the board put in as soon as
        // its failure shows is a new board and is burnt (the other station's board stays all along).
        rows.push_back(Row{reopen ? "PulledBoardReopening" : "PulledBoard", reopen, {kSlowImage, kGood},
                           {PulledThenSwapIn(0, kAtOnceMs, kSlowImage), PulledThenSwapIn(0, kSlowSwapMs), Results(),
                            Stays(1)}});
    }
    // A failure on each station and a hold; then both get good boards, the second one after a while
    // (its place is empty when the first one's board passes, so it is marked as never started), and it
    // keeps its passed board while the first is swapped four times: it is never marked again, nor told
    // to wait, for those boards.
    rows.push_back(Row{"AFailurePairThenAHold", false, {kRefusedCommand, kSilentLoader},
                       {Results(), Stays(0), Stays(1), SwapIn(0, kQuickSwapMs, kSlowGood), SwapIn(1, 8000), Results(),
                        SwapIn(0, kQuickSwapMs), Results(), SwapIn(0, kQuickSwapMs), Results(), SwapIn(0, kQuickSwapMs),
                        Results(), SwapIn(0, kQuickSwapMs), Results(), Stays(1)}});
    // "Disconnect all" then "Connect all" with ended boards in place: each station still watched its
    // board meanwhile, so it holds it again (not burnt again) and burns the next board once it has
    // left. A board swapped while the stations were stopped is a new board and is burnt.
    rows.push_back(Row{"HeldBoardsStayHeldThroughDisconnectAll", false, {kGood, kRefusedCommand},
                       {Results(), Stays(0), Stays(1), Reconnect(), Stays(0), Stays(1), SwapIn(0, kSlowSwapMs),
                        SwapIn(1, kQuickSwapMs), Results(), Stays(0)}});
    // A board that refuses every handshake is failed once, with its record, within the refusal limit:
    // in place at "Connect all", and put in at a station waiting for its next board. It is held like
    // any ended board, and the good board swapped in next is burnt.
    rows.push_back(Row{"RefusedHandshakeIsFailedOnce", false, {kRefusedHandshake, kGood},
                       {RecordWithin(0, kRefusalRecordBoundMs), Results(), Stays(0), SwapIn(1, kQuickSwapMs, kRefusedHandshake),
                        RecordWithin(1, kRefusalRecordBoundMs), Stays(1), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs),
                        Results(), Stays(0), Stays(1)}});
    // On a line at 115200 baud the refusing board is held as well: each probe's answer arrives in pieces,
    // and is taken whole, so the board is never taken for gone and failed again (watched past twice the
    // refusal limit from its first refusal).
    rows.push_back(Row{"RefusedHandshakeAt115200IsFailedOnce", false, {kRefusedHandshakeAt115200, kGood},
                       {RecordWithin(0, kRefusalRecordBoundMs), Results(), StaysStall(0, 8000), Stays(1)}});
    // A refusing board taken out long before the product's limit has left: it fails at once, and the
    // board put in after its failure shows is burnt.
    Row pulled{"RefusingBoardPulledFailsAtOnce", false, {kRefusedHandshake, kGood},
               {PulledThenSwapIn(0, kAtOnceMs, kGood, kPulledRefusingRecordBoundMs), Results(), Stays(0), Stays(1)}};
    pulled.refusalLimitMs = kProductRefusalLimitMs;
    rows.push_back(pulled);
    // The good board put in soon after a refusing board was pulled (while its place is probed, before or
    // just after the refusing board's failure shows) accepts the probe the refusing board refused: it is
    // a new board and is burnt.
    const std::pair<int, const char*> soon[] = {{1000, "GoodBoardPutIn1000MsAfterARefusingOneLeftIsBurnt"},
                                                {1600, "GoodBoardPutIn1600MsAfterARefusingOneLeftIsBurnt"}};
    for (const auto& [gapMs, name] : soon) {
        Row early{name, false, {kRefusedHandshake, kGood}, {PulledThenSwapInEarly(0, gapMs), Results(), Stays(0), Stays(1)}};
        early.refusalLimitMs = kProductRefusalLimitMs;
        rows.push_back(early);
    }
    rows.push_back(Row{"ABoardSwappedWhileDisconnectedIsBurnt", true, {kGood, kGood},
                       {Results(), Stays(0), ReconnectSwapping(0, 1000), Results(), Stays(0), Stays(1)}});
    // The arm gets one command per batch, each station counted once: one station swapped again and
    // again while the others keep their boards fills no batch on its own (its boards belong to the
    // batches to come). Then every board is swapped, one of them faulty.
    rows.push_back(Row{"ArmOneCommandPerBatch", false,
                       {kGoodAnsweringLate, kGoodAnsweringLate, kGoodAnsweringLate, kGoodAnsweringLate},
                       {Results(), ArmSent("P"), SwapIn(0, kQuickSwapMs), Results(), SwapIn(0, kSlowSwapMs), Results(),
                        SwapIn(0, kQuickSwapMs), Results(), SwapIn(0, kQuickSwapMs), Results(), Stays(1), Stays(2),
                        Stays(3), ArmSent("P"), SwapIn(1, kQuickSwapMs, kRefusedCommand), SwapIn(2, kQuickSwapMs),
                        SwapIn(3, kSlowSwapMs), Results(), ArmSent("PF"), Stays(0), ArmSent("PF")},
                       true});
    // The arm configured but not ticked; the first batch passes; "use" is ticked while the line runs.
    // Neither the tick nor the swap brings a command; the next batch's boards get exactly one PASS, as
    // their batch ends.
    Row ticked{"ArmTickedWhileConnectedSendsNothingForTheBatchBefore", false, {kGoodAnsweringLate, kGoodAnsweringLate},
               {Results(), ArmSent(""), ArmSettings(ArmUse(true)), ArmSent(""), SwapAll(kSlowSwapMs, kSlowGood),
                ArmSent(""), Results(), ArmSentAsBatchEnds("P"), Stays(0), Stays(1), ArmSent("P")},
               true};
    ticked.armTicked = false;
    rows.push_back(ticked);
    // Unticked for a batch and ticked again, moved to COM6 with other texts, a station's port refused:
    // each batch that ends with the arm in use gets one command, as it ends, on the port and with the
    // texts of that moment; the batch that ended unticked gets none, then or later.
    Row changed{"ArmSettingsChangedBetweenBatches", false, {kGoodAnsweringLate, kGoodAnsweringLate},
                {Results(), ArmSent("P"), ArmSettings(ArmUse(false)), SwapAll(kQuickSwapMs, kSlowGood), Results(),
                 Stays(0), ArmSent("P"), ArmSettings(ArmUse(true)), SwapAll(kQuickSwapMs, kSlowGood), Results(),
                 ArmSentAsBatchEnds("PP"), ArmSettings(ArmPort(6, "Q", "G")),
                 SwapAll(kQuickSwapMs, kSlowGood, 0, kSlowRefused), Results(), ArmSentAsBatchEnds("G", 6),
                 ArmSettings(ArmPort(kFirstCom), false), SwapAll(kQuickSwapMs, kSlowGood), Results(),
                 ArmSentAsBatchEnds("GQ", 6), Stays(0), Stays(1), ArmSent("PP"), ArmSent("GQ", 6)},
                true};
    changed.secondArmPort = true;
    rows.push_back(changed);
    // The arm's word describes the boards in front of it, one command per batch: two full batches; then
    // the second place stands empty while the first station burns three boards alone (each of those
    // batches marks the empty station and gets FAIL); then a board goes into the empty place (its batch
    // waits for the first station's next board, since the board in place there had its command); then
    // full batches with mixed results.
    rows.push_back(Row{"ArmWordsFollowTheBoardsThroughAnEmptyStation", false, {kGoodAnsweringLate, kGoodAnsweringLate},
                       {Results(), ArmSentAsBatchEnds("P"),
                        SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PP"),
                        TakenOut(1),
                        SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PPF"),
                        SwapIn(0, kQuickSwapMs, kSlowRefused), Results(), ArmSentAsBatchEnds("PPFF"),
                        SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PPFFF"),
                        PutIn(1, kSlowGood), Results(), Stays(1), ArmSent("PPFFF"),
                        SwapIn(0, kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PPFFFP"),
                        SwapAll(kQuickSwapMs, kSlowGood, 0, kSlowRefused), Results(), ArmSentAsBatchEnds("PPFFFPF"),
                        SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PPFFFPFP"),
                        SwapAll(kQuickSwapMs, kSlowGood, 1, kSlowRefused), Results(), ArmSentAsBatchEnds("PPFFFPFPF"),
                        SwapAll(kQuickSwapMs, kSlowGood), Results(), ArmSentAsBatchEnds("PPFFFPFPFP")},
                       true});
    return rows;
}

QString Word(const MultipleBurnDlgForOne* station)
{
    return Child<QTextEdit>(*station, "textEdit")->toPlainText();
}

class WifiLine : public wifiline::WifiLineFixture, public ::testing::WithParamInterface<Row> {
protected:
    void TearDown() override
    {
        arms.clear();
        places.clear();
        WifiLineFixture::TearDown();
    }

    // The boards in place, the window opened from the Wi-Fi window with one station per board, and
    // "Connect all" clicked.
    MultipleBurnDlg* OpenLine(const Row& row)
    {
        for (size_t i = 0; i < row.first.size(); ++i) {
            places.push_back(std::make_unique<BoardPlace>(app.ComDir(), app.path(), kFirstCom + static_cast<int>(i),
                                                          Faults(row.first[i])));
            EXPECT_TRUE(places.back()->IsReady()) << i;
            expected.push_back({row.first[i]});
        }
        MultipleBurnDlg* window = OpenWindow(static_cast<int>(row.first.size()), row.reopen);
        if (window == nullptr) {
            return nullptr;
        }
        shown.assign(row.first.size(), {});
        for (int k = 0; k < window->Stations().size(); ++k) {
            const MultipleBurnDlgForOne* station = window->Stations().at(k);
            QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher,
                             [this, k, station] { linetiles::NoteWord(shown[k], Word(station)); });
        }
        tiles.Watch(*window, true);
        if (row.arm) {
            for (const int com : row.secondArmPort ? std::vector<int>{5, 6} : std::vector<int>{5}) {
                arms[com] = std::make_unique<stationtest::PtyPeer>(app.ComDir() + QStringLiteral("/COM%1").arg(com));
                EXPECT_TRUE(arms[com]->IsValid()) << com;
            }
            window->RoboticArmDialog()->SetUseRoboticArm(row.armTicked);
            window->RoboticArmDialog()->SetComNum(5);
            window->RoboticArmDialog()->SetPassInfo(QStringLiteral("P"));
            window->RoboticArmDialog()->SetFailInfo(QStringLiteral("F"));
            // After the window has counted each result: the reports it has made to the arm by then.
            for (int k = 0; k < window->Stations().size(); ++k) {
                QObject::connect(window->Stations().at(k), &MultipleBurnDlgForOne::SignalNotifyState, &watcher,
                                 [this, k, window](uint kind, uint value) {
                                     if (kind != 3) {
                                         return;
                                     }
                                     armEvents.push_back(ArmEvent{k, static_cast<int>(value), window->RoboticArmReports().size()});
                                 });
            }
        }
        Child<QPushButton>(*window, "btnConnectAll")->click();
        EXPECT_EQ(window->GetStationCount(), static_cast<int>(row.first.size()));
        return window;
    }

    // A board's start-up time is its own: one without "boot=" answers at once, whatever the board in
    // place at "Connect all" took.
    static QStringList Faults(const Board& board)
    {
        QStringList faults = QString::fromLatin1(board.faults).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!faults.join(QLatin1Char(' ')).contains(QLatin1String("boot="))) {
            faults << QStringLiteral("boot=0");
        }
        return faults;
    }

    int RecordsOf(int station) const
    {
        const QString com = QStringLiteral("COM%1").arg(kFirstCom + station);
        const QList<BurnRecord> records = recordstest::ReadBurnRecords(app.path());
        return static_cast<int>(std::count_if(records.cbegin(), records.cend(), [&](const BurnRecord& r) { return r.port == com; }));
    }

    // The word a station showed after the burn of its latest board began.
    QString LatestOutcomeWord(int station) const
    {
        const QStringList& words = shown[station];
        const int doing = static_cast<int>(words.lastIndexOf(QStringLiteral("Doing")));
        for (int i = doing + 1; doing >= 0 && i < words.size(); ++i) {
            if (words[i] == QStringLiteral("Pass") || words[i] == QStringLiteral("Fail")) {
                return words[i];
            }
        }
        return QString();
    }

    static QString WordOf(Outcome outcome) { return outcome == Outcome::Pass ? QStringLiteral("Pass") : QStringLiteral("Fail"); }

    std::string State(MultipleBurnDlg* window) const
    {
        QStringList lines;
        for (int k = 0; k < window->Stations().size(); ++k) {
            lines << QStringLiteral("station %1 (COM%2): records %3, words %4").arg(k).arg(kFirstCom + k).arg(RecordsOf(k))
                         .arg(shown[k].join(QLatin1Char(',')));
        }
        lines << QStringLiteral("figures %1/%2").arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                                                   Child<QLineEdit>(*window, "lineEditFail")->text());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    std::string Journals() const
    {
        QStringList texts;
        for (const auto& place : places) {
            texts << place->Diagnostics();
        }
        return texts.join(QLatin1Char('\n')).toStdString();
    }

    // Every board in place has its record and its word. The record is written before the result goes
    // out to the window, so the tile must have begun as many burns as the place has had boards: a
    // loaded machine shows the latest board's words after its record is in.
    bool AllResultsIn() const
    {
        for (size_t k = 0; k < places.size(); ++k) {
            if (RecordsOf(static_cast<int>(k)) < static_cast<int>(expected[k].size())
                || shown[k].count(QStringLiteral("Doing")) < static_cast<int>(expected[k].size())
                || LatestOutcomeWord(static_cast<int>(k)).isEmpty()) {
                return false;
            }
        }
        return true;
    }

    // Every burn of a fresh board begins with the loader.
    int Burns(const PlugIn& board) const
    {
        return static_cast<int>(board.transfers.count(names.first()));
    }

    // The board in place has had its one burn and its one record.
    void ExpectNotBurntAgain(MultipleBurnDlg* window, int station) const
    {
        const BoardPlace& place = *places.at(static_cast<size_t>(station));
        EXPECT_EQ(Burns(place.PlugIns().last()), expected.at(static_cast<size_t>(station)).back().burns)
            << "station " << station << " burnt its board again\n" << State(window);
        EXPECT_EQ(RecordsOf(station), static_cast<int>(expected.at(static_cast<size_t>(station)).size())) << State(window);
    }

    void Run(MultipleBurnDlg* window, const Step& step)
    {
        // The step's station's place (a swap of every board without an odd one names none).
        BoardPlace& place = *places.at(static_cast<size_t>(std::max(step.station, 0)));
        switch (step.kind) {
        case Step::Results:
            ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(); }, kBurnBoundMs)) << State(window) << "\n" << Journals();
            break;
        case Step::Stays: {
            // The station keeps watching the board it has ended: its probes reach the board.
            const int before = place.PlugIns().last().frames;
            ASSERT_TRUE(testsupport::WaitFor([&] { return place.PlugIns().last().frames >= before + kHeldProbes; }, kHoldBoundMs))
                << "station " << step.station << " stopped talking to its board\n" << State(window) << "\n" << place.Diagnostics().toStdString();
            ExpectNotBurntAgain(window, step.station);
            break;
        }
        case Step::StaysStall: {
            const PlugIn board = place.PlugIns().last();
            ASSERT_GE(board.faultMs, 0) << place.Diagnostics().toStdString();
            const qint64 awake = board.faultMs + step.gapMs;
            // Journal events keep coming (the station's probes or handshakes); wait until they come from
            // well after the stalled answer went out.
            ASSERT_TRUE(testsupport::WaitFor([&] { return place.PlugIns().last().lastEventMs > awake + 1500; }, kHoldBoundMs))
                << State(window) << "\n" << place.Diagnostics().toStdString();
            ExpectNotBurntAgain(window, step.station);
            break;
        }
        case Step::Swap: {
            tiles.Note(step.station, linetiles::kOut);
            ASSERT_TRUE(place.Unplug());
            QElapsedTimer away;
            away.start();
            if (step.gapMs >= 1000) {
                // A place empty this long shows that it waits.
                ASSERT_TRUE(testsupport::WaitFor([&] { return Word(window->Stations().at(step.station)) == QStringLiteral("Waiting"); },
                                                 kHoldBoundMs))
                    << "station " << step.station << " shows " << Word(window->Stations().at(step.station)).toStdString()
                    << " without its board\n" << State(window);
            }
            QTest::qWait(static_cast<int>(qMax<qint64>(0, step.gapMs - away.elapsed())));
            ASSERT_TRUE(place.Plug(Faults(step.next)));
            tiles.Note(step.station, linetiles::kIn);
            expected[static_cast<size_t>(step.station)].push_back(step.next);
            break;
        }
        case Step::TakenOut: {
            tiles.Note(step.station, linetiles::kOut);
            ASSERT_TRUE(place.Unplug());
            ASSERT_TRUE(testsupport::WaitFor([&] { return Word(window->Stations().at(step.station)) == QStringLiteral("Waiting"); },
                                             kHoldBoundMs))
                << "station " << step.station << " shows " << Word(window->Stations().at(step.station)).toStdString()
                << " without its board\n" << State(window);
            break;
        }
        case Step::PutIn: {
            ASSERT_TRUE(place.Plug(Faults(step.next)));
            tiles.Note(step.station, linetiles::kIn);
            expected[static_cast<size_t>(step.station)].push_back(step.next);
            break;
        }
        case Step::SwapAll: {
            for (size_t k = 0; k < places.size(); ++k) {
                tiles.Note(static_cast<int>(k), linetiles::kOut);
                ASSERT_TRUE(places[k]->Unplug());
            }
            QElapsedTimer away;
            away.start();
            if (step.gapMs >= 1000) {
                const auto allWait = [&] {
                    return std::all_of(window->Stations().cbegin(), window->Stations().cend(),
                                       [](const MultipleBurnDlgForOne* s) { return Word(s) == QStringLiteral("Waiting"); });
                };
                ASSERT_TRUE(testsupport::WaitFor(allWait, kHoldBoundMs)) << "a station without its board\n" << State(window);
            }
            QTest::qWait(static_cast<int>(qMax<qint64>(0, step.gapMs - away.elapsed())));
            for (size_t k = 0; k < places.size(); ++k) {
                const Board& next = static_cast<int>(k) == step.station ? step.odd : step.next;
                ASSERT_TRUE(places[k]->Plug(Faults(next)));
                tiles.Note(static_cast<int>(k), linetiles::kIn);
                expected[k].push_back(next);
            }
            break;
        }
        case Step::Reconnect: {
            // The figures start again: what was counted before is no more on them.
            countedBefore = {Child<QLineEdit>(*window, "lineEditSuccess")->text().toInt(),
                             Child<QLineEdit>(*window, "lineEditFail")->text().toInt()};
            Child<QPushButton>(*window, "btnDisconnectAll")->click();
            if (step.gapMs > 0) {
                tiles.Note(step.station, linetiles::kOut);
                ASSERT_TRUE(place.Unplug());
                const MultipleBurnDlgForOne* station = window->Stations().at(step.station);
                ASSERT_TRUE(testsupport::WaitFor([&] { return !station->IsStarted(); }, kHoldBoundMs))
                    << "station " << step.station << " still holds its port after its board left\n" << State(window);
                QTest::qWait(step.gapMs);
                ASSERT_TRUE(place.Plug(Faults(step.next)));
                tiles.Note(step.station, linetiles::kIn);
                expected[static_cast<size_t>(step.station)].push_back(step.next);
            }
            QPushButton* connectAll = Child<QPushButton>(*window, "btnConnectAll");
            ASSERT_TRUE(testsupport::WaitFor([&] { return connectAll->isEnabled(); }, kHoldBoundMs)) << State(window);
            connectAll->click();
            EXPECT_EQ(window->GetStationCount(), static_cast<int>(places.size()));
            break;
        }
        case Step::ArmSent:
        case Step::ArmSentAsBatchEnds: {
            stationtest::PtyPeer& arm = *arms.at(step.com);
            const QByteArray commands(step.commands);
            // A command that should not have come could still be on its way: the steps before this
            // one have waited on the stations for seconds after the batch it would belong to.
            ASSERT_TRUE(testsupport::WaitFor([&] { return arm.Received().size() >= commands.size(); }, kBurnBoundMs))
                << arm.Received().constData() << "\n" << State(window);
            EXPECT_EQ(arm.Received(), commands) << "COM" << step.com << "\n" << State(window);
            if (step.kind == Step::ArmSentAsBatchEnds) {
                ExpectSentAsBatchEnded(window);
            }
            break;
        }
        case Step::ArmSettings: {
            prompts.messages.clear();
            EXPECT_EQ(stationtest::ChangeArmSettings(*window, step.change), step.accepted) << State(window);
            if (step.accepted) {
                EXPECT_EQ(prompts.Boxes().join('\n').toStdString(), "") << State(window);
                break;
            }
            // A station's port: refused with a box that names the station; the arm keeps its port.
            const int station = step.change.com - kFirstCom;
            EXPECT_EQ(prompts.Boxes().join('\n').toStdString(),
                      QStringLiteral("|Station %1 has COM%2 while the line is connected. A port opens for one of them "
                                     "only: choose another port for the robotic arm.")
                          .arg(station + 1)
                          .arg(step.change.com)
                          .toStdString());
            const int before = window->RoboticArmDialog()->GetComNum();
            stationtest::CancelArmSettings(*window);
            EXPECT_NE(before, step.change.com);
            EXPECT_EQ(window->RoboticArmDialog()->GetComNum(), before);
            prompts.messages.clear();
            break;
        }
        case Step::Pull:
        case Step::PullEarly: {
            ASSERT_TRUE(testsupport::WaitFor([&] { return place.PlugIns().last().faultMs >= 0; }, kBurnBoundMs))
                << place.Diagnostics().toStdString();
            tiles.Note(step.station, linetiles::kOut);
            ASSERT_TRUE(place.Unplug());
            if (step.kind == Step::Pull) {
                const int boards = static_cast<int>(expected[static_cast<size_t>(step.station)].size());
                ASSERT_TRUE(testsupport::WaitFor([&] { return RecordsOf(step.station) == boards; },
                                                 step.boundMs > 0 ? step.boundMs : kBurnBoundMs))
                    << "the pulled board of station " << step.station << " has no record\n" << State(window);
            }
            QTest::qWait(step.gapMs);
            ASSERT_TRUE(place.Plug(Faults(step.next)));
            tiles.Note(step.station, linetiles::kIn);
            expected[static_cast<size_t>(step.station)].push_back(step.next);
            break;
        }
        case Step::RecordWithin: {
            const int boards = static_cast<int>(expected[static_cast<size_t>(step.station)].size());
            ASSERT_TRUE(testsupport::WaitFor([&] { return RecordsOf(step.station) >= boards; }, step.boundMs))
                << "the board of station " << step.station << " has no record within " << step.boundMs << " ms\n"
                << State(window) << "\n" << place.Diagnostics().toStdString();
            break;
        }
        case Step::Return: {
            tiles.Note(step.station, linetiles::kOut);
            place.Leave();
            ASSERT_TRUE(testsupport::WaitFor([&] { return Word(window->Stations().at(step.station)) == QStringLiteral("Waiting"); },
                                             kHoldBoundMs))
                << "station " << step.station << " shows " << Word(window->Stations().at(step.station)).toStdString()
                << " without its board\n" << State(window);
            ASSERT_TRUE(place.Return(Faults(step.next)));
            tiles.Note(step.station, linetiles::kIn);
            expected[static_cast<size_t>(step.station)].push_back(step.next);
            break;
        }
        }
    }

    // Each board plugged in was burnt once, counted once, recorded once and shown once.
    void Verify(MultipleBurnDlg* window)
    {
        int passes = 0;
        int failures = 0;
        const QList<BurnRecord> records = recordstest::ReadBurnRecords(app.path());
        for (size_t k = 0; k < places.size(); ++k) {
            const std::vector<Board>& outcomes = expected[k];
            const QList<PlugIn> boards = places[k]->PlugIns();
            const QString com = QStringLiteral("COM%1").arg(places[k]->Com());
            SCOPED_TRACE(com.toStdString());
            ASSERT_EQ(boards.size(), static_cast<int>(outcomes.size()));
            QList<BurnRecord> own;
            std::copy_if(records.cbegin(), records.cend(), std::back_inserter(own), [&](const BurnRecord& r) { return r.port == com; });
            EXPECT_EQ(own.size(), static_cast<int>(outcomes.size())) << "one record per board";
            QStringList outcomeWords;
            for (size_t b = 0; b < outcomes.size(); ++b) {
                const bool pass = outcomes[b].outcome == Outcome::Pass;
                (pass ? passes : failures) += 1;
                outcomeWords << WordOf(outcomes[b].outcome);
                const PlugIn& board = boards[static_cast<int>(b)];
                EXPECT_EQ(Burns(board), outcomes[b].burns) << "board " << b << ": its burns\n" << places[k]->Diagnostics().toStdString();
                if (pass) {
                    EXPECT_EQ(board.flashHashes, FlashImageHashes()) << "board " << b;
                } else {
                    EXPECT_NE(board.flashHashes, FlashImageHashes()) << "board " << b;
                }
                if (static_cast<int>(b) < own.size()) {
                    const BurnRecord& record = own[static_cast<int>(b)];
                    EXPECT_EQ(record.result == QStringLiteral("成功"), pass) << "record " << b << ": " << record.result.toStdString();
                    EXPECT_EQ(record.file, package);
                    EXPECT_EQ(record.images, names);
                    EXPECT_TRUE(recordstest::IsRecordTime(record.start) && recordstest::IsRecordTime(record.end));
                    EXPECT_LE(record.start, record.end);
                }
            }
            // The tile: one word per board, after the board's "Doing".
            QStringList words;
            const QStringList& seen = shown[k];
            for (int i = 0; i < seen.size(); ++i) {
                if (seen[i] != QStringLiteral("Doing")) {
                    continue;
                }
                const auto final = std::find_if(seen.cbegin() + i + 1, seen.cend(), [](const QString& w) {
                    return w == QStringLiteral("Pass") || w == QStringLiteral("Fail") || w == QStringLiteral("Doing");
                });
                words << (final == seen.cend() ? QStringLiteral("none") : *final);
            }
            EXPECT_EQ(words, outcomeWords) << seen.join(QLatin1Char(',')).toStdString();
            // A batch that ends while the station is empty marks it as never started (its result 1,
            // which the window counts as a failure too): its tile says "Fail" right after "Waiting",
            // and keeps it while the place stays empty, batch after batch.
            bool markShown = false;
            for (int i = 1; i < seen.size(); ++i) {
                markShown = markShown || (seen[i] == QStringLiteral("Fail") && seen[i - 1] == QStringLiteral("Waiting"));
            }
            EXPECT_EQ(markShown, tiles.MarksOf(static_cast<int>(k)) > 0) << seen.join(QLatin1Char(',')).toStdString();
        }
        const int notStarted = tiles.Marks();
        // The window's figures: one pass or one failure per board, and a failure per empty station a
        // batch marked as never started.
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditSuccess")->text(), QString::number(passes - countedBefore.first))
            << "passes counted by the window\n" << State(window);
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text(),
                  QString::number(failures + notStarted - countedBefore.second))
            << "failures counted by the window (" << notStarted << " empty stations marked)\n" << State(window);
        tiles.Check();
    }

    std::vector<std::unique_ptr<BoardPlace>> places;
    std::vector<std::vector<Board>> expected;  // per station, each board plugged in
    std::vector<QStringList> shown;              // per station, the words its tile showed, in order
    linetiles::TileTimelines tiles;              // the tiles' words with the row's swaps
    QPair<int, int> countedBefore{0, 0};         // passes and failures on the figures at the last reconnect
    // The arm's latest command came with the notification of a result, when every station's last word
    // to the window was a result: as the batch ended, not before (a Waiting or a start) nor later. The
    // window's own reports tell when it was sent (the bytes reach the peer some time after).
    void ExpectSentAsBatchEnded(MultipleBurnDlg* window) const
    {
        const int count = window->RoboticArmReports().size();
        const auto sentAt = std::find_if(armEvents.cbegin(), armEvents.cend(),
                                         [&](const ArmEvent& e) { return e.reports >= count; });
        ASSERT_NE(sentAt, armEvents.cend()) << State(window);
        const auto index = static_cast<size_t>(sentAt - armEvents.cbegin());
        QStringList events;
        for (size_t i = 0; i <= index; ++i) {
            events << QStringLiteral("%1:%2(%3)").arg(armEvents[i].station).arg(armEvents[i].value).arg(armEvents[i].reports);
        }
        const std::string shown = events.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(index == 0 || armEvents[index - 1].reports == count - 1) << shown;
        for (int k = 0; k < window->Stations().size(); ++k) {
            const auto last = std::find_if(armEvents.crbegin() + static_cast<std::ptrdiff_t>(armEvents.size() - 1 - index),
                                           armEvents.crend(), [k](const ArmEvent& e) { return e.station == k; });
            ASSERT_NE(last, armEvents.crend()) << "station " << k << ": " << shown;
            EXPECT_TRUE(last->value != -2 && last->value != -3) << "station " << k << " had not ended its board: " << shown;
        }
    }

    struct ArmEvent {
        int station;
        int value;
        int reports;  // the window's reports to the arm so far
    };

    QObject watcher;
    std::map<int, std::unique_ptr<stationtest::PtyPeer>> arms;
    std::vector<ArmEvent> armEvents;  // each kind-3 notification, after the window's
};

TEST_P(WifiLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    const Row& row = GetParam();
    refusedHandshakeLimitMs = row.refusalLimitMs;
    MultipleBurnDlg* window = OpenLine(row);
    ASSERT_NE(window, nullptr);
    for (const Step& step : row.steps) {
        Run(window, step);
        if (HasFatalFailure()) {
            return;
        }
    }
    Verify(window);
}

INSTANTIATE_TEST_SUITE_P(Rows, WifiLine, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
