#include "app/logfile.h"

#include "platform/appdir.h"

#include <QBasicMutex>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGlobalStatic>
#include <QMutexLocker>

namespace {

// A message may come while statics are destroyed at exit: QBasicMutex has no destructor, and the
// global-static path reports itself gone instead of being used after destruction.
QBasicMutex g_logMutex;
Q_GLOBAL_STATIC(QString, g_logPath)

// The log file's problem: found (its text) and said once per run, through the reporter when there is one.
struct LogProblem {
    QString text;
    bool said = false;
    LogProblemReporter reporter;
};
Q_GLOBAL_STATIC(LogProblem, g_problem)

// Under g_logMutex.
void SayProblemOnce()
{
    if (!g_problem.exists() || g_problem.isDestroyed() || g_problem->said || g_problem->text.isEmpty() ||
        !g_problem->reporter) {
        return;
    }
    g_problem->said = true;
    g_problem->reporter(g_problem->text);
}

// Under g_logMutex.
void NoteProblem(const QString& path, const QString& reason)
{
    if (g_problem.isDestroyed() || !g_problem->text.isEmpty()) {
        return;
    }
    g_problem->text = LogProblemText(path, reason);
    SayProblemOnce();
}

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

QString LogProblemText(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("LogFile", "Cannot write the log to %1: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

void SetLogProblemReporter(LogProblemReporter reporter)
{
    QMutexLocker lock(&g_logMutex);
    if (g_problem.isDestroyed()) {
        return;
    }
    g_problem->reporter = std::move(reporter);
    SayProblemOnce();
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
        *g_problem = LogProblem();
        // A log that is there but cannot be written (a folder in its place, a file without the right)
        // is found now, not only when a message is lost. Opening for appending leaves it as it is.
        if (QFile file(*g_logPath); file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            NoteProblem(*g_logPath, file.errorString());
        }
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
    // A file that cannot be written loses the message; nothing here may log about it, the reporter
    // says it once.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        NoteProblem(path, file.errorString());
        return;
    }
    if (file.write(line) != line.size() || !file.flush()) {
        NoteProblem(path, file.errorString());
    }
    file.close();
}
