#pragma once
// A `tools/boardsim --control` process behind a station's port: started with its arguments, its board
// swapped through its standard input ("unplug", "plug [FAULT ...]"), each swap waiting for the
// simulator's acknowledgement, and ended (terminated, then killed) when it goes.
#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace lineboardsim {

class ControlledSimulator {
public:
    ControlledSimulator() = default;
    ~ControlledSimulator() { Stop(); }
    ControlledSimulator(const ControlledSimulator&) = delete;
    ControlledSimulator& operator=(const ControlledSimulator&) = delete;

    // Starts the simulator with `arguments` (--control is added); true once it says READY.
    bool Start(const QStringList& arguments);
    // The board is taken out, or a fresh one (erased, with these faults) put in, or the one taken out
    // put back as it was (its flash kept, these faults). "boot=MS" among the faults is the board's own
    // start-up time.
    bool Unplug();
    bool Plug(const QStringList& faults);
    bool PutBack(const QStringList& faults);
    // Ends the simulator if it still runs; its port's device goes with it.
    void Stop();

private:
    bool Command(const QByteArray& line, const QByteArray& acknowledgement);

    QProcess process;
};

}  // namespace lineboardsim
