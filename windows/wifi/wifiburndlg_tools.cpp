// The Wi-Fi window's tools on a connected board and on the image list: read-back into a file, eFuse
// fields, erase all, reset, the comparison run and the package actions of the table menu. Each tool
// checks the window's side and asks the active controller's worker, which decides whether the board
// may be asked now, does the device work and reports in the log.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "platform/appdir.h"
#include "ui_wifiburndlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace BurnDlg {
namespace {
// Entries efuse_name1 ... efuse_name1000 of an eFuse list file.
constexpr int kMaxEfuseEntries = 1000;
// The link a comparison run connects with, as a plain connect does.
constexpr int kCompareBaud = 115200;
constexpr int kCompareDataBits = 8;
const char* const kProductName = "Embervox";
const char* const kCompareStampFormat = "yyyy-MM-dd-hh-mm-ss";
}  // namespace

void WifiBurnDlg::SlotBnClickedSelectTarget()
{
    const QString path =
        platform::Prompt().SaveFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterBin, {});
    if (!path.isEmpty()) {
        ui->lineEditSelectTarget->setText(path);
    }
}

void WifiBurnDlg::SlotSyncAddress()
{
    const int row = ui->tableView->currentIndex().row();
    if (binFileModel == nullptr || row < 0 || row >= binFileModel->rowCount()) {
        return;
    }
    ui->lineEditAddr->setText(binFileModel->GetCellText(row, kColumnBurnAddr));
    ui->lineEditSize->setText(binFileModel->GetCellText(row, kColumnBurnSize));
}

void WifiBurnDlg::SlotBnClickedExport()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (!burnCtrl->IsStarted()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.comNotOpen, {stringClass.yes});
        return;
    }
    // The controller takes the 32-bit values as they are; an address above 2 GiB keeps its bits.
    burnCtrl->ReadFlashToFile(ui->lineEditSelectTarget->text(), static_cast<int>(StrToUInt(ui->lineEditAddr->text())),
                              static_cast<int>(StrToUInt(ui->lineEditSize->text())));
}

void WifiBurnDlg::SlotBnClickedImportEfuse()
{
    if (ui == nullptr) {
        return;
    }
    const QStringList files = platform::Prompt().OpenFileNames(nullptr, tr("Select File"), QStringLiteral("."),
                                                               stringClass.configFilesFilter);
    if (files.isEmpty() || files.first().isEmpty()) {
        return;
    }
    const QSettings list(files.first(), QSettings::IniFormat);
    QStringList names;
    QMap<int, uint> startBits;
    QMap<int, uint> bitWidths;
    for (int n = 1; n <= kMaxEfuseEntries; ++n) {
        const QString name = list.value(QStringLiteral("EFUSE_CONFIG/efuse_name%1").arg(n)).toString();
        const QString startBit = list.value(QStringLiteral("EFUSE_CONFIG/efuse_start_bit%1").arg(n)).toString();
        const QString bitWidth = list.value(QStringLiteral("EFUSE_CONFIG/efuse_bit_width%1").arg(n)).toString();
        // An incomplete entry is skipped; the scan goes on.
        if (name.isEmpty() || startBit.isEmpty() || bitWidth.isEmpty()) {
            continue;
        }
        startBits.insert(names.size(), StrToUInt(startBit));
        bitWidths.insert(names.size(), StrToUInt(bitWidth));
        names.append(name);
    }
    if (!names.isEmpty()) {
        ui->comBoxEfuse->clear();
        ui->comBoxEfuse->addItems(names);
        ui->comBoxEfuse->setCurrentIndex(0);
        efuseStartBits = startBits;
        efuseBitWidths = bitWidths;
    } else {
        // A refused file takes nothing away: the list imported before stays as it was, and the box
        // says why this file gave none.
        QFile listFile(files.first());
        const QString problem =
            listFile.open(QIODevice::ReadOnly)
                ? tr("%1 is no eFuse list: it has no complete entry (efuse_name, efuse_start_bit and "
                     "efuse_bit_width with the same number) in the group EFUSE_CONFIG.")
                      .arg(files.first())
                : stringClass.failedToReadFile.arg(files.first());
        ShowBox(platform::PromptIcon::Warning, this, QString::fromLatin1(kProductName), problem, {stringClass.ok});
    }
}

void WifiBurnDlg::SlotBnClickedReadEfuse()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (!burnCtrl->IsStarted()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.comNotOpen, {stringClass.yes});
        return;
    }
    const int index = ui->comBoxEfuse->currentIndex();
    const bool listed = index >= 0 && efuseStartBits.contains(index) && efuseBitWidths.contains(index);
    const int startBit = listed ? static_cast<int>(efuseStartBits.value(index)) : 0;
    const int bitWidth = listed ? static_cast<int>(efuseBitWidths.value(index)) : 0;
    BurnCtrl* ctrl = burnCtrl;
    ctrl->AskWorker(
        this,
        [ctrl, startBit, bitWidth] {
            if (const int refusal = ctrl->RefusalOfBoardRequest(); refusal != 0) {
                return refusal;
            }
            ctrl->ReadEfuse(startBit, bitWidth);
            return 0;
        },
        [this](int answer) { ShowWorkerRefusal(answer); });
}

void WifiBurnDlg::SlotBnClickedEraseAll()
{
    if (!CtrlIdle()) {
        return;
    }
    // Silent while busy, as the window's own check; the line comes before anything the erase prints.
    BurnCtrl* ctrl = burnCtrl;
    ctrl->AskWorker(
        this,
        [ctrl] {
            if (!ctrl->IsAtRest()) {
                return BurnCtrl::kRequestRefusedBusy;
            }
            ctrl->SendEraseAll();
            return 0;
        },
        [this](int answer) {
            if (answer == 0) {
                LogText(tr("Erase all begin!"));
            }
        });
}

void WifiBurnDlg::SlotBnClickedReset()
{
    if (burnCtrl == nullptr) {
        return;
    }
    QString atReset;
    int atResetBaud = 0;
    GetChipAtReset(chipType, atReset, atResetBaud);
    // The AT reset is enabled even while busy: the next connect wakes the board with its AT command. The
    // worker reads it as it connects, so it is set there, and the reset frame goes out only at rest.
    const bool enableAtReset = !atReset.isEmpty();
    BurnCtrl* ctrl = burnCtrl;
    ctrl->TellWorker([ctrl, enableAtReset] {
        if (enableAtReset) {
            ctrl->EnableAtReset();
        }
        if (ctrl->IsAtRest()) {
            ctrl->ResetDevice();
        }
    });
}

QString WifiBurnDlg::CompareAllFolder()
{
    return platform::JoinPath(platform::JoinPath(platform::ApplicationDir(), QStringLiteral("temp")),
                              QDateTime::currentDateTime().toString(QLatin1String(kCompareStampFormat)));
}

void WifiBurnDlg::SlotBnClickedCompareAll()
{
    if (burnCtrl == nullptr || ui == nullptr) {
        return;
    }
    const QString title = QString::fromLatin1(kProductName);
    if (burnCtrl->IsStarted()) {
        ShowBox(platform::PromptIcon::Warning, nullptr, title, tr("Please disconnect first."), {stringClass.ok});
        return;
    }
    const QString folder = CompareAllFolder();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        ShowBox(platform::PromptIcon::Warning, nullptr, title, tr("Temp folder creation failed."), {stringClass.ok});
        return;
    }
    burnCtrl->SetUploadDir(folder);
    if (!QFile::exists(ui->lineEditSeleteFile->text())) {
        ShowBox(platform::PromptIcon::Warning, nullptr, title, stringClass.noValidFlashFile, {stringClass.ok});
        return;
    }
    // Burn, then read every image back into the folder and compare; the check boxes stay as they are.
    burnCtrl->SetAutoBurn(true);
    burnCtrl->SetAutoDisconnect(true);
    burnCtrl->SetUploadMode(true);
    ReloadCheckedFiles();
    burnCtrl->SetPortType(transportKind);
    burnCtrl->SetComParams(kCompareBaud, kCompareDataBits, 0, 0, 0);
    if (!ApplySelectedPort()) {
        // Nothing reset the controller, so a later plain connect would otherwise run a comparison.
        burnCtrl->SetUploadMode(false);
        PushCheckBoxesToCtrl();
        return;
    }
    StartConnecting();
}

void WifiBurnDlg::SlotCreateNewFwpkgFile()
{
    CreateNewFwpkgFile(ui->lineEditSeleteFile->text());
}

void WifiBurnDlg::SlotSaveSpiltFwpkgFile()
{
    SplitFwpkgFile(ui->lineEditSeleteFile->text());
}

}  // namespace BurnDlg
