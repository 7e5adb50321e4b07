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

// The image a row was listed from, among its file's images as just read: a plain file's one image; a
// package entry of the row's name and type in the row's own place in the table, else the only entry of
// that name and type (an entry that moved). Two entries of one name are told apart by their place
// alone: no row ever takes another entry's values for sharing its name. None when it cannot be told.
const BinFileInfo* ImageOfRow(const BinFileInfo& row, const QVector<BinFileInfo>& images)
{
    const BinFileInfo* only = nullptr;
    int alike = 0;
    for (const BinFileInfo& image : images) {
        if (image.filePath != row.filePath || image.fileName != row.fileName) {
            continue;
        }
        if (image.fileName.isEmpty()) {
            // A plain file is one image; a nameless package entry is no plain file.
            if (image.listedFrom.entry < 0 && row.listedFrom.entry < 0) {
                return &image;
            }
            continue;
        }
        if (image.fileType != row.fileType) {
            continue;
        }
        if (row.listedFrom.entry >= 0 && image.listedFrom.entry == row.listedFrom.entry) {
            return &image;
        }
        only = &image;
        ++alike;
    }
    return alike == 1 ? only : nullptr;
}

}  // namespace

bool BurnDlg::UpdateRowsFromImages(const QVector<BinFileInfo>& images)
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows || images.isEmpty()) {
        return false;
    }
    QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    bool changed = false;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!binFileModel->IsRowChecked(it.key())) {
            continue;
        }
        BinFileInfo& row = it.value();
        const BinFileInfo* image = ImageOfRow(row, images);
        if (image == nullptr) {
            continue;
        }
        const bool packageEntry = !image->fileName.isEmpty();
        BinFileInfo updated = row;
        updated.fileSize = image->fileSize;
        updated.listedFrom = image->listedFrom;
        if (packageEntry) {
            updated.fileIndex = image->fileIndex;
            updated.burnAddr = image->burnAddr;
            updated.burnSize = image->burnSize;
        }
        if (updated.fileIndex != row.fileIndex || updated.fileSize != row.fileSize ||
            updated.burnAddr != row.burnAddr || updated.burnSize != row.burnSize ||
            updated.listedFrom != row.listedFrom) {
            row = updated;
            changed = true;
        }
    }
    // Written back only on a change, so the selection survives a reload that finds nothing new.
    if (changed) {
        binFileModel->SetFileInfoMap(rows);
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
    const QMap<int, BinFileInfo> map = CheckedFileMap();
    ctrl->TellWorker([ctrl, map] {
        if (ctrl->IsAtRest()) {
            ctrl->BuildBurnCmdList(map);
        }
    });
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
