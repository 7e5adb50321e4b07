#pragma once
// The serial library family's line (chip type 9): the serial library window opens the multi-station
// window, whose stations burn simulated burn-library boards installed in the test process, one board
// per station on COM7, COM8, ... The boards are swapped as an operator does (taken off, a fresh one put
// in, with the faults of its own). What each plug-in got is read from the board's journal (split at
// each fresh board), its flash mirror, the window's counters and the burn records in optLog.
#include "windows_seriallib/z9window_fixtures.h"

#include "multiburn/multipleburndlg.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace serlibline {

// A bound that only stops a hang: a loaded machine under the sanitizer takes many times longer.
constexpr int kEventBoundMs = 60000;

class SerialLibraryLine : public ::testing::Test {
protected:
    static constexpr int kFirstCom = 7;

    void SetUp() override;
    void TearDown() override;

    // One board per station, "station<i>" on COM<kFirstCom + i>; `faults` of a station's first board.
    void MakeBench(int stations, const QMap<int, QString>& faults = {});
    // The serial library window with the package loaded opens `stations` stations, "Connect all".
    void OpenLine(int stations, bool resetAfterSuccess);

    // The station's board is taken off the fixture (its port stays).
    void Unplug(int station);
    // A fresh board (erased, with `faults`) is put in the station's place.
    void Plug(int station, const QStringList& faults = {});

    // The word the station's tile shows ("Pass", "Fail", "Waiting", "Doing", ...).
    QString Tile(int station) const;
    bool WaitTile(int station, const QString& word);
    // Waits until the window has counted `ended` results (passes and failures) in all.
    bool WaitCounted(int ended);
    int Passes() const;
    int Failures() const;
    QString Tiles() const;

    // The station's board's journal, one list of events per plug-in (the bench's board first).
    QList<QList<QJsonObject>> PlugIns(int station) const;
    static int Calls(const QList<QJsonObject>& plugIn, const QString& event);
    // How often each plug-in of the station was burnt (a burn starts with the loader's download).
    QList<int> BurnsPerPlugIn(int station) const;
    // Presence probes the station has made of its board so far.
    int Probes(int station) const;
    bool FlashHoldsImages(int station) const;
    // The station's burn records in order, "pass" or "fail <code>" each (with " (incomplete)" when a
    // record lacks its times, package, images or port), joined by ", ".
    std::string Records(int station) const;

    BurnDlg::MultipleBurnDlg* Line() const { return line; }

    z9wintest::Z9AppDir app{9};
    z9wintest::Prompts prompts;
    QList<z9wintest::PackageImage> images;
    QString package;
    std::unique_ptr<z9wintest::Window> window;
    BurnDlg::MultipleBurnDlg* line = nullptr;
};

}  // namespace serlibline
