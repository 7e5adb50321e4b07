#include "line_random.h"

#include "line_random_usb.h"

#include "../multiburn/pty_peer.h"
#include "common/test_support.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace linerandom {
namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;

// How often the driver looks at the line, and at the journals of boards whose pull waits for an edge.
constexpr int kLookMs = 50;
constexpr int kEdgeLookMs = 5;
// After the last board's result the line stands still this long: a board taken again would be so by then.
constexpr int kStillMs = 3000;
// A burn a station may or may not make (a board put back quicker than it sees, a board in place when
// the line starts again) has begun within this, or the station holds the board.
constexpr int kOptionalBurnMs = 5000;
// A run's bound grows by the pace's bound for every this many boards.
constexpr int kBoardsPerRunBound = 20;
// The window's counters follow the stations' results through the event loop.
constexpr int kCountersSettleMs = 10000;
// "Connect all" comes back once every station has stopped.
constexpr int kStopBoundMs = 30000;
// An empty place's tile has had this long to show that it waits with an empty bar.
constexpr int kEmptyBarAfterMs = 1000;
// A place whose family waits before its next board goes in is ready within this after its gap.
constexpr int kReadyBoundMs = 20000;
// The window marks a station that never started with this result.
constexpr uint kNotStarted = 1;
constexpr uint kWaitingResult = static_cast<uint>(-3);
constexpr uint kDoingResult = static_cast<uint>(-2);
constexpr uint kNoDeviceResult = 74;
const QString kPassed = QStringLiteral("成功");
// What the command line and a station say of a chip of another model, after its id.
const QString kWrongChipReason = QStringLiteral("is not one of the selected model's.");

int RandomGap(QRandomGenerator& rng)
{
    return rng.bounded(100) < 65 ? rng.bounded(100, 501) : rng.bounded(3000, 10001);
}

// Boards that refuse every handshake: a generator of their own, seeded from the plan's seed (the other
// draws stay as they were), this many in a hundred of the good boards that may be drawn so.
constexpr quint32 kRefusalSeedFactor = 2246822519u;
constexpr quint32 kRefusalSeedOffset = 0x4E5Fu;
constexpr int kRefusedHandshakePercent = 8;

// How long a board taken out stays away before it is put back: 0.1-10 s, short ones more often.
int RandomAway(QRandomGenerator& rng)
{
    const int pick = rng.bounded(100);
    return pick < 35 ? rng.bounded(100, 501) : pick < 65 ? rng.bounded(500, 3001) : rng.bounded(3000, 10001);
}

// The visit after `before` (none: a station's first board, in place at the start).
Visit RandomVisit(QRandomGenerator& rng, const Pace& pace, Visit* before)
{
    Visit visit;
    if (!pace.faults.empty() && rng.bounded(10) < 4) {
        visit.board = pace.faults[static_cast<size_t>(rng.bounded(static_cast<int>(pace.faults.size())))];
    }
    const int stay = rng.bounded(100);
    visit.stayMs = stay < 60 ? rng.bounded(0, 1000) : stay < 90 ? rng.bounded(2000, 8000) : rng.bounded(10000, 20001);
    visit.gapMs = RandomGap(rng);
    visit.answerMs = rng.bounded(2) == 0 ? 0 : rng.bounded(1, 501);
    if (visit.board == Board::Pulled && !pace.edges.empty()) {
        const int pick = rng.bounded(static_cast<int>(pace.edges.size()) + 1);
        visit.edge = pick == 0 ? Edge::Timed : pace.edges[static_cast<size_t>(pick - 1)];
        // At once, or a moment later: within the stage that follows the edge (a board appearing on
        // USB is taken within a search pass or two).
        const int most = visit.edge == Edge::UsbAppears ? pace.edgeDelayMaxMs * 3 : pace.edgeDelayMaxMs;
        visit.edgeDelayMs = rng.bounded(2) == 0 ? 0 : rng.bounded(1, most + 1);
    }
    if (visit.board == Board::Held) {
        visit.gapMs = rng.bounded(100, 1501);  // the next board goes in while the call still holds the port
    }
    if (before == nullptr) {
        return visit;
    }
    const int move = rng.bounded(100);
    if (before->board != Board::Held && move < (before->board == Board::Pulled ? 45 : 12)) {
        // The board taken out goes back in after a while: a good board, burnt from the start if its
        // station could see it gone.
        visit.board = Board::Good;
        visit.edge = Edge::Timed;
        visit.putBack = true;
        before->gapMs = RandomAway(rng);
    } else if (visit.board == Board::Good && move >= 90) {
        visit.bounceMs = rng.bounded(50, 101);
        visit.bounceAwayMs = rng.bounded(20, 101);
    }
    return visit;
}

// Places left empty for a while: a generator of their own, seeded from the plan's seed.
constexpr quint32 kEmptySpellSeedFactor = 2654435761u;
constexpr quint32 kEmptySpellSeedOffset = 0x3E77u;
constexpr int kEmptySpellMinMs = 12000;
constexpr int kEmptySpellMaxMs = 25000;
constexpr int kBoardsPerEmptySpell = 14;

// In half the plans a place stands empty long after one of its boards (not its last, not one a held
// call keeps, nor one put back after it), while the other stations go on.
void DrawEmptySpells(Plan& plan)
{
    QRandomGenerator rng(plan.seed * kEmptySpellSeedFactor + kEmptySpellSeedOffset);
    if (rng.bounded(2) != 0 || plan.Stations() < 2) {
        return;
    }
    const int spells = 1 + (plan.PlugIns() - 1) / kBoardsPerEmptySpell;
    for (int i = 0; i < spells; ++i) {
        std::vector<Visit>& visits = plan.visits[static_cast<size_t>(rng.bounded(plan.Stations()))];
        const int gapMs = rng.bounded(kEmptySpellMinMs, kEmptySpellMaxMs + 1);
        if (visits.size() < 2) {
            continue;
        }
        const size_t v = static_cast<size_t>(rng.bounded(static_cast<int>(visits.size()) - 1));
        if (visits[v].board != Board::Held && !visits[v + 1].putBack) {
            visits[v].gapMs = gapMs;
        }
    }
}

// Not a place's first board (in place as the line starts, before a line could give its serial side a
// fault), nor one that bounces or is put back (the board put back plays a good board).
void DrawRefusedHandshakes(Plan& plan, const Pace& pace)
{
    QRandomGenerator rng(plan.seed * kRefusalSeedFactor + kRefusalSeedOffset);
    for (std::vector<Visit>& visits : plan.visits) {
        for (size_t v = 0; v < visits.size(); ++v) {
            // Every visit draws, whether it may refuse or not.
            const bool refuses = rng.bounded(100) < kRefusedHandshakePercent;
            const bool putBackNext = v + 1 < visits.size() && visits[v + 1].putBack;
            Visit& visit = visits[v];
            if (refuses && pace.refusedHandshakes && v > 0 && visit.board == Board::Good && !visit.putBack
                && visit.bounceMs == 0 && !putBackNext) {
                visit.board = Board::HandshakeRefused;
            }
        }
    }
}

template <typename T>
T* Child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

int Count(const std::vector<bool>& values, bool value)
{
    return static_cast<int>(std::count(values.cbegin(), values.cend(), value));
}

QString Join(const QList<int>& values)
{
    QStringList texts;
    for (const int value : values) {
        texts << QString::number(value);
    }
    return texts.join(QLatin1Char(' '));
}

QString Results(const QList<bool>& results)
{
    QString text;
    for (const bool pass : results) {
        text += pass ? QLatin1Char('P') : QLatin1Char('F');
    }
    return text;
}

}  // namespace

const char* Name(Board board)
{
    switch (board) {
    case Board::Good: return "good";
    case Board::Refused: return "refused";
    case Board::Silent: return "silent";
    case Board::Pulled: return "pulled";
    case Board::Stalled: return "stalled";
    case Board::Held: return "held";
    case Board::WrongChip: return "wrong-chip";
    case Board::HandshakeRefused: return "refused-handshake";
    }
    return "?";
}

const char* Name(Edge edge)
{
    switch (edge) {
    case Edge::Timed: return "timed";
    case Edge::AfterLoader: return "after-loader";
    case Edge::Reenumerating: return "re-enumerating";
    case Edge::UsbAppears: return "usb-appears";
    case Edge::FirstDfuFrame: return "first-dfu-frame";
    case Edge::BetweenCalls: return "between-calls";
    case Edge::AfterImages: return "after-images";
    case Edge::AfterReadBack: return "after-read-back";
    }
    return "?";
}

int Plan::PlugIns() const
{
    int count = 0;
    for (const auto& station : visits) {
        count += static_cast<int>(station.size());
    }
    return count;
}

std::string Plan::Kinds() const
{
    std::ostringstream out;
    const auto count = [this](const std::function<bool(const Visit&)>& is) {
        int n = 0;
        for (const auto& station : visits) {
            n += static_cast<int>(std::count_if(station.cbegin(), station.cend(), is));
        }
        return n;
    };
    for (const Board board : {Board::Good, Board::Refused, Board::Silent, Board::Pulled, Board::Stalled, Board::Held,
                              Board::WrongChip, Board::HandshakeRefused}) {
        const int n = count([board](const Visit& v) { return v.board == board && !v.putBack; });
        if (n > 0) {
            out << (out.tellp() > 0 ? ", " : "") << Name(board) << " " << n;
        }
    }
    const int atEdges = count([](const Visit& v) { return v.board == Board::Pulled && v.edge != Edge::Timed; });
    const int back = count([](const Visit& v) { return v.putBack; });
    const int bounces = count([](const Visit& v) { return v.bounceMs > 0; });
    const int late = count([](const Visit& v) { return v.answerMs > 0; });
    const int emptyLong = count([](const Visit& v) { return v.gapMs >= kEmptySpellMinMs; });
    out << "; pulled at an edge " << atEdges << ", put back " << back << ", bounces " << bounces
        << ", answering late " << late << ", a place left empty long " << emptyLong << UsbKinds(*this);
    int reconnects = 0;
    int reopens = 0;
    for (const WindowMove& move : moves) {
        (move.kind == WindowMove::Kind::Reconnect ? reconnects : reopens) += 1;
    }
    out << ", line stopped and started " << reconnects << ", window closed and opened " << reopens;
    if (holder >= 0) {
        out << ", place " << holder << " holds while the others fail";
    }
    out << ArmOutagesKinds(armOutages) << ArmSettingsKinds(armSettings);
    for (const PackageMove& move : packageMoves) {
        out << ", package " << Name(move.kind);
    }
    return out.str();
}

std::string Plan::Describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ", " << Stations() << " stations, " << PlugIns() << " boards (" << Kinds() << ")";
    for (const WindowMove& move : moves) {
        out << "\n  after " << move.afterPlugIns << " boards: "
            << (move.kind == WindowMove::Kind::Reconnect ? "Disconnect all, Connect all" : "window closed and opened")
            << " (" << move.pauseMs << " ms apart)";
    }
    out << DescribeArmOutages(armOutages) << DescribeArmSettingsMoves(armSettings);
    for (const PackageMove& move : packageMoves) {
        out << "\n  after " << move.afterPlugIns << " boards" << (move.whileBurning ? ", at once" : ", once none burns")
            << ": package " << Name(move.kind) << (move.kind == PackageMove::Kind::Away && move.unreadable ? " (unreadable)" : "");
        if (move.kind != PackageMove::Kind::Rebuilt) {
            out << ", back after " << move.backAfter << " boards";
        }
    }
    for (size_t k = 0; k < visits.size(); ++k) {
        out << "\n  place " << k << ":";
        for (const Visit& visit : visits[k]) {
            out << " " << (visit.putBack ? "back" : Name(visit.board));
            if (visit.board == Board::Pulled && visit.edge != Edge::Timed) {
                out << "@" << Name(visit.edge) << "+" << visit.edgeDelayMs;
            }
            if (visit.bounceMs > 0) {
                out << " bounce " << visit.bounceMs << "/" << visit.bounceAwayMs;
            }
            if (visit.answerMs > 0) {
                out << " answer " << visit.answerMs;
            }
            out << UsbVisit(visit);
            out << " stay " << visit.stayMs << " gap " << visit.gapMs << ";";
        }
    }
    return out.str();
}

namespace {

// A third of the pulled boards are taken out at the edge of a stage after their download (the first
// boards of a plan whose holder stays are left as they are: they fail in their burn).
void PullAtLaterStages(Plan& plan, const Pace& pace)
{
    if (pace.laterEdges.empty()) {
        return;
    }
    QRandomGenerator later(plan.seed ^ 0x5A7E5u);
    for (size_t k = 0; k < plan.visits.size(); ++k) {
        for (size_t v = 0; v < plan.visits[k].size(); ++v) {
            Visit& visit = plan.visits[k][v];
            const bool holdersOthers = plan.holder >= 0 && static_cast<int>(k) != plan.holder && v < 2;
            if (visit.board != Board::Pulled || visit.putBack || holdersOthers || later.bounded(3) != 0) {
                continue;
            }
            visit.edge = pace.laterEdges[static_cast<size_t>(later.bounded(static_cast<int>(pace.laterEdges.size())))];
            visit.edgeDelayMs = later.bounded(2) == 0 ? 0 : later.bounded(1, pace.edgeDelayMaxMs + 1);
        }
    }
}

}  // namespace

Plan MakePlan(quint32 seed, const Pace& pace, int plugIns)
{
    QRandomGenerator rng(seed);
    Plan plan;
    plan.seed = seed;
    const int stations = rng.bounded(pace.minStations, pace.maxStations + 1);
    plan.visits.resize(static_cast<size_t>(stations));
    // Uneven shares: some stations swap again and again while the board of another stays.
    std::vector<double> weights;
    double total = 0;
    for (int k = 0; k < stations; ++k) {
        const double share = 0.1 + rng.generateDouble();
        weights.push_back(share * share);
        total += weights.back();
        plan.visits[static_cast<size_t>(k)].push_back(RandomVisit(rng, pace, nullptr));
    }
    for (int i = stations; i < plugIns; ++i) {
        double pick = rng.generateDouble() * total;
        size_t k = 0;
        while (k + 1 < weights.size() && pick >= weights[k]) {
            pick -= weights[k];
            ++k;
        }
        plan.visits[k].push_back(RandomVisit(rng, pace, &plan.visits[k].back()));
    }
    // In a third of the plans one station's first board stays long while the others' first boards fail.
    if (!pace.faults.empty() && rng.bounded(3) == 0) {
        plan.holder = rng.bounded(stations);
        Visit& held = plan.visits[static_cast<size_t>(plan.holder)].front();
        held.board = Board::Good;
        held.stayMs = rng.bounded(15000, 30001);
        for (int k = 0; k < stations; ++k) {
            std::vector<Visit>& others = plan.visits[static_cast<size_t>(k)];
            for (size_t v = 0; k != plan.holder && v < std::min<size_t>(2, others.size()); ++v) {
                if (!others[v].putBack && others[v].bounceMs == 0) {
                    others[v].board = pace.faults[static_cast<size_t>(rng.bounded(static_cast<int>(pace.faults.size())))];
                    others[v].edge = Edge::Timed;
                }
            }
        }
    }
    // In a third of the plans the line is stopped and started again, or its window closed and opened,
    // once, with boards in place.
    if (pace.windowMoves && rng.bounded(3) == 0) {
        WindowMove move;
        move.kind = rng.bounded(2) == 0 ? WindowMove::Kind::Reconnect : WindowMove::Kind::Reopen;
        move.afterPlugIns = rng.bounded(stations + 1, std::max(stations + 2, plugIns * 3 / 4));
        move.pauseMs = rng.bounded(100, 2001);
        plan.moves.push_back(move);
    }
    if (pace.armLinkLost) {
        plan.armOutages = MakeArmOutages(seed, stations, plugIns);
        plan.armSettings = MakeArmSettingsMoves(seed, plugIns);
    }
    DrawUsbMoves(plan, pace);
    DrawRefusedHandshakes(plan, pace);
    DrawEmptySpells(plan);
    plan.packageMoves = MakePackageMoves(seed, pace, plugIns, stations, plan.moves);
    PullAtLaterStages(plan, pace);
    return plan;
}

RandomLine::RandomLine(LinePlaces& places, const Pace& pace) : places(places), pace(pace) {}

RandomLine::~RandomLine() = default;

void RandomLine::UseArm(int com)
{
    armCom = com;
}

QString RandomLine::Word(MultipleBurnDlg* window, int k)
{
    return Child<QTextEdit>(*window->Stations().at(k), "textEdit")->toPlainText();
}

void RandomLine::Watch(MultipleBurnDlg* window)
{
    for (int k = 0; k < window->Stations().size() && k < static_cast<int>(stations.size()); ++k) {
        const MultipleBurnDlgForOne* station = window->Stations().at(k);
        connect(station, &MultipleBurnDlgForOne::SignalNotifyState, this, [this, k](uint kind, uint value) {
            Station& s = stations[static_cast<size_t>(k)];
            if (kind != 3) {
                return;
            }
            // A mark turns a waiting (or device-less) station's result into "never started", and a
            // station that stays empty is marked again from its mark; a board's own failure comes after
            // its burn began.
            const bool mark = value == kNotStarted
                              && (s.lastResult == kWaitingResult || s.lastResult == kNoDeviceResult
                                  || s.lastResult == kNotStarted);
            if (mark) {
                ++s.marks;
                s.outcomes.push_back(false);
            }
            s.lastResult = value;
            s.results << static_cast<int>(value);
            FollowBatches(k, value, mark);
        });
        connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, this, [this, k, window] {
            Station& s = stations[static_cast<size_t>(k)];
            const QString word = Word(window, k);
            if (word.isEmpty() || (!s.words.isEmpty() && s.words.last() == word)) {
                return;
            }
            if (word.startsWith(QStringLiteral("Doing"))) {
                s.doing.start();
            }
            if (word == QStringLiteral("Waiting")) {
                // The station has seen its place free: a board in place now is taken next, as a fresh one.
                s.quiet.start();
            }
            s.words << word;
        });
    }
}

void RandomLine::FollowBatches(int k, uint value, bool mark)
{
    Station& s = stations[static_cast<size_t>(k)];
    using Report = Station::Report;
    using InBatch = Station::InBatch;
    if (mark) {
        s.inBatch = InBatch::Fail;
    } else if (value == kWaitingResult) {
        s.report = Report::Waiting;
        s.ready = true;
    } else if (value == kDoingResult) {
        if (s.report != Report::Burning) {
            s.report = Report::Burning;
            s.ready = true;
            s.inBatch = InBatch::None;  // a new board, of the batch under way
        }
    } else if (value == kNoDeviceResult && s.report != Report::Burning) {
        // A USB station searching for its device: no board.
    } else if (s.report != Report::Ended) {
        // A board's result; the first word of a station that holds a board from before "Connect all"
        // is its result, of no batch (stations that count on their own take it).
        if (s.report != Report::None || pace.independentBatches) {
            s.inBatch = value == 0 ? InBatch::Pass : InBatch::Fail;
        }
        s.report = Report::Ended;
    }
    if (line == nullptr || line->EndedBatches() <= batchesSeen) {
        return;
    }
    // The window ended a batch as it took this word: the boards in front of the stations then.
    const int ended = line->EndedBatches();
    QStringList problems;
    if (ended > batchesSeen + 1) {
        problems << QStringLiteral("%1 batches ended at one word").arg(ended - batchesSeen);
    }
    batchesSeen = ended;
    ArmBatch batch;
    batch.pass = true;
    batch.settings = armPlay ? armPlay->Settings() : 0;
    for (size_t j = 0; j < stations.size(); ++j) {
        const Station& t = stations[j];
        if (t.report == Report::Burning) {
            problems << QStringLiteral("place %1 still burns a board").arg(j);
        }
        if (t.inBatch == InBatch::None) {
            problems << QStringLiteral("place %1 has no board of the batch").arg(j);
        }
        batch.pass = batch.pass && t.inBatch == InBatch::Pass;
    }
    armBatches.push_back(batch);
    for (Station& t : stations) {
        t.inBatch = InBatch::None;
    }
    if (!problems.isEmpty()) {
        ADD_FAILURE() << "batch " << ended << " ended as place " << k << " said " << static_cast<int>(value) << ": "
                      << problems.join(QStringLiteral("; ")).toStdString() << "\n" << State(line);
    }
}

bool RandomLine::BatchLeftOpen() const
{
    return std::all_of(stations.cbegin(), stations.cend(), [this](const Station& s) {
        return s.inBatch != Station::InBatch::None && s.report != Station::Report::Burning
               && (s.ready || pace.independentBatches);
    });
}

void RandomLine::SetUpArm()
{
    if (armPlay) {
        armPlay->SetUp(line);
    }
}

int RandomLine::RecordsAt(int k) const
{
    const QString place = places.PlaceText(k);
    return static_cast<int>(std::count_if(records.cbegin(), records.cend(),
                                          [&](const recordstest::BurnRecord& r) { return r.port == place; }));
}

bool RandomLine::SomeBoardTakenTwice() const
{
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        const Station& s = stations[static_cast<size_t>(k)];
        const QList<int> takes = places.Takes(k);
        for (const Owed& o : s.owed) {
            for (int c = o.firstContact; c < o.firstContact + o.contacts && c < takes.size(); ++c) {
                const bool last = c == o.firstContact + o.contacts - 1;
                if (takes[c] > 1 + (last ? o.reconnects : 0)) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool RandomLine::Attribute(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const QString place = places.PlaceText(k);
    int index = 0;
    for (const recordstest::BurnRecord& record : records) {
        if (record.port != place) {
            continue;
        }
        if (index++ < s.recordsSeen) {
            continue;
        }
        // The record is the oldest visit's that still owes one; a visit the driver has moved past owes
        // only what it must have, the visit in place also what it may have.
        Owed* owner = nullptr;
        for (int v = 0; v < static_cast<int>(s.owed.size()) && owner == nullptr; ++v) {
            Owed& o = s.owed[static_cast<size_t>(v)];
            if (o.records.size() < o.minRecords) {
                owner = &o;
            }
        }
        if (owner == nullptr && s.visit < static_cast<int>(s.owed.size())) {
            Owed& o = s.owed[static_cast<size_t>(s.visit)];
            if (!o.closed && o.records.size() < o.maxRecords) {
                owner = &o;
            }
        }
        if (owner == nullptr) {
            ADD_FAILURE() << "place " << k << " has a record no board owes (" << record.result.toStdString() << ")\n"
                          << State(line);
            return false;
        }
        owner->records << (record.result == kPassed);
        owner->reasons << record.reason;
        s.outcomes.push_back(record.result == kPassed);
        s.endSeenAt = Now();
        ++s.recordsSeen;
    }
    return true;
}

bool RandomLine::Settled(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const Owed& o = s.owed[static_cast<size_t>(s.visit)];
    const int have = o.records.size();
    if (have >= o.maxRecords) {
        return true;
    }
    if (have < o.minRecords) {
        return false;
    }
    // What the station may still do: a burn of the board in place shows as a take and a tile that says
    // "Doing"; quiet long enough, it holds the board.
    int takes = 0;
    const QList<int> all = places.Takes(k);
    for (int c = o.firstContact; c < o.firstContact + o.contacts && c < all.size(); ++c) {
        takes += all[c];
    }
    if (takes != s.takesAtSettle || Word(line, k).startsWith(QStringLiteral("Doing"))) {
        s.takesAtSettle = takes;
        s.quiet.start();
        return false;
    }
    return s.quiet.elapsed() >= kOptionalBurnMs && Now() >= o.heldNotBefore;
}

RandomLine::Owed RandomLine::OwedFor(int k, const Visit& visit) const
{
    const Station& s = stations[static_cast<size_t>(k)];
    Owed o;
    o.firstContact = s.contacts;
    o.good = visit.board == Board::Good && !PastTheBound(pace, visit);
    // A station that takes a board before it reads the package refuses a chip of another model first; a
    // board that refuses every handshake never has its burn begun, unless its station reads the package
    // as the board first refuses.
    o.endsBeforePackage = (visit.board == Board::WrongChip && pace.packageReadAfterTake)
                          || (visit.board == Board::HandshakeRefused && !pace.refusalReadsPackage);
    if (visit.putBack) {
        // Away since it was taken out, or since its turn was seen ended if that came later (a pulled
        // board's failure): a station sees it gone only once it watches for it. A board whose turn the
        // station has not ended yet (a pulled board's failure still due), or one it waits for as a hung
        // board that may answer late, may be taken for itself coming back.
        const qint64 away = Now() - std::max(s.outAt, s.endSeenAt);
        const Owed& before = s.owed.back();
        // A write under way as a board was pulled may land after the pull: what the board took of its
        // first image is sure only now that it has been out a while.
        const Board beforeBoard = plan->visits[static_cast<size_t>(k)][static_cast<size_t>(s.visit - 1)].board;
        const bool stoppedInItsBurn =
            beforeBoard == Board::Pulled || beforeBoard == Board::Silent || beforeBoard == Board::Stalled;
        const bool wroteFirst = before.hungWritten || (stoppedInItsBurn && places.WroteFirstImage(k));
        const bool watched = wroteFirst && away < pace.hungBoardWatchMs;
        o.putBackHeld = before.records.size() < before.minRecords || away < pace.seenAwayMs || watched;
        if (o.putBackHeld) {
            o.minRecords = 0;
            o.heldNotBefore = std::max(s.outAt, s.endSeenAt) + pace.endedWaitMs;
        }
    }
    if (visit.bounceMs > 0) {
        o.bounce = true;
        o.maxRecords = 2;  // a failure of the burn it bounced out of, then its own burn
    }
    if (visit.board == Board::Stalled && pace.hungAnswerBoundMs > 0 && visit.answerMs > pace.hungAnswerBoundMs) {
        o.maxRecords = 2;  // taken for a new board once its call was given up, and burnt again
    }
    o.ownRecords = o.maxRecords;
    return o;
}

bool RandomLine::PlugVisit(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const Visit& visit = plan->visits[static_cast<size_t>(k)][static_cast<size_t>(s.visit)];
    Owed o = OwedFor(k, visit);
    PackageAtPlugIn(k, o);
    const bool plugged = visit.putBack ? places.PutBack(k, visit) : places.Plug(k, visit);
    if (!plugged) {
        ADD_FAILURE() << "place " << k << ": a board could not be put in\n" << State(line);
        return false;
    }
    if ((o.package.refused || (o.package.unsure && o.package.otherRefused)) && places.PackageFiles() != nullptr) {
        places.PackageFiles()->MayBeRefused(k);
    }
    s.owed.push_back(o);
    s.inPlace = true;
    ++s.contacts;
    ++plugIns;
    s.began = false;
    s.atEdge.invalidate();
    s.barChecked = false;
    s.waitingChecked = false;
    s.takesAtSettle = 0;
    s.quiet.start();
    if (visit.board == Board::Held) {
        s.heldSince.start();
    }
    s.phase = visit.bounceMs > 0 ? Phase::BounceIn : Phase::Burning;
    s.clock.start();
    return true;
}

bool RandomLine::PullWhenDue(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const std::vector<Visit>& visits = plan->visits[static_cast<size_t>(k)];
    const Visit& visit = visits[static_cast<size_t>(s.visit)];
    const bool last = s.visit + 1 == static_cast<int>(visits.size());
    bool due = s.began && places.PullDue(k);
    if (visit.edge != Edge::Timed) {
        if (!s.atEdge.isValid() && places.AtEdge(k, visit.edge)) {
            s.atEdge.start();
        }
        due = s.atEdge.isValid() && s.atEdge.elapsed() >= visit.edgeDelayMs;
    }
    if (!due) {
        if (s.clock.elapsed() > pace.doingBoundMs + pace.beginBoundMs) {
            ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " never reached its pull ("
                          << Name(visit.edge) << ")\n"
                          << State(line);
            return false;
        }
        return true;
    }
    const bool pulled = visit.edge == Edge::Timed ? places.Pull(k) : places.Unplug(k);
    if (!pulled) {
        ADD_FAILURE() << "place " << k << ": its board could not be pulled\n" << State(line);
        return false;
    }
    // A board that left with every image in its flash (the pull came at the very end of a quick
    // stage, on a loaded machine) may be passed by its station: judged by its flash as it left (read
    // once it was off), wherever the pull was meant to land.
    Owed& o = s.owed[static_cast<size_t>(s.visit)];
    o.pulledWhole = visit.edge != Edge::Timed && HoldsOwn(k, o);
    o.hungWritten = places.WroteFirstImage(k);
    s.outAt = Now();
    s.inPlace = false;
    s.extraBeginMs = 0;
    // The operator puts the next board in after the gap, whether or not the tile has ended the pulled
    // one yet (its record is still due: the counts at the end hold it to that), unless the family can
    // only tell the next board once the pulled one's failure shows, or the next board is a twin the
    // station cannot tell from the pulled one (a USB board pulled before its loader ran): while its
    // station still waits for the pulled board to come back from its re-enumeration, a twin that shows
    // at its place is that board to it. The place then stays empty from the failure on, as long as a
    // station needs to see a board gone.
    const bool twinNext = !last && visit.sharedSerial && visits[static_cast<size_t>(s.visit) + 1].sharedSerial
                          && !visits[static_cast<size_t>(s.visit) + 1].putBack && !places.ToldFromTwin(k);
    s.phase = last || pace.nextAfterPulledEnds || twinNext ? Phase::Pulling : Phase::Empty;
    s.clock.start();
    return true;
}

bool RandomLine::StepBurning(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const std::vector<Visit>& visits = plan->visits[static_cast<size_t>(k)];
    const Visit& visit = visits[static_cast<size_t>(s.visit)];
    const bool last = s.visit + 1 == static_cast<int>(visits.size());
    Owed& o = s.owed[static_cast<size_t>(s.visit)];
    bool refused = false;
    if (!StepRefusedByPackage(k, refused)) {
        return false;
    }
    if (refused) {
        return true;
    }
    if (!s.began) {
        const QList<int> takes = places.Takes(k);
        s.began = takes.size() >= s.contacts && takes[s.contacts - 1] >= 1;
        // A board that must be burnt begins within the pace (a held call before it keeps the port a
        // while longer); one that refuses every handshake is failed within its own bound.
        const bool refusing = visit.board == Board::HandshakeRefused;
        const bool mustBegin = o.records.size() < o.minRecords && !o.bounce && !refusing;
        if (refusing && o.records.size() < o.minRecords && s.clock.elapsed() > pace.refusalBoundMs) {
            ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " refuses every handshake and has no record after "
                          << s.clock.elapsed() << " ms\n"
                          << State(line);
            return false;
        }
        if (!s.began && mustBegin && s.clock.elapsed() > BeginBoundMs(pace, visit) + s.extraBeginMs) {
            ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " waits " << s.clock.elapsed()
                          << " ms and is not taken\n"
                          << State(line);
            return false;
        }
    }
    if (visit.board == Board::Pulled && o.reconnects == 0 && !o.pullMissed) {
        if (o.records.isEmpty() || (visit.edge == Edge::Timed && places.LeavesByItself(k))) {
            return PullWhenDue(k);
        }
        if (visit.edge == Edge::Timed) {
            ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " ended before its pull\n"
                          << State(line);
            return false;
        }
        // Its burn ended before the driver's pull came (a loaded machine, a quick stage): a good board
        // that stayed, as the pulled ones play no fault of their own.
        o.pullMissed = true;
        o.good = true;
    }
    if (visit.board == Board::Held && o.reconnects == 0 && !o.records.isEmpty()) {
        s.phase = Phase::Holding;
        s.clock.start();
        return true;
    }
    if (Settled(k)) {
        s.endSeenAt = Now();
        s.phase = last ? Phase::Done : Phase::Ended;
        s.clock.start();
        return true;
    }
    if (s.clock.elapsed() > pace.doingBoundMs + pace.beginBoundMs + s.extraBeginMs + kOptionalBurnMs) {
        ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " has no result after "
                      << s.clock.elapsed() << " ms\n"
                      << State(line);
        return false;
    }
    return true;
}

bool RandomLine::Step(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const std::vector<Visit>& visits = plan->visits[static_cast<size_t>(k)];
    const Visit& visit = visits[static_cast<size_t>(s.visit)];
    const bool last = s.visit + 1 == static_cast<int>(visits.size());
    const bool movePending = (nextMove < plan->moves.size() && plugIns >= plan->moves[nextMove].afterPlugIns)
                             || PackageMovePending();
    const QString word = Word(line, k);
    if (!CheckIdleDoing(k, word)) {
        return false;
    }
    if (word.startsWith(QStringLiteral("Doing")) && s.doing.isValid() && s.doing.elapsed() > pace.doingBoundMs) {
        ADD_FAILURE() << "place " << k << " says \"Doing\" for longer than " << pace.doingBoundMs << " ms\n" << State(line);
        return false;
    }
    if (!Attribute(k)) {
        return false;
    }
    switch (s.phase) {
    case Phase::BounceIn:
        if (s.clock.elapsed() >= visit.bounceMs) {
            if (!places.Unplug(k)) {
                ADD_FAILURE() << "place " << k << ": its bouncing board could not be taken out\n" << State(line);
                return false;
            }
            s.outAt = Now();
            s.inPlace = false;
            // A board quick enough to pass before it bounced left whole.
            s.owed[static_cast<size_t>(s.visit)].pulledWhole = HoldsOwn(k, s.owed[static_cast<size_t>(s.visit)]);
            s.phase = Phase::BounceOut;
            s.clock.start();
        }
        break;
    case Phase::BounceOut:
        if (s.clock.elapsed() >= visit.bounceAwayMs && places.ReadyForNextBoard(k)) {
            if (!places.PutBack(k, visit)) {
                ADD_FAILURE() << "place " << k << ": its bouncing board could not be put back\n" << State(line);
                return false;
            }
            ++s.contacts;
            ++s.owed[static_cast<size_t>(s.visit)].contacts;
            s.inPlace = true;
            s.quiet.start();
            s.phase = Phase::Burning;
            s.clock.start();
        }
        break;
    case Phase::Burning:
        return StepBurning(k);
    case Phase::Pulling:
        if (s.owed[static_cast<size_t>(s.visit)].records.size() >= 1) {
            s.endSeenAt = Now();
            s.phase = last ? Phase::Done : Phase::Empty;
            s.clock.start();
        } else if (s.clock.elapsed() > pace.doingBoundMs) {
            ADD_FAILURE() << "the board pulled from place " << k << " has no record after " << s.clock.elapsed()
                          << " ms\n"
                          << State(line);
            return false;
        }
        break;
    case Phase::Holding: {
        // The held call keeps the port: the board is swapped now, the next one goes in while it holds.
        const bool heldShows = !pace.heldText.isEmpty() && word.contains(pace.heldText);
        if (!heldShows && s.heldSince.elapsed() < pace.heldCallMs) {
            break;
        }
        if (!heldShows) {
            // The library let go before the swap (a loaded machine): a board left in place then is
            // taken for the next one and burnt again.
            ++s.owed[static_cast<size_t>(s.visit)].maxRecords;
        }
        if (!places.Unplug(k)) {
            ADD_FAILURE() << "place " << k << ": its held board could not be taken out\n" << State(line);
            return false;
        }
        s.outAt = Now();
        s.inPlace = false;
        s.extraBeginMs = std::max<qint64>(0, pace.heldCallMs - s.heldSince.elapsed());
        // The last visit's place stays empty to the end.
        s.phase = last ? Phase::Done : Phase::Empty;
        s.clock.start();
        break;
    }
    case Phase::Ended:
        CheckPassedBoardShown(k, word);
        if (s.clock.elapsed() < visit.stayMs || movePending) {
            break;
        }
        {
            const Owed& o = s.owed[static_cast<size_t>(s.visit)];
            if (!o.records.isEmpty() && o.records.last()) {
                s.goodFlash.push_back(HoldsOwn(k, o));
            }
        }
        if (word == QStringLiteral("Pass")) {
            const QProgressBar* bar = Child<QProgressBar>(*line->Stations().at(k), "progressBar");
            EXPECT_EQ(bar->value(), bar->maximum()) << "place " << k << " says Pass with its bar at " << bar->value();
        }
        if (!places.Unplug(k)) {
            ADD_FAILURE() << "place " << k << ": its board could not be taken out\n" << State(line);
            return false;
        }
        if (visit.board == Board::Silent || visit.board == Board::Stalled) {
            s.owed[static_cast<size_t>(s.visit)].hungWritten = places.WroteFirstImage(k);
        }
        s.owed[static_cast<size_t>(s.visit)].closed = true;
        s.outAt = Now();
        s.inPlace = false;
        s.extraBeginMs = 0;
        s.phase = Phase::Empty;
        s.clock.start();
        break;
    case Phase::Empty:
        if (!s.barChecked && s.clock.elapsed() >= kEmptyBarAfterMs && word == QStringLiteral("Waiting")) {
            s.barChecked = true;
            const QProgressBar* bar = Child<QProgressBar>(*line->Stations().at(k), "progressBar");
            EXPECT_EQ(bar->value(), bar->minimum())
                << "place " << k << " is empty and says Waiting with its bar at " << bar->value() << "\n" << State(line);
        }
        if (s.clock.elapsed() < visit.gapMs || movePending) {
            break;
        }
        if (!last && s.clock.elapsed() < GapMs(pace, visit, visits[static_cast<size_t>(s.visit) + 1],
                                               [&] { return places.ToldFromTwin(k); })) {
            break;
        }
        if (!last && !places.ReadyForNextBoard(k)) {
            if (!s.notReady.isValid()) {
                s.notReady.start();
            } else if (s.notReady.elapsed() > kReadyBoundMs) {
                ADD_FAILURE() << "place " << k << " is not ready for its next board " << kReadyBoundMs
                              << " ms after its gap\n" << places.Diagnostics(k).toStdString() << "\n" << State(line);
                return false;
            }
            break;
        }
        s.notReady.invalidate();
        s.owed[static_cast<size_t>(s.visit)].closed = true;
        if (last) {
            ADD_FAILURE() << "place " << k << " has no visit after its last\n" << State(line);
            return false;
        }
        ++s.visit;
        return PlugVisit(k);
    case Phase::Done:
        CheckPassedBoardShown(k, word);
        break;
    }
    return true;
}

void RandomLine::CheckPassedBoardShown(int k, const QString& word)
{
    Station& s = stations[static_cast<size_t>(k)];
    const Owed& o = s.owed[static_cast<size_t>(s.visit)];
    // (What "Connect all" does with a board in place is the family's: not judged here.)
    if (!pace.passedBoardSeen || s.waitingChecked || !s.inPlace || o.reconnects > 0 || o.records.isEmpty()
        || !o.records.last() || word != QStringLiteral("Waiting")) {
        return;
    }
    s.waitingChecked = true;
    ADD_FAILURE() << "place " << k << " says Waiting while its passed board is in place\n" << State(line);
}

bool RandomLine::AllEnded() const
{
    return std::all_of(stations.cbegin(), stations.cend(), [](const Station& s) { return s.phase == Phase::Done; });
}

bool RandomLine::Quiet() const
{
    return std::all_of(stations.cbegin(), stations.cend(), [](const Station& s) {
        const bool owesNothing = std::all_of(s.owed.cbegin(), s.owed.cend(),
                                             [](const Owed& o) { return o.records.size() >= o.minRecords; });
        return owesNothing && (s.phase == Phase::Ended || s.phase == Phase::Empty || s.phase == Phase::Done);
    });
}

bool RandomLine::MoveWindowWhenQuiet()
{
    // "Connect all" opens the arm's port first: a move waits for a lost link to come back.
    if (nextMove >= plan->moves.size() || plugIns < plan->moves[nextMove].afterPlugIns || !Quiet()
        || (armPlay && !armPlay->Up())) {
        return true;
    }
    const WindowMove& move = plan->moves[nextMove++];
    if (!CheckSession(move.kind == WindowMove::Kind::Reconnect ? "before Disconnect all" : "before the window closed")) {
        return false;
    }
    if (move.kind == WindowMove::Kind::Reconnect) {
        Child<QPushButton>(*line, "btnDisconnectAll")->click();
        const QPushButton* connectAll = Child<QPushButton>(*line, "btnConnectAll");
        if (!testsupport::WaitFor([connectAll] { return connectAll->isEnabled(); }, kStopBoundMs)) {
            ADD_FAILURE() << "\"Connect all\" does not come back after \"Disconnect all\"\n" << State(line);
            return false;
        }
        QTest::qWait(move.pauseMs);
    } else {
        line->close();
        QTest::qWait(move.pauseMs);
        line = places.Reopen(*plan);
        if (line == nullptr || line->Stations().size() != plan->Stations()) {
            ADD_FAILURE() << "the window did not open again with " << plan->Stations() << " stations";
            return false;
        }
        Watch(line);
        SetUpArm();
    }
    // A new session: the counters start again from nothing, the arm's batches with them.
    if (armPlay) {
        armExpected += armPlay->Commands(ExpectedArmBatches());
    }
    armBatches.clear();
    batchesSeen = 0;
    for (Station& s : stations) {
        s.outcomes.clear();
        s.marks = 0;
        s.lastResult = 0;
        s.ready = false;
        s.report = Station::Report::None;
        s.inBatch = Station::InBatch::None;
        // A board in place that has ended may be held or burnt again (marked in Judge).
        if (s.inPlace && (s.phase == Phase::Ended || s.phase == Phase::Done)) {
            Owed& o = s.owed[static_cast<size_t>(s.visit)];
            ++o.reconnects;
            PackageAtReconnect(o);
            // What the family does with it is README's, per family (Pace::atConnectAll): the record of
            // a burn it may or must make (a good board passes again; a faulty one whose fault has
            // struck may pass).
            const AtConnectAll policy = move.kind == WindowMove::Kind::Reconnect ? pace.afterReconnect : pace.afterReopen;
            if (policy != AtConnectAll::Held) {
                o.maxRecords = o.records.size() + 1;
            }
            if (policy == AtConnectAll::BurntAgain) {
                o.minRecords = o.records.size() + 1;
            }
            s.quiet.start();
            s.takesAtSettle = -1;
            s.phase = Phase::Burning;
            s.clock.start();
        }
    }
    Child<QPushButton>(*line, "btnConnectAll")->click();
    if (armPlay) {
        armPlay->SessionBegins(line);
    }
    ++sessions;
    return true;
}

bool RandomLine::CheckSession(const char* when)
{
    int passes = 0;
    int failures = 0;
    for (const Station& s : stations) {
        passes += Count(s.outcomes, true);
        failures += Count(s.outcomes, false);
    }
    const auto figure = [this](const char* name) { return Child<QLineEdit>(*line, name)->text().toInt(); };
    // The counters follow the last results through the event loop; a station marked meanwhile adds its
    // failure (to the outcomes too).
    const auto settled = [&] {
        int all = 0;
        for (const Station& s : stations) {
            all += static_cast<int>(s.outcomes.size());
        }
        return figure("lineEditSuccess") == passes && figure("lineEditFail") == all - passes;
    };
    testsupport::WaitFor(settled, kCountersSettleMs);
    passes = 0;
    failures = 0;
    for (const Station& s : stations) {
        passes += Count(s.outcomes, true);
        failures += Count(s.outcomes, false);
    }
    EXPECT_EQ(figure("lineEditSuccess"), passes) << when << "\n" << State(line);
    EXPECT_EQ(figure("lineEditFail"), failures) << when << "\n" << State(line);
    if (armPlay) {
        EXPECT_FALSE(BatchLeftOpen()) << "every place has a board of the batch under way and none burns, yet the "
                                         "batch has not ended " << when << "\n" << State(line);
        armPlay->JudgeSession(ExpectedArmBatches(), when, State(line));
    }
    return !::testing::Test::HasFailure();
}

void RandomLine::Play(const Plan& thePlan)
{
    plan = &thePlan;
    stations.assign(static_cast<size_t>(thePlan.Stations()), Station{});
    line = places.Open(thePlan);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Stations().size(), thePlan.Stations());
    Watch(line);
    if (armCom > 0) {
        arm = std::make_unique<stationtest::PtyPeer>(qEnvironmentVariable("EMBERVOX_COM_DIR")
                                                     + QStringLiteral("/COM%1").arg(armCom));
        ASSERT_TRUE(arm->IsValid()) << "the arm's pseudo-terminal on COM" << armCom;
        armOther = std::make_unique<stationtest::PtyPeer>(qEnvironmentVariable("EMBERVOX_COM_DIR")
                                                          + QStringLiteral("/COM%1").arg(armCom + 1));
        ASSERT_TRUE(armOther->IsValid()) << "the arm's pseudo-terminal on COM" << armCom + 1;
        armPlay = std::make_unique<RandomArm>(*arm, *armOther, armCom, thePlan.armOutages, thePlan.armSettings);
        SetUpArm();
    }
    run.start();
    for (size_t k = 0; k < stations.size(); ++k) {
        Station& s = stations[k];
        s.owed.push_back(OwedFor(static_cast<int>(k), thePlan.visits[k].front()));
        s.contacts = 1;
        ++plugIns;
        s.quiet.start();
        s.clock.start();
        if (thePlan.visits[k].front().board == Board::Held) {
            s.heldSince.start();
        }
    }
    Child<QPushButton>(*line, "btnConnectAll")->click();
    ASSERT_EQ(line->GetStationCount(), thePlan.Stations()) << State(line);
    if (armPlay) {
        armPlay->SessionBegins(line);
    }
    const qint64 runBound = static_cast<qint64>(pace.runBoundMs) * ((thePlan.PlugIns() + kBoardsPerRunBound - 1) / kBoardsPerRunBound);
    while (!AllEnded()) {
        records = recordstest::ReadBurnRecords(places.AppFolder());
        for (int k = 0; k < thePlan.Stations(); ++k) {
            if (!Step(k)) {
                return;
            }
        }
        if (!MovePackageWhenDue() || !MoveWindowWhenQuiet()) {
            return;
        }
        const bool movePending = nextMove < thePlan.moves.size() && plugIns >= thePlan.moves[nextMove].afterPlugIns;
        if (armPlay && !armPlay->Step(plugIns, movePending || AllEnded(), [this] { return State(line); })) {
            return;
        }
        ASSERT_LT(run.elapsed(), runBound) << State(line);
        // Until the next look, a board whose pull waits for the edge of a stage is watched closely, so
        // the pull lands at the edge.
        QElapsedTimer look;
        look.start();
        while (look.elapsed() < kLookMs) {
            bool watching = false;
            for (int k = 0; k < thePlan.Stations(); ++k) {
                const Station& s = stations[static_cast<size_t>(k)];
                const Visit& visit = thePlan.visits[static_cast<size_t>(k)][static_cast<size_t>(s.visit)];
                const Owed& o = s.owed[static_cast<size_t>(s.visit)];
                if (s.phase == Phase::Burning && visit.board == Board::Pulled && visit.edge != Edge::Timed
                    && o.reconnects == 0 && !o.pullMissed && o.records.isEmpty()) {
                    watching = true;
                    if (!PullWhenDue(k)) {
                        return;
                    }
                }
            }
            QTest::qWait(watching ? kEdgeLookMs : static_cast<int>(std::max<qint64>(1, kLookMs - look.elapsed())));
        }
    }
    if (armPlay) {
        armPlay->BringBack();
    }
    // The line stands still: every board stays (or its place stays empty) and none is taken again.
    EXPECT_FALSE(testsupport::WaitFor([&] { return SomeBoardTakenTwice(); }, StillMs(thePlan, kStillMs))) << State(line);
    records = recordstest::ReadBurnRecords(places.AppFolder());
    for (int k = 0; k < thePlan.Stations(); ++k) {
        if (!Attribute(k)) {
            return;
        }
    }
    Judge(line);
    if (arm) {
        JudgeArm(line);
    }
}

void RandomLine::JudgeArm(MultipleBurnDlg* window)
{
    // The line has stood still for seconds, so a command that should not come would have come by then.
    armPlay->JudgeSession(ExpectedArmBatches(), "at the end", State(window));
    agreement += ", " + armPlay->Agreement();
}

void RandomLine::Judge(MultipleBurnDlg* window)
{
    int boards = 0;
    int burns = 0;
    int held = 0;
    int again = 0;
    bool noneTwice = true;
    for (size_t k = 0; k < stations.size(); ++k) {
        const Station& s = stations[k];
        const int place = static_cast<int>(k);
        const QList<int> takes = places.Takes(place);
        EXPECT_EQ(takes.size(), s.contacts) << "plug-ins at place " << k << "\n" << State(window);
        for (int v = 0; v < static_cast<int>(s.owed.size()); ++v) {
            const Owed& o = s.owed[static_cast<size_t>(v)];
            const std::string which = "place " + std::to_string(k) + " visit " + std::to_string(v) + " ("
                                      + (plan->visits[k][static_cast<size_t>(v)].putBack ? "back" : Name(plan->visits[k][static_cast<size_t>(v)].board))
                                      + "): records " + Results(o.records).toStdString() + ", takes "
                                      + Join(takes.mid(o.firstContact, o.contacts)).toStdString();
            ++boards;
            int taken = 0;
            for (int c = o.firstContact; c < o.firstContact + o.contacts && c < takes.size(); ++c) {
                taken += takes[c];
                const bool lastContact = c == o.firstContact + o.contacts - 1;
                noneTwice = noneTwice && takes[c] <= 1;
                EXPECT_LE(takes[c], 1 + (lastContact ? o.reconnects : 0)) << which;
            }
            burns += taken;
            const int lastTakes = o.firstContact + o.contacts - 1 < takes.size() ? takes[o.firstContact + o.contacts - 1] : 0;
            const int have = o.records.size();
            // Its own burn: the record of each burn of the board, a pass only for a good board burnt
            // from the start as it is now.
            EXPECT_GE(have, o.minRecords) << which;
            EXPECT_LE(have, o.maxRecords) << which;
            again += std::max(0, have - o.ownRecords);
            if (JudgePackageVisit(place, v, takes, which, held)) {
                continue;
            }
            if (o.bounce) {
                // It bounced: a burn it bounced out of fails (one quick enough to end before passes),
                // then the board back is burnt, or held when it was back sooner than its station sees.
                for (int r = 1; r < have; ++r) {
                    EXPECT_TRUE(o.records[r]) << which;
                }
                // One burn begun before the bounce may pass: a bounce between two stages (the serial
                // stage done, the USB side not yet taken), quicker than its station can see, leaves
                // that burn whole; its flash is judged as every passed board's is.
                EXPECT_TRUE(have < 1 || !o.records.last() || lastTakes >= 1 || (have == 1 && (o.pulledWhole || taken == 1)))
                    << which;
                EXPECT_LE(taken, have) << which;
                held += have == 1 && !o.records[0] ? 1 : 0;
                continue;
            }
            if (o.putBackHeld) {
                // Put back quicker than its station could see it gone: held, or burnt from the start.
                EXPECT_EQ(taken, have) << which;
                for (const bool pass : o.records) {
                    EXPECT_TRUE(pass) << which;
                }
                held += have == 0 ? 1 : 0;
                continue;
            }
            if (plan->visits[k][static_cast<size_t>(v)].board == Board::HandshakeRefused) {
                // Sent nothing, failed each time its station tried it.
                EXPECT_EQ(taken, 0) << which;
                EXPECT_EQ(o.records.count(true), 0) << which;
                continue;
            }
            EXPECT_EQ(taken, have) << which;
            if (have >= 1 && !o.pulledWhole) {
                EXPECT_EQ(o.records[0], o.good) << which;
            }
            if (plan->visits[k][static_cast<size_t>(v)].board == Board::WrongChip) {
                // Every burn of it is refused for its chip, as the command line refuses it.
                for (int r = 0; r < have; ++r) {
                    EXPECT_TRUE(!o.records[r] && o.reasons[r].contains(kWrongChipReason))
                        << which << ": record " << r << " says \"" << o.reasons[r].toStdString() << "\"";
                }
            }
            for (int r = 1; r < have && o.good; ++r) {
                EXPECT_TRUE(o.records[r]) << which;
            }
        }
        // The last board stays in place: its flash is read now.
        const Owed& lastOwed = s.owed.back();
        const bool lastGood = !lastOwed.records.isEmpty() && lastOwed.records.last() ? HoldsOwn(place, lastOwed) : true;
        EXPECT_TRUE(lastGood && Count(s.goodFlash, false) == 0) << "place " << k << ": a passed board's flash lacks the images";
        int index = 0;
        for (const recordstest::BurnRecord& record : records) {
            if (record.port != places.PlaceText(place)) {
                continue;
            }
            EXPECT_EQ(record.file, places.Package()) << "place " << k << " record " << index;
            for (const QString& image : places.Images()) {
                EXPECT_TRUE(record.images.contains(image))
                    << "place " << k << " record " << index << " lacks " << image.toStdString() << ": "
                    << record.images.join(QLatin1Char(',')).toStdString();
            }
            EXPECT_TRUE(recordstest::IsRecordTime(record.start) && recordstest::IsRecordTime(record.end))
                << "place " << k << " record " << index << ": " << record.start.toStdString() << "~"
                << record.end.toStdString();
            ++index;
        }
    }
    int placed = 0;
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        placed += RecordsAt(k);
    }
    EXPECT_EQ(placed, records.size()) << "records name places outside the line\n" << State(window);
    CheckSession("at the end");
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "the line at the end:\n" << State(window);
    }
    int passes = 0;
    int marks = 0;
    for (const Station& s : stations) {
        marks += s.marks;
        for (const Owed& o : s.owed) {
            passes += static_cast<int>(o.records.count(true));
        }
    }
    const auto figure = [window](const char* name) { return Child<QLineEdit>(*window, name)->text().toInt(); };
    std::ostringstream out;
    out << "boards " << boards << " (" << plan->Kinds() << "), burns " << burns << (noneTwice ? " (none twice)" : " (some again)")
        << ", records " << records.size() << " (passes " << passes << ", fails " << records.size() - passes
        << "), held unburnt " << held << ", refused for the package " << packageRefusals << ", burnt again at Connect all " << again << "; window in the last of "
        << sessions << " sessions: passes " << figure("lineEditSuccess") << ", fails " << figure("lineEditFail")
        << " (" << marks << " marked)";
    agreement = out.str();
}

std::string RandomLine::State(MultipleBurnDlg* window) const
{
    static const char* const kPhases[] = {"bounce-in", "bounce-out", "burning", "pulling", "holding", "ended", "empty", "done"};
    QStringList lines;
    lines << QString::fromStdString(plan->Describe());
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        const Station& s = stations[static_cast<size_t>(k)];
        QStringList owed;
        for (const Owed& o : s.owed) {
            owed << Results(o.records) + (o.reconnects > 0 ? QStringLiteral("+") : QString());
        }
        lines << QStringLiteral("place %1 (%2): visit %3 %4, takes [%5], records %6 [%7], marks %8, results %9, words %10; now \"%11\"")
                     .arg(k)
                     .arg(places.PlaceText(k))
                     .arg(s.visit)
                     .arg(QLatin1String(kPhases[static_cast<int>(s.phase)]))
                     .arg(Join(places.Takes(k)))
                     .arg(RecordsAt(k))
                     .arg(owed.join(QLatin1Char(' ')))
                     .arg(s.marks)
                     .arg(Join(s.results.mid(qMax(0, s.results.size() - 40))))
                     .arg(s.words.mid(qMax(0, s.words.size() - 30)).join(QLatin1Char(',')))
                     .arg(window != nullptr ? Word(window, k) : QString());
        lines << QStringLiteral("  ") + places.Diagnostics(k);
    }
    QStringList recordLines;
    for (const recordstest::BurnRecord& record : records) {
        recordLines << record.port + QLatin1Char(' ') + record.result;
    }
    lines << QStringLiteral("records: ") + recordLines.join(QStringLiteral(", "));
    lines << QString::fromStdString(PackageState());
    if (arm) {
        static const char* const kReports[] = {"none", "waiting", "burning", "ended"};
        static const char* const kInBatch[] = {"-", "P", "F"};
        QStringList outcomes;
        for (const Station& s : stations) {
            QString text;
            for (const bool pass : s.outcomes) {
                text += pass ? QLatin1Char('P') : QLatin1Char('F');
            }
            outcomes << QStringLiteral("%1 (%2%3, in the batch %4)")
                            .arg(text, QLatin1String(kReports[static_cast<int>(s.report)]),
                                 s.ready ? QString() : QStringLiteral(", not ready"),
                                 QLatin1String(kInBatch[static_cast<int>(s.inBatch)]));
        }
        lines << QStringLiteral("outcomes per place this session: %1; batches ended %2; arm expected before \"%3\", "
                                "this session \"%4\"")
                     .arg(outcomes.join(QStringLiteral("; ")))
                     .arg(batchesSeen)
                     .arg(QString::fromStdString(armExpected), QString::fromStdString(armPlay->Commands(ExpectedArmBatches())));
        lines << QString::fromStdString(armPlay->State());
    }
    if (window != nullptr) {
        lines << QStringLiteral("counters: %1 passed, %2 failed")
                     .arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                          Child<QLineEdit>(*window, "lineEditFail")->text());
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

QList<quint32> Seeds(const QList<quint32>& fixed, const QList<quint32>& soak)
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("EMBERVOX_LINE_SEED").toUInt(&ok);
    if (ok) {
        return {seed};
    }
    return qEnvironmentVariableIntValue("EMBERVOX_LINE_ALL_SEEDS") == 1 ? fixed + soak : fixed;
}

int PlugInCount(int fallback)
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("EMBERVOX_LINE_PLUGINS", &ok);
    return ok && count > 0 ? count : fallback;
}

void PlaySeed(LinePlaces& places, const Pace& pace, quint32 seed, const std::string& line, int armCom,
              const std::string& suffix)
{
    const Plan plan = MakePlan(seed, pace, PlugInCount(14));
    if (qEnvironmentVariableIsSet("EMBERVOX_LINE_DESCRIBE")) {
        // "1" describes the seed; "A-B" every seed from A to B (to choose seeds for a purpose).
        const QStringList range = qEnvironmentVariable("EMBERVOX_LINE_DESCRIBE").split(QLatin1Char('-'));
        const quint32 first = range.size() == 2 ? range[0].toUInt() : seed;
        const quint32 last = range.size() == 2 ? range[1].toUInt() : seed;
        for (quint32 described = first; described <= last; ++described) {
            std::printf("%s, %s\n", line.c_str(), MakePlan(described, pace, PlugInCount(14)).Describe().c_str());
        }
        return;
    }
    SCOPED_TRACE("replay with EMBERVOX_LINE_SEED=" + std::to_string(plan.seed));
    RandomLine driver(places, pace);
    if (armCom > 0) {
        driver.UseArm(armCom);
    }
    driver.Play(plan);
    std::printf("%s, seed %u: %s%s\n", line.c_str(), plan.seed, driver.Agreement().c_str(), suffix.c_str());
    const QString keep = qEnvironmentVariable("EMBERVOX_LINE_KEEP");
    if (!keep.isEmpty() && ::testing::Test::HasFailure()) {
        // The failed run's folder (journals, flash mirrors, records) outlives the test for a look.
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), places.AppFolder(),
                                                 keep + QStringLiteral("/seed%1").arg(plan.seed)});
    }
}

}  // namespace linerandom
