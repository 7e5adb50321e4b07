#include "engine/port/serialport.h"

#include "engine/port/portlog.h"
#include "engine/port/serialportwork.h"
#include "engine/port/serialsettings.h"
#include "foundation/mythread.h"
#include "foundation/stringclass.h"
#include "platform/commap.h"

#include <QMetaObject>
#include <QThread>

namespace {
// Pause around replacing the device, so the driver can settle after the close.
constexpr unsigned long kReopenSettleMs = 100;

bool IsVanishedDeviceError(QSerialPort::SerialPortError error)
{
    // A pseudo-terminal whose other end is gone reports read errors; an unplugged adapter reports a
    // resource error or, on some drivers, that the device no longer exists.
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
           error == QSerialPort::DeviceNotFoundError;
}
}  // namespace

SerialPort::SerialPort(QObject* parent)
    : PortBase(parent), readThread(std::make_unique<MyThreadClass::MyThread>())
{
    platform::RegisterWinMetaTypes();
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    auto* relay = new Work::SerialPortWork();
    relay->moveToThread(readThread.get());
    work = relay;
    connect(readThread.get(), &QThread::finished, relay, &QObject::deleteLater);
    connect(relay, &Work::SerialPortWork::SignalEventProcess, this, &SerialPort::SlotReadyRead,
            Qt::DirectConnection);
    // Best effort: ordinary Linux scheduling ignores the priority, and nothing depends on it.
    readThread->start(QThread::TimeCriticalPriority);
}

SerialPort::~SerialPort()
{
    Close();
    RunInReadThread([this] { DeleteDevice(); });
    readThread->quit();
    readThread->wait();
    delete work.data();  // normally already gone through the thread's finished -> deleteLater
}

template <typename Task>
void SerialPort::RunInReadThread(Task&& task)
{
    if (!work || QThread::currentThread() == readThread.get() || !readThread->isRunning()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(work.data(), std::forward<Task>(task), Qt::BlockingQueuedConnection);
}

bool SerialPort::Open(const PortConfig* config)
{
    if (!config) {
        return false;
    }
    bool result = false;
    RunInReadThread([this, config, &result] { result = OpenDevice(*config); });
    return result;
}

bool SerialPort::OpenDevice(const PortConfig& config)
{
    // Opening again while reading keeps this thread and simply starts over with the device closed.
    active = false;
    readBuffer.Clear();
    writeBufferSize = 0;
    if (config.bufferSize == 0) {
        return false;
    }
    writeBufferSize = config.bufferSize;
    useDefaultMsgId = config.useDefaultMsgId;
    msgId = config.msgId;
    context = config.context;
    readThreshold = config.readThreshold;
    comNumber = config.comNumber;
    forceReadFlag = config.forceReadFlag != 0;
    forceReadTime = config.forceReadTime;
    if (!device) {
        CreateDevice();
    }
    opened = false;
    if (device->isOpen()) {
        device->close();
    }
    device->setParity(serialsettings::ToParity(config.parity));
    ApplyFlowControl(config.flowControl);
    device->setBaudRate(config.baudRate, QSerialPort::AllDirections);
    ApplyStopBits(config.stopBits);
    ApplyDataBits(config.dataBits);
    device->setPortName(platform::ComDevicePath(comNumber));
    ++deviceGeneration;
    const bool ok = device->open(QIODevice::ReadWrite);
    if (ok) {
        device->setDataTerminalReady(false);
    }
    opened = ok;
    return ok;
}

void SerialPort::CreateDevice()
{
    device = new QSerialPort(work.data());
    connect(device, &QSerialPort::errorOccurred, this, &SerialPort::SlotHandleSerialError,
            Qt::DirectConnection);
    connect(device, &QSerialPort::readyRead, work.data(), &Work::SerialPortWork::CommThread);
}

bool SerialPort::StartRead()
{
    readingWanted = true;
    active = true;
    // Bytes that came between the open and now raised their only notice while reading was off (a
    // board that speaks once, as the port opens): take them now rather than with the next bytes.
    if (work) {
        QMetaObject::invokeMethod(work.data(), [this] { SlotReadyRead(); }, Qt::QueuedConnection);
    }
    return readThread != nullptr;
}

void SerialPort::Close()
{
    {
        QMutexLocker lock(&writeLock);
        readingWanted = false;
        active = false;
        opened = false;
    }
    RunInReadThread([this] { CloseDevice(); });
}

void SerialPort::CloseDevice()
{
    if (device && device->isOpen()) {
        device->flush();  // hand bytes already written to the driver before the descriptor goes
        device->close();
    }
}

void SerialPort::DeleteDevice()
{
    delete device;
    device = nullptr;
}

bool SerialPort::Reopen()
{
    bool hadDevice = false;
    RunInReadThread([this, &hadDevice] { hadDevice = device != nullptr; });
    {
        QMutexLocker lock(&writeLock);
        opened = false;
    }
    if (hadDevice) {
        QThread::msleep(kReopenSettleMs);
        RunInReadThread([this] { DeleteDevice(); });
        QThread::msleep(kReopenSettleMs);
    }
    bool ok = false;
    RunInReadThread([this, &ok] {
        DeleteDevice();
        CreateDevice();
        device->setPortName(platform::ComDevicePath(comNumber));
        ++deviceGeneration;
        ok = device->open(QIODevice::ReadWrite);
        if (ok) {
            device->clear();
            device->setDataTerminalReady(false);
        }
        opened = ok;
        if (ok && readingWanted) {
            active = true;  // reading stopped when the device was lost
        }
    });
    if (!ok) {
        qCWarning(lcPort).noquote() << LogPrefix() << "reopen failed";
    }
    return true;
}

int SerialPort::Configure(int stopBits, int flowControl, int baudRate, int parity, int dataBits)
{
    int result = 0;
    RunInReadThread([&] {
        if (!device) {
            result = 1;
        } else if (!device->setBaudRate(baudRate, QSerialPort::AllDirections)) {
            result = 2;
        } else if (!device->setParity(serialsettings::ToParity(parity))) {
            result = 3;
        } else if (!ApplyFlowControl(flowControl)) {
            result = 4;
        } else if (!ApplyStopBits(stopBits)) {
            result = 5;
        } else if (!ApplyDataBits(dataBits)) {
            result = 6;
        }
    });
    return result;
}

bool SerialPort::SetFlowControl(int code)
{
    bool ok = false;
    RunInReadThread([this, code, &ok] { ok = ApplyFlowControl(code); });
    return ok;
}

bool SerialPort::SetStopBits(int code)
{
    bool ok = false;
    RunInReadThread([this, code, &ok] { ok = ApplyStopBits(code); });
    return ok;
}

bool SerialPort::SetDataBits(int bits)
{
    bool ok = false;
    RunInReadThread([this, bits, &ok] { ok = ApplyDataBits(bits); });
    return ok;
}

bool SerialPort::ApplyFlowControl(int code)
{
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (!device || !serialsettings::ToFlowControl(code, &flow)) {
        return false;
    }
    return device->setFlowControl(flow);
}

bool SerialPort::ApplyStopBits(int code)
{
    return device && device->setStopBits(serialsettings::ToStopBits(code));
}

bool SerialPort::ApplyDataBits(int bits)
{
    return device && device->setDataBits(serialsettings::ToDataBits(bits));
}

void SerialPort::Write(const char* data, int length)
{
    const unsigned capacity = writeBufferSize;
    if (!data || length < 0 || capacity == 0 || static_cast<unsigned>(length) > capacity) {
        return;
    }
    writeLength = length;
    if (!active) {
        return;
    }
    QMutexLocker lock(&writeLock);
    if (!opened) {
        return;
    }
    // Always queued, also from the reading thread, so writes keep the order in which they were issued.
    const QByteArray bytes(data, length);
    QMetaObject::invokeMethod(work.data(), [this, bytes] { WriteDevice(bytes); }, Qt::QueuedConnection);
}

void SerialPort::WriteDevice(const QByteArray& bytes)
{
    if (device && device->isOpen()) {
        device->write(bytes);
    }
}

void SerialPort::WaitForBytesWritten(int milliseconds)
{
    RunInReadThread([this, milliseconds] {
        if (device && device->isOpen() && device->bytesToWrite() > 0) {
            device->waitForBytesWritten(milliseconds);
        }
    });
}

bool SerialPort::IsOpen()
{
    return active;
}

void SerialPort::SetReadThreshold(int bytes)
{
    readThreshold = bytes;
}

void SerialPort::SlotHandleSerialError(QSerialPort::SerialPortError error)
{
    if (!IsVanishedDeviceError(error) || !device || !device->isOpen()) {
        return;
    }
    {
        QMutexLocker lock(&writeLock);
        active = false;
        if (!opened.exchange(false)) {
            return;  // already closing; the device keeps reporting until the queued close has run
        }
    }
    qCWarning(lcPort).noquote() << LogPrefix() + g_stringClass->connectionLost;
    emit SignalPortLost();
    // Closed once the library has finished reporting, not from inside its own notification; a device
    // opened again in the meantime is left alone.
    const quint64 lostDevice = deviceGeneration;
    QMetaObject::invokeMethod(
        work.data(),
        [this, lostDevice] {
            if (lostDevice == deviceGeneration) {
                CloseDevice();
            }
        },
        Qt::QueuedConnection);
}

void SerialPort::SlotReadyRead()
{
    // Drain everything the library holds: it does not notify again for bytes it already has.
    while (active && device && !readBuffer.IsFull()) {
        const qint64 available = device->bytesAvailable();
        if (available <= 0) {
            return;
        }
        const qint64 wanted = qMin<qint64>(available, readBuffer.FreeSpace());
        const qint64 got = device->read(readBuffer.WritePointer(), wanted);
        if (got < 0) {
            if (readBuffer.ExceedsThreshold(readThreshold)) {
                HandOn();
            }
            return;
        }
        if (got == 0) {
            return;
        }
        readBuffer.Commit(static_cast<int>(got));
        if (readBuffer.ExceedsThreshold(readThreshold)) {
            HandOn();
        }
    }
}

void SerialPort::HandOn()
{
    int length = 0;
    char* block = readBuffer.TakeBlock(&length);
    HandOnBlock(useDefaultMsgId != 0 ? defaultMsgId : msgId, block, length);
}

QString SerialPort::LogPrefix() const
{
    return QStringLiteral("[COM%1] ").arg(comNumber);
}
