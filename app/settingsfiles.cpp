/*
 * Finds settings files that exist but cannot be read, and words the warning StartWindowMode shows.
 */
#include "app/settingsfiles.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "platform/appdir.h"
#include "platform/keyunwrap.h"

#include <QFileInfo>

QStringList UnreadableSettingsFiles()
{
    const QString configure = GetConfigureDir();
    const QStringList files = {
        // The chip-type table has a check of its own (ChipTypeTableProblem).
        platform::JoinPath(configure, QStringLiteral("config_chip_type.ini")),
        GetChipSettingPath(),
        platform::JoinPath(configure, QStringLiteral("com_map.ini")),
        platform::OpenSslKeyUnwrap::TokenSettingsPath(),
    };
    QStringList unreadable;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // A missing file is not reported. A folder under the file's name exists but fails isFile,
        // so it is listed.
        if (info.exists() && !(info.isFile() && info.isReadable())) {
            unreadable.append(path);
        }
    }
    return unreadable;
}

QString UnreadableSettingsText(const QStringList& paths)
{
    // An empty list gives an empty text; otherwise each path gets its own line.
    QString text;
    for (const QString& path : paths) {
        text += QStringLiteral("The settings file %1 cannot be read.\n").arg(path);
    }
    return text;
}
