#pragma once
// The main window of the serial library family (chip types 6, 9 and 11): the burn library opens the
// COM port and burns in the controller's worker thread, so the window chooses the port, lists the
// images of one burn file, starts and stops, and shows the controller's log, progress and result. It
// also reads a flash range back into a file, erases the whole flash (chip type 6), edits the serial and
// station settings, opens the multi-station window and keeps a saved configuration.
//
// Files: burndlgz9.cpp (construction, form, connections, table, events), burndlgz9_burn.cpp (port,
// file table, start and stop, the controller's results), burndlgz9_tools.cpp (read-back, erase all),
// burndlgz9_settings.cpp (settings dialog, multi-station window), burndlgz9_config.cpp (saved
// configuration).
//
// A run (burn, read-back or erase) is in progress from the click until the controller answers; while it
// is, loading a file, Import Config and Erase all are refused with the busy box.
#include "mainwindow/burndlg.h"
#include "platform/prompt.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

class QMenu;
class QTimer;

namespace Ui {
class BurnDlgZ9;
}

namespace BurnDlg {

class MultipleBurnDlgInterface;

class BurnDlgZ9 : public BurnDlg {
    Q_OBJECT
public:
    // More rows than this are neither re-read nor burned.
    static constexpr int kMaxRows = 4096;
    static constexpr int kProgressMax = 32767;
    // The station figures the settings dialog of this family accepts.
    static constexpr int kMinStations = 1;
    static constexpr int kMaxStations = 32;
    static constexpr int kMinPerLine = 4;
    static constexpr int kMaxPerLine = 8;

    explicit BurnDlgZ9(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgZ9() override;

    void CreateBurnCtrl() override;
    void ReloadCheckedFiles() override;
    bool ApplySelectedPort() override;

public slots:
    void SlotSaveConfig() override;
    void SlotImportConfig();
    void SlotBnClickedButtonSelectfile() override;
    void SlotBnClickedButtonStartburn() override;
    void SlotCbnSetfocusComboCom();
    void SlotInsertPlainText(const QString& text) override;
    void SlotOpenComFail();
    void SlotBurnFileFinish();
    void SlotBurnFileFailed();
    void SlotSetProgress(double value);
    void SlotShowQMessageBox(const QString& text);
    void SlotShowMenuSettings() override;
    void SlotBnClickedMultipleBurn();
    void SlotMultipleBurnDlgClose() override;
    void SlotSettingSuccess() override;
    void SlotBnClickedSelectTarget();
    void SlotBnClickedExport();
    void SlotExportFail();
    void SlotExportSuccess();
    void SlotBnClickedEraseAll();
    void SlotEraseFail();
    void SlotEraseSuccess();

protected:

    // ---- Runs and boxes ------------------------------------------------------------------------
    // A burn, read-back or erase started here has not been answered yet, or the controller is busy.
    bool RunInProgress() const override;
    // The number of the port chosen in the combo ("COM7" gives 7; nothing chosen gives 0).
    int ChosenComNumber() const;
    // A Start burn refused before the board, after its box: the log gives the reason, and the button
    // offers a start again.
    void EndRefusedStart(const QString& reason);

    // ---- File table ------------------------------------------------------------------------------
    void LoadBurnFileToTable(const QString& path);
    // A burn file for the table; false for an encrypted package, which gives no images (this family hands files to the
    // burn library, and decrypted firmware never goes to disk) after telling the user.
    bool LoadFileRefusingEncrypted(const QString& path, QVector<BinFileInfo>& images, QString& packageName);
    static QString EncryptedPackageText();
    // A re-read for a burn or erase; notes whether any file read for the run was an encrypted package.
    void ReadFileForRun(const QString& path, QVector<BinFileInfo>& images);
    void CarryOverCheckStates(const QMap<int, BinFileInfo>& newRows, QMap<int, bool>& newChecks,
                              const QMap<int, BinFileInfo>& oldRows, const QMap<int, bool>& oldChecks) const;
    void SetVersionLabel(const QString& packageName);
    static void AppendType28Images(const QVector<BinFileInfo>& images, QMap<int, BinFileInfo>& map, int& nextKey);
    // The images this family burns from the checked rows, in burn order: a checked loader's hidden
    // type-28 images (re-read from the file field), the loader, and the images of types above 17.
    QMap<int, BinFileInfo> CollectBurnImages();
    // The held decrypted image is taken back from the controller and freed.
    void DropHeldImage();

    // ---- Saved configuration ---------------------------------------------------------------------
    void LoadConfig();
    void LoadSavedConfig() override { LoadConfig(); }
    void LoadDlgConfig(const QString& path);
    void LoadFileConfig(const QString& path);
    bool SaveConfigFile();
    bool SaveComConfig(const QString& path);
    bool SaveDlgConfig(const QString& path);

    // ---- Multi-station window --------------------------------------------------------------------
    void CollectMultipleBurnFiles(QMap<int, BinFileInfo>& map);
    void OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& map);

    std::unique_ptr<::Ui::BurnDlgZ9> ui;
    QAction* settingsAction = nullptr;
    QAction* importConfigAction = nullptr;
    QAction* saveConfigAction = nullptr;
    QAction* changeChipAction = nullptr;
    QAction* aboutAction = nullptr;
    bool multipleBurnOpen = false;
    bool erasing = false;        // Erase all sent, not answered yet
    bool runReadEncrypted = false;

private:
    void InitConnections();
    void InitTableView();
    void InitContextMenu();
};

}  // namespace BurnDlg
