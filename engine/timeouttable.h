#pragma once
// Every fixed delay and time-out of a controller in one per-controller table. The defaults are the
// product's values; tests shrink them. Waits whose default follows a process-wide value of the chip
// type (the g_*TimeoutMs globals) read that value when the timer starts unless the table overrides it.
#include <QHash>
#include <QString>

struct TimeoutTable {
    static constexpr int kUseProcessValue = -1;

    // Fixed waits of the state table.
    int randomNumberWaitMs = 60000;  // state 5, wait 2
    int nextPacketWaitMs = 5000;     // states 17, 28, 29, wait 16 (repeats)
    // Waits that follow the chip type's process-wide values unless set here.
    int longWaitMs = kUseProcessValue;     // g_longWaitTimeoutMs
    int shortWaitMs = kUseProcessValue;    // g_shortWaitTimeoutMs
    int ymodemStepMs = kUseProcessValue;   // g_ymodemStepTimeoutMs
    int replyMs = kUseProcessValue;        // g_replyTimeoutMs
    int eraseMs = kUseProcessValue;        // g_eraseTimeoutMs
    // Fixed delays.
    int timerStopPauseMs = 100;        // after stopping each timer in KillAllTimer
    int resetAfterSuccessDelayMs = 1000;  // before the first handshake step when resetting after success
    int exitAppDelayMs = 500;          // before ending the program on MSG_EXIT_APP
    int dfuAfterFailureDelayMs = 500;  // before the reset that follows a result change on DFU chips
    int fastConnectIntervalMs = 7;     // connect-timer period of chip types 7 and 38

    // Delays of a chip family, by name; a family reads them with its own default.
    QHash<QString, int> familyDelays;
    int FamilyDelay(const QString& name, int defaultMs) const { return familyDelays.value(name, defaultMs); }
};

// What the time-out timer waits for in a state.
struct StateWait {
    int waitId = 0;
    int ms = 0;
    bool repeats = false;
};

// The state -> wait table. Returns false for a state that starts no timer.
// confirmConnectWaitMs is the controller's own wait of state 8.
bool LookupStateWait(int state, const TimeoutTable& table, int confirmConnectWaitMs, StateWait& wait);
