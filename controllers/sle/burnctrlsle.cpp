#include "controllers/sle/burnctrlsle.h"

#include "foundation/chiptype.h"
#include "foundation/configure_dir.h"
#include "foundation/globalhelpers.h"
#include "foundation/mythread.h"
#include "foundation/optlog.h"
#include "platform/appdir.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace BurnCtrlSleClass {

namespace {

constexpr uint8_t kGroupSle = 1;
constexpr uint8_t kCodeEnable = 1;
constexpr uint8_t kCode12 = 2;
constexpr uint8_t kCodeStartSearch = 13;
constexpr uint8_t kCodeStopSearch = 14;
constexpr uint8_t kGroupLink = 2;
constexpr uint8_t kCodeConnect = 1;
constexpr uint8_t kCodeDisconnect = 2;
constexpr uint8_t kItemAddressType = 1;
constexpr uint8_t kItemAddress = 2;
constexpr uint32_t kRecordFromAddress = SleDeviceInfo::kRecordBytes - 2;
// A data command is its piece and at most this much around it (dongle message, items, MUX, DIAG and
// command item); other upgrade and dongle commands fit one report or two.
constexpr uint32_t kDataCommandOverhead = 64;
constexpr int kCommandsAfterTheDataPiece = 2;  // the stop command and one dongle command
constexpr int kFastestPaceMs = 5;

// A setting read as an unsigned number: decimal, or hexadecimal after "0x". False when it is missing
// or not a number.
bool ReadUnsigned(const QSettings& settings, const QString& key, uint32_t& value)
{
    const QVariant raw = settings.value(key);
    if (!raw.isValid()) {
        return false;
    }
    const QString text = raw.toString().trimmed();
    bool ok = false;
    const qulonglong number = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                  ? text.mid(2).toULongLong(&ok, 16)
                                  : text.toULongLong(&ok, 10);
    if (!ok || number > UINT32_MAX) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

BurnCtrlSle::BurnCtrlSle(QObject* parent)
    : QObject(parent),
      transport_(std::make_unique<UsbPortClass::UsbPort>()),
      transportThread_(std::make_unique<MyThreadClass::MyThread>()),
      optLog_(std::make_unique<OptLog>())
{
    platform::RegisterWinMetaTypes();
    qRegisterMetaType<QVector<SleDeviceInfo>>("QVector<SleDeviceInfo>");
    rx_.reserve(kReceiveBufferSize);
    ReadConfiguration();

    // Children move with the controller into its thread; they are started only there.
    responseTimer_ = new QTimer(this);
    finishTimer_ = new QTimer(this);
    dongleTimer_ = new QTimer(this);
    silenceTimer_ = new QTimer(this);
    for (QTimer* timer : {responseTimer_, finishTimer_, dongleTimer_, silenceTimer_}) {
        timer->setSingleShot(true);
    }
    // A coarse timer may fire up to 5 % early: the board is given its whole install wait.
    finishTimer_->setTimerType(Qt::PreciseTimer);
    connect(responseTimer_, &QTimer::timeout, this, &BurnCtrlSle::SlotOtaTimeout);
    connect(finishTimer_, &QTimer::timeout, this, &BurnCtrlSle::SlotFinishWaitOver);
    connect(dongleTimer_, &QTimer::timeout, this, &BurnCtrlSle::SlotDongleTimeout);
    connect(silenceTimer_, &QTimer::timeout, this, &BurnCtrlSle::SlotBoardSilence);

    transport_->moveToThread(transportThread_.get());
    connect(this, &BurnCtrlSle::SignalReadThread, transport_.get(), &UsbPortClass::UsbPort::ReadThread);
    connect(transport_.get(), &UsbPortClass::UsbPort::SignalReadData, this, &BurnCtrlSle::SlotReadData);
    connect(transport_.get(), &UsbPortClass::UsbPort::SignalDeviceGone, this, &BurnCtrlSle::SlotDongleGone);
    // Both come from the send timer, which runs in this controller's thread.
    connect(transport_.get(), &UsbPortClass::UsbPort::SignalMessageSent, this, &BurnCtrlSle::SlotMessageSent,
            Qt::DirectConnection);
    connect(transport_.get(), &UsbPortClass::UsbPort::SignalSendStalled, this, &BurnCtrlSle::SlotDongleStalled,
            Qt::DirectConnection);
    transportThread_->start();
}

BurnCtrlSle::~BurnCtrlSle()
{
    Shutdown();
}

void BurnCtrlSle::ReadConfiguration()
{
    const QString chipFolder =
        platform::JoinPath(GetConfigureDir(), QStringLiteral("config_") + ChipIdToName(g_currentChipTypeId));
    const QSettings settings(platform::JoinPath(chipFolder, QStringLiteral("config.ini")), QSettings::IniFormat);
    ReadUnsigned(settings, QStringLiteral("DFU_CONFIG/TIME_INTERVAL"), reportInterval_);
    ReadUnsigned(settings, QStringLiteral("DFU_CONFIG/PACKET_SIZE"), packetSize_);
    ReadUnsigned(settings, QStringLiteral("DFU_CONFIG/PACKET_BLOCK_NUM"), packetBlockCount_);
    // A data command must fit one dongle message and the board's u16 field; 0 would never advance.
    if (packetSize_ < 1 || packetSize_ > kMaxPacketSize) {
        qWarning().noquote() << QStringLiteral("DFU_CONFIG/PACKET_SIZE %1 is outside 1..%2; %3 is used.")
                                    .arg(packetSize_)
                                    .arg(kMaxPacketSize)
                                    .arg(kDefaultPacketSize);
        packetSize_ = kDefaultPacketSize;
    }
    reportInterval_ = std::min<uint32_t>(reportInterval_, INT_MAX);
    for (const SleDelay::Delay& delay : SleDelay::kAll) {
        uint32_t ms = 0;
        if (ReadUnsigned(settings, QString::fromLatin1(delay.settingKey), ms) && ms <= INT_MAX) {
            timeouts_.familyDelays.insert(QString::fromLatin1(delay.name), static_cast<int>(ms));
        }
    }
}

int BurnCtrlSle::Wait(const SleDelay::Delay& delay) const
{
    return std::max(0, timeouts_.FamilyDelay(QString::fromLatin1(delay.name), delay.defaultMs));
}

WPARAM BurnCtrlSle::DeviceParam(const SleDeviceInfo& device)
{
    return reinterpret_cast<WPARAM>(new SleDeviceInfo(device));
}

// ---- Setters (owner's thread) ----------------------------------------------------------------------

void BurnCtrlSle::SetDevicePath(const QString& path)
{
    QMutexLocker lock(&settingsMutex_);
    devicePath_ = path;
}

void BurnCtrlSle::SetIsCmdMode(int on)
{
    cmdMode_ = on != 0;
}

void BurnCtrlSle::SetTargetDevice(const SleDeviceInfo& device)
{
    QMutexLocker lock(&settingsMutex_);
    targetDevice_ = device;
}

void BurnCtrlSle::SetBinFileList(const BinFileMap& files)
{
    BinFileMap renumbered;
    int key = 0;
    for (const BinFileInfo& file : files) {
        renumbered.insert(key++, file);
    }
    // Applied in the controller's thread, before any message the owner queues after this call.
    QMetaObject::invokeMethod(this, [this, renumbered] { fileList_ = renumbered; }, Qt::QueuedConnection);
}

void BurnCtrlSle::SetMemoryImage(const uint8_t* data, qint64 length)
{
    QMutexLocker lock(&settingsMutex_);
    memoryImage_ = length > 0 ? data : nullptr;
    memoryImageLength_ = memoryImage_ != nullptr ? length : 0;
}

void BurnCtrlSle::SetIsStop()
{
    stop_ = true;
}

void BurnCtrlSle::SetLogBurnFile(const QString& path)
{
    QMutexLocker lock(&settingsMutex_);
    logBurnFile_ = path;
}

void BurnCtrlSle::SetTimeoutTable(const TimeoutTable& table)
{
    timeouts_ = table;
}

// ---- Messages ----------------------------------------------------------------------------------------

void BurnCtrlSle::SlotSendMsg(long msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == ConnectDevice || msg == DisconnectDevice) {
        // The record is the sender's heap copy: freed here whatever happens to the message.
        std::unique_ptr<SleDeviceInfo> record(reinterpret_cast<SleDeviceInfo*>(wParam));
        if (!shutDown_ && !runEnded_) {
            SendLinkCommand(msg == ConnectDevice ? kCodeConnect : kCodeDisconnect, record.get(),
                            lParam < 0 ? 0 : static_cast<uint32_t>(std::min<LPARAM>(lParam, UINT32_MAX)));
        }
        return;
    }
    if (shutDown_ || runEnded_) {
        return;
    }
    switch (msg) {
    case OpenDevice: OpenDeviceNow(); break;
    case CloseDevice: CloseDeviceNow(); break;
    case StopSearch: SendStopSearch(); break;
    case StartUpgrade: StartUpgradeNow(); break;
    case StopUpgrade: StopUpgradeNow(); break;
    default: break;
    }
}

void BurnCtrlSle::OpenDeviceNow()
{
    bool opened = false;
    if (transport_) {
        QString path;
        {
            QMutexLocker lock(&settingsMutex_);
            path = devicePath_;
        }
        opened = transport_->Open(path.toLatin1().constData(), 1);
        transport_->SetStallLimit(Wait(SleDelay::kSendStallLimit));
    }
    emit SignalReadThread();  // ends at once when nothing is open
    if (opened) {
        InsertPlainText(tr("Device opened successfully!\n"));
        EnableSle();
        return;
    }
    emit SignalOpenDeviceFail();
    InsertPlainText(tr("Device opened unsuccessfully!\n"));
    if (cmdMode_) {
        EndRun(kExitOpenFailed);
    }
}

void BurnCtrlSle::CloseDeviceNow()
{
    if (transport_) {
        transport_->Close();
    }
    const auto awaited = outgoing_.constFind(awaitedCookie_);
    const uint16_t commandId = awaited != outgoing_.cend() ? awaited->commandId : 0;
    outgoing_.clear();
    awaitedCookie_ = 0;
    stopToLeave_ = false;
    ReleaseStopWaiters();
    if (!busy_) {
        // A stopped upgrade has nothing more to say to the board: no stop is sent again into a closed
        // dongle, and no time-out follows.
        StopResponseTimer();
        return;
    }
    // What was queued never leaves now: the upgrade waits for the board as if it had.
    if (commandId != 0) {
        MessageCannotLeave(commandId);
    }
}

bool BurnCtrlSle::IsDeviceOpen() const
{
    return transport_ && transport_->IsOpen();
}

void BurnCtrlSle::InsertPlainText(const QString& text)
{
    emit SignalInsertPlainText(text);
}

// ---- Dongle commands ---------------------------------------------------------------------------------

bool BurnCtrlSle::WriteMessage(const uint8_t* message, uint32_t length, quint64 cookie)
{
    return transport_ && !shutDown_ && transport_->Write(message, length, cookie);
}

void BurnCtrlSle::SendDongleCommand(uint8_t group, uint8_t code)
{
    const uint8_t* message = codec_.BuildCommand(group, code);
    WriteMessage(message, codec_.GetCommandLength());
}

void BurnCtrlSle::EnableSle()
{
    SendDongleCommand(kGroupSle, kCodeEnable);
    AwaitDongle(DongleStep::Enable);
}

void BurnCtrlSle::StartSearch()
{
    SendDongleCommand(kGroupSle, kCodeStartSearch);
    AwaitDongle(DongleStep::Search);
}

void BurnCtrlSle::SendStopSearch()
{
    SendDongleCommand(kGroupSle, kCodeStopSearch);
}

void BurnCtrlSle::SendCommand12()
{
    SendDongleCommand(kGroupSle, kCode12);
}

void BurnCtrlSle::SendLinkCommand(uint8_t code, const SleDeviceInfo* record, uint32_t length)
{
    if (record == nullptr || length == 0) {
        return;
    }
    // Item 2 takes `length` bytes from the record's byte 2 on; the record ends 30 bytes later, so
    // what lies beyond it is sent as zeros and nothing past the record is read.
    length = std::min<uint32_t>(length, SleDeviceInfo::kRecordBytes);
    std::vector<uint8_t> address(length, 0);
    std::copy(record->Bytes() + 2, record->Bytes() + 2 + std::min(length, kRecordFromAddress), address.begin());
    if (code == kCodeConnect) {
        QStringList bytes;
        for (const uint8_t byte : record->address) {
            bytes.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')));
        }
        connectedAddress_ = bytes.join(QLatin1Char(':'));
    }
    codec_.AddItem(kItemAddressType, &record->addressType, 1);
    codec_.AddItem(kItemAddress, address.data(), static_cast<uint16_t>(length));
    SendDongleCommand(kGroupLink, code);
}

void BurnCtrlSle::AwaitDongle(DongleStep step)
{
    awaited_ = step;
    // Only a run without a user needs a bound: in the window the user sees the log and acts.
    if (cmdMode_ && step != DongleStep::None) {
        dongleTimer_->start(Wait(SleDelay::kDongleReplyWait));
    } else {
        dongleTimer_->stop();
    }
}

void BurnCtrlSle::SlotDongleTimeout()
{
    const DongleStep step = awaited_;
    awaited_ = DongleStep::None;
    InsertPlainText(tr("No reply from the dongle.\n"));
    FailDongleStep(step);
}

void BurnCtrlSle::SlotDongleGone()
{
    DongleLost(tr("The SLE dongle is gone: it was removed.\n"));
}

void BurnCtrlSle::SlotDongleStalled()
{
    DongleLost(tr("The SLE dongle takes no more reports.\n"));
}

void BurnCtrlSle::DongleLost(const QString& why)
{
    if (shutDown_ || runEnded_) {
        return;
    }
    InsertPlainText(why);
    // The transport has dropped what was queued: none of it will leave. The dongle is closed, so that
    // nothing is written to it until it is opened again.
    if (transport_) {
        transport_->Close();
    }
    outgoing_.clear();
    awaitedCookie_ = 0;
    stopToLeave_ = false;
    ReleaseStopWaiters();
    // Nothing sent from now on can reach the board: no resends (of a stop either), no finish wait.
    StopResponseTimer();
    finishTimer_->stop();
    const DongleStep step = awaited_;
    if (step != DongleStep::None) {
        AwaitDongle(DongleStep::None);
        FailDongleStep(step);
    } else if (busy_) {
        EndUpgrade(kExitBoardTimeout);
    }
    emit SignalDongleLost();
}

void BurnCtrlSle::FailDongleStep(DongleStep step)
{
    switch (step) {
    case DongleStep::Enable:
        InsertPlainText(tr("Enable Sle unsuccessfully!\n"));
        EndRun(kExitOpenFailed);
        break;
    case DongleStep::Search:
        InsertPlainText(tr("Search device unsuccessfully!\n"));
        EndRun(kExitSearchFailed);
        break;
    case DongleStep::Connect:
        InsertPlainText(tr("Device connected unsuccessfully!\n"));
        EndRun(kExitConnectFailed);
        break;
    case DongleStep::None:
        break;
    }
}

// ---- The end -----------------------------------------------------------------------------------------

void BurnCtrlSle::EndRun(int code)
{
    if (!cmdMode_ || runEnded_) {
        return;
    }
    runEnded_ = true;
    StopAllTimers();
    busy_ = false;
    ExitApp(code);
}

void BurnCtrlSle::StopAllTimers()
{
    for (QTimer* timer : {responseTimer_, finishTimer_, dongleTimer_, silenceTimer_}) {
        if (timer != nullptr && timer->thread() == QThread::currentThread()) {
            timer->stop();
        }
    }
}

void BurnCtrlSle::ReleaseStopWaiters()
{
    for (const std::shared_ptr<QSemaphore>& waiter : qAsConst(stopWaiters_)) {
        waiter->release();
    }
    stopWaiters_.clear();
}

int BurnCtrlSle::StopLeaveBoundMs() const
{
    // Both settings are read at construction only.
    const int pace = std::max<int>(static_cast<int>(reportInterval_), kFastestPaceMs);
    const int dataReports =
        static_cast<int>((packetSize_ + kDataCommandOverhead + UsbPortClass::UsbPort::kPieceSize - 1) /
                         UsbPortClass::UsbPort::kPieceSize);
    return (dataReports + kCommandsAfterTheDataPiece) * pace + UsbPortClass::UsbPort::kWriteWaitMs;
}

void BurnCtrlSle::StopUpgradeAndWait(int boundMs)
{
    QThread* own = thread();
    if (own == QThread::currentThread() || own == nullptr || !own->isRunning()) {
        return;  // the stop could only leave from a running controller thread
    }
    const auto left = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, left] {
            if (shutDown_ || runEnded_) {
                left->release();
                return;
            }
            if (busy_) {
                stop_ = true;
                StopUpgradeNow();
            }
            if (stopToLeave_) {
                stopWaiters_.append(left);
            } else {
                left->release();
            }
        },
        Qt::QueuedConnection);
    left->tryAcquire(1, std::max(0, boundMs));
}

void BurnCtrlSle::Shutdown()
{
    QThread* own = thread();
    if (own == QThread::currentThread() || own == nullptr || !own->isRunning()) {
        ShutdownInOwnThread();
    } else {
        // An upgrade must not end with half a transfer on the board and no word to it.
        StopUpgradeAndWait(StopLeaveBoundMs());
        QMetaObject::invokeMethod(this, [this] { ShutdownInOwnThread(); }, Qt::BlockingQueuedConnection);
    }
}

void BurnCtrlSle::ShutdownInOwnThread()
{
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    busy_ = false;
    ReleaseStopWaiters();
    StopAllTimers();
    // Closing ends the read loop, which lets the transport thread take its quit.
    if (transport_) {
        transport_->Close();
    }
    if (transportThread_) {
        transportThread_->quit();
        transportThread_->wait();
    }
    transport_.reset();
    transportThread_.reset();
    // Blocks the read loop handed over before it ended are freed, not dispatched.
    if (thread() == QThread::currentThread()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

}  // namespace BurnCtrlSleClass
