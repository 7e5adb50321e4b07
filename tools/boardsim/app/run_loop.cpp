#include "app/run_loop.h"

#include "core/board_engine.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace boardsim {

namespace {
constexpr int kReadChunk = 65536;
constexpr int kIdlePollMs = 1000;
constexpr int kHostWaitMs = 50;
}  // namespace

RunLoop::RunLoop(Endpoint& endpoint, qint64 bytesPerSecond, bool once)
    : endpoint_(endpoint), rxPacer_(bytesPerSecond), txPacer_(bytesPerSecond), once_(once)
{
}

qint64 RunLoop::NowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
}

void RunLoop::Send(const QByteArray& bytes)
{
    if (hostPresent_ && !hostClosing_) {
        out_.append(bytes);
    }
}

void RunLoop::Run(int wakeFd)
{
    // The loop's timed waits end when a block's last byte has crossed the line; the kernel's default
    // slack of 50 us on each would delay every answer of a stop-and-wait protocol by that much.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!finished_) {
        if (!hostPresent_) {
            if (!endpoint_.WaitForHost(kHostWaitMs, wakeFd)) {
                pollfd wake{wakeFd, POLLIN, 0};
                if (poll(&wake, 1, 0) > 0) {
                    return;
                }
                PollControl(0);
                continue;
            }
            hostPresent_ = true;
            hostClosing_ = false;
            out_.clear();
            engine_->HostConnected(NowMs());
        }
        engine_->Tick(NowMs());
        if (cutRequested_) {
            cutRequested_ = false;
            hostPresent_ = false;
            hostClosing_ = false;
            out_.clear();
            engine_->HostDisconnected(NowMs());
            if (!endpoint_.Cut() || once_) {
                return;
            }
            continue;
        }
        FlushOutput();
        const qint64 nowUs = NowUs();
        const bool mayRead = rxPacer_.Allowance(nowUs) > 0;
        const bool mayWrite = !out_.isEmpty() && txPacer_.Allowance(nowUs) > 0;
        // A host that has closed keeps reporting its hang-up: its descriptor is left out, and the loop
        // sleeps until the line lets the next of its last bytes be read.
        const int dataFd = hostClosing_ ? -1 : endpoint_.DataFd();
        pollfd fds[4] = {{dataFd, static_cast<short>((mayRead ? POLLIN : 0) | (mayWrite ? POLLOUT : 0)), 0},
                         {wakeFd, POLLIN, 0},
                         {endpoint_.ExtraFd(), POLLIN, 0},
                         {controlFd_, POLLIN, 0}};
        const int count = 4;
        const qint64 timeoutUs = hostClosing_ && mayRead ? 0 : PollTimeoutUs(mayRead, mayWrite);
        const timespec timeout{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000};
        if (ppoll(fds, count, &timeout, nullptr) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            endpoint_.OnExtraReadable();
        }
        if (fds[3].fd >= 0 && (fds[3].revents & (POLLIN | POLLHUP))) {
            ReadControl();
            continue;
        }
        if (hostClosing_) {
            if (mayRead && !ReadInput()) {
                LoseHost();
            }
            continue;
        }
        const short revents = fds[0].revents;
        if (mayRead && !(revents & POLLIN)) {
            rxPacer_.MarkIdle();
        }
        if (revents & POLLIN) {
            if (!ReadInput()) {
                LoseHost();
            }
        } else if (revents & (POLLHUP | POLLERR)) {
            // The line may still hold what the host wrote before it closed (the reader may have been
            // holding back for the line rate): a UART adapter delivers that, so the board takes it first.
            hostClosing_ = true;
            out_.clear();
        }
    }
}

// Until the engine's next timer, or until the line has carried what it holds back, to the microsecond:
// waking a millisecond late at the end of each block would cost a stop-and-wait protocol several
// percent of the line rate. `mayRead`/`mayWrite` are the pacers' verdicts the poll
// events were built from: deciding again here could differ and leave the loop asleep with input waiting.
qint64 RunLoop::PollTimeoutUs(bool mayRead, bool mayWrite) const
{
    const qint64 nowUs = NowUs();
    qint64 timeout = kIdlePollMs * 1000;
    const qint64 wake = engine_->NextWakeMs();
    if (wake >= 0) {
        timeout = qBound<qint64>(0, wake * 1000 - nowUs, timeout);
    }
    if (!mayRead && rxPacer_.Limited()) {
        // Input already waiting is taken once its last byte has crossed the line (a large amount a
        // little earlier, in two reads, so that the terminal is never found empty mid-burst).
        int waiting = 0;
        if (ioctl(endpoint_.DataFd(), FIONREAD, &waiting) < 0) {
            waiting = 1;
        }
        timeout = qMin(timeout, rxPacer_.UsUntilReadable(nowUs, waiting));
    }
    if (!out_.isEmpty() && !mayWrite && txPacer_.Limited()) {
        timeout = qMin(timeout, txPacer_.UsUntilBytes(nowUs, 1));
    }
    return timeout;
}

bool RunLoop::ReadInput()
{
    const qint64 allowed = qMin<qint64>(kReadChunk, rxPacer_.Allowance(NowUs()));
    if (allowed <= 0) {
        return true;
    }
    QByteArray buffer(static_cast<int>(allowed), Qt::Uninitialized);
    const ssize_t n = read(endpoint_.DataFd(), buffer.data(), static_cast<size_t>(allowed));
    if (n > 0) {
        rxPacer_.Use(n);
        if (n < allowed) {
            rxPacer_.MarkIdle();  // the host's bytes are all in
        }
        buffer.truncate(static_cast<int>(n));
        engine_->Feed(NowMs(), buffer);
        if (!cutRequested_) {
            FlushOutput();
        }
        return true;
    }
    if (n < 0 && errno == EINTR) {
        return true;
    }
    if (n < 0 && errno == EAGAIN) {
        rxPacer_.MarkIdle();
        // A host that closed sends nothing more: an empty line after its hang-up (a new host opened the
        // pseudo-terminal in the meantime) ends it.
        return !hostClosing_;
    }
    return false;  // end of file, or EIO from a pseudo-terminal whose host closed it once it is read empty
}

void RunLoop::FlushOutput()
{
    while (!out_.isEmpty() && hostPresent_ && !hostClosing_) {
        const qint64 allowed = qMin<qint64>(out_.size(), txPacer_.Allowance(NowUs()));
        if (allowed <= 0) {
            return;
        }
        const ssize_t n = write(endpoint_.DataFd(), out_.constData(), static_cast<size_t>(allowed));
        if (n > 0) {
            txPacer_.Use(n);
            out_.remove(0, static_cast<int>(n));
            if (out_.isEmpty()) {
                txPacer_.MarkIdle();
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        } else {
            // The host has closed; what it wrote before is still read (see Run).
            hostClosing_ = true;
            out_.clear();
        }
    }
}

void RunLoop::PollControl(int timeoutMs)
{
    if (controlFd_ < 0) {
        return;
    }
    pollfd control{controlFd_, POLLIN, 0};
    if (poll(&control, 1, timeoutMs) > 0 && (control.revents & (POLLIN | POLLHUP))) {
        ReadControl();
    }
}

void RunLoop::ReadControl()
{
    char buffer[1024];
    const ssize_t n = read(controlFd_, buffer, sizeof buffer);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            controlFd_ = -1;  // the controller went away: the board stays as it is
        }
        return;
    }
    controlLine_.append(buffer, static_cast<int>(n));
    for (int end = controlLine_.indexOf('\n'); end >= 0; end = controlLine_.indexOf('\n')) {
        const QString line = QString::fromUtf8(controlLine_.left(end)).trimmed();
        controlLine_.remove(0, end + 1);
        if (line.isEmpty()) {
            continue;
        }
        QString error;
        out_.clear();  // what the old board had not sent yet goes with it
        if (engine_->Control(NowMs(), line, &error)) {
            std::printf("%s\n", engine_->IsPlugged() ? "PLUGGED" : "UNPLUGGED");
        } else {
            std::fprintf(stderr, "boardsim: %s\n", qPrintable(error));
        }
        std::fflush(stdout);
    }
}

void RunLoop::LoseHost()
{
    hostPresent_ = false;
    hostClosing_ = false;
    out_.clear();
    engine_->HostDisconnected(NowMs());
    endpoint_.HostGone();
    if (once_) {
        finished_ = true;
    }
}

}  // namespace boardsim
