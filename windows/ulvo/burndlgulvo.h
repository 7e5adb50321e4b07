#pragma once
// The main window of the network boot family (chip types 22 to 27): the board's console port, the link
// type with the USB ids, the host address the board fetches its images from, the board's own address
// triple per host address, the erase areas, one burn file or package, Start/Stop, log and result. The
// controller runs the whole burn; the window hands it every setting at Start.
//
// Stop only cancels. A start needs four complete dotted IPv4 addresses (host, board, netmask, gateway):
// they become U-Boot environment lines that the board saves.
#include "foundation/records.h"
#include "mainwindow/burndlg.h"

#include <QMap>
#include <QVector>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QTextEdit;

namespace BurnDlg {

class ComboBoxCom;
class EraseConfigSetting;
class IPConfigSetting;

class BurnDlgUlvo : public BurnDlg {
    Q_OBJECT
public:
    // The program whose TFTP server would serve the board instead of ours.
    static const QString kOutsideTftpServer;

    explicit BurnDlgUlvo(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgUlvo() override;

    bool ApplySelectedPort() override;
    void LoadBurnFileToTable(const QString& path);
    bool IsRunInProgress() const { return runInProgress; }
    BurnCtrl* Controller() const { return burnCtrl; }
    // The board triple proposed for a host address: last number + 1 (2 after 254 and 255), netmask
    // 255.255.254.0, gateway .1.
    static IpConfigInfo DefaultBoardAddress(const QString& hostAddress);
    // Four dotted decimal numbers of 0 to 255.
    static bool IsCompleteIPv4(const QString& text);
    IpConfigInfo BoardAddressFor(const QString& hostAddress) const { return boardAddresses.value(hostAddress); }

public slots:
    void SlotCbnSetfocusComboCom();
    void SlotGetIpAddressList();
    void SlotBtnClickIPConfig(bool checked = false);
    void SlotSaveAddress(const QString& ip, const QString& mask, const QString& gateway);
    void SlotBnClickedButtonSelectfile() override;
    void SlotBnClickedButtonStartburn() override;
    void SlotInsertPlainText(const QString& text) override;
    void SlotBurnFileFailed();
    void SlotBurnFileFinish();
    void SlotEmptyFlashStateChanged(int state);
    void SlotBtnClickEraseConfig(bool checked = false);
    void SlotSetEraseConfig(uint mask, const QVector<EraseConfig>& areas);
    void SlotCurrentIndexChangedType(int index);
    void SlotVidPidTextEdited(const QString& text);

protected:

private:
    void BuildForm();
    void InitLinkTypeCombo();
    void InitTableView();
    void InitContextMenu();
    void InitConnections();
    void ReadUsbIds();
    QString ChipSettingsPath() const;
    // The link type as the controller takes it: "Serial" or "USB", never the shown text.
    QString LinkType() const;
    // Over USB, both ids must be hexadecimal numbers (Vid 1 to FFFF, Pid 0 to FFFF); a box names the
    // first one that is not.
    bool UsbIdsUsable();
    // Boot rows 40, 41, 43 and 44 follow the link type and "Empty flash".
    void MarkBootRows();
    void StartBurn();
    void EndRun();
    void ShowBox(int icon, const QString& title, const QString& text);

    QLabel* lbType = nullptr;
    QComboBox* cbType = nullptr;
    QLabel* lbVid = nullptr;
    QLineEdit* leVid = nullptr;
    QLabel* lbPid = nullptr;
    QLineEdit* lePid = nullptr;
    ComboBoxCom* cbCom = nullptr;
    ComboBoxCom* cbIpAddr = nullptr;
    QPushButton* pbIPConfig = nullptr;
    QPushButton* pbEraseConfig = nullptr;
    QCheckBox* cbEmptyFlash = nullptr;
    QLineEdit* lineEditSeleteFile = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QPushButton* btnStart = nullptr;
    QTableView* tableView = nullptr;
    QProgressBar* progressBarReceive = nullptr;
    QTextEdit* textEditReceive = nullptr;
    QAction* actionChangeChip = nullptr;
    QAction* actionAbout = nullptr;

    std::unique_ptr<IPConfigSetting> ipConfigDlg;
    std::unique_ptr<EraseConfigSetting> eraseConfigDlg;
    QMap<QString, IpConfigInfo> boardAddresses;
    bool emptyFlash = false;
    bool runInProgress = false;
};

}  // namespace BurnDlg
