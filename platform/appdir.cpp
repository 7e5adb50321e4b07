#include "platform/appdir.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace platform {
namespace {
QMutex g_dirMutex;
QString g_dirOverride;
}  // namespace

QString ApplicationDir()
{
    {
        QMutexLocker lock(&g_dirMutex);
        if (!g_dirOverride.isEmpty()) {
            return g_dirOverride;
        }
    }
    const QByteArray env = qgetenv("EMBERVOX_APP_DIR");
    if (!env.isEmpty()) {
        return QString::fromLocal8Bit(env);
    }
    return QCoreApplication::applicationDirPath();
}

void SetApplicationDir(const QString& dir)
{
    QMutexLocker lock(&g_dirMutex);
    g_dirOverride = dir;
}

QString JoinPath(const QString& a, const QString& b)
{
    return a + PathSep() + b;
}

}  // namespace platform
