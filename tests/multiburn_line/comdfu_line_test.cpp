// The COM-then-DFU line (chip type 41): the real multi-station window, opened from the COM-then-DFU
// window, drives its stations with the family's real two-stage controller. Each board place is a board
// simulator on the station's port (the serial side, which takes the loader and the switch to USB DFU)
// and a simulated USB DFU board at the station's USB location, which appears once the serial side has
// switched (the USB side, which takes the images). A row plugs boards in, leaves them in place and
// swaps them (both sides at once, as an operator does), with and without "Reopen com everytime", and
// checks from both sides' journals and the USB flash, the window's figures and the burn records that
// each plug-in is burnt exactly once, counted once and recorded once.
#include "comdfu_line_serial.h"
#include "line_usbrows.h"

#include "../windows_comdfu/comdfuwindow_fixtures.h"
#include "controllers/comdfu/burnctrlcomdfu.h"
#include "controllers/dfu/dfuregistration.h"
#include "controllers/wifi/wifidelays.h"
#include "engine/burnctrlfactory.h"
#include "engine/timeouttable.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/diaglogusbsetting.h"
#include "multiburn/multiburnregistration.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BurnCtrlComDfuClass::BurnCtrlComDfu;
using BurnDlg::MultipleBurnDlg;
using BurnDlg::MultipleBurnDlgForOne;
using comdfuline::SerialPlace;
using comdfuline::SerialPlugIn;
using dfuline::UsbLine;
using usbrows::Board;
using usbrows::Hold;
using usbrows::kGood;
using usbrows::Pulled;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;
using usbrows::Unmarked;

constexpr int kChip = 41;
constexpr int kFirstCom = 11;

// ---- The rows ---------------------------------------------------------------------------------------------

const Board kRefuses{"status@frame#1=errTARGET", false};  // the USB side refuses the first image's frame
const Board kStuck{"stuck@dnbusy", false};                // never leaves dfuDNBUSY: the status wait runs out
const Board kPulled{"unplug@block#2", false};             // the whole board is pulled out during an image

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kSlowSwapMs = 3000;
constexpr int kHoldMs = 2000;
constexpr int kBoundMs = 90000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (const bool reopen : {false, true}) {
        rows.push_back(Row{reopen ? "BoardsStayAndAreSwappedReopening" : "BoardsStayAndAreSwapped", kChip, {kGood, kGood},
                           {Results(), Stays(0, 1), SwapIn(1, kSlowSwapMs), Results(), Stays(1, 0), Hold()}, reopen});
        rows.push_back(Row{reopen ? "RefusedAndTimedOutBoardsReopening" : "RefusedAndTimedOutBoards", kChip,
                           {kRefuses, kStuck},
                           {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kSlowSwapMs), Results(), Hold()}, reopen});
    }
    rows.push_back(Row{"PulledBoard", kChip, {kPulled, kGood},
                       {Pulled(0), Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, kQuickSwapMs), Results(), Hold()}});
    // One station keeps its passed board while the other burns three; then that board leaves and its
    // place stays empty a while: no station is ever counted as never started.
    rows.push_back(Row{"AHeldBoardMakesNoFailures", kChip, {kGood, kGood},
                       {Results(), Stays(0, 1), Stays(0, 1), Stays(0, 1), SwapIn(0, kSlowSwapMs), Results(), Hold(),
                        Unmarked()}});
    return rows;
}

// ---- The package ------------------------------------------------------------------------------------------

// The loader goes to the serial side, the images to the USB side.
const usbrows::Package kPackage{"line41.fwpkg",
                                {17, 53, 241},
                                {{"loader.bin", 0, 0, 3000}, {"app.bin", 1, 0x10000, 9000}, {"nv.bin", 1, 0x30000, 3000}}};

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

class Opener : public comdfuwintest::Window {
public:
    Opener() : Window(kChip) {}
    MultipleBurnDlg* Multiple() const { return qobject_cast<MultipleBurnDlg*>(multipleBurnDlg.data()); }
};

// The serial side of each place: a board simulator on the station's port, whose board the serial side
// of a fresh board replaces.
class SerialPlaces : public usbrows::SerialSides {
public:
    std::vector<std::shared_ptr<SerialPlace>> places;

    bool Unplug(int place) override { return At(place).Unplug(); }
    bool Plug(int place) override { return At(place).Plug({}); }
    QList<int> Loaders(int place) const override
    {
        QList<int> loaders;
        for (const SerialPlugIn& board : At(place).PlugIns()) {
            loaders << board.loaders;
        }
        return loaders;
    }
    QString Diagnostics(int place) const override { return At(place).Diagnostics(); }

private:
    SerialPlace& At(int place) const { return *places[static_cast<size_t>(place)]; }
};

// ---- The fixture ------------------------------------------------------------------------------------------

class ComDfuLine : public usbrows::UsbRowLine {
protected:
    ComDfuLine() : UsbRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}, kPackage) {}

    void SetUp() override
    {
        ClearDfuDeviceClaims();
        BurnCtrlDfuClass::RegisterDfuFamily();
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, [](int chip) -> BurnCtrl* {
            auto* ctrl = new BurnCtrlComDfu(chip);
            ctrl->SerialStage()->SetTimeoutTable(SerialStageTimeouts());
            if (ctrl->DfuStage() != nullptr) {
                ctrl->DfuStage()->SetTimeoutTable(usbrows::DfuTimeouts(20, kGoneAfterMs));
            }
            return ctrl;
        });
        BurnDlg::RegisterMultipleBurnDlg();
    }

    void TearDown() override
    {
        opener.reset();  // the stations' controllers go before the boards they hold
        serial.reset();
        usb.reset();
        BurnDlg::RegisterMultipleBurnDlgCreator(nullptr);
        BurnCtrlFactory::RegisterCreator(ControllerKind::ComDfu, nullptr);
        BurnCtrlFactory::RegisterCreator(ControllerKind::Dfu, nullptr);
    }

    const testsupport::TempAppDir& App() const override { return app; }
    // A board's record names its station's COM port, where its burn begins.
    QString RecordPlace(int place) const override { return QStringLiteral("COM%1").arg(kFirstCom + place); }

    QString PresentFile(int place) const { return app.path() + QStringLiteral("/usb-present%1").arg(place); }

    // Both sides of each first board in place, the window opened from the COM-then-DFU window with one
    // station per place and "Connect all" clicked.
    MultipleBurnDlg* OpenLine(const Row& row) override
    {
        const int stations = static_cast<int>(row.first.size());
        QByteArray mapping = "[USB_LOCATION_CONFIG]\n";
        for (int k = 0; k < stations; ++k) {
            mapping += "USB_LOCATION" + QByteArray::number(k + 1) + "=" + UsbLine::PortPath(k).toLatin1() + "\n";
            mapping += "COM_INDEX" + QByteArray::number(k + 1) + "=COM" + QByteArray::number(kFirstCom + k) + "\n";
        }
        app.writeFile(QStringLiteral("configure/config_comdfu41/config_setting.ini"), mapping);
        auto sides = std::make_unique<SerialPlaces>();
        QStringList presentFiles;
        for (int k = 0; k < stations; ++k) {
            sides->places.push_back(std::make_shared<SerialPlace>(app.ComDir(), app.path(), kFirstCom + k, PresentFile(k)));
            EXPECT_TRUE(sides->places.back()->IsReady()) << k;
            presentFiles << PresentFile(k);
        }
        serial = std::move(sides);
        InstallUsb(row, presentFiles);
        packagePath = package.Write(app);
        opener = std::make_unique<Opener>();
        opener->FireConfigTimer();
        opener->LoadBurnFileToTable(packagePath);
        opener->TypeUsbIds();
        opener->usbSettingDlg->SetMultipleConfig(static_cast<uint32_t>(stations), 4);
        opener->Child<QPushButton>("btnMultipleBurn")->click();
        MultipleBurnDlg* window = opener->Multiple();
        if (window == nullptr) {
            return nullptr;
        }
        // The COM-then-DFU window offers no "Reopen com everytime": a row sets it on the stations'
        // controllers, which hand it to their serial stage.
        for (MultipleBurnDlgForOne* station : window->Stations()) {
            if (station->Controller() != nullptr) {
                station->Controller()->SetReopenCom(row.reopen);
            }
        }
        Connect(window, stations);
        return window;
    }

    comdfuwintest::ComDfuAppDir app{kChip};
    comdfuwintest::Prompts prompts;
    std::unique_ptr<Opener> opener;
};

TEST_P(ComDfuLine, EachBoardIsBurntCountedAndRecordedOnce)
{
    Play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuLine, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
