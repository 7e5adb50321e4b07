/*
 * Builds the paths of the MCU configuration folder and decides whether a chosen save path would
 * hit one of the tool's own files. ReservedFiles lists the fixed names for the open description
 * and model, and IsReserved takes that list and adds the scratch files found by folder or name.
 * Paths are brought to one resolved form before they are compared.
 */
#include "windows/mcu/paramsavetarget.h"

#include "foundation/configure_dir.h"
#include "foundation/runscratch.h"
#include "platform/appdir.h"

#include <QDir>
#include <QFileInfo>

namespace McuParamSaveTarget {

namespace {

// The same file gives the same text, whether named through a link, a relative part or "..".
QString Resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist yet, as with a first save. The
    // folder is then resolved alone and the name put back; if the folder is missing too, only the
    // text of the path is cleaned.
    if (!canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

QString TempDir()
{
    return platform::JoinPath(McuConfigDir(), QStringLiteral("temp"));
}

}  // namespace

QString McuConfigDir()
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu"));
}

QString DefaultPath()
{
    return platform::JoinPath(TempDir(), QStringLiteral("parameter.bin"));
}

QStringList ReservedFiles(const QString& descriptionPath, const QString& chipModelName)
{
    const QString config = platform::JoinPath(McuConfigDir(), QStringLiteral("config"));
    QStringList files = {
        platform::JoinPath(config, QStringLiteral("config.ini")),
        platform::JoinPath(TempDir(), QStringLiteral("hexToBin.bin")),
    };
    if (!descriptionPath.isEmpty()) {
        files.append(descriptionPath);
    }
    if (!chipModelName.isEmpty()) {
        files.append(platform::JoinPath(config, chipModelName.trimmed() + QStringLiteral("_save.ini")));
        files.append(platform::JoinPath(TempDir(), chipModelName + QStringLiteral("Config.ini")));
    }
    return files;
}

bool IsReserved(const QString& path, const QStringList& reserved)
{
    const QString target = Resolved(path);
    for (const QString& file : reserved) {
        if (Resolved(file) == target) {
            return true;
        }
    }
    // The folders of the windows' and the controllers' own files (burn copies, read-backs, images
    // cut for a burn).
    if (RunScratch::IsInRunFolder(target, Resolved(TempDir()))) {
        return true;
    }
    const QFileInfo info(target);
    // Only files directly in the temp folder are tested by name: "Readback1.bin" there is refused,
    // "parameter.bin" is not.
    if (info.absolutePath() == Resolved(TempDir())) {
        const QString name = info.fileName();
        return name.startsWith(QStringLiteral("uploadFileTemp")) || name.startsWith(QStringLiteral("Readback"));
    }
    return false;
}

}  // namespace McuParamSaveTarget
