// The windows the MCU window opens: the parameter dialog (and the reads and writes it asks for), the
// protect-area dialog and the multi-station window with the MCU settings.
#include "windows/mcu/burndlgmcu.h"

#include "controllers/mcu/mcuchipdescription.h"
#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/multiburnopener.h"
#include "windows/mcu/mcuranges.h"
#include "windows/mcu/paramsettingdlg.h"
#include "windows/mcu/protectareasetting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <memory>

namespace BurnDlg {
namespace {
// Compared with the result of ShowBox for a question whose button list starts with yes, so that
// list order has to stay.
constexpr int kAnswerYes = 0;
constexpr int kLoaderFileType = 0;
}  // namespace

// Shows nothing itself: it sets isInfoPart, which SlotParamSetting passes to the parameter dialog.
// allKeys gives full paths with their group, so a group name holding "infoPart" counts as well as
// a key name, and the match is case-sensitive. Without a loaded description the earlier value
// stays.
void BurnDlgMcu::ShowInfoAreaUI()
{
    if (chipDescription == nullptr) {
        return;
    }
    const QStringList keys = chipDescription->allKeys();
    isInfoPart = std::any_of(keys.cbegin(), keys.cend(),
                             [](const QString& key) { return key.contains(QLatin1String("infoPart")); });
}

void BurnDlgMcu::SlotParamSetting()
{
    if (chipDescription == nullptr || !formReady) {
        return;
    }
    ParamSettingDlg* dlg = paramSettingDlg.get();
    // An open dialog is only brought to the front; reloading it here would run all the load steps
    // below on values the user may be editing.
    if (!dlg->isHidden()) {
        dlg->raise();
        dlg->activateWindow();
        return;
    }
    dlg->SetBurnCtrl(burnCtrl);
    // The dialog gets a raw pointer while the window's unique_ptr stays the owner. It is handed
    // over at each opening, ahead of the Load calls, so that they work on the description of the
    // present model.
    dlg->SetSettings(chipDescription.get());
    ShowInfoAreaUI();
    dlg->SetInfoPartVisible(isInfoPart);
    dlg->LoadParameterGroup(QStringLiteral("parameter"));
    dlg->LoadEnableValues(QStringLiteral("parameterEnableValue"));
    dlg->LoadUnlockList();
    dlg->SetTransferMethod(cbTransferMethod->currentText().toLower());
    dlg->SetChipCode(GetChipCode());
    dlg->SetChipModelName(CurrentModel());
    dlg->LoadAreaAddresses(QString());
    dlg->LoadProtectionParam(QString());
    dlg->show();
    dlg->ShowSavePath();
    dlg->RequestInfoAreaParameters();
}

// Has two forms. A non-zero address together with a name asks for that one range; anything else,
// including a name with address 0, sends the plain request with both message arguments 0. The area
// addresses go to the controller first, so they are in place when the message is handled.
void BurnDlgMcu::SlotGetParameter(ulong address, const QString& name, int bits)
{
    if (burnCtrl == nullptr) {
        return;
    }
    burnCtrl->SetMcuInfoStartAddress(infoStartAddress);
    burnCtrl->SetMainFlashInfo(MainArea());
    if (address != 0 && !name.isEmpty()) {
        auto request = std::make_unique<McuRangeRequest>();
        request->address = static_cast<uint32_t>(address);
        // The count is passed on unchanged as the length: a call with address 0x1000 and bits 32
        // gives address 0x1000 and length 32.
        request->length = static_cast<uint32_t>(bits);
        request->text = name;
        // release() gives up ownership, so whoever handles the message has to delete the request.
        // The tag in the last argument tells the handler that the first one carries a pointer.
        emit SignalSendMsgInBurnDlg(MSG_GET_PARAMETER, reinterpret_cast<WPARAM>(request.release()), kRangeRequestTag);
    } else {
        emit SignalSendMsgInBurnDlg(MSG_GET_PARAMETER, 0, 0);
    }
}

void BurnDlgMcu::SlotSetParameter()
{
    if (burnCtrl == nullptr) {
        return;
    }
    burnCtrl->SetMcuInfoStartAddress(infoStartAddress);
    burnCtrl->SetMainFlashInfo(MainArea());
    emit SignalSendMsgInBurnDlg(MSG_SET_PARAMETER, 0, 0);
}

void BurnDlgMcu::SlotBnClickedProtectSetting()
{
    // The dialog is refilled from the window's own fields on every click, so it starts from the
    // areas now in force.
    protectAreaSetting->SetMinStartAddress(mainStartAddress);
    protectAreaSetting->SetAddresses(firstProtectAreaStartAddr, firstProtectAreaEndAddr, secondProtectAreaStartAddr,
                                     secondProtectAreaEndAddr);
    protectAreaSetting->show();
}

void BurnDlgMcu::SlotBnClickedMultipleBurn()
{
    if (burnCtrl == nullptr || !formReady || multipleBurnOpen) {
        return;
    }
    QMap<int, BinFileInfo> files;
    CollectCheckedFiles(files);
    if (files.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.noFileSelected,
                {stringClass.yes});
        return;
    }
    // Asked before anything is cancelled: without the window the buttons would stay disabled.
    if (!IsMultipleBurnDlgAvailable()) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("Multi-station burning is not available in this build."), {stringClass.ok});
        return;
    }
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.comWillDisconnect,
                {stringClass.yes, stringClass.no}) != kAnswerYes) {
        return;
    }
    // Reached only after a yes. Each return above leaves the connection and a burn under way
    // untouched.
    burnCtrl->SetCancelFlag(1);
    burnCtrl->CancelBurn();
    multipleBurnOpen = true;
    multipleBurnActive = true;
    if (burnCtrl->IsStarted()) {
        // The stations open the port themselves: resetting the controller closes it first.
        emit SignalSendMsgInBurnDlg(MSG_RESET_UI_AND_FSM, 0, 0);
        pbConnect->setText(stringClass.connect);
        paramSettingDlg->SetConnected(false);
    }
    // Both flags and both buttons are set before the window is opened, because a failed opening
    // undoes them through SlotMultipleBurnDlgClose. Setting them afterwards would leave the
    // buttons disabled with no window to close.
    btnStartBurn->setEnabled(false);
    pbConnect->setEnabled(false);
    OpenMultipleBurnDlg(files);
}

// Gathers the ticked rows for the stations. When the table is missing or too long it returns
// before the clear, so the caller's map keeps what it held; callers here pass an empty one.
void BurnDlgMcu::CollectCheckedFiles(QMap<int, BinFileInfo>& files)
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    files.clear();
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    bool loaderChecked = false;
    for (int row = 0; row < binFileModel->rowCount(); ++row) {
        if (!binFileModel->IsRowChecked(row) || !rows.contains(row)) {
            continue;
        }
        if (rows.value(row).fileType == kLoaderFileType && !loaderChecked) {
            // Reading the list again lets its loader checks warn the user; the images are not used.
            QVector<BinFileInfo> images;
            QString packageName;
            LoadWindowBurnFile(lineEditSeleteFile->text(), images, packageName);
            loaderChecked = true;
        }
        // Keys are renumbered without gaps: ticked rows 0, 2 and 3 become keys 0, 1 and 2.
        files.insert(files.size(), rows.value(row));
    }
}

void BurnDlgMcu::FillMultiConnectParam(McuConnectParam& param) const
{
    param.comName = cbCom->currentText();
    // The UART rate is read from the visible text, so "115200 " gives 115200 and text that is no
    // number gives 0. The rates below come from the item data, which is 0 when nothing is
    // selected.
    param.baudRate = cbBaudrateUart->currentText().trimmed().toInt();
    param.chipCode = GetChipCode();
    param.i2cRate = cbRateI2C->currentData().toInt();
    param.spiRate = cbRateSPI->currentData().toInt();
    param.canBaudRate = cbBaudrateCan->currentData().toInt();
    param.debuggerModel = cbDebugger->currentData().toInt();
    param.frequency = cbFreq->currentData().toInt();
    param.i2cParam = 0;
}

void BurnDlgMcu::OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files)
{
    if (burnCtrl == nullptr || !formReady) {
        return;
    }
    MultipleBurnDlgInterface* window = ReplaceMultipleBurnDlg();
    if (window == nullptr) {
        // Takes back the flags and disabled buttons that SlotBnClickedMultipleBurn set before
        // calling.
        SlotMultipleBurnDlgClose();
        return;
    }
    window->SetChipType(chipType);
    window->SetMcuChipCode(GetChipCode());
    McuConnectParam param;
    FillMultiConnectParam(param);
    window->SetMcuTransferSettings(param);
    JtagTargetInfo jtag;
    // The fields are copied one by one, so a field added to JtagTargetInfo reaches the stations
    // only if it is copied here too.
    jtag.targetFileJTAG = jtagTargetFiles.targetFileJTAG;
    jtag.targetFileSWD = jtagTargetFiles.targetFileSWD;
    jtag.targetFileInfoJTAG = jtagTargetFiles.targetFileInfoJTAG;
    jtag.targetFileInfoSWD = jtagTargetFiles.targetFileInfoSWD;
    window->SetJtagTargetInfo(jtag);
    // Stations are set to UART whatever the transfer-method combo shows.
    window->SetMcuConnectType(kMcuUart);
    window->SetChipIdAddrInfo(chipIdAddrInfo);
    // A station burns the chosen model's images: as the command line, it refuses a chip of another
    // model and an image that reaches the second protect area.
    window->SetMcuExpectedChipIds(McuChipDescription::ChipIds(CurrentModel()));
    // The text is read as hexadecimal: "8010000" gives 0x08010000.
    window->SetMcuLimitAddress(static_cast<uint32_t>(McuRanges::HexOrZero(secondProtectAreaStartAddr)));
    window->SetMcuProtectAreas(McuRanges::ProtectRanges(firstProtectAreaStartAddr, firstProtectAreaEndAddr,
                                                        secondProtectAreaStartAddr, secondProtectAreaEndAddr));
    window->SetConnectModeFlag(burnCtrl->GetPassiveConnect());
    window->SetBurnInterval(burnCtrl->GetConnectInterval());
    window->SetBinFileMap(files);
    SetupMultipleBurnDlg(window);
    window->SetMcuInfoStartAddress(infoStartAddress);
    window->SetMcuMainFlashArea(MainArea());
    window->SetSramAddrInfo(sramAddrInfo);
    PushMultipleBurnMcuConfig(window);
}

// Station count, layout and burn options come from the controller, not from widgets of this
// window.
void BurnDlgMcu::SetupMultipleBurnDlg(MultipleBurnDlgInterface* window)
{
    window->SetBurnFilePath(lineEditSeleteFile->text());
    window->SetStationCount(burnCtrl->GetBurnNum());
    window->SetNumPerLine(burnCtrl->GetOneLineNum());
    window->SetIndependentBurn(burnCtrl->GetIndependentBurn());
    window->SetResetAfterSuccess(burnCtrl->GetResetAfterSuccess());
    window->SetYmodemPackageSize(burnCtrl->GetYmodemPackageSize());
}

void BurnDlgMcu::PushMultipleBurnMcuConfig(MultipleBurnDlgInterface* window)
{
    window->SetReadBack(cbReadBack->isChecked());
    window->SetRunDirectly(cbRunDirectly->isChecked());
    window->SetMcuLoaderInfo(loaderPath, static_cast<int>(loaderAddress));
    window->SetParameterSaveInfo(QString(), eraseBaseNum);
    // Layout and show come last, after the station count and stations per line were set in
    // SetupMultipleBurnDlg.
    window->LayoutStations();
    window->show();
}

// Runs when the multi-station window closes and also when it could not be opened. The connection
// reset at opening is not restored; the user has to connect again.
void BurnDlgMcu::SlotMultipleBurnDlgClose()
{
    if (!formReady) {
        return;
    }
    BurnDlg::SlotMultipleBurnDlgClose();
    multipleBurnOpen = false;
    btnStartBurn->setEnabled(true);
    pbConnect->setEnabled(true);
}

void BurnDlgMcu::SlotUpdateList()
{
    // The reload comes first so that the rows collected next describe the files as they are now.
    // With no multi-station window open, only this reload happens.
    ReloadCheckedFiles();
    if (MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg()) {
        QMap<int, BinFileInfo> files;
        CollectCheckedFiles(files);
        window->SetBinFileMap(files);
    }
}

}  // namespace BurnDlg
