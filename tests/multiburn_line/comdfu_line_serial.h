#pragma once
// The serial side of a COM-then-DFU line's board places: one board simulator per station port, whose
// board a row unplugs and plugs through its standard input, and which creates the place's present file
// when its board switches to USB DFU mode (the USB side is the place's simulated USB board).
#include "line_boardsim.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace comdfuline {

// One board plugged into a serial place, as the simulator's journal tells it.
struct SerialPlugIn {
    int begun = 0;     // transfers begun (a file's block 0): the loader's is the first of each burn
    int loaders = 0;   // loader transfers received whole: one per burn of the board
    int switches = 0;  // switches to USB DFU mode
    int faults = 0;    // faults of its own that struck
};

class SerialPlace {
public:
    SerialPlace(const QString& comDir, const QString& folder, int chip, int com, const QString& presentFile);

    bool IsReady() const { return ready; }
    // Each waits for the simulator to confirm. PutBack: the board taken out goes back as it was.
    // "boot=MS" among the faults is the board's own start-up time.
    bool Unplug();
    bool Plug(const QStringList& faults);
    bool PutBack(const QStringList& faults);
    // The journal's size now, and what came from `offset` on (cheap reads for a watcher).
    qint64 JournalSize() const;
    QByteArray JournalSince(qint64 offset) const;
    QList<SerialPlugIn> PlugIns() const;
    // The journal's events (the last plug-in's only, if asked), for a failure's message.
    QString Diagnostics(bool lastPlugInOnly = false) const;

private:
    QString journal;
    lineboardsim::ControlledSimulator simulator;
    bool ready = false;
};

}  // namespace comdfuline
