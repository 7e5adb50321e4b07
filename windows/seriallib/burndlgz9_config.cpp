// The serial library window's saved configuration, the chip's "Embervox_config.ini": the serial values
// ("com_config"), the file table ("file_config") and the station and transfer settings ("dlg_config").
// The file is updated in place (the multi-station window keeps groups of its own in it); only
// "file_config" is rewritten whole, so a shorter table leaves no rows of a longer one behind. Every
// write is checked and a failure is shown; a copy goes through a temporary file renamed into place.
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/multiburnopener.h"
#include "ui_burndlgz9.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace BurnDlg {
namespace {
// The block sizes the settings dialog offers this family.
constexpr int kSmallBlock = 4096;
constexpr int kLargeBlock = 20480;
constexpr int kLargeBlockChipType = 6;

QString DlgKey(const char* name)
{
    return QStringLiteral("dlg_config/") + QLatin1String(name);
}

// A saved number, or nothing when the key is missing or holds no number.
bool ReadInt(const QSettings& settings, const QString& key, int& value)
{
    if (!settings.contains(key)) {
        return false;
    }
    bool isNumber = false;
    const int read = settings.value(key).toString().trimmed().toInt(&isNumber);
    if (isNumber) {
        value = read;
    }
    return isNumber;
}
}  // namespace

void BurnDlgZ9::LoadConfig()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    // Without a saved configuration the controller keeps its own values.
    if (!QFileInfo::exists(path)) {
        return;
    }
    LoadDlgConfig(path);
    LoadFileConfig(path);
}

void BurnDlgZ9::LoadDlgConfig(const QString& path)
{
    if (burnCtrl == nullptr) {
        return;
    }
    const QSettings settings(path, QSettings::IniFormat);
    static const char* const kSerialKeys[] = {"BAUD", "DATABIT", "STOPBIT", "PARITY", "FLOWCTRL"};
    int serial[5] = {};
    bool complete = true;
    for (int i = 0; i < 5; ++i) {
        complete = ReadInt(settings, QStringLiteral("com_config/") + QLatin1String(kSerialKeys[i]), serial[i]) &&
                   complete;
    }
    if (complete) {
        burnCtrl->SetComParams(serial[0], serial[1], serial[2], serial[3], serial[4]);
    }
    // A missing key keeps the controller's value; counts stay inside the settings dialog's ranges.
    int value = 0;
    if (ReadInt(settings, DlgKey("RESET_AFTER_SUCCESS"), value)) {
        burnCtrl->SetResetAfterSuccess(value != 0);
    }
    if (ReadInt(settings, DlgKey("DLG_BURN_NUM"), value)) {
        burnCtrl->SetBurnNum(std::clamp(value, int(kMinStations), int(kMaxStations)));
    }
    if (ReadInt(settings, DlgKey("DLG_ONE_LINE_NUM"), value)) {
        burnCtrl->SetOneLineNum(std::clamp(value, int(kMinPerLine), int(kMaxPerLine)));
    }
    if (ReadInt(settings, DlgKey("YMODEM_PACKAGE_SIZE"), value) &&
        (value == kSmallBlock || (value == kLargeBlock && chipType == kLargeBlockChipType))) {
        burnCtrl->SetYmodemPackageSize(value);
    }
}

void BurnDlgZ9::LoadFileConfig(const QString& path)
{
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    ReadFileConfig(path, rows, checks);
    if (binFileModel == nullptr) {
        return;
    }
    binFileModel->SetFileInfoMap(rows);
    binFileModel->SetCheckMap(checks);
    ui->lineEditSeleteFile->setText(rows.value(0).filePath);
}

bool BurnDlgZ9::SaveConfigFile()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    return ConfirmConfigSave(path) && SaveComConfig(path) && WriteFileConfig(path) && SaveDlgConfig(path);
}

bool BurnDlgZ9::SaveComConfig(const QString& path)
{
    if (burnCtrl == nullptr) {
        return true;
    }
    int values[5] = {};
    burnCtrl->GetComParams(values[0], values[1], values[2], values[3], values[4]);
    QSettings settings(path, QSettings::IniFormat);
    static const char* const kSerialKeys[] = {"BAUD", "DATABIT", "STOPBIT", "PARITY", "FLOWCTRL"};
    for (int i = 0; i < 5; ++i) {
        settings.setValue(QStringLiteral("com_config/") + QLatin1String(kSerialKeys[i]), QString::number(values[i]));
    }
    settings.setValue(QStringLiteral("com_config/COM"), ui->comboBoxCom->currentText());
    return CommitSettings(settings);
}

bool BurnDlgZ9::SaveDlgConfig(const QString& path)
{
    if (burnCtrl == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(DlgKey("CHIP_TYPE"), QString::number(chipType));
    settings.setValue(DlgKey("YMODEM_PACKAGE_SIZE"), QString::number(burnCtrl->GetYmodemPackageSize()));
    settings.setValue(DlgKey("RESET_AFTER_SUCCESS"),
                      burnCtrl->GetResetAfterSuccess() ? QStringLiteral("1") : QStringLiteral("0"));
    settings.setValue(DlgKey("DLG_BURN_NUM"), QString::number(burnCtrl->GetBurnNum()));
    settings.setValue(DlgKey("DLG_ONE_LINE_NUM"), QString::number(burnCtrl->GetOneLineNum()));
    return CommitSettings(settings);
}

void BurnDlgZ9::SlotSaveConfig()
{
    const bool saved = SaveConfigFile();
    if (multipleBurnOpen && ActiveMultipleBurnDlg() != nullptr) {
        // The multi-station window asked: it hears whether the file was written, and no export is offered.
        AnswerMultipleBurnDlgConfigSaved(saved);
        return;
    }
    if (saved) {
        OfferConfigExport(GetProductConfigPath(g_currentChipTypeId));
    }
}

void BurnDlgZ9::SlotImportConfig()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (ImportConfigFile() == ImportOutcome::LoadCurrent) {
        LoadConfig();
    }
}

}  // namespace BurnDlg
