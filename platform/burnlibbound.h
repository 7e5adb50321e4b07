#pragma once
// Every call into the burn library is bounded. The library is a closed one that can hang, and a
// production line cannot wait for ever. A call is given up when it neither returns nor shows a sign of
// life (a progress step, or a log line other than the bare "#" keep-alive) for its own wait plus a
// margin, or when it has not returned a few seconds after a Stop asked it to (the device's Cancel, or
// the cancel query answering true). A call given up returns its failure value to its caller (0, or no
// handle), which ends the job the way it ends it for a board that went silent; its device is dropped:
// every later call on it fails at once without reaching the library, and destroying it succeeds. The
// thread stuck in the library is left behind, so each call runs on a thread of its own while its
// caller waits. Once everything stuck on a dropped device has returned and its owner has destroyed it,
// the wrapper destroys it in the library, which lets go of its link (a station can open its port
// again). The wrapper is what BurnLibrary() returns (platform/burnlib.h): every family goes through it.
#include "platform/burnlib.h"

#include <QString>

class QThread;

namespace platform {

struct BurnCallBounds {
    // Beyond a call's own wait.
    int marginMs = 30000;
    // The library's own wait for a board where the program gave it none (the open of a serial port or
    // a debugger, a transfer on a device without a handshake time-out).
    int boardWaitMs = 30000;
    // What an erase may take on top of its wait for the board, reporting nothing meanwhile.
    int eraseMs = 60000;
    // After a Stop, before the call is given up.
    int stopGraceMs = 5000;
};

// The bounds in force; tests shrink them.
BurnCallBounds BurnCallBoundsInForce();
void SetBurnCallBounds(const BurnCallBounds& bounds);

// The thread a library call was made on. Each call runs on a thread of its own; code the library
// calls back on that thread (the cancel query) asks this to find its caller. Outside a call: the
// current thread.
const QThread* BurnCallingThread();

// Calls given up that have not returned yet (their threads are still inside the library).
int StuckBurnCalls();
// A device given up while a call of it is still inside the library (with the link it holds, say its
// COM port); false once that call has returned, and for any device not given up.
bool BurnDeviceHeld(BurnHandle handle);
// A device one of whose calls was given up (every later call on it fails at once without reaching the
// library), until its owner has destroyed it.
bool BurnDeviceGivenUp(BurnHandle handle);
// Whether a device given up still holds this serial port ("COM7") in the library: no one can open it
// until the library lets go of it, whichever station or window opened it.
bool BurnPortHeld(const QString& portName);
// Waits up to `ms` for them to return; true when none is left.
bool WaitForStuckBurnCalls(int ms);

// The text a given-up call reports: through its device's log callback, and on standard error for a
// call without a device.
QString GivenUpText(const char* operation, int seconds, bool afterStop);

// The bounding wrapper around the installed library (InstalledBurnLibrary); BurnLibrary() returns it.
IBurnLibrary& BoundingBurnLibrary();

}  // namespace platform
