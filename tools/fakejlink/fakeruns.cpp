/*
 * Keeps the counts as "name=number" lines, reads them all, raises two and replaces the file by a
 * rename. A state of loadbin=2 and run=5 makes the next loadbin run return 3 and 6.
 */
#include "fakeruns.h"

#include <QFile>
#include <QLockFile>
#include <QMap>

#include <cstdio>

namespace fakejlink {

RunCount CountRun(const QString& stateFile, const QString& kind)
{
    if (stateFile.isEmpty()) {
        return RunCount();
    }
    // The lock has its own file because the rename replaces the state file. It is released on
    // return, after the rename; the wait for it ends after ten seconds.
    QLockFile lock(stateFile + QStringLiteral(".lock"));
    lock.tryLock(10000);
    QMap<QString, int> counts;
    QFile in(stateFile);
    if (in.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : in.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            // Skips the empty piece after the last newline and lines without a name.
            if (eq > 0) {
                counts.insert(QString::fromUtf8(line.left(eq)), line.mid(eq + 1).toInt());
            }
        }
    }
    RunCount count;
    count.ofKind = counts.value(kind) + 1;
    count.ofAll = counts.value(QStringLiteral("run")) + 1;
    counts.insert(kind, count.ofKind);
    counts.insert(QStringLiteral("run"), count.ofAll);
    const QString temporary = stateFile + QStringLiteral(".part");
    QFile out(temporary);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            out.write(it.key().toUtf8() + '=' + QByteArray::number(it.value()) + '\n');
        }
        out.close();
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(stateFile).constData());
    }
    return count;
}

}  // namespace fakejlink
