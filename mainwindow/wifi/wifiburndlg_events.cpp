// The Wi-Fi window's menus, burn interval, table context menu, window-state changes and the event
// filter of a locked table; and the boxes every handler shares.
#include "mainwindow/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace BurnDlg {
namespace {
constexpr int kMaximisedNameWidth = 300;
constexpr int kMaximisedPathWidth = 500;
constexpr int kMaximisedTableHeight = 400;
constexpr int kNormalNameWidth = 100;
constexpr int kNormalPathWidth = 200;
constexpr int kNormalTableHeight = 192;
}  // namespace

// Callers get the prompt's own result back unchanged, so its meaning depends on the buttons they
// listed.
int WifiBurnDlg::ShowBox(platform::PromptIcon icon, QWidget* parent, const QString& title, const QString& text,
                         const QStringList& buttons)
{
    platform::PromptRequest request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    return platform::Prompt().Message(request);
}

// A missing controller counts as not idle, so a caller that gets true may use burnCtrl without a
// null check of its own.
bool WifiBurnDlg::CtrlIdle()
{
    return burnCtrl != nullptr && !burnCtrl->IsBusy();
}

void WifiBurnDlg::SlotBurnIntervalEditingFinished()
{
    bool isNumber = false;
    const int interval = comboBurnInterval->currentText().toInt(&isNumber, 10);
    // toInt gives 0 for text that is not a number, so isNumber is tested separately; both limits
    // are themselves accepted.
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

void WifiBurnDlg::SlotMenuAboutToShow()
{
    // CtrlIdle comes first because it guards the GetState call. A controller waiting for its
    // command is not busy, yet the settings stay locked then too.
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
    // A view has no selection model until a model is set, hence the null test before the selection
    // is read.
    if (selection == nullptr || selection->selectedIndexes().isEmpty() || !table->currentIndex().isValid() ||
        table->model() == nullptr) {
        return;
    }
    tableMenu->popup(QCursor::pos());
}

void WifiBurnDlg::ApplyTableGeometry(bool maximised)
{
    ui->tableView->setColumnWidth(kColumnName, maximised ? kMaximisedNameWidth : kNormalNameWidth);
    ui->tableView->setColumnWidth(kColumnPath, maximised ? kMaximisedPathWidth : kNormalPathWidth);
    ui->tableView->setMinimumHeight(maximised ? kMaximisedTableHeight : kNormalTableHeight);
}

void WifiBurnDlg::changeEvent(QEvent* event)
{
    if (ui != nullptr && event != nullptr && event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates now = windowState();
        // Only exactly maximised or exactly normal is recorded. Minimising a maximised window
        // gives both flags (1 + 2 = 3), which is skipped; on restoring, the state is 2 again and
        // equals lastWindowState, so column widths the user has dragged are not reset.
        if (static_cast<int>(now) != lastWindowState) {
            if (now == Qt::WindowMaximized || now == Qt::WindowNoState) {
                lastWindowState = static_cast<int>(now);
                ApplyTableGeometry(now == Qt::WindowMaximized);
            }
        }
    }
    BurnDlg::changeEvent(event);
}

// Returning true swallows the event, false lets it reach the widget. The wheel is stopped on the
// erase-mode box so that scrolling over it cannot change the mode. The table and its viewport are
// both tested because a scroll area receives mouse events on the viewport and keys on itself.
bool WifiBurnDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (ui != nullptr && event != nullptr) {
        if (watched == ui->comBoxEarseMode && event->type() == QEvent::Wheel) {
            return true;
        }
        if (watched == ui->tableView || watched == ui->tableView->viewport()) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                // A right press passes through to the table, while other buttons are swallowed.
                return static_cast<QMouseEvent*>(event)->button() != Qt::RightButton;
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return true;
            default:
                break;
            }
        }
    }
    return BurnDlg::eventFilter(watched, event);
}

}  // namespace BurnDlg
