/*
 * Listens on the serial ports one after another. StartCheck builds the port list and opens the
 * first port; a reply frame found by Parse or the timeout then leads to NextPort, which closes the
 * port and opens the next, until Finish reports. Blocks come in on the port's reading thread and
 * are queued to this object's thread, so the buffer, the list and the timer need no lock. The hits
 * are kept under resultLock, because the result can be read and saved from other threads.
 */
#include "multiburn/checkcom.h"

#include "engine/port/serialport.h"
#include "foundation/framescanner.h"
#include "foundation/globalhelpers.h"
#include "platform/commap.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <limits>

namespace {
Q_LOGGING_CATEGORY(lcCheckCom, "embervox.checkcom", QtInfoMsg)

const QString kDispositionGroup = QStringLiteral("com_disposition");
const QString kStationKey = QStringLiteral("COM_INDEX");
constexpr int kMaxStationKeys = 1000;
// Index of the station number in the reply frame; a single byte, so 0 to 255.
constexpr int kStationOffset = 8;
// Slept before and after each close, so a port change costs 20 ms on top of the probe time.
constexpr unsigned long kPortSettleMs = 10;
}  // namespace

CheckCom::CheckCom(QObject* parent) : QObject(parent)
{
    port.SetPortType(0);
    // The port's reading thread hands each block over at once: the copy goes to this thread queued,
    // tagged with the port it came from, and the block is freed here in every case.
    connect(
        port.GetSerialPort(), &PortBase::SignalSendMsg, this,
        [this](long msgId, WPARAM block, LPARAM length) {
            char* data = reinterpret_cast<char*>(block);
            if (msgId == kDataMessage && data != nullptr && length > 0) {
                const QByteArray bytes(data, static_cast<int>(qMin<LPARAM>(length, kRxBufferSize)));
                // Read as the block arrives: one that waits in the queue while NextPort changes
                // ports keeps its old number, and OnData drops it.
                const unsigned int generation = portGeneration.load();
                QMetaObject::invokeMethod(
                    this, [this, bytes, generation] { OnData(bytes, generation); }, Qt::QueuedConnection);
            }
            delete[] data;
        },
        Qt::DirectConnection);
}

CheckCom::~CheckCom() = default;

void CheckCom::SetConfigPath(const QString& path)
{
    QMutexLocker lock(&resultLock);
    configPath = path;
}

QString CheckCom::GetResultText() const
{
    QMutexLocker lock(&resultLock);
    return resultText;
}

void CheckCom::OnPostMessage(uint message, WPARAM, LPARAM)
{
    if (message == kStartMessage) {
        StartCheck();
    }
}

// An empty system list ends the probe with noPorts true. When ports exist but all belong to
// services, it ends with false and an empty result.
void CheckCom::StartCheck()
{
    if (running.load()) {
        return;
    }
    ReadProbeTime();
    applied.store(false);
    {
        QMutexLocker lock(&resultLock);
        stationKeys.clear();
        comNumbers.clear();
        resultText.clear();
    }
    portIndex = 0;
    const QStringList listed = platform::ListComPortNames();
    if (listed.isEmpty()) {
        Finish(true);
        return;
    }
    portList.clear();
    for (const QString& name : listed) {
        // A port a service answers for (a board of the burn library) has no serial device to listen on.
        if (platform::IsServiceOnlyComPort(ComNumberOf(name))) {
            qCInfo(lcCheckCom).noquote() << name << "has no serial device; it is not listened to";
        } else {
            portList.append(name);
        }
    }
    if (portList.isEmpty()) {
        Finish(false);
        return;
    }
    rxBuffer.clear();
    // OnData and NextPort do nothing while this is false, so it is set before the first port
    // opens.
    running.store(true);
    currentCom = ComNumberOf(portList.first());
    OpenProbePort(currentCom);
    StartProbeTimer();
}

// Leaves probeTime as it was when there is no path or no value; a missing value is written to the
// file as 300.
void CheckCom::ReadProbeTime()
{
    QString path;
    {
        QMutexLocker lock(&resultLock);
        path = configPath;
    }
    if (path.isEmpty()) {
        return;
    }
    QSettings config(path, QSettings::IniFormat);
    const QString key = QStringLiteral("check_com_config/CHECK_COM_TIME");
    const QString text = config.value(key).toString();
    if (text.isEmpty()) {
        config.setValue(key, QString::number(kDefaultProbeTimeMs));
        config.sync();
        return;
    }
    // A time beyond what a timer takes would leave the probe waiting for ever.
    probeTime.store(static_cast<int>(qMin<uint32_t>(StrToUInt(text), std::numeric_limits<int>::max())));
}

// Drops the three letters of the name: "COM12" gives 12. A rest that is no number gives 0.
int CheckCom::ComNumberOf(const QString& portName)
{
    return portName.mid(3).toInt();
}

// A port that fails to open is only logged. The callers start the timer all the same, so the probe
// moves on after the usual time.
void CheckCom::OpenProbePort(int comNumber)
{
    PortConfig config;
    config.useDefaultMsgId = 0;
    config.comNumber = comNumber;
    config.baudRate = 115200;
    config.parity = 0;
    config.dataBits = 8;
    config.stopBits = 0;  // leaves the device's stop bits as they are
    config.flowControl = 0;
    config.reservedValue = 11;
    config.bufferSize = 20000;
    config.msgId = kDataMessage;
    config.context = this;
    // F3: every byte is handed on at once, so a board that sends its frame only once is heard.
    config.readThreshold = 0;
    config.forceReadFlag = 0;
    config.forceReadTime = 10;
    if (port.Open(&config)) {
        port.StartRead();
    } else {
        qCInfo(lcCheckCom).noquote() << QStringLiteral("COM%1 does not open; it is listened to in vain").arg(comNumber);
    }
}

void CheckCom::StartProbeTimer()
{
    // Created on first use, in the thread that runs the probe, since a QTimer must be started and
    // stopped in the thread it lives in.
    if (probeTimer == nullptr) {
        probeTimer = new QTimer(this);
        probeTimer->setSingleShot(true);
        probeTimer->setTimerType(Qt::PreciseTimer);
        connect(probeTimer, &QTimer::timeout, this, &CheckCom::NextPort, Qt::DirectConnection);
    }
    probeTimer->setInterval(probeTime.load());
    probeTimer->start();
}

void CheckCom::NextPort()
{
    if (!running.load()) {
        return;
    }
    if (probeTimer != nullptr) {
        probeTimer->stop();
    }
    QThread::msleep(kPortSettleMs);
    // From here on, blocks still queued with the old number fail the check in OnData.
    ++portGeneration;
    port.Close();
    QThread::msleep(kPortSettleMs);
    ++portIndex;
    // Half a frame from one port must not be completed by bytes of the next.
    rxBuffer.clear();
    if (portIndex < portList.size()) {
        currentCom = ComNumberOf(portList.at(portIndex));
        OpenProbePort(currentCom);
        StartProbeTimer();
        return;
    }
    Finish(false);
}

void CheckCom::OnData(const QByteArray& bytes, unsigned int generation)
{
    if (generation != portGeneration.load() || !running.load()) {
        return;
    }
    if (rxBuffer.size() + bytes.size() <= kRxBufferSize) {
        rxBuffer.append(bytes);
    }
    Parse();
}

// A result of 0 or 2 means a frame was copied out, and 1 that the last `remaining` bytes may begin
// one; on other results the buffer stays whole and waits for more data.
void CheckCom::Parse()
{
    uint8_t frame[kReplyFrameSize] = {};
    int remaining = 0;
    const int found = FindReplyFrame(reinterpret_cast<const uint8_t*>(rxBuffer.constData()), rxBuffer.size(), frame,
                                     &remaining);
    if (found == 0 || found == 2) {
        const int station = frame[kStationOffset];
        {
            // The lock must end with this block: NextPort may reach Finish, which takes the same
            // non-recursive mutex in GetResultText and would deadlock. Station 3 heard on COM7
            // adds key COM_INDEX3, number 7 and text "3=COM7 ".
            QMutexLocker lock(&resultLock);
            stationKeys.append(kStationKey + QString::number(station));
            comNumbers.append(QString::number(currentCom));
            resultText += QStringLiteral("%1=COM%2 ").arg(station).arg(currentCom);
        }
        NextPort();
        return;
    }
    if (found == 1) {
        // Bytes before the tail start no frame: only the tail can still become one.
        rxBuffer = rxBuffer.right(remaining);
    }
}

void CheckCom::Finish(bool noPorts)
{
    // Cleared before the signal, so a start message sent in answer to it is not ignored.
    running.store(false);
    emit SignalFinished(GetResultText(), noPorts);
}

// Ends a probe without SignalFinished. The timer is deleted here because it must not be destroyed
// from another thread while active.
void CheckCom::Shutdown()
{
    running.store(false);
    ++portGeneration;
    delete probeTimer;
    probeTimer = nullptr;
    port.Close();
}

void CheckCom::SaveComDisposition()
{
    QMutexLocker lock(&resultLock);
    if (configPath.isEmpty()) {
        return;
    }
    QSettings config(configPath, QSettings::IniFormat);
    config.beginGroup(kDispositionGroup);
    // Emptying the keys first keeps a station that was not heard this time from retaining its
    // former port.
    for (int i = 1; i <= kMaxStationKeys; ++i) {
        config.setValue(kStationKey + QString::number(i), QString());
    }
    for (int i = 0; i < stationKeys.size() && i < comNumbers.size(); ++i) {
        config.setValue(stationKeys.at(i), comNumbers.at(i));
    }
    config.endGroup();
    config.sync();
    // QSettings reports write errors only once sync has tried the file.
    if (config.status() != QSettings::NoError) {
        qCWarning(lcCheckCom).noquote() << "Cannot write the station ports to" << configPath;
    }
}
