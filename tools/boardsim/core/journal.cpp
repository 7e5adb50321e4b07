/*
 * Writes events as compact JSON lines and copies error events as plain text to a second device;
 * either device may be null, and errors are printed even without a journal.
 */
#include "core/journal.h"

#include <QFileDevice>
#include <QIODevice>
#include <QJsonDocument>

namespace boardsim {

void Journal::Write(qint64 timeMs, const QString& event, QJsonObject fields)
{
    if (errors_ && event == QLatin1String("error")) {
        errors_->write("boardsim: protocol error: " + fields.value(QStringLiteral("what")).toString().toUtf8() + "\n");
        if (auto* file = qobject_cast<QFileDevice*>(errors_)) {
            file->flush();
        }
    }
    if (!out_) {
        return;
    }
    // Inserted last, so these replace any caller field named t or ev.
    fields.insert(QStringLiteral("t"), timeMs);
    fields.insert(QStringLiteral("ev"), event);
    out_->write(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    out_->write("\n");
    if (auto* file = qobject_cast<QFileDevice*>(out_)) {
        file->flush();
    }
}

QString HexText(const QByteArray& bytes, int limit)
{
    QString text = QString::fromLatin1(bytes.left(limit).toHex(' ').toUpper());
    // With the default limit, 100 bytes show as the first 96 and the dots.
    if (bytes.size() > limit) {
        text += QStringLiteral(" ...");
    }
    return text;
}

}  // namespace boardsim
