/*
 * Ends the event loop or starts a second copy of the program, in each case giving an installed
 * function the first say. The functions sit in globals under g_mutex; they are copied under the
 * lock and called after it is released, so a hook may call the setters without deadlock.
 */
#include "platform/processexit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

namespace platform {
namespace {
QMutex g_mutex;
ExitHook g_exitHook;
Launcher g_launcher;
}  // namespace

void RequestExit(int code)
{
    ExitHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_exitHook;
    }
    if (hook && hook(code)) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no loop to end, and the request is dropped.
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void SetExitHook(ExitHook hook)
{
    QMutexLocker lock(&g_mutex);
    g_exitHook = std::move(hook);
}

bool LaunchRestartCopy()
{
    Launcher launcher;
    {
        QMutexLocker lock(&g_mutex);
        launcher = g_launcher;
    }
    const QString program = QCoreApplication::applicationFilePath();
    if (launcher) {
        return launcher(program, {});
    }
    return QProcess::startDetached(program, {});
}

void SetRestartLauncher(Launcher launcher)
{
    QMutexLocker lock(&g_mutex);
    g_launcher = std::move(launcher);
}

int ProcessStatusForResult(int result)
{
    const int low = result & 0xFF;
    // 773 gives 5, while 256 has low byte 0 and gives 1.
    if (result != 0 && low == 0) {
        return 1;
    }
    return low;
}

}  // namespace platform
