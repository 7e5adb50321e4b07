#pragma once
#include "engine/port/portconfig.h"
#include "platform/wintypes.h"

#include <QObject>

// A byte link to a device (serial COM port or TCP connection). Received bytes reach the owner through
// SignalSendMsg as (message id, address of a new[] block, length); the receiver owns the block and frees
// it with delete[]. The virtual operations keep a fixed order; the base versions are what a port gets
// when it does not override them.
class PortBase : public QObject {
    Q_OBJECT
public:
    explicit PortBase(QObject* parent = nullptr) : QObject(parent) {}
    ~PortBase() override = default;

    virtual void Close() {}
    virtual bool Open(const PortConfig* config)
    {
        Q_UNUSED(config);
        return true;
    }
    // Result: 0 applied; 1 no device; 2 baud rate, 3 parity, 4 flow control, 5 stop bits, 6 data bits
    // refused (the first refusal ends the call; settings before it stay applied).
    virtual int Configure(int stopBits, int flowControl, int baudRate, int parity, int dataBits)
    {
        Q_UNUSED(stopBits);
        Q_UNUSED(flowControl);
        Q_UNUSED(baudRate);
        Q_UNUSED(parity);
        Q_UNUSED(dataBits);
        return 0;
    }
    virtual bool Reopen() { return true; }
    virtual bool StartRead() { return true; }
    // Reserved places in the operation order; nothing overrides or calls them.
    virtual bool ReservedOp1() { return true; }
    virtual bool ReservedOp2() { return true; }
    virtual void ReservedOp3() {}
    virtual void Write(const char* data, int length)
    {
        Q_UNUSED(data);
        Q_UNUSED(length);
    }
    virtual void WaitForBytesWritten(int milliseconds) { Q_UNUSED(milliseconds); }
    virtual bool IsOpen() { return true; }
    virtual void SetReadThreshold(int bytes) { Q_UNUSED(bytes); }
    virtual bool SetFlowControl(int code)
    {
        Q_UNUSED(code);
        return true;
    }
    virtual bool SetStopBits(int code)
    {
        Q_UNUSED(code);
        return true;
    }
    virtual bool SetDataBits(int bits)
    {
        Q_UNUSED(bits);
        return true;
    }

signals:
    void SignalSendMsg(long msgId, WPARAM block, LPARAM length);
    // The device is gone (hung up or removed) while it was open; it has been closed. Comes from the
    // port's own thread, after every block received before it.
    void SignalPortLost();

protected:
    // Emits one received block (a new[] array whose ownership passes to the receiver). A block that
    // nobody is connected to receive is freed here, since no one else would.
    void HandOnBlock(long msgId, char* block, int length);
};
