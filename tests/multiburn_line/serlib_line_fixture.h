#pragma once
// The serial library family's line (chip type 9): the serial library window opens the multi-station
// window, whose stations burn simulated burn-library boards installed in the test process, one board
// per station on COM7, COM8, ... The boards are swapped as an operator does (taken off, a fresh one put
// in, with the faults of its own). What each plug-in got is read from the board's journal (split at
// each fresh board), its flash mirror, the window's counters and the burn records in optLog.
#include "line_benchline.h"
#include "windows_seriallib/z9window_fixtures.h"

#include <QMap>

#include <memory>
#include <string>

namespace serlibline {

using benchline::kEventBoundMs;

class SerialLibraryLine : public benchline::BenchLine {
protected:
    static constexpr int kFirstCom = 7;

    SerialLibraryLine() : BenchLine(kFirstCom) {}
    QString Folder() const override { return app.path(); }
    QList<int> BurnsBegun(int station) const override { return BurnsPerPlugIn(station); }
    bool HoldsBurn(int station) const override { return FlashHoldsImages(station); }
    int ProbesSoFar(int station) const override { return Probes(station); }
    std::string RecordsAt(int station) const override { return Records(station); }
    std::string FailRecord() const override { return "fail 15"; }
    QString EndingFaults(benchline::Ending ending) const override;

    void SetUp() override;
    void TearDown() override;

    // One board per station; `faults` of a station's first board; `rate`: the boards' transfer pace in
    // bytes per second (0: as fast as they can).
    void MakeBench(int stations, const QMap<int, QString>& faults = {}, int rate = 0);
    // The serial library window with the package loaded opens `stations` stations, "Connect all"
    // unless `connect` is false.
    void OpenLine(int stations, bool resetAfterSuccess, bool connect = true);

    // How often each plug-in of the station was burnt (a burn starts with the loader's download).
    QList<int> BurnsPerPlugIn(int station) const;
    // Presence probes the station has made of its board so far.
    int Probes(int station) const;
    bool FlashHoldsImages(int station) const;
    std::string Records(int station) const;

    z9wintest::Z9AppDir app{9};
    z9wintest::Prompts prompts;
    QList<z9wintest::PackageImage> images;
    QString package;
    std::unique_ptr<z9wintest::Window> window;
};

}  // namespace serlibline
