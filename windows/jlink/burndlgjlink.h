#pragma once
// The main window of the J-Link chip types 8, 15 and 33: the J-Link folder in its settings dialog, one
// burn file or package in the table, Start/Stop, the commander's log, progress and the result. The
// controller cuts the images into a folder of its run in "tempFileJlink" beside the program and removes
// it when the run ends; a successful run also removes "tempFileJlink" when no other run uses it.
//
// While a run is in progress (from a start until the controller reports its end, also after Stop)
// loading a file and starting again are refused, so a stopped run can never share the controller's
// command file with the next one.
#include "mainwindow/burndlg.h"

#include <memory>

class DiaglogJLinkSetting;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QTextEdit;

namespace BurnDlg {

class BurnDlgJLink : public BurnDlg {
    Q_OBJECT
public:
    explicit BurnDlgJLink(int chipTypeId, QWidget* parent = nullptr);
    ~BurnDlgJLink() override;

    void ReloadCheckedFiles() override;
    // Loads a burn file or package into the table (what "Select file" does after its dialog).
    void LoadBurnFileToTable(const QString& path);
    // From a start until the controller has reported the run's end.
    bool IsRunInProgress() const { return runInProgress; }
    BurnCtrl* Controller() const { return burnCtrl; }

public slots:
    void SlotShowMenuSettings() override;
    void SlotBnClickedButtonSelectfile() override;
    void SlotBnClickedButtonStartburn() override;
    void SlotBurnFileFinish();
    void SlotSetProgress(double value);
    void SlotInsertPlainText(const QString& text) override;
    void SlotBurnFileFailed();

protected:

private:
    void BuildForm();
    void InitConnections();
    void InitTableView();
    void InitContextMenu();
    void SetVersionLabel(const QString& packageName);
    void EndRun();
    void LogResult(const QString& text);
    void RemoveTempFileDir();

    QLabel* verson = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QLineEdit* lineEditSeleteFile = nullptr;
    QPushButton* btnStartBurn = nullptr;
    QTableView* tableView = nullptr;
    QProgressBar* progressBarReceive = nullptr;
    QTextEdit* textEditReceive = nullptr;
    QAction* actionJLinkSettings = nullptr;
    QAction* actionChangeChip = nullptr;
    QAction* actionAbout = nullptr;
    std::unique_ptr<DiaglogJLinkSetting> jlinkSettingDlg;
    bool runInProgress = false;
};

}  // namespace BurnDlg
