// The Wi-Fi window's image table: a chosen burn file fills it, checked rows are re-read before a
// connect or a burn, and the checked rows go to the controllers as their image list.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "foundation/fwpkg_reader.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

namespace BurnDlg {
namespace {
// Chip type 16 burns every image when the whole flash is erased first.
constexpr int kEraseAllChipType = 16;
constexpr int kEraseModeEraseAll = 1;
}  // namespace

// For example, chip type 16 with erase mode index 1 checks every row whatever its file type; with
// any other index, or another chip, the base window decides by file type.
bool WifiBurnDlg::DefaultCheckState(int fileType) const
{
    if (chipType == kEraseAllChipType && eraseModeIndex == kEraseModeEraseAll) {
        return true;
    }
    return BurnDlg::DefaultCheckState(fileType);
}

void WifiBurnDlg::SlotBnClickedButtonSelectfile()
{
    if (RefuseWhileBusy()) {
        return;
    }
    const QString path = platform::Prompt().OpenFileName(this, tr("Select File"), QString(),
                                                         stringClass.burnFilesFilterAll);
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
    burnCtrl->SetLogBurnFile(path);
}

// Replaces the whole table with the images of one file. The old memory image is dropped before the
// new file is loaded, so that the old package cannot supply data for the new rows.
void WifiBurnDlg::LoadBurnFileToTable(const QString& path)
{
    if (ui == nullptr || binFileModel == nullptr || burnCtrl == nullptr) {
        return;
    }
    ui->lineEditSeleteFile->setText(path);
    binFileModel->ClearFileInfoMap();
    QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    DropMemoryImage();

    QVector<BinFileInfo> images;
    QString version;
    LoadWindowBurnFile(ui->lineEditSeleteFile->text(), images, version);
    // A connected controller may burn again without a new connect; it must not keep reading the
    // image of the previous file.
    LendMemoryImageToCtrls();
    for (const BinFileInfo& image : images) {
        // Rows are keyed from 0 without gaps: three images get the keys 0, 1 and 2 in file order.
        rows.insert(rows.isEmpty() ? 0 : rows.lastKey() + 1, image);
    }
    // The marks are worked out from the local map, since the model does not hold the new rows yet.
    binFileModel->SetCheckMap(DefaultCheckMap(rows));
    binFileModel->SetFileInfoMap(rows);
    SetVersionText(version);
}

void WifiBurnDlg::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QStringList paths;
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Each path is collected once, so a package that fills five checked rows is parsed a
        // single time.
        if (binFileModel->IsRowChecked(it.key()) && !paths.contains(it->filePath)) {
            paths << it->filePath;
        }
    }
    bool changed = false;
    QString version;
    for (const QString& path : paths) {
        QVector<BinFileInfo> images;
        version.clear();
        // While a memory image is in use, the parse works with that image. Otherwise the file is
        // loaded, and since this can itself switch the memory image on, the flag is tested again
        // before lending it to the controllers.
        if (useMemoryImage) {
            ParseBurnBuffer(path, images, version, memoryImage);
        } else {
            LoadWindowBurnFile(path, images, version);
            if (useMemoryImage) {
                LendMemoryImageToCtrls();
            }
        }
        // The update stands left of || on purpose: the other way round, the first changed file
        // would short-circuit the test and leave the rows of later files stale.
        changed = UpdateRowsFromImages(images) || changed;
    }
    if (changed) {
        HandFileMapToCtrls();
    }
    // The version is cleared for each path, so the label shows that of the last one read, and goes
    // blank when no row is checked.
    SetVersionText(version);
}

void WifiBurnDlg::HandFileMapToCtrls()
{
    if (burnCtrl == nullptr) {
        return;
    }
    HandCheckedRowsTo(secondBurnCtrl);
    HandCheckedRowsTo(mainBurnCtrl);
}

void WifiBurnDlg::HandFileMapToActiveCtrl()
{
    if (!CtrlIdle() || binFileModel == nullptr) {
        return;
    }
    ReloadCheckedFiles();
    // Needed even after the reload, which hands rows over only when file contents changed; a
    // change of check marks alone would otherwise not reach the controller.
    HandCheckedRowsTo(burnCtrl);
}

void WifiBurnDlg::SlotModelDataChanged()
{
    if (CtrlIdle()) {
        ReloadCheckedFiles();
        HandFileMapToCtrls();
    }
}

void WifiBurnDlg::SlotModelReset()
{
    if (CtrlIdle()) {
        HandFileMapToCtrls();
    }
}

// Qt has already toggled the box when this runs. While busy, the state handler below returned
// early, so autoBurn still holds the old state and can restore the box before the refusal is
// shown.
void WifiBurnDlg::SlotBnClickedAutoBurn()
{
    if (!CtrlIdle()) {
        ui->checkBoxAutoBurn->setChecked(autoBurn);
        RefuseWhileBusy();
    }
}

void WifiBurnDlg::SlotAutoBurnStateChanged(int state)
{
    if (!CtrlIdle()) {
        return;
    }
    autoBurn = state == Qt::Checked;
    if (secondBurnCtrl != nullptr) {
        secondBurnCtrl->SetAutoBurn(autoBurn);
    }
    HandFileMapToCtrls();
}

void WifiBurnDlg::SlotAutoDisconnectStateChanged(int state)
{
    // Unlike auto burn, this is accepted while a burn is running and reaches the active controller
    // at once.
    autoDisconnect = state == Qt::Checked;
    if (burnCtrl != nullptr) {
        burnCtrl->SetAutoDisconnect(autoDisconnect);
    }
}

void WifiBurnDlg::SlotBnClickedTableHeader(int section)
{
    if (RefuseWhileBusy()) {
        return;
    }
    BurnDlg::SlotBnClickedTableHeader(section);
    // Comes after the base window's handling, so that the controllers get the check marks as the
    // click left them.
    HandFileMapToCtrls();
}

void WifiBurnDlg::SetVersionText(const QString& version)
{
    ui->verson->setText(version.isEmpty() ? QString() : tr("Version ") + version);
}

}  // namespace BurnDlg
