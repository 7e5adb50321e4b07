/*
 * Turns the journals of simulated devices, one JSON object a line, into facts a test can check.
 * ReadJournal loads the events in the order they were written, and the other journal functions
 * work on that list: they find bytes sent twice without need, count the reports a transfer takes
 * and measure its time. The order matters, because a transfer_start event begins a new image and
 * the events after it belong to that image. Nothing is kept between calls. Two small helpers check
 * and print lists of progress values.
 */
#include "ota_journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <map>

namespace sletest {
namespace {

// Goes through QVariant to keep 64-bit values whole; a missing key gives 0.
qint64 Number(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toLongLong();
}

// Bytes of [start, end) not in `covered`, which maps each range's start to its end; adds them.
QList<std::pair<qint64, qint64>> TakeNew(std::map<qint64, qint64>& covered, qint64 start, qint64 end)
{
    QList<std::pair<qint64, qint64>> fresh;
    // The map is sorted by start, so one pass from left to right finds the gaps. With 100 to 300
    // covered, a call for 0 to 400 returns 0 to 100 and 300 to 400.
    qint64 at = start;
    for (const auto& r : covered) {
        if (r.second <= at || r.first >= end) {
            continue;
        }
        if (r.first > at) {
            fresh.append({at, r.first});
        }
        at = std::max(at, r.second);
    }
    if (at < end) {
        fresh.append({at, end});
    }
    // Added after the loop, which would otherwise walk over its own additions. Only gaps are
    // added, so the stored ranges never overlap.
    for (const auto& f : fresh) {
        covered[f.first] = f.second;
    }
    return fresh;
}

}  // namespace

// A file that cannot be opened gives an empty list and no error. A line that is not a JSON object
// becomes an empty one, which matches no event name.
QList<QJsonObject> ReadJournal(const QString& path)
{
    QList<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            events.append(QJsonDocument::fromJson(line).object());
        }
    }
    return events;
}

QList<QJsonObject> EventsOf(const QList<QJsonObject>& journal, const QString& event)
{
    QList<QJsonObject> of;
    for (const QJsonObject& e : journal) {
        if (e.value(QStringLiteral("event")).toString() == event) {
            of.append(e);
        }
    }
    return of;
}

// Works byte by byte, since a second copy may be cut into other pieces than the first.
QStringList PiecesSentTwiceWhileQueued(const QList<QJsonObject>& journal)
{
    QStringList found;
    QMap<qint64, qint64> arrived;  // byte -> when it last came
    QList<QJsonObject> requests;   // of the image in transfer
    // The first transfer_start raises this to 0, so images are numbered from 0 in the messages.
    int image = -1;
    for (const QJsonObject& e : journal) {
        const QString event = e.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("transfer_start")) {
            ++image;
            // Offsets start again with each image; old arrivals would make its first pieces look
            // like second copies.
            arrived.clear();
            requests.clear();
        } else if (event == QLatin1String("request")) {
            requests.append(e);
        } else if (event == QLatin1String("data")) {
            const qint64 at = Number(e, "ms");
            const qint64 offset = Number(e, "offset");
            const qint64 length = Number(e, "length");
            for (qint64 b = offset; b < offset + length; ++b) {
                const auto before = arrived.constFind(b);
                if (before != arrived.cend()) {
                    // A second copy is due only to a request the board made once the first had come.
                    const bool askedSince = std::any_of(requests.cbegin(), requests.cend(), [&](const QJsonObject& r) {
                        // A request in the same millisecond as the first copy still counts as
                        // later: with an arrival at 120 ms, one at 120 excuses the second copy and
                        // one at 119 does not.
                        if (Number(r, "ms") < before.value()) {
                            return false;
                        }
                        for (const QJsonValue& pair : r.value(QStringLiteral("pairs")).toArray()) {
                            const qint64 start = pair.toArray().at(0).toVariant().toLongLong();
                            const qint64 n = pair.toArray().at(1).toVariant().toLongLong();
                            if (b >= start && b < start + n) {
                                return true;
                            }
                        }
                        return false;
                    });
                    if (!askedSince) {
                        found.append(QStringLiteral("image %1: piece at %2 (%3 bytes) came at %4 ms and again at %5 ms, "
                                                    "byte %6 asked for by no request in between")
                                         .arg(image).arg(offset).arg(length).arg(before.value()).arg(at).arg(b));
                        // One finding a piece is enough; the rest of its bytes would only repeat
                        // it.
                        break;
                    }
                }
                arrived[b] = at;
            }
        }
    }
    return found;
}

// Gives a count to measure a real transfer against. `packetSize` must be above 0, or the innermost
// loop would not advance.
qint64 ReportsSendingEachRequestedByteOnce(const QList<QJsonObject>& journal, int packetSize)
{
    constexpr int kMessageOverhead = 55;  // dongle message, items, MUX, DIAG and command item around a piece
    constexpr int kPiece = 57;
    qint64 reports = 0;
    qint64 size = 0;
    for (const QJsonObject& e : journal) {
        const QString event = e.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("transfer_start")) {
            size = Number(e, "size");
        }
        // A repeated request asks for bytes already counted.
        if (event != QLatin1String("request") || e.value(QStringLiteral("again")).toBool()) {
            continue;
        }
        // New for each request: bytes that its pairs share count once, but bytes asked for by two
        // requests count twice.
        std::map<qint64, qint64> covered;
        for (const QJsonValue& pair : e.value(QStringLiteral("pairs")).toArray()) {
            const qint64 start = pair.toArray().at(0).toVariant().toLongLong();
            // A request may reach past the end of the image, where there is nothing to send.
            const qint64 end = std::min(size, start + pair.toArray().at(1).toVariant().toLongLong());
            for (const auto& part : TakeNew(covered, start, end)) {
                for (qint64 at = part.first; at < part.second; at += packetSize) {
                    const qint64 n = std::min<qint64>(packetSize, part.second - at);
                    // Rounds up to whole reports: 200 bytes and 55 around them are 255, which
                    // takes 5 reports of 57, while a last piece of 111 takes 3.
                    reports += (n + kMessageOverhead + kPiece - 1) / kPiece;
                }
            }
        }
    }
    return reports;
}

// From the first request to the last image event, pauses between images included; -1 when either
// is missing.
qint64 TransferMs(const QList<QJsonObject>& journal)
{
    const QList<QJsonObject> requests = EventsOf(journal, QStringLiteral("request"));
    const QList<QJsonObject> images = EventsOf(journal, QStringLiteral("image"));
    if (requests.isEmpty() || images.isEmpty()) {
        return -1;
    }
    return Number(images.last(), "ms") - Number(requests.first(), "ms");
}

// Equal neighbours pass, and so does a list with fewer than two values.
bool NeverFalls(const QList<double>& values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (values[i] < values[i - 1]) {
            return false;
        }
    }
    return true;
}

// Prints six significant digits, so two values that differ by less look the same.
std::string Listed(const QList<double>& values)
{
    QStringList texts;
    for (const double v : values) {
        texts.append(QString::number(v));
    }
    return texts.join(QLatin1Char(' ')).toStdString();
}

}  // namespace sletest
