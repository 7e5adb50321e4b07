#pragma once
// The MCU's line (chip type 28): the MCU window opens the multi-station window, whose stations burn
// simulated MCU boards of the burn library installed in the test process, one board per station on
// COM3, COM4, ... The boards are swapped as an operator does (taken off, a fresh one put in, with the
// faults of its own). What each plug-in got is read from the board's journal (split at each fresh
// board), its flash mirror, the window's counters and the burn records in optLog.
#include "line_benchline.h"
#include "common/test_support.h"
#include "platform/prompt.h"
#include "windows/mcu/burndlgmcu.h"

#include <QMap>

#include <memory>
#include <string>

namespace mculine {

using benchline::kEventBoundMs;

class McuLine : public benchline::BenchLine {
protected:
    static constexpr int kFirstCom = 3;
    static constexpr uint32_t kImageAddress = 0x08000000;

    McuLine() : BenchLine(kFirstCom) {}
    QString Folder() const override { return app.path(); }
    QList<int> BurnsBegun(int station) const override { return TakesPerPlugIn(station); }
    bool HoldsBurn(int station) const override { return FlashHoldsImage(station); }
    int ProbesSoFar(int station) const override { return ChipIdReads(station); }
    std::string RecordsAt(int station) const override { return Records(station); }
    std::string FailRecord() const override { return "fail -16"; }
    QString EndingFaults(benchline::Ending ending) const override;

    void SetUp() override;
    void TearDown() override;

    // One board per station; `faults` of a station's first board; `rate`: the boards' transfer pace in
    // bytes per second (0: as fast as they can).
    void MakeBench(int stations, const QMap<int, QString>& faults = {}, int rate = 0);
    // The MCU window with the image in its table opens `stations` stations (0: as many as the window
    // has it, which has no setting for it), "Connect all" unless `connect` is false. With `run` the stations start the program after the burn (the board then
    // answers no more).
    void OpenLine(int stations, bool run = false, bool connect = true);

    // How often each plug-in of the station was burnt (its image downloaded).
    QList<int> BurnsPerPlugIn(int station) const;
    // How often each plug-in of the station was taken for a burn: the connect's chip id request (a
    // presence probe asks with its own short wait).
    QList<int> TakesPerPlugIn(int station) const;
    // Chip id reads of the station's present board (the connect's and the presence probe's).
    int ChipIdReads(int station) const;
    bool FlashHoldsImage(int station) const;
    std::string Records(int station) const;

    // The stations keep the product's pause after the chip id (read when the window makes them).
    bool pauseAfterChipId = false;
    // The window ticks "Read back and verify after loader"; the stations' pause before comparing the
    // bytes read back, per started 20 KiB of an image (read when the window makes them).
    bool readBack = false;
    int verifyPerBlockMs = 1;

    testsupport::TempAppDir app;
    platform::ScriptedPrompt prompt;
    QByteArray image;
    QString imagePath;
    std::unique_ptr<BurnDlg::BurnDlgMcu> window;
};

}  // namespace mculine
