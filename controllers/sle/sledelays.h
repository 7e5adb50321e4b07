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

// The board's reply after an upgrade command (the image announcement has its own).
constexpr Delay kResponseWait{"sle.responseWait", "SLE_TIMING/RESPONSE_WAIT_MS", 1000};
constexpr Delay kFileInfoWait{"sle.fileInfoWait", "SLE_TIMING/FILE_INFO_WAIT_MS", 10000};
// After the finish command, while the board installs its images.
constexpr Delay kFinishWait{"sle.finishWait", "SLE_TIMING/FINISH_WAIT_MS", 8000};
// Command line: the dongle's reply to enable, search and connect.
constexpr Delay kDongleReplyWait{"sle.dongleReplyWait", "SLE_TIMING/DONGLE_REPLY_WAIT_MS", 10000};
// Command line: no reply at all from the board while an upgrade runs.
constexpr Delay kBoardSilence{"sle.boardSilence", "SLE_TIMING/BOARD_SILENCE_MS", 60000};
// How long the end of a run waits at most for its last reports to leave.
constexpr Delay kSendDrainLimit{"sle.sendDrainLimit", "SLE_TIMING/SEND_DRAIN_LIMIT_MS", 2000};

constexpr Delay kAll[] = {kResponseWait, kFileInfoWait, kFinishWait, kDongleReplyWait, kBoardSilence,
                          kSendDrainLimit};

}  // namespace SleDelay
