// The COM-then-DFU window's burn: a fresh controller per start with its two stages wired to the log
// pane and the progress bar, the start checks, Start and Stop, the finish and failure banners, the
// file table and the rows handed to the controller.
#include "windows/comdfu/burndlgcomdfu.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comportchoice.h"
#include "ui_burndlgcomdfu.h"
#include "windows/common/familylog.h"

#include <QDebug>
#include <QFileInfo>

namespace BurnDlg {
namespace {
constexpr int kSerialPort = 0;
constexpr int kSerialStage = 0;
constexpr int kDfuStage = 1;
constexpr int kResultKind = 3;
constexpr int kPass = 0;
constexpr int kDoing = -2;
constexpr int kWaiting = -3;
constexpr int kMinCheckedRows = 2;
// What the serial stage's own handshake uses: 115200 baud, 8 data bits, stop bits unchanged, no
// parity, no flow control.
constexpr int kBaud = 115200;
constexpr int kDataBits = 8;
constexpr uint kMaxUsbId = 0xFFFF;

int HexField(const QString& text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok ? static_cast<int>(value) : 0;
}
}  // namespace

// ---- Controller and stages -------------------------------------------------------------------------

void BurnDlgComDfu::CreateBurnCtrl()
{
    // The station counts confirmed in the USB settings go on with the new controller.
    const bool carry = burnCtrl != nullptr;
    const int burnNum = carry ? burnCtrl->GetBurnNum() : 0;
    const int oneLineNum = carry ? burnCtrl->GetOneLineNum() : 0;
    DropBurnCtrls();
    ++ctrlGeneration;
    mainBurnCtrl = BurnCtrlFactory().CreateBurnCtrl(chipType);
    burnCtrl = mainBurnCtrl;
    if (burnCtrl == nullptr) {
        qWarning().noquote() << UnsupportedChipTypeText(chipType);
        return;
    }
    if (carry) {
        burnCtrl->SetBurnNum(burnNum);
        burnCtrl->SetOneLineNum(oneLineNum);
    }
    burnCtrl->SetBurnDlg(this);
    // An encrypted package is burned from its decrypted image, which the composite hands its stages.
    LendMemoryImageToCtrls();
    // The composite only dispatches; each stage runs in a worker thread of its own.
    burnCtrl->StartWorkerThread(false);
    ConnectStageSignals();
}

void BurnDlgComDfu::ConnectStageSignals()
{
    BurnCtrl** stages = burnCtrl->GetStageCtrls();
    for (int i : {kSerialStage, kDfuStage}) {
        BurnCtrl* stage = stages[i];
        if (stage == nullptr) {
            continue;
        }
        connect(stage, &BurnCtrl::SignalInsertPlainText, this, &BurnDlgComDfu::SlotInsertPlainText);
        connect(stage, &BurnCtrl::SignalClearPlainText, this, &BurnDlgComDfu::SlotClearPlainText);
        // A stage resetting after its result must not empty the bar of a finished run.
        connect(stage, &BurnCtrl::SignalSetProgressValue, this, [this, generation = ctrlGeneration](int value) {
            if (burning && generation == ctrlGeneration) {
                ui->progressBarReceive->setValue(value);
            }
        });
        connect(stage, &BurnCtrl::SignalSetProgressRange, this, &BurnDlgComDfu::SlotSetProgressRange);
        if (i == kDfuStage) {
            // Queued from the stage's thread: a finish still on its way from a controller that a Stop
            // and a new start replaced must not end the new run as a pass.
            connect(stage, &BurnCtrl::SignalBurnFileFinish, this, [this, generation = ctrlGeneration] {
                if (generation == ctrlGeneration) {
                    OnBurnFileFinish();
                }
            });
        }
    }
    // The stages say everything but the one thing only the composite knows: that the board's burn
    // record (the composite writes one over both stages) could not be written.
    connect(burnCtrl, &BurnCtrl::SignalBurnRecordFailed, this,
            [this](const QString& text) { SlotInsertPlainText(text + NEW_LINE); });
    // A stage that fails says why in its log text; the composite's result ends the run here.
    connect(burnCtrl, &BurnCtrl::SignalNotifyState, this,
            [this, generation = ctrlGeneration](uint kind, uint value) {
                if (generation == ctrlGeneration) {
                    OnCtrlState(kind, value);
                }
            });
}

bool BurnDlgComDfu::RunInProgress() const
{
    // The DFU stage does not count as busy while it waits for the board to appear.
    return burning || BurnDlg::RunInProgress();
}

// ---- Start and stop --------------------------------------------------------------------------------

void BurnDlgComDfu::SlotBnClickedButtonConn()
{
    if (!ui || binFileModel == nullptr) {
        return;
    }
    // Stop before every start check: it must work after rows were unchecked or the adapter unplugged.
    if (burning) {
        Disconnect();
        if (burnCtrl != nullptr) {
            burnCtrl->SetCancelFlag(1);
        }
        // What the stopped stages still report is ignored: the log says here how the run ended.
        SlotInsertPlainText(familylog::OnNewLine(*ui->textEditReceive, tr("Burn stopped.\n")));
        SlotInsertPlainText(familylog::Banner(stringClass.imagesBurnFailed));
        return;
    }
    const int rows = binFileModel->rowCount();
    int checked = 0;
    for (int row = 0; row < rows; ++row) {
        checked += binFileModel->IsRowChecked(row) ? 1 : 0;
    }
    if (rows == 0 || checked < kMinCheckedRows) {
        ShowBox(platform::PromptIcon::Warning, nullptr, PRODUCT_NAME,
                tr("At least two partitions must be selected."));
        return;
    }
    if (burnCtrl == nullptr || multipleBurnActive) {
        return;
    }
    // Checked before the serial stage is sent to the board, which it leaves waiting in DFU mode.
    if (!UsbIdsUsable()) {
        return;
    }
    // No burn of this window runs, so no DFU stage of it holds a claim.
    ClearDfuDeviceClaims();
    CreateBurnCtrl();
    StartBurn();
}

void BurnDlgComDfu::StartBurn()
{
    if (burnCtrl == nullptr) {
        return;
    }
    burnCtrl->SetCancelFlag(0);
    burnCtrl->SetPortType(kSerialPort);
    if (!QFileInfo::exists(ui->lineEditSeleteFile->text())) {
        ShowBox(platform::PromptIcon::Warning, nullptr, PRODUCT_NAME, stringClass.noValidFlashFile);
        ui->btnStartBurn->setText(stringClass.startBurn);
        burnCtrl->SetCancelFlag(1);
        return;
    }
    burnCtrl->SetEraseMode(ui->cbEarseMode->currentIndex());
    ReloadCheckedFiles();
    if (RefuseBurnList(burnCtrl, CheckedFileMap())) {
        ui->btnStartBurn->setText(stringClass.startBurn);
        burnCtrl->SetCancelFlag(1);
        return;
    }
    // Always: a fresh controller has no images even when the reload changed nothing.
    HandCheckedRowsTo(burnCtrl);
    burnCtrl->SetComParams(kBaud, kDataBits, 0, 0, 0);
    burnCtrl->SetDfuMode(dfuMode);
    if (!ApplyComSelection()) {
        return;
    }
    burnCtrl->SetUsbDeviceInfo(UsbIdentity());
    burnCtrl->SetLogBurnFile(ui->lineEditSeleteFile->text());
    burnCtrl->SetAutoBurn(true);
    burnCtrl->SetIsSubCtrl(true);
    SlotClearPlainText();
    SlotInsertPlainText(tr("Reset the device...\r\n"));
    // Running before the messages go out: a port that cannot be opened fails inside the first one.
    burning = true;
    ui->btnStartBurn->setText(stringClass.stopBurn);
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    emit SignalSendMsgInBurnDlg(MSG_INIT_BURN_CMD, 0, 0);
}

void BurnDlgComDfu::Disconnect()
{
    BurnDlg::Disconnect();
    ShowIdle();
    ui->progressBarReceive->setValue(0);
}

void BurnDlgComDfu::ShowIdle()
{
    burning = false;
    ui->btnStartBurn->setText(stringClass.startBurn);
}

bool BurnDlgComDfu::ApplyComSelection()
{
    const QString text = ui->comboBoxCom->currentText();
    ComPortChoice::SelectExact(ui->comboBoxCom, text);
    if (ui->comboBoxCom->count() == 0) {
        ShowBox(platform::PromptIcon::Warning, this, QString(), stringClass.noValidCom);
        return false;
    }
    if (burnCtrl == nullptr) {
        return false;
    }
    burnCtrl->SetComNum(ComPortChoice::ComNumber(text));
    return true;
}

void BurnDlgComDfu::RefreshComList()
{
    ComPortChoice::Refresh(ui->comboBoxCom);
}

UsbDeviceInfo BurnDlgComDfu::UsbIdentity() const
{
    UsbDeviceInfo info;
    info.vid = HexField(ui->leVid->text());
    info.pid = HexField(ui->lePid->text());
    info.usage = 0;
    info.usagePage = 0;
    return info;
}

bool BurnDlgComDfu::UsbIdsUsable()
{
    const auto reads = [](const QString& text, uint lowest) {
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok, 16);
        return ok && value >= lowest && value <= kMaxUsbId;
    };
    QString refusal;
    if (!reads(ui->leVid->text(), 1)) {
        refusal = tr("No valid Vid: enter the DFU device's USB vendor id in hexadecimal digits (1 to FFFF).");
    } else if (!reads(ui->lePid->text(), 0)) {
        refusal = tr("No valid Pid: enter the DFU device's USB product id in hexadecimal digits (0 to FFFF).");
    }
    if (refusal.isEmpty()) {
        return true;
    }
    ShowBox(platform::PromptIcon::Warning, this, PRODUCT_NAME, refusal);
    return false;
}

// ---- What the controller reports -------------------------------------------------------------------

void BurnDlgComDfu::OnBurnFileFinish()
{
    // A finish that arrives after a Stop belongs to no run of this window.
    if (!burning) {
        return;
    }
    ShowIdle();
    ui->progressBarReceive->setValue(kProgressMax);
    const QString end = QStringLiteral("\n");
    SlotInsertPlainText(stringClass.burnModeUsb + end);
    SlotInsertPlainText(stringClass.eraseModeIs.arg(ui->cbEarseMode->currentText()) + end);
    SlotInsertPlainText(SEPARATOR_LINE + end);
    SlotInsertPlainText(stringClass.allImagesBurnt + end);
    SlotInsertPlainText(SEPARATOR_LINE + end);
}

void BurnDlgComDfu::OnCtrlState(uint kind, uint value)
{
    const int code = static_cast<int>(value);
    if (static_cast<int>(kind) != kResultKind || code == kPass || code == kDoing || code == kWaiting || !burning) {
        return;
    }
    ShowIdle();
    ui->progressBarReceive->setValue(0);
    const QString end = QStringLiteral("\n");
    SlotInsertPlainText(end + SEPARATOR_LINE + end);
    SlotInsertPlainText(stringClass.imagesBurnFailed);
    SlotInsertPlainText(SEPARATOR_LINE + end);
}

void BurnDlgComDfu::SlotEarseModeCurrentIndexChanged(int index)
{
    if (!AcceptEraseModeChange(ui->cbEarseMode, index)) {
        return;
    }
    burnCtrl->SetEraseMode(index);
}

// ---- File table ------------------------------------------------------------------------------------

void BurnDlgComDfu::SlotBnClickedButtonSelectfile()
{
    const QString path =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterAll);
    if (!path.isEmpty()) {
        LoadBurnFileToTable(path);
    }
}

void BurnDlgComDfu::LoadBurnFileToTable(const QString& path)
{
    if (!ui || binFileModel == nullptr || RefuseWhileBusy()) {
        return;
    }
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    if (images.isEmpty()) {
        return;  // refused or unreadable: said, and the table stays as it was
    }
    ui->lineEditSeleteFile->setText(path);
    QMap<int, BinFileInfo> rows;
    for (const BinFileInfo& image : images) {
        rows.insert(rows.size(), image);
    }
    binFileModel->SetCheckMap(DefaultCheckMap(rows));
    binFileModel->SetFileInfoMap(rows);
}

void BurnDlgComDfu::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QStringList paths;
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (binFileModel->IsRowChecked(it.key()) && !paths.contains(it->filePath)) {
            paths.append(it->filePath);
        }
    }
    bool changed = false;
    for (const QString& path : qAsConst(paths)) {
        QVector<BinFileInfo> images;
        QString packageName;
        LoadWindowBurnFile(path, images, packageName);
        changed = UpdateRowsFromImages(images) || changed;
    }
    if (changed) {
        PushCheckedFilesToCtrl();
    }
}

void BurnDlgComDfu::PushCheckedFilesToCtrl()
{
    // A running stage works from its list: it is never rewritten under it.
    if (CtrlIdle()) {
        HandCheckedRowsTo(burnCtrl);
    }
}

void BurnDlgComDfu::OnModelDataChanged()
{
    if (CtrlIdle()) {
        ReloadCheckedFiles();
        PushCheckedFilesToCtrl();
    }
}

void BurnDlgComDfu::OnModelReset()
{
    PushCheckedFilesToCtrl();
}

void BurnDlgComDfu::SlotBnClickedTableHeader(int section)
{
    if (RefuseWhileBusy()) {
        return;
    }
    BurnDlg::SlotBnClickedTableHeader(section);
    PushCheckedFilesToCtrl();
}

}  // namespace BurnDlg
