// The COM-then-DFU window's saved configuration, the chip's "Embervox_config.ini": the station counts
// ("usb_config"), the file table ("file_config") and the window's fields ("dlg_config"). A missing key
// keeps what the window has; counts stay inside the USB settings' ranges; Save As replaces a file only
// once the new one is completely written.
#include "windows/comdfu/burndlgcomdfu.h"

#include "engine/burnctrl.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comportchoice.h"
#include "mainwindow/diaglogusbsetting.h"
#include "ui_burndlgcomdfu.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>

namespace BurnDlg {
namespace {
QString DlgKey(const char* name)
{
    return QStringLiteral("dlg_config/") + QLatin1String(name);
}

QString UsbKey(const char* name)
{
    return QStringLiteral("usb_config/") + QLatin1String(name);
}

// The result goes into value only when the trimmed text parses as a decimal int. A missing key or
// text such as "abc" leaves the caller's preset in place, so callers must fill value first.
bool ReadInt(const QSettings& settings, const QString& key, int& value)
{
    bool isNumber = false;
    const int read = settings.value(key).toString().trimmed().toInt(&isNumber);
    if (isNumber) {
        value = read;
    }
    return isNumber;
}
}  // namespace

void BurnDlgComDfu::LoadConfig()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    if (!QFileInfo::exists(path)) {
        return;
    }
    LoadUsbConfig(path);
    LoadDlgConfig(path);
    LoadFileConfig(path);
}

// Needs a controller as well as the dialog, because both hold the station counts. A file without
// the "usb_config" group changes neither.
void BurnDlgComDfu::LoadUsbConfig(const QString& path)
{
    if (burnCtrl == nullptr) {
        return;
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (!settings.childGroups().contains(QStringLiteral("usb_config"))) {
        return;
    }
    uint32_t heldTotal = 0;
    uint32_t heldPerLine = 0;
    // The counts the dialog holds now are the defaults for a key that is missing or not a number.
    usbSettingDlg->GetMultipleConfig(heldTotal, heldPerLine);
    int total = static_cast<int>(heldTotal);
    int perLine = static_cast<int>(heldPerLine);
    ReadInt(settings, UsbKey("TOTAL_NUM"), total);
    ReadInt(settings, UsbKey("NUM_PER_LINE"), perLine);
    // A hand-edited file can hold any number: TOTAL_NUM=50 becomes 20 stations, and NUM_PER_LINE=2
    // becomes 4.
    total = std::clamp(total, int(kMinStations), int(kMaxStations));
    perLine = std::clamp(perLine, int(kMinPerLine), int(kMaxPerLine));
    usbSettingDlg->SetMultipleConfig(total, perLine);
    usbSettingDlg->UpdateUi();
    // The controller gets the same figures as the dialog. Opening the multi-station window reads
    // the station mapping by the controller's count but lays out the stations by the dialog's, so
    // the two must agree.
    burnCtrl->SetBurnNum(total);
    burnCtrl->SetOneLineNum(perLine);
}

void BurnDlgComDfu::LoadDlgConfig(const QString& path)
{
    if (!ui || burnCtrl == nullptr) {
        return;
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (!settings.childGroups().contains(QStringLiteral("dlg_config"))) {
        return;
    }
    // Testing for the key tells a missing entry from one saved empty: a missing one keeps the
    // field, an empty one clears it, and the start check then refuses the empty id.
    if (settings.contains(DlgKey("VID"))) {
        ui->leVid->setText(settings.value(DlgKey("VID")).toString());
    }
    if (settings.contains(DlgKey("PID"))) {
        ui->lePid->setText(settings.value(DlgKey("PID")).toString());
    }
    if (settings.contains(DlgKey("ERASE_MODE"))) {
        // Through the change handler: the controller takes the mode, or a run refuses it.
        ComPortChoice::SelectExact(ui->cbEarseMode, settings.value(DlgKey("ERASE_MODE")).toString());
    }
    if (settings.contains(DlgKey("COM"))) {
        ComPortChoice::SelectExact(ui->comboBoxCom, settings.value(DlgKey("COM")).toString());
    }
}

// Table rows, their checks and the path field are replaced together, with no test for the group
// first. Without a row 0, value(0) yields a default entry instead of failing. StartBurn later
// requires the path in this field to exist.
void BurnDlgComDfu::LoadFileConfig(const QString& path)
{
    if (binFileModel == nullptr) {
        return;
    }
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    ReadFileConfig(path, rows, checks);
    binFileModel->SetFileInfoMap(rows);
    binFileModel->SetCheckMap(checks);
    ui->lineEditSeleteFile->setText(rows.value(0).filePath);
}

// QSettings keeps the keys already in an existing file, so the three writers can each add their
// own group to the same path.
bool BurnDlgComDfu::SaveUsbConfig(const QString& path)
{
    uint32_t total = 0;
    uint32_t perLine = 0;
    usbSettingDlg->GetMultipleConfig(total, perLine);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(UsbKey("TOTAL_NUM"), QString::number(total));
    settings.setValue(UsbKey("NUM_PER_LINE"), QString::number(perLine));
    return CommitSettings(settings);
}

bool BurnDlgComDfu::SaveDlgConfig(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(DlgKey("CHIP_TYPE"), QString::number(chipType));
    // Erase mode and port are stored as the text shown, not as an index, because LoadDlgConfig
    // selects them by that text.
    settings.setValue(DlgKey("ERASE_MODE"), ui->cbEarseMode->currentText());
    settings.setValue(DlgKey("COM"), ui->comboBoxCom->currentText());
    settings.setValue(DlgKey("VID"), ui->leVid->text());
    settings.setValue(DlgKey("PID"), ui->lePid->text());
    return CommitSettings(settings);
}

// Stops at the first part that fails, so false can leave a partly written file at path.
bool BurnDlgComDfu::SaveConfigTo(const QString& path)
{
    return SaveUsbConfig(path) && WriteFileConfig(path) && SaveDlgConfig(path);
}

void BurnDlgComDfu::SlotSaveConfig()
{
    if (!ui) {
        return;
    }
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    // A declined confirmation skips the write and counts as not saved.
    const bool saved = ConfirmConfigSave(path) && SaveConfigTo(path);
    // The multi-station window, when it asked, hears whether the file was written.
    AnswerMultipleBurnDlgConfigSaved(saved);
}

void BurnDlgComDfu::SlotSaveAsConfig()
{
    if (!ui) {
        return;
    }
    const QString target = AskConfigSaveAsPath(this, tr("Select File"), stringClass.configFilesFilter);
    if (target.isEmpty()) {
        return;
    }
    if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
        return;
    }
    // Written beside the target and put in its place whole: a failed write keeps the old file.
    QTemporaryFile scratch(QFileInfo(target).absolutePath() + QStringLiteral("/.config-XXXXXX.ini"));
    // Opening creates the file and settles its real name, which fileName() needs below.
    if (!scratch.open()) {
        ReportWriteFailure(target);
        return;
    }
    // Closing keeps the file on disk for the writers to reopen by name; it is removed when scratch
    // goes out of scope.
    scratch.close();
    if (SaveConfigTo(scratch.fileName())) {
        CopyConfigFile(scratch.fileName(), target);
    }
}

void BurnDlgComDfu::SlotImportConfig()
{
    if (RefuseWhileBusy()) {
        return;
    }
    // LoadConfig rereads the current chip's own configuration file, so it runs only for the
    // outcome that asks for it.
    if (ImportConfigFile() == ImportOutcome::LoadCurrent) {
        LoadConfig();
    }
}

}  // namespace BurnDlg
