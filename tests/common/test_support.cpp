/*
 * Gives a test an application folder and a COM folder of its own, and the helpers that wait for
 * things to happen. The two folder classes redirect process-wide state (the application folder and
 * EMBERVOX_COM_DIR) when built and put it back when destroyed, so their lifetimes must not
 * overlap. The free functions hand work to another thread, poll while events run, start a
 * simulator, and read or write test files.
 */
#include "common/test_support.h"

#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace testsupport {

TempAppDir::TempAppDir()
{
    QDir(dir_.path()).mkpath(QStringLiteral("configure"));
    platform::SetApplicationDir(dir_.path());
}

TempAppDir::~TempAppDir()
{
    platform::SetApplicationDir(QString());
}

ComPortAppDir::ComPortAppDir() : savedComDir_(qgetenv("EMBERVOX_COM_DIR"))
{
    qputenv("EMBERVOX_COM_DIR", comDir_.path().toLocal8Bit());
}

ComPortAppDir::~ComPortAppDir()
{
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either is
    // put back as unset.
    if (savedComDir_.isEmpty()) {
        qunsetenv("EMBERVOX_COM_DIR");
    } else {
        qputenv("EMBERVOX_COM_DIR", savedComDir_);
    }
}

void ComPortAppDir::AddComPort(int number) const
{
    QFile device(comDir_.path() + QStringLiteral("/COM%1").arg(number));
    EXPECT_TRUE(device.open(QIODevice::WriteOnly));
}

void ComPortAppDir::RemoveComPort(int number) const
{
    QFile::remove(comDir_.path() + QStringLiteral("/COM%1").arg(number));
}

QString ComPortAppDir::File(const QString& name, const QByteArray& content) const
{
    return writeFile(QStringLiteral("files/") + name, content);
}

QString TempAppDir::configureDir() const
{
    return dir_.path() + QStringLiteral("/configure");
}

QString TempAppDir::writeFile(const QString& relativePath, const QByteArray& content) const
{
    const QString full = dir_.path() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << full.toStdString();
        return full;
    }
    f.write(content);
    return full;
}

// The queued call needs an event loop running on the target's thread and a caller on another
// thread: on the target's own, it would wait for a call that only it can deliver.
void RunOnThreadOf(QObject* target, const std::function<void()>& fn)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    QMetaObject::invokeMethod(
        target,
        [&] {
            fn();
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            // Notified under the lock: the waiter cannot return, and so destroy these locals,
            // before the lambda is done with the condition variable.
            doneSignal.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // `done` is asked before the clock, so a condition that already holds passes even with a
        // bound of 0.
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray StartSimulator(QProcess& process, const QString& program, const QStringList& arguments, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    process.start(program, arguments);
    if (!process.waitForStarted(qMax<qint64>(deadline.remainingTime(), 1))) {
        return QByteArray();
    }
    // Short waits let the loop notice a program that ended or a passed deadline; a line printed
    // before the end is still returned.
    while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
    }
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray WriteUsedFlash(const QString& path, qint64 size, quint32 seed)
{
    QByteArray bytes(static_cast<int>(size), '\0');
    quint32 state = seed * 2654435761u + 1u;
    for (char& b : bytes) {
        // Each byte is the top one of a 32-bit state that wraps: seed 0 starts at 1, the first
        // step gives 1015568748, and shifting that right by 24 leaves 60.
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write the used flash " << path.toStdString();
    }
    return bytes;
}

QString SourcePath(const QString& relative)
{
    return QStringLiteral(EMBERVOX_SOURCE_DIR "/") + relative;
}

QString BinaryPath(const QString& relative)
{
    return QStringLiteral(EMBERVOX_BINARY_DIR "/") + relative;
}

}  // namespace testsupport
