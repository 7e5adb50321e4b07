#pragma once
// The fake commander's journal: one JSON object per line, appended and flushed at once, so a test can
// read what every run was given and did after the runs have ended (the controller deletes its command
// file after each run).
#include <QJsonObject>
#include <QString>

namespace fakejlink {

class Journal {
public:
    explicit Journal(const QString& file) : file_(file) {}
    // Adds "pid" and "ms" (since the program started) to the event.
    void Write(const QString& event, QJsonObject fields) const;

private:
    QString file_;
};

}  // namespace fakejlink
