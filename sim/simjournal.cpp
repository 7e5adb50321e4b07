/*
 * Appends events to the journal file as compact JSON lines. Record opens and closes the file
 * within each call, under the mutex that also guards the path, so lines from several threads do
 * not mix.
 */
#include "sim/simjournal.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace platform::sim {

SimJournal::SimJournal(const QString& path, qint64 startMs)
    : path_(path), startMs_(startMs != 0 ? startMs : QDateTime::currentMSecsSinceEpoch())
{
}

void SimJournal::SetPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
}

QString SimJournal::Path() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void SimJournal::Record(const QString& board, const QString& event, const QJsonObject& fields)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.isEmpty()) {
        return;
    }
    // The fixed keys go in after the caller's fields, so a field named "board", "event" or "ms" is
    // replaced.
    QJsonObject line = fields;
    line.insert(QStringLiteral("board"), board);
    line.insert(QStringLiteral("event"), event);
    line.insert(QStringLiteral("ms"), QDateTime::currentMSecsSinceEpoch() - startMs_);
    QFile out(path_);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        out.write(QJsonDocument(line).toJson(QJsonDocument::Compact));
        out.write("\n");
    }
}

}  // namespace platform::sim
