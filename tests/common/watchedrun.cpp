/*
 * Runs a program under a poll loop that gathers its output and calls the test's action once,
 * between two polls, when the condition holds. Output left over when the loop ends is still added
 * to the result, but the condition is not asked again.
 */
#include "common/watchedrun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace watchedrun {

namespace {
constexpr int kPollMs = 5;
}  // namespace

Outcome Run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs,
            const std::function<bool(const QByteArray& out)>& when, const std::function<void()>& act)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    process.waitForStarted(timeoutMs);
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        process.waitForFinished(kPollMs);
        outcome.out += process.readAllStandardOutput();
        if (!outcome.acted && when(outcome.out)) {
            outcome.acted = true;
            act();
        }
    }
    outcome.finished = process.state() == QProcess::NotRunning;
    // A killed run is a test failure and keeps status -1, since the exit code is read only from a
    // run that ended by itself.
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished(2000);
        ADD_FAILURE() << "the program did not end: " << args.join(QLatin1Char(' ')).toStdString();
    } else {
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        outcome.status = process.exitCode();
    }
    outcome.out += process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

}  // namespace watchedrun
