#pragma once
// The simulated form of the TFTP server (platform/tftpserver.h): no sockets and no privileges. It
// keeps what a real server would (the address it listens on, the offered files) and hands a
// simulated board the file it asks for by name, counting the 512-byte blocks a transfer would take.
#include "platform/tftpserver.h"

#include <QByteArray>
#include <QMap>

#include <mutex>

namespace platform::sim {

class SimTftpServer final : public ITftpServer {
public:
    StartResult Start(const QString& hostAddress, quint16 port, int blockSize, QString& error) override;
    void Stop() override;
    bool IsRunning() const override;
    QString HostAddress() const override;
    quint16 Port() const override;
    bool Offer(const QString& name, const QString& path) override;

    // What a client asking for `name` gets: false with the TFTP error text when the server is not
    // running, the name was never offered or its file cannot be read.
    bool Fetch(const QString& name, QByteArray& bytes, QString& error) const;
    // DATA packets a transfer of `size` bytes takes (the last one short, possibly empty).
    static qint64 BlockCount(qint64 size) { return size / kBlockSize + 1; }

private:
    mutable std::mutex mutex_;
    bool running_ = false;
    QString host_;
    quint16 port_ = 0;
    QMap<QString, QString> offers_;
};

// Whether `text` is a dotted IPv4 address (four numbers 0-255); `value` receives it.
bool ParseIpv4(const QString& text, quint32& value);

}  // namespace platform::sim
