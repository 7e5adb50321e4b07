#pragma once
// A TCP listen socket on 127.0.0.1 that serves one host at a time; further clients are turned away.
#include "app/endpoint.h"

#include <memory>

namespace boardsim {

class TcpEndpoint : public Endpoint {
public:
    static std::unique_ptr<TcpEndpoint> Open(int port, QString* error);
    ~TcpEndpoint() override;
    TcpEndpoint(const TcpEndpoint&) = delete;
    TcpEndpoint& operator=(const TcpEndpoint&) = delete;

    QString Address() const override { return QString::number(port_); }
    bool WaitForHost(int timeoutMs, int wakeFd) override;
    int DataFd() const override { return client_; }
    int ExtraFd() const override { return listen_; }
    void OnExtraReadable() override;
    void HostGone() override;
    bool Cut() override;

private:
    TcpEndpoint(int listenFd, int port) : listen_(listenFd), port_(port) {}
    void CloseClient();

    int listen_;
    int port_;
    int client_ = -1;
};

}  // namespace boardsim
