/*
 * Stands in for a serial adapter and watches what a port does with it. ComDir points
 * EMBERVOX_COM_DIR at a temporary folder, and SocatPair, which takes its paths from there, links a
 * pty pair into it. Bytes sent by PeerEnd at one end reach the port opened at the other, and the
 * blocks it hands on end in BlockCollector.
 */
#include "port_fixtures.h"

#include "common/test_support.h"

#include <QFile>
#include <QFileInfo>

namespace porttest {

ComDir::ComDir()
{
    qputenv("EMBERVOX_COM_DIR", dir_.path().toLocal8Bit());
}

ComDir::~ComDir()
{
    qunsetenv("EMBERVOX_COM_DIR");
}

QString ComDir::comPath(int comNumber) const
{
    return dir_.path() + QStringLiteral("/COM%1").arg(comNumber);
}

SocatPair::SocatPair(const ComDir& dir, int comNumber)
    : comPath_(dir.comPath(comNumber)), peerPath_(dir.path() + QStringLiteral("/peer%1").arg(comNumber))
{
    const QString& comPath = comPath_;
    process_.start(QStringLiteral("socat"),
                   {QStringLiteral("pty,raw,echo=0,link=") + comPath, QStringLiteral("pty,raw,echo=0,link=") + peerPath_});
    // A started socat has not yet made its links, so both are awaited; otherwise a test could open
    // a path that is not there.
    ready_ = process_.waitForStarted(3000) && testsupport::WaitFor(
                                                  [&] { return QFileInfo::exists(comPath) && QFileInfo::exists(peerPath_); },
                                                  3000);
}

SocatPair::~SocatPair()
{
    Kill();
}

void SocatPair::Kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
    // socat cannot remove its links after SIGKILL; a dangling link could soon point at a pty that
    // another process has been given under the same number.
    QFile::remove(comPath_);
    QFile::remove(peerPath_);
}

PeerEnd::PeerEnd(const QString& path)
{
    port_.setPortName(path);
    if (port_.open(QIODevice::ReadWrite)) {
        connect(&port_, &QSerialPort::readyRead, this, [this] { received_ += port_.readAll(); });
    }
}

BlockCollector::BlockCollector(PortBase* port)
{
    connect(port, &PortBase::SignalSendMsg, this, &BlockCollector::OnBlock);
}

// The block arrives as an integer holding the address of a new[] array. It is copied first and
// then freed here, once; lengths keeps the block borders that bytes loses.
void BlockCollector::OnBlock(long msgId, WPARAM block, LPARAM length)
{
    char* data = reinterpret_cast<char*>(static_cast<quintptr>(block));
    bytes.append(data, static_cast<int>(length));
    lengths.append(static_cast<int>(length));
    msgIds.append(msgId);
    delete[] data;
}

QMutex LogCapture::mutex_;
QStringList LogCapture::lines_;

LogCapture::LogCapture()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
    previous_ = qInstallMessageHandler(&LogCapture::Handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
}

// Takes messages of every type and passes none on to the previous handler.
void LogCapture::Handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&mutex_);
    lines_.append(message);
}

// Counts lines equal to the text as a whole, not lines containing it.
int LogCapture::Count(const QString& text) const
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(lines_.count(text));
}

PortConfig SerialConfig(int comNumber, int readThreshold)
{
    PortConfig config;
    config.comNumber = comNumber;
    config.baudRate = 115200;
    config.parity = 0;
    config.dataBits = 8;
    config.stopBits = 1;
    config.flowControl = 0;
    config.reservedValue = 11;
    config.bufferSize = 20000;
    config.msgId = 1037;
    config.readThreshold = readThreshold;
    return config;
}

}  // namespace porttest
