// The USB DFU window opens the multi-station window (chip types 20 and 36): one station per configured
// station count, each tied to a USB port by a location of the family's "config_dfu/config.ini".
// Meanwhile the window does not burn by itself; the multi-station window's close gives Start back.
#include "windows/dfu/burndlgdfu.h"

#include "engine/burnctrl.h"
#include "foundation/configure_dir.h"
#include "mainwindow/multiburnopener.h"
#include "platform/appdir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace BurnDlg {

QStringList BurnDlgDfu::ReadStationLocations() const
{
    const QSettings dfuConfig(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_dfu/config.ini")),
                              QSettings::IniFormat);
    QStringList locations;
    const int stations = burnCtrl != nullptr ? burnCtrl->GetBurnNum() : 0;
    for (int i = 1; i <= stations; ++i) {
        const QString location =
            dfuConfig.value(QStringLiteral("USB_LOCATION_CONFIG/LOCATION%1").arg(i), QString()).toString();
        if (!location.isEmpty()) {
            locations.append(location);
        }
    }
    return locations;
}

void BurnDlgDfu::SlotBnClickedMultipleBurn()
{
    if (burnCtrl == nullptr || multipleBurnActive) {
        return;
    }
    if (RefuseWhileBusy()) {
        return;
    }
    PushCheckedFilesToCtrl();
    const QMap<int, BinFileInfo> files = CheckedFileMap();
    if (files.isEmpty()) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.noFileSelected,
                {stringClass.yes});
        return;
    }
    if (!IsMultipleBurnDlgAvailable()) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("Multi-station burning is not available in this build."));
        return;
    }
    const QStringList locations = ReadStationLocations();
    if (locations.size() < burnCtrl->GetBurnNum()) {
        ShowBox(platform::PromptIcon::Information, this, tr("warning"),
                tr("The configuration file holds fewer USB locations than stations. Please check!"));
    }
    multipleBurnActive = true;
    btnStartBurn->setEnabled(false);
    OpenMultipleBurnDlg(files);
}

void BurnDlgDfu::OpenMultipleBurnDlg(const QMap<int, BinFileInfo>& files)
{
    MultipleBurnDlgInterface* window = ReplaceMultipleBurnDlg();
    if (window == nullptr) {
        SlotMultipleBurnDlgClose();
        return;
    }
    window->SetChipType(chipType);
    window->SetContinuousBurn();
    window->SetBinFileMap(files);
    // Every station's burn record names the package its images come from.
    window->SetBurnFilePath(lineEditSeleteFile->text());
    window->SetIndependentBurn(burnCtrl->GetIndependentBurn());
    window->SetEraseMode(cbEarseMode->currentIndex());
    window->SetStationCount(burnCtrl->GetBurnNum());
    window->SetNumPerLine(burnCtrl->GetOneLineNum());
    window->SetUsbDeviceInfo(TypedDevice());
    window->SetStationUsbLocations(ReadStationLocations());
    LendMemoryImageTo(window);
    window->LayoutStations();
    window->show();
}

void BurnDlgDfu::SlotMultipleBurnDlgClose()
{
    BurnDlg::SlotMultipleBurnDlgClose();
    btnStartBurn->setEnabled(true);
}

}  // namespace BurnDlg
