// The saved-configuration flow every family window shares: the chip's "Embervox_config.ini" is
// updated in place (groups a window does not write stay: the multi-station window keeps its own
// there), the file table's group is rewritten whole, copies go through a temporary file renamed into
// place, Import reads the file's chip type before anything changes, and every write failure is said.
#include "mainwindow/burndlg.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/binfilemodel.h"
#include "platform/appdir.h"
#include "platform/processexit.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

namespace BurnDlg {
namespace {
// Upper bound of both read loops, which take entry numbers 0 to 999 and usually end sooner, at the
// first missing entry.
constexpr int kMaxConfigEntries = 1000;
constexpr int kConfigQuestionDelayMs = 100;

// Builds the key of one saved table entry: FileKey("FILE_PATH", 2) gives "file_config/FILE_PATH2".
// The part before the slash is the INI group, so removing "file_config" clears every key built
// here.
QString FileKey(const char* name, int n)
{
    return QStringLiteral("file_config/") + QLatin1String(name) + QString::number(n);
}
}  // namespace

// True means the caller may go on and write. ShowBox answers with 0 for the first button, yes; any
// other result keeps the existing file. When there is no file yet, the question is skipped.
bool BurnDlg::ConfirmConfigSave(const QString& path)
{
    if (QFileInfo::exists(path) &&
        ShowBox(platform::PromptIcon::Information, this, stringClass.information,
                stringClass.overwriteExistingConfig, {stringClass.yes, stringClass.no}) != 0) {
        return false;
    }
    // The probe sets no value, so an unwritable path is reported before anything in the
    // configuration has changed.
    const QSettings probe(path, QSettings::IniFormat);
    if (!probe.isWritable()) {
        ReportWriteFailure(path);
        return false;
    }
    return true;
}

// Rows are numbered by their position in the map, not by their key: keys 0, 2 and 5 are saved as
// entries 0, 1 and 2. ReadFileConfig stops at the first missing number, so a gap would cut off the
// rows behind it. Without a table there is nothing to write, which counts as success.
bool BurnDlg::WriteFileConfig(const QString& path)
{
    if (binFileModel == nullptr) {
        return true;
    }
    QSettings settings(path, QSettings::IniFormat);
    // Whole: a shorter table must not leave the rows of a longer one behind to be loaded and burned.
    settings.remove(QStringLiteral("file_config"));
    const QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    int n = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it, ++n) {
        const BinFileInfo& row = it.value();
        // The check mark is looked up by the row's own key but saved under the running number.
        settings.setValue(FileKey("FILE_CHECK", n),
                          binFileModel->IsRowChecked(it.key()) ? QStringLiteral("1") : QStringLiteral("0"));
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

// Adds to the caller's maps without clearing them first. Rows end at the first incomplete entry:
// with 0, 1 and 3 in the file, only 0 and 1 are read.
void BurnDlg::ReadFileConfig(const QString& path, QMap<int, BinFileInfo>& rows, QMap<int, bool>& checks)
{
    QSettings settings(path, QSettings::IniFormat);
    for (int i = 0; i < kMaxConfigEntries; ++i) {
        BinFileInfo info;
        if (!ReadFileInfoFromConfig(settings, i, info)) {
            break;
        }
        rows.insert(i, info);
    }
    // Check marks have a loop of their own that looks only for FILE_CHECK, so checks can hold
    // numbers that rows lacks. The saved "1" reads as true and "0" as false.
    for (int i = 0; i < kMaxConfigEntries; ++i) {
        const QString key = FileKey("FILE_CHECK", i);
        if (!settings.contains(key)) {
            break;
        }
        checks.insert(i, settings.value(key).toBool());
    }
}

// LoadCurrent is returned only when the current chip's saved configuration already is the chosen
// file or has just been replaced by it. Restarting means the exit has been requested, so the
// caller should not start loading.
BurnDlg::ImportOutcome BurnDlg::ImportConfigFile()
{
    const QString currentPath = GetProductConfigPath(g_currentChipTypeId);
    const QString chosen =
        platform::Prompt().OpenFileName(this, tr("Select File"), QString(), stringClass.configFilesFilter);
    // This compares only the text of the paths. The same file spelled differently gets past here
    // and is recognised by IsSameConfigFile below, which skips the copy.
    if (chosen.isEmpty() || chosen == currentPath) {
        return ImportOutcome::Nothing;
    }
    int chipTypeId = 0;
    if (!ReadConfigChipType(chosen, chipTypeId)) {
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("The configuration belongs to a chip type this program does not know."), {stringClass.ok});
        return ImportOutcome::Nothing;
    }
    // The chip named in the file decides the destination. A file for chip 5 imported while chip 3
    // is current goes to chip 5's configuration and leaves that of chip 3 alone.
    const QString target = chipTypeId == g_currentChipTypeId ? currentPath : GetProductConfigPath(chipTypeId);
    if (!IsSameConfigFile(chosen, target)) {
        // The question names what is really replaced: the saved configuration of the file's chip.
        if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
            return ImportOutcome::Nothing;
        }
        if (!CopyConfigFile(chosen, target)) {
            return ImportOutcome::Nothing;
        }
    }
    // Another chip type takes effect through a restart. Its id has to be stored before the exit is
    // requested, so a failed store leaves the program running.
    if (chipTypeId != g_currentChipTypeId) {
        if (StoreStartChipType(chipTypeId)) {
            ExitApp(platform::kRestartExitCode);
            return ImportOutcome::Restarting;
        }
        return ImportOutcome::Nothing;
    }
    return ImportOutcome::LoadCurrent;
}

// A file without the key is taken as one for the current chip. Otherwise the text must be a whole
// number: " 3 " is trimmed and gives 3, while "3a" is refused. On false, chipTypeId must not be
// used.
bool BurnDlg::ReadConfigChipType(const QString& path, int& chipTypeId)
{
    const QSettings settings(path, QSettings::IniFormat);
    const QString key = QStringLiteral("dlg_config/CHIP_TYPE");
    if (!settings.contains(key)) {
        chipTypeId = g_currentChipTypeId;
        return true;
    }
    bool isNumber = false;
    chipTypeId = settings.value(key).toString().trimmed().toInt(&isNumber);
    // A chip without a row in the chip-type table has no folder and no window to restart into.
    return isNumber && !ChipIdToName(chipTypeId).isEmpty();
}

bool BurnDlg::StoreStartChipType(int chipTypeId)
{
    QSettings settings(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_chip_type.ini")),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("ChipType/CurrentChipTypeId"), QString::number(chipTypeId));
    return CommitSettings(settings);
}

// Deleting the earlier timer first means a repeated call restarts the wait and leaves one question
// pending, not two. The window is the timer's parent, so a pending question goes away with it.
void BurnDlg::StartConfigQuestion()
{
    delete configQuestionTimer.data();
    configQuestionTimer = new QTimer(this);
    configQuestionTimer->setSingleShot(true);
    connect(configQuestionTimer.data(), &QTimer::timeout, this, &BurnDlg::SlotConfigQuestion);
    configQuestionTimer->start(kConfigQuestionDelayMs);
}

void BurnDlg::SlotConfigQuestion()
{
    if (configQuestionTimer == nullptr) {
        return;
    }
    // The timer may be inside its own timeout here; it goes once control is back in the event loop.
    configQuestionTimer->stop();
    configQuestionTimer->deleteLater();
    // Cleared before the box opens, so a further call of this slot returns at the null check
    // unless StartConfigQuestion has set a new timer.
    configQuestionTimer = nullptr;
    if (QFileInfo::exists(GetProductConfigPath(g_currentChipTypeId)) &&
        ShowBox(platform::PromptIcon::Information, this, QStringLiteral("Embervox"), stringClass.loadExistingConfig,
                {stringClass.yes, stringClass.no}) == 0) {
        LoadSavedConfig();
    }
}

void BurnDlg::LoadSavedConfig() {}

// Returns no result: a refusal or an empty choice just ends it, and CopyConfigFile shows its own
// failure message.
void BurnDlg::OfferConfigExport(const QString& savedPath)
{
    if (ShowBox(platform::PromptIcon::Information, this, stringClass.information, stringClass.outputConfigFile,
                {stringClass.yes, stringClass.no}) != 0) {
        return;
    }
    const QString target = AskConfigSaveAsPath(this, tr("Select File"), stringClass.configFilesFilter);
    // Choosing the saved configuration itself leaves nothing to copy.
    if (target.isEmpty() || target == savedPath || IsSameConfigFile(target, savedPath)) {
        return;
    }
    if (QFileInfo::exists(target) && !ConfirmOverwriteConfig()) {
        return;
    }
    CopyConfigFile(savedPath, target);
}

QString BurnDlg::AskConfigSaveAsPath(QWidget* parent, const QString& caption, const QString& filter)
{
    platform::SaveFileOptions options;
    options.selectedFilter = tr("All Files (*)");
    // The dialog's own overwrite prompt is off because OfferConfigExport asks through
    // ConfirmOverwriteConfig, after ruling out the saved file itself. With both on, the user would
    // be asked twice.
    options.confirmOverwrite = false;
    return platform::Prompt().SaveFileName(parent, caption, QString(), filter, options);
}

bool BurnDlg::ConfirmOverwriteConfig()
{
    return ShowBox(platform::PromptIcon::Warning, nullptr, QString(), stringClass.overwriteExistingConfig,
                   {stringClass.yes, stringClass.no}) == 0;
}

// The source is read whole before the target is opened. Failures on either side are shown here, so
// callers need only the result.
bool BurnDlg::CopyConfigFile(const QString& source, const QString& target)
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
    // The order matters: commit is reached only when every byte was accepted. If 900 of 1000 bytes
    // are written, commit is not called, the temporary file is discarded and the old target stays
    // as it was.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || output.write(content) != content.size() ||
        !output.commit()) {
        ReportWriteFailure(target);
        return false;
    }
    return true;
}

// Canonical paths resolve symbolic links and "..", but are empty for a missing file, so two
// different missing files would compare equal. Unless both exist, the absolute paths are compared
// instead.
bool BurnDlg::IsSameConfigFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return first.absoluteFilePath() == second.absoluteFilePath();
}

// QSettings would otherwise write later, from the event loop or its destructor, where a failure
// goes unnoticed. Syncing first makes status() tell how this write went.
bool BurnDlg::CommitSettings(QSettings& settings)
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

void BurnDlg::ReportWriteFailure(const QString& path)
{
    qWarning().noquote() << "Cannot write" << path;
    ShowBox(platform::PromptIcon::Warning, this, stringClass.error, stringClass.failedToWriteFile.arg(path),
            {stringClass.ok});
}

}  // namespace BurnDlg
