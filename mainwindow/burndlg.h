#pragma once
// The base of every chip-family main window. It holds what all windows share: the controllers, the
// file table model, the serial settings dialog, the chip list and About windows, the language menu, the
// window's own text table and the decrypted image of the last encrypted package. It sends commands to
// the active controller as message triples and inherits to every window the connect button, the
// settings dialog, chip and language changes (both restart the program), About and close.
//
// Family windows override the virtual operations and slots below, not the handlers that call them.
// Every handler that needs a controller does nothing without one.
//
// The toolkit a family window builds on (see mainwindow/README.md): the log pane and progress bar
// (SetUpLogPane), the file table's set-up, geometry and lock (SetUpFileTable, LockFileTable), the
// checked rows and their hand-over (CheckedFileMap, UpdateRowsFromImages, HandCheckedRowsTo), default
// check marks and erase modes, message boxes (ShowBox), the busy refusal (RunInProgress behind
// RefuseWhileBusy and CtrlIdle), controller activation and replacement (ActivateCtrl, DropBurnCtrls),
// the saved-configuration flow (burndlg_configfile.cpp), the multi-station hand-over
// (ReplaceMultipleBurnDlg) and the refusal of encrypted packages (AcceptsEncryptedPackages).
#include "foundation/records.h"
#include "foundation/runscratch.h"
#include "foundation/stringclass.h"
#include "platform/prompt.h"
#include "platform/wintypes.h"

#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QVector>

#include <functional>
#include <memory>

class BurnCtrl;
class DiaglogComSetting;
class QAction;
class QCloseEvent;
class QComboBox;
class QMenu;
class QTimer;
class QContextMenuEvent;
class QProgressBar;
class QSettings;
class QTableView;
class QTextEdit;

namespace BurnDlg {

class AboutWindow;
class BinFileModel;
class ChangeChip;
class MultipleBurnDlgInterface;

// Where the interface language is kept: "ZOQCHIPTYPECONFIG/TRANSLATE" of the chip-type table file,
// 0 English, anything else Chinese.
inline const char* const kTranslateKey = "ZOQCHIPTYPECONFIG/TRANSLATE";
// A chip or language change stores the choice, waits this long and ends the program with exit code 773,
// which starts a fresh copy.
constexpr int kRestartDelayMs = 500;
// More rows than this are never re-read nor handed to a controller.
constexpr int kMaxTableRows = 4096;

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
    // For the MCU chip type, converts a HEX file into "hexToBin<suffix>.bin" of the window's own folder
    // (RowFilesFolder), replaces `path` by it and stores the image's start address; the user's copy goes
    // to "config_mcu/temp/hexToBin<suffix>.bin" of the configure folder. Other files are left alone. A
    // failure has been shown to the user when it returns false.
    bool ConvertHexToBin(QString& path, int* startAddress, QString suffix);
    // The folder of the files this window makes for its rows (converted HEX images, images cut around a
    // protect area): a folder of its own in config_mcu/temp (foundation/runscratch.h), removed with the
    // window, so two windows, or a window and a command line, never burn each other's bytes. Empty
    // until the window has made such a file.
    QString RowFilesFolder() const;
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
    // The save dialog of a configuration copy ("Save As Config", the export after a save): every file
    // listed ("All Files (*)" chosen) and no question of the dialog's own, since the caller asks
    // "Overwrite existing config?" itself. Empty when cancelled.
    static QString AskConfigSaveAsPath(QWidget* parent, const QString& caption, const QString& filter);

    // ---- Checked rows (burndlg_rows.cpp) -----------------------------------------------------------
    // Merges re-read images into the checked rows; true when a row changed. Only a change is written
    // back to the model (so its selection survives), and a model that did not change emits nothing:
    // a caller that must hand the rows to a controller does it itself (HandCheckedRowsTo).
    bool UpdateRowsFromImages(const QVector<BinFileInfo>& images);
    // The checked rows among the first `rowCount`, keyed 0, 1, 2 ... in row order.
    void BuildCheckedFileMap(QMap<int, BinFileInfo>& map, int rowCount) const;
    // All checked rows; empty when the table is over kMaxTableRows.
    QMap<int, BinFileInfo> CheckedFileMap() const;
    // The checked rows to `ctrl` as its image list, whether or not anything changed since last time
    // (a freshly made controller has none). The list is built on the controller's worker, in order with
    // what the window asked before, and only while it is at rest: a run under way keeps its list.
    void HandCheckedRowsTo(BurnCtrl* ctrl);

    // ---- Multi-station window (burndlg_multiburn.cpp) ----------------------------------------------
    // Answers the multi-station window's SignalSaveDlgConfig, when one exists.
    void AnswerMultipleBurnDlgConfigSaved(bool saved);

public slots:
    // The multi-station window closed: the window may connect and burn by itself again.
    virtual void SlotMultipleBurnDlgClose();
    // The multi-station window's "Save config". Windows with a saved configuration save it and answer
    // with AnswerMultipleBurnDlgConfigSaved; the base answers "not saved".
    virtual void SlotSaveConfig();
    // The multi-station window asks for fresh rows.
    virtual void SlotUpdateList();
    // The start-up question's time has come (StartConfigQuestion); asked once at most.
    void SlotConfigQuestion();

public slots:
    // Writes "Tool exited." to the burn-record log and closes it; the close is never refused.
    void closeEvent(QCloseEvent* event) override;
    void SlotChanceChipVersion(QString chipName);

protected:
    // Re-applies the file table's geometry when the window becomes maximised or normal.
    void changeEvent(QEvent* event) override;
    // The package menu (SetUpPackageMenu) over the file table's current row.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Swallows mouse and key input on a locked file table and wheel turns on the widgets named there.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Busy refusal and boxes (burndlg_table.cpp) -------------------------------------------------
    // Whether a run is in progress, so nothing may change the rows, the options or the controller.
    // The base asks the active controller; windows whose controller does not report its runs as busy
    // (a library waiting for its board, a stage between two controllers) add their own run flag.
    virtual bool RunInProgress() const;
    // True when the active controller exists and no run is in progress.
    bool CtrlIdle() const;
    // A message box through the prompt service; the index of the chosen button.
    int ShowBox(platform::PromptIcon icon, QWidget* parent, const QString& title, const QString& text,
                const QStringList& buttons = {});
    // The busy box ("Embervox is busy. Please wait until it is idle.").
    void ShowBusyBox();
    // The box of a request the controller's worker refused (BurnCtrl::kRequestRefusedBusy: the busy box;
    // kRequestRefusedNotStarted: "COM not open."). False, and nothing shown, for any other answer.
    bool ShowWorkerRefusal(int answer);

    // ---- File table (burndlg_tableview.cpp) ---------------------------------------------------------
    // Single row selection, rows moved by drag, fixed narrow icon columns and the normal geometry;
    // the table then follows the window between maximised and normal.
    void SetUpFileTable(QTableView* table);
    // Column widths and table height of a maximised or a normal window.
    void ApplyTableGeometry(bool maximised);
    // The table's context menu "Create new file" / "Save split file" on the package named by
    // `packagePath` when asked; it opens on a right click while a row of the set-up table is current.
    void SetUpPackageMenu(std::function<QString()> packagePath);
    // Whether the chip's settings lock the table ("editable_checkbox/EDITABLE" present and false).
    bool TableLockedBySettings() const;
    // Locks the table set up before: no clicks, drags or keys, headers not clickable; the right mouse
    // button still opens the context menu. Wheel turns on `noWheel` (the erase mode) are swallowed too.
    void LockFileTable(QWidget* noWheel);

    // ---- Check marks and erase modes (burndlg_rows.cpp) ---------------------------------------------
    // The check mark a freshly listed row of `fileType` gets: all but radio configuration, parameters
    // and eFuse images.
    virtual bool DefaultCheckState(int fileType) const;
    QMap<int, bool> DefaultCheckMap(const QMap<int, BinFileInfo>& rows) const;
    // "Normal", "Erase all", "No erase", plus "Maintenance" on chip type 16 when its settings enable it.
    void FillEraseModeCombo(QComboBox* combo) const;
    // Hides the combo when the chip's settings turn erasing off ("erase_config/isErase" = 0).
    void ApplyEraseModeVisibility(QComboBox* combo) const;
    // A changed erase mode: refused with the busy box while a run is in progress, the combo put back
    // to the previous mode without a second change signal. True when `index` is the mode now.
    bool AcceptEraseModeChange(QComboBox* combo, int index);

    // ---- Log pane and progress bar (burndlg_log.cpp) ------------------------------------------------
    // The widgets the base's log and progress slots (SlotInsertPlainText ... SlotSetProgressRange)
    // write to; `blockLimit` lines at most. Without them those slots do nothing.
    void SetUpLogPane(QTextEdit* pane, QProgressBar* progress, int blockLimit);

    // ---- Controllers (burndlg_ctrls.cpp) -----------------------------------------------------------
    // Makes `ctrl` the active controller: only its worker gets the window's messages (started when it
    // has none), and its log, progress and disconnect signals reach the window.
    void ActivateCtrl(BurnCtrl* ctrl);
    // Stops both controllers' workers and takes the window's memory image away from them.
    void ShutdownCtrls();
    // ShutdownCtrls, then deletes both controllers: the window may make new ones (CreateBurnCtrl).
    // Call it in a window's destructor before its form goes, so no worker reports into freed widgets.
    void DropBurnCtrls();
    // The window's in-memory image to every controller, or none when the window holds none.
    void LendMemoryImageToCtrls();
    // Takes the in-memory image back from every controller (and the multi-station window), then frees it.
    void DropMemoryImage();
    // Whether this family burns from a decrypted package in memory. Families whose controllers read
    // the rows' files refuse encrypted packages at load: ciphertext would be burned as firmware.
    virtual bool AcceptsEncryptedPackages() const;

    // ---- Saved configuration (burndlg_configfile.cpp) -----------------------------------------------
    // Save: asks before an existing file changes, and checks it can be written; false when the user
    // declined or it cannot (said).
    bool ConfirmConfigSave(const QString& path);
    // Rewrites group "file_config" whole from the table (other groups stay); false when not written (said).
    bool WriteFileConfig(const QString& path);
    // The rows and check marks of "file_config", up to the first missing entry.
    static void ReadFileConfig(const QString& path, QMap<int, BinFileInfo>& rows, QMap<int, bool>& checks);
    // What Import Config did: nothing, the current chip's file replaced (load it), or a restart under way.
    enum class ImportOutcome { Nothing, LoadCurrent, Restarting };
    // Import Config: asks for a file, reads its CHIP_TYPE first (missing: the current chip; unknown:
    // refused), asks before the file really replaced changes, copies through temp + rename, and for
    // another chip stores it as the start chip and restarts the program.
    ImportOutcome ImportConfigFile();
    // Copies `source` over `target` through a temporary file renamed into place, so a failed copy
    // leaves the old target whole; says so and returns false on failure.
    bool CopyConfigFile(const QString& source, const QString& target);
    // The export copy offered after a plain Save Config.
    void OfferConfigExport(const QString& savedPath);
    // The warning box without parent and title: "Overwrite existing config?"; true on "yes".
    bool ConfirmOverwriteConfig();
    // Writes the pending values; says so and returns false when the file could not be written.
    bool CommitSettings(QSettings& settings);
    // Tells the user that `path` could not be written.
    void ReportWriteFailure(const QString& path);
    // Absolute paths name the same file (symbolic links followed where both exist).
    static bool IsSameConfigFile(const QString& a, const QString& b);
    // The chip type a configuration file belongs to (the current one when it names none); false for a
    // chip type this program does not know.
    static bool ReadConfigChipType(const QString& path, int& chipTypeId);
    // Stores the chip type the program starts with next time; false (said) when it could not be written.
    bool StoreStartChipType(int chipTypeId);
    // Asks "Load existing config?" 100 ms after the window opened, when the chip's saved configuration
    // exists; "yes" loads it through LoadSavedConfig. The delay lets the window appear first.
    void StartConfigQuestion();
    // The family's load of its saved configuration; the base has none.
    virtual void LoadSavedConfig();

    // ---- Multi-station window (burndlg_multiburn.cpp) -----------------------------------------------
    // Deletes the previous multi-station window and makes a new one, kept in `multipleBurnDlg`, with its
    // close, save and update-list signals wired to the slots above; null when this build has none.
    // The caller hands its setup (chip type first), then calls LendMemoryImageTo, LayoutStations, show.
    MultipleBurnDlgInterface* ReplaceMultipleBurnDlg();
    // The window's memory image (and whether the rows use it) to the multi-station window.
    void LendMemoryImageTo(MultipleBurnDlgInterface* window) const;
    MultipleBurnDlgInterface* ActiveMultipleBurnDlg() const;

    // Stores the interface language (0 English, 1 Chinese) and restarts the program.
    void StoreLanguageAndRestart(int translate);
    // Frees the bytes of the held decrypted package.
    void ReleaseMemoryImage();

    // True (after the critical busy box) when there is no controller or it is busy.
    bool RefuseWhileBusy();
    // Loads a burn file for the table. A newly decrypted package replaces the held memory image only
    // after every holder has been re-pointed to it (RepointMemoryImage), so no one reads freed bytes.
    void LoadWindowBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName);
    // Hands a new memory image to everything that may still hold the old one: both controllers and the
    // multi-station window. Windows that lend the image further extend it. During the call
    // `memoryImage` still holds the old bytes, which are freed right after: use `image` only.
    virtual void RepointMemoryImage(const MemoryImage& image);
    // Whether table rows are read from the decrypted package in memory, whose file holds ciphertext.
    bool TableUsesMemoryImage() const;
    // The double click's work: replaces the file of an existing row by the only image of `path`.
    void ReplaceRowFile(int row, QString path);
    // `name` in RowFilesFolder (made when needed); empty when the folder cannot be made.
    QString RowFile(const QString& name);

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
    int eraseModeIndex = 0;
    // The multi-station window while one exists; owned. Its class lives in a layer above this one.
    QPointer<QWidget> multipleBurnDlg;
    // Set while the multi-station window has the setup: the window neither connects nor burns itself.
    bool multipleBurnActive = false;
    QVector<BurnCtrl*> signalsShown;  // controllers whose signals reach the window
    QPointer<QTableView> fileTable;
    QPointer<QTimer> configQuestionTimer;  // until the start-up question was asked
    QMenu* packageMenu = nullptr;  // child of the window, made by SetUpPackageMenu
    QPointer<QWidget> noWheelWidget;
    bool fileTableLocked = false;
    QPointer<QTextEdit> logPane;
    QPointer<QProgressBar> progressBar;
    bool useMemoryImage = false;
    MemoryImage memoryImage;  // bytes from malloc, owned
    std::unique_ptr<RunScratch> rowFiles;  // RowFilesFolder
    QString memoryImagePath;  // the encrypted package `memoryImage` was decrypted from
    MyStringClass::StringClass stringClass;
    QAction* actionEnglish = nullptr;
    QAction* actionChinese = nullptr;
    QMenu* languageMenu = nullptr;
};

}  // namespace BurnDlg
