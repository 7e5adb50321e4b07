#pragma once
// Faults injected at the points where the board answers. A fault is written
// KIND[@WHERE][#N][:ARG]: it fires at the N-th time (default 1) the board reaches WHERE.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace boardsim {

enum class FaultKind {
    Silent,         // the board says nothing from here on
    Disconnect,     // the line is cut
    Stall,          // the answer is held back ARG ms (for ever without ARG); input is dropped meanwhile
    Slow,           // as Stall, ARG required: a slow answer rather than none
    Late,           // the answer is held back ARG ms; input waits meanwhile and is handled after it
    Refuse,         // the reply's status is 0xA5, code ARG (default 1)
    Status0,        // the reply's status is 0x00
    BadCrc,         // the reply's or block's CRC is wrong
    Nak,            // a NAK byte replaces the answer
    Dup,            // the answer goes out twice
    Garbage,        // the text ARG goes out in front of the answer
    Retry,          // a received data block is taken as damaged once: 'C' every ARG ms (default --retry-c)
    WrongHash,      // the hash reply carries a wrong digest
    BareHandshake,  // the handshake reply comes without the boot banner
};

struct Fault {
    FaultKind kind = FaultKind::Silent;
    QString where;
    int occurrence = 1;
    QByteArray arg;  // escapes \r \n \t \\ \xHH decoded
    bool hasArg = false;
    QString spec;    // as given

    // Faults that keep acting at every later occurrence of their point (a refused handshake must
    // stay refused while the host keeps trying).
    bool Persistent() const;
    // Refusals the host cannot take as an accepted answer: the step behind the answer is not taken.
    bool Rejects() const;
    int NumberArg(int fallback) const;

    static bool Parse(const QString& spec, Fault* fault, QString* error);
};

// Every point name that a fault may name; `blk<K>` and `rb-blk<K>` take a block number K >= 1.
QString FaultPointNames();
QString FaultKindNames();

class FaultPlan {
public:
    void Add(const Fault& fault) { faults_.append(fault); }
    bool IsEmpty() const { return faults_.isEmpty(); }
    // Counts one arrival at `where` and returns the fault that acts there now, if any.
    const Fault* Hit(const QString& where);

private:
    QList<Fault> faults_;
    QHash<QString, int> arrivals_;
};

}  // namespace boardsim
