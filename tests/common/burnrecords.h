#pragma once
// The burn records of an application folder's optLog/, read back as a user reads them: each record
// between its rule lines, with its labelled fields.
#include <QList>
#include <QString>
#include <QStringList>

namespace recordstest {

struct BurnRecord {
    QString start;
    QString end;
    QString file;
    QStringList images;
    QString port;
    QString result;  // "成功", or "失败，" and the code
    QString reason;  // why it failed ("失败原因：" and the text), when the record says it
};

// Every record of every file in `appDir`/optLog, in file and then record order.
QList<BurnRecord> ReadBurnRecords(const QString& appDir);

// The time format of a record's start and end ("yyyy-MM-dd-hh:mm:ss").
bool IsRecordTime(const QString& text);

}  // namespace recordstest
