#pragma once
// The TFTP client of a simulated network boot board, for benches that run the real UDP server
// ("tftp = udp"): a plain RFC 1350 read request in octet mode, 512-byte blocks, each acknowledged.
// Its own packet code, so that a fault in the server's cannot hide behind a shared one.
#include <QByteArray>
#include <QString>

#include <functional>

namespace platform::sim {

// Reads `name` from the server at host:port into `bytes`. False with a text on a TFTP error, a
// time-out (a block not answered after five tries of a second) or when `stop` turns true.
bool TftpRead(const QString& host, quint16 port, const QString& name, QByteArray& bytes, QString& error,
              const std::function<bool()>& stop);

}  // namespace platform::sim
