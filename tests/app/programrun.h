#pragma once
// Running the built program as a process in an application folder of its own.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace programrun {

struct Outcome {
    bool finished = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Copies every file below `from` to the same place below `to`.
void CopyTree(const QString& from, const QString& to);
// The shipped settings folder copied into `appDir`/configure.
void CopyShippedConfiguration(const QString& appDir);
// The environment of a run in `appDir` with COM ports looked up in `comDir` and no display, so the
// program chooses the offscreen platform itself.
QProcessEnvironment Environment(const QString& appDir, const QString& comDir);
// Runs the program to its end (killed after `timeoutMs`).
Outcome Run(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 20000);

}  // namespace programrun
