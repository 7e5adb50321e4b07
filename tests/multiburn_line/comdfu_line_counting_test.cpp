// The COM-then-DFU line's counting (chip type 41): rows that mix failures, empty stations and held
// boards on two stations, played against the real multi-station window and the family's two-stage
// controller and judged as every USB row is (each plug-in burnt, counted and recorded once), and by
// their tiles: a station with its passed board in place is never told that it waits, nor marked as
// never started (line_tiles.h).
#include "comdfu_line_window.h"
#include "line_tiles.h"
#include "line_usbrows.h"

#include "multiburn/multipleburndlg.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using comdfuline::kChip;
using comdfuline::SerialPlace;
using comdfuline::SerialPlugIn;
using usbrows::Board;
using usbrows::kGood;
using usbrows::Results;
using usbrows::Row;
using usbrows::Stays;
using usbrows::SwapIn;

const Board kRefuses{"status@frame#1=errTARGET", false};  // the USB side refuses the first image's frame
const Board kSerialSilent{"", false, "silent@blk3"};      // the serial side falls silent during the loader
// A good board whose first image block keeps it busy a while: the other station's board leaves
// meanwhile, so the batch it ends marks that empty station.
const Board kSlowGood{"busy@block#1=1500", true};

constexpr int kGoneAfterMs = 1500;
constexpr int kQuickSwapMs = 300;
constexpr int kHoldMs = 2000;
constexpr int kBoundMs = 90000;

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    // A failure on each station (one on the board's USB side, one on its serial side) and a hold;
    // then both get good boards, the second one after a while (marked as never started meanwhile),
    // and keeps its passed board while the first is swapped four times.
    rows.push_back(Row{"AFailurePairThenAHold", kChip, {kGood, kGood},
                       {Results(), SwapIn(0, kQuickSwapMs), SwapIn(1, 6000), Results(),
                        SwapIn(0, kQuickSwapMs, kRefuses), SwapIn(1, kQuickSwapMs, kSerialSilent), Results(),
                        usbrows::Hold(), SwapIn(0, kQuickSwapMs, kSlowGood), SwapIn(1, 4000), Results(), Stays(1, 0),
                        Stays(1, 0), Stays(1, 0), Stays(1, 0), Results(), usbrows::Hold()}});
    return rows;
}

// The serial side of each place: a board simulator on the station's port. A row takes a board out and
// puts one in by its serial side first; each is noted in the place's timeline.
class SerialPlaces : public usbrows::SerialSides {
public:
    std::vector<std::shared_ptr<SerialPlace>> places;
    linetiles::TileTimelines* tiles = nullptr;

    bool Unplug(int place) override { return Note(place, At(place).Unplug(), linetiles::kOut); }
    bool Plug(int place, const QStringList& faults) override { return Note(place, At(place).Plug(faults), linetiles::kIn); }
    QList<int> Loaders(int place) const override
    {
        QList<int> loaders;
        for (const SerialPlugIn& board : At(place).PlugIns()) {
            loaders << board.begun;
        }
        return loaders;
    }
    QString Diagnostics(int place) const override { return At(place).Diagnostics(); }

private:
    SerialPlace& At(int place) const { return *places[static_cast<size_t>(place)]; }
    bool Note(int place, bool done, const QString& event)
    {
        tiles->Note(place, event);
        return done;
    }
};

class ComDfuCounting : public usbrows::UsbRowLine {
protected:
    ComDfuCounting() : UsbRowLine({kGoneAfterMs, kQuickSwapMs, kHoldMs, kBoundMs}, comdfuline::ComDfuLinePackage()) {}

    void TearDown() override
    {
        window.CloseWindow();  // the stations' controllers go before the boards they hold
        serial.reset();
        usb.reset();
    }

    const testsupport::TempAppDir& App() const override { return window.App(); }
    QString RecordPlace(int place) const override { return comdfuline::ComDfuWindowLine::PortText(place); }

    MultipleBurnDlg* OpenLine(const Row& row) override
    {
        const int stations = static_cast<int>(row.first.size());
        EXPECT_TRUE(window.MakePlaces(stations));
        auto sides = std::make_unique<SerialPlaces>();
        sides->places = window.SerialPlaces();
        sides->tiles = &tiles;
        serial = std::move(sides);
        InstallUsb(row, window.PresentFiles(stations));
        packagePath = package.Write(window.App());
        MultipleBurnDlg* opened = window.OpenWindow(stations, packagePath, row.reopen);
        if (opened != nullptr) {
            tiles.Watch(*opened, true);
            Connect(opened, stations);
        }
        return opened;
    }

    comdfuline::ComDfuWindowLine window{kGoneAfterMs};
    linetiles::TileTimelines tiles;
};

TEST_P(ComDfuCounting, KeepsAHeldStationsPassAndCountsEachBoardOnce)
{
    Play(GetParam());
    tiles.Check();
}

INSTANTIATE_TEST_SUITE_P(Rows, ComDfuCounting, ::testing::ValuesIn(Rows()), usbrows::RowName);

}  // namespace
