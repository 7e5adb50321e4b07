// The base window's controllers: which one is active and reaches the window, stopping and replacing
// them, and lending them the decrypted package held in memory.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"

namespace BurnDlg {

void BurnDlg::ActivateCtrl(BurnCtrl* ctrl)
{
    if (ctrl == nullptr) {
        return;
    }
    BurnCtrl* previous = burnCtrl;
    burnCtrl = ctrl;
    // Only the active controller's worker may receive the window's messages; the other one would
    // otherwise run a handshake on a port nobody opened.
    if (previous != nullptr && previous != ctrl && previous->GetWorker() != nullptr) {
        disconnect(this, SIGNAL(SignalSendMsgInBurnDlg(long, WPARAM, LPARAM)), previous->GetWorker(),
                   SLOT(SlotSendMsg(long, WPARAM, LPARAM)));
    }
    if (ctrl->GetWorker() == nullptr) {
        ctrl->StartWorkerThread(true);
    } else {
        connect(this, SIGNAL(SignalSendMsgInBurnDlg(long, WPARAM, LPARAM)), ctrl->GetWorker(),
                SLOT(SlotSendMsg(long, WPARAM, LPARAM)), Qt::UniqueConnection);
    }
    if (signalsShown.contains(ctrl)) {
        return;
    }
    signalsShown.append(ctrl);
    connect(ctrl, &BurnCtrl::SignalInsertPlainText, this, &BurnDlg::SlotInsertPlainText);
    connect(ctrl, &BurnCtrl::SignalClearPlainText, this, &BurnDlg::SlotClearPlainText);
    connect(ctrl, &BurnCtrl::SignalReplacePlainText, this, &BurnDlg::SlotReplacePlainText);
    connect(ctrl, &BurnCtrl::SignalAutoDisconnect, this, &BurnDlg::SlotAutoDisconnect);
    connect(ctrl, &BurnCtrl::SignalMergeCurrentCharFormat, this, &BurnDlg::SlotMergeCurrentCharFormat);
    connect(ctrl, &BurnCtrl::SignalSetProgressValue, this,
            [this](int value) { SlotSetProgressValue(static_cast<uint>(value)); });
    connect(ctrl, &BurnCtrl::SignalSetProgressRange, this, &BurnDlg::SlotSetProgressRange);
}

void BurnDlg::ShutdownCtrls()
{
    for (BurnCtrl* ctrl : {mainBurnCtrl, secondBurnCtrl}) {
        if (ctrl == nullptr) {
            continue;
        }
        ctrl->Shutdown();
        ctrl->SetUseMemoryImage(false);
        ctrl->SetMemoryImageData(nullptr);
        ctrl->SetMemoryImageSize(0);
    }
}

void BurnDlg::DropBurnCtrls()
{
    ShutdownCtrls();
    if (secondBurnCtrl == mainBurnCtrl) {
        secondBurnCtrl = nullptr;
    }
    for (BurnCtrl* ctrl : {mainBurnCtrl, secondBurnCtrl}) {
        signalsShown.removeAll(ctrl);
        delete ctrl;
    }
    mainBurnCtrl = nullptr;
    secondBurnCtrl = nullptr;
    burnCtrl = nullptr;
}

void BurnDlg::LendMemoryImageToCtrls()
{
    const bool lend = useMemoryImage && memoryImage.data != nullptr && memoryImage.length != 0;
    RepointMemoryImage(lend ? memoryImage : MemoryImage{});
    for (BurnCtrl* ctrl : {mainBurnCtrl, secondBurnCtrl}) {
        if (ctrl != nullptr) {
            ctrl->SetUseMemoryImage(lend);
        }
    }
}

void BurnDlg::DropMemoryImage()
{
    useMemoryImage = false;
    // Every holder lets go of the bytes before they are freed.
    LendMemoryImageToCtrls();
    ReleaseMemoryImage();
    memoryImagePath.clear();
}

bool BurnDlg::AcceptsEncryptedPackages() const
{
    return true;
}

}  // namespace BurnDlg
