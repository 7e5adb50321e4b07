// The COM-then-DFU line (chip type 41): the real multi-station window, opened from the COM-then-DFU
// window, drives its stations with the family's real two-stage controller. Each board place is a board
// simulator on the station's port (the serial side, which takes the loader and the switch to USB DFU)
// and a simulated USB DFU board at the station's USB location, which appears once the serial side has
// switched (the USB side, which takes the images). A row plugs boards in, leaves them in place and
// swaps them (both sides at once, as an operator does), with and without "Reopen com everytime", and
// checks from both sides' journals and the USB flash, the window's figures and the burn records that
// each plug-in is burnt exactly once, counted once and recorded once.
#include "comdfu_line_serial.h"
#include "dfu_line_usb.h"

#include "../windows_comdfu/comdfuwindow_fixtures.h"
#include "common/test_support.h"
#include "controllers/comdfu/burnctrlcomdfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "controllers/wifi/wifidelays.h"
#include "engine/burnctrlfactory.h"
#include "engine/timeouttable.h"
#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/diaglogusbsetting.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;
using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using comdfuline::SerialPlace;
using comdfuline::SerialPlugIn;
using dfuline::PlugIn;
using dfuline::UsbLine;

constexpr int kChip = 41;
constexpr int kFirstCom = 11;

// ---- The rows ---------------------------------------------------------------------------------------------

// A board: faults of its USB side (bench faults), whether it passes.
struct Board {
    const char* usbFaults;
    bool good;
};
const Board kGood{"", true};
const Board kRefuses{"status@frame#1=errTARGET", false};  // the USB side refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
const Board kPulled{"unplug@block#2", false};             // the whole board is pulled out during an image

struct Step {
    enum Kind {
        Results,  // every board in place has its one result
        Stays,    // the station keeps its board while another station gets a fresh one (a quick swap)
        Swap,     // the board is taken out, the place stays empty for gapMs, the next board goes in
        Pulled,   // the board pulled out during its burn (kPulled) is out on both sides
        Hold,     // nothing changes for a while: no board in place is taken again
    };
    Kind kind;
    int station = 0;
    int gapMs = 0;
    Board next = kGood;
    int other = 0;
};
Step Results() { return Step{Step::Results}; }
Step Stays(int station, int other) { return Step{Step::Stays, station, 0, kGood, other}; }
Step SwapIn(int station, int gapMs, Board next = kGood) { return Step{Step::Swap, station, gapMs, next}; }
Step Pulled(int station) { return Step{Step::Pulled, station}; }
Step Hold() { return Step{Step::Hold}; }

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 3000;
constexpr int kHoldMs = 2000;
constexpr int kBoundMs = 90000;

struct Row {
    const char* name;
    bool reopen;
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
    std::vector<Row> rows;
    for (const bool reopen : {false, true}) {
        rows.push_back(Row{reopen ? "BoardsStayAndAreSwappedReopening" : "BoardsStayAndAreSwapped", reopen, {kGood, kGood},
                           {Results(), Stays(0, 1), SwapIn(1, kSlowSwapMs), Results(), Stays(1, 0), Hold()}});
        rows.push_back(Row{reopen ? "RefusedAndTimedOutBoardsReopening" : "RefusedAndTimedOutBoards", reopen,
                           {kRefuses, kStuck},
                           {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}});
    }
    rows.push_back(Row{"PulledBoard", false, {kPulled, kGood},
                       {Pulled(0), Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}});
    return rows;
}

// ---- The package ------------------------------------------------------------------------------------------

struct Part {
    const char* name;
    int type;  // 0 the loader, which goes to the serial side
    uint32_t address;
    int size;
};
const Part kParts[] = {{"loader.bin", 0, 0, 3000}, {"app.bin", 1, 0x10000, 9000}, {"nv.bin", 1, 0x30000, 3000}};

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 17 + seed * 53 + i / 241) & 0xFF);
    }
    return bytes;
}

TimeoutTable SerialStageTimeouts()
{
    TimeoutTable table;
    table.timerStopPauseMs = 1;
    table.resetAfterSuccessDelayMs = 10;
    for (const WifiDelay::Delay& d : {WifiDelay::kStartAfterConnect, WifiDelay::kSwitchDfuPause,
                                      WifiDelay::kEndReplySettle, WifiDelay::kBaudSwitchSettle,
                                      WifiDelay::kCommandPause, WifiDelay::kLoaderStartDelay,
                                      WifiDelay::kEndJobLinger, WifiDelay::kResetSettle}) {
        table.familyDelays.insert(QString::fromLatin1(d.name), 1);
    }
    return table;
}

TimeoutTable DfuStageTimeouts()
{
    TimeoutTable t;
    const QList<QPair<const char*, int>> delays = {
        {"dfu.statusTimeout", 1500},  {"dfu.openRetry", 5},          {"dfu.reprobeWait", 20},
        {"dfu.reconnectPause", 50},   {"dfu.searchInterval", 20},     {"dfu.manifestRepoll", 5},
        {"dfu.appReturnCheck", 10},   {"dfu.frameStatusTimeout", 1500}, {"dfu.boardGoneAfter", kGoneAfterMs},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    t.eraseMs = 1500;
    t.dfuAfterFailureDelayMs = 10;
    return t;
}

class Opener : public comdfuwintest::Window {
public:
    Opener() : Window(kChip) {}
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
    return QString::fromLatin1(board.usbFaults).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

int UsbBurns(const PlugIn& board)
{
    return board.Burns();
}

// ---- The fixture ------------------------------------------------------------------------------------------

class ComDfuLine : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ClearDfuDeviceClaims();
        BurnCtrlDfuClass::RegisterDfuFamily();
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlComDfu(chip);
            ctrl->SerialStage()->SetTimeoutTable(SerialStageTimeouts());
            if (ctrl->DfuStage() != nullptr) {
                ctrl->DfuStage()->SetTimeoutTable(DfuStageTimeouts());
            }
            return ctrl;
        });
        BurnDlg::RegisterMultipleBurnDlg();
    }

    void TearDown() override
    {
        opener.reset();  // the stations' controllers go before the boards they hold
        serial.clear();
        usb.reset();
        BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, nullptr);
        BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
    }

    QString Package()
    {
        BinFileMap table;
        for (const Part& part : kParts) {
            BinFileInfo info;
            info.filePath = app.File(QLatin1String(part.name), Bytes(part.size, static_cast<int>(part.address >> 12) + part.type));
            info.fileName = QString::fromLatin1(part.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(part.size);
            info.burnAddr = QStringLiteral("0x%1").arg(part.address, 0, 16);
            info.burnSize = info.fileSize;
            info.fileType = part.type;
            table.insert(table.size(), info);
        }
        const QString package = app.path() + QStringLiteral("/files/line41.fwpkg");
        EXPECT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        return package;
    }

    QString PresentFile(int place) const { return app.path() + QStringLiteral("/usb-present%1").arg(place); }

    // Both sides of each first board in place, the window opened from the COM-then-DFU window with one
    // station per place and "Connect all" clicked.
    MultipleBurnDlg* OpenLine(const Row& row)
    {
        const int stations = static_cast<int>(row.first.size());
        QByteArray mapping = "[USB_LOCATION_CONFIG]\n";
        for (int k = 0; k < stations; ++k) {
            mapping += "USB_LOCATION" + QByteArray::number(k + 1) + "=" + UsbLine::PortPath(k).toLatin1() + "\n";
            mapping += "COM_INDEX" + QByteArray::number(k + 1) + "=COM" + QByteArray::number(kFirstCom + k) + "\n";
        }
        app.writeFile(QStringLiteral("configure/config_comdfu41/config_setting.ini"), mapping);
        std::vector<UsbLine::Place> places;
        for (int k = 0; k < stations; ++k) {
            serial.push_back(std::make_shared<SerialPlace>(app.ComDir(), app.path(), kFirstCom + k, PresentFile(k)));
            EXPECT_TRUE(serial.back()->IsReady()) << k;
            places.push_back(UsbLine::Place{Faults(row.first[static_cast<size_t>(k)]), PresentFile(k)});
            expected.push_back({row.first[static_cast<size_t>(k)].good});
        }
        usb = std::make_unique<UsbLine>(app.path(), places, g_frameMagic);
        EXPECT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
        const QString package = Package();
        opener = std::make_unique<Opener>();
        opener->FireConfigTimer();
        opener->LoadBurnFileToTable(package);
        opener->TypeUsbIds();
        opener->usbSettingDlg->SetMultipleConfig(static_cast<uint32_t>(stations), 4);
        opener->Child<QPushButton>("btnMultipleBurn")->click();
        MultipleBurnDlg* window = opener->Multiple();
        if (window == nullptr) {
            return nullptr;
        }
        shown.assign(static_cast<size_t>(stations), {});
        for (int k = 0; k < window->Stations().size(); ++k) {
            MultipleBurnDlgForOne* station = window->Stations().at(k);
            // The COM-then-DFU window offers no "Reopen com everytime": a row sets it on the stations'
            // controllers, which hand it to their serial stage.
            if (station->Controller() != nullptr) {
                station->Controller()->SetReopenCom(row.reopen);
            }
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

    // The window's marks of empty stations as never started: each station reports it as its result 1,
    // which no burn of these families gives.
    int MarkedStations() const { return marks; }

    bool AllResultsIn() const { return dfuline::ReadBurnRecords(app.path()).size() >= PlugInCount(); }

    bool SomeBoardTakenTwice() const
    {
        for (size_t k = 0; k < serial.size(); ++k) {
            for (const SerialPlugIn& board : serial[k]->PlugIns()) {
                if (board.loaders > 1) {
                    return true;
                }
            }
            for (const PlugIn& board : usb->PlugIns(static_cast<int>(k))) {
                if (UsbBurns(board) > 1) {
                    return true;
                }
            }
        }
        return false;
    }

    std::string State(MultipleBurnDlg* window) const
    {
        QStringList lines;
        for (int k = 0; k < window->Stations().size(); ++k) {
            lines << QStringLiteral("station %1: words %2; now %3")
                         .arg(k)
                         .arg(shown[static_cast<size_t>(k)].join(QLatin1Char(',')), Word(window->Stations().at(k)));
            lines << QStringLiteral("  ") + serial[static_cast<size_t>(k)]->Diagnostics();
            for (const PlugIn& board : usb->PlugIns(k)) {
                lines << QStringLiteral("  ") + board.Diagnostics();
            }
        }
        const QList<dfuline::BurnRecord> records = dfuline::ReadBurnRecords(app.path());
        lines << QStringLiteral("records %1 (%2 passed), figures %3/%4")
                     .arg(records.size())
                     .arg(dfuline::PassedRecords(records))
                     .arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                          Child<QLineEdit>(*window, "lineEditFail")->text());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    void Unplug(int station)
    {
        ASSERT_TRUE(serial[static_cast<size_t>(station)]->Unplug());
        ASSERT_TRUE(usb->Unplug(station)) << usb->Error().toStdString();
    }

    void Plug(int station, const Board& board)
    {
        // The serial side first: a board powered on by a port that is open takes the USB side of the
        // board before it off the bus (its present file goes), as the real board's would be off.
        ASSERT_TRUE(serial[static_cast<size_t>(station)]->Plug({}));
        ASSERT_TRUE(usb->Plug(station, Faults(board))) << usb->Error().toStdString();
        expected[static_cast<size_t>(station)].push_back(board.good);
    }

    void Run(MultipleBurnDlg* window, const Step& step)
    {
        switch (step.kind) {
        case Step::Results:
            ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(); }, kBoundMs)) << State(window);
            break;
        case Step::Stays: {
            const int before = UsbBurns(usb->PlugIns(step.station).last());
            ASSERT_NO_FATAL_FAILURE(Run(window, SwapIn(step.other, kQuickSwapMs)));
            ASSERT_TRUE(testsupport::WaitFor([&] { return AllResultsIn(); }, kBoundMs)) << State(window);
            EXPECT_EQ(UsbBurns(usb->PlugIns(step.station).last()), before) << State(window);
            EXPECT_EQ(serial[static_cast<size_t>(step.station)]->PlugIns().last().loaders, 1) << State(window);
            break;
        }
        case Step::Swap: {
            ASSERT_NO_FATAL_FAILURE(Unplug(step.station));
            const int wordsBefore = static_cast<int>(shown[static_cast<size_t>(step.station)].size());
            QElapsedTimer away;
            away.start();
            if (step.gapMs > kGoneAfterMs) {
                // An empty station does not keep the word of the board that has gone.
                // Each station has its own port and USB location: the station of the place says so.
                const auto waits = [&] {
                    return shown[static_cast<size_t>(step.station)].mid(wordsBefore).contains(QStringLiteral("Waiting"));
                };
                ASSERT_TRUE(testsupport::WaitFor(waits, kBoundMs)) << State(window);
            }
            // The place stays empty as long as the swap takes.
            QTest::qWait(static_cast<int>(qMax<qint64>(0, step.gapMs - away.elapsed())));
            ASSERT_NO_FATAL_FAILURE(Plug(step.station, step.next));
            break;
        }
        case Step::Pulled: {
            // The USB side has gone with the fault; the serial side goes with it at once.
            const auto pulled = [&] { return usb->PlugIns(step.station).last().Left(QStringLiteral("unplug")); };
            ASSERT_TRUE(testsupport::WaitFor(pulled, kBoundMs)) << State(window);
            ASSERT_TRUE(serial[static_cast<size_t>(step.station)]->Unplug());
            break;
        }
        case Step::Hold:
            EXPECT_FALSE(testsupport::WaitFor([&] { return SomeBoardTakenTwice(); }, kHoldMs)) << State(window);
            break;
        }
    }

    void Check(MultipleBurnDlg* window)
    {
        for (size_t k = 0; k < expected.size(); ++k) {
            const QList<SerialPlugIn> serialBoards = serial[k]->PlugIns();
            const QList<PlugIn> usbBoards = usb->PlugIns(static_cast<int>(k));
            ASSERT_EQ(usbBoards.size(), static_cast<int>(expected[k].size())) << State(window);
            ASSERT_GE(serialBoards.size(), usbBoards.size()) << State(window);
            for (int b = 0; b < usbBoards.size(); ++b) {
                SCOPED_TRACE(usbBoards[b].Diagnostics().toStdString());
                EXPECT_EQ(serialBoards[b].loaders, 1) << "station " << k << " board " << b << "\n" << State(window);
                EXPECT_EQ(UsbBurns(usbBoards[b]), 1) << "station " << k << " board " << b;
                if (!expected[k][static_cast<size_t>(b)]) {
                    continue;
                }
                const QByteArray& flash = usbBoards[b].flash;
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
        EXPECT_EQ(dfuline::PassedRecords(records), ExpectedCount(true)) << State(window);
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditSuccess")->text(), QString::number(ExpectedCount(true)))
            << State(window);
        // The failures counted: every failed board once, and every station the window marked as never
        // started in a batch that ended while it was empty.
        EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text(), QString::number(ExpectedCount(false) + MarkedStations()))
            << State(window);
    }

    comdfuwintest::ComDfuAppDir app{kChip};
    comdfuwintest::Prompts prompts;
    std::unique_ptr<UsbLine> usb;
    std::vector<std::shared_ptr<SerialPlace>> serial;
    std::unique_ptr<Opener> opener;
    std::vector<std::vector<bool>> expected;
    int marks = 0;
    std::vector<QStringList> shown;
    QObject watcher;
};

TEST_P(ComDfuLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    const Row& row = GetParam();
    MultipleBurnDlg* window = OpenLine(row);
    ASSERT_NE(window, nullptr);
    for (const Step& step : row.steps) {
        ASSERT_NO_FATAL_FAILURE(Run(window, step));
    }
    Check(window);
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuLine, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
