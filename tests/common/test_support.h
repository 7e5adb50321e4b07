#pragma once
// Shared test fixtures: a private application folder per test and bounded waits.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

// Gives the test its own application folder (with configure/) and restores the default afterwards.
class TempAppDir {
public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;

    QString path() const { return dir_.path(); }
    QString configureDir() const;
    // Writes a file below the application folder, creating folders; returns its full path.
    QString writeFile(const QString& relativePath, const QByteArray& content) const;

private:
    QTemporaryDir dir_;
};

// An application folder whose COM ports are files in a folder of the test's own (EMBERVOX_COM_DIR,
// put back afterwards). The family fixtures write their chip-type tables into it.
class ComPortAppDir : public TempAppDir {
public:
    ComPortAppDir();
    ~ComPortAppDir();

    // Adds or removes the device COM<n> of the COM folder.
    void AddComPort(int number) const;
    void RemoveComPort(int number) const;
    QString ComDir() const { return comDir_.path(); }
    // A file below the application folder's "files" folder.
    QString File(const QString& name, const QByteArray& content) const;

private:
    QByteArray savedComDir_;
    QTemporaryDir comDir_;
};

// Runs `fn` on the thread of `target` and waits for it to finish. Standard primitives rather than a
// blocking queued call, so thread checkers see the hand-over.
void RunOnThreadOf(QObject* target, const std::function<void()>& fn);

// Processes events until `done` holds or `timeoutMs` passes; returns whether it held. The default
// bound only stops a hang: on a loaded machine a burn that takes a second alone may take ten.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// Starts a simulator program and waits for the first line it prints (its READY line names what it
// serves); returns that line without its line end, or empty when the program could not start or ended
// first. The bound only stops a hang: a simulator starts late on a loaded machine, never not at all.
QByteArray StartSimulator(QProcess& process, const QString& program, const QStringList& arguments,
                          int timeoutMs = 60000);

QByteArray ReadAll(const QString& path);
// A used board's flash: `size` old bytes (a pattern of `seed`, not erased) written to the simulated
// board's flash mirror `path` before the board starts, so that an image written where the board did not
// erase it does not come out whole (sim/README.md, "A used board"). Returns the bytes; a failure to
// write is a test failure.
QByteArray WriteUsedFlash(const QString& path, qint64 size, quint32 seed);
QString SourcePath(const QString& relative);
QString BinaryPath(const QString& relative);

}  // namespace testsupport
