// The Wi-Fi window's working copy of the baud-switch frame, the frame through which the controller moves
// the link to the configured serial settings after the loader, and the serial settings dialog that
// edits it; the offer of the saved configuration shortly after start.
#include "windows/wifi/wifiburndlg.h"

#include "controllers/wifi/wififrames.h"
#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/crc.h"
#include "foundation/dataconvert.h"
#include "foundation/fwpkg_format.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace BurnDlg {
namespace {
// Where the frame is patched: baud rate in bytes 8 to 11, low byte first, four one-byte settings
// in 12 to 15, CRC in 16 and 17.
constexpr int kFrameBaudOffset = 8;
constexpr int kFrameDataBitsOffset = 12;
constexpr int kFrameStopBitsOffset = 13;
constexpr int kFrameParityOffset = 14;
constexpr int kFrameFlowCtrlOffset = 15;
constexpr int kFrameCrcOffset = 16;
constexpr int kDefaultBaud = 115200;
// Parity as the callers give it; the frame codes odd differently, as 1.
constexpr int kParityEven = 2;
constexpr int kParityOdd = 3;
const char* const kBaudKey = "setting_config/BAUD";
const char* const kDefaultLoadKey = "setting_config/DEFAULT_LOAD_CONFIG";

// One global buffer, patched in place: what is written here stays for later readers, including a
// later window.
uint8_t* WorkingFrame()
{
    return g_baudSwitchFrames[1];
}

// The CRC covers bytes 0 to 15, so its offset doubles as the length. Call this after the last
// change, or the CRC no longer matches the frame.
void RefreshFrameCrc()
{
    fwpkg::WriteLe16(WorkingFrame() + kFrameCrcOffset, Crc16Xmodem(WorkingFrame(), kFrameCrcOffset));
}
}  // namespace

void WifiBurnDlg::WriteBaudSwitchSerial(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    uint8_t* frame = WorkingFrame();
    // 115200 is 0x1C200 and is stored as 00 C2 01 00.
    fwpkg::WriteLe32(frame + kFrameBaudOffset, static_cast<uint32_t>(baud));
    frame[kFrameDataBitsOffset] = static_cast<uint8_t>(dataBits);
    frame[kFrameStopBitsOffset] = static_cast<uint8_t>(stopBits);
    // The board's parity byte: 2 even, 1 odd, 0 none.
    frame[kFrameParityOffset] = parity == kParityEven ? 2 : (parity == kParityOdd ? 1 : 0);
    frame[kFrameFlowCtrlOffset] = static_cast<uint8_t>(flowCtrl);
    RefreshFrameCrc();
}

// Changes the baud rate alone; data bits, stop bits, parity and flow control keep what the frame
// holds. A missing key gives 115200.
void WifiBurnDlg::LoadBaudFromChipSetting()
{
    if (transportKind == kTransportTcp) {
        return;
    }
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const int baud = settings.value(QLatin1String(kBaudKey), kDefaultBaud).toInt();
    fwpkg::WriteLe32(WorkingFrame() + kFrameBaudOffset, static_cast<uint32_t>(baud));
    RefreshFrameCrc();
}

// Takes the rate from the frame, not the dialog, so the frame must be updated first.
void WifiBurnDlg::SaveBaudToChipSetting()
{
    QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(WorkingFrame());
    settings.setValue(QLatin1String(kBaudKey), QString::number(line.baudRate));
    CommitSettings(settings);
}

// Fills the dialog afresh on each opening, with serial values from the frame and burn options from
// the active controller, so values left from an earlier opening are overwritten.
void WifiBurnDlg::SlotShowMenuSettings()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (comSettingDlg == nullptr) {
        comSettingDlg = new DiaglogComSetting(this);
    }
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(WorkingFrame());
    comSettingDlg->SetComSetting(line.baudRate, line.dataBits, line.stopBits, line.parity, line.flowControl);
    comSettingDlg->SetMultipleBurnSetting(burnCtrl->GetBurnNum(), burnCtrl->GetOneLineNum(),
                                          burnCtrl->GetIndependentBurn(), burnCtrl->GetReopenCom());
    comSettingDlg->SetResetAfterSuccess(burnCtrl->GetResetAfterSuccess());
    comSettingDlg->SetSwitchBaudRate(burnCtrl->GetSwitchBaudRateAfterLoader());
    comSettingDlg->SetPackageSize(burnCtrl->GetYmodemPackageSize());
    comSettingDlg->SetForceRead(burnCtrl->GetForceReadFlag());
    comSettingDlg->SetForceReadTime(burnCtrl->GetForceReadTime());
    comSettingDlg->LimitMultipleBurnForChip(g_currentChipTypeId);
    comSettingDlg->UpdateUi();
    // The dialog is reused, so without UniqueConnection each opening would add a connection and
    // one OK would run SlotSettingSuccess several times.
    connect(comSettingDlg.data(), &DiaglogComSetting::SignalSettingSuccess, this, &WifiBurnDlg::SlotSettingSuccess,
            Qt::UniqueConnection);
    // Over TCP the board keeps its serial settings: only the burn options can be changed.
    comSettingDlg->SetComSettingEnabled(transportKind != kTransportTcp);
    // show() does not wait; the values come back later through SlotSettingSuccess.
    comSettingDlg->show();
    comSettingDlg->raise();
}

// The serial values go into the frame before SaveBaudToChipSetting reads the rate back from it,
// and the burn options go to the active controller only.
void WifiBurnDlg::SlotSettingSuccess()
{
    if (burnCtrl == nullptr) {
        return;
    }
    if (comSettingDlg != nullptr) {
        int baud = 0;
        int dataBits = 0;
        int stopBits = 0;
        int parity = 0;
        int flowCtrl = 0;
        comSettingDlg->GetComSetting(baud, dataBits, stopBits, parity, flowCtrl);
        // The controller keeps connecting at 115200; the frame carries the chosen values to the board.
        WriteBaudSwitchSerial(baud, dataBits, stopBits, parity, flowCtrl);
        burnCtrl->SetForceReadFlag(comSettingDlg->GetForceRead());
        burnCtrl->SetYmodemPackageSize(comSettingDlg->GetPackageSize());
        burnCtrl->SetForceReadTime(comSettingDlg->GetForceReadTime());

        int totalNum = 0;
        int numPerLine = 0;
        bool independent = false;
        bool reopenCom = false;
        comSettingDlg->GetMultipleBurnSetting(totalNum, numPerLine, independent, reopenCom);
        bool resetAfterSuccess = false;
        comSettingDlg->GetResetAfterSuccess(resetAfterSuccess);
        bool switchAfterLoader = false;
        comSettingDlg->GetSwitchBaudRate(switchAfterLoader);
        burnCtrl->SetBurnNum(totalNum);
        burnCtrl->SetOneLineNum(numPerLine);
        burnCtrl->SetIndependentBurn(independent);
        burnCtrl->SetReopenCom(reopenCom);
        burnCtrl->SetResetAfterSuccess(resetAfterSuccess);
        burnCtrl->SetSwitchBaudRateAfterLoader(switchAfterLoader);
    }
    SaveBaudToChipSetting();
}

void WifiBurnDlg::SlotConfigTimerTimeOut()
{
    // The timer is still inside its own timeout here; it goes once control is back in the event loop.
    if (configTimer != nullptr) {
        // The box opened below runs its own event loop; a timer still ticking every 100 ms would
        // ask again while it is open.
        configTimer->stop();
        configTimer->deleteLater();
        // The timer stays a child of the window, so it is freed even if the window goes first.
        configTimer = nullptr;
    }
    OfferSavedConfiguration();
}

void WifiBurnDlg::OfferSavedConfiguration()
{
    if (!QFileInfo::exists(GetProductConfigPath(g_currentChipTypeId))) {
        return;
    }
    const QSettings chipSettings(GetChipSettingPath(), QSettings::IniFormat);
    const QString defaultLoadKey = QLatin1String(kDefaultLoadKey);
    // Only true skips the question. With DEFAULT_LOAD_CONFIG=false or no key the user is still
    // asked.
    const bool loadWithoutAsking =
        chipSettings.contains(defaultLoadKey) && chipSettings.value(defaultLoadKey).toBool();
    // The answer is the index of the button pressed: 0 is yes, the first one; any other result
    // loads nothing.
    if (loadWithoutAsking || ShowBox(platform::PromptIcon::Information, this, QStringLiteral("Embervox"),
                                     stringClass.loadExistingConfig, {stringClass.yes, stringClass.no}) == 0) {
        LoadProductConfig();
    }
}

}  // namespace BurnDlg
