/*
 * Turns text lines written to a FIFO into board swaps and answers them on standard error.
 * StartControlChannel makes or opens the FIFO and hands its descriptors to a ControlChannel, whose
 * thread collects bytes, cuts them into lines and passes them to RunControlLine. That function
 * parses a line and calls UnplugBoard or PlugBoard; it needs no running channel.
 * StopControlChannel destroys the channel, which wakes the thread through a pipe and joins it
 * before the descriptors are closed.
 */
#include "sim/simcontrol.h"

#include "sim/simservices.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sim {
namespace {

constexpr int kMaxLine = 4096;  // a longer line is refused whole

// A write may take part of the line, so the loop carries on from where it stopped. An interrupted
// write is repeated; any other failure silently drops the rest of the answer.
void Answer(const QString& text)
{
    QByteArray line = text.toUtf8();
    line.append('\n');
    const char* at = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        at += n;
        left -= n;
    }
}

// The reader of one FIFO. Lives from StartControlChannel to StopControlChannel (or the program's end).
class ControlChannel {
public:
    ControlChannel(const QString& path, bool created, int fifo, int wakeRead, int wakeWrite)
        : path_(path), created_(created), fifo_(fifo), wakeRead_(wakeRead), wakeWrite_(wakeWrite)
    {
        thread_ = std::thread([this] { Read(); });
    }
    ~ControlChannel()
    {
        const char stop = 'x';
        // The byte makes the poll in Read return; the reader sees that it is there but never reads
        // it. An interrupted write is tried again, because without the byte the join below could
        // wait for ever.
        while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(fifo_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
        // A FIFO that was there before the start is left in place.
        if (created_) {
            QFile::remove(path_);
        }
    }
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

private:
    void Read()
    {
        QByteArray pending;
        bool skipping = false;  // inside a line that grew too long
        for (;;) {
            pollfd fds[2] = {{fifo_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            char buffer[1024];
            const ssize_t n = ::read(fifo_, buffer, sizeof buffer);
            if (n <= 0) {
                continue;  // EAGAIN (the FIFO is held open for writing by the channel itself: no EOF)
            }
            pending.append(buffer, static_cast<int>(n));
            for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                // This newline ends the overlong line whose start was thrown away; its tail must
                // not run as a command of its own.
                if (skipping) {
                    skipping = false;
                    continue;
                }
                const QString answer = RunControlLine(QString::fromUtf8(line));
                if (!answer.isEmpty()) {
                    Answer(answer);
                }
            }
            // Checked after the complete lines are taken out, so what counts is the unfinished
            // tail. A line that goes on growing is reported once; its later pieces are dropped
            // without another answer.
            if (pending.size() > kMaxLine) {
                if (!skipping) {
                    Answer(QStringLiteral("ERROR a control line is longer than %1 bytes: ignored").arg(kMaxLine));
                }
                skipping = true;
                pending.clear();
            }
        }
    }

    const QString path_;
    const bool created_;
    const int fifo_;
    const int wakeRead_;
    const int wakeWrite_;
    std::thread thread_;
};

// First made by StartControlChannel, after the bench's own state: at the program's end it goes first,
// while everything a swap touches is still there.
std::unique_ptr<ControlChannel>& Channel()
{
    static std::unique_ptr<ControlChannel> channel;
    return channel;
}
std::atomic<bool> started{false};

}  // namespace

bool StartControlChannel(const QString& path, QString& error)
{
    // Must come before the stat, because stopping removes a FIFO the old channel created. Were the
    // same path looked at first, it would count as existing and then vanish.
    StopControlChannel();
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (!S_ISFIFO(info.st_mode)) {
            error = QStringLiteral("The control %1 exists and is no FIFO").arg(path);
            return false;
        }
    } else if (::mkfifo(name.constData(), 0600) == 0) {
        created = true;
    } else {
        error = QStringLiteral("The control FIFO %1 cannot be made: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Read and write: the open does not wait for a writer, and the FIFO never reads as ended when a
    // writer closes.
    const int fifo = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    int wake[2] = {-1, -1};
    if (fifo < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("The control FIFO %1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        if (fifo >= 0) {
            ::close(fifo);
        }
        if (created) {
            QFile::remove(path);
        }
        return false;
    }
    Channel() = std::make_unique<ControlChannel>(path, created, fifo, wake[0], wake[1]);
    started = true;
    return true;
}

void StopControlChannel()
{
    // The exchange lets one caller through, and a stop with nothing started does not touch the
    // channel.
    if (started.exchange(false)) {
        Channel().reset();
    }
}

QString RunControlLine(const QString& line)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) {
        return QString();
    }
    QStringList words = text.split(space, Qt::SkipEmptyParts);
    const QString verb = words.takeFirst().toLower();
    QString error;
    if (verb == QLatin1String("unplug") && words.size() == 1) {
        if (UnplugBoard(words[0], error)) {
            return QStringLiteral("UNPLUGGED ") + words[0];
        }
    } else if (verb == QLatin1String("plug") && !words.isEmpty()) {
        const QString board = words.takeFirst();
        QString serial;
        QStringList faults;
        for (const QString& word : qAsConst(words)) {
            // For "plug board7 serial=S2 badcrc" the serial is S2 and the fault list holds badcrc.
            // The 7 below is the length of "serial=".
            if (word.startsWith(QLatin1String("serial="), Qt::CaseInsensitive)) {
                serial = word.mid(7);
                if (serial.isEmpty()) {
                    error = QStringLiteral("serial= names no serial");
                }
            } else {
                faults.append(word);
            }
        }
        // An empty serial= has set the error by now, so the swap is not tried and the old board
        // stays.
        if (error.isEmpty() && PlugBoard(board, faults, error, serial)) {
            return QStringLiteral("PLUGGED ") + board;
        }
    } else {
        error = QStringLiteral("a control line is \"unplug BOARD\" or \"plug BOARD [serial=S] [FAULT ...]\"");
    }
    // Both texts are filled in by one call, so a %1 typed in the line stays as it is.
    return QStringLiteral("ERROR %1 (line \"%2\")").arg(error, text);
}

}  // namespace platform::sim
