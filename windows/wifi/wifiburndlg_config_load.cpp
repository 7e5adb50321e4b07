// Loading the Wi-Fi window's saved configuration: serial settings into the baud-switch frame, the port,
// the burn options and check boxes, then the file table with its check marks. A group counts only
// under its exact name; inside a group a missing key reads as 0, false or an empty text.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comportchoice.h"
#include "ui_wifiburndlg.h"

#include <QSettings>
#include <algorithm>

namespace BurnDlg {
namespace {

constexpr int kMaxYmodemPackageSize = 40960;

// The serial settings dialog's station ranges: chip types 16, 20, 36, 38 and 40 burn at most 16
// stations, 4 to 8 in a line; the others 1 to 20, 1 to 10 in a line.
struct StationRange {
    int minTotal;
    int maxTotal;
    int minPerLine;
    int maxPerLine;
};

StationRange StationRangeFor(int chipType)
{
    const bool limited = chipType == 16 || chipType == 20 || chipType == 36 || chipType == 38 || chipType == 40;
    return limited ? StationRange{1, 16, 4, 8} : StationRange{1, 20, 1, 10};
}

QString DlgKey(const char* name)
{
    return QStringLiteral("dlg_config/") + QLatin1String(name);
}

Qt::CheckState CheckStateOf(int value)
{
    // The two-state boxes know only checked (2) and unchecked.
    return value == Qt::Checked ? Qt::Checked : Qt::Unchecked;
}

}  // namespace

void WifiBurnDlg::LoadProductConfig()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    LoadComAndDlgConfig(path);
    LoadFileConfig(path);
}

void WifiBurnDlg::LoadComAndDlgConfig(const QString& path)
{
    if (ui == nullptr || burnCtrl == nullptr) {
        return;
    }
    const QSettings settings(path, QSettings::IniFormat);
    const QStringList groups = settings.childGroups();
    if (groups.contains(QStringLiteral("com_config"))) {
        static const char* const kSerialKeys[] = {"BAUD", "DATABIT", "STOPBIT", "PARITY", "FLOWCTRL"};
        int values[5] = {};
        bool complete = true;
        for (int i = 0; i < 5; ++i) {
            const QString key = QStringLiteral("com_config/") + QLatin1String(kSerialKeys[i]);
            complete = complete && settings.contains(key);
            values[i] = settings.value(key).toInt();
        }
        // Over TCP the board keeps its serial settings; half a set would be no setting at all.
        if (transportKind == kTransportCom && complete) {
            WriteBaudSwitchSerial(values[0], values[1], values[2], values[3], values[4]);
        }
        ComPortChoice::SelectExact(ui->comboBoxCom, settings.value(QStringLiteral("com_config/COM")).toString());
    }
    if (transportKind == kTransportTcp && groups.contains(QStringLiteral("ip_config"))) {
        const QString address = settings.value(QStringLiteral("ip_config/IP_INFO")).toString();
        if (address.contains(QLatin1Char(':'))) {
            ui->comboBoxCom->setEditText(address);
        }
    }
    LoadDlgConfig(settings);
}

void WifiBurnDlg::LoadDlgConfig(const QSettings& settings)
{
    if (ui == nullptr || burnCtrl == nullptr || !settings.childGroups().contains(QStringLiteral("dlg_config"))) {
        return;
    }
    auto intValue = [&settings](const char* name) { return settings.value(DlgKey(name)).toInt(); };

    burnCtrl->SetIndependentBurn(intValue("DLG_INDENPENDENT_BURN") != 0);
    burnCtrl->SetResetAfterSuccess(intValue("RESET_AFTER_SUCCESS") != 0);
    burnCtrl->SetSwitchBaudRateAfterLoader(intValue("SWITCH_BAUD_RATE_AFTER_LOADER") != 0);
    // Without a usable size the controller keeps its own: a size of 0 would send nothing.
    bool isNumber = false;
    const int packageSize = settings.value(DlgKey("YMODEM_PACKAGE_SIZE")).toInt(&isNumber);
    if (isNumber && packageSize > 0) {
        burnCtrl->SetYmodemPackageSize(std::min(packageSize, kMaxYmodemPackageSize));
    }
    // A changed index runs the erase-mode change, which re-applies the default check marks.
    ComPortChoice::SelectExact(ui->comBoxEarseMode, settings.value(DlgKey("ERASE_MODE")).toString());
    // The boxes' state-change handlers copy the states into the window and the controllers.
    ui->checkBoxAutoBurn->setCheckState(CheckStateOf(intValue("AUTO_BURN")));
    ui->checkBoxAutoDisconnect->setCheckState(CheckStateOf(intValue("AUTO_DISCONNECT")));
    burnCtrl->SetReopenCom(intValue("REOPEN_COM") != 0);
    // A hand-edited count must not start hundreds of stations: the dialog's ranges hold here too.
    const StationRange range = StationRangeFor(g_currentChipTypeId);
    burnCtrl->SetBurnNum(std::clamp(intValue("DLG_BURN_NUM"), range.minTotal, range.maxTotal));
    burnCtrl->SetOneLineNum(std::clamp(intValue("DLG_ONE_LINE_NUM"), range.minPerLine, range.maxPerLine));
}

void WifiBurnDlg::LoadFileConfig(const QString& path)
{
    if (ui == nullptr || binFileModel == nullptr) {
        return;
    }
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    ReadFileConfig(path, rows, checks);
    // The rows now come from files: a package decrypted for the previous table must not stand in for them.
    DropMemoryImage();
    binFileModel->SetFileInfoMap(rows);
    binFileModel->SetCheckMap(checks);
    ui->lineEditSeleteFile->setText(rows.value(0).filePath);
}

}  // namespace BurnDlg
