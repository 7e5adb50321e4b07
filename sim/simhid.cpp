/*
 * Simulates HID devices and the bus that lists and opens them. SimHidBackend looks a device up by
 * path and wraps it in a handle, which forwards each call with the generation it was opened in;
 * SimHidDevice does the work under its own mutex. Vanish() and Reappear() model unplugging: coming
 * back raises the generation, so older handles stay stale while new ones work. Writes follow a
 * queue of scripted outcomes and are logged, and blocking reads and input requests draw on one
 * queue of input reports.
 */
#include "sim/simhid.h"

#include <QThread>

#include <chrono>

#include <cstring>

namespace platform {
namespace {

class SimHidHandle : public IHidDevice {
public:
    SimHidHandle(std::shared_ptr<SimHidDevice> device, int generation)
        : device_(std::move(device)), generation_(generation)
    {
    }
    // Gives back the count that Attach() took in Open(). Copying is deleted because a copy would
    // give it back twice.
    ~SimHidHandle() override { device_->Detach(); }
    SimHidHandle(const SimHidHandle&) = delete;
    SimHidHandle& operator=(const SimHidHandle&) = delete;

    int Write(const uint8_t* report, int length, int timeoutMs) override
    {
        return device_->HandleWrite(report, length, timeoutMs, generation_);
    }
    int Read(uint8_t* buffer, int length, int timeoutMs) override
    {
        return device_->HandleRead(buffer, length, timeoutMs, generation_);
    }
    int GetInputReport(uint8_t* buffer, int length) override
    {
        return device_->HandleGetInputReport(buffer, length, generation_);
    }

private:
    std::shared_ptr<SimHidDevice> device_;
    const int generation_;
};

}  // namespace

SimHidDevice::SimHidDevice(const QByteArray& path, uint16_t vid, uint16_t pid, uint16_t usagePage,
                           uint16_t usage, const QString& product)
{
    // Times in the write log count from here.
    clock_.start();
    query_.path = path;
    query_.product = product;
    query_.vid = vid;
    query_.pid = pid;
    query_.usagePage = usagePage;
    query_.usage = usage;
    SetQueryable(true, true, true, true, true);
}

void SimHidDevice::SetQueryable(bool opened, bool product, bool attributes, bool descriptor, bool caps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    query_.opened = opened;
    query_.productOk = product;
    query_.attributesOk = attributes;
    query_.descriptorOk = descriptor;
    query_.capsOk = caps;
}

HidInterfaceInfo SimHidDevice::Query() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return query_;
}

void SimHidDevice::QueueWriteOutcomes(const QList<SimWriteOutcome>& outcomes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.append(outcomes);
}

void SimHidDevice::SetTimeOutDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeOutDelayMs_ = ms;
}

QList<SimHidWrite> SimHidDevice::Writes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

QList<QByteArray> SimHidDevice::CompletedReports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QList<QByteArray> done;
    for (const SimHidWrite& w : writes_) {
        // Leaves out writes that timed out (0) or failed (-1).
        if (w.result > 0) {
            done.append(w.report);
        }
    }
    return done;
}

void SimHidDevice::QueueInputReport(const QByteArray& report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_.append(report);
    inputArrived_.notify_all();
}

void SimHidDevice::SetInputRequestsFail(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inputFails_ = fail;
}

void SimHidDevice::SetInputRequestDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inputDelayMs_ = ms;
}

int SimHidDevice::InputRequestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inputRequests_;
}

void SimHidDevice::Vanish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Unread reports are kept under the generation that ends here, so its handles can still drain
    // them. Testing vanished_ keeps a second call from replacing them with reports queued while
    // unplugged.
    if (!vanished_ && !input_.isEmpty()) {
        unreadAtUnplug_[generation_] = input_;
        input_.clear();
    }
    vanished_ = true;
    // Wakes blocked readers so that they notice the unplug instead of waiting out their timeout.
    inputArrived_.notify_all();
}

void SimHidDevice::Reappear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this test a call on a present device would make its open handles stale.
    if (vanished_) {
        vanished_ = false;
        ++generation_;
        input_.clear();
    }
}

void SimHidDevice::StopTakingReports()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stuck_ = true;
}

bool SimHidDevice::Vanished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return vanished_;
}

int SimHidDevice::OpenHandleCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openHandles_;
}

bool SimHidDevice::Attach(bool readWrite, int* generation)
{
    Q_UNUSED(readWrite);
    std::lock_guard<std::mutex> lock(mutex_);
    // Presence, handle count and generation are handled under one lock, so an unplug cannot slip
    // in between them.
    if (vanished_ || !query_.opened) {
        return false;
    }
    ++openHandles_;
    if (generation != nullptr) {
        *generation = generation_;
    }
    return true;
}

void SimHidDevice::Detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --openHandles_;
}

// Locks twice, first to choose the outcome and then to log the result. The sleep and both report
// hooks run unlocked: a hook may queue an input report on this same device, which would deadlock
// on the non-recursive mutex. Returns the length, 0 for a timeout or -1 for a failure.
int SimHidDevice::HandleWrite(const uint8_t* report, int length, int timeoutMs, int generation)
{
    if (report == nullptr || length <= 0) {
        return -1;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(report), length);
    SimWriteOutcome outcome = SimWriteOutcome::Complete;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A negative generation skips the stale test. A write refused here is logged but uses up
        // no scripted outcome.
        if (vanished_ || (generation >= 0 && generation != generation_)) {
            writes_.append({bytes, clock_.nsecsElapsed(), -1});
            return -1;
        }
        if (!outcomes_.isEmpty()) {
            outcome = outcomes_.takeFirst();
        }
        // The caller's timeout caps the scripted delay: a delay of 50 with a timeout of 20 sleeps
        // 20 ms.
        delayMs = qMin(timeOutDelayMs_, qMax(timeoutMs, 0));
        // Overrides the scripted outcome, which has been taken from the queue all the same, and
        // lasts the caller's full timeout.
        if (stuck_) {
            outcome = SimWriteOutcome::TimeOut;
            delayMs = qMax(timeoutMs, 0);
        }
    }
    if (outcome == SimWriteOutcome::TimeOut && delayMs > 0) {
        QThread::msleep(static_cast<unsigned long>(delayMs));
    }
    // The device is asked only when the script lets the write complete; its refusal turns the
    // result into -1.
    if (outcome == SimWriteOutcome::Complete && !OutputReportArrives(bytes)) {
        outcome = SimWriteOutcome::Fail;
    }
    const int result = outcome == SimWriteOutcome::Complete ? length
                       : outcome == SimWriteOutcome::TimeOut ? 0
                                                             : -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before OnOutputReport(), so whoever sees the device's answer also finds the write
        // in the log.
        writes_.append({bytes, clock_.nsecsElapsed(), result});
    }
    if (result > 0) {
        OnOutputReport(bytes);
    }
    return result;
}

int SimHidDevice::HandleRead(uint8_t* buffer, int length, int timeoutMs, int generation)
{
    if (buffer == nullptr || length <= 0) {
        return -1;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto stale = [this, generation] { return vanished_ || (generation >= 0 && generation != generation_); };
    // The predicate guards against spurious wakeups and returns at once if a report is waiting. A
    // timeout of 0 or less only polls.
    inputArrived_.wait_for(lock, std::chrono::milliseconds(qMax(timeoutMs, 0)),
                           [this, &stale] { return !input_.isEmpty() || stale(); });
    // Tested before input_, whose reports may belong to a newer generation. A stale handle gets
    // its saved reports one per read, then -1.
    if (stale()) {
        QList<QByteArray>* unread = UnreadAtUnplugLocked(generation);
        return unread != nullptr ? CopyOut(unread->takeFirst(), buffer, length) : -1;
    }
    if (input_.isEmpty()) {
        return 0;
    }
    return CopyOut(input_.takeFirst(), buffer, length);
}

// The caller must hold mutex_ for as long as it uses the pointer. An emptied list is erased and
// gives nullptr, so a returned list has at least one report for takeFirst().
QList<QByteArray>* SimHidDevice::UnreadAtUnplugLocked(int generation)
{
    const auto it = unreadAtUnplug_.find(generation >= 0 ? generation : generation_);
    if (it == unreadAtUnplug_.end()) {
        return nullptr;
    }
    if (it->second.isEmpty()) {
        unreadAtUnplug_.erase(it);
        return nullptr;
    }
    return &it->second;
}

int SimHidDevice::HandleGetInputReport(uint8_t* buffer, int length, int generation)
{
    if (buffer == nullptr || length <= 0) {
        return -1;
    }
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied out so that the sleep runs unlocked. Reports queued or an unplug during the delay
        // therefore count in the checks after it.
        delayMs = inputDelayMs_;
    }
    if (delayMs > 0) {
        QThread::msleep(static_cast<unsigned long>(delayMs));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++inputRequests_;
    // Unlike HandleRead(), a stale handle gets no saved reports here. The request has been counted
    // even when it fails.
    if (vanished_ || inputFails_ || (generation >= 0 && generation != generation_)) {
        return -1;
    }
    if (input_.isEmpty()) {
        return 0;
    }
    return CopyOut(input_.takeFirst(), buffer, length);
}

int SimHidDevice::CopyOut(const QByteArray& report, uint8_t* buffer, int length)
{
    // A longer report is cut: 64 bytes into a buffer of 8 return 8, and the rest is lost because
    // the report has left the queue.
    const int n = qMin(report.size(), length);
    std::memcpy(buffer, report.constData(), static_cast<size_t>(n));
    return n;
}

void SimHidBackend::Add(const std::shared_ptr<SimHidDevice>& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.append(device);
}

void SimHidBackend::Remove(const QByteArray& path)
{
    QList<std::shared_ptr<SimHidDevice>> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Runs backwards because takeAt() shifts only later entries, leaving the indexes still to
        // visit valid.
        for (int i = devices_.size() - 1; i >= 0; --i) {
            if (devices_.at(i)->Path() == path) {
                removed.append(devices_.takeAt(i));
            }
        }
    }
    // Done after the backend lock is released; the list keeps the devices alive meanwhile. Handles
    // still open share ownership and find their device vanished.
    for (const auto& d : removed) {
        d->Vanish();
    }
}

std::shared_ptr<SimHidDevice> SimHidBackend::Device(const QByteArray& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimHidDevice> vanished;
    // Searches the newest first. Without a present device it falls back to the vanished one added
    // last.
    for (int i = devices_.size() - 1; i >= 0; --i) {
        const auto& d = devices_.at(i);
        if (d->Path() != path) {
            continue;
        }
        // Takes the device's mutex while the backend's is held, as List() does. Device code must
        // therefore not call the backend under its own mutex, or the two could deadlock.
        if (!d->Vanished()) {
            return d;  // a board that re-enumerated as a new device under the same path
        }
        if (!vanished) {
            vanished = d;
        }
    }
    return vanished;
}

void SimHidBackend::QueueListErrors(const QList<HidListError>& errors)
{
    std::lock_guard<std::mutex> lock(mutex_);
    listErrors_.append(errors);
}

int SimHidBackend::ListCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listCount_;
}

HidListError SimHidBackend::List(QVector<HidInterfaceInfo>& out)
{
    out.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    ++listCount_;
    if (!listErrors_.isEmpty()) {
        const HidListError e = listErrors_.takeFirst();
        // A queued None uses up its turn and lets the listing succeed, so None followed by an
        // error fails only the second call.
        if (e != HidListError::None) {
            return e;
        }
    }
    for (const auto& d : devices_) {
        if (!d->Vanished()) {
            out.append(d->Query());
        }
    }
    return HidListError::None;
}

std::unique_ptr<IHidDevice> SimHidBackend::Open(const QByteArray& path, bool readWrite)
{
    std::shared_ptr<SimHidDevice> device = Device(path);
    int generation = 0;
    // Device() may return a vanished device, or it may vanish after the lookup; Attach() tests
    // again and refuses it.
    if (!device || !device->Attach(readWrite, &generation)) {
        return nullptr;
    }
    return std::make_unique<SimHidHandle>(device, generation);
}

}  // namespace platform
