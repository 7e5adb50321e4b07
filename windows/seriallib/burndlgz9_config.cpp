// The serial library window's saved configuration, the chip's "Embervox_config.ini": the serial values
// ("com_config"), the file table ("file_config") and the station and transfer settings ("dlg_config").
// The file is updated in place (the multi-station window keeps groups of its own in it); only
// "file_config" is rewritten whole, so a shorter table leaves no rows of a longer one behind. Every
// write is checked and a failure is shown; a copy goes through a temporary file renamed into place.
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/multiburnopener.h"
#include "platform/appdir.h"
#include "platform/processexit.h"
#include "ui_burndlgz9.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace BurnDlg {
namespace {
constexpr int kMaxConfigEntries = 1000;
// The block sizes the settings dialog offers this family.
constexpr int kSmallBlock = 4096;
constexpr int kLargeBlock = 20480;
constexpr int kLargeBlockChipType = 6;

QString FileKey(const char* name, int n)
{
    return QStringLiteral("file_config/") + QLatin1String(name) + QString::number(n);
}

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

void BurnDlgZ9::SlotConfigTimerTimeOut()
{
    if (configTimer == nullptr) {
        return;
    }
    // The timer is inside its own timeout here; it goes once control is back in the event loop.
    configTimer->stop();
    configTimer->deleteLater();
    configTimer = nullptr;
    if (QFileInfo::exists(GetProductConfigPath(g_currentChipTypeId)) &&
        ShowBox(platform::PromptIcon::Information, this, tr("Embervox"), stringClass.loadExistingConfig,
                {stringClass.yes, stringClass.no}) == 0) {
        LoadConfig();
    }
}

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
    QSettings settings(path, QSettings::IniFormat);
    QMap<int, BinFileInfo> rows;
    for (int n = 0; n < kMaxConfigEntries; ++n) {
        BinFileInfo info;
        if (!ReadFileInfoFromConfig(settings, n, info)) {
            break;
        }
        rows.insert(n, info);
    }
    if (binFileModel == nullptr) {
        return;
    }
    binFileModel->SetFileInfoMap(rows);
    QMap<int, bool> checks;
    for (int n = 0; n < kMaxConfigEntries; ++n) {
        const QString key = FileKey("FILE_CHECK", n);
        if (!settings.contains(key)) {
            break;
        }
        checks.insert(n, settings.value(key).toBool());
    }
    binFileModel->SetCheckMap(checks);
    ui->lineEditSeleteFile->setText(rows.value(0).filePath);
}

bool BurnDlgZ9::SaveConfigFile()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    if (QFileInfo::exists(path) &&
        ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.overwriteExistingConfig,
                {stringClass.yes, stringClass.no}) != 0) {
        return false;
    }
    {
        const QSettings probe(path, QSettings::IniFormat);
        if (!probe.isWritable()) {
            ReportWriteFailure(path);
            return false;
        }
    }
    return SaveComConfig(path) && SaveFileConfig(path) && SaveDlgConfig(path);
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

bool BurnDlgZ9::SaveFileConfig(const QString& path)
{
    if (binFileModel == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.remove(QStringLiteral("file_config"));
    const QMap<int, BinFileInfo> rows = binFileModel->CopyFileInfoMap();
    int n = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it, ++n) {
        const BinFileInfo& row = it.value();
        settings.setValue(FileKey("FILE_CHECK", n),
                          binFileModel->IsRowChecked(n) ? QStringLiteral("1") : QStringLiteral("0"));
        settings.setValue(FileKey("FILE_PATH", n), row.filePath);
        settings.setValue(FileKey("FILE_NAME", n), row.fileName);
        settings.setValue(FileKey("FILE_INDEX", n), row.fileIndex);
        settings.setValue(FileKey("FILE_SIZE", n), row.fileSize);
        settings.setValue(FileKey("BURN_ADDR", n), row.burnAddr);
        settings.setValue(FileKey("BURN_SIZE", n), row.burnSize);
        settings.setValue(FileKey("FILE_TYPE", n), QString::number(row.fileType));
    }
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
    MultipleBurnDlgInterface* stations = multipleBurnOpen ? ActiveMultipleBurnDlg() : nullptr;
    const bool saved = SaveConfigFile();
    if (stations != nullptr) {
        // The multi-station window asked: it hears whether the file was written, and no export is offered.
        stations->SetDlgConfigSaved(saved);
        return;
    }
    if (saved) {
        OfferConfigExport(GetProductConfigPath(g_currentChipTypeId));
    }
}

void BurnDlgZ9::OfferConfigExport(const QString& savedPath)
{
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.outputConfigFile,
                {stringClass.yes, stringClass.no}) != 0) {
        return;
    }
    const QString target =
        platform::Prompt().SaveFileName(this, tr("Select File"), QString(), stringClass.configFilesFilter);
    if (target.isEmpty() || target == savedPath || IsSameConfigFile(target, savedPath)) {
        return;
    }
    if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
        return;
    }
    CopyConfigFile(savedPath, target);
}

void BurnDlgZ9::SlotImportConfig()
{
    if (RefuseWhileRunning()) {
        return;
    }
    const QString currentPath = GetProductConfigPath(g_currentChipTypeId);
    const QString chosen =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.configFilesFilter);
    if (chosen.isEmpty() || chosen == currentPath) {
        return;
    }
    int chipTypeId = 0;
    if (!ReadConfigChipType(chosen, chipTypeId)) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("The configuration belongs to a chip type this program does not know."), {stringClass.ok});
        return;
    }
    const QString target = chipTypeId == g_currentChipTypeId ? currentPath : GetProductConfigPath(chipTypeId);
    if (!IsSameConfigFile(chosen, target)) {
        // The question is about the file really replaced: the saved configuration of the file's chip.
        if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
            return;
        }
        if (!CopyConfigFile(chosen, target)) {
            return;
        }
    }
    if (chipTypeId != g_currentChipTypeId) {
        if (StoreStartChipType(chipTypeId)) {
            ExitApp(platform::kRestartExitCode);
        }
        return;
    }
    LoadConfig();
}

bool BurnDlgZ9::ReadConfigChipType(const QString& path, int& chipTypeId)
{
    const QSettings settings(path, QSettings::IniFormat);
    const QString key = DlgKey("CHIP_TYPE");
    if (!settings.contains(key)) {
        chipTypeId = g_currentChipTypeId;
        return true;
    }
    bool isNumber = false;
    chipTypeId = settings.value(key).toString().trimmed().toInt(&isNumber);
    return isNumber && !ChipIdToName(chipTypeId).isEmpty();
}

bool BurnDlgZ9::StoreStartChipType(int chipTypeId)
{
    QSettings settings(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_chip_type.ini")),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("ChipType/CurrentChipTypeId"), QString::number(chipTypeId));
    return CommitSettings(settings);
}

bool BurnDlgZ9::ConfirmOverwriteConfig()
{
    return ShowBox(platform::PromptIcon::Warning, nullptr, QString(), stringClass.overwriteExistingConfig,
                   {stringClass.yes, stringClass.no}) == 0;
}

bool BurnDlgZ9::CopyConfigFile(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error, stringClass.failedToReadFile.arg(source),
                {stringClass.ok});
        return false;
    }
    const QByteArray content = input.readAll();
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly) || output.write(content) != content.size() || !output.commit()) {
        ReportWriteFailure(target);
        return false;
    }
    return true;
}

bool BurnDlgZ9::IsSameConfigFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return first.absoluteFilePath() == second.absoluteFilePath();
}

bool BurnDlgZ9::CommitSettings(QSettings& settings)
{
    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        ReportWriteFailure(settings.fileName());
        return false;
    }
    return true;
}

void BurnDlgZ9::ReportWriteFailure(const QString& path)
{
    qWarning().noquote() << "Cannot write" << path;
    ShowBox(platform::PromptIcon::Warning, this, stringClass.error, stringClass.failedToWriteFile.arg(path),
            {stringClass.ok});
}

}  // namespace BurnDlg
