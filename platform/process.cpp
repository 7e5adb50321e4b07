/*
 * Finds and groups processes through one replaceable control object, which defaults to the Linux
 * one. The queries each take a fresh list from it, so two calls in a row may differ.
 */
#include "platform/process.h"

#include "platform/processlinux.h"

#include <QSet>

#include <atomic>
#include <unistd.h>

namespace platform {
namespace {
std::atomic<IProcessControl*> g_injected{nullptr};
}

// With both arguments 0 the child becomes leader of a group numbered like itself: child 4321 leads
// group 4321, so its process id also names the group.
void GroupProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only async-signal-safe calls belong here.
    ::setpgid(0, 0);
}

IProcessControl& ProcessControl()
{
    if (IProcessControl* injected = g_injected.load()) {
        return *injected;
    }
    static LinuxProcessControl system;
    return system;
}

void SetProcessControl(IProcessControl* control)
{
    g_injected.store(control);
}

QStringList RunningProgramNames()
{
    QStringList names;
    QSet<QString> seen;
    for (const RunningProcess& process : ProcessControl().RunningProcesses()) {
        if (!process.name.isEmpty() && !seen.contains(process.name)) {
            seen.insert(process.name);
            names.append(process.name);
        }
    }
    return names;
}

bool IsProgramRunning(const QString& name)
{
    for (const RunningProcess& process : ProcessControl().RunningProcesses()) {
        // The whole name must match: "tool" finds "TOOL" but not "tool2".
        if (process.name.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QList<qint64> GroupMembers(qint64 groupId)
{
    QList<qint64> members;
    for (const RunningProcess& process : ProcessControl().RunningProcesses()) {
        if (process.groupId == groupId) {
            members.append(process.pid);
        }
    }
    return members;
}

}  // namespace platform
