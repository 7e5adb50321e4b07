/*
 * Builds the settings folder path on each call and fixes the start time once, during static
 * initialisation.
 */
#include "foundation/configure_dir.h"

#include "platform/appdir.h"

#include <QDateTime>

const QString g_startTimeStamp = QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMddhhmmss"));

QString GetConfigureDir()
{
    return platform::JoinPath(platform::ApplicationDir(), QStringLiteral("configure"));
}
