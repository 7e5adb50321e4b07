/*
 * Runs the board simulator as a child process and talks to it in lines: each swap writes one
 * command and blocks until its acknowledgement line comes back. Start has to succeed before any
 * swap, and Stop may be called at any time, also when nothing runs.
 */
#include "line_boardsim.h"

#include "common/test_support.h"

#include <QElapsedTimer>
#include <QString>

namespace lineboardsim {
namespace {
// A bound that only stops a hang: a loaded machine under the sanitizer answers late, never not at all.
constexpr int kAcknowledgeBoundMs = 20000;
}  // namespace

bool ControlledSimulator::Start(const QStringList& arguments)
{
    Stop();
    return testsupport::StartSimulator(process, QStringLiteral(BOARDSIM_EXECUTABLE),
                                       arguments + QStringList{QStringLiteral("--control")})
        .startsWith("READY");
}

bool ControlledSimulator::Unplug()
{
    return Command("unplug", "UNPLUGGED");
}

bool ControlledSimulator::Plug(const QStringList& faults)
{
    // With no faults the joined text is "plug " and trimming leaves the bare "plug".
    return Command(("plug " + faults.join(QLatin1Char(' '))).trimmed().toLatin1(), "PLUGGED");
}

bool ControlledSimulator::PutBack(const QStringList& faults)
{
    return Command(("back " + faults.join(QLatin1Char(' '))).trimmed().toLatin1(), "PLUGGED");
}

void ControlledSimulator::Stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

bool ControlledSimulator::Command(const QByteArray& line, const QByteArray& acknowledgement)
{
    process.write(line + '\n');
    QElapsedTimer clock;
    clock.start();
    // Ends on a whole line, the bound or the simulator's exit; in the last two cases what readLine
    // gives does not match, so the swap reports false.
    while (!process.canReadLine() && clock.elapsed() < kAcknowledgeBoundMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(20);
    }
    return process.readLine().trimmed() == acknowledgement;
}

}  // namespace lineboardsim
