// Import Config: a configuration file chosen by the user becomes the saved configuration of the chip it
// belongs to. For the current chip it is loaded at once; for another chip the program restarts into
// that chip's window, which then offers to load it. The file is copied before anything else changes,
// so a failed copy leaves every configuration and the chip choice as they were.
#include "mainwindow/wifi/wifiburndlg.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"
#include "platform/processexit.h"

#include <QFileInfo>
#include <QSettings>

namespace BurnDlg {

bool WifiBurnDlg::ReadConfigChipType(const QString& path, int& chipTypeId)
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

bool WifiBurnDlg::StoreStartChipType(int chipTypeId)
{
    QSettings settings(platform::JoinPath(GetConfigureDir(), QStringLiteral("config_chip_type.ini")),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("ChipType/CurrentChipTypeId"), QString::number(chipTypeId));
    return CommitSettings(settings);
}

void WifiBurnDlg::SlotImportConfig()
{
    if (RefuseWhileBusy()) {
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
        // The question names what is really replaced: the saved configuration of the file's chip.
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
    LoadProductConfig();
}

}  // namespace BurnDlg
