#pragma once
// The outside control of a simulated bench: a FIFO, named by the environment variable
// EMBERVOX_SIM_CONTROL, that takes board swaps as lines while the program runs, so that a demo line or
// a test driving the program as a process can unplug a board and plug in a fresh one, as an operator
// does on a line:
//
//     unplug BOARD
//     plug BOARD [serial=S] [FAULT ...]
//
// Each line is answered on standard error ("UNPLUGGED BOARD", "PLUGGED BOARD", or "ERROR ..." for a
// line that cannot be done, which is then ignored); the board's journal records the swap. The FIFO is
// read on a thread of its own, so nothing of the program ever waits for it.
#include <QString>

namespace platform::sim {

// Creates the FIFO at `path` when it is missing (an existing file that is no FIFO is refused) and
// starts reading it; a channel running before is stopped first. False with a reason.
bool StartControlChannel(const QString& path, QString& error);
// Stops the reader and removes the FIFO it created. Idempotent.
void StopControlChannel();
// One control line done: the answer the channel gives ("UNPLUGGED board7", "ERROR ..."); empty for a
// blank or comment line.
QString RunControlLine(const QString& line);

}  // namespace platform::sim
