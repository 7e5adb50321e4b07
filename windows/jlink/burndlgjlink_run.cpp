// The J-Link window's file loading and its run: start checks, Start/Stop and the result.
#include "windows/jlink/burndlgjlink.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burnlistrefusal.h"
#include "platform/prompt.h"
#include "windows/common/familylog.h"
#include "windows/common/familytable.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

namespace BurnDlg {

void BurnDlgJLink::SlotBnClickedButtonSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterAll);
    // An empty path means the dialog was cancelled; the table keeps its rows.
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
}

// Replaces the whole table with the images of one file. The check comes first, so a refused load
// leaves the path, the rows and the version label as they were.
void BurnDlgJLink::LoadBurnFileToTable(const QString& path)
{
    if (burnCtrl == nullptr || runInProgress || burnCtrl->IsBusy()) {
        platform::PromptRequest box;
        box.icon = platform::PromptIcon::Critical;
        box.title = stringClass.error;
        box.text = stringClass.busy;
        box.buttons = QStringList{stringClass.yes};
        box.parent = this;
        platform::Prompt().Message(box);
        return;
    }
    lineEditSeleteFile->setText(path);
    // The old rows go before the file is read, so they are not left standing under the new path.
    binFileModel->ClearFileInfoMap();
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    if (useMemoryImage) {
        // The commander reads image files, and decrypted firmware never goes to disk: an encrypted
        // package cannot be burnt through J-Link.
        images.clear();
        packageName.clear();
        platform::Warning(nullptr, QStringLiteral("Embervox"),
                          tr("%1 is an encrypted package; encrypted packages cannot be burnt with J-Link.").arg(path));
    }
    // This also runs for a refused encrypted package: with no images and no name, the table and
    // the version label end up empty.
    familytable::FillAllChecked(*binFileModel, images);
    SetVersionLabel(packageName);
}

void BurnDlgJLink::ReloadCheckedFiles()
{
    if (binFileModel == nullptr) {
        return;
    }
    // Each start goes through here, so the run uses the files as they are on disk at that moment.
    for (const QString& path : familytable::CheckedPaths(*binFileModel)) {
        QVector<BinFileInfo> images;
        QString packageName;
        LoadWindowBurnFile(path, images, packageName);
        UpdateRowsFromImages(images);
    }
}

// One button starts and stops, and its text is the state: any text other than the start text means
// a run to stop.
void BurnDlgJLink::SlotBnClickedButtonStartburn()
{
    if (burnCtrl == nullptr || binFileModel == nullptr) {
        return;
    }
    if (btnStartBurn->text() != stringClass.startBurn) {
        // This only asks for the stop. runInProgress stays true until the finish or failure signal
        // leads to EndRun, which also enables the button again.
        emit SignalSendMsgInBurnDlg(MSG_CLOSE_JLINK, 0, 0);
        btnStartBurn->setText(stringClass.startBurn);
        // The stopped run still has to end; a new start waits for its result.
        btnStartBurn->setEnabled(false);
        return;
    }
    // After a stop the text already reads as start while the run is still ending. The disabled
    // button blocks clicks, and this check blocks direct calls of the slot.
    if (runInProgress) {
        return;
    }
    // The reload comes before the checks below, so that they judge the rows that will be burnt.
    ReloadCheckedFiles();
    progressBarReceive->setValue(0);
    burnCtrl->SetCancelFlag(0);
    const int missing = familytable::FirstMissingFileRow(*binFileModel);
    // Row 0 is a valid answer, so only a negative value means that no file is missing.
    if (missing >= 0) {
        platform::Warning(nullptr, QStringLiteral("Embervox"),
                          binFileModel->GetFileInfoMap().value(missing).filePath + tr(" file path does not exist."));
        btnStartBurn->setText(stringClass.startBurn);
        return;
    }
    const QMap<int, BinFileInfo> list = CheckedFileMap();
    // Images held in memory are refused too, because the commander reads files.
    if (list.isEmpty() || TableUsesMemoryImage()) {
        platform::Warning(nullptr, QStringLiteral("Embervox"), stringClass.noValidFlashFile);
        btnStartBurn->setText(stringClass.startBurn);
        return;
    }
    if (RefuseBurnList(burnCtrl, list)) {
        btnStartBurn->setText(stringClass.startBurn);
        return;
    }
    textEditReceive->clear();
    burnCtrl->SetLogBurnFile(lineEditSeleteFile->text());
    burnCtrl->BuildBurnCmdList(list);
    btnStartBurn->setText(stringClass.stopBurn);
    // The list is built and the flag set before the start message goes out, so the worker finds
    // its list and even an early end finds the run marked.
    runInProgress = true;
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
}

void BurnDlgJLink::EndRun()
{
    runInProgress = false;
    btnStartBurn->setText(stringClass.startBurn);
    btnStartBurn->setEnabled(true);
}

void BurnDlgJLink::SlotBurnFileFinish()
{
    // The folders are tidied while the run still counts as in progress; a new start is possible
    // only after EndRun.
    RemoveTempFileDir();
    EndRun();
    progressBarReceive->setValue(progressBarReceive->maximum());
    SlotInsertPlainText(familylog::Banner(stringClass.allImagesBurnt));
}

// Unlike a finish, this leaves the shared work folder alone and sets the bar back to zero.
void BurnDlgJLink::SlotBurnFileFailed()
{
    EndRun();
    SlotInsertPlainText(familylog::Banner(stringClass.imagesBurnFailed));
    progressBarReceive->setValue(0);
}

}  // namespace BurnDlg
