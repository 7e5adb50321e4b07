// The simulated DFU board's answers to USB requests: standard descriptors, the run-time DFU interface
// and the DFU 1.1 state machine.
#include "sim/simdfuboard.h"

#include "sim/simdfuboard_internal.h"

#include <QJsonObject>

#include <cstring>

namespace platform::sim {

using namespace dfuboard;

// ---- Requests --------------------------------------------------------------------------------------------

int SimDfuBoard::Open()
{
    Moves moves;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!FaultHitsLocked(QStringLiteral("unplug"), QStringLiteral("open"))) {
            if (openFailuresLeft_ > 0) {
                --openFailuresLeft_;
                JournalLocked(QStringLiteral("open refused"));
                return LIBUSB_ERROR_ACCESS;
            }
            return LIBUSB_SUCCESS;
        }
        // Pulled out as the host opens it: off both buses for good.
        pulled_ = true;
        GoToLocked(Mode::Absent, 0, moves, QStringLiteral("unplug"));
    }
    Apply(moves);
    return LIBUSB_ERROR_NO_DEVICE;
}

int SimDfuBoard::SetAltSetting(int interfaceNumber, int altSetting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int alts = mode_ == Mode::Dfu && interfaceNumber == DfuInterfaceNumberLocked() ? qMax(1, config_.dfuAltSettings) : 1;
    if (altSetting < 0 || altSetting >= alts) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    altSetting_ = altSetting;
    return LIBUSB_SUCCESS;
}

void SimDfuBoard::RecordLocked(const UsbSetup& setup, uint8_t before, int result)
{
    if (requests_.size() >= kRequestLogLimit) {
        return;
    }
    SimDfuRequest r;
    r.mode = mode_;
    r.requestType = setup.requestType;
    r.request = setup.request;
    r.value = setup.value;
    r.index = setup.index;
    r.length = setup.length;
    r.result = result;
    r.stateBefore = before;
    r.stateAfter = state_;
    requests_.append(r);
}

void SimDfuBoard::JournalLocked(const QString& event, const QJsonObject& fields)
{
    journal_.Record(config_.name, event, fields);
}

int SimDfuBoard::Control(const UsbSetup& setup, uint8_t* data, unsigned int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    Moves moves;
    int result = LIBUSB_ERROR_PIPE;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t before = state_;
        const bool classRequest = (setup.requestType & 0x60) == 0x20;
        if (!classRequest) {
            result = StandardRequestLocked(setup, data);
        } else if (setup.index != DfuInterfaceNumberLocked()
                   || (mode_ == Mode::Runtime && !config_.runtimeDfuInterface)) {
            result = LIBUSB_ERROR_PIPE;  // no DFU interface there: the request is not understood
        } else if (mode_ == Mode::Runtime) {
            result = RuntimeRequestLocked(setup, data, moves);
        } else if (mode_ == Mode::Dfu) {
            result = DfuRequestLocked(setup, data, moves);
        }
        const bool routine = setup.request == kGetStatus || (setup.request == kDnload && setup.length > 0);
        if (classRequest && (!routine || result < 0)) {
            // Blocks and status polls are too many for the journal; the request log keeps them.
            QJsonObject fields;
            fields.insert(QStringLiteral("request"), setup.request);
            fields.insert(QStringLiteral("value"), setup.value);
            fields.insert(QStringLiteral("length"), setup.length);
            fields.insert(QStringLiteral("result"), result);
            fields.insert(QStringLiteral("state"), state_);
            JournalLocked(QStringLiteral("request"), fields);
        }
        RecordLocked(setup, before, result);
    }
    Apply(moves);
    return result;
}

int SimDfuBoard::StandardRequestLocked(const UsbSetup& setup, uint8_t* data)
{
    if (setup.request != kGetDescriptor || (setup.requestType & 0x80) == 0) {
        return setup.length == 0 ? 0 : LIBUSB_ERROR_PIPE;
    }
    const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
    const uint8_t index = static_cast<uint8_t>(setup.value & 0xFF);
    QByteArray answer;
    switch (type) {
    case kDescDevice:
        answer = DeviceDescriptorLocked();
        break;
    case kDescConfig: {
        const QList<QByteArray> configs = ConfigDescriptorsLocked();
        if (index >= configs.size()) {
            return LIBUSB_ERROR_PIPE;
        }
        answer = configs.at(index);
        break;
    }
    case kDescString: {
        if (HasFaultLocked(QStringLiteral("stall"), QStringLiteral("string"))) {
            return LIBUSB_ERROR_PIPE;
        }
        bool ok = false;
        answer = StringDescriptorLocked(index, setup.index, ok);
        if (!ok) {
            return LIBUSB_ERROR_PIPE;
        }
        break;
    }
    case kDescFunctional: {
        const bool hasDfu = mode_ == Mode::Dfu || (mode_ == Mode::Runtime && config_.runtimeDfuInterface);
        if (!hasDfu || config_.functional == SimDfuBoardConfig::Functional::Missing) {
            return LIBUSB_ERROR_PIPE;
        }
        answer = FunctionalDescriptorLocked();
        break;
    }
    default:
        return LIBUSB_ERROR_PIPE;
    }
    const int n = qMin(static_cast<int>(setup.length), answer.size());
    if (n > 0) {
        std::memcpy(data, answer.constData(), static_cast<size_t>(n));
    }
    return n;
}

int SimDfuBoard::StallLocked()
{
    state_ = DfuState::kError;
    status_ = DfuStatus::kErrStalledPacket;
    return LIBUSB_ERROR_PIPE;
}

int SimDfuBoard::RuntimeRequestLocked(const UsbSetup& setup, uint8_t* data, Moves& moves)
{
    const Clock::time_point now = Clock::now();
    if (state_ == DfuState::kAppDetach && now > detachUntil_) {
        state_ = DfuState::kAppIdle;  // no reset came in time
    }
    switch (setup.request) {
    case kDetach:
        if (setup.requestType != 0x21 || HasFaultLocked(QStringLiteral("stall"), QStringLiteral("detach"))) {
            return LIBUSB_ERROR_PIPE;
        }
        state_ = DfuState::kAppDetach;
        detachUntil_ = now + std::chrono::milliseconds(qMin<int>(setup.value, config_.detachTimeoutMs));
        JournalLocked(QStringLiteral("detach"));
        if (config_.willDetach) {
            RebootLocked(Mode::Dfu, moves, QStringLiteral("detach"));
        }
        return 0;
    case kGetStatus:
        if (setup.requestType != 0xA1 || setup.length < 6
            || HasFaultLocked(QStringLiteral("stall"), QStringLiteral("getstatus"))) {
            return LIBUSB_ERROR_PIPE;
        }
        std::memset(data, 0, 6);
        data[4] = state_;
        return 6;
    case kGetState:
        if (setup.requestType != 0xA1 || setup.length < 1) {
            return LIBUSB_ERROR_PIPE;
        }
        data[0] = state_;
        return 1;
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

int SimDfuBoard::DfuRequestLocked(const UsbSetup& setup, uint8_t* data, Moves& moves)
{
    const Clock::time_point now = Clock::now();
    if (state_ == DfuState::kDnBusy && now >= busyUntil_ && !HasFaultLocked(QStringLiteral("stuck"), QStringLiteral("dnbusy"))) {
        state_ = DfuState::kDnloadSync;
        blockBusyMs_ = 0;
    }
    if (state_ == DfuState::kManifest && now >= busyUntil_ && !HasFaultLocked(QStringLiteral("stuck"), QStringLiteral("manifest"))) {
        state_ = config_.manifestTolerant ? DfuState::kManifestSync : DfuState::kManifestWaitReset;
        manifestDone_ = true;
    }
    const bool out = setup.requestType == 0x21;
    const bool in = setup.requestType == 0xA1;
    if (state_ == DfuState::kDnBusy || state_ == DfuState::kManifest) {
        // Busy: the device does not answer before the time it asked for has passed.
        const QString where = state_ == DfuState::kDnBusy ? QStringLiteral("dnbusy") : QStringLiteral("manifest");
        if (in && setup.request == kGetStatus && HasFaultLocked(QStringLiteral("stuck"), where)) {
            return GetStatusLocked(setup, data, moves);
        }
        return StallLocked();
    }
    if (state_ == DfuState::kManifestWaitReset) {
        // Only a USB reset moves it on; a status request is still answered.
        if (in && setup.request == kGetStatus) {
            return GetStatusLocked(setup, data, moves);
        }
        return LIBUSB_ERROR_PIPE;
    }
    switch (setup.request) {
    case kDnload:
        if (!out) {
            return StallLocked();
        }
        return DownloadLocked(setup, data, moves);
    case kGetStatus:
        if (!in || setup.length < 6) {
            return StallLocked();
        }
        return GetStatusLocked(setup, data, moves);
    case kGetState:
        if (!in || setup.length < 1) {
            return StallLocked();
        }
        JournalLocked(QStringLiteral("unexpected request"), QJsonObject{{QStringLiteral("request"), kGetState}});
        data[0] = state_;
        return 1;
    case kClrStatus:
        if (!out || state_ != DfuState::kError) {
            return StallLocked();
        }
        loader_.Abort();
        state_ = DfuState::kIdle;
        status_ = DfuStatus::kOk;
        pendingStatus_ = DfuStatus::kOk;
        return 0;
    case kAbort:
        if (!out || (state_ != DfuState::kIdle && state_ != DfuState::kDnloadIdle && state_ != DfuState::kUploadIdle)) {
            return StallLocked();
        }
        loader_.Abort();
        state_ = DfuState::kIdle;
        return 0;
    case kUpload:
        JournalLocked(QStringLiteral("unexpected request"), QJsonObject{{QStringLiteral("request"), kUpload}});
        return StallLocked();  // the board cannot upload
    default:
        return StallLocked();  // DFU_DETACH and anything else has no place in DFU mode
    }
}

int SimDfuBoard::DownloadLocked(const UsbSetup& setup, const uint8_t* data, Moves& moves)
{
    if (state_ != DfuState::kIdle && state_ != DfuState::kDnloadIdle) {
        return StallLocked();
    }
    if (setup.length == 0) {
        // The completion packet.
        if (state_ != DfuState::kDnloadIdle) {
            return StallLocked();
        }
        const bool stall = FaultHitsLocked(QStringLiteral("stall"), QStringLiteral("completion"));
        const bool leave = FaultHitsLocked(QStringLiteral("leave"), QStringLiteral("completion"));
        if (stall) {
            return StallLocked();
        }
        const uint8_t status = loader_.Complete();
        if (status == DfuStatus::kErrNotDone) {
            StallLocked();
            status_ = DfuStatus::kErrNotDone;
            return LIBUSB_ERROR_PIPE;
        }
        const SimLoaderJob job = loader_.Jobs().isEmpty() ? SimLoaderJob() : loader_.Jobs().last();
        QJsonObject fields;
        fields.insert(QStringLiteral("command"), Hex(job.command));
        fields.insert(QStringLiteral("address"), Hex(job.address, 8));
        fields.insert(QStringLiteral("bytes"), job.received);
        fields.insert(QStringLiteral("crc"), Hex(job.crc));
        fields.insert(QStringLiteral("status"), status);
        JournalLocked(QStringLiteral("image"), fields);
        pendingStatus_ = status;
        state_ = DfuState::kManifestSync;
        manifestDone_ = false;
        manifestEvent_ = loader_.TakeEvent();
        if (leave) {
            const SimLoaderEvent event = manifestEvent_;
            manifestEvent_ = SimLoaderEvent::None;
            if (event == SimLoaderEvent::LoaderStarted) {
                RebootLocked(Mode::Dfu, moves, QStringLiteral("loader"));
            } else {
                RebootLocked(Mode::Runtime, moves, QStringLiteral("completion"));
            }
        }
        return 0;
    }
    if (setup.length > MaxBlockLocked()) {
        return StallLocked();
    }
    const QByteArray block(reinterpret_cast<const char*>(data), setup.length);
    blockBusyMs_ = config_.busyMs;
    blockReportedPollMs_ = config_.busyMs;
    QString argument;
    uint8_t status = DfuStatus::kOk;
    // Image bytes while the job waits for them; a block numbered 0 that holds a valid frame starts a
    // new job instead (the block number restarts at every job, and wraps on long images).
    SimFrame frame;
    const bool newJob = !loader_.ExpectsData()
                        || (setup.value == 0 && DecodeSimFrame(block, frame) == SimFrameCheck::Ok
                            && (frame.magic == config_.loader.magic || frame.magic == config_.loader.loaderMagic));
    if (FaultHitsLocked(QStringLiteral("unplug"), newJob ? QStringLiteral("frame") : QStringLiteral("block"))) {
        // Pulled out while the frame or block was on its way: off both buses for good, the transfer fails.
        GoToLocked(Mode::Absent, 0, moves, QStringLiteral("unplug"));
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (!newJob) {
        const QByteArray bytes = block.left(static_cast<int>(qMin<qint64>(block.size(), loader_.Remaining())));
        status = block.size() > loader_.Remaining() ? DfuStatus::kErrAddress : loader_.Data(bytes);
        if (FaultHitsLocked(QStringLiteral("status"), QStringLiteral("block"), &argument)) {
            const int code = DfuStatus::FromText(argument.isEmpty() ? QStringLiteral("errWRITE") : argument);
            status = static_cast<uint8_t>(code < 0 ? DfuStatus::kErrWrite : code);
        }
        if (FaultHitsLocked(QStringLiteral("busy"), QStringLiteral("block"), &argument)) {
            blockBusyMs_ = argument.toInt();
            blockReportedPollMs_ = blockBusyMs_;
        }
        if (FaultHitsLocked(QStringLiteral("poll"), QStringLiteral("block"), &argument)) {
            blockBusyMs_ = 0;
            blockReportedPollMs_ = static_cast<int>(argument.toUInt(nullptr, 0) & 0xFFFFFF);
        }
    } else {
        status = loader_.Command(block);
        const SimLoaderJob job = loader_.Jobs().isEmpty() ? SimLoaderJob() : loader_.Jobs().last();
        JournalLocked(QStringLiteral("frame"), FrameFields(job, status));
        if (FaultHitsLocked(QStringLiteral("status"), QStringLiteral("frame"), &argument)) {
            const int code = DfuStatus::FromText(argument.isEmpty() ? QStringLiteral("errTARGET") : argument);
            status = static_cast<uint8_t>(code < 0 ? DfuStatus::kErrTarget : code);
        }
        const SimLoaderEvent event = loader_.TakeEvent();
        if (event == SimLoaderEvent::Reset || event == SimLoaderEvent::SwitchDfu) {
            // The board reboots as soon as it has the command; with "leave@reset" it does not even
            // answer the status request, otherwise it answers it (or gives up waiting) first.
            manifestEvent_ = event;
            if (HasFaultLocked(QStringLiteral("leave"), QStringLiteral("reset"))) {
                AfterLoaderEventLocked(event, moves);
                manifestEvent_ = SimLoaderEvent::None;
            } else {
                std::weak_ptr<SimDfuBoard> self = weak_from_this();
                const int entries = dfuEntries_;
                scheduler_.After(kResetLingerMs, [self, entries] {
                    if (auto board = self.lock()) {
                        Moves later;
                        {
                            std::lock_guard<std::mutex> lock(board->mutex_);
                            if (board->mode_ != Mode::Dfu || board->dfuEntries_ != entries
                                || board->manifestEvent_ == SimLoaderEvent::None) {
                                return;
                            }
                            board->AfterLoaderEventLocked(board->manifestEvent_, later);
                            board->manifestEvent_ = SimLoaderEvent::None;
                        }
                        board->Apply(later);
                    }
                });
            }
        }
    }
    pendingStatus_ = status;
    state_ = DfuState::kDnloadSync;
    return setup.length;
}

int SimDfuBoard::GetStatusLocked(const UsbSetup& setup, uint8_t* data, Moves& moves)
{
    Q_UNUSED(setup);
    const Clock::time_point now = Clock::now();
    uint32_t poll = 0;
    switch (state_) {
    case DfuState::kDnloadSync:
        if (pendingStatus_ != DfuStatus::kOk) {
            state_ = DfuState::kError;
            status_ = pendingStatus_;
            pendingStatus_ = DfuStatus::kOk;
            loader_.Abort();
            manifestEvent_ = SimLoaderEvent::None;
        } else if (HasFaultLocked(QStringLiteral("stuck"), QStringLiteral("dnbusy"))) {
            state_ = DfuState::kDnBusy;
            poll = kStuckPollMs;
            busyUntil_ = now;
        } else if (blockReportedPollMs_ > 0) {
            state_ = DfuState::kDnBusy;
            poll = static_cast<uint32_t>(blockReportedPollMs_);
            busyUntil_ = now + std::chrono::milliseconds(blockBusyMs_);
            blockReportedPollMs_ = 0;
        } else {
            state_ = DfuState::kDnloadIdle;
        }
        break;
    case DfuState::kDnBusy:  // only reached with "stuck@dnbusy"
        poll = kStuckPollMs;
        break;
    case DfuState::kManifestSync:
        if (HasFaultLocked(QStringLiteral("stuck"), QStringLiteral("manifest"))) {
            state_ = DfuState::kManifest;
            poll = kStuckPollMs;
            busyUntil_ = now;
        } else if (!manifestDone_ && (config_.manifestMs > 0 || !config_.manifestTolerant)) {
            state_ = DfuState::kManifest;
            poll = static_cast<uint32_t>(config_.manifestMs);
            busyUntil_ = now + std::chrono::milliseconds(config_.manifestMs);
            if (pendingStatus_ != DfuStatus::kOk) {
                state_ = DfuState::kError;
                status_ = pendingStatus_;
                pendingStatus_ = DfuStatus::kOk;
            }
        } else {
            state_ = pendingStatus_ == DfuStatus::kOk ? DfuState::kIdle : DfuState::kError;
            status_ = pendingStatus_;
            pendingStatus_ = DfuStatus::kOk;
        }
        break;
    case DfuState::kManifest:  // only reached with "stuck@manifest"
        poll = kStuckPollMs;
        break;
    default:
        break;
    }
    data[0] = status_;
    data[1] = static_cast<uint8_t>(poll & 0xFF);
    data[2] = static_cast<uint8_t>((poll >> 8) & 0xFF);
    data[3] = static_cast<uint8_t>((poll >> 16) & 0xFF);
    data[4] = state_;
    data[5] = 0;
    // Manifestation over: what the finished job asked for happens now.
    if (manifestEvent_ != SimLoaderEvent::None
        && (state_ == DfuState::kIdle || state_ == DfuState::kManifestWaitReset || state_ == DfuState::kDnloadIdle
            || state_ == DfuState::kError)) {
        const SimLoaderEvent event = manifestEvent_;
        manifestEvent_ = SimLoaderEvent::None;
        if (state_ != DfuState::kError) {
            AfterLoaderEventLocked(event, moves);
        }
    }
    return 6;
}

void SimDfuBoard::AfterLoaderEventLocked(SimLoaderEvent event, Moves& moves)
{
    switch (event) {
    case SimLoaderEvent::LoaderStarted:
        RebootLocked(mode_ == Mode::HidDfu ? Mode::HidDfu : Mode::Dfu, moves, QStringLiteral("loader"));
        if (FaultHitsLocked(QStringLiteral("unplug"), QStringLiteral("loader"))) {
            // Pulled out while it re-enumerates to start its loader: it never comes back.
            pulled_ = true;
            GoToLocked(Mode::Absent, 0, moves, QStringLiteral("unplug"));
        }
        break;
    case SimLoaderEvent::Reset:
        RebootLocked(config_.start == Mode::HidDfu ? Mode::HidDfu : Mode::Runtime, moves, QStringLiteral("reset"));
        break;
    case SimLoaderEvent::SwitchDfu:
        RebootLocked(mode_ == Mode::HidDfu ? Mode::HidDfu : Mode::Dfu, moves, QStringLiteral("switch"));
        break;
    case SimLoaderEvent::None:
        break;
    }
}

int SimDfuBoard::Reset()
{
    Moves moves;
    int result = LIBUSB_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        JournalLocked(QStringLiteral("usb reset"));
        if (HasFaultLocked(QStringLiteral("fail"), QStringLiteral("usbreset"))) {
            return LIBUSB_ERROR_IO;
        }
        if (mode_ == Mode::Runtime) {
            if (state_ == DfuState::kAppDetach && Clock::now() <= detachUntil_) {
                RebootLocked(Mode::Dfu, moves, QStringLiteral("detach"));
                result = LIBUSB_ERROR_NOT_FOUND;  // it came back as another device
            }
        } else if (mode_ == Mode::Dfu) {
            if (manifestEvent_ == SimLoaderEvent::LoaderStarted) {
                AfterLoaderEventLocked(manifestEvent_, moves);  // the loader starts
            } else {
                RebootLocked(Mode::Runtime, moves, QStringLiteral("usbreset"));  // the application starts
            }
            manifestEvent_ = SimLoaderEvent::None;
            result = LIBUSB_ERROR_NOT_FOUND;
        }
    }
    Apply(moves);
    return result;
}

}  // namespace platform::sim
