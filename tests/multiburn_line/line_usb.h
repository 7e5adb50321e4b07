#pragma once
// The USB side of a line's bench, for the USB DFU and the COM-then-DFU lines: one simulated USB DFU
// board per station's USB place on the bench the program itself installs (EMBERVOX_SIM's bench, read
// from a file), swapped with the bench's UnplugBoard / PlugBoard as an operator or a fixture does, and
// the oracles a row checks the window against: each plugged-in board's part of its place's journal and
// its flash. Header-only, as both lines' executables use it.
#include "common/test_support.h"
#include "sim/simbench.h"
#include "sim/simservices.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace dfuline {

// One board plugged into a place, as its part of the place's journal tells it.
struct PlugIn {
    QString serial;
    QStringList faults;
    QList<QJsonObject> events;
    QByteArray flash;  // the flash mirror as the board left it (the place's mirror is erased at a plug)

    // Command frames the board took, as command and address ("0x1EE1@0x00000000"), in order.
    QStringList Frames() const
    {
        QStringList frames;
        for (const QJsonObject& event : events) {
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("frame")) {
                frames << event.value(QStringLiteral("command")).toString() + QLatin1Char('@')
                              + event.value(QStringLiteral("address")).toString();
            }
        }
        return frames;
    }
    // When the board took its first and its last command frame (the journal's ms); -1 without one.
    QPair<qint64, qint64> FrameSpan() const
    {
        QPair<qint64, qint64> span(-1, -1);
        for (const QJsonObject& event : events) {
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("frame")) {
                const qint64 ms = event.value(QStringLiteral("ms")).toVariant().toLongLong();
                span.first = span.first < 0 ? ms : span.first;
                span.second = ms;
            }
        }
        return span;
    }
    // Times the board was taken for a burn: the first frame of a burn's job list, counted.
    int Burns() const
    {
        const QStringList frames = Frames();
        return frames.isEmpty() ? 0 : static_cast<int>(frames.count(frames.first()));
    }
    // The board has taken the image whose job writes at `address` whole (its completion accepted).
    static bool TookImageAt(const QJsonObject& event, uint32_t address)
    {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("image")
               && event.value(QStringLiteral("address")).toString().toUInt(nullptr, 0) == address
               && event.value(QStringLiteral("status")).toInt() == 0;
    }
    // The board has gone from the bus with the given reason ("unplug" for a board pulled out).
    bool Left(const QString& why) const
    {
        for (const QJsonObject& event : events) {
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("mode")
                && event.value(QStringLiteral("why")).toString() == why) {
                return true;
            }
        }
        return false;
    }
    QString Diagnostics() const
    {
        QStringList lines;
        for (const QJsonObject& event : events) {
            const QString name = event.value(QStringLiteral("event")).toString();
            if (name == QLatin1String("request")) {
                continue;
            }
            QString text = QString::number(event.value(QStringLiteral("ms")).toVariant().toLongLong()) + QLatin1Char(' ') + name;
            for (const char* key : {"command", "address", "mode", "why", "status", "kind"}) {
                const QJsonValue value = event.value(QLatin1String(key));
                if (!value.isUndefined()) {
                    text += QLatin1Char(' ') + value.toVariant().toString();
                }
            }
            lines << text;
        }
        return QStringLiteral("board %1 [%2]: %3").arg(serial, faults.join(QLatin1Char(' ')), lines.join(QStringLiteral("; ")));
    }
};

// The USB places of a line, numbered from 0: place k is the bench board "place<k>" on port k+1 of bus 1
// ("1-<k+1>", "USB(<k+1>)"). Every board comes in DFU mode with a serial of its own (STATION000<k+1>
// for the first; PlugBoard gives each fresh one a new one), as a station's board in a fixture does,
// running its ROM, which takes only a loader (a USB DFU board: its loader comes over USB); a
// COM-then-DFU board's USB side is on the bus only while its place's present file exists (its serial
// side creates it when it switches to USB DFU mode). The bench is the process's USB, HID and USB device
// services while it lives.
class UsbLine {
public:
    struct Place {
        QStringList faults;       // the first board's
        QString presentFile;      // empty: always on the bus
        int reenumerateMs = 20;   // the first board's time away when it reboots
    };

    // `serials`: the first board's serial per place, where given and not empty (twins share one).
    UsbLine(const QString& folder, const std::vector<Place>& places, uint32_t frameMagic,
            const std::vector<QString>& serials = {})
        : folder_(folder)
    {
        QByteArray text;
        for (size_t k = 0; k < places.size(); ++k) {
            const QByteArray n = QByteArray::number(static_cast<int>(k));
            const QString serial = k < serials.size() ? serials[k] : QString();
            serials_.push_back(serial.isEmpty() ? QStringLiteral("STATION000%1").arg(k + 1) : serial);
            text += "[place" + n + "]\ntype = usbdfu\nstart = dfu\nserial = " + serials_.back().toLatin1()
                    + "\nport = " + Location(static_cast<int>(k)).toLatin1() + "\nmagic = 0x" + QByteArray::number(frameMagic, 16)
                    + "\nflash = place" + n + ".flash\nflash_size = 0x40000\nkeep_flash = yes\njournal = place" + n
                    + ".jsonl\nreenumerate_ms = " + QByteArray::number(places[k].reenumerateMs) + "\n";
            if (places[k].presentFile.isEmpty()) {
                // A board of a chip type that takes its loader over USB: powered on, it runs its ROM.
                text += "needs_loader = yes\n";
            }
            if (!places[k].faults.isEmpty()) {
                text += "fault = " + places[k].faults.join(QLatin1Char(',')).toLatin1() + "\n";
            }
            if (!places[k].presentFile.isEmpty()) {
                text += "present_file = " + places[k].presentFile.toLatin1() + "\n";
            }
            // The first board of the place is a used one; the boards put in later are new (erased).
            testsupport::WriteUsedFlash(QDir(folder_).filePath(QStringLiteral("place%1.flash").arg(k)), 0x40000,
                                        static_cast<quint32>(k + 1));
            faults_.push_back(places[k].faults);
            flashes_.emplace_back();
        }
        const QString file = QDir(folder_).filePath(QStringLiteral("line-bench.ini"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write(text);
            out.close();
        }
        platform::sim::Bench bench;
        installed_ = platform::sim::LoadBench(file, bench, error_) && platform::sim::InstallSimulatedServices(bench, error_);
    }
    ~UsbLine() { platform::sim::RemoveSimulatedServices(); }
    UsbLine(const UsbLine&) = delete;
    UsbLine& operator=(const UsbLine&) = delete;

    bool IsInstalled() const { return installed_; }
    QString Error() const { return error_; }
    static QString Location(int place) { return QStringLiteral("1-%1").arg(place + 1); }
    static QString PortPath(int place) { return QStringLiteral("USB(%1)").arg(place + 1); }

    // The board in the place is pulled out: it leaves the bus at once and for good. Its flash is read
    // once it is off the bus: until then a station's transfer may still end an image in it (a pull
    // that lands late on a loaded machine), and the flash as it left is the one a line judges.
    bool Unplug(int place)
    {
        const bool unplugged = platform::sim::UnplugBoard(Name(place), error_);
        flashes_[static_cast<size_t>(place)].append(Flash(place));
        return unplugged;
    }
    // A fresh board (erased flash, a serial never used before, these bench faults) into the place.
    bool Plug(int place, const QStringList& faults)
    {
        return platform::sim::PlugBoard(Name(place), faults, error_, NewBoard());
    }
    // The same with the board's own timing (its time away when it reboots).
    bool Plug(int place, const QStringList& faults, int reenumerateMs)
    {
        platform::sim::PlugOptions options = NewBoard();
        options.values.insert(QStringLiteral("reenumerate_ms"), QString::number(reenumerateMs));
        return platform::sim::PlugBoard(Name(place), faults, error_, options);
    }
    // A fresh board (erased flash) with these faults, its own time away when it reboots (0: the bench's)
    // and, given one, a serial it shares with its twins, as fresh boards often do (empty: its own).
    bool PlugFresh(int place, const QStringList& faults, const QString& serial, int reenumerateMs)
    {
        platform::sim::PlugOptions options = NewBoard();
        options.serial = serial;
        options.twin = !serial.isEmpty();
        if (reenumerateMs > 0) {
            options.values.insert(QStringLiteral("reenumerate_ms"), QString::number(reenumerateMs));
        }
        return platform::sim::PlugBoard(Name(place), faults, error_, options);
    }
    // The board taken out last goes back in as it was: its serial, its flash (these faults).
    bool PutBack(int place, const QStringList& faults, int reenumerateMs)
    {
        platform::sim::PlugOptions options;
        options.serial = PlugIns(place).last().serial;
        options.keepFlash = true;
        options.values.insert(QStringLiteral("reenumerate_ms"), QString::number(reenumerateMs));
        return platform::sim::PlugBoard(Name(place), faults, error_, options);
    }
    // The place's journal: its size now, and what came from `offset` on (cheap reads for a watcher).
    qint64 JournalSize(int place) const { return QFileInfo(JournalPath(place)).size(); }
    QByteArray JournalSince(int place, qint64 offset) const
    {
        QFile file(JournalPath(place));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
            return QByteArray();
        }
        return file.readAll();
    }
    // The board with this serial put back into the place (powered on again, its flash as it left).
    bool PutBack(int place, const QString& serial)
    {
        return platform::sim::PlugBoard(Name(place), {}, error_, serial);
    }

    // The boards plugged into the place so far, the one in place last.
    QList<PlugIn> PlugIns(int place) const
    {
        PlugIn first;
        first.serial = serials_[static_cast<size_t>(place)];
        first.faults = faults_[static_cast<size_t>(place)];
        QList<PlugIn> boards{first};
        const QString journal = QDir(folder_).filePath(QStringLiteral("place%1.jsonl").arg(place));
        for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.isEmpty()) {
                continue;
            }
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("plugged")) {
                PlugIn next;
                next.serial = event.value(QStringLiteral("serial")).toString();
                for (const QJsonValue& fault : event.value(QStringLiteral("faults")).toArray()) {
                    next.faults << fault.toString();
                }
                boards << next;
            }
            boards.last().events << event;
        }
        const QList<QByteArray>& flashes = flashes_[static_cast<size_t>(place)];
        for (int b = 0; b < boards.size(); ++b) {
            boards[b].flash = b < flashes.size() ? flashes[b] : Flash(place);
        }
        return boards;
    }

private:
    static QString Name(int place) { return QStringLiteral("place%1").arg(place); }
    // A new board starts erased: only the bench's first boards start from their used mirrors.
    static platform::sim::PlugOptions NewBoard()
    {
        platform::sim::PlugOptions options;
        options.values.insert(QStringLiteral("keep_flash"), QStringLiteral("no"));
        return options;
    }
    QString JournalPath(int place) const { return QDir(folder_).filePath(QStringLiteral("place%1.jsonl").arg(place)); }
    QByteArray Flash(int place) const
    {
        return testsupport::ReadAll(QDir(folder_).filePath(QStringLiteral("place%1.flash").arg(place)));
    }

    QString folder_;
    QString error_;
    bool installed_ = false;
    std::vector<QStringList> faults_;
    std::vector<QString> serials_;  // per place, its first board's serial
    std::vector<QList<QByteArray>> flashes_;  // per place, each board's flash as it was taken out
};

}  // namespace dfuline
