// The USB DFU line (chip type 36) with a list the burn-list check refuses (an erase over an image burnt before it, a
// loader alone): "Connect all" refuses it with a box that says why and no station takes its board; and a station
// handed the erase over an image past that check fails each board put in where its controller begins the board's
// burn, before the loader's frame, with one record that says why, and counts it as a failure.
#include "dfu_line_window.h"
#include "line_burnlist.h"
#include "line_usb.h"
#include "line_usbrows.h"

#include "foundation/chiptype.h"
#include "multiburn/multipleburndlg.h"

#include <memory>
#include <vector>

namespace {

using dfuline::UsbLine;

constexpr int kChip = 36;
// A board away this long has gone: a swap's empty place shows that it waits soon after.
constexpr int kGoneAfterMs = 800;
constexpr int kHoldMs = 1000;
constexpr int kBoundMs = 60000;

// What reached a board: its command frames and image blocks.
QString Written(const dfuline::PlugIn& board)
{
    QStringList written;
    for (const QJsonObject& event : board.events) {
        const QString name = event.value(QStringLiteral("event")).toString();
        if (name == QLatin1String("frame") || name == QLatin1String("image")) {
            written << name;
        }
    }
    return written.join(QLatin1Char(' '));
}

class DfuPlaces : public burnlistline::Places {
public:
    explicit DfuPlaces(UsbLine& usb) : usb(usb) {}

    bool Unplug(int place) override { return usb.Unplug(place); }
    bool Plug(int place) override { return usb.Plug(place, {}); }
    QString Touched(int place) const override
    {
        QStringList touched;
        for (const dfuline::PlugIn& board : usb.PlugIns(place)) {
            touched << Written(board);
        }
        return touched.join(QLatin1Char(' ')).trimmed();
    }
    QString RecordPlace(int place) const override { return UsbLine::Location(place); }
    QString Diagnostics(int place) const override
    {
        QStringList boards;
        for (const dfuline::PlugIn& board : usb.PlugIns(place)) {
            boards << board.Diagnostics();
        }
        return boards.join(QLatin1Char('\n'));
    }

private:
    UsbLine& usb;
};

class DfuLineRefusedList : public ::testing::TestWithParam<refusedlists::RefusedList> {
protected:
    void TearDown() override
    {
        line.CloseWindow();  // the stations' controllers go before the bench whose devices they hold
        usb.reset();
    }

    // The chip's files and one board in each of `count` places.
    void MakePlaces(int count)
    {
        line.WriteChip(kChip, count);
        usb = std::make_unique<UsbLine>(line.App().path(), std::vector<UsbLine::Place>(static_cast<size_t>(count)),
                                        g_frameMagic);
        ASSERT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
    }

    QString Reason() const { return QLatin1String(GetParam().reason); }
    QString RefusedPackage() const { return line.App().path() + QStringLiteral("/files/refused.fwpkg"); }

    dfuline::DfuWindowLine line{kGoneAfterMs};
    std::unique_ptr<UsbLine> usb;
};

TEST_P(DfuLineRefusedList, ConnectAllRefusesItBeforeAnyStationTakesItsBoard)
{
    ASSERT_NO_FATAL_FAILURE(MakePlaces(2));
    burnlistline::WritePackage(RefusedPackage(), GetParam());
    BurnDlg::MultipleBurnDlg* window = line.OpenWindow(kChip, 2, RefusedPackage());
    ASSERT_NE(window, nullptr);
    const qint64 journals[] = {usb->JournalSize(0), usb->JournalSize(1)};
    burnlistline::ExpectConnectAllRefuses(*window, line.Prompt(), Reason(), [&] {
        return usb->JournalSize(0) != journals[0] || usb->JournalSize(1) != journals[1];
    }, kHoldMs);
}

// Only a list that would harm the board is the controller's to refuse.
class DfuStationRefusedList : public DfuLineRefusedList {};

TEST_P(DfuStationRefusedList, AStationHandedItPastConnectAllFailsEachBoardUntouched)
{
    ASSERT_NO_FATAL_FAILURE(MakePlaces(1));
    BurnDlg::MultipleBurnDlg* window = line.OpenWindow(kChip, 1, dfuline::DfuLinePackage().Write(line.App()));
    ASSERT_NE(window, nullptr);
    burnlistline::HandStationsTheirList(*window, burnlistline::WritePackage(RefusedPackage(), GetParam()));
    DfuPlaces places(*usb);
    burnlistline::PlayEachBoardFails(*window, line.Prompt(), places, line.App().path(), Reason(), 2, kHoldMs,
                                     kBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Lists, DfuLineRefusedList, ::testing::ValuesIn(refusedlists::All()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Lists, DfuStationRefusedList, ::testing::ValuesIn(refusedlists::RefusedByTheController()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
