// The Wi-Fi line with a list the burn-list check refuses (an erase over an image burnt before it, a loader alone):
// "Connect all" refuses it with a box that says why and no station connects; and a station handed the erase over an
// image past that check fails each board put in at its controller's start point, before anything is sent to it, with
// one record that says why, and counts it as a failure.
#include "wifi_line_fixture.h"

#include "line_burnlist.h"

#include "multiburn/multipleburndlg.h"

#include <memory>
#include <vector>

namespace {

using wifiline::BoardPlace;
using wifiline::kFirstCom;

constexpr int kHoldMs = 1000;
constexpr int kBoundMs = 60000;

class WifiPlaces : public burnlistline::Places {
public:
    WifiPlaces(const QString& comDir, const QString& folder, int count)
    {
        for (int k = 0; k < count; ++k) {
            places.push_back(std::make_unique<BoardPlace>(comDir, folder, kFirstCom + k, QStringList()));
            EXPECT_TRUE(places.back()->IsReady()) << k;
        }
    }

    bool Unplug(int place) override { return At(place).Unplug(); }
    bool Plug(int place) override { return At(place).Plug({}); }
    QString Touched(int place) const override
    {
        QStringList touched;
        for (const wifiline::PlugIn& board : At(place).PlugIns()) {
            touched << board.transfers << board.flashHashes;
        }
        return touched.join(QLatin1Char(' '));
    }
    QString RecordPlace(int place) const override { return QStringLiteral("COM%1").arg(kFirstCom + place); }
    QString Diagnostics(int place) const override { return At(place).Diagnostics(); }
    // Frames the place's boards have received: the stations' presence probes among them.
    int Frames() const
    {
        int frames = 0;
        for (const auto& place : places) {
            for (const wifiline::PlugIn& board : place->PlugIns()) {
                frames += board.frames;
            }
        }
        return frames;
    }

private:
    BoardPlace& At(int place) const { return *places[static_cast<size_t>(place)]; }
    std::vector<std::unique_ptr<BoardPlace>> places;
};

class WifiLineRefusedList : public wifiline::WifiLineFixture,
                            public ::testing::WithParamInterface<refusedlists::RefusedList> {
protected:
    void TearDown() override
    {
        places.reset();
        WifiLineFixture::TearDown();
    }

    std::unique_ptr<WifiPlaces> places;
};

TEST_P(WifiLineRefusedList, ConnectAllRefusesItBeforeAnyStationConnects)
{
    places = std::make_unique<WifiPlaces>(app.ComDir(), app.path(), 2);
    burnlistline::WritePackage(package, GetParam());
    names = burnlistline::Names(GetParam());
    BurnDlg::MultipleBurnDlg* window = OpenWindow(2, false);
    ASSERT_NE(window, nullptr);
    burnlistline::ExpectConnectAllRefuses(*window, prompts, QLatin1String(GetParam().reason),
                                          [&] { return places->Frames() > 0; }, kHoldMs);
}

// Only a list that would harm the board is the controller's to refuse.
class WifiStationRefusedList : public WifiLineRefusedList {};

TEST_P(WifiStationRefusedList, AStationHandedItPastConnectAllFailsEachBoardUntouched)
{
    places = std::make_unique<WifiPlaces>(app.ComDir(), app.path(), 1);
    BurnDlg::MultipleBurnDlg* window = OpenWindow(1, false);
    ASSERT_NE(window, nullptr);
    burnlistline::HandStationsTheirList(
        *window, burnlistline::WritePackage(app.path() + QStringLiteral("/files/refused.fwpkg"), GetParam()));
    burnlistline::PlayEachBoardFails(*window, prompts, *places, app.path(), QLatin1String(GetParam().reason), 2,
                                     kHoldMs, kBoundMs);
}

INSTANTIATE_TEST_SUITE_P(Lists, WifiLineRefusedList, ::testing::ValuesIn(refusedlists::All()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(Lists, WifiStationRefusedList, ::testing::ValuesIn(refusedlists::RefusedByTheController()),
                         [](const ::testing::TestParamInfo<refusedlists::RefusedList>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
