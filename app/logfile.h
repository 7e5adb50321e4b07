#pragma once
// The application log: every Qt message of any thread becomes one line of "log.txt" beside the program.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

// Caches the log path (the application folder's "log.txt"), forgets a problem said before and its
// reporter, and installs LogMessageHandler. The path is taken once here so that the handler never asks Qt for it:
// that may warn after the application object is gone, and a warning inside the handler would come
// back into it.
void InstallLogMessageHandler();
// The Qt message handler: appends the line for the message and "\r\n" to the log file.
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// "Debug:", "Warning:", "Critical:", "Fatal:", or "Other:" for info and anything else.
QString LogTypeText(QtMsgType type);
// "<type> File:(<file>) Line:(<line>) <text> (<yyyy-MM-dd hh:mm:ss.zzz>)", without the line end.
// All values go in at once, so place markers such as "%1" inside the file name or the text stay as
// they are.
QString FormatLogLine(QtMsgType type, const char* file, int line, const QString& text, const QDateTime& at);
// The file the handler writes; empty before InstallLogMessageHandler.
QString LogFilePath();

// Where the one notice that the log file cannot be written goes: the console of a command-line run, the
// log pane of a window. It is called under the log's lock, from whichever thread logged: it must not
// log itself, and a window's reporter must only post to the window.
using LogProblemReporter = std::function<void(const QString& text)>;
// Sets the reporter, or clears it with an empty one. A problem met before it was set is handed to it
// now; a run says its problem once, however many messages are lost.
void SetLogProblemReporter(LogProblemReporter reporter);
// "Cannot write the log to <file>: <reason>."
QString LogProblemText(const QString& path, const QString& reason);
