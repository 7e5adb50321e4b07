// The file-table handlers every window inherits: the check-column header, the plus and minus icons and
// replacing a row's file by double click; the busy refusal and the message boxes they use.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"

namespace BurnDlg {

bool BurnDlg::RunInProgress() const
{
    // Without a controller this is false, and so is CtrlIdle: "not running" does not imply "idle".
    // Code that needs a controller has to ask CtrlIdle.
    return burnCtrl != nullptr && burnCtrl->IsBusy();
}

bool BurnDlg::CtrlIdle() const
{
    return burnCtrl != nullptr && !RunInProgress();
}

int BurnDlg::ShowBox(platform::PromptIcon icon, QWidget* parent, const QString& title, const QString& text,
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

// True means the request was refused and the user has been told, so the caller must return at
// once. A window without a controller is refused too, with the same busy box.
bool BurnDlg::RefuseWhileBusy()
{
    if (CtrlIdle()) {
        return false;
    }
    ShowBusyBox();
    return true;
}

void BurnDlg::ShowBusyBox()
{
    platform::PromptRequest box;
    box.icon = platform::PromptIcon::Critical;
    box.title = stringClass.error;
    box.text = stringClass.busy;
    box.buttons = QStringList{stringClass.yes};
    box.parent = this;
    platform::Prompt().Message(box);
}

// Tells whether the answer was one of the two refusals, after showing its box. Any other answer
// gives false and shows nothing, leaving the caller to interpret it.
bool BurnDlg::ShowWorkerRefusal(int answer)
{
    switch (answer) {
    case BurnCtrl::kRequestRefusedBusy:
        ShowBusyBox();
        return true;
    case BurnCtrl::kRequestRefusedNotStarted:
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.comNotOpen, {stringClass.yes});
        return true;
    default:
        return false;
    }
}

void BurnDlg::SlotBnClickedTableHeader(int section)
{
    if (!checkBoxEditable || binFileModel == nullptr || section != kColumnCheck) {
        return;
    }
    // Check marks are taken to be keyed by row from 0 to n - 1; a gap in the keys would be filled
    // by checks[i] below.
    QMap<int, bool> checks = binFileModel->GetCheckMap();
    const int n = checks.size();
    // One unchecked row is enough to make the click check everything. Rows checked, unchecked,
    // checked stop the loop at row 1 and all three become checked; the next click finds all
    // checked and clears them.
    bool allChecked = true;
    for (int i = 0; i < n && allChecked; ++i) {
        allChecked = binFileModel->IsRowChecked(i);
    }
    if (n > 0) {
        for (int i = 0; i < n; ++i) {
            checks[i] = !allChecked;
        }
    }
    binFileModel->SetCheckMap(checks);
}

void BurnDlg::SlotBnClickedTableView(const QModelIndex& index)
{
    // Asked before the column is looked at, so a click on any cell during a run brings up the busy
    // box.
    if (RefuseWhileBusy()) {
        return;
    }
    if (index.column() == kColumnPlus) {
        const QStringList files =
            platform::Prompt().OpenFileNames(nullptr, tr("Select File"), QStringLiteral("."),
                                             stringClass.burnFilesFilterAll);
        // A cancelled dialog gives an empty list and changes nothing. When several files are
        // picked, the first is used and the rest are dropped.
        if (!files.isEmpty()) {
            AddBurnFileToTable(files.first(), static_cast<unsigned>(index.row()));
        }
    } else if (index.column() == kColumnMinus && binFileModel != nullptr) {
        binFileModel->removeRows(index.row(), 1);
    }
}

void BurnDlg::SlotBnDoubleClickedTableView(const QModelIndex& index)
{
    if (RefuseWhileBusy()) {
        return;
    }
    // The range test relies on the column numbers running from the name to the file size without a
    // check or icon column between them.
    if (binFileModel == nullptr || index.column() < kColumnName || index.column() > kColumnFileSize) {
        return;
    }
    const QStringList files = platform::Prompt().OpenFileNames(nullptr, tr("Select File"), QStringLiteral("."),
                                                               stringClass.burnFilesFilterBin);
    if (!files.isEmpty()) {
        ReplaceRowFile(index.row(), files.first());
    }
}

}  // namespace BurnDlg
