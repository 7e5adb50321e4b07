/*
 * Run does its long waits without holding the mutex, so Kill and Abort can act from other threads
 * meanwhile. A request made before the group id is known is remembered and carried out once the
 * process has started. Each Run clears an earlier kill request, but nothing clears an abort.
 */
#include "controllers/jlink/jlinkcommander.h"

#include "platform/process.h"

#include <QDebug>
#include <QMutexLocker>

namespace jlink {
namespace {
// How long a killed commander is given to be reaped; SIGKILL cannot be refused, so this is generous.
constexpr int kReapMs = 5000;
}  // namespace

CommanderOutcome CommanderRun::Run(const QString& program, const QStringList& args, int startMs, int endMs)
{
    CommanderOutcome outcome;
    {
        QMutexLocker lock(&mutex);
        if (aborted) {
            outcome.startError = QStringLiteral("stopped");
            return outcome;
        }
        // From here a Kill counts for this run, while one left over from an earlier run is
        // dropped.
        starting = true;
        killRequested = false;
    }

    platform::GroupProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadWrite);
    outcome.started = process.waitForStarted(qMax(startMs, 1));
    if (!outcome.started) {
        outcome.startError = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kReapMs);
        }
        QMutexLocker lock(&mutex);
        starting = false;
        return outcome;
    }
    {
        QMutexLocker lock(&mutex);
        starting = false;
        runningGroup = process.processId();
        // Catches a request made during the start, when there was no group to end yet.
        if (killRequested || aborted) {
            KillLocked();
        }
    }

    if (!process.waitForFinished(qMax(endMs, 1))) {
        QMutexLocker lock(&mutex);
        // Still running, so its group id cannot have gone to another process.
        outcome.timedOut = true;
        KillLocked();
    }
    if (process.state() != QProcess::NotRunning) {
        process.waitForFinished(kReapMs);
    }
    outcome.output = process.readAllStandardOutput();
    QMutexLocker lock(&mutex);
    // KillLocked sets killRequested for a time-out too, so that case is excluded here.
    outcome.killed = killRequested && !outcome.timedOut;
    // The id may now go to another process, which a later Kill must not hit.
    runningGroup = 0;
    return outcome;
}

void CommanderRun::Kill()
{
    QMutexLocker lock(&mutex);
    KillLocked();
}

void CommanderRun::KillLocked()
{
    // When idle, both conditions are false and the request leaves no trace.
    killRequested = killRequested || starting || runningGroup != 0;
    if (runningGroup != 0) {
        qDebug() << "StopProBurnStart" << "kill process group" << runningGroup;
        platform::ProcessControl().KillGroup(runningGroup);
    }
}

void CommanderRun::Abort()
{
    QMutexLocker lock(&mutex);
    aborted = true;
    KillLocked();
}

bool CommanderRun::IsAborted() const
{
    QMutexLocker lock(&mutex);
    return aborted;
}

}  // namespace jlink
