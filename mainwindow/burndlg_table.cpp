// The file-table handlers every window inherits: the check-column header, the plus and minus icons and
// replacing a row's file by double click.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"

namespace BurnDlg {

bool BurnDlg::RefuseWhileBusy()
{
    if (burnCtrl != nullptr && !burnCtrl->IsBusy()) {
        return false;
    }
    platform::PromptRequest box;
    box.icon = platform::PromptIcon::Critical;
    box.title = stringClass.error;
    box.text = stringClass.busy;
    box.buttons = QStringList{stringClass.yes};
    box.parent = this;
    platform::Prompt().Message(box);
    return true;
}

void BurnDlg::SlotBnClickedTableHeader(int section)
{
    if (!checkBoxEditable || binFileModel == nullptr || section != kColumnCheck) {
        return;
    }
    QMap<int, bool> checks = binFileModel->GetCheckMap();
    const int n = checks.size();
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
    if (RefuseWhileBusy()) {
        return;
    }
    if (index.column() == kColumnPlus) {
        const QStringList files =
            platform::Prompt().OpenFileNames(nullptr, tr("Select File"), QStringLiteral("."),
                                             stringClass.burnFilesFilterAll);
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
