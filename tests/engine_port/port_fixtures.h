#pragma once
// Peers and observers for the port tests: a socat pseudo-terminal pair linked as COM<n>, the far end
// of that pair, a collector of the blocks a port hands on, and a capture of the port's log lines.
#include "engine/port/portbase.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QSerialPort>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace porttest {

// A temp folder used as EMBERVOX_COM_DIR for the life of the object.
class ComDir {
public:
    ComDir();
    ~ComDir();
    QString path() const { return dir_.path(); }
    QString comPath(int comNumber) const;

private:
    QTemporaryDir dir_;
};

// socat linking one end of a pty pair as <dir>/COM<n> and the other as <dir>/peer<n>.
class SocatPair {
public:
    SocatPair(const ComDir& dir, int comNumber);
    ~SocatPair();
    bool ready() const { return ready_; }
    QString peerPath() const { return peerPath_; }
    // Ends socat at once (SIGKILL) and removes both links, as when an adapter is pulled.
    void Kill();

private:
    QProcess process_;
    QString comPath_;
    QString peerPath_;
    bool ready_ = false;
};

// The device side: the far end of the pty pair, driven by the test thread's event loop.
class PeerEnd : public QObject {
    Q_OBJECT
public:
    explicit PeerEnd(const QString& path);
    bool isOpen() const { return port_.isOpen(); }
    // Lets go of the device (and of its lock file, which a new pty of the same number would meet).
    void Close() { port_.close(); }
    void Send(const QByteArray& bytes) { port_.write(bytes); }
    const QByteArray& received() const { return received_; }
    void ClearReceived() { received_.clear(); }

private:
    QSerialPort port_;
    QByteArray received_;
};

// Receives the port's blocks in the test thread (a queued connection, as an owner would), copies
// them and frees them as the owner must.
class BlockCollector : public QObject {
    Q_OBJECT
public:
    explicit BlockCollector(PortBase* port);
    QByteArray bytes;
    QVector<int> lengths;
    QVector<long> msgIds;

private:
    void OnBlock(long msgId, WPARAM block, LPARAM length);
};

// Collects warnings of the port layer while it exists; the handler may be called from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    int Count(const QString& text) const;

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static QMutex mutex_;
    static QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// Port settings as the controllers pass them, on the given COM number.
PortConfig SerialConfig(int comNumber, int readThreshold = 30);

}  // namespace porttest
