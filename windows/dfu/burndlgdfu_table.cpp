// The USB DFU window's file table: a chosen burn file fills it, the erase mode sets the default check
// marks, and the checked rows go to the controller after every change while no run is in progress.
#include "windows/dfu/burndlgdfu.h"

#include "engine/burnctrl.h"
#include "foundation/fwpkg_reader.h"
#include "mainwindow/binfilemodel.h"

#include <QComboBox>
#include <QLineEdit>

namespace BurnDlg {
namespace {
constexpr int kEraseAllChipType = 20;
constexpr int kEraseModeEraseAll = 1;
}  // namespace

// For chip type 20 with erase mode index 1 every file type starts checked; in other cases the base
// class decides by the file type.
bool BurnDlgDfu::DefaultCheckState(int fileType) const
{
    if (chipType == kEraseAllChipType && eraseModeIndex == kEraseModeEraseAll) {
        return true;
    }
    return BurnDlg::DefaultCheckState(fileType);
}

void BurnDlgDfu::SlotBnClickedButtonSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, BurnDlg::tr("Select File"), QString(), stringClass.burnFilesFilterAll);
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
}

void BurnDlgDfu::LoadBurnFileToTable(const QString& path)
{
    // A refused load returns before anything is touched, so the shown path, the rows and the
    // memory image still belong together.
    if (binFileModel == nullptr || RefuseWhileBusy()) {
        return;
    }
    lineEditSeleteFile->setText(path);
    binFileModel->ClearFileInfoMap();
    DropMemoryImage();
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    // The image is lent before the rows are set, because setting them makes the controller receive
    // the checked rows, which may refer to it.
    LendMemoryImageToCtrls();
    QMap<int, BinFileInfo> rows;
    for (const BinFileInfo& image : images) {
        // The size is taken before the insert, so keys count up in file order: three images get
        // rows 0, 1 and 2.
        rows.insert(rows.size(), image);
    }
    // The marks must be in place before the reset below, which picks the rows to hand over by
    // them.
    binFileModel->SetCheckMap(DefaultCheckMap(rows));
    // The model's reset hands the checked rows to the controller.
    binFileModel->SetFileInfoMap(rows);
}

// Reads the files of the checked rows again, so that a file changed on disk since it was loaded is
// burnt as it is now.
void BurnDlgDfu::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QStringList paths;
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Rows of one package share a path, and it is read once: three checked rows of one file
        // add one path.
        if (binFileModel->IsRowChecked(it.key()) && !paths.contains(it->filePath)) {
            paths << it->filePath;
        }
    }
    for (const QString& path : paths) {
        QVector<BinFileInfo> images;
        QString packageName;
        // A package held in memory is parsed again from its buffer instead of being loaded anew.
        if (useMemoryImage && path == memoryImagePath) {
            ParseBurnBuffer(path, images, packageName, memoryImage);
        } else {
            LoadWindowBurnFile(path, images, packageName);
            LendMemoryImageToCtrls();
        }
        UpdateRowsFromImages(images);
    }
}

void BurnDlgDfu::PushCheckedFilesToCtrl()
{
    HandCheckedRowsTo(burnCtrl);
}

void BurnDlgDfu::SlotEarseModeCurrentIndexChanged(int index)
{
    if (binFileModel == nullptr || !AcceptEraseModeChange(cbEarseMode, index)) {
        return;
    }
    burnCtrl->SetEraseMode(index);
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    // The defaults of the new mode replace marks the user set by hand. Setting the same rows again
    // is still needed: the reset it causes passes them to the controller.
    binFileModel->SetCheckMap(DefaultCheckMap(rows));
    binFileModel->SetFileInfoMap(rows);
}

void BurnDlgDfu::SlotBnClickedTableHeader(int section)
{
    if (RefuseWhileBusy()) {
        return;
    }
    BurnDlg::SlotBnClickedTableHeader(section);
    PushCheckedFilesToCtrl();
}

void BurnDlgDfu::OnModelDataChanged()
{
    if (CtrlIdle()) {
        ReloadCheckedFiles();
        PushCheckedFilesToCtrl();
    }
}

void BurnDlgDfu::OnModelReset()
{
    // A reset brings rows that were just set as a whole, so unlike a data change it does not read
    // the files again.
    if (CtrlIdle()) {
        PushCheckedFilesToCtrl();
    }
}

}  // namespace BurnDlg
