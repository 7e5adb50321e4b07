#pragma once
// The fixed waits of the SLE controller. Each is read through the controller's time-out table
// (TimeoutTable::familyDelays, by name), so tests can shrink them; the chip's config.ini may set each
// under its key (milliseconds) for a whole run.
namespace SleDelay {

struct Delay {
    const char* name;
    const char* settingKey;
    int defaultMs;
};

// The board's reply after an upgrade command has left the dongle (the image announcement has its own).
constexpr Delay kResponseWait{"sle.responseWait", "SLE_TIMING/RESPONSE_WAIT_MS", 1000};
constexpr Delay kFileInfoWait{"sle.fileInfoWait", "SLE_TIMING/FILE_INFO_WAIT_MS", 10000};
// After the finish command has left the dongle, while the board installs its images.
constexpr Delay kFinishWait{"sle.finishWait", "SLE_TIMING/FINISH_WAIT_MS", 8000};
// Command line: the dongle's reply to enable, search and connect.
constexpr Delay kDongleReplyWait{"sle.dongleReplyWait", "SLE_TIMING/DONGLE_REPLY_WAIT_MS", 10000};
// Command line: no reply at all from the board while an upgrade runs.
constexpr Delay kBoardSilence{"sle.boardSilence", "SLE_TIMING/BOARD_SILENCE_MS", 60000};
// A dongle that takes no report for this long (every attempt fails or times out) takes nothing more:
// what is queued is dropped, and the step or upgrade in progress fails.
constexpr Delay kSendStallLimit{"sle.sendStallLimit", "SLE_TIMING/SEND_STALL_MS", 5000};

constexpr Delay kAll[] = {kResponseWait, kFileInfoWait, kFinishWait, kDongleReplyWait, kBoardSilence,
                          kSendStallLimit};

}  // namespace SleDelay
