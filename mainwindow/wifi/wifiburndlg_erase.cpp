// The Wi-Fi window's erase mode: the offered modes, whether the chip shows them, and a change of mode,
// which also re-applies the default check marks.
#include "mainwindow/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

#include <QSettings>
#include <QSignalBlocker>

namespace BurnDlg {
namespace {
// Only chip type 16 offers the maintenance mode, and only when its settings enable it.
constexpr int kMaintenanceChipType = 16;
}  // namespace

void WifiBurnDlg::FillEraseModeCombo()
{
    ui->comBoxEarseMode->addItems({stringClass.normal, stringClass.eraseAll, stringClass.noErase});
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    if (chipType == kMaintenanceChipType &&
        settings.value(QStringLiteral("maintenance/MAINTENANCE_ENABLE"), 0).toInt() == 1) {
        ui->comBoxEarseMode->addItem(stringClass.maintenance);
    }
}

void WifiBurnDlg::ApplyEraseModeVisibility()
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const QString key = QStringLiteral("erase_config/isErase");
    if (settings.contains(key) && settings.value(key).toInt() == 0) {
        ui->comBoxEarseMode->hide();
    }
}

void WifiBurnDlg::SlotEarseModeCurrentIndexChanged(int index)
{
    if (!CtrlIdle()) {
        const QSignalBlocker blocker(ui->comBoxEarseMode);
        ui->comBoxEarseMode->setCurrentIndex(eraseModeIndex);
        RefuseWhileBusy();
        return;
    }
    eraseModeIndex = index;
    burnCtrl->SetEraseMode(index);
    if (binFileModel != nullptr) {
        binFileModel->SetCheckMap(DefaultCheckMap(binFileModel->GetFileInfoMap()));
    }
    HandFileMapToActiveCtrl();
}

}  // namespace BurnDlg
