/*
 * Executes command frames and the image bytes that follow them as a list of jobs. Command() checks
 * a frame, appends its job and, when bytes are to follow, opens it with a target; Data() sends the
 * bytes to that target and Complete() closes the job once the announced size is in. open_ and
 * target_ describe the last entry of jobs_. A flash job holds a batch open on the FlashMirror
 * until Complete(), Abort() or the next Command() ends it. A loader start, reset or switch leaves
 * one pending event for TakeEvent().
 */
#include "sim/simdfuloader.h"

#include <QMap>

namespace platform::sim {

namespace {

constexpr uint16_t kLoader = 0x1EE1;
constexpr uint16_t kSendToRam = 0x3CC3;
constexpr uint16_t kSendToRamType7 = 0x9669;
constexpr uint16_t kBurnType6 = 0x8778;
constexpr uint16_t kBurnWithEraseFlag = 0xB44B;
constexpr uint16_t kBurn = 0x2DD2;
constexpr uint16_t kSwitchDfu = 0xE11E;
constexpr uint16_t kReset = 0x7887;
constexpr uint32_t kEraseEverything = 0xFFFFFFFF;
// Limits what ram_ keeps. A chunk that would pass it is not stored, but still counts towards the
// job's received bytes and CRC.
constexpr qint64 kRamLimit = 64 * 1024 * 1024;

// The total frame length each command must have.
int FrameLengthOf(uint16_t command)
{
    // The totals include ten framing bytes, so 14 leaves a 4-byte payload and 24 leaves 14 bytes.
    switch (command) {
    case kLoader:
    case kSendToRam:
    case kSendToRamType7:
        return 14;
    case kBurnType6:
    case kBurn:
        return 24;
    case kBurnWithEraseFlag:
        return 26;
    case kSwitchDfu:
    case kReset:
        return 12;
    default:
        return -1;
    }
}

}  // namespace

int DfuStatus::FromText(const QString& text)
{
    static const QMap<QString, int> names = {
        {QStringLiteral("ok"), kOk}, {QStringLiteral("errtarget"), kErrTarget}, {QStringLiteral("errfile"), kErrFile},
        {QStringLiteral("errwrite"), kErrWrite}, {QStringLiteral("errerase"), kErrErase},
        {QStringLiteral("errcheck_erased"), kErrCheckErased}, {QStringLiteral("errprog"), kErrProg},
        {QStringLiteral("errverify"), kErrVerify}, {QStringLiteral("erraddress"), kErrAddress},
        {QStringLiteral("errnotdone"), kErrNotDone}, {QStringLiteral("errfirmware"), kErrFirmware},
        {QStringLiteral("errvendor"), kErrVendor}, {QStringLiteral("errusbr"), kErrUsbReset},
        {QStringLiteral("errpor"), kErrPowerOnReset}, {QStringLiteral("errunknown"), kErrUnknown},
        {QStringLiteral("errstalledpkt"), kErrStalledPacket}};
    const QString key = text.trimmed().toLower();
    if (names.contains(key)) {
        return names.value(key);
    }
    bool ok = false;
    // Base 0 also accepts a 0x prefix, so "0x0B" gives 11. Numbers up to 255 pass even without a
    // name; 256 gives -1.
    const int n = key.toInt(&ok, 0);
    return ok && n >= 0 && n <= 255 ? n : -1;
}

SimDfuLoader::SimDfuLoader(FlashMirror* flash, const Settings& settings) : flash_(flash), settings_(settings) {}

uint8_t SimDfuLoader::Command(const QByteArray& block)
{
    // The open job ends before the new block is even decoded, so a block that is refused or
    // carries no command ends it too.
    if (open_ && flash_ != nullptr && target_ == Target::Flash) {
        flash_->EndBatch();
    }
    open_ = false;
    target_ = Target::None;
    SimFrame frame;
    const SimFrameCheck check = DecodeSimFrame(block, frame);
    if (check == SimFrameCheck::NoFrame) {
        return DfuStatus::kOk;  // nothing to do: a block that carries no command
    }
    SimLoaderJob job;
    job.command = frame.command;
    if (check != SimFrameCheck::Ok) {
        job.status = DfuStatus::kErrFile;
        jobs_.append(job);
        return job.status;
    }
    // The loader frame has a magic of its own. A wrong magic or unknown command is errTARGET,
    // while a known command of the wrong length is errFILE.
    const uint32_t expectedMagic = frame.command == kLoader ? settings_.loaderMagic : settings_.magic;
    if (frame.magic != expectedMagic || FrameLengthOf(frame.command) < 0) {
        job.status = DfuStatus::kErrTarget;
        jobs_.append(job);
        return job.status;
    }
    if (frame.length != FrameLengthOf(frame.command)) {
        job.status = DfuStatus::kErrFile;
        jobs_.append(job);
        return job.status;
    }
    // A board freshly powered runs its ROM, which takes the loader and nothing else until it runs.
    if (settings_.needsLoader && !loaderRunning_ && frame.command != kLoader) {
        job.status = DfuStatus::kErrTarget;
        jobs_.append(job);
        return job.status;
    }
    switch (frame.command) {
    case kLoader:
    case kSendToRam:
    case kSendToRamType7:
        job.size = frame.U32(0);
        jobs_.append(job);
        target_ = Target::Ram;
        ram_.clear();
        // Opened even for an announced size of 0, because a loader starts only in Complete().
        open_ = true;
        return DfuStatus::kOk;
    case kSwitchDfu:
    case kReset:
        job.argument = frame.U16(0);
        job.complete = true;
        jobs_.append(job);
        event_ = frame.command == kReset ? SimLoaderEvent::Reset : SimLoaderEvent::SwitchDfu;
        return DfuStatus::kOk;
    default:
        break;
    }
    // The three burn commands: address, size, erase size, then their own tail.
    job.address = frame.U32(0);
    job.size = frame.U32(4);
    job.eraseSize = frame.U32(8);
    if (frame.command == kBurn) {
        job.area = frame.U8(12);
        // The byte after the area code must be its complement: area 0x01 needs 0xFE, as 0x01 ^
        // 0xFE is 0xFF.
        if ((frame.U8(12) ^ frame.U8(13)) != 0xFF) {
            job.status = DfuStatus::kErrFile;
        }
    } else if (frame.command == kBurnType6) {
        if (frame.U8(12) != 0x00 || frame.U8(13) != 0xFF) {
            job.status = DfuStatus::kErrFile;
        }
    } else {
        job.eraseFlag = frame.U16(14);
        if (frame.U16(12) != 0) {
            job.status = DfuStatus::kErrFile;
        }
    }
    // Appended before the status test so that refused frames show up in Jobs() too. From here on,
    // changes must go to jobs_.last(), since this local job is no longer the one kept.
    jobs_.append(job);
    if (job.status != DfuStatus::kOk) {
        return job.status;
    }
    // Area 0 and the -1 of the other burn commands both go on to the flash.
    if (job.area > 0) {
        // An area of the board's own: its erase and its bytes stay there, away from the flash.
        areas_[job.area].clear();
        if (job.size > 0) {
            target_ = Target::Area;
            open_ = true;
        } else {
            jobs_.last().complete = true;
        }
        return DfuStatus::kOk;
    }
    const uint8_t status = FlashCommand(job.eraseSize);
    jobs_.last().status = status;
    return status;
}

// Needs the job already appended. The write range is checked before anything is erased, so a bad
// range leaves the flash as it was.
uint8_t SimDfuLoader::FlashCommand(uint32_t eraseSize)
{
    SimLoaderJob& job = jobs_.last();
    if (flash_ == nullptr) {
        return DfuStatus::kErrTarget;
    }
    const qint64 size = flash_->Size();
    // The sum is made in 64 bits: in 32 bits, address 0xFFFFF000 plus size 0x2000 would wrap to
    // 0x1000 and could pass.
    if (job.address > size || static_cast<qint64>(job.address) + job.size > size) {
        return DfuStatus::kErrAddress;
    }
    // The all-ones erase size ignores the address and clears the whole flash; 0 skips erasing.
    if (eraseSize == kEraseEverything) {
        if (!flash_->EraseAll()) {
            return DfuStatus::kErrErase;
        }
    } else if (eraseSize != 0) {
        if (static_cast<qint64>(job.address) + eraseSize > size) {
            return DfuStatus::kErrAddress;
        }
        if (!flash_->Erase(job.address, eraseSize)) {
            return DfuStatus::kErrErase;
        }
    }
    if (job.size > 0) {
        target_ = Target::Flash;
        open_ = true;
        flash_->BeginBatch();
    } else {
        job.complete = true;
    }
    return DfuStatus::kOk;
}

uint8_t SimDfuLoader::Data(const QByteArray& bytes)
{
    if (!open_ || jobs_.isEmpty()) {
        return DfuStatus::kErrTarget;
    }
    SimLoaderJob& job = jobs_.last();
    // A chunk that would overrun is refused whole: with 100 bytes announced and 90 received, 20
    // more store nothing.
    if (job.received + bytes.size() > job.size) {
        job.status = DfuStatus::kErrAddress;
        return job.status;
    }
    if (target_ == Target::Flash) {
        // Chunks land back to back: address 0x1000 with 0x200 received continues at 0x1200.
        if (!flash_->Program(static_cast<qint64>(job.address) + job.received, bytes)) {
            job.status = DfuStatus::kErrProg;
            return job.status;
        }
    } else if (target_ == Target::Area) {
        areas_[job.area].append(bytes);
    } else if (ram_.size() + bytes.size() <= kRamLimit) {
        ram_.append(bytes);
    }
    // Reached only by accepted chunks, so a failed Program() moves neither the count nor the CRC.
    job.crc = SimCrc16(bytes, job.crc);
    job.received += bytes.size();
    return DfuStatus::kOk;
}

bool SimDfuLoader::ExpectsData() const
{
    return open_ && !jobs_.isEmpty() && jobs_.last().received < jobs_.last().size;
}

qint64 SimDfuLoader::Remaining() const
{
    return ExpectsData() ? jobs_.last().size - jobs_.last().received : 0;
}

uint8_t SimDfuLoader::Complete()
{
    if (!open_ || jobs_.isEmpty()) {
        return DfuStatus::kOk;  // nothing was announced, so nothing is missing
    }
    SimLoaderJob& job = jobs_.last();
    if (job.received < job.size) {
        // Not stored in the job, which stays open so that the missing bytes can still arrive.
        return DfuStatus::kErrNotDone;
    }
    if (target_ == Target::Flash && !flash_->EndBatch()) {
        job.status = DfuStatus::kErrWrite;
    }
    job.complete = true;
    open_ = false;
    // A chunk refused earlier leaves its error in the status, so such a loader does not start even
    // if later bytes fill the size.
    if (job.command == kLoader && job.status == DfuStatus::kOk) {
        loaderRunning_ = true;
        event_ = SimLoaderEvent::LoaderStarted;
    }
    target_ = Target::None;
    return job.status;
}

void SimDfuLoader::Abort()
{
    // Flash becomes the target only after flash_ was found non-null, so no null test is needed.
    // The dropped job stays in the list, not marked complete.
    if (open_ && target_ == Target::Flash) {
        flash_->EndBatch();
    }
    open_ = false;
    target_ = Target::None;
}

SimLoaderEvent SimDfuLoader::TakeEvent()
{
    const SimLoaderEvent e = event_;
    event_ = SimLoaderEvent::None;
    return e;
}

}  // namespace platform::sim
