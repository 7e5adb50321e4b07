// Saving the Wi-Fi window's configuration into the chip's "Embervox_config.ini" and the export copy.
// The file is updated in place, never emptied first: the multi-station window keeps groups of its own
// in it. Every value is written as decimal text.
#include "windows/wifi/wifiburndlg.h"

#include "controllers/wifi/wififrames.h"
#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

#include <QSettings>

namespace BurnDlg {
namespace {

// Never read back; kept for the files other tools expect.
const char* const kConfirmConnectSleepTimeout = "100";
const char* const kConfirmConnectWaitTimeout = "200";

QString Number(int value)
{
    return QString::number(value);
}

// The digits matter on the way back: LoadDlgConfig reads flags with toInt() != 0, and a text such
// as "true" would convert to 0 and so load as off.
QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// Runs the three writers in order and stops at the first that fails. Each one commits its own
// part, so after a false result the groups written earlier may already be in the file. False also
// comes back, with nothing written here, when ConfirmConfigSave declines.
bool WifiBurnDlg::SaveProductConfig()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    if (!ConfirmConfigSave(path)) {
        return false;
    }
    return SaveComConfig(path) && WriteFileConfig(path) && SaveDlgConfig(path);
}

// Without a window there is nothing to read, and the answer is true so that the && chain in
// SaveProductConfig goes on to the next writer.
bool WifiBurnDlg::SaveComConfig(const QString& path)
{
    if (ui == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    // The values come from the baud-switch frame, not from the link a connect opens, which starts
    // at 115200 and 8 data bits whatever is configured. All five keys belong together:
    // LoadComAndDlgConfig ignores the set if one is missing.
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]);
    settings.setValue(QStringLiteral("com_config/BAUD"), Number(line.baudRate));
    settings.setValue(QStringLiteral("com_config/DATABIT"), Number(line.dataBits));
    settings.setValue(QStringLiteral("com_config/STOPBIT"), Number(line.stopBits));
    settings.setValue(QStringLiteral("com_config/PARITY"), Number(line.parity));
    settings.setValue(QStringLiteral("com_config/FLOWCTRL"), Number(line.flowControl));
    const QString port = ui->comboBoxCom->currentText();
    settings.setValue(QStringLiteral("com_config/COM"), port);
    // The same text goes under both keys whatever the transport. The load sorts it out: IP_INFO is
    // used only over TCP and only if it holds a colon, so a saved "COM3" is never taken for an
    // address.
    settings.setValue(QStringLiteral("ip_config/IP_INFO"), port);
    return CommitSettings(settings);
}

bool WifiBurnDlg::SaveDlgConfig(const QString& path)
{
    if (ui == nullptr || burnCtrl == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("dlg_config"));
    settings.setValue(QStringLiteral("CHIP_TYPE"), Number(chipType));
    settings.setValue(QStringLiteral("DLG_BURN_NUM"), Number(burnCtrl->GetBurnNum()));
    settings.setValue(QStringLiteral("DLG_ONE_LINE_NUM"), Number(burnCtrl->GetOneLineNum()));
    settings.setValue(QStringLiteral("DLG_INDENPENDENT_BURN"), Flag(burnCtrl->GetIndependentBurn()));
    settings.setValue(QStringLiteral("REOPEN_COM"), Flag(burnCtrl->GetReopenCom()));
    settings.setValue(QStringLiteral("MULTIPLE_BURN"), Flag(multipleBurnActive));
    // Stored as the displayed text, not the index, because the load picks the entry by exact text.
    settings.setValue(QStringLiteral("ERASE_MODE"), ui->comBoxEarseMode->currentText());
    settings.setValue(QStringLiteral("CONFIRM_CONNECT_SLEEP_TIMEOUT"), QLatin1String(kConfirmConnectSleepTimeout));
    settings.setValue(QStringLiteral("CONFIRM_CONNECT_WAIT_TIMEOUT"), QLatin1String(kConfirmConnectWaitTimeout));
    settings.setValue(QStringLiteral("FORCE_READ_FLAG"), Flag(burnCtrl->GetForceReadFlag()));
    settings.setValue(QStringLiteral("YMODEM_PACKAGE_SIZE"), Number(burnCtrl->GetYmodemPackageSize()));
    settings.setValue(QStringLiteral("RESET_AFTER_SUCCESS"), Flag(burnCtrl->GetResetAfterSuccess()));
    settings.setValue(QStringLiteral("SWITCH_BAUD_RATE_AFTER_LOADER"), Flag(burnCtrl->GetSwitchBaudRateAfterLoader()));
    // The check state is stored as Qt's number, 2 for checked and 0 for unchecked. Flag would not
    // do here: CheckStateOf accepts only 2 as checked, so a "1" would load as unchecked.
    settings.setValue(QStringLiteral("AUTO_BURN"), Number(ui->checkBoxAutoBurn->checkState()));
    settings.setValue(QStringLiteral("AUTO_DISCONNECT"), Number(ui->checkBoxAutoDisconnect->checkState()));
    settings.endGroup();
    return CommitSettings(settings);
}

void WifiBurnDlg::SlotSaveConfig()
{
    if (!SaveProductConfig()) {
        AnswerMultipleBurnDlgConfigSaved(false);
        return;
    }
    // During a multi-station burn the save was answered to that window, and this takes the place
    // of the export offer.
    if (multipleBurnActive) {
        AnswerMultipleBurnDlgConfigSaved(true);
        return;
    }
    OfferConfigExport(GetProductConfigPath(g_currentChipTypeId));
}

}  // namespace BurnDlg
