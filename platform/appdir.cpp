#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <sys/stat.h>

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

bool MakeFolder(const QString& path, QString& reason)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    // A parent that is there but no folder is left to the mkdir below: it says so (not a directory).
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !QFileInfo::exists(parent) && !MakeFolder(parent, reason)) {
        return false;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
        return true;
    }
    const int error = errno;
    // Made meanwhile by another thread or program: what was wanted is there.
    if (error == EEXIST && QFileInfo(folder).isDir()) {
        return true;
    }
    reason = qt_error_string(error);
    return false;
}

}  // namespace platform
