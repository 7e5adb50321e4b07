/*
 * Reads the burn logs back from disk and finds one port's failure reasons by plain text matching:
 * file by file, record by record, line by line.
 */
#include "line_reasons.h"

#include "common/test_support.h"

#include <QDir>
#include <QRegularExpression>

namespace benchline {

QStringList RecordReasons(const QString& folder, int com)
{
    const QString label = QStringLiteral("失败原因：");
    // The newline ends the number, so COM1 does not also match a record of COM12.
    const QString port = QStringLiteral("COM口：COM%1\n").arg(com);
    QStringList reasons;
    const QDir logs(folder + QStringLiteral("/optLog"));
    // Sorted by file name, so reasons from several logs follow the names, not the files' times.
    for (const QString& name : logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        const QString text = QString::fromUtf8(testsupport::ReadAll(logs.filePath(name)));
        for (const QString& record : text.split(QRegularExpression(QStringLiteral("-{36}\\n")))) {
            if (!record.contains(port)) {
                continue;
            }
            for (const QString& line : record.split(QLatin1Char('\n'))) {
                if (line.startsWith(label)) {
                    reasons << line.mid(label.size());
                }
            }
        }
    }
    return reasons;
}

}  // namespace benchline
