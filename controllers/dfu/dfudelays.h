#pragma once
// The fixed waits of the USB DFU family. Each is read through the controller's time-out table
// (TimeoutTable::familyDelays, by name), so tests can shrink them.
#include "engine/timeouttable.h"

namespace DfuDelay {

struct Delay {
    const char* name;
    int defaultMs;
};

// The HID layer.
constexpr Delay kHidWriteWait{"dfu.hidWriteWait", 1000};   // a report written to the HID device
constexpr Delay kHidReplyWait{"dfu.hidReplyWait", 10000};  // the reply to a report, once it is awaited
constexpr Delay kHidReplyRetry{"dfu.hidReplyRetry", 5};    // between reads that failed at once
constexpr Delay kHidOpenRetry{"dfu.hidOpenRetry", 20};     // between attempts to open the HID DFU device

// The connection.
constexpr Delay kUsbTimeout{"dfu.usbTimeout", 5000};        // every class request but DFU_GETSTATUS
constexpr Delay kStatusTimeout{"dfu.statusTimeout", 5000};  // DFU_GETSTATUS, and the longest a status wait lasts
constexpr Delay kOpenRetry{"dfu.openRetry", 50};            // between attempts to open a USB device
constexpr Delay kReprobeWait{"dfu.reprobeWait", 1000};      // plain DFU: before the device is searched again
constexpr Delay kReconnectPause{"dfu.reconnectPause", 1000};  // before a HID or chip type 36 reconnection
// Replaces the search interval of every row of the search table (tests); below 0 keeps the table's.
constexpr Delay kSearchInterval{"dfu.searchInterval", -1};
// Stations: how long a board that was burnt must stay away from its place before it counts as gone.
// A board re-enumerates after its last frame (same serial, a moment away); a swap brings a board with
// a serial of its own, which is seen at once.
constexpr Delay kBoardGoneAfter{"dfu.boardGoneAfter", 3000};
// Stations: how long a board the station itself has sent away to re-enumerate (to start its loader, or
// by the final frame of its burn) may take to come back before it counts as gone: as long as a slow hub
// takes, up to the single-board window's search for a board of automatic DFU (500 passes of 20 ms).
constexpr Delay kSlowReenumeration{"dfu.slowReenumeration", 10000};
// A station's stage of a two-stage controller: how long the board takes to switch to USB DFU mode after
// its serial stage's switch frame. The serial stage hands the board over without waiting for it, so the
// USB side is given this besides a slow re-enumeration (kSlowReenumeration) to show.
constexpr Delay kUsbSideSwitch{"dfu.usbSideSwitch", 1000};

// The download.
constexpr Delay kManifestRepoll{"dfu.manifestRepoll", 100};  // added to the poll time while manifesting
constexpr Delay kAppReturnCheck{"dfu.appReturnCheck", 500};  // between checks for the board's application
constexpr Delay kExitWait{"dfu.exitWait", 1000};             // command line: after the summary, before the end

inline int Of(const TimeoutTable& table, const Delay& delay)
{
    return table.FamilyDelay(QString::fromLatin1(delay.name), delay.defaultMs);
}

}  // namespace DfuDelay
