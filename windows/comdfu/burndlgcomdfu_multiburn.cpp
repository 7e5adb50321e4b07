// The COM-then-DFU window's multi-station opening: each station's COM port and USB location come from
// the chip's settings file ("USB_LOCATION_CONFIG"), the station counts from the USB settings, and the
// window hands the multi-station window its images, erase mode and the board's USB ids.
#include "windows/comdfu/burndlgcomdfu.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "mainwindow/diaglogusbsetting.h"
#include "mainwindow/multiburnopener.h"
#include "ui_burndlgcomdfu.h"

#include <QSettings>

namespace BurnDlg {

void BurnDlgComDfu::SlotBnClickedMultipleBurn()
{
    if (!ui || burnCtrl == nullptr || multipleBurnActive) {
        return;
    }
    // The stations would fight the window's own burn for its port and its board.
    if (RefuseWhileBusy()) {
        return;
    }
    PushCheckedFilesToCtrl();
    const QMap<int, BinFileInfo> map = CheckedFileMap();
    if (map.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.noFileSelected,
                {stringClass.yes});
        return;
    }
    ReadStationMapping(burnCtrl->GetBurnNum());
    multipleBurnActive = true;
    ui->btnStartBurn->setEnabled(false);
    OpenMultipleBurnDlg(map);
}

void BurnDlgComDfu::ReadStationMapping(int stations)
{
    usbLocations.clear();
    comIndexes.clear();
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    for (int i = 1; i <= stations; ++i) {
        const QString location =
            settings.value(QStringLiteral("USB_LOCATION_CONFIG/USB_LOCATION%1").arg(i)).toString();
        const QString com = settings.value(QStringLiteral("USB_LOCATION_CONFIG/COM_INDEX%1").arg(i)).toString();
        const bool complete = !location.isEmpty() && !com.isEmpty();
        // An incomplete station stays in its place with nothing to connect to: the station refuses
        // to start, and the next one still drives its own board.
        usbLocations.append(complete ? location : QString());
        comIndexes.append(complete ? com : QString());
    }
}

void BurnDlgComDfu::OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& map)
{
    MultipleBurnDlgInterface* window = ReplaceMultipleBurnDlg();
    if (window == nullptr) {
        SlotMultipleBurnDlgClose();
        return;
    }
    window->SetChipType(chipType);
    window->SetContinuousBurn();
    window->SetBinFileMap(map);
    // Every station's burn record names the package its images come from.
    window->SetBurnFilePath(ui->lineEditSeleteFile->text());
    window->SetEraseMode(ui->cbEarseMode->currentIndex());
    uint32_t total = 0;
    uint32_t perLine = 0;
    usbSettingDlg->GetMultipleConfig(total, perLine);
    window->SetStationCount(static_cast<int>(total));
    window->SetNumPerLine(static_cast<int>(perLine));
    window->SetIndependentBurn(false);
    window->SetUsbDeviceInfo(UsbIdentity());
    window->SetStationUsbLocationsAndComs(comIndexes, usbLocations);
    LendMemoryImageTo(window);
    window->LayoutStations();
    window->show();
}

void BurnDlgComDfu::SlotMultipleBurnDlgClose()
{
    BurnDlg::SlotMultipleBurnDlgClose();
    if (ui) {
        ui->btnStartBurn->setEnabled(true);
    }
}

}  // namespace BurnDlg
