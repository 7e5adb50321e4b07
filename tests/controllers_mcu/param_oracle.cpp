/*
 * Hands all layouts to one python process as text lines and turns its output lines back into
 * images. Every failure ends in an empty list, which callers detect by comparing sizes.
 */
#include "param_oracle.h"

#include "common/test_support.h"

#include <QProcess>

namespace mcutest {

QList<QByteArray> OraclePack(const QList<PackCase>& cases)
{
    QByteArray input;
    for (const PackCase& c : cases) {
        input += QByteArray::number(c.totalBits);
        for (const ParameterInfo& e : c.entries) {
            // Widths are decimal and values hex: the 12-bit layout of 0x5 and 0xA3 becomes "12 4:5
            // 8:a3".
            input += ' ' + QByteArray::number(e.bitWidth) + ':' + QByteArray::number(e.value, 16);
        }
        input += '\n';
    }
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {testsupport::SourcePath(QStringLiteral("tests/controllers_mcu/param_pack_oracle.py"))});
    if (!python.waitForStarted(10000)) {
        return {};
    }
    python.write(input);
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        return {};
    }
    QList<QByteArray> images;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty()) {
            // An empty image arrives as "-", since blank lines are skipped and would shift later
            // results.
            images.append(text == "-" ? QByteArray() : QByteArray::fromHex(text));
        }
    }
    return images.size() == cases.size() ? images : QList<QByteArray>{};
}

}  // namespace mcutest
