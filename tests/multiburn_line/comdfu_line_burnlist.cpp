// The COM-then-DFU line (chip type 41) with a list the burn-list check refuses (an erase over an image burnt before
// it, a loader alone): "Connect all" refuses it with a box that says why and no station opens its port; and a
// station handed the erase over an image past that check fails each board as its serial side answers, where the
// controller begins the board's burn: no loader goes to it, its USB side never shows, one record says why, and the
// window counts it as a failure.
#include "comdfu_line_window.h"
#include "line_burnlist.h"
#include "line_usb.h"

#include "foundation/chiptype.h"
#include "multiburn/multipleburndlg.h"

#include <QFile>

#include <memory>
#include <vector>

namespace {

using comdfuline::ComDfuWindowLine;
using dfuline::UsbLine;

// A board's USB side away this long has gone.
constexpr int kGoneAfterMs = 1500;
constexpr int kHoldMs = 1000;
constexpr int kBoundMs = 60000;

// Both sides of each place: the serial side's board simulator and the USB side on the bench.
class ComDfuPlaces : public burnlistline::Places {
public:
    ComDfuPlaces(ComDfuWindowLine& line, UsbLine& usb) : line(line), usb(usb) {}

    bool Unplug(int place) override
    {
        const bool serial = line.Serial(place).Unplug();
        QFile::remove(line.PresentFile(place));
        return serial && usb.Unplug(place);
    }
    bool Plug(int place) override { return line.Serial(place).Plug({}) && usb.Plug(place, {}); }
    QString Touched(int place) const override
    {
        QStringList touched;
        for (const comdfuline::SerialPlugIn& board : line.Serial(place).PlugIns()) {
            if (board.begun > 0 || board.loaders > 0 || board.switches > 0) {
                touched << QStringLiteral("serial side: %1 transfers begun, %2 loaders, %3 switches to USB DFU")
                               .arg(board.begun)
                               .arg(board.loaders)
                               .arg(board.switches);
            }
        }
        for (const dfuline::PlugIn& board : usb.PlugIns(place)) {
            if (!board.Frames().isEmpty()) {
                touched << QStringLiteral("USB side: ") + board.Frames().join(QLatin1Char(' '));
            }
        }
        return touched.join(QLatin1Char('\n'));
    }
    QString RecordPlace(int place) const override { return ComDfuWindowLine::PortText(place); }
    QString Diagnostics(int place) const override
    {
        QStringList lines{line.Serial(place).Diagnostics()};
        for (const dfuline::PlugIn& board : usb.PlugIns(place)) {
            lines << board.Diagnostics();
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    ComDfuWindowLine& line;
    UsbLine& usb;
};

class ComDfuLineRefusedList : public ::testing::TestWithParam<refusedlists::RefusedList> {
protected:
    void TearDown() override
    {
        line.CloseWindow();  // the stations' controllers go before the boards they hold
        usb.reset();
    }

    // Both sides of a board in each of `count` places, the USB side on the bus once the serial side has
    // switched.
    void MakePlaces(int count)
    {
        ASSERT_TRUE(line.MakePlaces(count));
        std::vector<UsbLine::Place> places;
        for (int k = 0; k < count; ++k) {
            places.push_back(UsbLine::Place{{}, line.PresentFile(k)});
        }
        usb = std::make_unique<UsbLine>(line.App().path(), places, g_frameMagic);
        ASSERT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
    }

    QString Reason() const { return QLatin1String(GetParam().reason); }
    QString RefusedPackage() const { return line.App().path() + QStringLiteral("/files/refused.fwpkg"); }

    ComDfuWindowLine line{kGoneAfterMs};
    std::unique_ptr<UsbLine> usb;
};

TEST_P(ComDfuLineRefusedList, ConnectAllRefusesItBeforeAnyStationOpensItsPort)
{
    ASSERT_NO_FATAL_FAILURE(MakePlaces(2));
    burnlistline::WritePackage(RefusedPackage(), GetParam());
    BurnDlg::MultipleBurnDlg* window = line.OpenWindow(2, RefusedPackage(), false);
    ASSERT_NE(window, nullptr);
    const qint64 journals[] = {line.Serial(0).JournalSize(), line.Serial(1).JournalSize(), usb->JournalSize(0),
                               usb->JournalSize(1)};
    burnlistline::ExpectConnectAllRefuses(*window, line.Prompt(), Reason(), [&] {
        return line.Serial(0).JournalSize() != journals[0] || line.Serial(1).JournalSize() != journals[1]
               || usb->JournalSize(0) != journals[2] || usb->JournalSize(1) != journals[3];
    }, kHoldMs);
}

// Only a list that would harm the board is the controller's to refuse.
class ComDfuStationRefusedList : public ComDfuLineRefusedList {};

TEST_P(ComDfuStationRefusedList, AStationHandedItPastConnectAllFailsEachBoardUntouched)
{
    ASSERT_NO_FATAL_FAILURE(MakePlaces(1));
    BurnDlg::MultipleBurnDlg* window = line.OpenWindow(1, comdfuline::ComDfuLinePackage().Write(line.App()), false);
    ASSERT_NE(window, nullptr);
    burnlistline::HandStationsTheirList(*window, burnlistline::WritePackage(RefusedPackage(), GetParam()));
    ComDfuPlaces places(line, *usb);
    burnlistline::PlayEachBoardFails(*window, line.Prompt(), places, line.App().path(), Reason(), 2, kHoldMs,
                                     kBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Lists, ComDfuLineRefusedList, ::testing::ValuesIn(refusedlists::All()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Lists, ComDfuStationRefusedList, ::testing::ValuesIn(refusedlists::RefusedByTheController()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
