// The USB DFU line (chip types 36 and 20): the real multi-station window, opened from the USB DFU
// window, drives 2-4 stations with the family's real controller against simulated boards, which the
// row plugs in, leaves in place and swaps as an operator does. Each row checks, from every board's own
// journal and flash, the window's figures and the burn records, that each plug-in is burnt exactly
// once, counted once and recorded once, and that a station whose board has gone shows that it waits.
#include "dfu_line_usb.h"

#include "common/test_support.h"
#include "controllers/dfu/burnctrldfu.h"
#include "engine/burnctrlfactory.h"
#include "engine/timeouttable.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "foundation/fwpkg_writer.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/prompt.h"
#include "windows/dfu/burndlgdfu.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using dfuline::PlugIn;
using dfuline::UsbLine;

// ---- The rows ---------------------------------------------------------------------------------------------

struct Board {
    const char* faults;  // bench faults, space-separated
    bool good;
};
const Board kGood{"", true};
const Board kRefuses{"status@frame#2=errTARGET", false};  // the board refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
const Board kPulled{"unplug@block#3", false};             // pulled out while an image goes to it
const Board kGone{"noreturn@loader", false};              // reboots into its loader and never comes back

struct Step {
    enum Kind {
        Results,  // every board in place has its one result
        Stays,    // the station keeps its board while another station gets a fresh one (a quick swap)
        Swap,     // the board is taken out, the place stays empty for gapMs, the next board goes in
        Hold,     // nothing changes for a while: no board in place is taken again
    };
    Kind kind;
    int station = 0;
    int gapMs = 0;
    Board next = kGood;
    int other = 0;  // Stays: the station that gets the fresh board
};
Step Results() { return Step{Step::Results}; }
Step Stays(int station, int other) { return Step{Step::Stays, station, 0, kGood, other}; }
Step SwapIn(int station, int gapMs, Board next = kGood) { return Step{Step::Swap, station, gapMs, next}; }
Step Hold() { return Step{Step::Hold}; }

// A quick swap is shorter than the time a board needs to count as gone; a slow one is longer, so the
// station shows that it waits before the next board comes.
constexpr int kGoneAfterMs = 800;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 2500;
constexpr int kHoldMs = 1500;
constexpr int kBoundMs = 60000;

struct Row {
    const char* name;
    int chip;
    std::vector<Board> first;
    std::vector<Step> steps;
};

// Rows print by name in gtest's messages.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<Row> Rows()
{
    return {
        Row{"Chip36BoardsStayAndAreSwapped", 36, {kGood, kGood, kGood},
            {Results(), Stays(0, 1), Stays(0, 2), SwapIn(1, kQuickSwapMs), SwapIn(2, kSlowSwapMs), Results(),
             Stays(1, 0), Hold()}},
        Row{"Chip36RefusedAndTimedOutBoards", 36, {kRefuses, kStuck},
            {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}},
        Row{"Chip36PulledAndVanishedBoards", 36, {kPulled, kGone},
            {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}},
        Row{"Chip36FourStations", 36, {kGood, kGood, kGood, kRefuses},
            {Results(), SwapIn(3, kQuickSwapMs), SwapIn(0, kQuickSwapMs), Results(), Stays(1, 0), Hold()}},
        Row{"Chip20BoardsStayAndAreSwapped", 20, {kGood, kGood},
            {Results(), Stays(1, 0), SwapIn(1, kSlowSwapMs), Results(), Hold()}},
        Row{"Chip20FailedBoardsAndGoodOnes", 20, {kRefuses, kPulled},
            {Results(), SwapIn(0, kSlowSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}},
    };
}

// ---- The package ------------------------------------------------------------------------------------------

struct Part {
    const char* name;
    int type;  // 0 the loader
    uint32_t address;
    int size;
};
const Part kParts[] = {{"loader.bin", 0, 0, 3000}, {"app.bin", 1, 0x10000, 20000}, {"data.bin", 1, 0x30000, 4096}};

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed * 71 + i / 257) & 0xFF);
    }
    return bytes;
}

TimeoutTable LineTimeouts()
{
    TimeoutTable t;
    const QList<QPair<const char*, int>> delays = {
        {"dfu.statusTimeout", 1500},  {"dfu.openRetry", 5},          {"dfu.reprobeWait", 20},
        {"dfu.reconnectPause", 50},   {"dfu.searchInterval", 10},     {"dfu.manifestRepoll", 5},
        {"dfu.appReturnCheck", 10},   {"dfu.frameStatusTimeout", 1500}, {"dfu.boardGoneAfter", kGoneAfterMs},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    t.eraseMs = 1500;
    t.dfuAfterFailureDelayMs = 10;
    return t;
}

class Opener : public BurnDlg::BurnDlgDfu {
public:
    explicit Opener(int chip) : BurnDlgDfu(chip) {}
    MultipleBurnDlg* Multiple() const { return qobject_cast<MultipleBurnDlg*>(multipleBurnDlg.data()); }
};

template <typename T>
T* Child(const QObject& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

QString Word(const MultipleBurnDlgForOne* station)
{
    return Child<QTextEdit>(*station, "textEdit")->toPlainText();
}

QStringList Faults(const Board& board)
{
    return QString::fromLatin1(board.faults).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// ---- The fixture ------------------------------------------------------------------------------------------

class DfuLine : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ClearDfuDeviceClaims();
        platform::SetPrompt(&prompts);
        BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, [](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlDfuClass::BurnCtrlDfu(chip, nullptr);
            ctrl->SetTimeoutTable(LineTimeouts());
            return ctrl;
        });
        BurnDlg::RegisterMultipleBurnDlg();
    }

    void TearDown() override
    {
        opener.reset();  // the stations' controllers go before the bench whose devices they hold
        line.reset();
        BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
        BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
        platform::SetPrompt(nullptr);
    }

    QString Package()
    {
        BinFileMap table;
        for (const Part& part : kParts) {
            BinFileInfo info;
            info.filePath = app.writeFile(QStringLiteral("files/") + QLatin1String(part.name),
                                          Bytes(part.size, static_cast<int>(part.address >> 12) + part.type));
            info.fileName = QString::fromLatin1(part.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(part.size);
            info.burnAddr = QStringLiteral("0x%1").arg(part.address, 0, 16);
            info.burnSize = info.fileSize;
            info.fileType = part.type;
            table.insert(table.size(), info);
        }
        const QString package = app.path() + QStringLiteral("/files/line.fwpkg");
        EXPECT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        return package;
    }

    // The boards in place, the window opened from the USB DFU window with one station per board and
    // "Connect all" clicked.
    MultipleBurnDlg* OpenLine(const Row& row)
    {
        const int stations = static_cast<int>(row.first.size());
        chip = row.chip;
        app.writeFile(QStringLiteral("configure/config_all_chip_type.ini"),
                      "[ZOQCHIPTYPECONFIG]\nTRANSLATE=0\nCONFIG_ID_NUM=1\nCONFIG_ID1=" + QByteArray::number(row.chip)
                          + "\nCHIP_NAME1=dfu" + QByteArray::number(row.chip) + "\nBAUND_RATE1=115200\n");
        app.writeFile(QStringLiteral("configure/config_chip_type.ini"),
                      "[ChipType]\nCurrentChipTypeId=" + QByteArray::number(row.chip) + "\n");
        QByteArray locations = "[USB_LOCATION_CONFIG]\n";
        for (int k = 0; k < stations; ++k) {
            locations += "LOCATION" + QByteArray::number(k + 1) + "=" + UsbLine::Location(k).toLatin1() + "\n";
        }
        app.writeFile(QStringLiteral("configure/config_dfu/config.ini"), locations);
        LoadChipTypeTable();
        LoadCurrentChipType();
        std::vector<UsbLine::Place> places;
        for (int k = 0; k < stations; ++k) {
            places.push_back(UsbLine::Place{Faults(row.first[static_cast<size_t>(k)]), QString()});
            expected.push_back({row.first[static_cast<size_t>(k)].good});
        }
        line = std::make_unique<UsbLine>(app.path(), places, g_frameMagic);
        EXPECT_TRUE(line->IsInstalled()) << line->Error().toStdString();
        const QString package = Package();
        opener = std::make_unique<Opener>(row.chip);
        opener->LoadBurnFileToTable(package);
        Child<QLineEdit>(*opener, "leVid")->setText(QStringLiteral("FFF0"));
        Child<QLineEdit>(*opener, "lePid")->setText(QStringLiteral("0001"));
        opener->Controller()->SetBurnNum(stations);
        opener->Controller()->SetOneLineNum(4);
        Child<QPushButton>(*opener, "btnMultipleBurn")->click();
        MultipleBurnDlg* window = opener->Multiple();
        if (window == nullptr) {
            return nullptr;
        }
        shown.assign(static_cast<size_t>(stations), {});
        for (int k = 0; k < window->Stations().size(); ++k) {
            const MultipleBurnDlgForOne* station = window->Stations().at(k);
            QObject::connect(station, &MultipleBurnDlgForOne::SignalNotifyState, &watcher, [this](uint kind, uint value) {
                marks += kind == 3 && value == 1 ? 1 : 0;
            });
            QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher, [this, k, station] {
                const QString word = Word(station);
                QStringList& words = shown[static_cast<size_t>(k)];
                if (!word.isEmpty() && (words.isEmpty() || words.last() != word)) {
                    words << word;
                }
            });
        }
        Child<QPushButton>(*window, "btnConnectAll")->click();
        EXPECT_EQ(window->GetStationCount(), stations);
        return window;
    }

    int PlugInCount() const
    {
        int count = 0;
        for (const auto& outcomes : expected) {
            count += static_cast<int>(outcomes.size());
        }
        return count;
    }

    int ExpectedCount(bool good) const
    {
        int count = 0;
        for (const auto& outcomes : expected) {
            count += static_cast<int>(std::count(outcomes.cbegin(), outcomes.cend(), good));
        }
        return count;
    }

    QList<int> WordCounts() const
    {
        QList<int> counts;
        for (const QStringList& words : shown) {
            counts << words.size();
        }
        return counts;
    }

    // The station of the place has shown Waiting since `before`. Chip type 20 ties each station to its
    // place; on chip type 36 any station may have taken the board of any place (the claims keep them
    // apart), so the station that shows it is any one.
    bool ShowsWaiting(int place, const QList<int>& before) const
    {
        for (size_t k = 0; k < shown.size(); ++k) {
            if ((chip == 20 && static_cast<int>(k) != place)) {
                continue;
            }
            if (shown[k].mid(before.value(static_cast<int>(k))).contains(QStringLiteral("Waiting"))) {
                return true;
            }
        }
        return false;
    }

    // Every board plugged in so far has its record.
    // The window's marks of empty stations as never started: each station reports it as its result 1,
    // which no burn of these families gives.
    int MarkedStations() const { return marks; }

    bool AllResultsIn() const { return dfuline::ReadBurnRecords(app.path()).size() >= PlugInCount(); }

    // The first board in place that was taken more than once; -1 when none was.
    int TakenTwice() const
    {
        for (size_t k = 0; k < expected.size(); ++k) {
            for (const PlugIn& board : line->PlugIns(static_cast<int>(k))) {
                if (board.Burns() > 1) {
                    return static_cast<int>(k);
                }
            }
        }
        return -1;
    }

    std::string State(MultipleBurnDlg* window) const
    {
        QStringList lines;
        for (int k = 0; k < window->Stations().size(); ++k) {
            lines << QStringLiteral("station %1: words %2; now %3")
                         .arg(k)
                         .arg(shown[static_cast<size_t>(k)].join(QLatin1Char(',')), Word(window->Stations().at(k)));
            for (const PlugIn& board : line->PlugIns(k)) {
                lines << QStringLiteral("  ") + board.Diagnostics();
            }
        }
        int passed = 0;
        const QList<dfuline::BurnRecord> records = dfuline::ReadBurnRecords(app.path());
        for (const dfuline::BurnRecord& r : records) {
            passed += r.passed ? 1 : 0;
        }
        lines << QStringLiteral("records %1 (%2 passed), figures %3/%4")
                     .arg(records.size())
                     .arg(passed)
                     .arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                          Child<QLineEdit>(*window, "lineEditFail")->text());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    void Run(MultipleBurnDlg* window, const Step& step)
    {
        switch (step.kind) {
        case Step::Results:
            ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(); }, kBoundMs)) << State(window);
            break;
        case Step::Stays: {
            // The other station's board is swapped quickly; this station's board stays all along.
            const int before = line->PlugIns(step.station).last().Burns();
            ASSERT_NO_FATAL_FAILURE(Run(window, SwapIn(step.other, kQuickSwapMs)));
            ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(); }, kBoundMs)) << State(window);
            EXPECT_EQ(line->PlugIns(step.station).last().Burns(), before) << State(window);
            break;
        }
        case Step::Swap: {
            ASSERT_TRUE(line->Unplug(step.station)) << line->Error().toStdString();
            const QList<int> wordsBefore = WordCounts();
            QElapsedTimer away;
            away.start();
            if (step.gapMs > kGoneAfterMs) {
                // An empty station does not keep the word of the board that has gone.
                ASSERT_TRUE(testsupport::WaitFor([&] { return ShowsWaiting(step.station, wordsBefore); }, kBoundMs))
                    << State(window);
            }
            // The place stays empty as long as the swap takes.
            QTest::qWait(static_cast<int>(qMax<qint64>(0, step.gapMs - away.elapsed())));
            ASSERT_TRUE(line->Plug(step.station, Faults(step.next))) << line->Error().toStdString();
            expected[static_cast<size_t>(step.station)].push_back(step.next.good);
            break;
        }
        case Step::Hold:
            // The line stands still: a board that were taken again would be so within this time.
            EXPECT_FALSE(testsupport::WaitFor([&] { return TakenTwice() >= 0; }, kHoldMs)) << State(window);
            break;
        }
    }

    void Check(MultipleBurnDlg* window)
    {
        for (size_t k = 0; k < expected.size(); ++k) {
            const QList<PlugIn> boards = line->PlugIns(static_cast<int>(k));
            ASSERT_EQ(boards.size(), static_cast<int>(expected[k].size()));
            for (int b = 0; b < boards.size(); ++b) {
                SCOPED_TRACE(boards[b].Diagnostics().toStdString());
                EXPECT_EQ(boards[b].Burns(), 1) << "station " << k << " board " << b;
                if (!expected[k][static_cast<size_t>(b)]) {
                    continue;
                }
                const QByteArray& flash = boards[b].flash;
                for (const Part& part : kParts) {
                    if (part.type != 0) {
                        EXPECT_EQ(flash.mid(static_cast<int>(part.address), part.size),
                                  Bytes(part.size, static_cast<int>(part.address >> 12) + part.type))
                            << part.name;
                    }
                }
            }
        }
        const QList<dfuline::BurnRecord> records = dfuline::ReadBurnRecords(app.path());
        EXPECT_EQ(records.size(), PlugInCount()) << State(window);
        EXPECT_EQ(std::count_if(records.cbegin(), records.cend(), [](const dfuline::BurnRecord& r) { return r.passed; }),
                  ExpectedCount(true))
            << State(window);
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditSuccess")->text(), QString::number(ExpectedCount(true)))
            << State(window);
        // The failures counted: every failed board once, and every station the window marked as never
        // started in a batch that ended while it was empty.
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text(), QString::number(ExpectedCount(false) + MarkedStations()))
            << State(window);
    }

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompts;
    std::unique_ptr<UsbLine> line;
    std::unique_ptr<Opener> opener;
    std::vector<std::vector<bool>> expected;  // per station, per plug-in: a good board
    int marks = 0;
    std::vector<QStringList> shown;           // per station, the words it showed, in order
    QObject watcher;
    int chip = 0;
};

TEST_P(DfuLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    const Row& row = GetParam();
    MultipleBurnDlg* window = OpenLine(row);
    ASSERT_NE(window, nullptr);
    for (const Step& step : row.steps) {
        ASSERT_NO_FATAL_FAILURE(Run(window, step));
    }
    Check(window);
}

INSTANTIATE_TEST_SUITE_P(Rows, DfuLine, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
