#pragma once
// The fixed pauses of the Wi-Fi controller. Each is read through the controller's time-out table
// (TimeoutTable::familyDelays, by name), so tests can shrink them.
namespace WifiDelay {

struct Delay {
    const char* name;
    int defaultMs;
};

constexpr Delay kStartAfterConnect{"wifi.startAfterConnect", 100};  // before the first job after connecting
// The first job also waits until every handshake written has had its answer and the answers have
// stopped coming (no byte for this long), at most kSettleLimit after the connect: handshakes the board
// never heard (sent while it ran its application or was busy) are waited for only that long.
constexpr Delay kSettleQuiet{"wifi.settleQuiet", 50};
constexpr Delay kSettleLimit{"wifi.settleLimit", 2000};
constexpr Delay kSwitchDfuPause{"wifi.switchDfuPause", 1000};       // after the switch-to-DFU frame
constexpr Delay kEndReplySettle{"wifi.endReplySettle", 10};         // after an accepted end reply
constexpr Delay kBaudSwitchSettle{"wifi.baudSwitchSettle", 50};     // after switching the port's settings
constexpr Delay kCommandPause{"wifi.commandPause", 50};             // after a command in flash boot
constexpr Delay kLoaderStartDelay{"wifi.loaderStartDelay", 100};    // before the loader's transfer
constexpr Delay kHeartbeatInterval{"wifi.heartbeatInterval", 500};  // heartbeat of the flash-boot wait
constexpr Delay kHeartbeatWriteWait{"wifi.heartbeatWriteWait", 1000};  // wait for a heartbeat to go out
constexpr Delay kEndJobLinger{"wifi.endJobLinger", 1000};           // command line: before exiting after the end job
constexpr Delay kReadBackRequest{"wifi.readBackRequest", 3000};     // between the read-back's 'C' requests
constexpr Delay kReadBackSettle{"wifi.readBackSettle", 100};        // after a read-back's end reply
constexpr Delay kResetSettle{"wifi.resetSettle", 100};              // after the reset frame
constexpr Delay kResetReenumerate{"wifi.resetReenumerate", 2500};   // chips 16 and 40 before the disconnect
constexpr Delay kAtResetWrite{"wifi.atResetWrite", 1000};           // wait for the AT reset text to go out
constexpr Delay kAtResetRepeat{"wifi.atResetRepeat", 50};           // between the two AT reset texts
constexpr Delay kRestartStartUp{"wifi.restartStartUp", 1000};     // a station's ended board restarting by its line
constexpr Delay kPortRetryInterval{"wifi.portRetry", 1000};         // a station's tries to open a port that has gone
// A station's board that refuses every handshake is failed once it has refused for this long (the
// command line's connect time-out), or at once when its refusals stop for kRefusingBoardGone (it has
// left, or hung): a station itself waits for its next board without a limit.
constexpr Delay kRefusedHandshakeLimit{"wifi.refusedHandshakeLimit", 60000};
constexpr Delay kRefusingBoardGone{"wifi.refusingBoardGone", 500};

}  // namespace WifiDelay
