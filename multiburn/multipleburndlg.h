#pragma once
// The production-line window that burns many boards at once, one station per board. A chip-family
// window creates it, copies its settings, images and station counts into it through the setters, and
// shows it application-modal. The window owns one station widget per board (each with its own burn
// controller and worker thread), lays them out in a grid, and connects and disconnects all of them with
// one click. It counts the stations' results in batches, reports each batch to a robotic arm over a
// serial port of its own, finds which COM port carries which station (the prober, in a thread of its
// own), and saves and reloads the station ports and arm settings in the chip's product configuration.
#include "foundation/datetimestamp.h"
#include "mainwindow/multiburnopener.h"
#include "multiburn/batchcounter.h"
#include "multiburn/roboticarmlink.h"
#include "multiburn/stationsettings.h"
#include "platform/wintypes.h"

#include <QMap>
#include <QString>
#include <QVector>
#include <memory>

class CheckCom;
class QAction;
class QCloseEvent;
class QMessageBox;
class QSettings;
class QThread;
class QTimer;

namespace Ui {
class MultipleBurn;
}

namespace BurnDlg {

class MultipleBurnDlgForOne;

class MultipleBurnDlg : public MultipleBurnDlgInterface, private BatchStations {
    Q_OBJECT
public:
    // Each station costs a controller with its worker and port threads and its receive buffers.
    static constexpr int kMaxStationCount = 64;
    static constexpr int kDefaultNumPerLine = 10;
    // How often a "Disconnect all" looks whether every station's controller has stopped.
    static constexpr int kStopPollMs = 20;

    explicit MultipleBurnDlg(QWidget* parent = nullptr);
    // Stops and deletes every station (and so its controller) before the rest of the window.
    ~MultipleBurnDlg() override;

    // Chip types 6, 9, 11 and 28 show no elapsed time.
    void SetChipType(int chipType) override;
    void SetBinFileMap(const QMap<int, BinFileInfo>& files) override;
    void SetIndependentBurn(bool independent) override;
    void SetContinuousBurn() override;
    void SetStationCount(int count) override;
    void SetNumPerLine(int count) override;
    void LayoutStations() override;

    void SetReopenCom(bool reopen) override;
    void SetResetAfterSuccess(bool reset) override;
    void SetForceReadFlag(bool flag) override;
    void SetFlashBoot(int bootMode) override;
    void SetEraseMode(int eraseMode) override;
    void SetConnectModeFlag(bool passiveConnect) override;
    void SetBurnInterval(int intervalMs) override;
    void SetForceReadTime(int time) override;
    void SetConfirmConnectSleepTimeout(int ms) override;
    void SetConfirmConnectWaitTimeout(int ms) override;
    void SetYmodemPackageSize(int size) override;
    void SetSwitchBaudRateAfterLoader(bool doSwitch) override;
    void SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl) override;
    void SetBurnFilePath(const QString& path) override;
    void SetImageInMemory(bool inMemory) override;
    void SetMemoryImage(const MemoryImage& image) override;

    void SetUsbDeviceInfo(const UsbDeviceInfo& info) override;
    void SetStationUsbLocations(const QStringList& locations) override;
    void SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations) override;

    void SetMcuChipCode(int chipCode) override;
    void SetMcuTransferSettings(const McuConnectParam& param) override;
    void SetJtagTargetInfo(const JtagTargetInfo& info) override;
    void SetMcuConnectType(int type) override;
    void SetChipIdAddrInfo(const ChipIdAddrInfo& info) override;
    void SetMcuExpectedChipIds(const QList<uint32_t>& ids) override;
    void SetMcuLimitAddress(uint32_t address) override;
    void SetMcuProtectAreas(const QList<AddrRange>& areas) override;
    void SetMcuInfoStartAddress(uint32_t address) override;
    void SetMcuMainFlashArea(const MainAreaInfo& area) override;
    void SetSramAddrInfo(const SramAddrInfo& info) override;
    void SetReadBack(bool readBack) override;
    void SetRunDirectly(bool run) override;
    void SetMcuLoaderInfo(const QString& path, int address) override;
    void SetParameterSaveInfo(const QString& path, int value) override;

    void SetDlgConfigSaved(bool saved) override;
    DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const override;

    // ---- For the batch counting, the prober, the configuration and tests -------------------------
    int GetChipType() const { return settings.chipType; }
    int GetNumPerLine() const { return numPerLine; }
    // The stations counted as active: the number made, then the number whose connect was accepted.
    int GetStationCount() const { return stationCount; }
    // Every station, in grid order (row by row).
    const QVector<MultipleBurnDlgForOne*>& Stations() const { return stations; }
    // What the window hands every station.
    const StationSettings& Settings() const { return settings; }
    const QMap<int, BinFileInfo>& GetBinFileMap() const { return settings.binFileMap; }
    MemoryImage GetMemoryImage() const { return settings.memoryImage; }
    bool IsDlgConfigSaved() const { return dlgConfigSaved; }
    bool IsLaidOut() const { return laidOut; }
    const BatchCounter& Batch() const { return batch; }
    CheckCom& Prober() const { return *comProbe; }
    // Whether a "Check COM" is under way (from the click until its result box is answered).
    bool IsProbing() const { return probing; }
    // The robotic arm's port (open from "Connect all" to "Disconnect all" while the arm is in use,
    // except while its adapter is away).
    bool IsRoboticArmPortOpen() const;
    // One report to the arm: the batch's number since "Connect all" (batches that ended while the arm
    // was not in use count too), its command, and whether the command was written to the arm's port.
    struct RoboticArmReport {
        int batch = 0;
        bool pass = false;
        bool sent = false;
    };
    // The reports since "Connect all", in order.
    const QVector<RoboticArmReport>& RoboticArmReports() const { return armReports; }
    // The batches that have ended since "Connect all", reported to the arm or not (each is counted as
    // the notification that ends it is handled).
    int EndedBatches() const { return endedBatches; }

    // Opens the arm's port with the dialog's settings; false (after a warning) when no port is set or
    // it does not open.
    bool OpenRoboticArmPort();
    // Loads the saved station ports and arm settings of the product configuration (asks first unless
    // the chip settings say DEFAULT_LOAD_CONFIG).
    void LoadMultiBurnConfig();

signals:
    // Commands for the COM-port prober (message id, WPARAM, LPARAM).
    void SignalPostMessage(uint message, WPARAM wParam, LPARAM lParam);

public slots:
    // "Connect all": connects every station and counts those that accepted.
    void SlotBtnClickedButtonOneKeyConnect();
    // "Disconnect all": stops every station (one that holds a board it has ended and can go on telling
    // it is in place keeps watching it) and clears the batch figures. "Connect all" comes back once
    // every station's controller has stopped.
    void SlotBnClickedButtonOneKeyDisconnect();
    // Shows the robotic-arm dialog with its held values.
    void SlotSettingAction();
    // A station's notification (the sender is the station); kind 3 carries its result code.
    void SlotNotifyState(uint kind, uint value);
    // A notification of station `station` (its index in Stations()).
    void OnStationNotify(int station, uint kind, uint value);
    // The batch clock.
    void SlotConsumedTimeOut();
    // "Save config": the station ports and arm settings into the product configuration, then an offer
    // to copy it elsewhere.
    void SlotSaveConfigAction();
    // "Check COM".
    void SlotCheckComAction();
    // The prober's result: offered to the user, stored and loaded on consent.
    void SlotCheckComFinished(const QString& resultText, bool noPorts);
    // The start-up load, 100 ms after the layout.
    void SlotConfigTimerTimeOut();

    // Shown the first time: as large as the stations need but never larger than the screen's free
    // area (the stations scroll), and centred on the opener (SetOpener), else on the screen.
    void setVisible(bool visible) override;

protected:
    // Disconnects everything, tells the opener, then hides the window (it is not deleted).
    void closeEvent(QCloseEvent* event) override;

private:
    void DeleteStations();
    void PushSettings(MultipleBurnDlgForOne& station, bool timerHandlerMode) const;
    void FillStationPorts();
    void BuildMenu();
    void ShowBatchFigures();
    void ConnectStationSignals(MultipleBurnDlgForOne* station);
    void StartProber();
    void StopProber();
    void CloseRoboticArmPort();
    bool OpenRoboticArmLink();
    // Every batch that has ended is reported as it ends: to the arm when it is in use then, else never.
    void ReportEndedBatches();
    // Sends the PASS (`passed`) or FAIL command of the batch that has just ended. A command that could
    // not be written is named in the status bar and the application log; the batch ends all the same.
    void SendRoboticArmResult(bool passed);
    // OK in the arm's dialog: a link kept on a port the settings no longer name is let go (the next
    // command opens the one they name).
    void OnRoboticArmSettingsChanged();
    // Why the arm cannot have COM`comNumber` while the line is connected (a station has it); empty when
    // it can.
    QString RoboticArmPortRefusal(int comNumber) const;
    int RoboticArmCom() const;
    void OnRoboticArmLinkLost();
    void OnRoboticArmLinkBack();
    // The arm's link and the commands of this session that were not sent, in the status bar.
    void ShowRoboticArmStatus();
    void CloseProbeWaitBox();
    void LoadRoboticArmConfig(QSettings& config);
    void ExportConfig(const QString& configPath);
    // Size and place for the first show (multipleburndlg_place.cpp).
    void PlaceOnScreen();
    // A station's burn record could not be written: said on the status bar, which never stops the line
    // (multipleburndlg_records.cpp).
    void ShowStationRecordFailure(const MultipleBurnDlgForOne* station, const QString& text);
    // A record was written after that: the failure, while still on show, makes way for the news.
    void ShowStationRecordWritten();

    // BatchStations
    int Count() const override;
    int GetResult(int station) const override;
    void ShowResult(int station) override;
    void ShowResultIfStarted(int station) override;
    void SetResult(int station, int code) override;
    void SetResultIfStarted(int station, int code) override;
    bool SetResultFromAToB(int station, int from, int to) override;
    bool SetResultFromAToBIfStarted(int station, int from, int to) override;
    void ClearDfuDeviceClaims() override;
    void StartClock() override;
    void StopClock() override;
    void ScheduleUsbFinalEnd(int delayMs, unsigned int generation) override;
    void ScheduleMarkRetry(int delayMs, unsigned int generation) override;
    void ScheduleEmptyPlaceCheck(int delayMs, unsigned int generation, unsigned int ticket) override;
    void Debug(const QString& text) override;
    // Stops the stations; with `keepHeldBoards`, stations that can keep watching their ended boards do.
    void DisconnectAll(bool keepHeldBoards);
    // Keeps "Connect all" disabled until no station's controller is started any more.
    void WaitForStationsToStop();
    void SlotStopPoll();
    // The first two stations (by index) set to one port or USB location; false when each has its own.
    // Empty choices never clash. Two stations on one USB location would fight over one device. With
    // `armPort`, the arm takes part first, as kArmIndex.
    bool FindSharedLocation(int& first, int& second, const QString& armPort = QString()) const;
    static constexpr int kArmIndex = -1;
    // Two stations, or a station and the arm in use, set to one COM port (a port opens for one of them
    // only): "Station 1 and station 2 both have COM4. ..."; empty when every one has its own.
    QString SharedPortProblem() const;
    // "COM<n>" of the arm while it is in use; empty otherwise.
    QString RoboticArmPortInUse() const;

    // The robotic-arm settings, first of all members; a child of the window.
    DiaglogSerialSettingClass::DiaglogSerialSetting* armDialog;
    std::unique_ptr<Ui::MultipleBurn> form;
    int numPerLine = kDefaultNumPerLine;
    QVector<MultipleBurnDlgForOne*> stations;  // owned; children of the window once laid out
    int stationCount = 0;
    QAction* armSettingAction = nullptr;  // child of the window, made by LayoutStations
    QTimer* stopPollTimer = nullptr;      // child of the window
    StationSettings settings;
    BatchCounter batch{*this};
    std::unique_ptr<QTimer> elapsedTimer;  // the batch clock, while a batch runs
    DateTimeStamp batchStartTime;
    RoboticArmLink armLink;
    QVector<RoboticArmReport> armReports;  // since "Connect all"
    int endedBatches = 0;                  // since "Connect all", reported or not
    QString recordFailureShown;            // the status bar's text of the last record failure
    QString armLinkStatus;                 // what the status bar last said of the arm's link
    QThread* probeThread = nullptr;        // owned; runs only the prober
    std::unique_ptr<CheckCom> comProbe;    // lives in probeThread
    bool probing = false;
    // From "Connect all" to "Disconnect all": results are counted only meanwhile, so the late results
    // of stations that were just stopped neither start a batch nor show over their "Stop".
    bool stationsConnected = false;
    std::unique_ptr<QMessageBox> probeWaitBox;
    QTimer* configTimer = nullptr;         // child of the window
    bool dlgConfigSaved = false;
    bool laidOut = false;
    bool placed = false;
};

}  // namespace BurnDlg
