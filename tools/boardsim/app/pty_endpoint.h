#pragma once
// A pseudo-terminal of the simulator's own, its device linked at a path the host opens (for
// example $EMBERVOX_COM_DIR/COM7). Owning the master side lets the board see the host's termios
// (speed, stop bits, flow control) and notice the host closing the port (hang-up).
#include "app/endpoint.h"

#include <memory>

namespace boardsim {

class PtyEndpoint : public Endpoint {
public:
    static std::unique_ptr<PtyEndpoint> Open(const QString& linkPath, QString* error);
    ~PtyEndpoint() override;
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    QString Address() const override { return link_; }
    bool WaitForHost(int timeoutMs, int wakeFd) override;
    int DataFd() const override { return master_; }
    void HostGone() override;
    bool Cut() override;
    std::optional<LineSettings> HostLineSettings() const override;

private:
    PtyEndpoint(int master, const QString& link, const QString& device);
    void Close();

    int master_;
    QString link_;
    QString device_;
};

}  // namespace boardsim
