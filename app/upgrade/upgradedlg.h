#pragma once
// The main window for the network upgrade (chip type 99): pick an adapter and an image whose package
// description verifies, then multicast the image to every board of the segment until Stop.
#include "app/upgrade/senderthread.h"
#include "app/upgrade/upgradestate.h"
#include "foundation/stringclass.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QAction;
class QMenu;
class Ui_UpgradeDlg;

namespace BurnDlg {
class AboutWindow;
class BinFileModel;
class ChangeChip;
}  // namespace BurnDlg

namespace UpgradeDlgClass {

class UpgradeDlg : public QMainWindow {
    Q_OBJECT
public:
    // A top-level window; start-up shows it and sets its title.
    explicit UpgradeDlg(QWidget* parent = nullptr);
    ~UpgradeDlg() override;

    // Loads a chosen image and its description (what "Select file" does after its dialog).
    void SelectPackageFile(const QString& path);

public slots:
    void SlotCbnSetfocusComboCom();
    void SlotBnClickedButtonSelectfile();
    void SlotBtnStart();
    void SlotBtnStop();
    void SlotStartTimerOut();
    void SlotShowAbout();
    void SlotShowChangeChip();
    void SlotChanceChipVersion(const QString& chipName);
    void SlotSetEnglish();
    void SlotSetChinese();

private:
    void ConnectSignals();
    void InitTableView();
    void InitLanguageMenu();
    void OnTableHeaderClicked(int section);
    bool CheckFileType();
    bool ValidateBeforeStart(const QString& path);
    int ReadTransferInfo(const QString& path);
    int LoadDescription(const QString& imagePath);
    void ShowPartitions(const QString& imagePath);
    void RefuseDescription(int result);
    void ApplyPartitionChecks();
    void ResetCounters();
    void SetIdleButtons();
    void SetSendingButtons();
    void StoreLanguageAndRestart(int language);
    void WarnUpgrade(const QString& text);
    QString SendResultText(int result) const;

    std::unique_ptr<Ui_UpgradeDlg> ui_;
    UpgradeState& state_;
    int filePolicy_ = kPolicyUnchecked;
    QMap<QString, int> suffixMap_;
    QString suffix_;
    QTimer progressTimer_;
    MyStringClass::StringClass texts_;
    BurnDlg::BinFileModel* model_ = nullptr;
    std::unique_ptr<BurnDlg::AboutWindow> aboutWindow_;  // no parent: a window of its own
    QPointer<BurnDlg::ChangeChip> changeChipDlg_;       // deletes itself when closed
    QAction* aboutAction_ = nullptr;
    QAction* changeChipAction_ = nullptr;
    QAction* englishAction_ = nullptr;
    QAction* chineseAction_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    SenderThread sender_;
};

}  // namespace UpgradeDlgClass
