/*
 * Runs a board simulator as a separate process and learns what its board went through from the
 * journal that process writes. The constructor settles the paths and starts it, and the plug calls
 * are passed straight on to it. No count is kept in memory: PlugIns and Diagnostics read the whole
 * journal again on each call, so their answers cover what has been written by then.
 */
#include "comdfu_line_serial.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace comdfuline {
// The port number goes into the journal's name, the RAM directory and the COM link, so places that
// share a folder stay apart as long as their ports differ.
SerialPlace::SerialPlace(const QString& comDir, const QString& folder, int chip, int com, const QString& presentFile)
    : journal(QDir(folder).filePath(QStringLiteral("serial%1.jsonl").arg(com)))
{
    const QString ram = QDir(folder).filePath(QStringLiteral("ram%1").arg(com));
    QDir().mkpath(ram);
    const QStringList arguments{QStringLiteral("--pty-link"), comDir + QStringLiteral("/COM%1").arg(com),
                                QStringLiteral("--chip"), QString::number(chip),
                                QStringLiteral("--flash-size"), QStringLiteral("1M"),
                                QStringLiteral("--log"), journal,
                                QStringLiteral("--ram-dir"), ram,
                                QStringLiteral("--usb-file"), presentFile,
                                QStringLiteral("--c-interval"), QStringLiteral("100")};
    ready = simulator.Start(arguments);
}

bool SerialPlace::Unplug()
{
    return simulator.Unplug();
}

bool SerialPlace::Plug(const QStringList& faults)
{
    return simulator.Plug(faults);
}

bool SerialPlace::PutBack(const QStringList& faults)
{
    return simulator.PutBack(faults);
}

// Gives 0 while the journal does not exist yet, which is still a valid offset for JournalSince.
qint64 SerialPlace::JournalSize() const
{
    return QFileInfo(journal).size();
}

// An empty result means either nothing new or a journal that could not be opened. The bytes may
// end in the middle of a line if the simulator is still writing.
QByteArray SerialPlace::JournalSince(qint64 offset) const
{
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return QByteArray();
    }
    return file.readAll();
}

QList<SerialPlugIn> SerialPlace::PlugIns() const
{
    // Starts with one blank entry, so last() is valid even for an empty journal, and events ahead
    // of the first "plug" are counted there. With block0, plug, block0 the result is two entries,
    // each with begun = 1.
    QList<SerialPlugIn> boards{SerialPlugIn{}};
    for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
        // A blank or half-written line parses to an empty object, whose empty name matches no
        // branch below.
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString name = event.value(QStringLiteral("ev")).toString();
        if (name == QLatin1String("plug")) {
            boards.append(SerialPlugIn{});
        } else if (name == QLatin1String("block0") && !event.value(QStringLiteral("empty")).toBool()) {
            ++boards.last().begun;
        } else if (name == QLatin1String("file") && event.value(QStringLiteral("target")).toString() == QLatin1String("loader")
                   && event.value(QStringLiteral("ok")).toBool()) {
            ++boards.last().loaders;
        } else if (name == QLatin1String("phase") && event.value(QStringLiteral("phase")).toString() == QLatin1String("dfu")) {
            ++boards.last().switches;
        } else if (name == QLatin1String("fault")) {
            ++boards.last().faults;
        }
    }
    return boards;
}

QString SerialPlace::Diagnostics(bool lastPlugInOnly) const
{
    QStringList lines;
    for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString name = event.value(QStringLiteral("ev")).toString();
        if (name.isEmpty() || name == QLatin1String("answer") || name == QLatin1String("stray")) {
            continue;
        }
        if (lastPlugInOnly && name == QLatin1String("plug")) {
            // Cleared before the plug event itself is added, so the kept text begins with that
            // event.
            lines.clear();
        }
        QString text = QString::number(static_cast<qint64>(event.value(QStringLiteral("t")).toDouble())) + QLatin1Char(' ') + name;
        for (const char* key : {"phase", "cmd", "target", "why", "spec"}) {
            const QJsonValue value = event.value(QLatin1String(key));
            // Keys the event lacks are skipped: t 1200, ev "phase", phase "dfu" gives "1200 phase
            // dfu".
            if (!value.isUndefined()) {
                text += QLatin1Char(' ') + value.toVariant().toString();
            }
        }
        lines << text;
    }
    return QStringLiteral("serial side (%1): %2").arg(journal, lines.join(QStringLiteral("; ")));
}

}  // namespace comdfuline
