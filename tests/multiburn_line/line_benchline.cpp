/*
 * Runs simulated boards on COM ports through the multi-station window and checks what became of
 * each burn. InstallBench sets up the boards, and ConnectAll then stores the window in line, which
 * the waits and readers use, so both come before a Play method. Each Play method disturbs station
 * 0 alone, while the other station's burn goes into the same totals. The outcome is compared
 * across the window's tiles and counters, the boards' journals as PlugIns splits them, and the
 * burn records.
 */
#include "line_benchline.h"

#include "common/test_support.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/burnlibbound.h"
#include "sim/simbench.h"
#include "sim/simservices.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

namespace benchline {

namespace {
// A swap as an operator makes it, and the quickest a fixture makes.
constexpr int kSwapMs = 300;
constexpr int kQuickestSwapMs = 100;
}  // namespace

// GoogleTest builds the test's name from this text, so the names in LeftInPlaceCases must be
// unique and hold only letters, digits and underscores.
std::string LeftInPlaceName(const ::testing::TestParamInfo<LeftInPlaceCase>& info)
{
    return info.param.name;
}

std::vector<LeftInPlaceCase> LeftInPlaceCases()
{
    return {{"Passed50", Ending::Passed, 50},
            {"Passed400", Ending::Passed, 400},
            {"Refused0", Ending::Refused, 0},
            {"Refused50", Ending::Refused, 50},
            {"Refused400", Ending::Refused, 400},
            {"StoppedAnswering50", Ending::StoppedAnswering, 50},
            {"StoppedAnswering400", Ending::StoppedAnswering, 400},
            {"Stalled0", Ending::Stalled, 0},
            {"Stalled50", Ending::Stalled, 50},
            {"Stalled400", Ending::Stalled, 400}};
}

ShortGiveUp::ShortGiveUp(int marginMs)
{
    // Only the margin is changed; the other bounds keep their default values.
    platform::BurnCallBounds bounds;
    bounds.marginMs = marginMs;
    platform::SetBurnCallBounds(bounds);
}

ShortGiveUp::~ShortGiveUp()
{
    // Puts back the defaults, not the bounds in force before, so of two nested objects the inner
    // one's end also ends the outer one's margin.
    platform::SetBurnCallBounds(platform::BurnCallBounds());
}

QString BenchLine::BoardName(int station)
{
    return QStringLiteral("station%1").arg(station);
}

void BenchLine::InstallBench(int stations, const QString& type, const QMap<QString, QString>& values,
                             const QMap<int, QString>& faults)
{
    // Tiles uses this count to read journals only for stations that have a board on the bench.
    boards = stations;
    platform::sim::Bench bench;
    for (int i = 0; i < stations; ++i) {
        platform::sim::BenchBoard board;
        board.name = BoardName(i);
        board.type = type;
        board.benchFolder = Folder();
        // The shared values go in first: an insert replaces an equal key, so the board's own type,
        // port, file names and delay win over anything the caller passed under those keys.
        board.values = values;
        board.values.insert(QStringLiteral("type"), type);
        board.values.insert(QStringLiteral("com"), QString::number(firstCom + i));
        board.values.insert(QStringLiteral("flash"), board.name + QStringLiteral(".flash"));
        board.values.insert(QStringLiteral("journal"), board.name + QStringLiteral(".jsonl"));
        board.values.insert(QStringLiteral("present_after_ms"), QString::number(answerDelayMs));
        // A board without an entry gets no fault key at all, rather than an empty one.
        if (faults.contains(i)) {
            board.values.insert(QStringLiteral("fault"), faults.value(i));
        }
        bench.boards.append(board);
    }
    QString error;
    ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
}

// The assertions here leave only this method, so a caller has to look for a fatal failure itself
// before it goes on to use the line.
void BenchLine::ConnectAll(BurnDlg::MultipleBurnDlg* window, int stations)
{
    line = window;
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->Stations().size(), stations);
    for (int i = 0; i < stations; ++i) {
        // Station i must sit on the port InstallBench gave board i; otherwise an index would mean
        // one board in the window and another in the journals.
        ASSERT_EQ(line->Stations().at(i)->GetComNumber(), firstCom + i);
    }
    line->findChild<QPushButton*>(QStringLiteral("btnConnectAll"))->click();
    ASSERT_EQ(line->GetStationCount(), stations);
}

void BenchLine::Unplug(int station)
{
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(BoardName(station), error)) << error.toStdString();
}

void BenchLine::Plug(int station, const QStringList& faults)
{
    QString error;
    ASSERT_TRUE(platform::sim::PlugBoard(BoardName(station), faults, error)) << error.toStdString();
}

void BenchLine::Swap(int station, int awayMs, const QStringList& faults)
{
    // Returns once the new board is in, without waiting for the station to notice; callers follow
    // it with WaitCounted.
    Unplug(station);
    QTest::qWait(awayMs);
    Plug(station, faults);
}

bool BenchLine::WaitBegun(int station)
{
    // Looks at the latest plug-in only, so a burn begun before a swap does not satisfy the wait
    // for the board put in after it.
    return testsupport::WaitFor([&] { return BurnsBegun(station).last() >= 1; }, kEventBoundMs);
}

bool BenchLine::WaitProbes(int station, int count)
{
    // The count starts from the probes already made, so the wait ends only after that many fresh
    // ones.
    const int from = ProbesSoFar(station);
    return testsupport::WaitFor([&] { return ProbesSoFar(station) >= from + count; }, kEventBoundMs);
}

void BenchLine::PlayAPullInTheMiddleOfABurn(int atPercent, int gapMs, bool gapAfterSeenGone)
{
    ASSERT_TRUE(WaitBegun(0));
    const QProgressBar* bar = line->Stations().at(0)->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    // Multiplied out to avoid integer division: with a maximum of 200 and atPercent 50, a value of
    // 99 gives 9900 against 10000 and waits, and 100 gives 10000 and goes on.
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar->value() * 100 >= bar->maximum() * atPercent; }, kEventBoundMs));
    Unplug(0);
    // With the flag the gap runs from the moment the station shows it has lost the board; without
    // it, from the pull itself, so a short gap can end before the station has noticed.
    if (gapAfterSeenGone) {
        ASSERT_TRUE(WaitTile(0, QStringLiteral("Waiting"))) << Tiles().toStdString();
    }
    QTest::qWait(gapMs);
    Plug(0);
    // Three results: the cut burn's failure, the pass of the board put back, and the other
    // station's pass.
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1}));
    EXPECT_EQ(RecordsAt(0), FailRecord() + ", pass");
    EXPECT_EQ(RecordsAt(1), "pass");
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(Failures(), 1);
}

void BenchLine::PlayACallGivenUp(bool held)
{
    // Two results: station 0's failure and the other station's pass.
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), FailRecord());
    EXPECT_EQ(Failures(), 1);
    if (held) {
        const QString text = QStringLiteral("COM%1 is held").arg(firstCom);
        EXPECT_TRUE(testsupport::WaitFor([&] { return Tile(0).contains(text); }, kEventBoundMs)) << Tiles().toStdString();
    }
    // Once the library has let go, the board is watched and stays unburnt.
    ASSERT_TRUE(WaitProbes(0, 10)) << Tiles().toStdString();
    // An exact match, so it also shows that the text about the held port has left the tile.
    EXPECT_EQ(Tile(0).toStdString(), "Fail");
    EXPECT_EQ(BurnsBegun(0), QList<int>({1}));
    Swap(0, kSwapMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1}));
    EXPECT_EQ(RecordsAt(0), FailRecord() + ", pass");
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(Failures(), 1);
}

void BenchLine::PlayTheQuickestSwapAfterAFailure()
{
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, QStringLiteral("Fail"))) << Tiles().toStdString();
    // Five fresh probes after the failure show that the station is already watching the ended
    // board when the swap comes.
    ASSERT_TRUE(WaitProbes(0, 5));
    Swap(0, kQuickestSwapMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1}));
    EXPECT_EQ(RecordsAt(0), FailRecord() + ", pass");
}

void BenchLine::PlayABoardLeftInPlace(Ending ending)
{
    const bool failed = ending != Ending::Passed;
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    ASSERT_TRUE(WaitTile(0, failed ? QStringLiteral("Fail") : QStringLiteral("Pass"))) << Tiles().toStdString();
    // It stays for a while: watched, not burnt again, still showing its result.
    ASSERT_TRUE(WaitProbes(0, 20)) << Tiles().toStdString();
    // Read again after the twenty probes, because the wait above only proved that the tile showed
    // the result once.
    EXPECT_EQ(Tile(0), failed ? QStringLiteral("Fail") : QStringLiteral("Pass"));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1})) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), failed ? FailRecord() : "pass");
    EXPECT_EQ(Failures(), failed ? 1 : 0);
    // The quickest swap is used here to show that even a short absence makes the next board a new
    // one, burnt once more.
    Swap(0, kQuickestSwapMs);
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1})) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), (failed ? FailRecord() : "pass") + ", pass");
    EXPECT_EQ(RecordsAt(1), "pass");
    // Of three results the other station gives one pass and the swapped-in board another; the
    // third is station 0's first burn, so a failed ending leaves 2 passes and 1 failure, and a
    // passed one 3 and 0.
    EXPECT_EQ(Passes(), failed ? 2 : 3);
    EXPECT_EQ(Failures(), failed ? 1 : 0);
}

void BenchLine::PlayASwapWhileTheLibraryHoldsThePort()
{
    ASSERT_TRUE(WaitCounted(2)) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), FailRecord());
    const QString held = QStringLiteral("COM%1 is held").arg(firstCom);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Tile(0).contains(held); }, kEventBoundMs)) << Tiles().toStdString();
    Swap(0, kSwapMs);
    // Checked straight after the swap and before any further wait: had the port been released by
    // then, the row would not have covered a swap made during the hold.
    EXPECT_TRUE(Tile(0).contains(held)) << "the library let go before the swap: " << Tiles().toStdString();
    ASSERT_TRUE(WaitCounted(3)) << Tiles().toStdString();
    EXPECT_TRUE(WaitTile(0, QStringLiteral("Pass"))) << Tiles().toStdString();
    EXPECT_TRUE(HoldsBurn(0));
    EXPECT_EQ(BurnsBegun(0), QList<int>({1, 1})) << Tiles().toStdString();
    EXPECT_EQ(RecordsAt(0), FailRecord() + ", pass");
    EXPECT_EQ(Passes(), 2);
    EXPECT_EQ(Failures(), 1);
}

QString BenchLine::Tile(int station) const
{
    return line->Stations().at(station)->findChild<QTextEdit*>(QStringLiteral("textEdit"))->toPlainText();
}

bool BenchLine::WaitTile(int station, const QString& word)
{
    // Compares the whole text, so a tile that shows the word with anything added does not match.
    return testsupport::WaitFor([&] { return Tile(station) == word; }, kEventBoundMs);
}

bool BenchLine::WaitCounted(int ended)
{
    // At least, not exactly: a surplus result ends the wait as well, and it is the exact
    // comparisons after it that catch one.
    return testsupport::WaitFor([&] { return Passes() + Failures() >= ended; }, kEventBoundMs);
}

int BenchLine::Passes() const
{
    // An empty or non-numeric field reads as 0, so WaitCounted simply keeps waiting on it.
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditSuccess"))->text().toInt();
}

int BenchLine::Failures() const
{
    return line->findChild<QLineEdit*>(QStringLiteral("lineEditFail"))->text().toInt();
}

// Streamed into an assertion, this is built only when that assertion fails, so it describes the
// line at the moment of failure.
QString BenchLine::Tiles() const
{
    QStringList words;
    for (int i = 0; i < line->Stations().size(); ++i) {
        words << QStringLiteral("COM%1 %2").arg(firstCom + i).arg(Tile(i));
    }
    QString text = words.join(QStringLiteral(", ")) + QStringLiteral("; passes %1, failures %2").arg(Passes()).arg(Failures());
    for (int i = 0; i < line->Stations().size() && i < boards; ++i) {
        text += QStringLiteral("\n  COM%1 %2").arg(firstCom + i).arg(JournalSummary(i, 2));
    }
    return text;
}

QList<QList<QJsonObject>> BenchLine::PlugIns(int station) const
{
    // Starts with one empty list, so the result is never empty. Events before the first "plugged"
    // stay in entry 0 and each "plugged" opens the next: A, plugged, B gives [A] and [plugged, B].
    QList<QList<QJsonObject>> plugIns{{}};
    const QByteArray journal = testsupport::ReadAll(Folder() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".jsonl"));
    for (const QByteArray& text : journal.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(text).object();
        // A blank line, or one only partly written when the file is read, parses to an empty
        // object and is skipped.
        if (event.isEmpty()) {
            continue;
        }
        if (event.value(QStringLiteral("event")).toString() == QStringLiteral("plugged")) {
            plugIns.append(QList<QJsonObject>());
        }
        plugIns.last().append(event);
    }
    return plugIns;
}

int BenchLine::Calls(const QList<QJsonObject>& plugIn, const QString& event)
{
    int count = 0;
    for (const QJsonObject& e : plugIn) {
        count += e.value(QStringLiteral("event")).toString() == event ? 1 : 0;
    }
    return count;
}

// One number per plug-in, oldest first: {1, 1} is two plug-ins burnt once each, while {2} is a
// single plug-in burnt twice.
QList<int> BenchLine::CallsPerPlugIn(int station, const QString& burnEvent) const
{
    QList<int> burns;
    for (const QList<QJsonObject>& plugIn : PlugIns(station)) {
        burns << Calls(plugIn, burnEvent);
    }
    return burns;
}

QString BenchLine::JournalSummary(int station, int count) const
{
    // Settings and the process-wide calls every board journals tell nothing of a board.
    static const QStringList kQuiet{QStringLiteral("SetChipType"), QStringLiteral("SetIsReady"),
                                    QStringLiteral("SetPerPacketSize"), QStringLiteral("RegisterCallback"),
                                    QStringLiteral("SetLinkParameters"), QStringLiteral("SetIsReset")};
    const QList<QList<QJsonObject>> plugIns = PlugIns(station);
    QStringList lines;
    // Shows the last count plug-ins under their numbers in the whole journal: of 5 with count 2,
    // numbers 3 and 4. With fewer than count, it starts at 0.
    for (int p = qMax(0, plugIns.size() - count); p < plugIns.size(); ++p) {
        QStringList words;
        QString last;
        int run = 0;
        // Writes out the run collected so far, as in "Probe x3", or the bare word for a run of
        // one; before the first event there is no run and nothing is added.
        const auto flush = [&] {
            if (run > 0) {
                words << (run > 1 ? QStringLiteral("%1 x%2").arg(last).arg(run) : last);
            }
        };
        QString faults;
        for (const QJsonObject& e : plugIns.at(p)) {
            QString word = e.value(QStringLiteral("event")).toString();
            if (word == QStringLiteral("plugged")) {
                QStringList texts;
                for (const QJsonValue& fault : e.value(QStringLiteral("faults")).toArray()) {
                    texts << fault.toString();
                }
                faults = texts.join(QLatin1Char(','));
                continue;
            }
            // Skipped without ending the run, so equal events on either side of a quiet one are
            // still counted together.
            if (kQuiet.contains(word)) {
                continue;
            }
            // A missing result would also read as 0, hence the test for the key. The mark becomes
            // part of the word, so calls that returned 0 form a run apart from the others.
            if (e.contains(QStringLiteral("result")) && e.value(QStringLiteral("result")).toInt() == 0) {
                word += QStringLiteral(" =0");
            }
            if (word == last) {
                ++run;
                continue;
            }
            flush();
            last = word;
            run = 1;
        }
        // A run is otherwise written only when a different event follows, so the last one needs
        // this call.
        flush();
        // Both texts go into one arg call, so that a percent sign and digit inside the faults is
        // not taken for the next placeholder.
        lines << QStringLiteral("plug-in %1 [%2]: %3").arg(p).arg(faults, words.join(QStringLiteral(", ")));
    }
    return lines.join(QStringLiteral("\n  "));
}

QByteArray BenchLine::Flash(int station) const
{
    return testsupport::ReadAll(Folder() + QLatin1Char('/') + BoardName(station) + QStringLiteral(".flash"));
}

std::string BenchLine::RecordsOf(int station, const QString& package, const QStringList& imageLines) const
{
    QStringList results;
    const QDir folder(Folder() + QStringLiteral("/optLog"));
    // The closing line break keeps COM1 from matching a record of COM10.
    const QString com = QStringLiteral("COM口：COM%1\n").arg(firstCom + station);
    // Results are joined in file name order, then in the order they stand in each file, and an
    // expected text such as "fail ..., pass" depends on that.
    for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        const QString text = QString::fromUtf8(testsupport::ReadAll(folder.filePath(name)));
        for (const QString& record : text.split(QRegularExpression(QStringLiteral("-{36}\\n")))) {
            if (!record.contains(com)) {
                continue;
            }
            const QRegularExpressionMatch failed = QRegularExpression(QStringLiteral("烧写结果：失败，(-?\\d+)")).match(record);
            // A whole record: the start and end of the burn, the package, its images and the port.
            bool complete = QRegularExpression(QStringLiteral("烧写时间：\\d{4}-[^~\\n]+~\\d{4}-[^\\n]+\\n")).match(record).hasMatch() &&
                            record.contains(QStringLiteral("烧写文件：") + package + QLatin1Char('\n'));
            // Each image line must run up to its line break, so a longer line that merely begins
            // with the same text does not count.
            for (const QString& image : imageLines) {
                complete = complete && record.contains(image + QLatin1Char('\n'));
            }
            // A record without the success text counts as a failure, with its code when one is
            // found: "fail -5", or "fail " with nothing after it. An incomplete record keeps its
            // result but gets a suffix, so it never equals a plain "pass".
            results << (record.contains(QStringLiteral("烧写结果：成功")) ? QStringLiteral("pass")
                                                                           : QStringLiteral("fail ") + failed.captured(1)) +
                           (complete ? QString() : QStringLiteral(" (incomplete)"));
        }
    }
    return results.join(QStringLiteral(", ")).toStdString();
}

}  // namespace benchline
