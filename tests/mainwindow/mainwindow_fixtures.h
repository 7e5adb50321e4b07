#pragma once
// Shared fixtures of the main window tests: an application folder with a small chip-type table, a
// recording controller, and a window built the way family windows build themselves.
#include "common/test_support.h"
#include "engine/burnctrl.h"
#include "mainwindow/burndlg.h"

#include <QStringList>
#include <functional>

namespace mwtest {

// An application folder whose chip-type table holds wifi3 (3), wifi4 (4), wifi16 (16) and serlib6 (6),
// with chip `current` chosen and the language switch set to `translate` (none written when negative).
class ChipTableAppDir : public testsupport::TempAppDir {
public:
    explicit ChipTableAppDir(int current = 3, int translate = 0);
    QString ChipTablePath() const;
    QString ChipTypePath() const;
    // The text of every burn-record file written so far.
    QString BurnRecordText() const;
};

// Notes the operations the base window calls; `started` and the stop request are under the test's
// control. Counts its destructions so that a double delete or a leak shows.
class RecordingCtrl : public BurnCtrl {
    Q_OBJECT
public:
    explicit RecordingCtrl(int chipType = 3);
    ~RecordingCtrl() override;

    void SetStarted(bool value) { started = value; }
    void RequestStop() override;
    int SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;

    QStringList calls;
    // How many message triples the window had emitted when RequestStop came.
    std::function<int()> messagesSoFar;
    int messagesAtStop = -1;

    static int destroyed;
};

// A family window in miniature: stores its chip type, makes its controller through the base
// CreateBurnCtrl and records what the base hands to the overridable operations.
class TestWindow : public BurnDlg::BurnDlg {
    Q_OBJECT
public:
    explicit TestWindow(int chipTypeId = 3, bool portSelected = false);
    ~TestWindow() override;

    void ShowLogText(QString text) override;
    void PrepareConnect() override;
    bool ApplySelectedPort() override;

    QStringList log;
    int prepareConnectCalls = 0;
    int applySelectedPortCalls = 0;
    bool portSelected = false;

    using BurnDlg::BurnDlg::actionChinese;
    using BurnDlg::BurnDlg::actionEnglish;
    using BurnDlg::BurnDlg::aboutWindow;
    using BurnDlg::BurnDlg::autoBurn;
    using BurnDlg::BurnDlg::burnCtrl;
    using BurnDlg::BurnDlg::changeChipDlg;
    using BurnDlg::BurnDlg::chipType;
    using BurnDlg::BurnDlg::comSettingDlg;
    using BurnDlg::BurnDlg::languageMenu;
    using BurnDlg::BurnDlg::mainBurnCtrl;
    using BurnDlg::BurnDlg::memoryImage;
    using BurnDlg::BurnDlg::secondBurnCtrl;
    using BurnDlg::BurnDlg::settingDlgMode;
};

// Registers `creator` for the Wi-Fi family while the guard lives.
class WifiCreatorGuard {
public:
    explicit WifiCreatorGuard(std::function<BurnCtrl*(int)> creator);
    ~WifiCreatorGuard();
    WifiCreatorGuard(const WifiCreatorGuard&) = delete;
    WifiCreatorGuard& operator=(const WifiCreatorGuard&) = delete;
};

// Runs `trigger`, then an event loop that the exit hook ends; returns the exit code asked for, or -1
// when none came within `timeoutMs`.
int ExitCodeOf(const std::function<void()>& trigger, int timeoutMs = 3000);

}  // namespace mwtest
