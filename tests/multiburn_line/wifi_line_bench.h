#pragma once
// The Wi-Fi line's bench: one board simulator per station port, whose boards a row unplugs and plugs
// as an operator or a fixture does, and the oracles a row checks the window against: each simulator's
// journal cut into the boards that were plugged in.
#include "line_boardsim.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace wifiline {

// One board that was plugged into a place, as its simulator's journal tells it.
struct PlugIn {
    QStringList transfers;    // the name in block 0 of every transfer begun, in order
    QStringList flashHashes;  // SHA-256 of every image received whole into flash, in order
    int frames = 0;           // command frames received (handshakes and presence probes included)
    qint64 lastEventMs = -1;  // journal time of its last event
    qint64 faultMs = -1;      // journal time its first fault acted
};

// A board place on COM<com>: a `boardsim --control` on a pseudo-terminal, whose board is swapped
// through its standard input. The first board is in place from the start. A place may also lose its
// whole simulator (an adapter that leaves with its board: the port's device goes away) and get a new
// one with a fresh board.
class BoardPlace {
public:
    BoardPlace(const QString& comDir, const QString& folder, int com, const QStringList& faults);
    ~BoardPlace();
    BoardPlace(const BoardPlace&) = delete;
    BoardPlace& operator=(const BoardPlace&) = delete;

    bool IsReady() const { return ready; }
    int Com() const { return com; }
    // The board is taken out, or a fresh one (erased, with these faults) put in, or the one taken out
    // put back as it was (its flash kept); each waits for the simulator to confirm. "boot=MS" among the
    // faults is the board's own start-up time.
    bool Unplug();
    bool Plug(const QStringList& faults);
    bool PutBack(const QStringList& faults);
    // The simulator ends (if it has not already: a board that cuts its line ends it) and the port's
    // device goes with it; `Return` brings a new simulator with a fresh board, `ReturnAsItWas` one with
    // the board that left (its flash as it was).
    void Leave();
    bool Return(const QStringList& faults);
    bool ReturnAsItWas(const QStringList& faults);
    // The size of the journal of the place's simulator now, and what it journalled from `offset` on
    // (the board in place, cheaply, while a driver watches for an event).
    qint64 JournalSize() const;
    QByteArray JournalSince(qint64 offset) const;
    // The boards plugged in so far, the first one included.
    QList<PlugIn> PlugIns() const;
    // The flash mirror of the board in place (of the last simulator the place has had).
    QByteArray Flash() const;
    QString Diagnostics() const;

private:
    bool Start(const QStringList& faults, const QByteArray& flashContents = QByteArray());

    int com = 0;
    QString comDir;
    QString folder;
    QStringList journals;  // one per simulator the place has had, in order
    QString flash;         // the flash mirror of the last one
    lineboardsim::ControlledSimulator simulator;
    bool ready = false;
};


}  // namespace wifiline
