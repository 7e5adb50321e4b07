// The Wi-Fi window's menus, burn interval and table context menu.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>

namespace BurnDlg {
void WifiBurnDlg::SlotBurnIntervalEditingFinished()
{
    bool isNumber = false;
    // Text that is not a whole decimal number, such as an empty field or "12a", leaves isNumber
    // false and gets the same message as a number out of range. Both limits are themselves
    // accepted.
    const int interval = comboBurnInterval->currentText().toInt(&isNumber, 10);
    if (!isNumber || interval < kMinBurnInterval || interval > kMaxBurnInterval) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.burnIntervalOutOfRange,
                {stringClass.ok});
        return;
    }
    if (RefuseWhileBusy()) {
        return;
    }
    burnCtrl->SetConnectInterval(interval);
}

// Sets the entries afresh for the state at the moment the menu opens. Idle alone is not enough: a
// controller waiting for a command also keeps them disabled.
void WifiBurnDlg::SlotMenuAboutToShow()
{
    const bool enabled = CtrlIdle() && burnCtrl->GetState() != kCtrlStateWaitingForCommand;
    comboBurnInterval->setEnabled(enabled);
    actionSettings->setEnabled(enabled);
    actionEnglish->setEnabled(enabled);
    actionChinese->setEnabled(enabled);
    actionChangeChip->setEnabled(enabled);
}

void WifiBurnDlg::contextMenuEvent(QContextMenuEvent* /*event*/)
{
    const QTableView* table = ui->tableView;
    const QItemSelectionModel* selection = table->selectionModel();
    if (selection == nullptr || selection->selectedIndexes().isEmpty() || !table->currentIndex().isValid() ||
        table->model() == nullptr) {
        return;
    }
    // popup returns at once and does not wait for a choice, so the menu has to outlive this call.
    tableMenu->popup(QCursor::pos());
}

}  // namespace BurnDlg
