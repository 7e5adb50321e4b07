#pragma once
// Child processes that end together with everything they started, and the programs running now.
// The Windows program ended an outside tool with its children through "taskkill /t" and looked for
// running tools with "tasklist"; here the child leads a process group of its own, the whole group is
// killed at once, and the running programs are read from /proc.
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform {

// A QProcess whose child leads a process group of its own, so that KillGroup(processId()) ends the
// child and every process it started (unless one of them left the group on purpose).
class GroupProcess : public QProcess {
public:
    explicit GroupProcess(QObject* parent = nullptr) : QProcess(parent) {}

protected:
    void setupChildProcess() override;
};

struct RunningProcess {
    qint64 pid = 0;
    qint64 groupId = 0;  // the process group it belongs to
    QString name;        // the program's file name, without folder
};

// All operations may be called from any thread.
class IProcessControl {
public:
    virtual ~IProcessControl() = default;
    // Kills every process of the group at once. False when no process of the group was found, and for
    // group ids that could never be a child's (0, 1, negative) or that are the caller's own group.
    virtual bool KillGroup(qint64 groupId) = 0;
    // The processes running now, in no particular order.
    virtual QList<RunningProcess> RunningProcesses() = 0;
};

// The service in force: the injected one, else the system's.
IProcessControl& ProcessControl();
// nullptr restores the system's service. The caller keeps ownership and outlives every user.
void SetProcessControl(IProcessControl* control);

// The file names of the programs running now, each once.
QStringList RunningProgramNames();
// Whether a program of that file name runs now; case does not count (program names on the other
// platform are not case-sensitive, and configured names were written for it).
bool IsProgramRunning(const QString& name);
// The ids of the processes that belong to the group now.
QList<qint64> GroupMembers(qint64 groupId);

}  // namespace platform
