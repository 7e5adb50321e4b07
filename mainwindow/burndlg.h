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
#include <QVector>

class BurnCtrl;
class DiaglogComSetting;
class QAction;
class QCloseEvent;
class QMenu;
class QSettings;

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

    // ---- File operations on the table (burndlg_table.cpp, burndlg_files*.cpp) -------------------
    // Loads a file or package and inserts its images as checked rows directly after `row`; a row
    // past the end appends. Refused with the busy box while the controller works.
    void AddBurnFileToTable(QString path, unsigned row);
    // For the MCU chip type, converts a HEX file into "config_mcu/temp/hexToBin<suffix>.bin" of the
    // configure folder, replaces `path` by it and stores the image's start address; other files are left
    // alone. A failure has been shown to the user when it returns false.
    bool ConvertHexToBin(QString& path, int* startAddress, QString suffix);
    // 0 written, 1 no usable HEX content, 4 input unreadable, 5 output not creatable, 6 output not
    // completely written. The start address is stored only on success.
    static int HexFileToBinFile(QString hexPath, QString binPath, int* startAddress);
    // Asks for a folder and writes the images of the table (and the package's kept entries) into it.
    void SplitFwpkgFile(QString packagePath);
    // Asks for a file name and writes a new package made of the table's images.
    void CreateNewFwpkgFile(QString packagePath);
    // Entry n of the saved file table ("file_config"); true only when all seven keys exist.
    static bool ReadFileInfoFromConfig(BinFileInfo* info, QSettings* settings, unsigned n);
    static bool ReadFileInfoFromConfig(QSettings& settings, int n, BinFileInfo& info);
    // An eFuse image on the chip type that has them: such rows start unchecked.
    static bool IsEfuseFileType(int fileType);
    // The burn address text of a HEX image's start address (taken unsigned): "0x" and lower-case
    // hexadecimal digits, empty for 0 (the row keeps the address the loader gave it).
    static QString HexStartAddressText(int startAddress);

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

    // True (after the critical busy box) when there is no controller or it is busy.
    bool RefuseWhileBusy();
    // Loads a burn file for the table. A newly decrypted package replaces the held memory image only
    // after every holder has been re-pointed to it (RepointMemoryImage), so no one reads freed bytes.
    void LoadWindowBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName);
    // Hands a new memory image to everything that may still hold the old one: both controllers.
    // Windows that lend the image further (the multi-station window) extend it. During the call
    // `memoryImage` still holds the old bytes, which are freed right after: use `image` only.
    virtual void RepointMemoryImage(const MemoryImage& image);
    // Whether table rows are read from the decrypted package in memory, whose file holds ciphertext.
    bool TableUsesMemoryImage() const;
    // The double click's work: replaces the file of an existing row by the only image of `path`.
    void ReplaceRowFile(int row, QString path);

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
    QString memoryImagePath;  // the encrypted package `memoryImage` was decrypted from
    MyStringClass::StringClass stringClass;
    QAction* actionEnglish = nullptr;
    QAction* actionChinese = nullptr;
    QMenu* languageMenu = nullptr;
};

}  // namespace BurnDlg
