#pragma once
// A simulated HID bus for tests: devices that record the reports written to them, hand out scripted
// input reports, and can fail, time out or vanish. Install it with platform::SetHidBackend.
#include "platform/hid.h"

#include <QElapsedTimer>
#include <QList>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// One write attempt as the device saw it.
struct SimHidWrite {
    QByteArray report;
    qint64 atNs = 0;  // since the device was made
    int result = 0;   // what Write returned
};

enum class SimWriteOutcome { Complete, Fail, TimeOut };

class SimHidDevice {
public:
    SimHidDevice(const QByteArray& path, uint16_t vid, uint16_t pid, uint16_t usagePage, uint16_t usage,
                 const QString& product);
    virtual ~SimHidDevice() = default;
    SimHidDevice(const SimHidDevice&) = delete;
    SimHidDevice& operator=(const SimHidDevice&) = delete;

    QByteArray Path() const { return query_.path; }

    // What a listing reports; by default every query succeeds.
    void SetQueryable(bool opened, bool product, bool attributes, bool descriptor, bool caps);
    HidInterfaceInfo Query() const;

    // Outcomes of the next writes, one each; Complete once they are used up.
    void QueueWriteOutcomes(const QList<SimWriteOutcome>& outcomes);
    // A write that times out takes this long before it says so (0 by default).
    void SetTimeOutDelayMs(int ms);
    // The device stays listed and open but takes no report any more: every later write times out
    // after the whole wait it was given, as a hung device's would.
    void StopTakingReports();
    QList<SimHidWrite> Writes() const;
    QList<QByteArray> CompletedReports() const;

    // Input reports, handed out one per GetInputReport or Read, oldest first.
    void QueueInputReport(const QByteArray& report);
    void SetInputRequestsFail(bool fail);
    // Each GetInputReport takes this long, as a slow control transfer would.
    void SetInputRequestDelayMs(int ms);
    int InputRequestCount() const;

    // Unplugs the device: it leaves the listing and cannot be opened. Open handles still read the input
    // reports that had come in before (the host had them already, as a hidraw node keeps them), then fail.
    void Vanish();
    // Plugs it in again: listed and openable, with no input waiting; handles opened before it vanished
    // keep failing, as the nodes of an unplugged device do.
    void Reappear();
    bool Vanished() const;
    int OpenHandleCount() const;

    // Device side of the handles (called by the backend's handles). Attach gives the plug-in count the
    // handle belongs to; the Handle calls fail for a handle of an earlier one (-1 skips the check).
    bool Attach(bool readWrite, int* generation = nullptr);
    void Detach();
    int HandleWrite(const uint8_t* report, int length, int timeoutMs, int generation = -1);
    int HandleRead(uint8_t* buffer, int length, int timeoutMs, int generation = -1);
    int HandleGetInputReport(uint8_t* buffer, int length, int generation = -1);

protected:
    // Whether a report on its way arrives: false when the device is pulled out meanwhile, and the
    // write fails (-1). Called without the device's lock held.
    virtual bool OutputReportArrives(const QByteArray& report)
    {
        Q_UNUSED(report);
        return true;
    }
    // A completed output report; a simulated peer answers here (e.g. by queueing input reports).
    virtual void OnOutputReport(const QByteArray& report) { Q_UNUSED(report); }

private:
    static int CopyOut(const QByteArray& report, uint8_t* buffer, int length);
    // Input reports that came in before the device vanished, unread yet by a handle of `generation`.
    QList<QByteArray>* UnreadAtUnplugLocked(int generation);

    mutable std::mutex mutex_;
    std::condition_variable inputArrived_;
    QElapsedTimer clock_;
    HidInterfaceInfo query_;
    QList<SimWriteOutcome> outcomes_;
    int timeOutDelayMs_ = 0;
    QList<SimHidWrite> writes_;
    QList<QByteArray> input_;
    std::map<int, QList<QByteArray>> unreadAtUnplug_;  // by plug-in count
    bool inputFails_ = false;
    int inputDelayMs_ = 0;
    int inputRequests_ = 0;
    bool vanished_ = false;
    bool stuck_ = false;
    int generation_ = 0;
    int openHandles_ = 0;
};

class SimHidBackend : public IHidBackend {
public:
    void Add(const std::shared_ptr<SimHidDevice>& device);
    // Takes every device of `path` off the bus (they vanish); a device added later may reuse the path.
    void Remove(const QByteArray& path);
    // The present device of `path` (the last added), else the last vanished one; null when none.
    std::shared_ptr<SimHidDevice> Device(const QByteArray& path) const;
    // Results of the next listings, one each; HidListError::None once they are used up.
    void QueueListErrors(const QList<HidListError>& errors);
    int ListCount() const;

    HidListError List(QVector<HidInterfaceInfo>& out) override;
    std::unique_ptr<IHidDevice> Open(const QByteArray& path, bool readWrite) override;

private:
    mutable std::mutex mutex_;
    QList<std::shared_ptr<SimHidDevice>> devices_;
    QList<HidListError> listErrors_;
    int listCount_ = 0;
};

// Installs a backend for the lifetime of the guard.
class ScopedHidBackend {
public:
    explicit ScopedHidBackend(IHidBackend* backend) { SetHidBackend(backend); }
    ~ScopedHidBackend() { SetHidBackend(nullptr); }
    ScopedHidBackend(const ScopedHidBackend&) = delete;
    ScopedHidBackend& operator=(const ScopedHidBackend&) = delete;
};

}  // namespace platform
