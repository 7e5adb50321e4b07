// The serial library line (chip type 9) with a list the burn-list check refuses (flash images sharing a
// range): a station handed it past "Connect all"'s check fails each board put in where its controller
// begins the board's burn, before the loader's download, with one record that says why; it holds the
// board without burning it and the window counts it as a failure. ("Connect all" refusing the list is
// a row of serlib_line_test.cpp.)
#include "serlib_line_fixture.h"

#include "line_burnlist.h"

#include "sim/simservices.h"

#include <functional>

namespace serlibline {
namespace {

constexpr int kHoldMs = 1000;

// A line's places, given by the fixture's own calls.
class BenchPlaces : public burnlistline::Places {
public:
    std::function<QString(int)> boardName;
    std::function<QString(int)> touched;
    std::function<QString(int)> diagnostics;

    bool Unplug(int place) override
    {
        QString error;
        const bool done = platform::sim::UnplugBoard(boardName(place), error);
        EXPECT_TRUE(done) << error.toStdString();
        return done;
    }
    bool Plug(int place) override
    {
        QString error;
        const bool done = platform::sim::PlugBoard(boardName(place), QStringList(), error);
        EXPECT_TRUE(done) << error.toStdString();
        return done;
    }
    QString Touched(int place) const override { return touched(place); }
    QString RecordPlace(int place) const override { return QStringLiteral("COM%1").arg(7 + place); }
    QString Diagnostics(int place) const override { return diagnostics(place); }
};

using SerialLibraryLineRefusedList = SerialLibraryLine;

TEST_F(SerialLibraryLineRefusedList, AStationHandedItPastConnectAllFailsEachBoardUntouched)
{
    const refusedlists::RefusedList shared{
        "FlashImagesSharingARange",
        {{QStringLiteral("loader.bin"), 0, 0, refusedlists::Bytes(3000, 1)},
         {QStringLiteral("a.bin"), 20, 0x10000, refusedlists::Bytes(8192, 2)},
         {QStringLiteral("b.bin"), 20, 0x11000, refusedlists::Bytes(4096, 3)}},
        "a.bin and b.bin overlap in flash at 0x11000-0x11fff",
        true};
    MakeBench(1);
    OpenLine(1, false, false);
    ASSERT_NE(line, nullptr);
    burnlistline::HandStationsTheirList(
        *line, burnlistline::WritePackage(app.path() + QStringLiteral("/files/refused.fwpkg"), shared));
    BenchPlaces places;
    places.boardName = [](int place) { return BoardName(place); };
    // What a burn sends a board: the loader, an image, an erase.
    places.touched = [this](int place) {
        QStringList sent;
        for (const QList<QJsonObject>& plugIn : PlugIns(place)) {
            for (const char* call : {"BootDownload", "DownloadToFlash", "EraseFlash", "EraseAllFlash"}) {
                if (const int calls = Calls(plugIn, QLatin1String(call)); calls > 0) {
                    sent << QStringLiteral("%1 x%2").arg(QLatin1String(call)).arg(calls);
                }
            }
        }
        return sent.join(QLatin1Char(' '));
    };
    places.diagnostics = [this](int place) { return JournalSummary(place, 3); };
    burnlistline::PlayEachBoardFails(*line, prompts, places, app.path(), QLatin1String(shared.reason), 2, kHoldMs,
                                     kEventBoundMs);
}

}  // namespace
}  // namespace serlibline
