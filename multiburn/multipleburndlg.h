#pragma once
// The production-line window that burns many boards at once, one station per board, and reports each
// batch to a robotic arm. A chip-family window creates it, copies its settings, images and station
// counts into it through the setters, and shows it application-modal.
//
// In this build the window holds what its openers hand over and owns the robotic-arm dialog, but it
// has no stations yet: it says so instead of offering to burn, and "Connect all" stays disabled.
#include "foundation/records.h"
#include "mainwindow/multiburnopener.h"
#include "platform/wintypes.h"

#include <QMap>
#include <QString>
#include <memory>

class QAction;
class QCloseEvent;
class QLabel;

namespace Ui {
class MultipleBurn;
}

namespace BurnDlg {

class MultipleBurnDlg : public MultipleBurnDlgInterface {
    Q_OBJECT
public:
    static constexpr int kMaxStationCount = 65535;
    static constexpr int kDefaultNumPerLine = 10;

    explicit MultipleBurnDlg(QWidget* parent = nullptr);
    ~MultipleBurnDlg() override;

    // Chip types 6, 9, 11 and 28 show no elapsed time.
    void SetChipType(int chipType) override;
    void SetContinuousBurn() override;
    void SetReopenCom(bool reopen) override;
    void SetResetAfterSuccess(bool reset) override;
    void SetForceReadFlag(bool flag) override;
    void SetIndependentBurn(bool independent) override;
    void SetImageInMemory(bool inMemory) override;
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
    void SetBinFileMap(const QMap<int, BinFileInfo>& files) override;
    void SetBurnFilePath(const QString& path) override;
    void SetStationCount(int count) override;
    void SetNumPerLine(int count) override;
    // May come at any time: the opener re-points the window before it frees or replaces the bytes.
    void SetMemoryImage(const MemoryImage& image) override;
    void LayoutStations() override;
    void SetDlgConfigSaved(bool saved) override;
    DiaglogSerialSettingClass::DiaglogSerialSetting* RoboticArmDialog() const override;

    // What the stations would be made with.
    int GetChipType() const { return chipType; }
    int GetNumPerLine() const { return numPerLine; }
    int GetRequestedStationCount() const { return requestedStationCount; }
    const QMap<int, BinFileInfo>& GetBinFileMap() const { return binFileMap; }
    MemoryImage GetMemoryImage() const { return memoryImage; }
    bool IsDlgConfigSaved() const { return dlgConfigSaved; }

signals:
    // Commands for the COM-port prober (message id, WPARAM, LPARAM).
    void SignalPostMessage(uint message, WPARAM wParam, LPARAM lParam);

public slots:
    // Stops every station and clears the batch figures.
    void SlotBnClickedButtonOneKeyDisconnect();
    // Shows the robotic-arm dialog with its held values.
    void SlotSettingAction();

protected:
    // Disconnects everything, tells the opener, then hides the window (it is not deleted).
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowBatchFigures();

    // The robotic-arm settings, first of all members; a child of the window.
    DiaglogSerialSettingClass::DiaglogSerialSetting* armDialog;
    std::unique_ptr<Ui::MultipleBurn> form;
    int numPerLine = kDefaultNumPerLine;
    int stationCount = 0;  // stations made; none in this build
    int requestedStationCount = 0;
    QAction* armSettingAction = nullptr;  // child of the window, made by LayoutStations
    QLabel* noStationsNotice = nullptr;   // child of the window, made by LayoutStations
    int chipType = 3;
    bool autoBurn = true;
    bool reopenCom = false;
    int bootMode = 0;
    int eraseMode = 0;
    bool passiveConnect = false;
    int connectInterval = 10;
    int baudRate = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    int forceReadTime = 0;
    bool resetAfterSuccess = false;
    int ymodemPackageSize = 1024;
    bool switchBaudRateAfterLoader = false;
    QMap<int, BinFileInfo> binFileMap;
    bool forceReadFlag = false;
    int confirmConnectSleepTimeout = 100;
    int confirmConnectWaitTimeout = 200;
    bool independentBurn = false;
    QString burnFilePath;
    unsigned int batchPassCount = 0;
    unsigned int batchFailCount = 0;
    bool useMemoryImage = false;
    MemoryImage memoryImage;  // the opener's bytes, borrowed
    bool dlgConfigSaved = false;
};

}  // namespace BurnDlg
