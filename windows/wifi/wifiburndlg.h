#pragma once
// The main window of the default (Wi-Fi) chip family. It lists the images of a burn file in the file
// table, connects to the board over a COM port or TCP (or USB DFU on chip type 4), starts the burn
// with "Auto burn" or "Send file", and shows the controller's log and progress. It also offers the
// read-back, eFuse, erase, reset, compare and multi-station tools and keeps a saved configuration.
//
// Files: wifiburndlg.cpp (construction, form set-up, connections, destruction),
// wifiburndlg_events.cpp (menus, burn interval, context menu, window and locked-table events),
// wifiburndlg_connect.cpp (transport, connect, disconnect, Send file), wifiburndlg_log.cpp (log pane
// and progress bar), wifiburndlg_table.cpp (the image table and its hand-over to the controllers),
// wifiburndlg_erase.cpp (erase mode), wifiburndlg_tools.cpp (the board tools),
// wifiburndlg_config.cpp (baud-switch frame and saved configuration).
//
// Every handler runs on the GUI thread and refuses with the busy box while the controller works. What
// starts or changes the controller's work is asked of its worker, which decides there, in order with the
// window's messages; the window shows the boxes of the worker's answer when it comes.
#include "mainwindow/burndlg.h"
#include "platform/prompt.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QComboBox;
class QMenu;
class QTimer;

namespace Ui {
class WifiBurnDlg;
}

namespace BurnDlg {

// The burn interval (the controller's connect interval, ms) a user may choose.
constexpr int kMinBurnInterval = 1;
constexpr int kMaxBurnInterval = 30;
// The connection state after a burn step or a reset, waiting for the next command.
constexpr int kCtrlStateWaitingForCommand = 7;
// The controller id of the USB DFU transport, made as the window's second controller.
constexpr int kDfuCtrlChipType = 100;
// Transport kinds of `transportKind`.
enum TransportKind { kTransportCom = 0, kTransportTcp = 1, kTransportDfu = 3 };

class WifiBurnDlg : public BurnDlg {
    Q_OBJECT
public:
    explicit WifiBurnDlg(int chipTypeId, QWidget* parent = nullptr);
    ~WifiBurnDlg() override;

    // ---- Overrides of the base window -----------------------------------------------------------
    void Disconnect() override;
    // The main controller for `chipType`, and the USB DFU controller as the second one.
    void CreateBurnCtrl() override;
    // Re-reads the files of the checked rows and refreshes their sizes and places.
    void ReloadCheckedFiles() override;
    void SlotBnClickedButtonSelectfile() override;
    void SlotBnClickedButtonConn() override;
    void SlotBnClickedButtonStartburn() override;
    void SlotAutoDisconnect(WPARAM wParam, LPARAM lParam) override;
    void SlotEarseModeCurrentIndexChanged(int index) override;
    void SlotBnClickedTableHeader(int section) override;
    bool ApplySelectedPort() override;

    // ---- Connect and burn -----------------------------------------------------------------------
    // Toggles between the serial and the USB DFU transport (chip type 4 only).
    void SlotBnClickedTransport();
    // The switch to USB DFU once the serial controller's worker has answered: the DFU controller
    // becomes the active one, and connects when the board was switched from a connection.
    void UseDfuTransport(bool boardSwitched);
    // The boxes of Send file's answer from the worker: a refusal, or why no burn started.
    void ShowSendFileAnswer(int answer);
    // Refills the port list from the system, keeping the chosen port.
    void RefreshComList();
    // Copies "Auto burn" and "Auto disconnect" into the active controller.
    void PushCheckBoxesToCtrl();

    // ---- Image table ----------------------------------------------------------------------------
    // Replaces the table by the images of the file.
    void LoadBurnFileToTable(const QString& path);
    // The checked rows to both controllers (second first), or to the active one only.
    void HandFileMapToCtrls();
    void HandFileMapToActiveCtrl();
    void SlotModelDataChanged();
    void SlotModelReset();
    void SlotBnClickedAutoBurn();
    void SlotAutoBurnStateChanged(int state);
    void SlotAutoDisconnectStateChanged(int state);
    void SetVersionText(const QString& version);

    // ---- Menus and window events ----------------------------------------------------------------
    void SlotBurnIntervalEditingFinished();
    void SlotMenuAboutToShow();

    // ---- Tools of the board and the image list ----------------------------------------------------
    void SlotBnClickedSelectTarget();
    void SlotSyncAddress();
    void SlotBnClickedExport();
    void SlotBnClickedImportEfuse();
    void SlotBnClickedReadEfuse();
    void SlotBnClickedEraseAll();
    void SlotBnClickedReset();
    void SlotBnClickedCompareAll();
    void SlotCreateNewFwpkgFile();
    void SlotSaveSpiltFwpkgFile();
    void SlotBnClickedMultipleBurn();

    // ---- Saved configuration --------------------------------------------------------------------
    // The serial baud rate of the chip's settings into the baud-switch frame (not in TCP mode).
    void LoadBaudFromChipSetting();
    // Runs once, 100 ms after construction: releases the timer and offers the saved configuration.
    void SlotConfigTimerTimeOut();
    void SlotSaveConfig() override;
    void SlotImportConfig();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Chip type 16 checks every row when the whole flash is erased first.
    bool DefaultCheckState(int fileType) const override;
    // The "Invalid path exits." question for checked rows whose file is gone; false on "Cancel".
    bool ConfirmMissingFiles();
    // The log line of the text table (already ending in its line break).
    void LogText(const QString& text);
    // Offers the chip's saved configuration; filled with the saved-configuration handling.
    void OfferSavedConfiguration();
    // The connect steps after the port opened and the options were set: the memory image, a fresh
    // log with "Connecting...", the start messages 1303 and 1302, and "Disconnect" on the button.
    void StartConnecting();

    std::unique_ptr<::Ui::WifiBurnDlg> ui;
    QAction* actionImportConfig = nullptr;
    QAction* actionSaveConfig = nullptr;
    QAction* actionSettings = nullptr;
    QAction* actionChangeChip = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionSyncAddress = nullptr;
    QComboBox* comboBurnInterval = nullptr;  // owned by its widget action
    bool autoDisconnect = false;
    QMap<int, uint> efuseStartBits;
    QMap<int, uint> efuseBitWidths;
    QPointer<QTimer> configTimer;       // child of the window until its first timeout
    QMenu* tableMenu = nullptr;         // child of the window
    bool transportSwitchAsked = false;  // the serial controller's worker has not answered the switch yet

private:
    void BuildMenus();
    void BuildTableMenu();
    void SetUpForm();
    void ConnectWidgets();
    void SetUpTableView();
    void ReadTableLockSwitch();
    void ReadCompareAllSwitch();
    // Whether a second DFU controller exists to connect with; otherwise says why not.
    bool DfuTransportAvailable();

    // ==== Board tools and the multi-station window (wifiburndlg_tools*.cpp) =======================
public:
    // A new multi-station window (the previous one deleted) fed with the window's settings, the
    // checked rows `files`, the memory image and the robotic-arm settings, then shown.
    void OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files);
    // Connects the multi-station window's robotic-arm dialog and fills it from the active controller.
    void InitRoboticArmDialog();
    // The robotic-arm dialog's values back into the active controller.
    void SlotRoboticArmSettingSuccess();
    void SlotMultipleBurnDlgClose() override;
    // A station about to connect: the checked files are read again and the stations get the rows as
    // they are now (a package rebuilt with another layout is burnt from its new table).
    void SlotUpdateList() override;

protected:
    // appDir/temp/<local date and time>: where "Compare all" reads the images back to.
    static QString CompareAllFolder();
    // The rows the multi-station window's stations were last given.
    QMap<int, BinFileInfo> stationRows;
    // ==== end of the tools block ====================================================================

    // ==== Saved configuration and the serial settings dialog (wifiburndlg_config*.cpp) ============
public:
    // The serial settings dialog shows the baud-switch frame's serial values and the controller's burn
    // options; OK puts them into the frame and the controller (the link itself stays at 115200).
    void SlotShowMenuSettings() override;
    void SlotSettingSuccess() override;
    // The frame's baud rate into setting_config/BAUD of the chip's settings file.
    void SaveBaudToChipSetting();

    // The chip's saved configuration ("Embervox_config.ini") into the window: serial and burn options,
    // then the file table.
    void LoadProductConfig();
    void LoadComAndDlgConfig(const QString& path);
    void LoadDlgConfig(const QSettings& settings);
    void LoadFileConfig(const QString& path);
    // Writes the window's setup into the chip's saved configuration, after asking before it changes an
    // existing one. Groups and keys the window does not write stay in the file. False when the user
    // declined or the file could not be written (the user has been told).
    bool SaveProductConfig();
    bool SaveComConfig(const QString& path);
    bool SaveDlgConfig(const QString& path);

protected:
    // The five serial values into the working baud-switch frame, with a fresh CRC.
    static void WriteBaudSwitchSerial(int baud, int dataBits, int stopBits, int parity, int flowCtrl);
    // ==== end of the saved-configuration block ======================================================
};

}  // namespace BurnDlg
