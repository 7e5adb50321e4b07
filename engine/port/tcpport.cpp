/*
 * Fits a TCP connection thread to the port interface. Writes and received blocks cross between the
 * two objects through signals, while opening, starting and closing are plain calls on the worker.
 * A connection is opened first, then reading is started.
 */
#include "engine/port/tcpport.h"

#include "engine/port/tcpportwork.h"

namespace SerialPortClass {

TcpPort::TcpPort(QObject* parent) : PortBase(parent), work(std::make_unique<TcpPortWork>())
{
    platform::RegisterWinMetaTypes();
    // Direct connections run each slot inside the emit: a queued write would carry only the
    // pointer, whose bytes the caller may have freed by then.
    connect(work.get(), &TcpPortWork::SignalReadData, this, &TcpPort::SlotReadData, Qt::DirectConnection);
    connect(this, &TcpPort::SignalWriteToPort, work.get(), &TcpPortWork::SlotWriteToPort, Qt::DirectConnection);
    connect(work.get(), &TcpPortWork::SignalPeerGone, this, &PortBase::SignalPortLost, Qt::DirectConnection);
}

TcpPort::~TcpPort()
{
    if (work) {
        work->RequestStop();
        // The loop emits into this object, so its thread must end first.
        work->wait();
    }
}

bool TcpPort::Open(const PortConfig* config)
{
    if (!work || !config) {
        return false;
    }
    msgId = config->msgId;
    readThreshold = config->readThreshold;
    return work->Open(config);
}

bool TcpPort::StartRead()
{
    if (!work) {
        return false;
    }
    work->StartReceiving();
    return true;
}

void TcpPort::Write(const char* data, int length)
{
    emit SignalWriteToPort(data, length);
}

bool TcpPort::IsOpen()
{
    return work && work->IsRunning();
}

void TcpPort::SetReadThreshold(int bytes)
{
    readThreshold = bytes;
    if (work) {
        work->SetReadThreshold(bytes);
    }
}

void TcpPort::Close()
{
    if (work) {
        work->CloseSocket();
    }
}

void TcpPort::SlotReadData(WPARAM block, LPARAM length)
{
    HandOnBlock(msgId, reinterpret_cast<char*>(static_cast<quintptr>(block)), static_cast<int>(length));
}

}  // namespace SerialPortClass
