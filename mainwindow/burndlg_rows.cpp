// The base window's checked rows: re-read images merged into them, the map of checked rows handed to
// a controller, the default check marks of freshly listed rows and the erase modes offered.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalBlocker>

namespace BurnDlg {
namespace {
// Only chip type 16 offers the maintenance mode, and only when its settings enable it.
constexpr int kMaintenanceChipType = 16;
}  // namespace

bool BurnDlg::UpdateRowsFromImages(const QVector<BinFileInfo>& images)
{
    if (binFileModel == nullptr) {
        return false;
    }
    bool changed = false;
    for (const BinFileInfo& image : images) {
        if (binFileModel->rowCount() > kMaxTableRows) {
            break;
        }
        QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
        bool rowsChanged = false;
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (!binFileModel->IsRowChecked(it.key()) || it->filePath != image.filePath) {
                continue;
            }
            BinFileInfo& row = it.value();
            if (!image.fileName.isEmpty()) {
                if (row.fileName != image.fileName || row.fileType != image.fileType) {
                    continue;
                }
                if (row.fileIndex != image.fileIndex || row.fileSize != image.fileSize ||
                    row.burnAddr != image.burnAddr || row.burnSize != image.burnSize) {
                    row.fileIndex = image.fileIndex;
                    row.fileSize = image.fileSize;
                    row.burnAddr = image.burnAddr;
                    row.burnSize = image.burnSize;
                    rowsChanged = true;
                }
            } else if (row.fileName.isEmpty() && row.fileSize != image.fileSize) {
                row.fileSize = image.fileSize;
                rowsChanged = true;
            }
        }
        // Written back only on a change, so the selection survives a reload that finds nothing new.
        if (rowsChanged) {
            binFileModel->SetFileInfoMap(rows);
            changed = true;
        }
    }
    return changed;
}

void BurnDlg::BuildCheckedFileMap(QMap<int, BinFileInfo>& map, int rowCount) const
{
    if (binFileModel == nullptr) {
        return;
    }
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (int row = 0; row < rowCount; ++row) {
        if (binFileModel->IsRowChecked(row) && rows.contains(row)) {
            map.insert(map.size(), rows.value(row));
        }
    }
}

QMap<int, BinFileInfo> BurnDlg::CheckedFileMap() const
{
    QMap<int, BinFileInfo> map;
    if (binFileModel != nullptr && binFileModel->rowCount() <= kMaxTableRows) {
        BuildCheckedFileMap(map, binFileModel->rowCount());
    }
    return map;
}

void BurnDlg::HandCheckedRowsTo(BurnCtrl* ctrl)
{
    if (ctrl == nullptr || binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QMap<int, BinFileInfo> map = CheckedFileMap();
    ctrl->BuildBurnCmdList(map);
}

bool BurnDlg::DefaultCheckState(int fileType) const
{
    return fileType != kFileTypeRadioConfig && fileType != kFileTypeParameters && !IsEfuseFileType(fileType);
}

QMap<int, bool> BurnDlg::DefaultCheckMap(const QMap<int, BinFileInfo>& rows) const
{
    QMap<int, bool> checks;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        checks.insert(it.key(), DefaultCheckState(it->fileType));
    }
    return checks;
}

void BurnDlg::FillEraseModeCombo(QComboBox* combo) const
{
    combo->addItems({stringClass.normal, stringClass.eraseAll, stringClass.noErase});
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    if (chipType == kMaintenanceChipType &&
        settings.value(QStringLiteral("maintenance/MAINTENANCE_ENABLE"), 0).toInt() == 1) {
        combo->addItem(stringClass.maintenance);
    }
}

void BurnDlg::ApplyEraseModeVisibility(QComboBox* combo) const
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const QString key = QStringLiteral("erase_config/isErase");
    if (settings.contains(key) && settings.value(key).toInt() == 0) {
        combo->hide();
    }
}

bool BurnDlg::AcceptEraseModeChange(QComboBox* combo, int index)
{
    if (!CtrlIdle()) {
        // Put back, or Save and the finish banner would name a mode the run does not use.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(eraseModeIndex);
        RefuseWhileBusy();
        return false;
    }
    eraseModeIndex = index;
    return true;
}

}  // namespace BurnDlg
