// Saving the Wi-Fi window's configuration into the chip's "Embervox_config.ini" and the export copy.
// The file is updated in place, never emptied first: the multi-station window keeps groups of its own
// in it. Every value is written as decimal text.
#include "mainwindow/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "engine/wifi/wififrames.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "ui_wifiburndlg.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The row number is appended without a separator: "BURN_ADDR" and 2 give "file_config/BURN_ADDR2".
QString FileKey(const char* name, int n)
{
    return QStringLiteral("file_config/") + QLatin1String(name) + QString::number(n);
}

}  // namespace

// Asks before replacing an existing file, probes it, then runs the three savers in turn. Each
// saver commits on its own, so a failure in the second one leaves the first one's values in the
// file; the chain stops there and the user sees one failure box, not three.
bool WifiBurnDlg::SaveProductConfig()
{
    const QString path = GetProductConfigPath(g_currentChipTypeId);
    // ShowBox answers with the index of the chosen button, so 0 is yes and any other result
    // cancels the save.
    if (QFileInfo::exists(path) &&
        ShowBox(platform::PromptIcon::Information, this, stringClass.information,
                stringClass.overwriteExistingConfig, {stringClass.yes, stringClass.no}) != 0) {
        return false;
    }
    {
        // Probing first reports a read-only file before any value is written. The block ends the
        // probe before the savers open the same path.
        const QSettings probe(path, QSettings::IniFormat);
        if (!probe.isWritable()) {
            ReportWriteFailure(path);
            return false;
        }
    }
    return SaveComConfig(path) && SaveFileConfig(path) && SaveDlgConfig(path);
}

bool WifiBurnDlg::SaveComConfig(const QString& path)
{
    // Nothing to save counts as success, so that SaveProductConfig goes on to the next saver.
    if (ui == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    // The line settings are decoded from the baud-switch frame rather than read from widgets, so
    // whatever changes them has to keep that frame up to date.
    const WifiFrames::LineSettings line = WifiFrames::SettingsOfFrame(g_baudSwitchFrames[1]);
    settings.setValue(QStringLiteral("com_config/BAUD"), Number(line.baudRate));
    settings.setValue(QStringLiteral("com_config/DATABIT"), Number(line.dataBits));
    settings.setValue(QStringLiteral("com_config/STOPBIT"), Number(line.stopBits));
    settings.setValue(QStringLiteral("com_config/PARITY"), Number(line.parity));
    settings.setValue(QStringLiteral("com_config/FLOWCTRL"), Number(line.flowControl));
    const QString port = ui->comboBoxCom->currentText();
    settings.setValue(QStringLiteral("com_config/COM"), port);
    settings.setValue(QStringLiteral("ip_config/IP_INFO"), port);
    return CommitSettings(settings);
}

bool WifiBurnDlg::SaveFileConfig(const QString& path)
{
    if (binFileModel == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    // Clears the rows of the previous save. Without this, saving 3 rows over 5 would leave the
    // keys numbered 3 and 4 behind as stale rows.
    settings.remove(QStringLiteral("file_config"));
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    int n = 0;
    // The saved number n runs without gaps while the model's keys may have some: keys 0, 2 and 5
    // are stored as 0, 1 and 2. The checked state must therefore be asked for by key, not by n.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it, ++n) {
        const BinFileInfo& row = it.value();
        settings.setValue(FileKey("FILE_CHECK", n), Flag(binFileModel->IsRowChecked(it.key())));
        settings.setValue(FileKey("FILE_PATH", n), row.filePath);
        settings.setValue(FileKey("FILE_NAME", n), row.fileName);
        settings.setValue(FileKey("FILE_INDEX", n), row.fileIndex);
        settings.setValue(FileKey("FILE_SIZE", n), row.fileSize);
        settings.setValue(FileKey("BURN_ADDR", n), row.burnAddr);
        settings.setValue(FileKey("BURN_SIZE", n), row.burnSize);
        settings.setValue(FileKey("FILE_TYPE", n), Number(row.fileType));
    }
    return CommitSettings(settings);
}

bool WifiBurnDlg::SaveDlgConfig(const QString& path)
{
    if (ui == nullptr || burnCtrl == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("dlg_config"));
    // ReadConfigChipType looks up this key at import to decide which chip a file belongs to; a
    // file without it is taken for the current chip.
    settings.setValue(QStringLiteral("CHIP_TYPE"), Number(chipType));
    settings.setValue(QStringLiteral("DLG_BURN_NUM"), Number(burnCtrl->GetBurnNum()));
    settings.setValue(QStringLiteral("DLG_ONE_LINE_NUM"), Number(burnCtrl->GetOneLineNum()));
    settings.setValue(QStringLiteral("DLG_INDENPENDENT_BURN"), Flag(burnCtrl->GetIndependentBurn()));
    settings.setValue(QStringLiteral("REOPEN_COM"), Flag(burnCtrl->GetReopenCom()));
    settings.setValue(QStringLiteral("MULTIPLE_BURN"), Flag(multipleBurnActive));
    // Stores the visible text of the entry, not its index, so rewording the combo's entries
    // changes what is written here.
    settings.setValue(QStringLiteral("ERASE_MODE"), ui->comBoxEarseMode->currentText());
    settings.setValue(QStringLiteral("CONFIRM_CONNECT_SLEEP_TIMEOUT"), QLatin1String(kConfirmConnectSleepTimeout));
    settings.setValue(QStringLiteral("CONFIRM_CONNECT_WAIT_TIMEOUT"), QLatin1String(kConfirmConnectWaitTimeout));
    settings.setValue(QStringLiteral("FORCE_READ_FLAG"), Flag(burnCtrl->GetForceReadFlag()));
    settings.setValue(QStringLiteral("YMODEM_PACKAGE_SIZE"), Number(burnCtrl->GetYmodemPackageSize()));
    settings.setValue(QStringLiteral("RESET_AFTER_SUCCESS"), Flag(burnCtrl->GetResetAfterSuccess()));
    settings.setValue(QStringLiteral("SWITCH_BAUD_RATE_AFTER_LOADER"), Flag(burnCtrl->GetSwitchBaudRateAfterLoader()));
    // The check state is stored as its enum number, so a ticked box is written as 2, unlike the 1
    // that Flag writes.
    settings.setValue(QStringLiteral("AUTO_BURN"), Number(ui->checkBoxAutoBurn->checkState()));
    settings.setValue(QStringLiteral("AUTO_DISCONNECT"), Number(ui->checkBoxAutoDisconnect->checkState()));
    settings.endGroup();
    return CommitSettings(settings);
}

// The multi-station window expects an answer before its request returns, so the failed path and
// the active path both send one. The export is offered only when that window is not active.
void WifiBurnDlg::SlotSaveConfig()
{
    if (!SaveProductConfig()) {
        AnswerMultipleBurnDlgConfigSaved(false);
        return;
    }
    if (multipleBurnActive) {
        AnswerMultipleBurnDlgConfigSaved(true);
        return;
    }
    OfferConfigExport(GetProductConfigPath(g_currentChipTypeId));
}

void WifiBurnDlg::OfferConfigExport(const QString& savedPath)
{
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.outputConfigFile,
                {stringClass.yes, stringClass.no}) != 0) {
        return;
    }
    const QString target =
        platform::Prompt().SaveFileName(this, tr("Select File"), QString(), stringClass.configFilesFilter);
    // Choosing the saved configuration itself leaves nothing to copy.
    if (target.isEmpty() || target == savedPath || IsSameConfigFile(target, savedPath)) {
        return;
    }
    if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
        return;
    }
    // The result can be ignored: a failed copy has already been reported, and the saved
    // configuration is untouched either way.
    CopyConfigFile(savedPath, target);
}

// Shared by import and export. Only button 0, yes, agrees; any other answer keeps the existing
// file.
bool WifiBurnDlg::ConfirmOverwriteConfig()
{
    return ShowBox(platform::PromptIcon::Warning, nullptr, QString(), stringClass.overwriteExistingConfig,
                   {stringClass.yes, stringClass.no}) == 0;
}

// Reads the whole source before the target is opened. Failures are shown to the user here, so
// callers just stop on false.
bool WifiBurnDlg::CopyConfigFile(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Cannot read the configuration" << source << ":" << input.errorString();
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error, stringClass.failedToReadFile.arg(source),
                {stringClass.ok});
        return false;
    }
    const QByteArray content = input.readAll();
    QSaveFile output(target);
    // QSaveFile writes to a temporary file and puts it in place at commit. After a short write or
    // a failed commit the old target is still complete, which SlotImportConfig relies on when it
    // copies before changing anything else.
    if (!output.open(QIODevice::WriteOnly) || output.write(content) != content.size() || !output.commit()) {
        ReportWriteFailure(target);
        return false;
    }
    return true;
}

bool WifiBurnDlg::IsSameConfigFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Canonical paths resolve links but are empty for a missing file, so two different missing
    // files would compare as equal. Unless both exist, the absolute paths are compared instead.
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return first.absoluteFilePath() == second.absoluteFilePath();
}

// setValue alone only changes values in memory. The explicit sync writes them out while the object
// still exists, so that its status can be checked; leaving it to the destructor would lose the
// error.
bool WifiBurnDlg::CommitSettings(QSettings& settings)
{
    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        ReportWriteFailure(settings.fileName());
        return false;
    }
    // A format error concerns what was read: the values are written, lines that did not parse are gone.
    if (settings.status() == QSettings::FormatError) {
        qWarning().noquote() << "Lines of" << settings.fileName() << "that could not be read were dropped";
    }
    return true;
}

// Logs the path and shows it in a box. The functions that call this then return false without a
// message of their own, which keeps it to one box per failure.
void WifiBurnDlg::ReportWriteFailure(const QString& path)
{
    qWarning().noquote() << "Cannot write" << path;
    ShowBox(platform::PromptIcon::Warning, this, stringClass.error, stringClass.failedToWriteFile.arg(path),
            {stringClass.ok});
}

}  // namespace BurnDlg
