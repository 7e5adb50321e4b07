// The download: command frames and image blocks paced by the device's status, the completion packet,
// manifestation, the board's return to its application, and the image over HID reports.
#include "controllers/dfu/dfuengine.h"

#include "controllers/dfu/dfujoblist.h"
#include "foundation/common_constants.h"
#include "foundation/crc.h"

#include <QDateTime>

#include <cstdio>

namespace {

// Positive, so it cannot be mistaken for a libusb error, which is negative, or for the 0 of a
// finished poll.
constexpr int kPollBoundPassed = 1;
constexpr int kMaxBlock = 0x0FFFFFFF;
const QString kDownload = QStringLiteral("Download");

// A reset can make the device enumerate anew, and libusb then reports the old handle's device as
// not found or gone. After a download that is the expected outcome, not a failure.
bool DeviceAlreadyGone(int result)
{
    return result == LIBUSB_ERROR_NOT_FOUND || result == LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace

void DfuEngine::PrintProgressBar(const QString& action, quint64 done, quint64 total)
{
    const QStringList lines = bar_.Update(action, done, total, QDateTime::currentSecsSinceEpoch());
    for (const QString& line : lines) {
        host_.PrintLine(line);
    }
}

// Polls the status at the pace the device asks for until it is idle again or in error, for at most
// `statusTimeoutMs` in all: 0 when one of the two states came, kPollBoundPassed when the time ran out,
// kStopped, or the failed request's libusb result.
int DfuEngine::PollUntilIdle(int statusTimeoutMs, bool announcePolls)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (host_.StopRequested()) {
            return kStopped;
        }
        const int r = GetDfuStatus(status, statusTimeoutMs);
        if (r < 0) {
            return r;
        }
        // The error state also ends the poll with 0, so a caller must still look at status.bStatus
        // to tell success from failure.
        if (status.bState == Dfu::kDnloadIdle || status.bState == Dfu::kError) {
            return 0;
        }
        // The time is checked only after an answer was read, so a device that is already idle
        // counts as finished even if it answered late. With a bound of 5000 ms, 4900 ms gone and
        // 300 ms asked for, the sleep is cut to 100 ms and one more status is read before giving
        // up.
        const qint64 left = statusTimeoutMs - waited.elapsed();
        if (left <= 0) {
            return kPollBoundPassed;
        }
        if (!SleepPoll(status.bwPollTimeout, static_cast<int>(left))) {
            return kStopped;
        }
        if (announcePolls) {
            host_.PrintLine(QStringLiteral("Poll timeout %1 ms\n").arg(status.bwPollTimeout));
        }
    }
}

// Sends one command as a DNLOAD block and reports only through lastUsbResult. Callers that need
// the outcome must read it before the next frame overwrites it.
void DfuEngine::SendFrame(const uint8_t* bytes, int length, bool noReply, int statusTimeoutMs)
{
    if (interfaces_.empty() || transferSize < 1 || transferSize > kMaxBlock) {
        return;
    }
    if (!HasOpenDevice()) {
        lastUsbResult = LIBUSB_ERROR_NO_DEVICE;
        return;
    }
    QByteArray block;
    // A negative size would make QByteArray measure the bytes as a zero-terminated string, which
    // binary frames are not; it is raised to 0 instead.
    const QByteArray frame(reinterpret_cast<const char*>(bytes), qMax(length, 0));
    if (PlaceFrameInBlock(frame, transferSize, block) < 0) {
        // Never a block of zeros in its place: the board would take it for a frame of its own.
        std::fputs("Error memcpy\n", stderr);
        lastUsbResult = kBadStatus;
        return;
    }
    // The request goes to the first recorded interface. The block number is shared with the image
    // download and advances with each block, wrapping from 65535 to 0.
    DfuInterface& record = interfaces_.front();
    int r = Usb().ControlTransfer(record.handle, Dfu::kRequestOut, Dfu::kDnload, transaction++, record.interfaceNumber,
                                  reinterpret_cast<unsigned char*>(block.data()), static_cast<uint16_t>(block.size()),
                                  static_cast<unsigned>(host_.Delay(DfuDelay::kUsbTimeout)));
    // Stored before the early exit below, so the transfer's own result is kept even for a frame
    // that gets no answer.
    lastUsbResult = r;
    if (noReply) {
        return;  // the board resets at once and does not answer
    }
    // A failed transfer is printed but does not end the call: the status is still polled, because
    // it shows what the device made of the request.
    if (r < 0) {
        host_.PrintLine(QStringLiteral("Error during download (%1)").arg(ErrorName(r)));
    }
    r = PollUntilIdle(statusTimeoutMs, true);
    if (r == kStopped) {
        lastUsbResult = kStopped;
        return;
    }
    if (r < 0) {
        host_.PrintLine(QStringLiteral("Error during download get_status (%1)").arg(ErrorName(r)));
    }
    // A failed poll replaces the transfer's result, while a good poll leaves it. A transfer that
    // ended with -7 therefore stays -7 after a clean poll, unless the bad-status check below turns
    // it into kBadStatus.
    lastUsbResult = r < 0 ? r : lastUsbResult;
    if (r == kPollBoundPassed || status.bStatus != Dfu::kStatusOk) {
        host_.PrintLine(QStringLiteral(" failed!\n"));
        host_.PrintLine(DfuStateLine(status));
        lastUsbResult = kBadStatus;
    }
}

// Works in a fixed order: the blocks, the empty completion packet, Manifest, a USB reset where the
// board needs one, and the wait for the application. The loader must already hold the first piece
// when this is called.
int DfuEngine::DownloadDfuImage(const DfuDownloadJob& job)
{
    leftDfuMode_ = false;
    host_.PrintLine(QStringLiteral("Copying data from PC to DFU device.\n"));
    PrintProgressBar(kDownload, 0, 1);
    host_.AddProgress(0);
    const DfuSettings s = host_.Settings();
    // Leaves before the open-device check because the HID road writes through hid_ and needs no
    // libusb handle.
    if (s.dfuMode == 2) {
        return HidDownloadImage();
    }
    if (!HasOpenDevice()) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const int statusWait = job.longStatusWait ? s.eraseTimeoutMs : host_.Delay(DfuDelay::kStatusTimeout);
    const qint64 total = job.length;
    qint64 sent = 0;
    // Two positions are kept: filePosition says where the next piece starts in the file,
    // bufferPosition where the next block starts in the loaded piece. Only the latter returns to 0
    // on a load.
    qint64 filePosition = job.offset;
    qint64 bufferPosition = 0;
    while (sent < total) {
        const QByteArray* buffer = &loader_.File().buffer;
        // With 10000 bytes, 8192-byte pieces and 4096-byte blocks, two blocks use up the first
        // piece; then the remaining 1808 bytes are loaded and go out as one short block.
        if (job.pieceLength > 0 && bufferPosition >= buffer->size()) {
            const int loaded = loader_.LoadFirmware(job.path, filePosition, qMin<qint64>(total - sent, job.pieceLength));
            if (loaded != 0) {
                return loaded;
            }
            buffer = &loader_.File().buffer;
            bufferPosition = 0;
        }
        if (host_.StopRequested()) {
            return kStopped;
        }
        const int block = static_cast<int>(qMin<qint64>(transferSize, total - sent));
        // A block is never joined from two pieces, so each piece but the last must hold a whole
        // number of blocks. A 6000-byte piece with 4096-byte blocks would end here at the second
        // block, reporting 6000 bytes read.
        if (bufferPosition + block > buffer->size()) {
            // The loaded image is shorter than its row says: never send what was not read.
            host_.PrintLine(QStringLiteral("Could only read %1 of %2 bytes from %3.")
                                .arg(sent + buffer->size() - bufferPosition)
                                .arg(total)
                                .arg(job.path));
            return kUsbFailed;
        }
        DfuInterface& record = interfaces_.front();
        // The cast only satisfies the libusb-style signature, which shares one buffer type for
        // both directions; an OUT transfer reads the buffer and does not write to it.
        int r = Usb().ControlTransfer(record.handle, Dfu::kRequestOut, Dfu::kDnload, transaction++,
                                      record.interfaceNumber,
                                      reinterpret_cast<unsigned char*>(const_cast<char*>(buffer->constData()))
                                          + bufferPosition,
                                      static_cast<uint16_t>(block), static_cast<unsigned>(host_.Delay(DfuDelay::kUsbTimeout)));
        if (r < 0) {
            host_.PrintLine(QStringLiteral("Error during download (%1)").arg(ErrorName(r)));
            return r;
        }
        filePosition += block;
        bufferPosition += block;
        r = PollUntilIdle(statusWait, false);
        if (r == kStopped) {
            return kStopped;
        }
        if (r < 0) {
            host_.PrintLine(QStringLiteral("Error during download get_status (%1)").arg(ErrorName(r)));
            return r;
        }
        // PollUntilIdle returns 0 for the error state too, so this status check is what catches a
        // block the device refused.
        if (r == kPollBoundPassed || status.bStatus != Dfu::kStatusOk) {
            host_.PrintLine(QStringLiteral(" failed!\n"));
            host_.PrintLine(DfuStateLine(status));
            return kBadStatus;
        }
        // Counted only now that the device has accepted the block.
        sent += block;
        // Adding the block to the total keeps the bar below 100% while the completion is still
        // open: 10000 sent with a last block of 1808 shows 10000 of 11808, about 84%.
        PrintProgressBar(kDownload, static_cast<quint64>(sent), static_cast<quint64>(total + block));
        host_.AddProgress(block);
    }

    // In DFU a DNLOAD request without data tells the device that the image is complete and lets
    // manifestation begin.
    const int completion = ControlOut(Dfu::kDnload, transaction, nullptr, 0);
    if (completion < 0) {
        host_.PrintLine(QStringLiteral("Error sending completion packet (%1)").arg(ErrorName(completion)));
        return kUsbFailed;
    }
    PrintProgressBar(kDownload, static_cast<quint64>(sent), static_cast<quint64>(sent));

    // Must come before the reset decision, which reads the last state that Manifest leaves in
    // status.
    const int manifested = Manifest();
    if (manifested != 0) {
        return manifested;
    }
    const bool plainDfu = s.dfuMode == 0 && job.awaitApplication;
    const UsbDeviceInfo saved = host_.Saved();
    // Without a saved vendor or product id WaitForApplication returns at once, so an idle board is
    // not reset for its sake.
    const bool awaitsApplication = plainDfu && !job.moreImagesFollow && (saved.vid != 0 || saved.pid != 0);
    // A board that came back to dfuIDLE would stay in DFU mode for good: the reset is what starts the
    // application that the plain DFU road waits for after the last image.
    const bool idleAfterManifest = status.bState == Dfu::kIdle && awaitsApplication;
    if (status.bState == Dfu::kManifestWaitReset || idleAfterManifest) {
        host_.PrintLine(QStringLiteral("Resetting USB to switch back to runtime mode.\n"));
        const int r = Usb().ResetDevice(interfaces_.front().handle);
        // Other reset errors are printed but do not fail the download; on the plain DFU road the
        // wait for the application decides.
        if (r < 0 && !DeviceAlreadyGone(r)) {
            host_.PrintLine(QStringLiteral("Error resetting after download (%1)\n").arg(ErrorName(r)));
        }
        leftDfuMode_ = true;
    }
    // A board that was reset is awaited even when more images follow, since it has left DFU mode
    // and must be found again for the next one.
    if (plainDfu && (!job.moreImagesFollow || leftDfuMode_)) {
        return WaitForApplication();
    }
    host_.PrintLine(QStringLiteral("Done.\n"));
    return 0;
}

// Reads the status until the device has left both manifest states, sleeping the time it asks for
// after each answer. The last answer stays in status for the caller.
int DfuEngine::Manifest()
{
    const int statusWait = host_.Delay(DfuDelay::kStatusTimeout);
    QElapsedTimer waited;
    waited.start();
    int r = 0;
    for (;;) {
        r = GetDfuStatus(status, statusWait);
        // With the flag set, a device that no longer answers after completion is not a failure.
        // The loop goes on with what status holds, and the r >= 0 test after it keeps that from
        // being judged as the device's own answer.
        if (r < 0 && !ignoreStatusErrorAfterCompletion) {
            host_.PrintLine(QStringLiteral("Unable to read DFU status after completion (%1).").arg(ErrorName(r)));
            return r;
        }
        host_.PrintLine(DfuStateLine(status));
        const int left = static_cast<int>(qMax<qint64>(0, statusWait - waited.elapsed()));
        if (!SleepPoll(status.bwPollTimeout, left)) {
            return kStopped;
        }
        if (status.bState != Dfu::kManifestSync && status.bState != Dfu::kManifest) {
            break;
        }
        // Checked only while the device is still manifesting, so a final answer that came late is
        // still accepted.
        if (waited.elapsed() >= statusWait) {
            host_.PrintLine(QStringLiteral(" failed!\n"));
            return kBadStatus;
        }
        // Comes on top of the device's own poll time, which may be 0.
        if (!host_.Pause(host_.Delay(DfuDelay::kManifestRepoll))) {
            return kStopped;
        }
    }
    // A device that answers with an error after manifestation did not take the image.
    if (r >= 0 && status.bState == Dfu::kError && status.bStatus != Dfu::kStatusOk) {
        host_.PrintLine(QStringLiteral(" failed!\n"));
        return kBadStatus;
    }
    return 0;
}

// Recognises the application by the saved HID identity, so a board whose application shows no
// matching HID interface ends in kUsbFailed.
int DfuEngine::WaitForApplication()
{
    host_.PrintLine(SEPARATOR_LINE);
    host_.PrintLine(QStringLiteral("Upgrading, do not power off! Please wait...\n"));
    host_.PrintLine(SEPARATOR_LINE);
    const UsbDeviceInfo saved = host_.Saved();
    if (saved.vid == 0 && saved.pid == 0) {
        // Nothing to recognise the application by: waiting would only end in a failure.
        host_.PrintLine(QStringLiteral("Done.\n"));
        return 0;
    }
    // The first look comes before any pause. The pauses bound the wait: at 200 ms each, 100 checks
    // give about 20 seconds.
    for (int check = 0; check < kAppReturnChecks; ++check) {
        if (hid_.IsSavedHidDevicePresent(saved)) {
            host_.PrintLine(QStringLiteral("Done.\n"));
            return 0;
        }
        if (!host_.Pause(host_.Delay(DfuDelay::kAppReturnCheck))) {
            return kStopped;
        }
    }
    host_.PrintLine(QStringLiteral("Upgrade failed.\n"));
    return kUsbFailed;
}

// Sends the whole loaded buffer, without a job's offset or length. The CRC covers the complete
// image and goes along with every piece, but is compared only with the reply to the last one.
int DfuEngine::HidDownloadImage()
{
    const QByteArray image = loader_.File().buffer;
    const int length = image.size();
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<unsigned>(length));
    int sent = 0;
    while (sent < length) {
        if (host_.StopRequested()) {
            return kStopped;
        }
        const int left = length - sent;
        // "At most" makes a full final piece the last one: 2048 bytes in 1024-byte pieces end with
        // the second, and no empty piece follows. 2500 bytes go out as 1024, 1024 and 452.
        const bool last = left <= DfuHidLink::kPieceSize;
        const int piece = last ? left : DfuHidLink::kPieceSize;
        const int r = hid_.HidWriteChunk(reinterpret_cast<const uint8_t*>(image.constData()) + sent, piece, last, crc);
        if (r != 0) {
            // The link reports a stop as an ordinary failure, so the host is asked again to return
            // kStopped instead.
            return host_.StopRequested() ? kStopped : r;
        }
        sent += piece;
        PrintProgressBar(kDownload, static_cast<quint64>(sent), static_cast<quint64>(length + piece));
        host_.AddProgress(piece);
    }
    host_.PrintLine(QStringLiteral("Done!\n"));
    return 0;
}
