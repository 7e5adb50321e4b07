// The Wi-Fi window's image table: a chosen burn file fills it, checked rows are re-read before a
// connect or a burn, and the checked rows go to the controllers as their image list.
#include "mainwindow/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "foundation/fwpkg_reader.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

namespace BurnDlg {
namespace {
// Chip type 16 burns every image when the whole flash is erased first.
constexpr int kEraseAllChipType = 16;
// The position of erase all in the list FillEraseModeCombo builds (normal 0, erase all 1, no erase
// 2); reordering that list breaks the test in DefaultCheckState.
constexpr int kEraseModeEraseAll = 1;
}  // namespace

// Radio configuration, parameter and eFuse rows start unchecked, except when the chip and erase
// mode call for every image.
bool WifiBurnDlg::DefaultCheckState(int fileType) const
{
    if (chipType == kEraseAllChipType && eraseModeIndex == kEraseModeEraseAll) {
        return true;
    }
    return fileType != kFileTypeRadioConfig && fileType != kFileTypeParameters && !IsEfuseFileType(fileType);
}

QMap<int, bool> WifiBurnDlg::DefaultCheckMap(const QMap<int, BinFileInfo>& rows) const
{
    QMap<int, bool> checks;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        checks.insert(it.key(), DefaultCheckState(it->fileType));
    }
    return checks;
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

void WifiBurnDlg::LoadBurnFileToTable(const QString& path)
{
    if (ui == nullptr || binFileModel == nullptr || burnCtrl == nullptr) {
        return;
    }
    ui->lineEditSeleteFile->setText(path);
    binFileModel->ClearFileInfoMap();
    QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    // Must come before the load: LoadWindowBurnFile can switch useMemoryImage on again for the new
    // file, and dropping afterwards would throw that image away.
    DropMemoryImage();

    QVector<BinFileInfo> images;
    QString version;
    LoadWindowBurnFile(ui->lineEditSeleteFile->text(), images, version);
    // A connected controller may burn again without a new connect; it must not keep reading the
    // image of the previous file.
    LendMemoryImageToCtrls();
    for (const BinFileInfo& image : images) {
        // Keys run on from the last one, so three images put into an empty map get 0, 1 and 2.
        rows.insert(rows.isEmpty() ? 0 : rows.lastKey() + 1, image);
    }
    // The marks go in before the rows, so a handler that runs when the rows are set already reads
    // the new marks.
    binFileModel->SetCheckMap(DefaultCheckMap(rows));
    binFileModel->SetFileInfoMap(rows);
    SetVersionText(version);
}

void WifiBurnDlg::DropMemoryImage()
{
    // Cleared first, because LendMemoryImageToCtrls reads this flag: with it false, an empty image
    // replaces the old one and both controllers are told to stop using it.
    useMemoryImage = false;
    // Every holder lets go of the bytes before they are freed.
    LendMemoryImageToCtrls();
    ReleaseMemoryImage();
    memoryImagePath.clear();
}

void WifiBurnDlg::LendMemoryImageToCtrls()
{
    // The flag alone is not enough; without bytes or with length 0 the controllers get an empty
    // image and use is switched off.
    const bool lend = useMemoryImage && memoryImage.data != nullptr && memoryImage.length != 0;
    RepointMemoryImage(lend ? memoryImage : MemoryImage{});
    for (BurnCtrl* ctrl : {mainBurnCtrl, secondBurnCtrl}) {
        if (ctrl != nullptr) {
            ctrl->SetUseMemoryImage(lend);
        }
    }
}

// Re-reads the files behind the checked rows and copies changed sizes and addresses into the
// table. Each path is read once, however many rows share it: a package with five checked rows is
// parsed one time.
void WifiBurnDlg::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QStringList paths;
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (binFileModel->IsRowChecked(it.key()) && !paths.contains(it->filePath)) {
            paths << it->filePath;
        }
    }
    bool changed = false;
    QString version;
    for (const QString& path : paths) {
        QVector<BinFileInfo> images;
        version.clear();
        if (useMemoryImage) {
            ParseBurnBuffer(path, images, version, memoryImage);
        } else {
            LoadWindowBurnFile(path, images, version);
            if (useMemoryImage) {
                LendMemoryImageToCtrls();
            }
        }
        // The call stands left of the || on purpose; the other way round, the first change would
        // stop the remaining files from being compared.
        changed = UpdateRowsFromImages(images) || changed;
    }
    if (changed) {
        HandFileMapToCtrls();
    }
    // The label follows the last path read, and is cleared when no row is checked.
    SetVersionText(version);
}

// Brings checked rows in line with freshly read images and tells whether anything changed. An
// image with a name must match a row's path, name and type, and then updates index, sizes and
// address. One without a name matches by path alone, and only the file size is updated.
bool WifiBurnDlg::UpdateRowsFromImages(const QVector<BinFileInfo>& images)
{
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

// Renumbers the checked rows without gaps: rows 0, 2 and 5 become entries 0, 1 and 2. The map must
// come in empty, since its size supplies the next key, and the caller must have checked
// binFileModel.
void WifiBurnDlg::BuildCheckedFileMap(QMap<int, BinFileInfo>& map, int rowCount) const
{
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (int row = 0; row < rowCount; ++row) {
        if (binFileModel->IsRowChecked(row) && rows.contains(row)) {
            map.insert(map.size(), rows.value(row));
        }
    }
}

void WifiBurnDlg::HandFileMapToCtrls()
{
    if (burnCtrl == nullptr || binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QMap<int, BinFileInfo> map;
    BuildCheckedFileMap(map, binFileModel->rowCount());
    if (secondBurnCtrl != nullptr) {
        secondBurnCtrl->BuildBurnCmdList(map);
    }
    if (mainBurnCtrl != nullptr) {
        mainBurnCtrl->BuildBurnCmdList(map);
    }
}

// Unlike HandFileMapToCtrls, this re-reads the files first and then builds the list for burnCtrl
// alone.
void WifiBurnDlg::HandFileMapToActiveCtrl()
{
    if (!CtrlIdle() || binFileModel == nullptr) {
        return;
    }
    ReloadCheckedFiles();
    // Checked again because ReloadCheckedFiles returns without a word when the table is too long.
    if (binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QMap<int, BinFileInfo> map;
    BuildCheckedFileMap(map, binFileModel->rowCount());
    burnCtrl->BuildBurnCmdList(map);
}

void WifiBurnDlg::SlotModelDataChanged()
{
    if (CtrlIdle()) {
        ReloadCheckedFiles();
        // Needed even after a reload, which passes the list on only if file data changed; a
        // toggled check mark alone would not reach the controllers.
        HandFileMapToCtrls();
    }
}

void WifiBurnDlg::SlotModelReset()
{
    if (CtrlIdle()) {
        HandFileMapToCtrls();
    }
}

void WifiBurnDlg::SlotBnClickedAutoBurn()
{
    if (!CtrlIdle()) {
        // SlotAutoBurnStateChanged ignores changes while the controller is not idle, so autoBurn
        // still holds the last accepted state and the box is put back to it.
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
    // Stored even without a controller, and with no idle check, so it can be changed during a
    // burn.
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
    HandFileMapToCtrls();
}

void WifiBurnDlg::SetVersionText(const QString& version)
{
    ui->verson->setText(version.isEmpty() ? QString() : tr("Version ") + version);
}

}  // namespace BurnDlg
