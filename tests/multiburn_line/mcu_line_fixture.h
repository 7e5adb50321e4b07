#pragma once
// The MCU's line (chip type 28): the MCU window opens the multi-station window, whose stations burn
// simulated MCU boards of the burn library installed in the test process, one board per station on
// COM3, COM4, ... The boards are swapped as an operator does (taken off, a fresh one put in, with the
// faults of its own). What each plug-in got is read from the board's journal (split at each fresh
// board), its flash mirror, the window's counters and the burn records in optLog.
#include "common/test_support.h"
#include "multiburn/multipleburndlg.h"
#include "platform/prompt.h"
#include "windows/mcu/burndlgmcu.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mculine {

// A bound that only stops a hang: a loaded machine under the sanitizer takes many times longer.
constexpr int kEventBoundMs = 60000;

class McuLine : public ::testing::Test {
protected:
    static constexpr int kFirstCom = 3;
    static constexpr uint32_t kImageAddress = 0x08000000;

    void SetUp() override;
    void TearDown() override;

    // One board per station, "station<i>" on COM<kFirstCom + i>; `faults` of a station's first board.
    void MakeBench(int stations, const QMap<int, QString>& faults = {});
    // The MCU window with the image in its table opens `stations` stations, "Connect all". With `run`
    // the stations start the program after the burn (the board then answers no more).
    void OpenLine(int stations, bool run = false);

    void Unplug(int station);
    void Plug(int station, const QStringList& faults = {});

    QString Tile(int station) const;
    bool WaitTile(int station, const QString& word);
    bool WaitCounted(int ended);
    int Passes() const;
    int Failures() const;
    QString Tiles() const;

    // The station's board's journal, one list of events per plug-in (the bench's board first).
    QList<QList<QJsonObject>> PlugIns(int station) const;
    static int Calls(const QList<QJsonObject>& plugIn, const QString& event);
    // How often each plug-in of the station was burnt (its image downloaded).
    QList<int> BurnsPerPlugIn(int station) const;
    // Chip id reads of the station's present board (the connect's and the presence probe's).
    int ChipIdReads(int station) const;
    bool FlashHoldsImage(int station) const;
    // The station's burn records in order, "pass" or "fail <code>" each (with " (incomplete)" when a
    // record lacks its times, package, images or port), joined by ", ".
    std::string Records(int station) const;

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    QByteArray image;
    QString imagePath;
    std::unique_ptr<BurnDlg::BurnDlgMcu> window;
    BurnDlg::MultipleBurnDlg* line = nullptr;
};

}  // namespace mculine
