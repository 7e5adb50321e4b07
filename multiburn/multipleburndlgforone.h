#pragma once
// One station of the multi-station window: a small widget for one board on the production line. It
// owns one burn controller (made by the controller factory for its chip type, with its worker thread),
// stores every setting the window hands it, pushes them into the controller in one fixed order,
// connects its board over a serial port, a USB location or an MCU port, forwards the window's batch
// commands to the controller as message triples and shows the controller's result word ("Pass",
// "Doing", "Waiting", "Fail") on a coloured background with the burn progress.
//
// The window calls the setters, then ApplyStationSettings, then DisableComComboForDfu. All of it runs
// on the GUI thread; the controller's worker receives the messages queued, and its signals come back
// queued.
#include "multiburn/stationsettings.h"

#include "foundation/stringclass.h"
#include "platform/wintypes.h"

#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>
#include <memory>

class BurnCtrl;
class QTimer;

namespace Ui {
class MultipleBurnDlgForOne;
}

namespace BurnDlg {

class MultipleBurnDlgForOne : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResultWaiting = -3;

    explicit MultipleBurnDlgForOne(QWidget* parent = nullptr);
    // Deletes the controller (which stops its worker) before the form.
    ~MultipleBurnDlgForOne() override;

    // ---- Setters: each stores its value; ApplyStationSettings pushes them into the controller ----
    void SetChipType(int chipType);
    void SetBootMode(int mode);
    void SetAutoBurn(bool autoBurn);
    void SetReopenCom(bool reopen);
    void SetConnectInterval(int ms);
    // Also given to a controller that already exists, at once.
    void SetBurnFilePath(const QString& path);
    // Also hands the rows to a controller that exists and is not running: a station always burns the
    // opener's current rows, never offsets read before the file was rebuilt.
    void SetBinFileMap(const QMap<int, BinFileInfo>& files);
    void SetPassiveConnect(bool passive);
    void SetEraseMode(int mode);
    void SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl);
    void SetForceReadFlag(bool flag);
    void SetForceReadTime(int time);
    void SetResetAfterSuccess(bool reset);
    void SetYmodemPackageSize(int size);
    void SetSwitchBaudRateAfterLoader(bool doSwitch);
    void SetConfirmConnectSleepTimeout(int ms);
    void SetConfirmConnectWaitTimeout(int ms);
    void SetHideWaitingResult(bool hide);
    // 0 or less: the station waits for its board without a time-out.
    void SetConnectTimeout(int ms);
    void SetTimerHandlerMode(bool mode);
    void SetIndependentBurn(bool independent);
    void SetUseMemoryImage(bool use);
    // The opener's bytes, borrowed. Also re-points a controller that exists: the opener hands a new
    // record before it frees or replaces the bytes.
    void SetMemoryImage(const MemoryImage& image);
    void SetUsbDeviceInfo(const UsbDeviceInfo& info);
    void SetMcuChipCode(int code);
    void SetMcuConnectParam(const McuConnectParam& param);
    void SetJtagTargetInfo(const JtagTargetInfo& info);
    void SetMcuConnectType(int type);
    void SetChipIdAddrInfo(const ChipIdAddrInfo& info);
    void SetExpectedChipIds(const QList<uint32_t>& ids);
    void SetMcuLimitAddress(uint32_t address);
    void SetMcuProtectAreas(const QList<AddrRange>& areas);
    void SetMcuInfoStartAddress(uint32_t address);
    void SetMainFlashInfo(const MainAreaInfo& info);
    void SetSramAddrInfo(const SramAddrInfo& info);
    void SetIsCheck(bool check);
    void SetIsRun(bool run);
    void SetLoaderInfo(const QString& path, int address);
    void SetParameterSaveInfo(const QString& path, int value);

    // ---- Operations ------------------------------------------------------------------------------
    // Makes the controller (a second call replaces the first one's) and pushes every setting into it.
    // A chip type this build has no controller for leaves the station without one: it says so and
    // refuses to connect.
    void ApplyStationSettings();
    // Stations of the USB DFU family do not choose a serial port.
    void DisableComComboForDfu();
    // 0 accepted, -1 refused. A refused station sends nothing to its controller.
    int ConnectCom();
    int ConnectUsb();
    int ConnectMcu();
    int DisconnectCom();
    // "Disconnect all" on a station whose controller can keep watching the board it has ended (see
    // BurnCtrl::ParkEndedBoard): the station shows "Stop" and its controller watches on; true when so,
    // false when the station is to be disconnected as always.
    bool ParkHeldBoard();
    // The station was stopped holding its ended board and watches it on until it leaves or is connected.
    bool IsParked() const;
    int DisconnectUsb();
    int DisconnectMcu();
    void RequestStop();
    void KillAllTimer();
    void ShowResult();
    void ShowResultIfStarted();
    void SetResult(int code);
    void SetResultIfStarted(int code);
    void SetResultFromAToB(int from, int to);
    void SetResultFromAToBIfStarted(int from, int to);
    // The controller's result code; 0 without a controller.
    int GetResult() const;
    // The controller's state-machine state, 0 without a controller; any other value is busy.
    int IsBusy() const;
    // Whether the controller is connecting or burning; false without a controller.
    bool IsStarted() const;
    // The number of a combo text "COM<n>"; 0 when there is none.
    int GetComNumber() const;
    QString GetComboText() const;
    // Selects the item shown exactly as `text`; without one the combo has no current item.
    void SelectComboText(const QString& text);
    void SetLineEditText(const QString& text);
    // Appends the texts to the combo (items already there stay) and selects item `index`.
    void SetComboItems(const QStringList& items, int index);

    const StationSettings& Settings() const { return settings; }
    BurnCtrl* Controller() const { return controller.get(); }

signals:
    // Asks the opener to re-read the files of its checked rows (before a serial connect).
    void SignalUpdateList();
    // The station's commands to its controller's worker.
    void SignalSendMsg(long int msgId, WPARAM wParam, LPARAM lParam);
    // The controller's own notifications, unchanged (kind 3 carries the result code).
    void SignalNotifyState(uint kind, uint value);
    // The burn record of the station's board could not be written: the text names the file and why.
    void SignalBurnRecordFailed(const QString& text);
    // A burn record of the station's board was written.
    void SignalBurnRecordWritten();

public slots:
    // The result display: the controller's result word on its background colour. From "Stop" to the
    // next connect both ignore the controller: its words of the stopped run may still be on their way.
    void SlotInsertPlainText(const QString& text);
    void SlotMergeCurrentCharFormat(const QTextCharFormat& format);
    void SlotSetProgressValue(uint value);
    void SlotOpenComFail();
    // A record the controller could not write: the tile says so under its word (the full text in its
    // tip) until the next board's burn begins, and the window is told.
    void SlotBurnRecordFailed(const QString& text);
    // A press on the port combo refreshes the port list (serial) or takes the USB location (type 20).
    void SlotCbnSetfocusComboCom();

protected:
    // Swallows the mouse wheel over the port combo, so a station's port never changes by accident.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WireController(BurnCtrl* ctrl);
    void PushSettings();
    // The station's rows to its controller as its image list, built on the controller's worker ahead of
    // the messages that start it (a worker that still holds the last board reads its list there).
    void HandListToController();
    bool SelectComPort();
    // The port (and the USB location) cannot be chosen while the station burns on it, or holds the
    // board it ended there after "Disconnect all": its tile would name a port it does not use.
    void LockPortChoice(bool locked);
    // A station stopped holding its ended board lets its port be chosen again once that board has left.
    void WatchParkedBoard();
    // A connect of a station parked with its ended board in place: it holds that board again and shows
    // its word. False when nothing is parked (the station connects as always).
    bool ResumeParkedStation();
    void ShowStop();
    void ShowConnecting();
    void SetTextBase(const QColor& colour);
    // The line under the result word while the last board's record is missing.
    void ShowRecordNote();
    void Send(long msgId, WPARAM wParam = 0, LPARAM lParam = 0) { emit SignalSendMsg(msgId, wParam, lParam); }

    std::unique_ptr<Ui::MultipleBurnDlgForOne> form;
    std::unique_ptr<BurnCtrl> controller;
    QTimer* parkWatch = nullptr;  // child
    // Connected by the station and not disconnected since. A family may stop being "started" between
    // two boards (the serial library pauses before the next), and a disconnect must still reach it.
    bool linked = false;
    // "Stop" is shown: the controller's late words of that run are ignored until the next connect.
    bool showingStop = false;
    // Why the last board's burn record is missing; empty once the next burn begins.
    QString recordFailure;
    StationSettings settings;
    MyStringClass::StringClass texts;
};

}  // namespace BurnDlg
