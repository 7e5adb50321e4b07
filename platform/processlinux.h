#pragma once
// The system's process service on Linux: signals to process groups, and /proc for the process list.
#include "platform/process.h"

namespace platform {

class LinuxProcessControl : public IProcessControl {
public:
    bool KillGroup(qint64 groupId) override;
    QList<RunningProcess> RunningProcesses() override;

    // One line of /proc/<pid>/stat into pid, group and short name; false when it cannot be read or the
    // process has ended and waits to be reaped.
    static bool ParseStatLine(const QByteArray& line, RunningProcess& out);
    // The program's file name: the kernel's short name, or the first argument's file name when the
    // short name was cut at the kernel's limit and the argument continues it.
    static QString ProgramName(const QString& shortName, const QByteArray& commandLine);
};

}  // namespace platform
