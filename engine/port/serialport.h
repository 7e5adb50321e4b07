#pragma once
#include "engine/port/portbase.h"
#include "engine/port/portreadbuffer.h"

#include <QMutex>
#include <QPointer>
#include <QSerialPort>
#include <atomic>
#include <memory>

namespace MyThreadClass {
class MyThread;
}
namespace Work {
class SerialPortWork;
}

// The port over a COM device. The QSerialPort lives in the port's own reading thread and is touched
// only there: open, configure, reopen and close run there synchronously (a blocking call from any
// other thread, a direct call on the reading thread itself); each write is queued there with its own
// copy of the bytes, so writes reach the device in the order they were issued. Received bytes are
// handed on from the reading thread through SignalSendMsg.
class SerialPort : public PortBase {
    Q_OBJECT
public:
    static constexpr int kDefaultMsgId = 1031;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void Close() override;
    bool Open(const PortConfig* config) override;
    int Configure(int stopBits, int flowControl, int baudRate, int parity, int dataBits) override;
    // Replaces the device by a fresh one on the same COM number with the library's default line
    // settings; true even when the new device did not open (owners configure it next).
    bool Reopen() override;
    bool StartRead() override;
    void Write(const char* data, int length) override;
    void WaitForBytesWritten(int milliseconds) override;
    bool IsOpen() override;
    void SetReadThreshold(int bytes) override;
    bool SetFlowControl(int code) override;
    bool SetStopBits(int code) override;
    bool SetDataBits(int bits) override;

public slots:
    void SlotHandleSerialError(QSerialPort::SerialPortError error);
    void SlotReadyRead();

private:
    template <typename Task>
    void RunInReadThread(Task&& task);

    // These run on the reading thread only.
    bool OpenDevice(const PortConfig& config);
    void CreateDevice();
    void CloseDevice();
    void DeleteDevice();
    void WriteDevice(const QByteArray& bytes);
    bool ApplyFlowControl(int code);
    bool ApplyStopBits(int code);
    bool ApplyDataBits(int bits);
    void HandOn();
    QString LogPrefix() const;

    QSerialPort* device = nullptr;  // child of `work`; reading thread only
    std::unique_ptr<MyThreadClass::MyThread> readThread;
    QPointer<Work::SerialPortWork> work;
    QRecursiveMutex writeLock;  // orders the posting of writes against Close
    // Taken from the configuration on the reading thread and read only there.
    int msgId = 0;
    QObject* context = nullptr;
    bool forceReadFlag = true;
    int forceReadTime = 10;
    qint64 useDefaultMsgId = 0;
    int comNumber = 0;
    int defaultMsgId = kDefaultMsgId;
    quint64 deviceGeneration = 0;  // counts device opens, so a late close hits only the lost device
    PortReadBuffer readBuffer;
    // Shared between the owner's threads and the reading thread.
    std::atomic<int> readThreshold{0};
    std::atomic<int> writeLength{1};
    std::atomic<unsigned> writeBufferSize{0};
    std::atomic<bool> active{false};
    std::atomic<bool> opened{false};
    // Reading was started and not closed since; a lost device does not change it, so a reopen on the
    // device that came back reads again.
    std::atomic<bool> readingWanted{false};
};
