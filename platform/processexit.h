#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

constexpr int kRestartExitCode = 773;

// Ends the Qt event loop with `code`; callable from any thread (the exit is queued to the main thread).
// A hook set by tests receives the code instead when it returns true.
void RequestExit(int code);
using ExitHook = std::function<bool(int code)>;
void SetExitHook(ExitHook hook);

// Starts a detached copy of the program with no arguments (the restart after exit code 773).
using Launcher = std::function<bool(const QString& program, const QStringList& args)>;
bool LaunchRestartCopy();
void SetRestartLauncher(Launcher launcher);

// The process exit status for a result: its low byte, and 1 where a failure's low byte would read 0.
int ProcessStatusForResult(int result);

}  // namespace platform
