/*
 * Drives one board simulator process per place and turns its journals back into a list of boards.
 * Starting a simulator picks a fresh journal and flash file, builds the command line and launches
 * it; swaps within a running simulator go through its control channel and stay in the same
 * journal. Reading the history replays the journals in order, cutting them at each plug event,
 * while the flash, journal size and diagnostics reads look at the latest simulator's files only.
 */
#include "wifi_line_bench.h"

#include "common/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wifiline {
// A simulator that fails to start does not stop construction: the result is kept in `ready`, which
// the caller has to check.
BoardPlace::BoardPlace(const QString& comDirectory, const QString& workFolder, int comNumber, const QStringList& faults)
    : com(comNumber), comDir(comDirectory), folder(workFolder)
{
    ready = Start(faults);
}

BoardPlace::~BoardPlace()
{
    Leave();
}

bool BoardPlace::Start(const QStringList& faults, const QByteArray& flashContents)
{
    // The tag is taken before the new journal is appended, so it counts the simulators started
    // earlier: on COM 7 the first gets "7-0", the next "7-1". Earlier journals are never reused,
    // which lets PlugIns replay them all.
    const QString tag = QStringLiteral("%1-%2").arg(com).arg(journals.size());
    journals << folder + QStringLiteral("/journal%1.jsonl").arg(tag);
    flash = folder + QStringLiteral("/flash%1.bin").arg(tag);
    if (journals.size() == 1) {
        // The first board of the place is a used one; the boards put in later are new (erased).
        testsupport::WriteUsedFlash(flash, 1 << 20, static_cast<quint32>(com));
    } else if (!flashContents.isEmpty()) {
        // The simulator starts from its mirror when there is one.
        QFile mirror(flash);
        if (!mirror.open(QIODevice::WriteOnly) || mirror.write(flashContents) != flashContents.size()) {
            return false;
        }
    }
    QStringList arguments{QStringLiteral("--pty-link"), comDir + QStringLiteral("/COM%1").arg(com),
                          QStringLiteral("--chip"), QStringLiteral("3"),
                          QStringLiteral("--flash-size"), QStringLiteral("1M"),
                          QStringLiteral("--flash-file"), flash,
                          QStringLiteral("--log"), journals.last(),
                          QStringLiteral("--c-interval"), QStringLiteral("100")};
    // "boot=250" becomes "--boot-ms 250" and "rate=9600" becomes "--rate 9600", both prefixes
    // being five characters long; any other entry is handed over unchanged as a fault.
    for (const QString& fault : faults) {
        if (fault.startsWith(QLatin1String("boot="))) {
            arguments << QStringLiteral("--boot-ms") << fault.mid(5);
        } else if (fault.startsWith(QLatin1String("rate="))) {
            arguments << QStringLiteral("--rate") << fault.mid(5);
        } else {
            arguments << QStringLiteral("--fault") << fault;
        }
    }
    return simulator.Start(arguments);
}

void BoardPlace::Leave()
{
    simulator.Stop();
}

bool BoardPlace::Return(const QStringList& faults)
{
    // The old simulator stops first because the new one is given the same link path for its port.
    Leave();
    return Start(faults);
}

bool BoardPlace::ReturnAsItWas(const QStringList& faults)
{
    // Read before Start, which points `flash` at a new file name.
    const QByteArray contents = Flash();
    Leave();
    return Start(faults, contents);
}

bool BoardPlace::PutBack(const QStringList& faults)
{
    return simulator.PutBack(faults);
}

qint64 BoardPlace::JournalSize() const
{
    return QFileInfo(journals.last()).size();
}

QByteArray BoardPlace::JournalSince(qint64 offset) const
{
    // An offset holds only for the journal it was measured on: after Return or ReturnAsItWas the
    // last journal is another file.
    QFile file(journals.last());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return QByteArray();
    }
    return file.readAll();
}

bool BoardPlace::Unplug()
{
    return simulator.Unplug();
}

bool BoardPlace::Plug(const QStringList& faults)
{
    return simulator.Plug(faults);
}

QByteArray BoardPlace::Flash() const
{
    return testsupport::ReadAll(flash);
}

QList<PlugIn> BoardPlace::PlugIns() const
{
    QList<PlugIn> boards;
    QByteArrayList lines;
    for (const QString& journal : journals) {
        // This made-up event opens an entry ahead of the journal's own lines, so `boards.last()`
        // below always has a board, even for an empty journal.
        lines << QByteArray("{\"ev\":\"simulator\"}");  // each simulator starts with a board in place
        lines << testsupport::ReadAll(journal).split('\n');
    }
    for (const QByteArray& line : lines) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString name = event.value(QStringLiteral("ev")).toString();
        if (name.isEmpty()) {
            continue;  // a line still being written
        }
        if (name == QLatin1String("plug") || name == QLatin1String("simulator")) {
            boards.append(PlugIn{});
            continue;
        }
        PlugIn& board = boards.last();
        board.lastEventMs = static_cast<qint64>(event.value(QStringLiteral("t")).toDouble());
        if (name == QLatin1String("frame")) {
            ++board.frames;
        } else if (name == QLatin1String("fault") && board.faultMs < 0) {
            // Only the first fault sets the time; -1 means none has acted yet.
            board.faultMs = board.lastEventMs;
        } else if (name == QLatin1String("block0") && !event.value(QStringLiteral("empty")).toBool()) {
            board.transfers << event.value(QStringLiteral("name")).toString();
        } else if (name == QLatin1String("file") && event.value(QStringLiteral("target")).toString() == QLatin1String("flash")
                   && event.value(QStringLiteral("ok")).toBool()) {
            // Images that failed or went elsewhere than flash are left out, so this list can be
            // shorter than `transfers`.
            board.flashHashes << event.value(QStringLiteral("sha256")).toString();
        }
    }
    return boards;
}

QString BoardPlace::Diagnostics() const
{
    QStringList lines;
    int dropped = 0;
    for (const QByteArray& line : testsupport::ReadAll(journals.last()).split('\n')) {
        // Bytes dropped by a stalled board are counted, not listed.
        if (line.contains("\"ev\":\"dropped\"")) {
            ++dropped;
            continue;
        }
        if (dropped > 0) {
            lines << QStringLiteral("(%1 inputs dropped)").arg(dropped);
            dropped = 0;
        }
        if (!line.isEmpty()) {
            lines << QString::fromUtf8(line.left(160));
        }
    }
    // A run of drops is written out by the line that follows it; one that ends the journal has
    // none, so it is added here.
    if (dropped > 0) {
        lines << QStringLiteral("(%1 inputs dropped)").arg(dropped);
    }
    return QStringLiteral("COM%1 journal (last lines):\n").arg(com) + lines.mid(qMax(0, lines.size() - 80)).join('\n');
}

}  // namespace wifiline
