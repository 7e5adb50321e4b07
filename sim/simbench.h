#pragma once
// A bench file names the simulated boards that stand in for the device services when the environment
// variable EMBERVOX_SIM points at it. One INI section per board; its "type" key says which simulator
// serves it. The format, the flash mirror, the journal and the fault syntax are described in README.md
// beside this file.
#include <QList>
#include <QMap>
#include <QString>

namespace platform::sim {

// One injected fault: KIND[@WHERE][#N][=ARG], e.g. "fail@Download#2", "leave@Burn=50", "absent".
struct BenchFault {
    QString kind;       // lower-cased
    QString where;      // the operation or step it hits; empty: any
    int occurrence = 1;  // the Nth time WHERE is reached (1 = the first)
    QString argument;   // kind-specific (a percentage, a delay in ms, a result code...)
};

struct BenchBoard {
    QString name;  // the section name, as written
    QString type;  // lower-cased "type" key
    QMap<QString, QString> values;  // every key of the section, keys lower-cased, values trimmed

    bool Has(const QString& key) const;
    QString Value(const QString& key, const QString& fallback = QString()) const;
    // Decimal or 0x-hex (ParseBenchNumber); `fallback` when missing or not a number. An installed bench
    // holds no malformed number (simbenchkeys.h).
    qint64 Number(const QString& key, qint64 fallback) const;
    bool Flag(const QString& key, bool fallback = false) const;  // 1/0, true/false, yes/no, on/off
    // A path key; relative paths are taken from the bench file's folder. Empty when missing.
    QString Path(const QString& key) const;
    // The "fault" key: faults separated by ',' or ';'.
    QList<BenchFault> Faults() const;

    QString benchFolder;  // where relative paths start
};

struct Bench {
    QString file;
    QList<BenchBoard> boards;  // in file order
    QList<BenchBoard> BoardsOfType(const QString& type) const;
};

// Reads a bench file. False with a one-line reason (naming the file and line) when it cannot be read,
// a line is neither a section, a key nor a comment, a key stands outside a section, two sections share
// a name, or a section has no type.
bool LoadBench(const QString& file, Bench& bench, QString& error);

// Parses a bench number: decimal (optionally negative) or 0x-hex, nothing else around it. False when the
// text is anything else or does not fit.
bool ParseBenchNumber(const QString& text, qint64& value);

// Parses one fault text; false when it is malformed (empty kind, bad #N).
bool ParseBenchFault(const QString& text, BenchFault& fault);
// The fault as a bench writes it: KIND[@WHERE][#N][=ARG] (#N only when N is not 1).
QString BenchFaultText(const BenchFault& fault);

}  // namespace platform::sim
