/*
 * Reads the burn logs back into records by walking each file line by line, matching fixed labels.
 * A start-time line opens a record, the labelled lines after it fill the last record in the list,
 * and a rule line closes it. Two flags, kept per file, carry the state: whether numbered image
 * lines are expected, and whether the latest record has been closed. A record still open when its
 * file ends is dropped.
 */
#include "burnrecords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace recordstest {
namespace {
// The labels are matched exactly, with their full-width colons. A label that differs from the
// log's leaves its field empty without any error.
const QString kTime = QStringLiteral("烧写时间：");
const QString kFile = QStringLiteral("烧写文件：");
const QString kImages = QStringLiteral("烧写bin文件：");
const QString kPort = QStringLiteral("COM口：");
const QString kResult = QStringLiteral("烧写结果：");
const QString kReason = QStringLiteral("失败原因：");
const QString kRule = QString(36, QLatin1Char('-'));  // before and after each entry
}  // namespace

QList<BurnRecord> ReadBurnRecords(const QString& appDir)
{
    QList<BurnRecord> records;
    const QDir folder(appDir + QStringLiteral("/optLog"));
    static const QRegularExpression imageLine(QStringLiteral("^(\\d+)\\.(.*)$"));
    // Sorted by name, which fixes the order of records across files. A file that cannot be opened
    // is skipped without a word.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool inImages = false;
        // A record is whole once its closing rule is read: one being written as the file is read (a
        // reader that looks while the program runs) is left for a later read.
        bool closed = true;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(kTime)) {
                BurnRecord record;
                const QStringList times = line.mid(kTime.size()).split(QLatin1Char('~'));
                // value() gives an empty string where an index is missing, so a line without "~"
                // leaves `end` empty instead of failing.
                record.start = times.value(0);
                record.end = times.value(1);
                records.append(record);
                inImages = false;
                closed = false;
            } else if (line == kRule) {
                // The rule in front of an entry lands here too and changes nothing, because no
                // record is open then.
                closed = true;
                inImages = false;
            } else if (records.isEmpty()) {
                continue;
            } else if (line.startsWith(kFile)) {
                records.last().file = line.mid(kFile.size());
            } else if (line == kImages) {
                inImages = true;
            } else if (line.startsWith(kPort)) {
                records.last().port = line.mid(kPort.size());
                inImages = false;
            } else if (line.startsWith(kResult)) {
                records.last().result = line.mid(kResult.size());
            } else if (line.startsWith(kReason)) {
                records.last().reason = line.mid(kReason.size());
            } else if (inImages) {
                const QRegularExpressionMatch match = imageLine.match(line);
                // Image lines must count up from 0: with two images stored only "2.name" is taken.
                // Any other line ends the list, so a stray numbered line is not mistaken for an
                // image.
                if (match.hasMatch() && match.captured(1).toInt() == records.last().images.size()) {
                    records.last().images.append(match.captured(2));
                } else {
                    inImages = false;
                }
            }
        }
        if (!closed) {
            // There is a record to remove, since `closed` turns false only right after one was
            // appended from this file.
            records.removeLast();
        }
    }
    return records;
}

bool IsRecordTime(const QString& text)
{
    // Parsing checks the calendar as well as the layout: a 30th of February is refused.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd-hh:mm:ss")).isValid();
}

}  // namespace recordstest
