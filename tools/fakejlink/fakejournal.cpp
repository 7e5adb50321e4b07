/*
 * Appends each event as a line of compact JSON, opening and closing the file every time so that
 * the line is handed over before the program goes on. An empty file name turns the journal off.
 */
#include "fakejournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

namespace fakejlink {
namespace {
// The clock starts at the first call, so times count from the first Write.
QElapsedTimer& Clock()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock;
}
}  // namespace

void Journal::Write(const QString& event, QJsonObject fields) const
{
    const qint64 ms = Clock().elapsed();
    if (file_.isEmpty()) {
        return;
    }
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    fields.insert(QStringLiteral("ms"), ms);
    QFile file(file_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    }
}

}  // namespace fakejlink
