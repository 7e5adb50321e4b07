#include "app/logfile.h"

#include "platform/appdir.h"

#include <QBasicMutex>
#include <QFile>
#include <QGlobalStatic>
#include <QMutexLocker>

namespace {

// A message may come while statics are destroyed at exit: QBasicMutex has no destructor, and the
// global-static path reports itself gone instead of being used after destruction.
QBasicMutex g_logMutex;
Q_GLOBAL_STATIC(QString, g_logPath)

}  // namespace

QString LogTypeText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug:");
    case QtWarningMsg: return QStringLiteral("Warning:");
    case QtCriticalMsg: return QStringLiteral("Critical:");
    case QtFatalMsg: return QStringLiteral("Fatal:");
    case QtInfoMsg: break;
    }
    return QStringLiteral("Other:");
}

QString FormatLogLine(QtMsgType type, const char* file, int line, const QString& text, const QDateTime& at)
{
    const QString where = QStringLiteral("File:(%1) Line:(%2)")
                              .arg(QString::fromUtf8(file != nullptr ? file : ""), QString::number(line));
    return QStringLiteral("%1 %2 %3 (%4)")
        .arg(LogTypeText(type), where, text, at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

QString LogFilePath()
{
    QMutexLocker lock(&g_logMutex);
    return g_logPath.exists() && !g_logPath.isDestroyed() ? *g_logPath : QString();
}

void InstallLogMessageHandler()
{
    {
        QMutexLocker lock(&g_logMutex);
        *g_logPath = platform::JoinPath(platform::ApplicationDir(), QStringLiteral("log.txt"));
    }
    qInstallMessageHandler(LogMessageHandler);
}

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&g_logMutex);
    if (!g_logPath.exists() || g_logPath.isDestroyed() || g_logPath->isEmpty()) {
        return;
    }
    const QString path = *g_logPath;
    const QByteArray line =
        FormatLogLine(type, context.file, context.line, text, QDateTime::currentDateTime()).toUtf8() + "\r\n";
    // Opened and closed per message, so the file can be read, moved or deleted while the program runs.
    // A file that cannot be opened loses the message; nothing here may log about it.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
        file.close();
    }
}
