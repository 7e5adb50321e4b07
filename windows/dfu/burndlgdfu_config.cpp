// The USB DFU window's saved configuration in the chip's "Embervox_config.ini": the station counts
// (usb_config), the file table (file_config, rewritten whole) and the window's choices (dlg_config).
// Save updates the file in place, so groups the window does not write stay; Save As writes a file
// whole and replaces the chosen one only once it is complete; Import goes through the base window.
#include "windows/dfu/burndlgdfu.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/comportchoice.h"
#include "mainwindow/diaglogusbsetting.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace BurnDlg {
namespace {
const char* const kUsbGroup = "usb_config";
const char* const kDlgGroup = "dlg_config";
constexpr int kIndependentChipType = 20;

QString ProductConfigPath()
{
    return GetProductConfigPath(g_currentChipTypeId);
}
}  // namespace

// ---- Saving ------------------------------------------------------------------------------------------

bool BurnDlgDfu::SaveUsbConfig(QSettings& settings) const
{
    if (usbSettingDlg == nullptr) {
        return false;
    }
    uint32_t total = 0;
    uint32_t perLine = 0;
    usbSettingDlg->GetMultipleConfig(total, perLine);
    settings.beginGroup(QLatin1String(kUsbGroup));
    settings.setValue(QStringLiteral("TOTAL_NUM"), static_cast<int>(total));
    settings.setValue(QStringLiteral("NUM_PER_LINE"), static_cast<int>(perLine));
    settings.endGroup();
    return true;
}

void BurnDlgDfu::SaveDlgConfig(QSettings& settings) const
{
    settings.beginGroup(QLatin1String(kDlgGroup));
    settings.setValue(QStringLiteral("CHIP_TYPE"), QString::number(chipType));
    settings.setValue(QStringLiteral("ERASE_MODE"), cbEarseMode->currentText());
    // The mode's own name, whatever the interface language: the file must load in either.
    settings.setValue(QStringLiteral("DFU_MODE"), ModeName(dfuMode));
    settings.setValue(QStringLiteral("USB_PORT"), comboBoxCom->currentText());
    settings.setValue(QStringLiteral("VID"), leVid->text());
    settings.setValue(QStringLiteral("PID"), lePid->text());
    settings.endGroup();
}

bool BurnDlgDfu::SaveConfigTo(const QString& path)
{
    {
        QSettings settings(path, QSettings::IniFormat);
        SaveUsbConfig(settings);
        SaveDlgConfig(settings);
        if (!CommitSettings(settings)) {
            return false;
        }
    }
    return WriteFileConfig(path);
}

void BurnDlgDfu::SlotSaveConfig()
{
    const QString path = ProductConfigPath();
    const bool saved = ConfirmConfigSave(path) && SaveConfigTo(path);
    AnswerMultipleBurnDlgConfigSaved(saved);
}

void BurnDlgDfu::SlotSaveAsConfig()
{
    const QString target = AskConfigSaveAsPath(this, BurnDlg::tr("Select File"), stringClass.configFilesFilter);
    if (target.isEmpty()) {
        return;
    }
    if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
        return;
    }
    // The file is written whole (keys of an older file go) but replaces the old one only when complete.
    QTemporaryDir drafts;
    const QString draft = drafts.filePath(QStringLiteral("config.ini"));
    if (!drafts.isValid() || !SaveConfigTo(draft)) {
        ReportWriteFailure(target);
        return;
    }
    CopyConfigFile(draft, target);
}

void BurnDlgDfu::SlotImportConfig()
{
    if (RefuseWhileBusy()) {
        return;
    }
    if (ImportConfigFile() == ImportOutcome::LoadCurrent) {
        LoadConfig();
    }
}

// ---- Loading -----------------------------------------------------------------------------------------

void BurnDlgDfu::LoadConfig()
{
    LoadConfig(ProductConfigPath());
}

void BurnDlgDfu::LoadConfig(const QString& path)
{
    LoadUsbConfig(path);
    LoadDlgConfig(path);
    LoadFileConfig(path);
}

void BurnDlgDfu::LoadUsbConfig(const QString& path)
{
    const QSettings settings(path, QSettings::IniFormat);
    if (burnCtrl == nullptr || !settings.childGroups().contains(QLatin1String(kUsbGroup))) {
        return;
    }
    int total = settings.value(QStringLiteral("usb_config/TOTAL_NUM")).toInt();
    int perLine = settings.value(QStringLiteral("usb_config/NUM_PER_LINE")).toInt();
    if (HasStations()) {
        // A hand-edited count must not make hundreds of stations, each with its controller and thread.
        total = std::clamp(total, kMinStations, kMaxStations);
        perLine = std::clamp(perLine, kMinPerLine, kMaxPerLine);
    }
    if (usbSettingDlg != nullptr) {
        usbSettingDlg->SetMultipleConfig(total, perLine);
        usbSettingDlg->UpdateUi();
    }
    ApplyStationCounts(total, perLine);
}

void BurnDlgDfu::ApplyStationCounts(int total, int perLine)
{
    burnCtrl->SetBurnNum(total);
    burnCtrl->SetOneLineNum(perLine);
    if (chipType == kIndependentChipType) {
        burnCtrl->SetIndependentBurn(total == 1);
    }
}

void BurnDlgDfu::LoadDlgConfig(const QString& path)
{
    const QSettings settings(path, QSettings::IniFormat);
    if (burnCtrl == nullptr || !settings.childGroups().contains(QLatin1String(kDlgGroup))) {
        return;
    }
    leVid->setText(settings.value(QStringLiteral("dlg_config/VID")).toString());
    lePid->setText(settings.value(QStringLiteral("dlg_config/PID")).toString());
    QString modeName = settings.value(QStringLiteral("dlg_config/DFU_MODE")).toString();
    if (HasStations()) {
        // The change handler applies the mode (and is refused while a run is in progress).
        ComPortChoice::SelectExact(cbEarseMode, settings.value(QStringLiteral("dlg_config/ERASE_MODE")).toString());
        modeName = ModeName(kModeAutoDfu);
    }
    for (int i = 0; i < cbDfuMode->count(); ++i) {
        if (ModeName(cbDfuMode->itemData(i).toInt()) == modeName) {
            cbDfuMode->setCurrentIndex(i);
            break;
        }
    }
    ComPortChoice::SelectExact(comboBoxCom, settings.value(QStringLiteral("dlg_config/USB_PORT")).toString());
}

void BurnDlgDfu::LoadFileConfig(const QString& path)
{
    if (binFileModel == nullptr) {
        return;
    }
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    ReadFileConfig(path, rows, checks);
    // The rows now come from files: a package decrypted for the previous table must not stand in for them.
    DropMemoryImage();
    binFileModel->SetCheckMap(checks);
    binFileModel->SetFileInfoMap(rows);
    lineEditSeleteFile->setText(rows.value(0).filePath);
}

// ---- Station counts ----------------------------------------------------------------------------------

void BurnDlgDfu::SlotShowMenuSettings()
{
    if (usbSettingDlg == nullptr) {
        return;
    }
    connect(usbSettingDlg.get(), &DiaglogUSBSetting::SignalSettingSuccess, this, &BurnDlgDfu::SlotSettingSuccess,
            Qt::UniqueConnection);
    usbSettingDlg->show();
    usbSettingDlg->raise();
}

void BurnDlgDfu::SlotSettingSuccess()
{
    if (burnCtrl == nullptr || usbSettingDlg == nullptr) {
        return;
    }
    uint32_t total = 0;
    uint32_t perLine = 0;
    usbSettingDlg->GetMultipleConfig(total, perLine);
    ApplyStationCounts(static_cast<int>(total), static_cast<int>(perLine));
}

}  // namespace BurnDlg
