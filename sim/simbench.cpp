/*
 * Reads bench files and answers typed questions about the boards in them. LoadBench walks the file
 * line by line, opening a board at each section and storing the keys below it in the last board
 * opened, with keys lower-cased and values trimmed. The BenchBoard getters lower-case the key they
 * are asked for and convert the stored text on each call, so nothing is cached. ParseBenchFault
 * and BenchFaultText turn a fault into fields and back into text.
 */
#include "sim/simbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace platform::sim {

bool BenchBoard::Has(const QString& key) const
{
    return values.contains(key.toLower());
}

QString BenchBoard::Value(const QString& key, const QString& fallback) const
{
    return values.value(key.toLower(), fallback);
}

qint64 BenchBoard::Number(const QString& key, qint64 fallback) const
{
    qint64 value = 0;
    // A missing key gives an empty text, which is no number, so missing and malformed both end in
    // the fallback.
    return ParseBenchNumber(Value(key).trimmed(), value) ? value : fallback;
}

bool BenchBoard::Flag(const QString& key, bool fallback) const
{
    const QString text = Value(key).trimmed().toLower();
    if (text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes")
        || text == QLatin1String("on")) {
        return true;
    }
    if (text == QLatin1String("0") || text == QLatin1String("false") || text == QLatin1String("no")
        || text == QLatin1String("off")) {
        return false;
    }
    // A missing key and an unknown word such as "maybe" both land here.
    return fallback;
}

QString BenchBoard::Path(const QString& key) const
{
    const QString text = Value(key);
    if (text.isEmpty()) {
        return QString();
    }
    // Without a bench folder there is nothing to resolve against, so a relative path stays
    // relative and is only tidied.
    if (QFileInfo(text).isAbsolute() || benchFolder.isEmpty()) {
        return QDir::cleanPath(text);
    }
    return QDir::cleanPath(QDir(benchFolder).filePath(text));
}

QList<BenchFault> BenchBoard::Faults() const
{
    QList<BenchFault> faults;
    const QString text = Value(QStringLiteral("fault"));
    const QStringList parts = text.split(QRegExp(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        BenchFault fault;
        // Parts that do not parse are dropped silently here; CheckFaults is where they are
        // reported.
        if (ParseBenchFault(part, fault)) {
            faults.append(fault);
        }
    }
    return faults;
}

QList<BenchBoard> Bench::BoardsOfType(const QString& type) const
{
    QList<BenchBoard> found;
    for (const BenchBoard& board : boards) {
        // LoadBench stores the type lower-cased, so only the argument needs folding.
        if (board.type == type.toLower()) {
            found.append(board);
        }
    }
    return found;
}

bool ParseBenchNumber(const QString& text, qint64& value)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9A-Fa-f]+$"));
    bool ok = false;
    if (decimal.match(text).hasMatch()) {
        value = text.toLongLong(&ok, 10);
    } else if (hex.match(text).hasMatch()) {
        // The "0x" is cut off before conversion. Text of the right form that exceeds 63 bits, such
        // as 0xFFFFFFFFFFFFFFFF, fails through `ok`.
        value = text.mid(2).toLongLong(&ok, 16);
    }
    return ok;
}

// Cuts the text from the right: first at '=', then '#', then '@', and what remains is the kind.
// Cutting at the first '=' before looking for the others lets an argument contain '#' or '@'.
// "fail@Download#2" has no '=', gives occurrence 2, then where "Download", then kind "fail". On
// false, `fault` may be partly filled.
bool ParseBenchFault(const QString& text, BenchFault& fault)
{
    QString rest = text.trimmed();
    fault = BenchFault();
    const int equals = rest.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        fault.argument = rest.mid(equals + 1).trimmed();
        rest = rest.left(equals);
    }
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        bool ok = false;
        fault.occurrence = rest.mid(hash + 1).trimmed().toInt(&ok);
        if (!ok || fault.occurrence < 1) {
            return false;
        }
        rest = rest.left(hash);
    }
    const int at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        fault.where = rest.mid(at + 1).trimmed();
        rest = rest.left(at);
    }
    fault.kind = rest.trimmed().toLower();
    return !fault.kind.isEmpty();
}

// Writes the parts in the order ParseBenchFault expects, so the text parses back to the same
// fault.
QString BenchFaultText(const BenchFault& fault)
{
    QString text = fault.kind;
    if (!fault.where.isEmpty()) {
        text += QLatin1Char('@') + fault.where;
    }
    if (fault.occurrence != 1) {
        text += QLatin1Char('#') + QString::number(fault.occurrence);
    }
    if (!fault.argument.isEmpty()) {
        text += QLatin1Char('=') + fault.argument;
    }
    return text;
}

bool LoadBench(const QString& file, Bench& bench, QString& error)
{
    // Cleared first, so nothing of an earlier load survives; after a failure it may hold the
    // boards read so far.
    bench = Bench();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("Bench file %1 cannot be read: %2").arg(file, in.errorString());
        return false;
    }
    bench.file = file;
    const QString folder = QFileInfo(file).absolutePath();
    QTextStream stream(&in);
    stream.setCodec("UTF-8");
    QSet<QString> names;
    int lineNumber = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QString where = QStringLiteral("%1:%2").arg(file).arg(lineNumber);
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) {
                error = QStringLiteral("%1: malformed section line").arg(where);
                return false;
            }
            BenchBoard board;
            board.name = line.mid(1, line.size() - 2).trimmed();
            board.benchFolder = folder;
            // Names are compared without case: [Board] and [board] collide.
            if (names.contains(board.name.toLower())) {
                error = QStringLiteral("%1: section [%2] appears twice").arg(where, board.name);
                return false;
            }
            names.insert(board.name.toLower());
            bench.boards.append(board);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Refuses both a line without '=' (-1) and one with an empty key (0). Later '=' signs
        // belong to the value, so "fault=leave@Burn=50" keeps its argument.
        if (equals <= 0) {
            error = QStringLiteral("%1: expected key=value").arg(where);
            return false;
        }
        if (bench.boards.isEmpty()) {
            error = QStringLiteral("%1: key outside a section").arg(where);
            return false;
        }
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        // A key repeated within a section overwrites the earlier value.
        bench.boards.last().values.insert(key, value);
        if (key == QLatin1String("type")) {
            bench.boards.last().type = value.toLower();
        }
    }
    // Can be checked only after the last line, because "type" may stand anywhere in its section.
    for (const BenchBoard& board : bench.boards) {
        if (board.type.isEmpty()) {
            error = QStringLiteral("%1: section [%2] has no type").arg(file, board.name);
            return false;
        }
    }
    return true;
}

}  // namespace platform::sim
