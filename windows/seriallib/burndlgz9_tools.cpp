// The serial library window's read-back of a flash range into a file ("Export") and "Erase all".
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "engine/mcurecords.h"
#include "engine/messageids.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "ui_burndlgz9.h"

#include <memory>

namespace BurnDlg {
namespace {
constexpr int kLoaderType = 0;
constexpr LPARAM kExportRequestTag = 8;
}  // namespace

void BurnDlgZ9::SlotBnClickedSelectTarget()
{
    const QString path = platform::Prompt().SaveFileName(this, tr("Select File"), QString(),
                                                         stringClass.burnFilesFilterBin, {});
    if (!path.isEmpty()) {
        ui->lineEditSelectTarget->setText(path);
    }
}

void BurnDlgZ9::SlotBnClickedExport()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (ui->btnExport->text() != stringClass.exportText) {
        burnCtrl->SetCancelFlag(1);
        burnCtrl->CancelBurn();
        return;
    }
    // A burn or erase of this window, or the stations of the multi-station window, hold the port.
    if (burnCtrl->IsStarted() || RunInProgress() || multipleBurnOpen) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.comNotOpen, {stringClass.yes});
        return;
    }
    const uint32_t address = StrToUInt(ui->lineEditAddr->text());
    const uint32_t length = StrToUInt(ui->lineEditLenth->text());
    if (address == 0 || length == 0) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error,
                tr("The address or length is incorrect.Check the entered length and address."), {stringClass.yes});
        return;
    }
    burnCtrl->SetCancelFlag(0);
    ui->btnExport->setText(stringClass.stop);
    ui->textEditReceive->clear();
    auto request = std::make_unique<McuRangeRequest>();
    request->address = address;
    request->length = length;
    request->text = ui->lineEditSelectTarget->text();
    burnCtrl->SetComNum(ChosenComNumber());
    // The controller takes the request over and frees it.
    emit SignalSendMsgInBurnDlg(MSG_EXPORT, reinterpret_cast<WPARAM>(request.release()), kExportRequestTag);
}

void BurnDlgZ9::SlotExportSuccess()
{
    ui->progressBarReceive->setValue(kProgressMax);
    ui->btnExport->setText(stringClass.exportText);
}

void BurnDlgZ9::SlotExportFail()
{
    ui->btnExport->setText(stringClass.exportText);
}

void BurnDlgZ9::SlotBnClickedEraseAll()
{
    if (binFileModel == nullptr || burnCtrl == nullptr) {
        return;
    }
    // Erasing under a running burn would wipe what it just wrote; the stations hold the ports too.
    if (RefuseWhileBusy()) {
        return;
    }
    if (multipleBurnOpen) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    ui->textEditReceive->clear();
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    const QMap<int, bool> checks = binFileModel->GetCheckMap();
    QMap<int, BinFileInfo> loaders;
    runReadEncrypted = false;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!checks.value(it.key(), false) || it.value().fileType != kLoaderType) {
            continue;
        }
        // Re-read as Start burn does, so the loader's warnings show and an encrypted file is noticed.
        QVector<BinFileInfo> images;
        ReadFileForRun(ui->lineEditSeleteFile->text(), images);
        loaders.insert(loaders.size(), it.value());
    }
    burnCtrl->SetComNum(ChosenComNumber());
    burnCtrl->SetUseMemoryImage(runReadEncrypted);
    burnCtrl->BuildBurnCmdList(loaders);
    erasing = true;
    ui->btnEraseAll->setEnabled(false);
    ui->btnStartBurn->setEnabled(false);
    ui->btnExport->setEnabled(false);
    emit SignalSendMsgInBurnDlg(MSG_ERASE_ALL, 0, 0);
}

void BurnDlgZ9::SlotEraseSuccess()
{
    erasing = false;
    ui->btnEraseAll->setEnabled(true);
    ui->btnStartBurn->setEnabled(!multipleBurnOpen);
    ui->btnExport->setEnabled(true);
}

void BurnDlgZ9::SlotEraseFail()
{
    SlotEraseSuccess();
}

}  // namespace BurnDlg
