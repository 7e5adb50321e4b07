#pragma once
// Where the host plugs in: a pseudo-terminal or a TCP listen socket.
#include "core/line_settings.h"

#include <QString>
#include <optional>

namespace boardsim {

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // What the READY line names: the link path or the port.
    virtual QString Address() const = 0;
    // Waits up to `timeoutMs` (or until `wakeFd` is readable) for a host; true once one is there.
    virtual bool WaitForHost(int timeoutMs, int wakeFd) = 0;
    // The host's data descriptor while a host is there.
    virtual int DataFd() const = 0;
    // A further descriptor to watch for readability while a host is there (-1: none).
    virtual int ExtraFd() const { return -1; }
    virtual void OnExtraReadable() {}
    // The host went away (end of file, hang-up): forget it and wait for the next one.
    virtual void HostGone() = 0;
    // The disconnect fault: cut the line. Returns false when no host can come back afterwards.
    virtual bool Cut() = 0;
    virtual std::optional<LineSettings> HostLineSettings() const { return std::nullopt; }
};

}  // namespace boardsim
