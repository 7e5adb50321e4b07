#include "line_random.h"

#include "../multiburn/pty_peer.h"
#include "common/test_support.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace linerandom {
namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;

// How often the driver looks at the line.
constexpr int kLookMs = 50;
// After the last board's result the line stands still this long: a board taken again would be so by then.
constexpr int kStillMs = 3000;
// A run's bound grows by the pace's bound for every this many boards.
constexpr int kBoardsPerRunBound = 20;
// The window's counters follow the stations' results through the event loop.
constexpr int kCountersSettleMs = 10000;
// The window marks a station that never started with this result.
constexpr uint kNotStarted = 1;
constexpr uint kWaitingResult = static_cast<uint>(-3);
constexpr uint kNoDeviceResult = 74;
const QString kPassed = QStringLiteral("成功");
const QString kArmPass = QStringLiteral("P");
const QString kArmFail = QStringLiteral("F");

Visit RandomVisit(QRandomGenerator& rng, const Pace& pace)
{
    Visit visit;
    if (!pace.faults.empty() && rng.bounded(10) < 4) {
        visit.board = pace.faults[static_cast<size_t>(rng.bounded(static_cast<int>(pace.faults.size())))];
    }
    const int stay = rng.bounded(100);
    visit.stayMs = stay < 60 ? rng.bounded(0, 1000) : stay < 90 ? rng.bounded(2000, 8000) : rng.bounded(10000, 20001);
    visit.gapMs = rng.bounded(100) < 65 ? rng.bounded(100, 501) : rng.bounded(3000, 10001);
    return visit;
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

}  // namespace

const char* Name(Board board)
{
    switch (board) {
    case Board::Good: return "good";
    case Board::Refused: return "refused";
    case Board::Silent: return "silent";
    case Board::Pulled: return "pulled";
    case Board::Stalled: return "stalled";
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
    for (const Board board : {Board::Good, Board::Refused, Board::Silent, Board::Pulled, Board::Stalled}) {
        int count = 0;
        for (const auto& station : visits) {
            count += static_cast<int>(std::count_if(station.cbegin(), station.cend(),
                                                    [board](const Visit& visit) { return visit.board == board; }));
        }
        if (count > 0) {
            out << (out.tellp() > 0 ? ", " : "") << Name(board) << " " << count;
        }
    }
    return out.str();
}

std::string Plan::Describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ", " << Stations() << " stations, " << PlugIns() << " boards";
    for (size_t k = 0; k < visits.size(); ++k) {
        out << "\n  place " << k << ":";
        for (const Visit& visit : visits[k]) {
            out << " " << Name(visit.board) << " stay " << visit.stayMs << " gap " << visit.gapMs << ";";
        }
    }
    return out.str();
}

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
        plan.visits[static_cast<size_t>(k)].push_back(RandomVisit(rng, pace));
    }
    for (int i = stations; i < plugIns; ++i) {
        double pick = rng.generateDouble() * total;
        size_t k = 0;
        while (k + 1 < weights.size() && pick >= weights[k]) {
            pick -= weights[k];
            ++k;
        }
        plan.visits[k].push_back(RandomVisit(rng, pace));
    }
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
            // A mark turns a waiting (or device-less) station's result into "never started"; a board's
            // own failure comes after its burn began.
            if (value == kNotStarted && (s.lastResult == kWaitingResult || s.lastResult == kNoDeviceResult)) {
                ++s.marks;
                s.outcomes.push_back(false);
            }
            s.lastResult = value;
            s.results << static_cast<int>(value);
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
            s.words << word;
        });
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
        for (const int takes : places.Takes(k)) {
            if (takes > 1) {
                return true;
            }
        }
    }
    return false;
}

bool RandomLine::Step(int k)
{
    Station& s = stations[static_cast<size_t>(k)];
    const std::vector<Visit>& visits = plan->visits[static_cast<size_t>(k)];
    const Visit& visit = visits[static_cast<size_t>(s.visit)];
    const bool last = s.visit + 1 == static_cast<int>(visits.size());
    const QString word = Word(line, k);
    if (word.startsWith(QStringLiteral("Doing")) && s.doing.isValid() && s.doing.elapsed() > pace.doingBoundMs) {
        ADD_FAILURE() << "place " << k << " says \"Doing\" for longer than " << pace.doingBoundMs << " ms\n" << State(line);
        return false;
    }
    const int ended = RecordsAt(k);
    if (ended > s.visit + 1) {
        ADD_FAILURE() << "place " << k << " has " << ended << " records after " << s.visit + 1 << " boards\n"
                      << State(line);
        return false;
    }
    switch (s.phase) {
    case Phase::Burning:
        if (!s.began) {
            const QList<int> takes = places.Takes(k);
            s.began = !takes.isEmpty() && takes.last() >= 1;
            if (!s.began && s.clock.elapsed() > pace.beginBoundMs) {
                ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " waits "
                              << s.clock.elapsed() << " ms and is not taken\n"
                              << State(line);
                return false;
            }
        }
        if (visit.board == Board::Pulled && s.began) {
            if (!places.Pull(k)) {
                ADD_FAILURE() << "place " << k << ": its board could not be pulled\n" << State(line);
                return false;
            }
            // The operator puts the next board in after the gap, whether or not the tile has ended the
            // pulled one yet (its record is still due: the counts at the end hold it to that), unless
            // the family can only tell the next board once the pulled one's failure shows.
            if (!pace.nextAfterPulledEnds) {
                s.outcomes.push_back(s.expected[static_cast<size_t>(s.visit)]);
            }
            s.phase = last || pace.nextAfterPulledEnds ? Phase::Pulling : Phase::Empty;
            s.clock.start();
        } else if (ended == s.visit + 1) {
            s.outcomes.push_back(s.expected[static_cast<size_t>(s.visit)]);
            s.phase = last ? Phase::Done : Phase::Ended;
            s.clock.start();
        } else if (s.clock.elapsed() > pace.doingBoundMs + pace.beginBoundMs) {
            ADD_FAILURE() << "the board of visit " << s.visit << " at place " << k << " has no result after "
                          << s.clock.elapsed() << " ms\n"
                          << State(line);
            return false;
        }
        break;
    case Phase::Pulling:
        if (ended == s.visit + 1) {
            if (pace.nextAfterPulledEnds) {
                s.outcomes.push_back(s.expected[static_cast<size_t>(s.visit)]);
            }
            s.phase = last || !pace.nextAfterPulledEnds ? Phase::Done : Phase::Empty;
            s.clock.start();
        } else if (s.clock.elapsed() > pace.doingBoundMs) {
            ADD_FAILURE() << "the board pulled from place " << k << " has no record after " << s.clock.elapsed()
                          << " ms\n"
                          << State(line);
            return false;
        }
        break;
    case Phase::Ended:
        if (s.clock.elapsed() < visit.stayMs) {
            break;
        }
        if (visit.board == Board::Good) {
            s.goodFlash.push_back(places.HoldsImages(k));
        }
        if (word == QStringLiteral("Pass")) {
            const QProgressBar* bar = Child<QProgressBar>(*line->Stations().at(k), "progressBar");
            EXPECT_EQ(bar->value(), bar->maximum()) << "place " << k << " says Pass with its bar at " << bar->value();
        }
        if (!places.Unplug(k)) {
            ADD_FAILURE() << "place " << k << ": its board could not be taken out\n" << State(line);
            return false;
        }
        s.phase = Phase::Empty;
        s.clock.start();
        break;
    case Phase::Empty:
        if (s.clock.elapsed() < visit.gapMs) {
            break;
        }
        ++s.visit;
        if (!places.Plug(k, visits[static_cast<size_t>(s.visit)].board)) {
            ADD_FAILURE() << "place " << k << ": a board could not be put in\n" << State(line);
            return false;
        }
        s.expected.push_back(visits[static_cast<size_t>(s.visit)].board == Board::Good);
        s.began = false;
        s.phase = Phase::Burning;
        s.clock.start();
        break;
    case Phase::Done:
        break;
    }
    return true;
}

bool RandomLine::AllEnded() const
{
    return std::all_of(stations.cbegin(), stations.cend(), [](const Station& s) { return s.phase == Phase::Done; });
}

void RandomLine::Play(const Plan& thePlan)
{
    plan = &thePlan;
    stations.assign(static_cast<size_t>(thePlan.Stations()), Station{});
    for (size_t k = 0; k < stations.size(); ++k) {
        stations[k].expected.push_back(thePlan.visits[k].front().board == Board::Good);
    }
    line = places.Open(thePlan);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Stations().size(), thePlan.Stations());
    Watch(line);
    if (armCom > 0) {
        arm = std::make_unique<stationtest::PtyPeer>(qEnvironmentVariable("EMBERVOX_COM_DIR")
                                                     + QStringLiteral("/COM%1").arg(armCom));
        ASSERT_TRUE(arm->IsValid()) << "the arm's pseudo-terminal on COM" << armCom;
        DiaglogSerialSettingClass::DiaglogSerialSetting* armDialog = line->RoboticArmDialog();
        armDialog->SetUseRoboticArm(true);
        armDialog->SetComNum(armCom);
        armDialog->SetPassInfo(kArmPass);
        armDialog->SetFailInfo(kArmFail);
    }
    for (Station& s : stations) {
        s.clock.start();
    }
    Child<QPushButton>(*line, "btnConnectAll")->click();
    ASSERT_EQ(line->GetStationCount(), thePlan.Stations()) << State(line);
    const qint64 runBound = static_cast<qint64>(pace.runBoundMs) * ((thePlan.PlugIns() + kBoardsPerRunBound - 1) / kBoardsPerRunBound);
    QElapsedTimer run;
    run.start();
    while (!AllEnded()) {
        records = recordstest::ReadBurnRecords(places.AppFolder());
        for (int k = 0; k < thePlan.Stations(); ++k) {
            if (!Step(k)) {
                return;
            }
        }
        ASSERT_LT(run.elapsed(), runBound) << State(line);
        QTest::qWait(kLookMs);
    }
    // The line stands still: every board stays (or its place stays empty) and none is taken again.
    EXPECT_FALSE(testsupport::WaitFor([&] { return SomeBoardTakenTwice(); }, kStillMs)) << State(line);
    records = recordstest::ReadBurnRecords(places.AppFolder());
    Judge(line);
    if (arm) {
        JudgeArm(line);
    }
}

QByteArray RandomLine::ExpectedArmCommands() const
{
    size_t batches = stations.empty() ? 0 : stations.front().outcomes.size();
    for (const Station& s : stations) {
        batches = std::min(batches, s.outcomes.size());
    }
    QByteArray commands;
    for (size_t b = 0; b < batches; ++b) {
        const bool passed = std::all_of(stations.cbegin(), stations.cend(), [b](const Station& s) { return s.outcomes[b]; });
        commands += (passed ? kArmPass : kArmFail).toLatin1();
    }
    return commands;
}

void RandomLine::JudgeArm(MultipleBurnDlg* window)
{
    const QByteArray expected = ExpectedArmCommands();
    // The last batch's command follows its last result through the event loop; the line has stood
    // still for seconds, so a command that should not come would have come by then.
    testsupport::WaitFor([&] { return arm->Received().size() >= expected.size(); }, kCountersSettleMs);
    const QByteArray received = arm->Received();
    EXPECT_EQ(received.toStdString(), expected.toStdString()) << "the arm's commands, one per batch\n" << State(window);
    agreement += ", arm commands " + std::to_string(received.size()) + " (PASS " + std::to_string(received.count('P'))
                 + "; batches " + std::to_string(expected.size()) + ", passed " + std::to_string(expected.count('P')) + ")";
}

void RandomLine::Judge(MultipleBurnDlg* window)
{
    int boards = 0;
    int burns = 0;
    int good = 0;
    int marks = 0;
    bool noneTwice = true;
    for (size_t k = 0; k < stations.size(); ++k) {
        const Station& s = stations[k];
        const int place = static_cast<int>(k);
        boards += static_cast<int>(s.expected.size());
        good += Count(s.expected, true);
        marks += s.marks;
        const QList<int> takes = places.Takes(place);
        EXPECT_EQ(takes.size(), static_cast<int>(s.expected.size())) << "place " << k << "\n" << State(window);
        for (int b = 0; b < takes.size(); ++b) {
            burns += takes[b];
            noneTwice = noneTwice && takes[b] <= 1;
            EXPECT_EQ(takes[b], 1) << "place " << k << " board " << b << " (" << Join(takes).toStdString() << ")";
        }
        // The last board stays in place: its flash is read now.
        const Visit& lastVisit = plan->visits[k].back();
        const bool lastGood = lastVisit.board == Board::Good ? places.HoldsImages(place) : true;
        EXPECT_TRUE(lastGood && Count(s.goodFlash, false) == 0) << "place " << k << ": a good board's flash lacks the images";
        int index = 0;
        for (const recordstest::BurnRecord& record : records) {
            if (record.port != places.PlaceText(place)) {
                continue;
            }
            const bool expected = static_cast<size_t>(index) < s.expected.size() && s.expected[static_cast<size_t>(index)];
            EXPECT_EQ(record.result == kPassed, expected)
                << "place " << k << " record " << index << ": " << record.result.toStdString();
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
        EXPECT_EQ(index, static_cast<int>(s.expected.size())) << "records at place " << k << "\n" << State(window);
    }
    int placed = 0;
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        placed += RecordsAt(k);
    }
    EXPECT_EQ(placed, records.size()) << "records name places outside the line\n" << State(window);
    const auto figure = [window](const char* name) { return Child<QLineEdit>(*window, name)->text().toInt(); };
    // The window's counters follow the last results through the event loop; a station marked as never
    // started meanwhile adds its failure.
    const auto settled = [&] {
        int marked = 0;
        for (const Station& s : stations) {
            marked += s.marks;
        }
        return figure("lineEditSuccess") == good && figure("lineEditFail") == boards - good + marked;
    };
    testsupport::WaitFor(settled, kCountersSettleMs);
    marks = 0;
    for (const Station& s : stations) {
        marks += s.marks;
    }
    EXPECT_EQ(figure("lineEditSuccess"), good) << State(window);
    EXPECT_EQ(figure("lineEditFail"), boards - good + marks) << "with " << marks << " marked\n" << State(window);
    int passedRecords = 0;
    for (const recordstest::BurnRecord& record : records) {
        passedRecords += record.result == kPassed ? 1 : 0;
    }
    std::ostringstream out;
    out << "boards " << boards << " (" << plan->Kinds() << "), burns " << burns << (noneTwice ? " (none twice)" : " (SOME TWICE)") << ", passes "
        << good << " (window " << figure("lineEditSuccess") << ", records " << passedRecords << "), fails "
        << boards - good << " (window " << figure("lineEditFail") - marks << " + " << marks << " marked, records "
        << records.size() - passedRecords << ")";
    agreement = out.str();
}

std::string RandomLine::State(MultipleBurnDlg* window) const
{
    static const char* const kPhases[] = {"burning", "pulling", "ended", "empty", "done"};
    QStringList lines;
    lines << QString::fromStdString(plan->Describe());
    for (int k = 0; k < static_cast<int>(stations.size()); ++k) {
        const Station& s = stations[static_cast<size_t>(k)];
        lines << QStringLiteral("place %1 (%2): visit %3 %4, takes [%5], records %6, marks %7, results %8, words %9; now \"%10\"")
                     .arg(k)
                     .arg(places.PlaceText(k))
                     .arg(s.visit)
                     .arg(QLatin1String(kPhases[static_cast<int>(s.phase)]))
                     .arg(Join(places.Takes(k)))
                     .arg(RecordsAt(k))
                     .arg(s.marks)
                     .arg(Join(s.results.mid(qMax(0, s.results.size() - 40))))
                     .arg(s.words.mid(qMax(0, s.words.size() - 30)).join(QLatin1Char(',')))
                     .arg(Word(window, k));
        lines << QStringLiteral("  ") + places.Diagnostics(k);
    }
    QStringList recordLines;
    for (const recordstest::BurnRecord& record : records) {
        recordLines << record.port + QLatin1Char(' ') + record.result;
    }
    lines << QStringLiteral("records: ") + recordLines.join(QStringLiteral(", "));
    if (arm) {
        QStringList outcomes;
        for (const Station& s : stations) {
            QString text;
            for (const bool pass : s.outcomes) {
                text += pass ? QLatin1Char('P') : QLatin1Char('F');
            }
            outcomes << text;
        }
        lines << QStringLiteral("outcomes per place: %1; arm received \"%2\"")
                     .arg(outcomes.join(QLatin1Char(' ')), QString::fromLatin1(arm->Received()));
    }
    lines << QStringLiteral("counters: %1 passed, %2 failed")
                 .arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                      Child<QLineEdit>(*window, "lineEditFail")->text());
    return lines.join(QLatin1Char('\n')).toStdString();
}

QList<quint32> Seeds(const QList<quint32>& fixed)
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("EMBERVOX_LINE_SEED").toUInt(&ok);
    return ok ? QList<quint32>{seed} : fixed;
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
    SCOPED_TRACE("replay with EMBERVOX_LINE_SEED=" + std::to_string(plan.seed));
    RandomLine driver(places, pace);
    if (armCom > 0) {
        driver.UseArm(armCom);
    }
    driver.Play(plan);
    std::printf("%s, seed %u: %s%s\n", line.c_str(), plan.seed, driver.Agreement().c_str(), suffix.c_str());
}

}  // namespace linerandom
