#pragma once
// Moves bytes between the endpoint and the board engine, paced to the line rate, and drives the
// engine's timers. Single-threaded, poll()-based.
#include "app/endpoint.h"
#include "core/line_pacer.h"
#include "core/board_context.h"

#include <QByteArray>
#include <chrono>

namespace boardsim {

class BoardEngine;

class RunLoop : public DeviceLink {
public:
    RunLoop(Endpoint& endpoint, qint64 bytesPerSecond, bool once);
    void Attach(BoardEngine* engine) { engine_ = engine; }
    // Control lines (board swaps) are read from `fd` (standard input); each applied one is
    // acknowledged on standard output ("UNPLUGGED", "PLUGGED"), a bad one reported on standard error.
    void SetControlFd(int fd) { controlFd_ = fd; }
    // Runs until `wakeFd` becomes readable (a signal), or, with `once`, until the first host left.
    void Run(int wakeFd);

    // DeviceLink
    void Send(const QByteArray& bytes) override;
    void Disconnect() override { cutRequested_ = true; }
    std::optional<LineSettings> HostLineSettings() const override { return endpoint_.HostLineSettings(); }

private:
    qint64 NowUs() const;
    qint64 NowMs() const { return NowUs() / 1000; }
    qint64 PollTimeoutUs(bool mayRead, bool mayWrite) const;
    bool ReadInput();     // false when the host went away and left nothing more on the line
    void FlushOutput();   // a host found gone is marked closing
    void LoseHost();
    void ReadControl();
    void PollControl(int timeoutMs);

    Endpoint& endpoint_;
    BoardEngine* engine_ = nullptr;
    LinePacer rxPacer_;
    LinePacer txPacer_;
    bool once_;
    bool hostPresent_ = false;
    bool hostClosing_ = false;  // the host has closed; the bytes it wrote before are still being read
    bool cutRequested_ = false;
    bool finished_ = false;
    QByteArray out_;
    int controlFd_ = -1;
    QByteArray controlLine_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace boardsim
