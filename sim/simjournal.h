#pragma once
// The journal of a simulated board: one JSON object per line, appended and flushed at once, so a
// test reads every call after the process ended. Thread-safe; an empty path journals nothing.
#include <QJsonObject>
#include <QString>

#include <mutex>

namespace platform::sim {

class SimJournal {
public:
    explicit SimJournal(const QString& path = QString());
    void SetPath(const QString& path);
    QString Path() const;
    // Writes {"board": board, "event": event, "ms": since start, ...fields}.
    void Record(const QString& board, const QString& event, const QJsonObject& fields = QJsonObject());

private:
    mutable std::mutex mutex_;
    QString path_;
    qint64 startMs_;
};

}  // namespace platform::sim
