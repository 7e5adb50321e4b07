// Connecting the MCU window's controller, burning the ticked images and showing the result.
#include "windows/mcu/burndlgmcu.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/common_constants.h"
#include "foundation/configure_dir.h"
#include "foundation/intelhex.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/comboboxcom.h"
#include "platform/appdir.h"
#include "windows/mcu/mcuranges.h"
#include "windows/mcu/paramsettingdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace BurnDlg {

// Collects the settings of all transfer methods at once, whichever is selected. Most values come
// from the item data filled from the description; an empty combo box gives 0.
McuConnectParam BurnDlgMcu::BuildConnectParam() const
{
    McuConnectParam param;
    param.comName = cbCom->currentText();
    // UART has its own list; every other method reads the USB one. The baud rate is taken from the
    // shown text, so "115200" gives 115200 and a text that is no number gives 0.
    const QComboBox* rate = GetTransferMethod() == kMcuUart ? cbBaudrateUart : cbBaudrateUSB;
    param.baudRate = rate->currentText().trimmed().toInt();
    param.chipCode = GetChipCode();
    param.i2cRate = cbRateI2C->currentData().toInt();
    param.spiRate = cbRateSPI->currentData().toInt();
    param.canBaudRate = cbBaudrateCan->currentData().toInt();
    param.i2cParam = GetTransferMethod() == kMcuI2c ? 20 : 0;
    param.debuggerModel = cbDebugger->currentData().toInt();
    param.frequency = cbFreq->currentData().toInt();
    return param;
}

JtagTargetInfo BurnDlgMcu::BuildJtagTargetInfo() const
{
    // Starts from a copy, so the JTAG and SWD names pass through as they are in the description
    // and jtagTargetFiles keeps its bare names for the next call.
    JtagTargetInfo info = jtagTargetFiles;
    const QString jtag = platform::JoinPath(McuDir(), QStringLiteral("JTAG/"));
    // Only the text file lies in the "target" subfolder: "a.txt" becomes JTAG/target/a.txt, an elf
    // file JTAG/a.elf.
    info.targetTxtFile = jtag + QStringLiteral("target/") + jtagTargetFiles.targetTxtFile;
    info.targetElfFile = jtag + jtagTargetFiles.targetElfFile;
    info.targetInfoElfFile = jtag + jtagTargetFiles.targetInfoElfFile;
    return info;
}

// Reads the widgets afresh at each call, for the connect button as well as for a reopen after
// recognition, so the model must be selected before this runs.
void BurnDlgMcu::PushConnectConfig()
{
    if (burnCtrl == nullptr || !formReady) {
        return;
    }
    burnCtrl->SetMcuChipCode(GetChipCode());
    burnCtrl->SetMcuTransferSettings(BuildConnectParam());
    burnCtrl->SetJtagTargetInfo(BuildJtagTargetInfo());
    burnCtrl->SetMcuConnectType(GetTransferMethod());
}

MainAreaInfo BurnDlgMcu::MainArea() const
{
    MainAreaInfo area;
    area.startAddress = mainStartAddress;
    area.sizeKiB = mainSizeKiB;
    return area;
}

uint64_t BurnDlgMcu::MainAreaEnd() const
{
    // Widened to 64 bits before adding, so an area that reaches the top of the 32-bit range does
    // not wrap to a small end. A start of 0x3000000 with 512 KiB ends at 0x3080000, the first
    // address past the area.
    return static_cast<uint64_t>(mainStartAddress) + static_cast<uint64_t>(mainSizeKiB) * 1024U;
}

void BurnDlgMcu::SlotConnectBtnClicked()
{
    if (!formReady) {
        return;
    }
    if (burnCtrl == nullptr) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    // The button's caption is the connection state: any text but "connect" makes the click a
    // disconnect. Code that changes the caption therefore changes what the next click does.
    if (pbConnect->text() != stringClass.connect) {
        SlotDisconnect();
        return;
    }
    // SlotDisconnect leaves this flag at 1; it is cleared before a new attempt.
    burnCtrl->SetCancelFlag(0);
    const int code = GetChipCode();
    const int method = GetTransferMethod();
    QString refusal;
    if (code == 0) {
        refusal = tr("Please select the chip model first");
    } else if (code == kAutoRecognitionChip && (method == kMcuJtag || method == kMcuSwd)) {
        refusal = tr("JTAG/SWD does not support automatic recognition, please choose other connection methods");
    } else if (code == kAllInOneChip && method == kMcuSwd && lineEditSeleteFile->text().isEmpty()) {
        refusal = tr("Please select a burn file.");
    }
    if (!refusal.isEmpty()) {
        ShowBox(platform::PromptIcon::Information, nullptr, stringClass.information, refusal, {stringClass.ok});
        return;
    }
    if (code == kAllInOneChip && method == kMcuSwd) {
        burnCtrl->SetCheckSumFilePath(lineEditSeleteFile->text());
    }
    // Saved only after the refusals, so a combination that was turned down is not remembered.
    SaveUiSelections(CurrentModel());
    pbConnect->setEnabled(true);
    PushConnectConfig();
    burnCtrl->SetChipIdAddrInfo(chipIdAddrInfo);
    emit SignalSendMsgInBurnDlg(MSG_START_CONNECT, 0, 0);
    // Caption and settings dialog switch as soon as the request is sent, not when the board
    // answers. SlotSetConnectStatus(false) turns both back.
    pbConnect->setText(stringClass.disconnect);
    paramSettingDlg->SetConnected(true);
}

void BurnDlgMcu::SlotDisconnect()
{
    if (!formReady) {
        return;
    }
    SlotShowLog(tr("Disconnected.\n"), false, QColor(Qt::black));
    if (burnCtrl != nullptr) {
        // The flag is raised before CancelBurn and the reset message, so it already stands when
        // they take effect.
        burnCtrl->SetCancelFlag(1);
        burnCtrl->CancelBurn();
        emit SignalSendMsgInBurnDlg(MSG_RESET_UI_AND_FSM, 0, 0);
    }
    pbConnect->setText(stringClass.connect);
    paramSettingDlg->SetConnected(false);
}

void BurnDlgMcu::SlotSetConnectStatus(bool connected)
{
    if (!formReady) {
        return;
    }
    pbConnect->setText(connected ? stringClass.disconnect : stringClass.connect);
    paramSettingDlg->SetConnected(connected);
}

void BurnDlgMcu::SlotBnClickedButtonStartburn()
{
    if (!formReady || burnCtrl == nullptr || multipleBurnOpen) {
        return;
    }
    // The ticked files are read again first, so CheckedFileMap below is built from the reloaded
    // list.
    ReloadCheckedFiles();
    progressBarReceive->setValue(0);
    burnCtrl->SetCancelFlag(0);
    const QMap<int, BinFileInfo> files = CheckedFileMap();
    if (files.isEmpty() || !QFileInfo(lineEditSeleteFile->text()).isFile()) {
        ShowBox(platform::PromptIcon::Warning, nullptr, PRODUCT_NAME, stringClass.noValidFlashFile, {stringClass.ok});
        return;
    }
    // The controller gets what decides how its board erases and writes each image (the SRAM range, the
    // erase unit) before the list is checked, so the check counts the burn it would start.
    burnCtrl->SetMcuInfoStartAddress(infoStartAddress);
    burnCtrl->SetMainFlashInfo(MainArea());
    burnCtrl->SetCheckSumFilePath(lineEditSeleteFile->text());
    hexToBinPath = RowFile(QStringLiteral("hexToBin.bin"));  // the window's own conversion
    // A hex file is burnt from its converted binary, so the checksum must be taken over that file;
    // this call replaces the path set just above.
    if (NamedAsHexFile(lineEditSeleteFile->text())) {
        burnCtrl->SetCheckSumFilePath(hexToBinPath);
    }
    burnCtrl->SetSramAddrInfo(sramAddrInfo);
    burnCtrl->SetIsCheck(cbReadBack->isChecked());
    burnCtrl->SetIsRun(cbRunDirectly->isChecked());
    burnCtrl->SetLoaderInfo(loaderPath, static_cast<int>(loaderAddress));
    burnCtrl->SetParameterSaveInfo(QString(), static_cast<ulong>(eraseBaseNum));
    // The second protect area's start is where the burn must stop; read as hexadecimal like the split.
    burnCtrl->SetMcuLimitAddress(static_cast<uint32_t>(McuRanges::HexOrZero(secondProtectAreaStartAddr)));
    // Both protect areas stay as they are: what the board erases for an image is judged against them.
    burnCtrl->SetMcuProtectAreas(McuRanges::ProtectRanges(firstProtectAreaStartAddr, firstProtectAreaEndAddr,
                                                          secondProtectAreaStartAddr, secondProtectAreaEndAddr));
    if (RefuseBurnList(burnCtrl, files)) {
        return;
    }
    burnCtrl->SetLogBurnFile(lineEditSeleteFile->text());
    burnCtrl->BuildBurnCmdList(files);
    emit SignalSendMsgInBurnDlg(MSG_START_BURN, 0, 0);
    // Reached only when no check has refused the burn. From here RunInProgress is true and the
    // controls are locked until EndRun.
    runActive = true;
    SetControlsEnabled(false);
}

bool BurnDlgMcu::RunInProgress() const
{
    return runActive || BurnDlg::RunInProgress();
}

// Common end of burns and exports. The list may have asked to be reloaded while a run was on; that
// is done here, after runActive is cleared. The pending flag is dropped before the reload, so a
// request raised during it is not lost.
void BurnDlgMcu::EndRun()
{
    runActive = false;
    SetControlsEnabled(true);
    if (relistPending) {
        relistPending = false;
        ReloadListedFile();
    }
}

void BurnDlgMcu::EndBurn(const QString& resultText)
{
    EndRun();
    SlotInsertPlainText(SEPARATOR_LINE + QLatin1Char('\n'));
    SlotInsertPlainText(resultText);
    SlotInsertPlainText(SEPARATOR_LINE + QLatin1Char('\n'));
}

void BurnDlgMcu::SlotBurnFileFinish()
{
    if (formReady) {
        EndBurn(stringClass.allImagesBurnt + QLatin1Char('\n'));
    }
}

void BurnDlgMcu::SlotBurnFileFailed()
{
    // Only a failure puts the progress bar back to 0; after a success it stays where the burn left
    // it.
    if (formReady) {
        EndBurn(stringClass.imagesBurnFailed);
        progressBarReceive->setValue(0);
    }
}

}  // namespace BurnDlg
