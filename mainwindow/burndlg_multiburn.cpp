// The base window's side of the multi-station window: making it, wiring its signals, lending it the
// memory image and answering its "Save config". What a family hands it in between is the family's.
#include "mainwindow/burndlg.h"

#include "mainwindow/multiburnopener.h"

namespace BurnDlg {

MultipleBurnDlgInterface* BurnDlg::ActiveMultipleBurnDlg() const
{
    return qobject_cast<MultipleBurnDlgInterface*>(multipleBurnDlg.data());
}

MultipleBurnDlgInterface* BurnDlg::ReplaceMultipleBurnDlg()
{
    delete multipleBurnDlg.data();
    std::unique_ptr<MultipleBurnDlgInterface> created = CreateMultipleBurnDlg();
    if (!created) {
        return nullptr;
    }
    MultipleBurnDlgInterface* window = created.release();  // owned through multipleBurnDlg from here on
    multipleBurnDlg = window;
    window->SetOpener(this);
    connect(window, &MultipleBurnDlgInterface::SignalClose, this, &BurnDlg::SlotMultipleBurnDlgClose);
    // The window reads the answer (SetDlgConfigSaved) as soon as the emission returns.
    connect(window, &MultipleBurnDlgInterface::SignalSaveDlgConfig, this, &BurnDlg::SlotSaveConfig,
            Qt::DirectConnection);
    connect(window, &MultipleBurnDlgInterface::SignalUpdateList, this, &BurnDlg::SlotUpdateList);
    return window;
}

void BurnDlg::LendMemoryImageTo(MultipleBurnDlgInterface* window) const
{
    if (window != nullptr) {
        window->SetImageInMemory(useMemoryImage);
        window->SetMemoryImage(memoryImage);
    }
}

void BurnDlg::AnswerMultipleBurnDlgConfigSaved(bool saved)
{
    if (MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg()) {
        window->SetDlgConfigSaved(saved);
    }
}

void BurnDlg::SlotMultipleBurnDlgClose()
{
    multipleBurnActive = false;
}

void BurnDlg::SlotSaveConfig()
{
    // A window without a saved configuration never lets the multi-station window believe it saved.
    AnswerMultipleBurnDlgConfigSaved(false);
}

void BurnDlg::SlotUpdateList()
{
    ReloadCheckedFiles();
}

}  // namespace BurnDlg
