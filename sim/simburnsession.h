#pragma once
// One open device of the simulated burn library: the settings the per-device calls make, the board's
// presence as this open sees it, the handle's cancellation, and how a board operation waits and
// calls back. Thread-safe: Cancel comes from any thread while an operation waits.
#include "platform/burnlib.h"
#include "sim/simburnboard.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform::sim {

class SimBurnBoard;
class SimBurnLibrary;

class SimBurnSession {
public:
    static constexpr qint64 kNever = -1;

    SimBurnSession(SimBurnLibrary& library, SimBurnBoard& board, BurnHandle handle, int handshakeTimeoutMs);
    SimBurnSession(const SimBurnSession&) = delete;
    SimBurnSession& operator=(const SimBurnSession&) = delete;

    BurnHandle Handle() const { return handle_; }
    SimBurnBoard& Board() { return board_; }
    static qint64 NowMs();  // monotonic

    // ---- Settings of the per-device calls ----
    void SetHandshakeTimeout(int ms);
    int HandshakeTimeout() const;
    void SetPacketSize(int bytes);
    int PacketSize() const;
    void SetReady(int ready);
    int Ready() const;
    void SetResetAfterDownload(bool reset);
    bool ResetAfterDownload() const;

    // ---- The board as this open sees it ----
    // The board answers from `atMs` (NowMs clock) on; kNever: it never does.
    void SetPresentAt(qint64 atMs);
    // Waits for the board's first answer since the open or the last reset, within the handshake
    // time-out. False on time-out or cancel.
    bool Handshake();
    bool HandshakeDone() const;
    // The board restarted: its loader is gone and the next transfer handshakes again (at once).
    void BoardReset();
    // The board was taken away: it answers no more on this open.
    void BoardLeft();
    // A fresh board (life `life` of its place) was put in and powered on: it answers from `atMs`.
    void PowerOn(qint64 atMs, quint64 life);
    // Which of the boards put in the place this open talks to (SimBurnBoard::Life).
    void SetLife(quint64 life);
    quint64 Life() const;
    // What the open asked for.
    void SetOpenRequest(const SimOpenRequest& request);
    SimOpenRequest OpenRequest() const;
    void SetLoaderRunning(bool running);
    bool LoaderRunning() const;

    // ---- Cancellation and waits ----
    // Ends the running call and every later transfer on this handle.
    void Cancel();
    bool Cancelled() const;
    // Waits `ms` (-1: until cancelled); false when cancelled first.
    bool Sleep(int ms);
    // A transfer's pacing: waits `ms`, less when the board leaves meanwhile (the link breaks at once);
    // false when cancelled first.
    bool Pace(int ms);

    // ---- The call in progress (set by the library before a board operation runs) ----
    void SetCall(const QString& op, int number);
    QString CallOp() const;
    int CallNumber() const;  // 1 = the board's first call of CallOp()

    // ---- Callbacks (from the library's callback thread) ----
    void Progress(int percent);
    void Log(const QByteArray& info, const QByteArray& debug);

private:
    // Waits until `done` holds (true), the deadline passes or the call is cancelled (false). The
    // library's cancel query is asked between slices. Call with the lock held.
    bool WaitLocked(std::unique_lock<std::mutex>& lock, qint64 deadlineMs, const std::function<bool()>& done);

    SimBurnLibrary& library_;
    SimBurnBoard& board_;
    const BurnHandle handle_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int handshakeTimeoutMs_;
    int packetSize_ = 4096;
    int ready_ = 0;
    bool resetAfterDownload_ = false;
    qint64 presentAtMs_ = 0;
    bool handshakeDone_ = false;
    bool loaderRunning_ = false;
    bool cancelled_ = false;
    quint64 life_ = 0;
    SimOpenRequest request_;
    QString callOp_;
    int callNumber_ = 0;
};

}  // namespace platform::sim
