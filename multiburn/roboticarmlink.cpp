#include "multiburn/roboticarmlink.h"

#include "engine/port/serialport.h"

namespace BurnDlg {

RoboticArmLink::RoboticArmLink(QObject* parent) : QObject(parent)
{
    port.SetPortType(0);
    retryTimer.setInterval(kRetryMs);
    connect(&retryTimer, &QTimer::timeout, this, [this] {
        if (!kept) {
            retryTimer.stop();
            return;
        }
        TryReopen();
    });
    // From the port's own thread: queued to this object's.
    connect(port.GetSerialPort(), &PortBase::SignalPortLost, this, &RoboticArmLink::OnPortLost);
}

RoboticArmLink::~RoboticArmLink()
{
    Close();
}

bool RoboticArmLink::Open(const PortConfig& portConfig)
{
    retryTimer.stop();
    kept = false;
    lost = false;
    config = portConfig;
    // What the arm sends back is not listened to: the port frees the blocks nobody takes.
    if (!port.Open(&config)) {
        return false;
    }
    port.StartRead();
    kept = true;
    return true;
}

void RoboticArmLink::Close()
{
    retryTimer.stop();
    kept = false;
    lost = false;
    port.Close();
}

bool RoboticArmLink::IsOpen() const
{
    return port.IsOpen();
}

bool RoboticArmLink::Send(const QByteArray& bytes)
{
    if (!kept) {
        return false;
    }
    if (!port.IsOpen()) {
        NoteLost();  // it may be gone before its notice has come
        if (!TryReopen()) {
            return false;
        }
    }
    if (WriteOnce(bytes)) {
        return true;
    }
    // The write found the device gone (a lost port takes no bytes, and a device that has gone takes
    // none of a write): it goes once more on the device that is there now.
    NoteLost();
    return TryReopen() && WriteOnce(bytes);
}

bool RoboticArmLink::WriteOnce(const QByteArray& bytes)
{
    port.Write(bytes.constData(), bytes.size());
    port.WaitForBytesWritten(kWriteWaitMs);
    return port.IsOpen();
}

void RoboticArmLink::OnPortLost()
{
    // A notice of a device already replaced by the one open now is old news.
    if (kept && !port.IsOpen()) {
        NoteLost();
    }
}

void RoboticArmLink::NoteLost()
{
    if (lost) {
        return;
    }
    lost = true;
    retryTimer.start();
    emit SignalLost();
}

bool RoboticArmLink::TryReopen()
{
    if (!port.Open(&config)) {
        return false;
    }
    port.StartRead();
    retryTimer.stop();
    if (lost) {
        lost = false;
        emit SignalBack();
    }
    return true;
}

}  // namespace BurnDlg
