#pragma once
// One run of the J-Link commander as a child process: started in a process group of its own, waited
// for with bounds, and ended together with everything it started when a stop, a time-out or a teardown
// asks for it. Run is called on one thread at a time; Kill and Abort from any thread.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace jlink {

struct CommanderOutcome {
    bool started = false;
    bool timedOut = false;   // still running after the wait for its end: it was killed
    bool killed = false;     // ended by Kill or Abort
    QString startError;      // why it did not start
    QByteArray output;       // everything it printed on standard output
};

class CommanderRun {
public:
    CommanderRun() = default;
    CommanderRun(const CommanderRun&) = delete;
    CommanderRun& operator=(const CommanderRun&) = delete;

    // Starts the program with the arguments, waits up to startMs for it to start and up to endMs for it
    // to end, and returns what it printed. Nothing is ever written to its input. After Abort nothing
    // is started any more.
    CommanderOutcome Run(const QString& program, const QStringList& args, int startMs, int endMs);
    // Ends the commander that runs now, with every process it started; nothing when none runs (a
    // commander being started is ended as soon as it has started).
    void Kill();
    // Kill, and no commander is started any more.
    void Abort();
    bool IsAborted() const;

private:
    void KillLocked();

    mutable QMutex mutex;
    qint64 runningGroup = 0;  // the running commander's process id, which is its group id
    bool starting = false;
    bool killRequested = false;
    bool aborted = false;
};

}  // namespace jlink
