// The serial library window's burn: the port combo, the file table, the choice of images, Start and
// Stop, and what the controller reports back.
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_reader.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comportchoice.h"
#include "windows/common/familytable.h"
#include "ui_burndlgz9.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScrollBar>

namespace BurnDlg {
namespace {
constexpr int kLoaderType = 0;
constexpr int kHiddenImageType = 28;
constexpr int kOtherHiddenType = 29;
constexpr int kLastShownOnlyType = 17;
// Upper limit in milliseconds for handling pending events before the files are parsed.
constexpr int kParseEventsMs = 50;

// True for type 0 and for types from 18 up. Types 1 to 17 can be listed and checked, but a checked
// row of type 5, for example, is left out of the burn.
bool BurnedByThisFamily(int fileType)
{
    return fileType == kLoaderType || fileType > kLastShownOnlyType;
}
}  // namespace

// The button texts double as the run state: any text other than the idle one means a run was asked
// for. A path that ends a run must put the idle text back, or the window stays busy.
bool BurnDlgZ9::RunInProgress() const
{
    // The library family reports busy only while its worker runs a job; the window knows its own runs
    // from the moment it asked for them.
    const bool windowRun = ui->btnStartBurn->text() != stringClass.startBurn ||
                           ui->btnExport->text() != stringClass.exportText || erasing;
    return windowRun || (burnCtrl != nullptr && burnCtrl->IsBusy());
}

int BurnDlgZ9::ChosenComNumber() const
{
    return ComPortChoice::ComNumber(ui->comboBoxCom->currentText());
}

void BurnDlgZ9::SlotCbnSetfocusComboCom()
{
    ComPortChoice::Refresh(ui->comboBoxCom);
}

// Hands the controller the port number only after the chosen text was matched in the list again.
// For "COM7" that is 7. False means the caller must not start; the box here appears only for an
// empty list.
bool BurnDlgZ9::ApplySelectedPort()
{
    if (ui->comboBoxCom->count() == 0) {
        ShowBox(platform::PromptIcon::Warning, this, QString(), stringClass.noValidCom);
        return false;
    }
    const QString text = ui->comboBoxCom->currentText();
    if (!ComPortChoice::SelectExact(ui->comboBoxCom, text) || burnCtrl == nullptr) {
        return false;
    }
    burnCtrl->SetComNum(ComPortChoice::ComNumber(text));
    return true;
}

void BurnDlgZ9::SlotBnClickedButtonSelectfile()
{
    const QString path = platform::Prompt().OpenFileName(this, tr("Select File"), QString(),
                                                         stringClass.burnFilesFilterAll);
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
}

bool BurnDlgZ9::LoadFileRefusingEncrypted(const QString& path, QVector<BinFileInfo>& images, QString& packageName)
{
    LoadWindowBurnFile(path, images, packageName);
    // LoadWindowBurnFile reports an encrypted package through useMemoryImage, not through a return
    // value.
    if (!useMemoryImage) {
        return true;
    }
    // The refusal undoes what the load left behind: the output arguments, the flag and the
    // decrypted image. Otherwise a later step could take the refused package for the current one.
    images.clear();
    packageName.clear();
    useMemoryImage = false;
    DropHeldImage();
    ShowBox(platform::PromptIcon::Warning, this, stringClass.error, EncryptedPackageText(), {stringClass.ok});
    return false;
}

QString BurnDlgZ9::EncryptedPackageText()
{
    return tr("This package is encrypted. The burn library takes images as files, and decrypted firmware is "
              "never written to disk: burn the plain package instead.");
}

void BurnDlgZ9::ReadFileForRun(const QString& path, QVector<BinFileInfo>& images)
{
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    // useMemoryImage tells about the file just loaded, so it is accumulated: one encrypted file
    // among several keeps the result true. The start of a burn resets it.
    runReadEncrypted = runReadEncrypted || useMemoryImage;
}

void BurnDlgZ9::DropHeldImage()
{
    // The controller lets go of the pointer before the memory is freed, so it is never left
    // pointing at released data.
    if (burnCtrl != nullptr) {
        burnCtrl->SetMemoryImageData(nullptr);
        burnCtrl->SetMemoryImageSize(0);
    }
    ReleaseMemoryImage();
    memoryImagePath.clear();
}

// Replaces the table with the images of one file. The path field is written only after the file
// was accepted, so a refused file leaves both field and table as they were.
void BurnDlgZ9::LoadBurnFileToTable(const QString& path)
{
    if (RefuseWhileBusy()) {
        return;
    }
    QVector<BinFileInfo> images;
    QString packageName;
    if (!LoadFileRefusingEncrypted(path, images, packageName)) {
        return;  // the table stays as it was
    }
    ui->lineEditSeleteFile->setText(path);
    // Checks and rows are copied before the model is cleared, since CarryOverCheckStates compares
    // against them.
    const QMap<int, bool> oldChecks = binFileModel->GetCheckMap();
    const QMap<int, BinFileInfo> oldRows = binFileModel->GetFileInfoMap();
    binFileModel->ClearFileInfoMap();
    QMap<int, BinFileInfo> rows;
    for (const BinFileInfo& image : images) {
        if (image.fileType != kHiddenImageType && image.fileType != kOtherHiddenType) {
            // The current size serves as the next key, so skipped images leave no gap: types 0, 28
            // and 20 become rows 0 and 1.
            rows.insert(rows.size(), image);
        }
    }
    QMap<int, bool> checks;
    if (checkBoxEditable) {
        for (int key : rows.keys()) {
            checks.insert(key, true);
        }
    } else {
        CarryOverCheckStates(rows, checks, oldRows, oldChecks);
    }
    binFileModel->SetCheckMap(checks);
    binFileModel->SetFileInfoMap(rows);
    SetVersionLabel(packageName);
}

// Rows are matched by file name, and the first old row of that name decides. A name not seen
// before starts checked. If app.bin was unchecked and the new file holds app.bin and boot.bin,
// app.bin stays unchecked and boot.bin is checked.
void BurnDlgZ9::CarryOverCheckStates(const QMap<int, BinFileInfo>& newRows, QMap<int, bool>& newChecks,
                                     const QMap<int, BinFileInfo>& oldRows, const QMap<int, bool>& oldChecks) const
{
    for (auto row = newRows.cbegin(); row != newRows.cend(); ++row) {
        bool checked = true;
        for (auto old = oldRows.cbegin(); old != oldRows.cend(); ++old) {
            if (old.value().fileName == row.value().fileName) {
                checked = oldChecks.value(old.key(), false);
                break;
            }
        }
        newChecks.insert(row.key(), checked);
    }
}

void BurnDlgZ9::SetVersionLabel(const QString& packageName)
{
    ui->verson->setText(packageName.isEmpty() ? QString() : tr("Version ") + packageName);
}

// Reads the files of the checked rows again, so that a burn uses their present contents rather
// than those from when they were listed. It also records in runReadEncrypted whether one of them
// was encrypted.
void BurnDlgZ9::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxRows) {
        return;
    }
    for (const QString& path : familytable::CheckedPaths(*binFileModel)) {
        QVector<BinFileInfo> images;
        ReadFileForRun(path, images);
        UpdateRowsFromImages(images);
    }
}

// nextKey is taken by reference, so the caller goes on numbering after the images added here.
void BurnDlgZ9::AppendType28Images(const QVector<BinFileInfo>& images, QMap<int, BinFileInfo>& map, int& nextKey)
{
    for (const BinFileInfo& image : images) {
        if (image.fileType == kHiddenImageType) {
            map.insert(nextKey++, image);
        }
    }
}

// The keys of the result give the burn order, as QMap iterates by key. With a checked loader, a
// checked type 5 and a checked type 20, and two type 28 images in the file, keys 0 and 1 are the
// hidden images, 2 is the loader and 3 is type 20. An empty result means there is nothing to burn.
QMap<int, BinFileInfo> BurnDlgZ9::CollectBurnImages()
{
    QMap<int, BinFileInfo> map;
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxRows) {
        return map;
    }
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    const QMap<int, bool> checks = binFileModel->GetCheckMap();
    int nextKey = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!checks.value(it.key(), false)) {
            continue;
        }
        const int type = it.value().fileType;
        if (type == kLoaderType) {
            QVector<BinFileInfo> images;
            // The hidden images were filtered out when the table was filled, so they have to be
            // read from the file again.
            ReadFileForRun(ui->lineEditSeleteFile->text(), images);
            AppendType28Images(images, map, nextKey);
        }
        if (BurnedByThisFamily(type)) {
            map.insert(nextKey++, it.value());
        }
    }
    return map;
}

// One button starts and stops, told apart by its text. A start checks the port and the busy state,
// re-reads the files, collects the images and then either hands the list to the controller or ends
// through EndRefusedStart.
void BurnDlgZ9::SlotBnClickedButtonStartburn()
{
    if (burnCtrl == nullptr || multipleBurnOpen) {
        return;
    }
    // Stop comes before every start check: it must work after the adapter was unplugged or rows were
    // unchecked during the burn.
    if (ui->btnStartBurn->text() != stringClass.startBurn) {
        // The text is not changed back here: the button keeps offering Stop until one of the
        // controller's result slots restores it.
        burnCtrl->SetCancelFlag(1);
        burnCtrl->CancelBurn();
        return;
    }
    if (!ApplySelectedPort()) {
        return;
    }
    if (ui->btnExport->text() != stringClass.exportText || erasing || burnCtrl->IsBusy()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    // The text changes before events are processed below, so a second click during that time
    // counts as Stop and cannot start a nested burn.
    ui->btnStartBurn->setText(stringClass.stopBurn);
    ui->textEditReceive->clear();
    SlotInsertPlainText(QStringLiteral("Parse file..., Please wait..., not click ui\n"));
    // Lets the cleared log and the notice be painted before the file reading blocks the window.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kParseEventsMs);
    // Reset before the reload, because both ReloadCheckedFiles and CollectBurnImages may set it
    // for this run.
    runReadEncrypted = false;
    ReloadCheckedFiles();
    ui->progressBarReceive->setValue(0);
    // An earlier Stop left the flag at 1, so it is cleared before the new list is built.
    burnCtrl->SetCancelFlag(0);
    // Collected after the reload, so the map holds the refreshed rows.
    const QMap<int, BinFileInfo> map = CollectBurnImages();
    // An empty map skips this test and ends in the box about a missing flash file further down.
    if (QString refused; !map.isEmpty() && RefuseBurnList(burnCtrl, map, nullptr, true, &refused)) {
        EndRefusedStart(refused);
        return;
    }
    if (!map.isEmpty() && QFileInfo::exists(ui->lineEditSeleteFile->text())) {
        // An encrypted package among the files read (one replaced since it was listed, or added by the
        // table's own icons) is refused by the controller with its reason, before the board is touched.
        burnCtrl->SetUseMemoryImage(runReadEncrypted);
        burnCtrl->SetLogBurnFile(ui->lineEditSeleteFile->text());
        burnCtrl->BuildBurnCmdList(map);
        // The burn goes on asynchronously from here. The button stays on Stop until
        // SlotBurnFileFinish, SlotBurnFileFailed or SlotOpenComFail sets it back.
        emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
        return;
    }
    ShowBox(platform::PromptIcon::Warning, nullptr, tr("Embervox"), stringClass.noValidFlashFile);
    EndRefusedStart(stringClass.noValidFlashFile);
}

void BurnDlgZ9::EndRefusedStart(const QString& reason)
{
    // The log said the files were being parsed for a burn: it now says why none was started.
    ui->textEditReceive->clear();
    SlotInsertPlainText(reason + QLatin1Char('\n'));
    // Restoring the text also ends the run as far as RunInProgress is concerned.
    ui->btnStartBurn->setText(stringClass.startBurn);
}

void BurnDlgZ9::SlotInsertPlainText(const QString& text)
{
    QTextEdit* log = ui->textEditReceive;
    // Text goes in at the cursor. As the constructor turned off user interaction, the cursor stays
    // where the last insertion ended, and the log grows at its end.
    log->insertPlainText(text);
    log->ensureCursorVisible();
    log->setFocus();
}

void BurnDlgZ9::SlotSetProgress(double value)
{
    // The fraction is cut off, not rounded, and QProgressBar ignores values outside the range 0 to
    // kProgressMax set in the constructor.
    ui->progressBarReceive->setValue(static_cast<int>(value));
}

void BurnDlgZ9::SlotBurnFileFinish()
{
    ui->btnStartBurn->setText(stringClass.startBurn);
    // Set to the full range explicitly, so the bar shows completion whatever the last progress
    // value was.
    ui->progressBarReceive->setValue(kProgressMax);
    SlotInsertPlainText(SEPARATOR_LINE + QStringLiteral("\n"));
    SlotInsertPlainText(stringClass.allImagesBurnt + QStringLiteral("\n"));
    SlotInsertPlainText(SEPARATOR_LINE + QStringLiteral("\n"));
}

void BurnDlgZ9::SlotBurnFileFailed()
{
    ui->btnStartBurn->setText(stringClass.startBurn);
    SlotInsertPlainText(SEPARATOR_LINE + QStringLiteral("\n"));
    SlotInsertPlainText(stringClass.imagesBurnFailed);
    SlotInsertPlainText(SEPARATOR_LINE + QStringLiteral("\n"));
    ui->progressBarReceive->setValue(0);
}

// mid(3) drops the "COM" prefix, so "COM7" puts 7 into the message.
void BurnDlgZ9::SlotOpenComFail()
{
    ShowBox(platform::PromptIcon::Warning, nullptr, QString(),
            stringClass.failedToOpenCom.arg(ui->comboBoxCom->currentText().mid(3)));
    // A burn and a read-back both need the port, and the signal does not say which one failed, so
    // both buttons return to their idle text.
    ui->btnStartBurn->setText(stringClass.startBurn);
    ui->btnExport->setText(stringClass.exportText);
}

void BurnDlgZ9::SlotShowQMessageBox(const QString& text)
{
    ShowBox(platform::PromptIcon::Warning, this, tr("warning"), text);
}

}  // namespace BurnDlg
