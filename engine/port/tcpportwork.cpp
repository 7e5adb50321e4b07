#include "engine/port/tcpportwork.h"

#include "engine/port/portlog.h"

namespace SerialPortClass {
namespace {
constexpr int kConnectTimeoutMs = 2000;
constexpr unsigned long kPollPeriodMs = 2;
// A send waits at most this long in total for the peer to take the bytes.
constexpr int kSendBoundMs = 1000;
// The loop notices a closed socket within one period; this only guards against the unexpected.
constexpr unsigned long kLoopEndWaitMs = 2000;
}  // namespace

TcpPortWork::TcpPortWork(QObject* parent) : QThread(parent) {}

TcpPortWork::~TcpPortWork()
{
    RequestStop();
    wait();
}

void TcpPortWork::StartReceiving()
{
    if (!isRunning()) {
        running = true;
        start();
    }
}

void TcpPortWork::RequestStop()
{
    stopRequested = true;
    CloseSocket();
}

bool TcpPortWork::Open(const PortConfig* config)
{
    if (!config) {
        return false;
    }
    if (isRunning() || running) {
        // An Open without a Close first: end the loop of the old connection before reusing its state.
        CloseSocket();
        if (!wait(kLoopEndWaitMs)) {
            qCWarning(lcPort) << "TCP receive loop did not end";
            return false;
        }
        running = false;
    }
    readBuffer.Clear();
    writeBufferSize = 0;
    sendIdle = false;
    if (config->bufferSize == 0) {
        return false;
    }
    writeBufferSize = config->bufferSize;
    readThreshold = config->readThreshold;
    if (!CreateAndConnect(config->ipAddress, config->tcpPort)) {
        CloseSocket();
        return false;
    }
    return true;
}

bool TcpPortWork::CreateAndConnect(const QString& ip, int port)
{
    return sock.Create() && ConnectWithTimeout(ip, port);
}

bool TcpPortWork::ConnectWithTimeout(const QString& ip, int port)
{
    return sock.Connect(ip.toUtf8(), port, kConnectTimeoutMs);
}

void TcpPortWork::CloseSocket()
{
    sock.Close();
}

void TcpPortWork::SlotWriteToPort(const char* data, int length)
{
    const unsigned capacity = writeBufferSize;
    if (!data || length < 0 || capacity == 0 || static_cast<unsigned>(length) > capacity) {
        return;
    }
    writeLength = length;
    if (!sock.IsValid()) {
        return;
    }
    sendIdle = false;
    const qint64 sent = sock.SendAll(data, length, kSendBoundMs);
    sendIdle = true;
    if (sent >= 0 && sent < length) {
        qCWarning(lcPort) << "TCP send incomplete:" << sent << "of" << length << "bytes";
    }
}

void TcpPortWork::run()
{
    running = true;
    while (!stopRequested) {
        QThread::msleep(kPollPeriodMs);
        if (!sock.IsValid()) {
            break;
        }
        if (readBuffer.IsFull() || !sendIdle) {
            continue;
        }
        const qint64 got = sock.Receive(readBuffer.WritePointer(), readBuffer.FreeSpace());
        if ((got == 0 && sock.PeerClosed()) || (got < 0 && sock.IsValid() && !stopRequested)) {
            // The peer hung up, or the connection broke: nothing will come on it again.
            qCWarning(lcPort) << "TCP connection closed by the peer";
            emit SignalPeerGone();
            break;
        }
        if (got <= 0) {
            continue;
        }
        readBuffer.Commit(static_cast<int>(got));
        if (readBuffer.ExceedsThreshold(readThreshold)) {
            HandOn();
        }
    }
}

void TcpPortWork::HandOn()
{
    int length = 0;
    char* block = readBuffer.TakeBlock(&length);
    if (block) {
        emit SignalReadData(static_cast<WPARAM>(reinterpret_cast<quintptr>(block)), static_cast<LPARAM>(length));
    }
}

}  // namespace SerialPortClass
