#pragma once
// The traffic dump that `socat -x` writes to its standard error: one header line per chunk ("> date
// time.microseconds  length=N from=A to=B", '>' for left to right) followed by the bytes in hex.
#include <QByteArray>
#include <QList>
#include <QString>

namespace wifitest {

struct TapChunk {
    bool leftToRight = true;
    qint64 timeUs = 0;  // when socat passed the chunk on
    QByteArray bytes;
};

QList<TapChunk> ReadTap(const QString& path);
// The bytes of one direction, in order.
QByteArray JoinDirection(const QList<TapChunk>& chunks, bool leftToRight);

}  // namespace wifitest
