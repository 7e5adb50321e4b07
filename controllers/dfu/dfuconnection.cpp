// Connection and status: opening the recorded device, the detach that brings a board running its
// application into DFU mode, the claim, and the device's status.
#include "controllers/dfu/dfuengine.h"

#include "controllers/dfu/dfudeviceservices.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"

namespace {

constexpr uint16_t kDetachWaitMs = 1000;  // how long the device may wait for the reset after a detach
// The layout read below is one status byte, three bytes of poll time and one state byte. The sixth
// byte is requested as part of the full answer but not used.
constexpr int kStatusLength = 6;
// Stands in for the device's own poll time on boards marked with kQuirkPollTimeout, whose reported
// value is not used.
constexpr uint32_t kQuirkPollMs = 5;

// A reset answered this way means the device has already gone, which is what the reset is for.
bool DeviceAlreadyGone(int result)
{
    return result == LIBUSB_ERROR_NOT_FOUND || result == LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace

// Hands the code back so that a caller can report and leave in one statement. The text goes out
// before the failure is raised; an empty text raises the failure without printing a line. A stop
// (kStopped) does not pass through here, because it is not a failure.
int DfuEngine::Failed(int code, const QString& text)
{
    if (!text.isEmpty()) {
        host_.PrintLine(text);
    }
    host_.Fail(code);
    return code;
}

// Returns false when the burn is to stop, and callers then leave with kStopped. A poll time of
// zero makes no pause but still looks for a stop request, so a device that never asks for a wait
// cannot hide one.
bool DfuEngine::SleepPoll(uint32_t pollMs, int capMs)
{
    if (pollMs == 0) {
        return !host_.StopRequested();
    }
    // The device's poll time is a 24-bit number, so it can claim up to 16777215 ms, more than four
    // hours. With a cap of 5000 that becomes 5000; a negative cap counts as 0. The comparison is
    // made in 64 bits so that neither operand changes its value.
    const qint64 capped = qMin<qint64>(pollMs, qMax(capMs, 0));
    return host_.Pause(static_cast<int>(capped));
}

// Addresses the first record's interface and does not check for a device: the caller must hold an
// open one. A negative result is a libusb error.
int DfuEngine::ControlOut(uint8_t request, uint16_t value, unsigned char* data, uint16_t length)
{
    DfuInterface& record = interfaces_.front();
    return Usb().ControlTransfer(record.handle, Dfu::kRequestOut, request, value, record.interfaceNumber, data,
                                 length, static_cast<unsigned>(host_.Delay(DfuDelay::kUsbTimeout)));
}

int DfuEngine::GetDfuStatus(DfuStatus& out, int timeoutMs)
{
    // Preset to an error state, so that out never keeps the values of an earlier call. An answer
    // shorter than six bytes leaves these presets and still returns a count that is not negative:
    // a caller testing only for r < 0 goes on with kError and takes its clear-status path.
    out.bStatus = Dfu::kStatusUnknown;
    out.bwPollTimeout = 0;
    out.bState = Dfu::kError;
    if (interfaces_.empty() || interfaces_.front().handle == nullptr) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const DfuInterface& record = interfaces_.front();
    unsigned char answer[kStatusLength] = {};
    // The time-out is kept at 1 or more because libusb takes 0 as no time-out at all, and a silent
    // device would then block the worker.
    const int r = Usb().ControlTransfer(record.handle, Dfu::kRequestIn, Dfu::kGetStatus, 0, record.interfaceNumber,
                                        answer, kStatusLength, static_cast<unsigned>(qMax(timeoutMs, 1)));
    if (r == kStatusLength) {
        out.bStatus = answer[0];
        // The three bytes are little-endian: 0x10, 0x27, 0x00 give 16 + 39 * 256 = 10000 ms.
        out.bwPollTimeout = (record.quirks & Dfu::kQuirkPollTimeout) != 0
                                ? kQuirkPollMs
                                : static_cast<uint32_t>(answer[1] | (answer[2] << 8) | (answer[3] << 16));
        out.bState = answer[4];
    }
    return r;
}

bool DfuEngine::HasOpenDevice() const
{
    return !interfaces_.empty() && interfaces_.front().handle != nullptr;
}

// Can be called again without harm: the handle is cleared at the end, and HasOpenDevice then turns
// the next call away. The record itself stays in the list; callers that want it gone call
// FreeDfuInterfaces afterwards, in that order, since the handle is stored in the record.
void DfuEngine::CloseDevice()
{
    if (!HasOpenDevice()) {
        return;
    }
    DfuInterface& record = interfaces_.front();
    Usb().ReleaseInterface(record.handle, record.interfaceNumber);
    Usb().Close(record.handle);
    record.handle = nullptr;
}

// Pauses only between attempts, so three attempts would make two pauses. The handle is non-null
// only when LIBUSB_SUCCESS is returned. A stop during a pause gives kStopped, which callers must
// tell apart from a libusb error.
int DfuEngine::OpenWithRetries(platform::UsbDevice* device, platform::UsbDeviceHandle*& handle)
{
    int r = LIBUSB_ERROR_OTHER;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0 && !host_.Pause(host_.Delay(DfuDelay::kOpenRetry))) {
            return kStopped;
        }
        handle = nullptr;
        r = Usb().Open(device, &handle);
        if (r == LIBUSB_SUCCESS && handle != nullptr) {
            return LIBUSB_SUCCESS;
        }
    }
    handle = nullptr;
    // An open that reported success without giving a handle must not reach the caller as success.
    return r == LIBUSB_SUCCESS ? LIBUSB_ERROR_OTHER : r;
}

// Ends the lost-device clock, so the next loss is timed from its own start and not from an earlier
// one.
void DfuEngine::NoteDeviceFound()
{
    lost_.invalidate();
}

// Starts from the device the last probe recorded. A board already in DFU mode is searched for
// again under its own ids and then claimed; one running its application has its runtime interface
// claimed and is sent through the detach. Both ways end in ClaimAndConnect.
int DfuEngine::OpenDfuCapableDevice()
{
    if (interfaces_.empty()) {
        return Failed(kUsbFailed, QStringLiteral("No DFU capable USB device available."));
    }
    host_.PrintLine(QStringLiteral("Opening DFU capable USB device...\n"));
    DfuInterface& record = interfaces_.front();
    const int opened = OpenWithRetries(record.device, record.handle);
    if (opened == kStopped) {
        return kStopped;
    }
    if (opened != LIBUSB_SUCCESS) {
        return Failed(kUsbFailed, QStringLiteral("Cannot open device: %1").arg(ErrorName(opened)));
    }
    host_.PrintLine(QStringLiteral("Device ID %1:%2\n")
                        .arg(record.vendor, 4, 16, QLatin1Char('0'))
                        .arg(record.product, 4, 16, QLatin1Char('0')));
    // The board's application identity is kept from the first device of the burn only: a loader or a
    // DFU-mode device found later must not replace it.
    UsbDeviceInfo& target = host_.Target();
    if (!identitySaved) {
        // Copied before the assignments below overwrite the ids in the target.
        host_.Saved() = target;
        identitySaved = true;
    }
    // OpenDfuDevice takes its vendor and product match from these fields, so they must be set
    // before either path below searches again.
    target.vid = record.vendor;
    target.pid = record.product;
    target.devicePathId = record.SerialText();
    host_.PrintLine((record.interfaceNumber == 0 ? QStringLiteral("Device") : QStringLiteral("Runtime device"))
                    + QStringLiteral(" DFU version %1\n").arg(record.functional.bcdDFUVersion, 4, 16, QLatin1Char('0')));

    if (record.InDfuMode()) {
        // The record belongs to the list that this call frees and fills again, so it must not be
        // used after it.
        const int r = ReopenDfuDevice();
        return r == 0 ? ClaimAndConnect() : r;
    }
    host_.PrintLine(QStringLiteral("Claiming USB DFU (runtime) interface...\n"));
    int r = Usb().ClaimInterface(record.handle, record.interfaceNumber);
    if (r < 0) {
        return Failed(kUsbFailed,
                      QStringLiteral("Cannot claim interface %1: %2").arg(record.interfaceNumber).arg(ErrorName(r)));
    }
    host_.PrintLine(QStringLiteral("Setting alternate interface zero...\n"));
    // The runtime interface is used at setting zero; the setting recorded for the device is
    // selected later, in ClaimDfuInterface.
    r = Usb().SetInterfaceAltSetting(record.handle, record.interfaceNumber, 0);
    if (r < 0) {
        return Failed(kUsbFailed, QStringLiteral("Cannot set alternate interface zero: %1").arg(ErrorName(r)));
    }
    host_.PrintLine(QStringLiteral("Determining device status...\n"));
    return DetachToDfuMode();
}

// Needs the runtime interface claimed. It reads the state to decide whether a detach is needed at
// all, then lets go of the device and searches for it as it comes back, since the old handle does
// not follow a board through re-enumeration.
int DfuEngine::DetachToDfuMode()
{
    const int statusWait = host_.Delay(DfuDelay::kStatusTimeout);
    int r = GetDfuStatus(status, statusWait);
    if (r == LIBUSB_ERROR_PIPE) {
        host_.PrintLine(QStringLiteral("Device does not implement get_status, assuming appIDLE.\n"));
        // A stalled request is answered with a made-up idle status, which leads past the DFU-mode
        // branch to the detach.
        status.bStatus = Dfu::kStatusOk;
        status.bwPollTimeout = 0;
        status.bState = Dfu::kAppIdle;
    } else if (r < 0) {
        return Failed(kUsbFailed, QStringLiteral("error get_status: %1").arg(ErrorName(r)));
    } else {
        host_.PrintLine(DfuStateLine(status));
        if (!SleepPoll(status.bwPollTimeout, statusWait)) {
            return kStopped;
        }
    }
    DfuInterface& record = interfaces_.front();
    // States above appDETACH belong to DFU mode, so no detach is sent. An error state is cleared
    // first, or the board would still be in it when it is claimed.
    if (status.bState > Dfu::kAppDetach) {
        if (status.bState == Dfu::kError) {
            host_.PrintLine(QStringLiteral("DFU error, clearing status\n"));
            if (ControlOut(Dfu::kClrStatus, 0, nullptr, 0) < 0) {
                return Failed(kUsbFailed, QStringLiteral("Error clear_status"));
            }
        }
        host_.PrintLine(QStringLiteral("Warning: Device already in DFU mode? (bState=%1 %2)")
                            .arg(status.bState)
                            .arg(DfuStateToString(status.bState)));
        // Only the claim is given up; the handle stays open, because ClaimDfuInterface claims
        // again on it.
        Usb().ReleaseInterface(record.handle, record.interfaceNumber);
        return ClaimAndConnect();
    }

    host_.PrintLine(QStringLiteral("Device in runtime mode. Send DFU detach request...\n"));
    if (ControlOut(Dfu::kDetach, kDetachWaitMs, nullptr, 0) < 0) {
        // Not final: the reset and the search that follow decide whether the board came back in
        // DFU mode.
        host_.PrintLine(QStringLiteral("Error detaching"));
    }
    if (IsDfuChipType(host_.Settings().chipType)) {
        CycleHubPort(host_.Target());
    }
    if ((record.functional.bmAttributes & Dfu::kWillDetach) == 0) {
        host_.PrintLine(QStringLiteral("Resetting USB...\n"));
        // A board without the will-detach attribute waits for the host's reset. One that has
        // already vanished from the bus counts as reset.
        r = Usb().ResetDevice(record.handle);
        if (r < 0 && !DeviceAlreadyGone(r)) {
            return Failed(kUsbFailed, QStringLiteral("Error resetting after detach: %1").arg(ErrorName(r)));
        }
    } else {
        host_.PrintLine(QStringLiteral("Device will detach and reattach...\n"));
    }
    // Closed before the list is freed, while the record still holds the handle. The record is not
    // to be touched after these two calls.
    CloseDevice();
    FreeDfuInterfaces();
    lastUsbResult = OpenDfuDevice();
    return lastUsbResult == 0 ? ClaimAndConnect() : lastUsbResult;
}

// One pass of the search, not a loop. It returns 0 with the device open but not yet claimed,
// kStopped on a stop, and kUsbFailed both for a reported failure and for a board that is merely
// not back yet.
int DfuEngine::OpenDfuDevice()
{
    const DfuSettings s = host_.Settings();
    if (s.dfuMode == 0 && !host_.Pause(host_.Delay(DfuDelay::kReprobeWait))) {
        return kStopped;
    }
    matchVendor = host_.Target().vid;
    matchProduct = host_.Target().pid;
    ProbeDfuDevices();
    if (interfaces_.empty()) {
        // A board takes its time to enumerate again: it is searched for until the command line's
        // connect time-out or a station's search time, or until a window stops the burn. Nothing counts
        // as failed before the search is given up, or a board found a moment later would be reported
        // lost and then burnt.
        if (!lost_.isValid()) {
            host_.PrintLine(QStringLiteral("Lost device after RESET?"));
            lost_.start();
        } else if (s.lostDeviceLimitMs > 0 && lost_.elapsed() >= s.lostDeviceLimitMs) {
            // Reached only with a limit above 0; otherwise the search has no end of its own. With
            // a limit of 10000, a pass at 9990 ms still asks for another and one at 10005 ms gives
            // up. The clock is cleared so that a later search starts afresh.
            lost_.invalidate();
            return Failed(kUsbFailed, QStringLiteral("No DFU capable USB device available."));
        }
        // The host gets a message here and no call to Fail, so the caller unwinds on a nonzero
        // result while the burn is not yet counted as failed.
        host_.Post(MSG_COMMON_ACTION1);
        return kUsbFailed;
    }
    // Done before the checks below: the board is no longer lost, even if opening it fails.
    NoteDeviceFound();
    if (interfaces_.size() > 1) {
        return Failed(kUsbFailed, QStringLiteral("More than one DFU capable USB device found. Try `--list' and "
                                                 "specify the serial number or disconnect all but one device."));
    }
    host_.PrintLine(QStringLiteral("Opening DFU USB device...\n"));
    DfuInterface& record = interfaces_.front();
    const int opened = OpenWithRetries(record.device, record.handle);
    if (opened == kStopped) {
        return kStopped;
    }
    if (opened != LIBUSB_SUCCESS) {
        return Failed(kUsbFailed, QStringLiteral("Cannot open device."));
    }
    return 0;
}

// The old handle must be closed before its record is freed. The result is also kept in
// lastUsbResult, as after a detach.
int DfuEngine::ReopenDfuDevice()
{
    CloseDevice();
    FreeDfuInterfaces();
    lastUsbResult = OpenDfuDevice();
    return lastUsbResult;
}

int DfuEngine::ClaimAndConnect()
{
    const int r = ClaimDfuInterface();
    if (r != 0) {
        return r;
    }
    leftDfuMode_ = false;  // a board in DFU mode again, ready for frames
    // Set before the burn message is posted, so that whoever handles it finds the controller
    // connected.
    host_.SetConnected(true);
    if (host_.Settings().autoBurn) {
        host_.Post(MSG_COMMON_ACTION2);
    }
    return 0;
}

// Brings an open device to a state in which it accepts frames. Each round reads the status, waits
// the time the device asks for and then acts on the state. A board left in dfuDNLOAD-IDLE, for
// example, gets an abort in the first round; if the second reads dfuIDLE, the setup is finished.
int DfuEngine::ClaimDfuInterface()
{
    if (!HasOpenDevice()) {
        return Failed(kUsbFailed, QStringLiteral("Cannot claim interface - %1").arg(ErrorName(LIBUSB_ERROR_NO_DEVICE)));
    }
    DfuInterface& record = interfaces_.front();
    host_.PrintLine(QStringLiteral("Claiming USB DFU interface...\n"));
    int r = Usb().ClaimInterface(record.handle, record.interfaceNumber);
    if (r < 0) {
        return Failed(kUsbFailed, QStringLiteral("Cannot claim interface - %1").arg(ErrorName(r)));
    }
    host_.PrintLine(QStringLiteral("Setting alternate interface #%1 ...\n").arg(record.altSetting));
    r = Usb().SetInterfaceAltSetting(record.handle, record.interfaceNumber, record.altSetting);
    if (r < 0) {
        return Failed(kUsbFailed, QStringLiteral("Cannot set alternate interface: %1").arg(ErrorName(r)));
    }
    const int statusWait = host_.Delay(DfuDelay::kStatusTimeout);
    // A device that keeps answering with an error or a half-done transfer gets a few rounds, not forever.
    for (int round = 0; round < kClaimRounds; ++round) {
        host_.PrintLine(QStringLiteral("Determining device status...\n"));
        r = GetDfuStatus(status, statusWait);
        if (r < 0) {
            return Failed(kUsbFailed, QStringLiteral("error get_status: %1").arg(ErrorName(r)));
        }
        host_.PrintLine(DfuStateLine(status));
        if (!SleepPoll(status.bwPollTimeout, statusWait)) {
            return kStopped;
        }
        switch (status.bState) {
        case Dfu::kAppIdle:
        case Dfu::kAppDetach:
            // Another round would not help: the board is still running its application, and
            // nothing in this loop detaches it.
            return Failed(kStaysInRuntime, QStringLiteral("Device still in runtime mode."));
        case Dfu::kDnloadIdle:
        case Dfu::kUploadIdle:
            host_.PrintLine(QStringLiteral("Aborting previous incomplete transfer.\n"));
            if (ControlOut(Dfu::kAbort, 0, nullptr, 0) < 0) {
                return Failed(kUsbFailed, QStringLiteral("Cannot send DFU_ABORT."));
            }
            // Leaves the switch, not the loop: the next round reads whether the command took
            // effect.
            break;
        case Dfu::kError:
            host_.PrintLine(QStringLiteral("Clearing status.\n"));
            if (ControlOut(Dfu::kClrStatus, 0, nullptr, 0) < 0) {
                return Failed(kUsbFailed, QStringLiteral("error clear_status"));
            }
            break;
        default:
            // Taken for every state not listed above, not for dfuIDLE alone.
            return FinishDfuSetup();
        }
    }
    // The state named is the one read in the last round, before that round's abort or clear was
    // sent.
    return Failed(kStaysInRuntime, QStringLiteral("Device does not leave state %1.").arg(DfuStateToString(status.bState)));
}

// Runs once the state is acceptable. The status is a separate value and may still hold an old
// error, which gets one clear and one fresh read before the board is refused.
int DfuEngine::FinishDfuSetup()
{
    const int statusWait = host_.Delay(DfuDelay::kStatusTimeout);
    if (status.bStatus != Dfu::kStatusOk) {
        host_.PrintLine(QStringLiteral("Warning: DFU status '%1'\n").arg(DfuStatusToString(status.bStatus)));
        // The status is read again only if the clear was sent; either one failing ends the
        // connection.
        if (ControlOut(Dfu::kClrStatus, 0, nullptr, 0) < 0 || GetDfuStatus(status, statusWait) < 0) {
            return Failed(kUsbFailed, QStringLiteral("USB communication error."));
        }
        if (status.bStatus != Dfu::kStatusOk) {
            return Failed(kStaysInRuntime, QStringLiteral("Status is not OK: %1").arg(status.bStatus));
        }
        if (!SleepPoll(status.bwPollTimeout, statusWait)) {
            return kStopped;
        }
    }
    const DfuInterface& record = interfaces_.front();
    host_.PrintLine(QStringLiteral("DFU mode device, DFU version %1\n")
                        .arg(record.functional.bcdDFUVersion, 4, 16, QLatin1Char('0')));
    if (record.functional.wTransferSize != 0) {
        // The device's own size replaces one set earlier. Without it the earlier value stands, and
        // only when both are zero is there nothing to work with.
        transferSize = record.functional.wTransferSize;
        host_.PrintLine(QStringLiteral("Device returned transfer size %1\n").arg(transferSize));
    } else if (transferSize == 0) {
        return Failed(kNoTransferSize, QStringLiteral("Transfer size must be specified."));
    }
    // A block is never smaller than one packet: a size of 32 with 64-byte packets becomes 64,
    // while 2048 stays as it is.
    if (transferSize < record.packetSize) {
        transferSize = record.packetSize;
        host_.PrintLine(QStringLiteral("Adjusted transfer size to %1\n").arg(transferSize));
    }
    return 0;
}
