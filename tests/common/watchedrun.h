#pragma once
// The built program run as a process while the test watches it: once a condition on what has happened
// so far holds (its output, a simulator's journal), the test acts on the world around the run (changes
// a file, pulls a board) and lets the run go on to its end.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace watchedrun {

struct Outcome {
    bool finished = false;
    int status = -1;
    bool acted = false;  // the condition held and the action was taken
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `args` until it ends (killed after `timeoutMs`). `when` is asked with the
// standard output so far every few milliseconds until it holds; then `act` runs, once.
Outcome Run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs,
            const std::function<bool(const QByteArray& out)>& when, const std::function<void()>& act);

}  // namespace watchedrun
