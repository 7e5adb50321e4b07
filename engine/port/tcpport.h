#pragma once
#include "engine/port/portbase.h"

#include <atomic>
#include <memory>

namespace SerialPortClass {

class TcpPortWork;

// The port over a TCP client connection (IPv4). Writes are sent on the caller's thread; received
// blocks come from the connection's own thread. Line settings do not apply: Configure, Reopen and the
// setters keep the base versions and report success.
class TcpPort : public PortBase {
    Q_OBJECT
public:
    explicit TcpPort(QObject* parent = nullptr);
    ~TcpPort() override;

    void Close() override;
    bool Open(const PortConfig* config) override;
    bool StartRead() override;
    void Write(const char* data, int length) override;
    // True once reading has started, and still after Close until the next Open.
    bool IsOpen() override;
    void SetReadThreshold(int bytes) override;

signals:
    void SignalWriteToPort(const char* data, int length);

public slots:
    void SlotReadData(WPARAM block, LPARAM length);

private:
    std::unique_ptr<TcpPortWork> work;
    std::atomic<int> msgId{0};
    std::atomic<int> readThreshold{0};
};

}  // namespace SerialPortClass
