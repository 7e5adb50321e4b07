#pragma once
// The board's journal: one JSON object per line, {"t": ms since start, "ev": name, ...fields},
// flushed line by line so a test can read it while the board runs.
#include <QJsonObject>
#include <QString>

class QIODevice;

namespace boardsim {

class Journal {
public:
    explicit Journal(QIODevice* out = nullptr) : out_(out) {}
    void SetOutput(QIODevice* out) { out_ = out; }
    // Protocol errors ("error" events) are also printed here, one line each.
    void SetErrorOutput(QIODevice* errors) { errors_ = errors; }
    void Write(qint64 timeMs, const QString& event, QJsonObject fields = QJsonObject());

private:
    QIODevice* out_;
    QIODevice* errors_ = nullptr;
};

QString HexText(const QByteArray& bytes, int limit = 96);

}  // namespace boardsim
