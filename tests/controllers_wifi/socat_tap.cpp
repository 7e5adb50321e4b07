/*
 * Turns a traffic dump into time-stamped chunks and joins the bytes of one direction. A header
 * line opens a chunk and the indented hex lines after it fill that chunk, so lines are taken
 * strictly in file order.
 */
#include "socat_tap.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace wifitest {

QList<TapChunk> ReadTap(const QString& path)
{
    QFile file(path);
    QList<TapChunk> chunks;
    // A file that can't be opened gives the same empty list as an empty dump.
    if (!file.open(QIODevice::ReadOnly)) {
        return chunks;
    }
    static const QRegularExpression header(QStringLiteral(R"(^([<>]) (\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)\.(\d+))"));
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        if (raw.startsWith(' ')) {
            // Hex before the first header has no chunk to belong to and is dropped.
            if (!chunks.isEmpty()) {
                chunks.last().bytes += QByteArray::fromHex(raw);  // fromHex skips the blanks
            }
            continue;
        }
        const QRegularExpressionMatch m = header.match(QString::fromLatin1(raw));
        if (m.hasMatch()) {
            TapChunk chunk;
            chunk.leftToRight = m.captured(1) == QLatin1String(">");
            const QDateTime when = QDateTime::fromString(m.captured(2), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
            // Milliseconds are scaled to microseconds before the fraction is added: 2000 ms with
            // ".000123" gives 2000123.
            chunk.timeUs = when.toMSecsSinceEpoch() * 1000 + m.captured(3).toLongLong();  // socat prints microseconds
            chunks.append(chunk);
        }
    }
    return chunks;
}

QByteArray JoinDirection(const QList<TapChunk>& chunks, bool leftToRight)
{
    QByteArray bytes;
    for (const TapChunk& c : chunks) {
        if (c.leftToRight == leftToRight) {
            bytes += c.bytes;
        }
    }
    return bytes;
}

}  // namespace wifitest
