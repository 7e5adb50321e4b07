#include "platform/processlinux.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

// The kernel keeps at most this many characters of a program's name in its process table.
constexpr int kShortNameLimit = 15;

QByteArray ReadProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();  // /proc files report no size: read to the end
}

}  // namespace

bool LinuxProcessControl::KillGroup(qint64 groupId)
{
    // kill(0) and kill(-1) would reach our own group or every process we may signal.
    if (groupId <= 1 || groupId == static_cast<qint64>(::getpgrp())) {
        return false;
    }
    return ::kill(static_cast<pid_t>(-groupId), SIGKILL) == 0;
}

bool LinuxProcessControl::ParseStatLine(const QByteArray& line, RunningProcess& out)
{
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses, so it ends at the
    // last ')'.
    const int open = line.indexOf('(');
    const int close = line.lastIndexOf(')');
    if (open <= 0 || close < open) {
        return false;
    }
    bool ok = false;
    const qint64 pid = line.left(open).trimmed().toLongLong(&ok);
    if (!ok) {
        return false;
    }
    const QList<QByteArray> rest = line.mid(close + 1).simplified().split(' ');
    if (rest.size() < 3) {
        return false;
    }
    const QByteArray state = rest.at(0);
    if (state == "Z" || state == "X" || state == "x") {
        return false;
    }
    const qint64 group = rest.at(2).toLongLong(&ok);
    if (!ok) {
        return false;
    }
    out.pid = pid;
    out.groupId = group;
    out.name = QString::fromLocal8Bit(line.mid(open + 1, close - open - 1));
    return true;
}

QString LinuxProcessControl::ProgramName(const QString& shortName, const QByteArray& commandLine)
{
    if (shortName.size() < kShortNameLimit || commandLine.isEmpty()) {
        return shortName;
    }
    const QByteArray first = commandLine.left(commandLine.indexOf('\0'));
    QString name = QString::fromLocal8Bit(first);
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    return name.startsWith(shortName) ? name : shortName;
}

QList<RunningProcess> LinuxProcessControl::RunningProcesses()
{
    QList<RunningProcess> list;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QString base = QStringLiteral("/proc/") + entry;
        RunningProcess process;
        if (!ParseStatLine(ReadProcFile(base + QStringLiteral("/stat")), process)) {
            continue;  // ended meanwhile
        }
        if (process.name.size() >= kShortNameLimit) {
            process.name = ProgramName(process.name, ReadProcFile(base + QStringLiteral("/cmdline")));
        }
        list.append(process);
    }
    return list;
}

}  // namespace platform
