#pragma once
// The main window of the SLE chip types 21 and 34: it opens a USB dongle from the HID list, shows the
// SLE devices the dongle finds, connects to one of them and upgrades it over the air with the loaded
// file. All dongle and radio work is done by the window's own SLE controller in a thread the window
// owns; start-up builds this window itself.
//
// Disconnect, Close, the dongle's loss and closing the window during an upgrade stop it first, as the
// Stop click does; Close and the window's close go on once the stop command has left the dongle (or
// its short bound has passed). The controller and its thread are owned here alone and go exactly once,
// in the destructor, which also stops an upgrade still running.
#include "foundation/records.h"
#include "mainwindow/burndlg.h"
#include "windows/common/hiddevicelist.h"

#include <QMap>
#include <QVector>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QTextEdit;
class QTimer;

namespace BurnCtrlSleClass {
class BurnCtrlSle;
}
namespace MyThreadClass {
class MyThread;
}

namespace BurnDlg {

class ComboBoxCom;

class BurnDlgSle : public BurnDlg {
    Q_OBJECT
public:
    // The wait between the disconnect and the close of the dongle on a close click.
    static constexpr int kCloseDelayMs = 500;

    explicit BurnDlgSle(QWidget* parent = nullptr);
    ~BurnDlgSle() override;

    void ReloadCheckedFiles() override;
    void LoadFileToTable(const QString& path);
    // The controller, for tests that shrink its waits before the first message.
    BurnCtrlSleClass::BurnCtrlSle* Controller() const { return sleCtrl.get(); }
    // "aa:bb:cc:dd:ee:ff" of bytes 2 to 7 of a device record.
    static QString AddressText(const SleDeviceInfo& device);

signals:
    void SignalSendMsg(long int msgId, WPARAM wParam, LPARAM lParam);

public slots:
    void SlotInsertPlainText(const QString& text) override;
    void SlotCbnSetfocusComboCom();
    void SlotBtnClickedConnect();
    void SlotBtnClickedStart();
    void SlotBtnClickedSelectfile();
    void SlotSetAddress(const QVector<SleDeviceInfo>& devices);
    void SlotBtnClickedOpen();
    void SlotOpenDeviceFail();
    void SlotConnectResult(bool connected);
    void SlotSetProgress(double value);
    void SlotUpgradeEnded(int result);
    // The stop command has left the dongle.
    void SlotUpgradeStopped();
    // The dongle was removed or hangs: the window shows it closed.
    void SlotDongleLost();

protected:
    void RepointMemoryImage(const MemoryImage& image) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void InitTableView();
    void InitContextMenu();
    void ConnectSignals();
    // The listed device whose address the address box shows; null when none matches.
    const SleDeviceInfo* ChosenDevice() const;
    // The user opened the dongle and has not closed it since, and neither its open failed nor was it lost.
    bool DongleOpen() const;
    // What the Stop click does: the stop flag, message 7, the Start button and an empty bar.
    void StopUpgrade();
    // During an upgrade: `why` (what is about to happen) and StopUpgrade; false when none runs.
    bool StopUpgradeFirst(const QString& why);
    // `next` runs once the stop command has left the dongle, or the dongle is lost, or the bound for
    // the stop to leave has passed, whichever comes first.
    void AfterStopLeft(const std::function<void()>& next);
    void RunAfterStop();
    // Disconnects a connected board, then closes the dongle after the close delay.
    void CloseDongle();

    ComboBoxCom* comboBoxUsb = nullptr;
    QPushButton* btnOpen = nullptr;
    ComboBoxCom* cbAddress = nullptr;
    QPushButton* btnConnect = nullptr;
    QLineEdit* lineEditSeleteFile = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QPushButton* btnStart = nullptr;
    QTableView* tableView = nullptr;
    QProgressBar* progressBarReceive = nullptr;
    QTextEdit* textEditReceive = nullptr;
    QAction* aboutAction = nullptr;
    QAction* changeChipAction = nullptr;

    // From a start until the upgrade ends or the user stops it; only then does progress reach the bar.
    bool upgrading = false;
    QVector<std::function<void()>> afterStop;
    QTimer* stopLeaveBound = nullptr;  // child; runs while something waits for the stop to leave
    HidDeviceList hidDevices;
    QVector<SleDeviceInfo> sleDevices;
    std::unique_ptr<MyThreadClass::MyThread> sleThread;
    std::unique_ptr<BurnCtrlSleClass::BurnCtrlSle> sleCtrl;
};

}  // namespace BurnDlg
