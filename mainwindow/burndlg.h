#pragma once
// The base of every chip-family main window. It holds what all windows share: the controllers, the
// file table model, the serial settings dialog, the chip list and About windows, the language menu, the
// window's own text table and the decrypted image of the last encrypted package. It sends commands to
// the active controller as message triples and inherits to every window the connect button, the
// settings dialog, chip and language changes (both restart the program), About and close.
//
// Family windows override the virtual operations and slots below, not the handlers that call them.
// Every handler that needs a controller does nothing without one.
#include "foundation/records.h"
#include "foundation/stringclass.h"
#include "platform/wintypes.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>

class BurnCtrl;
class DiaglogComSetting;
class QAction;
class QCloseEvent;
class QMenu;

namespace BurnDlg {

class AboutWindow;
class BinFileModel;
class ChangeChip;

// Where the interface language is kept: "ZOQCHIPTYPECONFIG/TRANSLATE" of the chip-type table file,
// 0 English, anything else Chinese.
inline const char* const kTranslateKey = "ZOQCHIPTYPECONFIG/TRANSLATE";
// A chip or language change stores the choice, waits this long and ends the program with exit code 773,
// which starts a fresh copy.
constexpr int kRestartDelayMs = 500;

class BurnDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit BurnDlg(QWidget* parent = nullptr);
    ~BurnDlg() override;

    // Resets the controller's window state and timers through messages, then asks it to stop.
    virtual void Disconnect();
    virtual void ShowLogText(QString text);
    virtual void PrepareConnect();
    // Makes the controller for `chipType` when the window has none yet; it becomes the active one.
    virtual void CreateBurnCtrl();
    virtual void ReloadCheckedFiles();

signals:
    // A command for the controller's worker thread (message id, WPARAM, LPARAM).
    void SignalSendMsgInBurnDlg(long int msgId, WPARAM wParam, LPARAM lParam);

public slots:
    virtual void SlotShowMenuSettings();
    virtual void SlotSettingSuccess();
    virtual void SlotBnClickedButtonSelectfile();
    virtual void SlotBnClickedButtonConn();
    virtual void SlotBnClickedButtonStartburn();
    virtual void SlotAutoDisconnect(WPARAM wParam, LPARAM lParam);
    virtual void SlotInsertPlainText(const QString& text);
    virtual void SlotClearPlainText();
    virtual void SlotReplacePlainText(const QString& before, const QString& after);
    virtual void SlotMergeCurrentCharFormat(const QTextCharFormat& format);
    virtual void SlotEarseModeCurrentIndexChanged(int index);
    virtual void SlotSetProgressValue(uint value);
    virtual void SlotSetProgressRange(int minimum, int maximum);
    virtual void SlotBnClickedTableHeader(int section);
    virtual void SlotBnClickedTableView(const QModelIndex& index);
    virtual void SlotBnDoubleClickedTableView(const QModelIndex& index);
    virtual void SlotShowChangeChip();
    virtual void SlotShowAbout();
    virtual void SlotSetEnglish();
    virtual void SlotSetChinese();

public:
    // Takes the port chosen in the window into the controller; true when a port was set. The base
    // window has no port selector.
    virtual bool ApplySelectedPort();

public slots:
    // Writes "Tool exited." to the burn-record log and closes it; the close is never refused.
    void closeEvent(QCloseEvent* event) override;
    void SlotChanceChipVersion(QString chipName);

protected:
    void changeEvent(QEvent* event) override;

    // Stores the interface language (0 English, 1 Chinese) and restarts the program.
    void StoreLanguageAndRestart(int translate);
    // Frees the bytes of the held decrypted package.
    void ReleaseMemoryImage();

    int settingDlgMode = 1;
    BurnCtrl* mainBurnCtrl = nullptr;    // owned
    BurnCtrl* secondBurnCtrl = nullptr;  // owned
    BurnCtrl* burnCtrl = nullptr;        // the active one: main or second
    QPointer<DiaglogComSetting> comSettingDlg;
    int transportKind = 0;  // 0 serial COM port, 1 TCP, 3 USB DFU
    bool autoBurn = false;
    BinFileModel* binFileModel = nullptr;  // made and deleted by the family window
    QPointer<ChangeChip> changeChipDlg;    // deletes itself when closed
    QPointer<AboutWindow> aboutWindow;     // no parent; owned
    int chipType = 3;
    int lastWindowState = 0;
    bool checkBoxEditable = true;
    bool useMemoryImage = false;
    MemoryImage memoryImage;  // bytes from malloc, owned
    MyStringClass::StringClass stringClass;
    QAction* actionEnglish = nullptr;
    QAction* actionChinese = nullptr;
    QMenu* languageMenu = nullptr;
};

}  // namespace BurnDlg
