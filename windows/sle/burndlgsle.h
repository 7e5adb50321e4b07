#pragma once
// The main window of the SLE chip types 21 and 34: it opens a USB dongle from the HID list, shows the
// SLE devices the dongle finds, connects to one of them and upgrades it over the air with the loaded
// file. All dongle and radio work is done by the window's own SLE controller in a thread the window
// owns; start-up builds this window itself.
//
// The controller and its thread are owned here alone and go exactly once, in the destructor.
#include "foundation/records.h"
#include "mainwindow/burndlg.h"
#include "windows/common/hiddevicelist.h"

#include <QMap>
#include <QVector>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QTextEdit;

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

protected:
    void RepointMemoryImage(const MemoryImage& image) override;

private:
    void BuildForm();
    void InitTableView();
    void InitContextMenu();
    void ConnectSignals();
    // The listed device whose address the address box shows; null when none matches.
    const SleDeviceInfo* ChosenDevice() const;
    // The user opened the dongle and has not closed it since, and its open has not failed.
    bool DongleOpen() const;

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
    HidDeviceList hidDevices;
    QVector<SleDeviceInfo> sleDevices;
    std::unique_ptr<MyThreadClass::MyThread> sleThread;
    std::unique_ptr<BurnCtrlSleClass::BurnCtrlSle> sleCtrl;
};

}  // namespace BurnDlg
