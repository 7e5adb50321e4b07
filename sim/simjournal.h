#pragma once
// The journal of a simulated board: one JSON object per line, appended and flushed at once, so a
// test reads every call after the process ended. Thread-safe; an empty path journals nothing.
#include <QJsonObject>
#include <QString>

#include <mutex>

namespace platform::sim {

class SimJournal {
public:
    // `startMs` (epoch ms) is where the "ms" field counts from; 0: now. A board swapped in keeps the
    // journal's clock of the board before it, so one journal file counts from one start.
    explicit SimJournal(const QString& path = QString(), qint64 startMs = 0);
    void SetPath(const QString& path);
    QString Path() const;
    qint64 StartMs() const { return startMs_; }
    // Writes {"board": board, "event": event, "ms": since start, ...fields}.
    void Record(const QString& board, const QString& event, const QJsonObject& fields = QJsonObject());

private:
    mutable std::mutex mutex_;
    QString path_;
    const qint64 startMs_;
};

}  // namespace platform::sim
