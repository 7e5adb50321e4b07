/*
 * Keeps the state of one open burn handle behind one mutex and turns waits on the board into
 * short, cancellable slices. Handshake, Sleep and Pace take the lock, work out a deadline and hand
 * a condition to WaitLocked, which does the waiting for them. Calls that change the board's
 * presence, and Cancel, notify changed_ so that a waiter looks again soon. A cancel is final:
 * nothing here sets cancelled_ back to false. A reset, a departure or a power-on clears the
 * handshake and loader flags together, so the next Handshake has to wait for an answer again.
 */
#include "sim/simburnsession.h"

#include "sim/simburnlib.h"

#include <chrono>

namespace platform::sim {

namespace {
constexpr qint64 kSliceMs = 10;  // how often a wait asks the cancel query
}

SimBurnSession::SimBurnSession(SimBurnLibrary& library, SimBurnBoard& board, BurnHandle handle,
                               int handshakeTimeoutMs)
    : library_(library), board_(board), handle_(handle), handshakeTimeoutMs_(handshakeTimeoutMs)
{
}

qint64 SimBurnSession::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SimBurnSession::SetHandshakeTimeout(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handshakeTimeoutMs_ = ms;
}

int SimBurnSession::HandshakeTimeout() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakeTimeoutMs_;
}

void SimBurnSession::SetPacketSize(int bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    packetSize_ = bytes;
}

int SimBurnSession::PacketSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packetSize_;
}

void SimBurnSession::SetReady(int ready)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = ready;
}

int SimBurnSession::Ready() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

void SimBurnSession::SetResetAfterDownload(bool reset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resetAfterDownload_ = reset;
}

bool SimBurnSession::ResetAfterDownload() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resetAfterDownload_;
}

void SimBurnSession::SetPresentAt(qint64 atMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        presentAtMs_ = atMs;
    }
    changed_.notify_all();
}

bool SimBurnSession::Handshake()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A handshake that already succeeded is not repeated: the result then depends on cancellation
    // alone.
    if (handshakeDone_) {
        return !cancelled_;
    }
    // A negative time-out means no deadline. Otherwise it becomes a fixed point on the NowMs
    // clock: 500 ms asked at 2000 gives 2500, however many slices the wait is cut into.
    const qint64 deadline = handshakeTimeoutMs_ < 0 ? kNever : NowMs() + handshakeTimeoutMs_;
    const bool answered = WaitLocked(lock, deadline, [this] {
        // The kNever test is needed: it is -1, so the time comparison alone would hold at once for
        // a board that never answers.
        return presentAtMs_ != kNever && NowMs() >= presentAtMs_;
    });
    handshakeDone_ = answered;
    return answered;
}

bool SimBurnSession::HandshakeDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakeDone_;
}

void SimBurnSession::BoardReset()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handshakeDone_ = false;
        loaderRunning_ = false;
        // An absent board stays absent. Without this test a reset would overwrite kNever with the
        // present time and make the board answer.
        if (presentAtMs_ != kNever) {
            presentAtMs_ = NowMs();
        }
    }
    changed_.notify_all();
}

void SimBurnSession::BoardLeft()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handshakeDone_ = false;
        loaderRunning_ = false;
        presentAtMs_ = kNever;
    }
    changed_.notify_all();
}

void SimBurnSession::PowerOn(qint64 atMs, quint64 life)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handshakeDone_ = false;
        loaderRunning_ = false;
        presentAtMs_ = atMs;
        life_ = life;
    }
    changed_.notify_all();
}

void SimBurnSession::SetLife(quint64 life)
{
    std::lock_guard<std::mutex> lock(mutex_);
    life_ = life;
}

quint64 SimBurnSession::Life() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return life_;
}

void SimBurnSession::SetOpenRequest(const SimOpenRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = request;
}

SimOpenRequest SimBurnSession::OpenRequest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

void SimBurnSession::SetLoaderRunning(bool running)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loaderRunning_ = running;
}

bool SimBurnSession::LoaderRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loaderRunning_;
}

void SimBurnSession::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool SimBurnSession::Cancelled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool SimBurnSession::Sleep(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const qint64 deadline = ms < 0 ? kNever : NowMs() + ms;
    // The condition never holds, so WaitLocked returns false for an elapsed time and for a cancel
    // alike; cancelled_ tells the two apart.
    WaitLocked(lock, deadline, [] { return false; });
    return !cancelled_;
}

bool SimBurnSession::Pace(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    WaitLocked(lock, NowMs() + ms, [this] { return presentAtMs_ == kNever; });
    return !cancelled_;
}

bool SimBurnSession::WaitLocked(std::unique_lock<std::mutex>& lock, qint64 deadlineMs,
                                const std::function<bool()>& done)
{
    for (;;) {
        // The order settles ties: a cancel beats a condition that holds, and a condition that
        // holds beats a deadline that has passed.
        if (cancelled_) {
            return false;
        }
        if (done()) {
            return true;
        }
        const qint64 now = NowMs();
        if (deadlineMs != kNever && now >= deadlineMs) {
            return false;
        }
        // The cancel query is the caller's code: never ask it with the lock held.
        lock.unlock();
        const bool stop = library_.AskCancelQuery();
        lock.lock();
        if (stop) {
            // Stored, not just returned, so that a stop the query asked for ends later waits on
            // this handle too.
            cancelled_ = true;
            return false;
        }
        // The sleep aims at the nearest event. With now at 1000, a deadline at 1004 and the board
        // due at 1002, the slice shrinks from 10 to 4 to 2 ms. A notify sent while the lock was
        // released above is missed here, but the slice keeps that delay to about 10 ms.
        qint64 slice = kSliceMs;
        if (deadlineMs != kNever) {
            slice = std::min(slice, deadlineMs - now);
        }
        if (presentAtMs_ != kNever && presentAtMs_ > now) {
            slice = std::min(slice, presentAtMs_ - now);
        }
        changed_.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(slice, 1)));
    }
}

void SimBurnSession::SetCall(const QString& op, int number)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callOp_ = op;
    callNumber_ = number;
}

QString SimBurnSession::CallOp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return callOp_;
}

int SimBurnSession::CallNumber() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return callNumber_;
}

void SimBurnSession::Progress(int percent)
{
    library_.PostProgress(handle_, percent);
}

void SimBurnSession::Log(const QByteArray& info, const QByteArray& debug)
{
    library_.PostLog(handle_, info, debug);
}

}  // namespace platform::sim
