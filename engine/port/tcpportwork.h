#pragma once
#include "engine/port/portconfig.h"
#include "engine/port/portreadbuffer.h"
#include "platform/tcpsocket.h"
#include "platform/wintypes.h"

#include <QThread>
#include <atomic>

namespace SerialPortClass {

// The TCP connection of a TcpPort. Its thread polls the socket every 2 ms and hands received bytes on
// (SignalReadData); sends run synchronously on the caller's thread. Nothing is received before the
// first send of a connection has completed.
class TcpPortWork : public QThread {
    Q_OBJECT
public:
    explicit TcpPortWork(QObject* parent = nullptr);
    ~TcpPortWork() override;

    // Connects to the configured address within 2 s. A receive loop still running from an earlier
    // connection is ended first.
    bool Open(const PortConfig* config);
    bool CreateAndConnect(const QString& ip, int port);
    bool ConnectWithTimeout(const QString& ip, int port);
    // The receive loop ends within one period once the socket is closed.
    void CloseSocket();
    // Set once the receive loop has started; stays set after it ended, until the next Open.
    bool IsRunning() const { return running; }
    void SetReadThreshold(int bytes) { readThreshold = bytes; }
    // Starts the receive loop unless it runs; `running` is set at once, so IsOpen holds on return.
    void StartReceiving();
    // Ends the receive loop for good (before destruction).
    void RequestStop();

signals:
    void SignalReadData(WPARAM block, LPARAM length);
    // The peer closed the connection or it broke; the receive loop has ended. From the loop's thread.
    void SignalPeerGone();

public slots:
    void SlotWriteToPort(const char* data, int length);

protected:
    void run() override;

private:
    void HandOn();

    std::atomic<int> readThreshold{0};
    std::atomic<int> writeLength{1};
    PortReadBuffer readBuffer;  // receive loop only (Open touches it while the loop is not running)
    std::atomic<unsigned> writeBufferSize{0};
    std::atomic<bool> running{false};
    platform::TcpSocket sock;
    std::atomic<bool> sendIdle{false};
    std::atomic<bool> stopRequested{false};
};

}  // namespace SerialPortClass
