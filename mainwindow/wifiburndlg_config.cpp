// The Wi-Fi window's saved configuration and its working copy of the baud-switch frame, the frame
// through which the controller moves the link to the configured serial settings after the loader.
#include "mainwindow/wifiburndlg.h"

#include "foundation/chiptype.h"
#include "foundation/crc.h"
#include "foundation/fwpkg_format.h"

#include <QSettings>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kFrameBaudOffset = 8;
constexpr int kFrameCrcOffset = 16;
constexpr int kDefaultBaud = 115200;
}  // namespace

void WifiBurnDlg::LoadBaudFromChipSetting()
{
    if (transportKind == kTransportTcp) {
        return;
    }
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const int baud = settings.value(QStringLiteral("setting_config/BAUD"), kDefaultBaud).toInt();
    uint8_t* frame = g_baudSwitchFrames[1];
    fwpkg::WriteLe32(frame + kFrameBaudOffset, static_cast<uint32_t>(baud));
    fwpkg::WriteLe16(frame + kFrameCrcOffset, Crc16Xmodem(frame, kFrameCrcOffset));
}

void WifiBurnDlg::SlotConfigTimerTimeOut()
{
    // The timer is still inside its own timeout here; it goes once control is back in the event loop.
    if (configTimer != nullptr) {
        configTimer->stop();
        configTimer->deleteLater();
        configTimer = nullptr;
    }
    OfferSavedConfiguration();
}

// The question "Load existing config?" and the loading come with the saved-configuration handling.
void WifiBurnDlg::OfferSavedConfiguration() {}

void WifiBurnDlg::SlotSaveConfig() {}

void WifiBurnDlg::SlotImportConfig() {}

}  // namespace BurnDlg
