// Making the station's controller, wiring it to the station and pushing every stored setting into it
// in one fixed order.
#include "multiburn/multipleburndlgforone.h"

#include "ui_multipleburndlgforone.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "mainwindow/comboboxcom.h"

#include <algorithm>
#include <climits>

namespace BurnDlg {
namespace {
// The USB DFU stations and the COM-then-DFU stations burn in DFU mode 1.
bool UsesDfuMode(int chipType)
{
    return chipType == 20 || chipType == 36 || IsComDfuChipType(chipType);
}
}  // namespace

// The worker thread starts before WireController runs, because that method connects SignalSendMsg
// only if GetWorker already returns a worker. The settings go in before this returns, so a later
// connect finds them in place.
void MultipleBurnDlgForOne::ApplyStationSettings()
{
    // Destroying the old controller here also drops its signal connections, and does so before the
    // factory runs. The next line alone would build the new controller while the old one still
    // existed.
    controller.reset();  // a second call starts over with a fresh controller
    controller.reset(BurnCtrlFactory().CreateBurnCtrl(settings.chipType));
    if (form && controller) {
        if (IsComDfuChipType(settings.chipType)) {
            // The composite's worker stays on this thread; its two stages work in threads of their own
            // and report to the station directly.
            controller->StartWorkerThread(false);
            BurnCtrl** stages = controller->GetStageCtrls();
            // Either stage may be null. Each one present is wired in addition to the composite
            // below, so one SignalSendMsg reaches the worker of each that has one.
            for (int i = 0; i < 2; ++i) {
                if (stages[i] != nullptr) {
                    WireController(stages[i]);
                }
            }
        } else {
            controller->StartWorkerThread(true);
        }
        WireController(controller.get());
        // The combo outlives the controller, so without UniqueConnection a second call would make
        // one press run the slot twice.
        connect(form->comCombo, &ComboBoxCom::Clicked, this, &MultipleBurnDlgForOne::SlotCbnSetfocusComboCom,
                Qt::UniqueConnection);
    }
    if (controller) {
        PushSettings();
    }
    if (form) {
        // ConnectUsb reads the USB location from this field for these chip types and from the
        // combo for the others.
        form->lineEdit->setVisible(IsComDfuChipType(settings.chipType));
        if (!controller) {
            form->textEdit->setPlainText(UnsupportedChipTypeText(settings.chipType));
        }
    }
}

void MultipleBurnDlgForOne::WireController(BurnCtrl* ctrl)
{
    if (ctrl->GetWorker() != nullptr) {
        connect(this, &MultipleBurnDlgForOne::SignalSendMsg, ctrl->GetWorker(),
                &BurnCtrlWorkerClass::BurnCtrlWorker::SlotSendMsg);
    }
    connect(ctrl, &BurnCtrl::SignalInsertPlainText, this, &MultipleBurnDlgForOne::SlotInsertPlainText);
    connect(ctrl, &BurnCtrl::SignalNotifyState, this, &MultipleBurnDlgForOne::SignalNotifyState);
    connect(ctrl, &BurnCtrl::SignalMergeCurrentCharFormat, this, &MultipleBurnDlgForOne::SlotMergeCurrentCharFormat);
    connect(ctrl, &BurnCtrl::SignalSetProgressValue, this, &MultipleBurnDlgForOne::SlotSetProgressValue);
    connect(ctrl, &BurnCtrl::SignalOpenComFail, this, &MultipleBurnDlgForOne::SlotOpenComFail);
    connect(ctrl, &BurnCtrl::SignalBurnRecordFailed, this, &MultipleBurnDlgForOne::SlotBurnRecordFailed);
    connect(ctrl, &BurnCtrl::SignalBurnRecordWritten, this, &MultipleBurnDlgForOne::SignalBurnRecordWritten);
}

// The controller must exist, since it is dereferenced unchecked; the caller tests it.
void MultipleBurnDlgForOne::PushSettings()
{
    BurnCtrl& c = *controller;
    const StationSettings& s = settings;
    c.SetAutoBurn(s.autoBurn);
    if (UsesDfuMode(s.chipType)) {
        c.SetDfuMode(1);
    }
    c.SetReopenCom(s.reopenCom);
    // A direct call will do on this fresh controller, which has been sent no start message yet;
    // ConnectUsb builds the list on the worker instead.
    c.BuildBurnCmdList(s.binFileMap);
    c.SetPassiveConnect(s.passiveConnect);
    c.SetConnectInterval(s.connectInterval);
    // Except for the Z9 types, ConnectCom replaces these values with 115200, 8, 0, 0, 0 before it
    // opens the port.
    c.SetComParams(s.baudRate, s.dataBits, s.stopBits, s.parity, s.flowCtrl);
    c.SetForceReadFlag(s.forceReadFlag);
    c.SetForceReadTime(s.forceReadTime);
    c.SetResetAfterSuccess(s.resetAfterSuccess);
    c.SetYmodemPackageSize(s.ymodemPackageSize);
    c.SetSwitchBaudRateAfterLoader(s.switchBaudRateAfterLoader);
    c.SetBootMode(s.bootMode);
    c.SetHideWaitingResult(s.hideWaitingResult);
    c.SetConnectTimeout(s.connectTimeout);
    c.SetConfirmConnectSleepTimeout(s.confirmConnectSleepTimeout);
    c.SetConfirmConnectWaitTimeout(s.confirmConnectWaitTimeout);
    c.SetEraseMode(s.eraseMode);
    c.SetTimerHandlerMode(s.timerHandlerMode);
    c.SetIndependentBurn(s.independentBurn);
    c.SetMemoryImageData(s.memoryImage.data);
    // The length is capped before it is narrowed to int: 3000000000 becomes 2147483647 instead of
    // turning negative.
    c.SetMemoryImageSize(static_cast<int>(std::min<quint64>(s.memoryImage.length, INT_MAX)));
    c.SetUseMemoryImage(s.useMemoryImage);
    c.SetMultipleBurn(true);

    // Every family gets the MCU records; a family that does not use a value ignores it.
    c.SetMcuTransferSettings(s.mcuConnectParam);
    c.SetMcuChipCode(s.mcuChipCode);
    c.SetJtagTargetInfo(s.jtagTargetInfo);
    c.SetMcuConnectType(s.mcuConnectType);
    c.SetChipIdAddrInfo(s.chipIdAddrInfo);
    c.SetExpectedChipIds(s.expectedChipIds);
    c.SetMcuLimitAddress(s.limitAddress);
    c.SetMcuProtectAreas(s.protectAreas);
    c.SetMcuInfoStartAddress(s.infoStartAddress);
    c.SetMainFlashInfo(s.mainFlashInfo);
    c.SetSramAddrInfo(s.sramAddrInfo);
    c.SetIsCheck(s.isCheck);
    c.SetIsRun(s.isRun);
    c.SetLoaderInfo(s.loaderPath, s.loaderAddress);
    // Going through uint keeps a negative value within 32 bits where ulong has 64: -1 arrives as
    // 4294967295, not as 18446744073709551615.
    c.SetParameterSaveInfo(s.parameterSavePath, static_cast<ulong>(static_cast<uint>(s.parameterSaveValue)));
    c.SetLogBurnFile(s.burnFilePath);
}

}  // namespace BurnDlg
