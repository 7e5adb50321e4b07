/*
 * Keeps a running flag, an address and a table from offered names to file paths, all behind one
 * mutex, and answers a fetch by reading the file itself. Start must succeed before Fetch gives
 * anything, while Offer works in either state. Stop clears only the flag, so address, port and
 * offers outlive it.
 */
#include "sim/simtftpserver.h"

#include <QFile>
#include <QStringList>

namespace platform::sim {

bool ParseIpv4(const QString& text, quint32& value)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    quint32 result = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) {
            return false;
        }
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
        const uint number = part.toUInt();
        if (number > 255) {
            return false;
        }
        result = (result << 8) | number;
    }
    value = result;
    return true;
}

ITftpServer::StartResult SimTftpServer::Start(const QString& hostAddress, quint16 port, int blockSize, QString& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    quint32 address = 0;
    if (running_) {
        error = QStringLiteral("The TFTP server runs already.");
        return StartResult::Failed;
    }
    if (!ParseIpv4(hostAddress, address)) {
        error = QStringLiteral("\"%1\" is not an IPv4 address of this computer.").arg(hostAddress);
        return StartResult::Failed;
    }
    if (blockSize != kBlockSize) {
        error = QStringLiteral("The TFTP server sends %1-byte blocks; %2 was asked.").arg(kBlockSize).arg(blockSize);
        return StartResult::Failed;
    }
    running_ = true;
    host_ = hostAddress;
    // Port 0 asks for the default port; Port() then reports the one chosen.
    port_ = port == 0 ? kTftpPort : port;
    return StartResult::Started;
}

void SimTftpServer::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

bool SimTftpServer::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

QString SimTftpServer::HostAddress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return host_;
}

quint16 SimTftpServer::Port() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

bool SimTftpServer::Offer(const QString& name, const QString& path)
{
    if (!IsPlainTftpName(name)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A name offered again takes the new path. Whether the file exists shows only in Fetch.
    offers_.insert(name, path);
    return true;
}

bool SimTftpServer::Fetch(const QString& name, QByteArray& bytes, QString& error) const
{
    QString path;
    {
        // The lock covers only the lookup, so a long file read does not hold up other callers. A
        // name never offered gives an empty path.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) {
            error = QStringLiteral("Retry count exceeded; starting again (no TFTP server answers)");
            return false;
        }
        path = offers_.value(name);
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("TFTP error: 'File not found' (1)");
        return false;
    }
    bytes = file.readAll();
    return true;
}

}  // namespace platform::sim
