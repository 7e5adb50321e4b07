#include "engine/port/usbport.h"

#include "foundation/slemsgcodec.h"

#include <QDebug>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace UsbPortClass {

static_assert(UsbPort::kPieceSize == SleMsgCodec::kMaxPieceSize, "a piece fills one report body");
static_assert(UsbPort::kReportSize == SleMsgCodec::kReportSize, "one piece per report");

namespace {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void UsbPort::TimerDeleter::operator()(QTimer* timer) const
{
    QObject::disconnect(timer, nullptr, nullptr, nullptr);
    if (timer->thread() == QThread::currentThread()) {
        timer->stop();
    }
    // Also reached from inside the timer's own timeout: never delete it there.
    timer->deleteLater();
}

UsbPort::UsbPort(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint8_t*>("uint8_t*");
}

UsbPort::~UsbPort() = default;

bool UsbPort::Open(const char* path, int access)
{
    std::shared_ptr<platform::IHidDevice> opened;
    if (path != nullptr) {
        opened = platform::HidBackend().Open(QByteArray(path), access != 0);
    }
    std::lock_guard<std::mutex> lock(deviceMutex_);
    device_ = std::move(opened);
    path_ = device_ ? QByteArray(path) : QByteArray();
    ++session_;
    return device_ != nullptr;
}

void UsbPort::Close()
{
    std::lock_guard<std::mutex> lock(deviceMutex_);
    device_.reset();
    ++session_;
    closed_.notify_all();
}

bool UsbPort::IsOpen() const
{
    return CurrentDevice() != nullptr;
}

void UsbPort::SetSendInterval(int ms)
{
    sendInterval_ = std::max(ms, 0);
    // A burst already going out takes the new pace from its next report: a message joining it must
    // not travel at whatever pace the messages before it were given.
    if (sendTimer_) {
        sendTimer_->setInterval(sendInterval_);
    }
}

std::shared_ptr<platform::IHidDevice> UsbPort::CurrentDevice() const
{
    std::lock_guard<std::mutex> lock(deviceMutex_);
    return device_;
}

void UsbPort::SetStallLimit(int ms)
{
    stallLimitMs_ = std::max(ms, 0);
}

bool UsbPort::Write(const uint8_t* data, unsigned int length, quint64 cookie)
{
    const uint16_t len = static_cast<uint16_t>(length & 0xFFFFu);
    if (data == nullptr || len == 0 || !IsOpen() || goneSession_ == session_) {
        return false;  // nothing to send, nothing open, or the open device was removed
    }
    const int pieceCount = (len + kPieceSize - 1) / kPieceSize;
    if (pieceCount > kMaxPieces) {
        qWarning() << "HID message of" << len << "bytes needs" << pieceCount << "reports, more than"
                   << kMaxPieces << "can be numbered: refused";
        return false;
    }
    UsbSendItem item;
    item.pieceCount = pieceCount;
    item.length = len;
    item.data = QByteArray(reinterpret_cast<const char*>(data), len);
    item.session = session_;
    item.cookie = cookie;
    sendQueue_.append(item);
    if (sendTimer_) {
        return true;  // it waits its turn
    }
    sendTimer_.reset(new QTimer);
    sendTimer_->setInterval(sendInterval_);
    sendTimer_->setTimerType(Qt::PreciseTimer);
    connect(sendTimer_.get(), &QTimer::timeout, this, &UsbPort::SlotSendTimerOut, Qt::DirectConnection);
    pieceIndex_ = 0;
    lastReportMs_ = NowMs();  // a stall counts from the start of a burst at the earliest
    SlotSendTimerOut();       // piece 0 goes at once
    return true;
}

QList<quint64> UsbPort::DropUnsent(const std::function<bool(quint64 cookie)>& which)
{
    QList<quint64> dropped;
    QList<UsbSendItem> kept;
    for (int i = 0; i < sendQueue_.size(); ++i) {
        const UsbSendItem& item = sendQueue_.at(i);
        const bool begun = i == 0 && pieceIndex_ > 0;
        if (!begun && which(item.cookie)) {
            dropped.append(item.cookie);
        } else {
            kept.append(item);
        }
    }
    // pieceIndex_ stays with the first message: it is the one part way out, or none has begun.
    sendQueue_ = kept;
    return dropped;
}

void UsbPort::SlotSendTimerOut()
{
    if (!sendTimer_) {
        return;
    }
    // Messages written before the last close or open never reach the device.
    while (!sendQueue_.isEmpty() && sendQueue_.first().session != session_) {
        DropFirstMessage();
    }
    if (sendQueue_.isEmpty()) {
        // One interval has passed since the last report: a message written from now on may go at once.
        StopSending();
        return;
    }
    // The next tick comes one interval after the event loop has run again, however long the write took.
    sendTimer_->stop();
    bool stalled = false;
    const quint64 sent = SendPiece(stalled);
    QTimer* timer = sendTimer_.get();
    QMetaObject::invokeMethod(timer, [timer] { timer->start(); }, Qt::QueuedConnection);
    // Told last: the owner may write again from its slot.
    if (sent != 0) {
        emit SignalMessageSent(sent);
    }
    if (stalled) {
        emit SignalSendStalled();
    }
}

quint64 UsbPort::SendPiece(bool& stalled)
{
    const UsbSendItem& item = sendQueue_.first();
    int pieceLength = kPieceSize;
    if (pieceIndex_ + 1 == item.pieceCount && item.length % kPieceSize != 0) {
        pieceLength = item.length % kPieceSize;
    }
    const int offset = pieceIndex_ * kPieceSize;
    if (offset + pieceLength > item.length) {
        DropFirstMessage();
        return 0;
    }
    SleMsgCodec codec;
    codec.SetBody(reinterpret_cast<const uint8_t*>(item.data.constData()) + offset,
                  static_cast<uint16_t>(pieceLength));
    const uint8_t* report = codec.BuildReport(item.pieceCount, pieceIndex_);
    const int reportLength = codec.GetReportLength();
    const std::shared_ptr<platform::IHidDevice> device = CurrentDevice();
    if (report == nullptr || device == nullptr) {
        return 0;
    }
    // A piece that fails or does not complete in time goes again at the next tick, within the stall
    // limit. A dongle that was removed takes nothing more: what is queued is dropped.
    const int session = session_;
    const int written = device->Write(report, reportLength, kWriteWaitMs);
    const qint64 now = NowMs();
    if (written == reportLength) {
        lastReportMs_ = now;
        if (++pieceIndex_ < item.pieceCount) {
            return 0;
        }
        // The whole message has gone: the next tick starts the next one.
        const quint64 cookie = item.cookie;
        DropFirstMessage();
        return cookie;
    }
    if (written < 0 && FoundGone(session)) {
        sendQueue_.clear();
        pieceIndex_ = 0;
        return 0;
    }
    if (stallLimitMs_ > 0 && now - lastReportMs_ >= stallLimitMs_) {
        qWarning() << "The HID device took no report for" << now - lastReportMs_ << "ms: sending ends";
        sendQueue_.clear();
        pieceIndex_ = 0;
        stalled = true;
    }
    return 0;
}

bool UsbPort::FoundGone(int session)
{
    QByteArray path;
    {
        std::lock_guard<std::mutex> lock(deviceMutex_);
        if (device_ == nullptr || session != session_) {
            return false;  // closed or opened again meanwhile: nothing of this open to report
        }
        path = path_;
    }
    if (goneSession_ == session) {
        return true;
    }
    // Listing every interface is not cheap: a device that keeps failing is looked for at a bounded pace.
    const qint64 now = NowMs();
    qint64 last = lastListingMs_.load();
    if (now - last < kListingSpacingMs || !lastListingMs_.compare_exchange_strong(last, now)) {
        return false;
    }
    QVector<platform::HidInterfaceInfo> listed;
    if (platform::HidBackend().List(listed) != platform::HidListError::None) {
        return false;  // the listing itself failed: no proof the device went
    }
    for (const platform::HidInterfaceInfo& info : listed) {
        if (info.path == path) {
            return false;
        }
    }
    int expected = goneSession_.load();
    while (expected != session) {
        if (goneSession_.compare_exchange_weak(expected, session)) {
            emit SignalDeviceGone();
            break;
        }
    }
    return true;
}

void UsbPort::DropFirstMessage()
{
    sendQueue_.removeFirst();
    pieceIndex_ = 0;
}

void UsbPort::StopSending()
{
    sendTimer_.reset();
    pieceIndex_ = 0;
}

void UsbPort::ReadThread()
{
    const QMetaMethod readData = QMetaMethod::fromSignal(&UsbPort::SignalReadData);
    for (;;) {
        const int session = session_;
        std::shared_ptr<platform::IHidDevice> device = CurrentDevice();
        if (!device) {
            return;
        }
        std::unique_ptr<uint8_t[]> block = std::make_unique<uint8_t[]>(kInputBlockSize);
        block[0] = kReportId;
        const int got = device->GetInputReport(block.get(), kInputBlockSize);
        device.reset();
        if (got < 0 && FoundGone(session)) {
            return;  // nothing will ever come from a removed device
        }
        // Only a completed report is handed on: the receiver frees the block.
        const bool hasData = got > 0 && std::any_of(block.get(), block.get() + kInputBlockSize,
                                                    [](uint8_t b) { return b != 0; });
        if (hasData && isSignalConnected(readData)) {
            emit SignalReadData(block.release(), kInputBlockSize);
        }
        if (!WaitPollPeriod()) {
            return;
        }
    }
}

bool UsbPort::WaitPollPeriod()
{
    std::unique_lock<std::mutex> lock(deviceMutex_);
    closed_.wait_for(lock, std::chrono::milliseconds(kPollPeriodMs), [this] { return device_ == nullptr; });
    return device_ != nullptr;
}

}  // namespace UsbPortClass
