#pragma once
// The main window of the MCU chip type (28). The user picks a chip model and a transfer method from
// the configuration tree "config_mcu" of the configure folder, lists the images to burn, connects,
// burns (optionally with read-back verify and a start of the program), reads flash ranges back into
// files, erases ranges or the whole main area, and opens the parameter dialog, the protect-area dialog
// and the multi-station window. The window hands everything to its controller through setters and
// message ids and never talks to a device itself.
//
// Protect areas: two flash ranges that burning and erasing leave alone. Their texts are hexadecimal
// wherever they are read. An image that overlaps the first area is burnt as the parts before and after
// it; the listed file is split again whenever the areas change. Erases skip both areas.
//
// Files: config_mcu/config/config.ini (chip list), the model's description, config/<model>_save.ini
// (the user's protect areas) and temp/<model>Config.ini (the user's last choices, used only when it
// exists). Converted HEX images and split parts go to config_mcu/temp.
#include "engine/mcurecords.h"
#include "mainwindow/burndlg.h"

#include <QColor>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QTableView;
class QTextEdit;

namespace BurnDlg {

class BinFileModelMCU;
class ComboBoxCom;
class MultipleBurnDlgInterface;
class ParamSettingDlg;
class ProtectAreaSetting;

// Transfer-method codes, the item data of the transfer-method combo.
enum McuTransferMethod { kMcuUart = 0, kMcuUsb = 1, kMcuJtag = 2, kMcuSwd = 3, kMcuSpi = 4, kMcuI2c = 5, kMcuCan = 6 };

class BurnDlgMcu : public BurnDlg {
    Q_OBJECT
public:
    // Chip codes that change the window's behaviour.
    static constexpr int kAutoRecognitionChip = 0x40000;
    static constexpr int kAllInOneChip = 0x30001;
    static bool IsLoaderChip(int code) { return code >= 0x40001 && code <= 0x40003; }

    explicit BurnDlgMcu(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgMcu() override;

    void ReloadCheckedFiles() override;

    // ---- State, for the dialogs and for checks --------------------------------------------------
    BurnCtrl* Controller() const { return burnCtrl; }
    int GetChipCode() const;
    int GetTransferMethod() const;
    // The model chosen in the combo (the item's own text).
    QString CurrentModel() const;
    QStringList ProtectAreaTexts() const;
    ParamSettingDlg* ParameterDialog() const { return paramSettingDlg.get(); }
    ProtectAreaSetting* ProtectDialog() const { return protectAreaSetting.get(); }
    bool MultipleBurnOpen() const { return multipleBurnOpen; }
    QWidget* MultipleBurnWindow() const { return multipleBurnDlg.data(); }
    // Whether a model name may name files: no path separators and no "..".
    static bool IsSafeModelName(const QString& name);
    // Loads `path` into the table (what "Select file" does with the first chosen file); an override
    // above 0 is the first image's burn address.
    void AddFileToTable(const QString& path, qint64 addressOverride = 0);
    // Clears the "#" run of SlotShowLog, which all MCU windows of the process share.
    static void ResetSharedHashRun();

signals:
    void ProtectAreaStateChanged(bool set);

public slots:
    void SlotChipModeCurrentIndexChanged(const QString& text = QString());
    void SlotTransferMethodCurrentIndexChanged(const QString& text = QString());
    void SlotCbnSetfocusComboCom();
    void SlotBnClickedButtonSelectfile() override;
    void SlotConnectBtnClicked();
    void SlotShowLog(const QString& text, bool withTime, const QColor& colour);
    void SlotSetConnectStatus(bool connected);
    void SlotSetTips(const QString& title, const QString& text);
    void SlotChangeChipModeByChipId(QString modelName, uint chipId);
    void SlotBnClickedButtonStartburn() override;
    void SlotSetProgress(double value);
    void SlotInsertPlainText(const QString& text) override;
    void SlotBnClickedSelectTarget();
    void SlotBnClickedExport();
    void SlotBnClickedErase();
    void SlotEraseAllMemory();
    void SlotParamSetting();
    void SlotGetParameter(ulong address = 0, const QString& name = QString(), int bits = 0);
    void SlotSetParameter();
    void SlotBurnFileFinish();
    void ShowInfoAreaUI();
    void SlotBurnFileFailed();
    void SlotExportFinish();
    void SlotExportFail();
    void SlotBnClickedMultipleBurn();
    void SlotDisconnect();
    void SlotClickedTableView(const QModelIndex& index);
    void SlotBinTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QVector<int>& roles = QVector<int>());
    void SlotBnClickedProtectSetting();
    void SlotSaveProtectAreaAddr(const QString& firstStart, const QString& firstEnd, const QString& secondStart,
                                 const QString& secondEnd);
    void SlotMultipleBurnDlgClose() override;
    // A station is about to connect: the ticked rows as their files are now.
    void SlotUpdateList() override;

protected:
    bool AcceptsEncryptedPackages() const override { return false; }
    // The MCU controller does not report its jobs as busy: a burn or a read-back runs from its start
    // until the window has its result.
    bool RunInProgress() const override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- Form and wiring (burndlgmcu.cpp, burndlgmcu_form.cpp) ----
    void BuildForm();
    QLabel* AddLabel(QGridLayout* grid, const char* name, const QString& text, int row, int column);
    void InitUi();
    void InitTableView();
    void ConnectSignals();
    void SetControlsEnabled(bool on);
    void SetReadEraseControlsEnabled(bool on);
    void AppendLog(const QString& text, const QColor& colour, bool scroll);

    // ---- Chip configuration (burndlgmcu_config.cpp) ----
    QString McuDir() const;
    bool OpenMcuConfigIni();
    void FillChipModelCombo();
    // The model combo takes typed text to search the list (names holding it are offered).
    void MakeModelComboSearchable();
    // After typing: the listed entry the text names, else the current entry's name back.
    void SettleTypedModel();
    static void FillComboFromIniGroup(QSettings* settings, const QString& group, QComboBox* combo, int base);
    bool OpenChipDescription();
    void OpenChipSaveIni();
    void ReloadChipConfig();
    void LoadChipDescription();
    void LoadJtagAndChipIdInfo();
    // Reads the protect areas of `settings` into the window; true when it held any key.
    bool LoadProtectAreaInfo(QSettings* settings);
    // The areas are in force: tells the model and the button, and splits the listed file again.
    void ApplyProtectAreas();
    QString ChoicesFilePath(const QString& model) const;
    bool SaveUiSelections(const QString& model);
    void RestoreUiSelections();
    bool SelectChipModelAndReopen(const QString& name);

    // ---- Connect and burn (burndlgmcu_connect.cpp) ----
    McuConnectParam BuildConnectParam() const;
    JtagTargetInfo BuildJtagTargetInfo() const;
    void PushConnectConfig();
    MainAreaInfo MainArea() const;
    uint64_t MainAreaEnd() const;
    void EndBurn(const QString& resultText);
    // A burn or read-back ended: controls back, and a listing the areas changed meanwhile redone.
    void EndRun();

    // ---- Read-back and erase (burndlgmcu_flash.cpp) ----
    void SendEraseRanges(uint64_t start, uint64_t length);
    void Inform(const QString& text);

    // ---- File table (burndlgmcu_table.cpp) ----
    void AddPackageRows(const QVector<BinFileInfo>& images, QMap<int, BinFileInfo>& rows, QMap<int, bool>& ticks,
                        bool fromXml);
    void SplitImageAtProtectArea(QMap<int, BinFileInfo>& rows, QMap<int, bool>& ticks);
    static bool CopyFilePart(const QString& source, const QString& target, qint64 length, qint64 offset);
    void ApplyFileInfoToRows(const QVector<BinFileInfo>& images);
    void ApplyCpuStartAddresses();
    void ReloadListedFile();

    // ---- Child windows (burndlgmcu_children.cpp) ----
    void CollectCheckedFiles(QMap<int, BinFileInfo>& files);
    void OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files);
    void FillMultiConnectParam(McuConnectParam& param) const;
    void SetupMultipleBurnDlg(MultipleBurnDlgInterface* window);
    void PushMultipleBurnMcuConfig(MultipleBurnDlgInterface* window);

    // Form.
    QLabel* lbChipModel = nullptr;
    ComboBoxCom* cbChipModel = nullptr;
    QLabel* lbTransferMethod = nullptr;
    ComboBoxCom* cbTransferMethod = nullptr;
    QPushButton* pbConnect = nullptr;
    QPushButton* pbParamSetting = nullptr;
    QLabel* lbCom = nullptr;
    ComboBoxCom* cbCom = nullptr;
    QLabel* lbBaudrateUart = nullptr;
    QComboBox* cbBaudrateUart = nullptr;
    QPushButton* pbProtectSetting = nullptr;
    QLabel* lbFreq = nullptr;
    QComboBox* cbFreq = nullptr;
    QLabel* lbDebugger = nullptr;
    QComboBox* cbDebugger = nullptr;
    QLabel* lbBaudrateUSB = nullptr;
    QComboBox* cbBaudrateUSB = nullptr;
    QLabel* lbBaudrateCan = nullptr;
    QComboBox* cbBaudrateCan = nullptr;
    QLabel* lbRateSPI = nullptr;
    QComboBox* cbRateSPI = nullptr;
    QLabel* lbRateI2C = nullptr;
    QComboBox* cbRateI2C = nullptr;
    QCheckBox* cbReadBack = nullptr;
    QCheckBox* cbRunDirectly = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QLineEdit* lineEditSeleteFile = nullptr;
    QPushButton* btnStartBurn = nullptr;
    QPushButton* pbMultipleBurn = nullptr;
    QTableView* tableView = nullptr;
    QProgressBar* progressBarReceive = nullptr;
    QTextEdit* textEditReceive = nullptr;
    QPushButton* pbSelectTarget = nullptr;
    QLineEdit* leSelectTarget = nullptr;
    QLabel* label = nullptr;
    QLineEdit* leAddr = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* leSize = nullptr;
    QPushButton* pbExport = nullptr;
    QPushButton* pbErase = nullptr;
    QPushButton* pbEraseAll = nullptr;
    QGridLayout* glBurnConfig = nullptr;
    QGridLayout* glExportErase = nullptr;
    QMenu* menuSetting = nullptr;
    QMenu* menuOption = nullptr;
    QMenu* menuHelp = nullptr;
    bool formReady = false;

    // Configuration.
    std::unique_ptr<QSettings> mcuConfig;
    std::unique_ptr<QSettings> chipDescription;
    std::unique_ptr<QSettings> chipSave;
    QString loaderPath;
    uint32_t loaderAddress = 0;
    JtagTargetInfo jtagTargetFiles;
    ChipIdAddrInfo chipIdAddrInfo;
    QString hexToBinPath;
    SramAddrInfo sramAddrInfo;
    uint32_t targetAddress = 0;
    uint32_t mainStartAddress = 0;
    QString cpu1StartAddress;
    QString cpu2StartAddress;
    uint32_t mainSizeKiB = 0;
    uint32_t infoStartAddress = 0;
    QAction* aboutAction = nullptr;
    QAction* changeChipAction = nullptr;
    bool hashRunActive = false;
    std::unique_ptr<ParamSettingDlg> paramSettingDlg;
    bool isInfoPart = false;
    bool multipleBurnOpen = false;
    int eraseBaseNum = 1;
    bool isMultiFileBurn = false;
    QString firstProtectAreaStartAddr;
    QString firstProtectAreaEndAddr;
    QString secondProtectAreaStartAddr;
    QString secondProtectAreaEndAddr;
    std::unique_ptr<ProtectAreaSetting> protectAreaSetting;
    BinFileModelMCU* mcuModel = nullptr;

    // The burn address the listed single image was given before it was split (-1: no such image is
    // listed), so that a change of the protect areas lists it again at the same place.
    qint64 listedAddressOverride = -1;
    // Set while the window itself reports the protect state to the model: that column-wide change is
    // not a user's edit of the first row.
    bool applyingProtectState = false;
    bool reloadQueued = false;
    // A burn or read-back is under way; the controller reads the listed (split) files meanwhile.
    bool runActive = false;
    // The protect areas changed during a run: the listed image is split again when it ends.
    bool relistPending = false;
    static bool sharedHashRun;
};

}  // namespace BurnDlg
