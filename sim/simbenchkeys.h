#pragma once
// What each board type of a bench may hold: its keys with the kind of value each takes, and its fault
// kinds with the argument each takes. A bench is checked against it as a whole before any simulator is
// installed, so a malformed value (a number that is no number, a flag that is neither on nor off, an
// unknown key or fault) stops the program instead of quietly becoming a default.
#include "sim/simbench.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace platform::sim {

enum class BenchValueKind {
    Number,   // decimal (optionally negative) or 0x-hex, within [low, high]
    Flag,     // 1/0, true/false, yes/no, on/off
    Choice,   // one of `choices`, any case
    Address,  // six hex bytes joined by ':'
    Faults,   // faults as README.md describes them, of the type's kinds
    Text,     // anything; what the board makes of it is checked by the board
};

struct BenchKeySpec {
    QString key;
    BenchValueKind kind = BenchValueKind::Text;
    qint64 low = 0;
    qint64 high = 0;
    QStringList choices;
};

enum class BenchFaultArgument {
    None,    // the kind takes no argument
    Number,  // an optional number (decimal or 0x-hex)
    Text,    // an optional name or number the board interprets
};

struct BenchFaultSpec {
    QString kind;
    BenchFaultArgument argument = BenchFaultArgument::None;
};

struct BenchTypeSpec {
    QStringList types;  // the board types that share these keys and faults
    QList<BenchKeySpec> keys;
    QList<BenchFaultSpec> faults;
};

// Every board type a simulator serves, with its keys and faults.
const QList<BenchTypeSpec>& BenchTypeSpecs();
// The keys and faults of one board type; null for a type no simulator serves.
const BenchTypeSpec* BenchTypeSpecOf(const QString& type);

// Checks every key and fault of the section against its type. False with a reason naming the section
// and the key when something is unknown or malformed.
bool CheckBenchBoard(const BenchBoard& board, QString& error);

}  // namespace platform::sim
