/*
 * Keeps a hanging library call from holding its caller for good. Run starts the operation on a
 * thread of its own while the caller waits in Await, which ends when the call returns, when it
 * outlasts the grace after a stop, or when it has shown no sign of life for longer than its limit.
 * In the last two cases GiveUp marks the device as dropped, reports it and sends a Cancel, and
 * from then on Run refuses that device. Settle counts the late returns and frees the device once
 * its owner has destroyed it too. The maps share one mutex, and each call has its own, taken
 * second.
 */
#include "platform/burnlibbound.h"

#include "platform/burnlib.h"

#include <QDebug>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting caller looks at its call: the stop query and the bound.
constexpr std::chrono::milliseconds kLookEvery(50);
// A call with no bound of its own: it may wait for the board as long as the program allowed.
constexpr qint64 kUnbounded = -1;

// Guards g_bounds, which is read and replaced as a whole, so nobody sees half of a new set.
std::mutex g_boundsMutex;
BurnCallBounds g_bounds;

// Set on a thread that Run starts to the thread that asked for the call, so a callback made there
// can still be traced to its caller. Null on other threads.
thread_local const QThread* t_callingThread = nullptr;

// Calls given up and not yet returned, plus the Cancels sent after them: one hung transfer counts
// 2 until either comes back.
std::atomic<int> g_stuck{0};
std::mutex g_stuckMutex;
std::condition_variable g_stuckChanged;

void AddStuck(int delta)
{
    {
        // The count is atomic, yet it changes under the mutex: otherwise a waiter that has just
        // tested it and not yet gone to sleep would miss the notification.
        std::lock_guard<std::mutex> lock(g_stuckMutex);
        g_stuck += delta;
    }
    g_stuckChanged.notify_all();
}

// One call on its way through the library.
struct Call {
    // Guards the fields below and the result that Run shares with the call's thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    // Decided under the mutex together with returned: either the caller takes the result, or the
    // call's thread cleans up after itself, never both.
    bool givenUp = false;
    // Start of the call, then the latest log text or progress of its device; the limit is counted
    // from here.
    Clock::time_point lastLife;
    bool stopped = false;
    // When the first stop was noticed; meaningful only while stopped is true.
    Clock::time_point stopAt;
};

// One of the two texts being exactly "#" is enough. OnLog passes such a line on but does not count
// it as a sign of life, so a call that sends nothing else still reaches its limit.
bool IsKeepAlive(const char* info, const char* debug)
{
    return (info != nullptr && std::strcmp(info, "#") == 0) || (debug != nullptr && std::strcmp(debug, "#") == 0);
}

// Most overrides only hand Run five things: the name for the report, the device, the time the
// operation itself may need, the value that means failure, and the call. A wait of 0 leaves just
// the general margin as the limit.
class Bounding final : public IBurnLibrary {
public:
    static Bounding& Self();

    void RegisterCallback(BurnLogCallback log, BurnCancelQuery cancelQuery, BurnProgressCallback progress) override
    {
        // Stored before the library learns of the wrapper's functions, so its very first callback
        // already finds where to go.
        log_ = log;
        cancelQuery_ = cancelQuery;
        progress_ = progress;
        // The library calls the wrapper's own, which watch for signs of life and pass everything on.
        InstalledBurnLibrary().RegisterCallback(&Bounding::OnLog, &Bounding::OnCancelQuery, &Bounding::OnProgress);
    }

    int SetChipType(int chipCode) override
    {
        // Calls without a device run under the null handle, which is never treated as given up.
        return Run<int>("SetChipType", nullptr, 0, 0, [=](IBurnLibrary& l) { return l.SetChipType(chipCode); });
    }
    BurnHandle OpenSerialPort(const char* portName, int baudRate, int stopCode, int parityCode) override
    {
        // The handle is not known until the open returns, so the call is listed under null. Texts
        // the library sends under the new handle do not extend its limit.
        const BurnHandle handle = Run<BurnHandle>("OpenSerialPort", nullptr, Bounds().boardWaitMs, nullptr, [=](IBurnLibrary& l) {
            return l.OpenSerialPort(portName, baudRate, stopCode, parityCode);
        });
        if (handle != nullptr && portName != nullptr) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied as text, because PortHeld compares it long after the caller's buffer may be
            // gone.
            ports_[handle] = portName;
        }
        return handle;
    }
    BurnHandle OpenUsbAndSerialPort(int vid, int pid, const char* serial, const char* portName, int timeoutMs) override
    {
        return Run<BurnHandle>("OpenUsbAndSerialPort", nullptr, OwnTimeout(timeoutMs), nullptr, [=](IBurnLibrary& l) {
            return l.OpenUsbAndSerialPort(vid, pid, serial, portName, timeoutMs);
        });
    }
    BurnHandle OpenUsb(int vid, int pid, const char* serial, int mode, int timeoutMs) override
    {
        return Run<BurnHandle>("OpenUsb", nullptr, OwnTimeout(timeoutMs), nullptr,
                               [=](IBurnLibrary& l) { return l.OpenUsb(vid, pid, serial, mode, timeoutMs); });
    }
    int DestroyDevice(BurnHandle handle) override
    {
        // Must come before Run, which would refuse a dropped device. It also takes the dropped
        // mark off when nothing is pending, so that the destroy below gets through.
        if (DestroyLater(handle)) {
            return 1;  // dropped: its stuck call still holds it inside the library, which frees it on return
        }
        const int destroyed = Run<int>("DestroyDevice", handle, 0, 0, [=](IBurnLibrary& l) { return l.DestroyDevice(handle); });
        // The library may hand out the same pointer value again, and the new device must not
        // inherit the old one's time-out or port. After a failed destroy the entries stay.
        if (destroyed != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            handshakeMs_.erase(handle);
            ports_.erase(handle);
        }
        return destroyed;
    }
    int SetHandshakeTimeout(BurnHandle handle, int ms) override
    {
        {
            // TransferWait and EraseWait read this for the device's later calls. The lock is
            // released before the library is called.
            std::lock_guard<std::mutex> lock(mutex_);
            handshakeMs_[handle] = ms;
        }
        return Run<int>("SetHandshakeTimeout", handle, 0, 0, [=](IBurnLibrary& l) { return l.SetHandshakeTimeout(handle, ms); });
    }
    int SetPerPacketSize(BurnHandle handle, int bytes) override
    {
        return Run<int>("SetPerPacketSize", handle, 0, 0, [=](IBurnLibrary& l) { return l.SetPerPacketSize(handle, bytes); });
    }
    int SetIsReady(BurnHandle handle, int ready) override
    {
        return Run<int>("SetIsReady", handle, 0, 0, [=](IBurnLibrary& l) { return l.SetIsReady(handle, ready); });
    }
    int SetIsReset(BurnHandle handle, int reset) override
    {
        return Run<int>("SetIsReset", handle, 0, 0, [=](IBurnLibrary& l) { return l.SetIsReset(handle, reset); });
    }
    int BootDownload(BurnHandle handle, const char* spec, int address, int reserved, const char* extra1,
                     const char* extra2) override
    {
        return Run<int>("BootDownload", handle, TransferWait(handle), 0, [=](IBurnLibrary& l) {
            return l.BootDownload(handle, spec, address, reserved, extra1, extra2);
        });
    }
    int DownloadToFlash(BurnHandle handle, const char* spec, int reserved1, int reserved2, uint32_t address,
                        uint32_t length, int reserved3, int areaCode) override
    {
        return Run<int>("DownloadToFlash", handle, TransferWait(handle), 0, [=](IBurnLibrary& l) {
            return l.DownloadToFlash(handle, spec, reserved1, reserved2, address, length, reserved3, areaCode);
        });
    }
    int EraseAllFlash(BurnHandle handle, const char* spec, uint32_t length) override
    {
        return Run<int>("EraseAllFlash", handle, EraseWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.EraseAllFlash(handle, spec, length); });
    }
    int UploadFile(BurnHandle handle, uint32_t address, uint32_t length, const char* file) override
    {
        return Run<int>("UploadFile", handle, TransferWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.UploadFile(handle, address, length, file); });
    }
    int Reset(BurnHandle handle) override
    {
        return Run<int>("Reset", handle, 0, 0, [=](IBurnLibrary& l) { return l.Reset(handle); });
    }
    int Cancel(BurnHandle handle) override
    {
        // GiveUp has already sent a Cancel for this device, so there is nothing left to ask of the
        // library.
        if (GivenUp(handle)) {
            return 1;
        }
        // Noted before the library is asked, so the grace of the running call starts now even if
        // this Cancel hangs as well. The Cancel's own call is not listed yet and so is not marked
        // as stopped.
        NoteStop(handle);
        return Run<int>("Cancel", handle, 0, 0, [=](IBurnLibrary& l) { return l.Cancel(handle); });
    }
    int DownloadSmartHomeBoot(BurnHandle handle, const char* bootSpec, const char* firstFile,
                              const char* secondFile) override
    {
        return Run<int>("DownloadSmartHomeBoot", handle, TransferWait(handle), 0, [=](IBurnLibrary& l) {
            return l.DownloadSmartHomeBoot(handle, bootSpec, firstFile, secondFile);
        });
    }
    int RefreshSmartHomeUboot(BurnHandle handle, const char* bootSpec, int transport) override
    {
        return Run<int>("RefreshSmartHomeUboot", handle, TransferWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.RefreshSmartHomeUboot(handle, bootSpec, transport); });
    }
    int StartTftpServer(BurnHandle handle, const char* hostAddress, int port, int blockSize) override
    {
        return Run<int>("StartTftpServer", handle, 0, 0,
                        [=](IBurnLibrary& l) { return l.StartTftpServer(handle, hostAddress, port, blockSize); });
    }
    int CloseTftpServer(BurnHandle handle) override
    {
        return Run<int>("CloseTftpServer", handle, 0, 0, [=](IBurnLibrary& l) { return l.CloseTftpServer(handle); });
    }
    int DownloadFileToFlashPartition(BurnHandle handle, const char* file, int partitionCode, uint32_t address) override
    {
        return Run<int>("DownloadFileToFlashPartition", handle, TransferWait(handle), 0, [=](IBurnLibrary& l) {
            return l.DownloadFileToFlashPartition(handle, file, partitionCode, address);
        });
    }
    int SendBytes(BurnHandle handle, const char* bytes, int length) override
    {
        return Run<int>("SendBytes", handle, 0, 0, [=](IBurnLibrary& l) { return l.SendBytes(handle, bytes, length); });
    }
    int SetLinkParameters(int baudRate, int i2cRate, int i2cParam, int spiRate, int canBaudRate) override
    {
        return Run<int>("SetLinkParameters", nullptr, 0, 0, [=](IBurnLibrary& l) {
            return l.SetLinkParameters(baudRate, i2cRate, i2cParam, spiRate, canBaudRate);
        });
    }
    int SetCalcCheckSumFile(const char* file) override
    {
        return Run<int>("SetCalcCheckSumFile", nullptr, 0, 0, [=](IBurnLibrary& l) { return l.SetCalcCheckSumFile(file); });
    }
    int SetOpenocdParamTxtFile(const char* file) override
    {
        return Run<int>("SetOpenocdParamTxtFile", nullptr, 0, 0,
                        [=](IBurnLibrary& l) { return l.SetOpenocdParamTxtFile(file); });
    }
    BurnHandle OpenJtag(int reserved1, const char* targetFile, const char* configFile, int reserved2, int frequency,
                        int port, const char* debuggerFolder) override
    {
        return Run<BurnHandle>("OpenJtag", nullptr, Bounds().boardWaitMs, nullptr, [=](IBurnLibrary& l) {
            return l.OpenJtag(reserved1, targetFile, configFile, reserved2, frequency, port, debuggerFolder);
        });
    }
    int SendCmd(BurnHandle handle, const uint8_t* command, int commandLength, uint8_t* reply, int replyLength,
                int timeoutMs) override
    {
        // The command's own time-out is the wait: 3000 ms gives a limit of 3000 plus the margin,
        // and a negative value gives none.
        return Run<int>("SendCmd", handle, OwnTimeout(timeoutMs), 0, [=](IBurnLibrary& l) {
            return l.SendCmd(handle, command, commandLength, reply, replyLength, timeoutMs);
        });
    }
    int EraseFlash(BurnHandle handle, uint32_t start, uint32_t length) override
    {
        return Run<int>("EraseFlash", handle, EraseWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.EraseFlash(handle, start, length); });
    }
    int ReadFlashToFile(BurnHandle handle, int area, const char* file, uint32_t offset, uint32_t length) override
    {
        return Run<int>("ReadFlashToFile", handle, TransferWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.ReadFlashToFile(handle, area, file, offset, length); });
    }
    int DownloadTargetBinByElf(BurnHandle handle, const char* imageFile, const char* elfFile, uint32_t address) override
    {
        return Run<int>("DownloadTargetBinByElf", handle, TransferWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.DownloadTargetBinByElf(handle, imageFile, elfFile, address); });
    }
    int DownloadAllinoneBin(BurnHandle handle, const char* file, uint32_t address) override
    {
        return Run<int>("DownloadAllinoneBin", handle, TransferWait(handle), 0,
                        [=](IBurnLibrary& l) { return l.DownloadAllinoneBin(handle, file, address); });
    }
    QString PortIdentity(const QString& portName) const override
    {
        // Asked directly on the caller's thread, without a limit.
        return InstalledBurnLibrary().PortIdentity(portName);
    }

private:
    // Static because the library takes plain function pointers; the instance comes from Self. It
    // may run on any thread. NoteLife has released its locks before the registered function is
    // called, so that function may call the wrapper again, for example Cancel.
    static void OnLog(BurnHandle handle, int reserved, const char* info, const char* debug)
    {
        Bounding& self = Self();
        if (!IsKeepAlive(info, debug)) {
            self.NoteLife(handle);
        }
        if (const BurnLogCallback log = self.log_.load()) {
            log(handle, reserved, info, debug);
        }
    }
    static bool OnCancelQuery()
    {
        const BurnCancelQuery query = Self().cancelQuery_.load();
        // Without a registered query nothing asks for a stop, and only Cancel or the limit can end
        // the wait early.
        return query != nullptr && query();
    }
    static void OnProgress(BurnHandle handle, int percent)
    {
        Bounding& self = Self();
        // Each report counts, even one that repeats the same percent.
        self.NoteLife(handle);
        if (const BurnProgressCallback progress = self.progress_.load()) {
            progress(handle, percent);
        }
    }

    static BurnCallBounds Bounds() { return BurnCallBoundsInForce(); }
    static qint64 OwnTimeout(int timeoutMs) { return timeoutMs < 0 ? kUnbounded : timeoutMs; }

    // A transfer may first wait for the board: as long as the handshake time-out set for the device
    // (-1: without a limit), else the library's own wait.
    qint64 TransferWait(BurnHandle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = handshakeMs_.find(handle);
        // No time-out was set for this device, or its entry went when it was destroyed or given
        // up.
        if (it == handshakeMs_.end()) {
            return Bounds().boardWaitMs;
        }
        return it->second < 0 ? kUnbounded : it->second;
    }
    qint64 EraseWait(BurnHandle handle)
    {
        const qint64 wait = TransferWait(handle);
        // The marker for no limit is -1, so adding the erase time to it would turn an endless wait
        // into a short one.
        return wait == kUnbounded ? kUnbounded : wait + Bounds().eraseMs;
    }

    bool GivenUp(BurnHandle handle)
    {
        // Null is shared by opens and process-wide calls: treating it as dropped would block all
        // of them after one hung.
        if (handle == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_.count(handle) != 0;
    }

public:
    bool IsGivenUp(BurnHandle handle) { return GivenUp(handle); }
    // A device given up and not yet freed in the library keeps the port it opened.
    bool PortHeld(const std::string& portName)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& dropped : dropped_) {
            const auto port = ports_.find(dropped.first);
            if (port != ports_.end() && port->second == portName) {
                return true;
            }
        }
        return false;
    }
    bool Held(BurnHandle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = dropped_.find(handle);
        // Narrower than GivenUp: a dropped device whose stuck calls have all returned is no longer
        // held, though it is still refused until its owner destroys it.
        return handle != nullptr && it != dropped_.end() && it->second.pending > 0;
    }

private:
    // The owner destroys a dropped device: while something of it is still inside the library, the
    // destroy waits for that to return (true); once nothing is, the device is forgotten as dropped and
    // destroyed in the library now (false: the caller destroys it).
    bool DestroyLater(BurnHandle handle)
    {
        if (handle == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = dropped_.find(handle);
        if (it == dropped_.end()) {
            return false;
        }
        if (it->second.pending > 0) {
            // Settle reads this when the last pending call returns and then frees the device in
            // the owner's place.
            it->second.destroyed = true;
            return true;
        }
        // The mark has to go first, or the owner's destroy would be turned away by Run.
        dropped_.erase(it);
        return false;
    }
    // A stuck call (or the Cancel sent after it) of a dropped device has returned. Once none is left
    // and the owner has destroyed the device, the library frees it, and with it the port it holds: a
    // station's next open of that port works again.
    void Settle(BurnHandle handle)
    {
        {
            // The call may come back before its caller has marked the device as dropped.
            std::lock_guard<std::mutex> lock(mutex_);
            // When the call returns before GiveUp has run, this creates the entry and takes it to
            // -1. GiveUp then adds 2, which leaves 1 for the Cancel.
            Dropped& dropped = dropped_[handle];
            // In the usual order the count goes from 2 to 1 to 0. At 0 without a destroy by the
            // owner, the entry stays and keeps the device refused until DestroyLater removes it.
            if (--dropped.pending > 0 || !dropped.destroyed) {
                return;
            }
            dropped_.erase(handle);
            ports_.erase(handle);
        }
        // Called with the mutex released: the library may log while it destroys, and OnLog takes
        // the same mutex, which is not recursive.
        InstalledBurnLibrary().DestroyDevice(handle);
    }

    // Applies fn to the calls listed for the handle. The order is mutex_ first, then the call's
    // own mutex; code that holds a call's mutex must not take mutex_, or the two could deadlock.
    // For the same reason fn must not call back into the wrapper.
    template <typename Fn>
    void ForRunning(BurnHandle handle, Fn fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto range = running_.equal_range(handle);
        for (auto it = range.first; it != range.second; ++it) {
            std::lock_guard<std::mutex> callLock(it->second->mutex);
            fn(*it->second);
        }
    }
    void NoteLife(BurnHandle handle)
    {
        const Clock::time_point now = Clock::now();
        ForRunning(handle, [now](Call& call) { call.lastLife = now; });
    }
    void NoteStop(BurnHandle handle)
    {
        const Clock::time_point now = Clock::now();
        ForRunning(handle, [now](Call& call) {
            // Only the first stop sets the time, so pressing stop again and again does not prolong
            // the grace.
            if (!call.stopped) {
                call.stopped = true;
                call.stopAt = now;
            }
        });
    }

    // Performs body on a new thread and returns its value, or failed when the device is already
    // dropped or the call is given up. Body may still be running after this has returned.
    template <typename R, typename Body>
    R Run(const char* op, BurnHandle handle, qint64 ownWaitMs, R failed, Body body)
    {
        if (GivenUp(handle)) {
            return failed;
        }
        // Picked once, so the call stays with this library even if another is installed before the
        // thread gets going.
        IBurnLibrary* library = &InstalledBurnLibrary();
        // Shared, as is the result, because the thread of a given-up call still uses both after
        // this function has left.
        auto call = std::make_shared<Call>();
        call->lastLife = Clock::now();
        auto result = std::make_shared<R>(failed);
        // Not simply the current thread: when a callback on a call's thread makes another call,
        // the original caller is handed on.
        const QThread* caller = BurnCallingThread();
        std::multimap<BurnHandle, std::shared_ptr<Call>>::iterator entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Listed before the thread starts, so that a first log text or an early Cancel already
            // finds the call.
            entry = running_.emplace(handle, call);
        }
        std::thread thread([this, handle, call, result, caller, library, body]() {
            t_callingThread = caller;
            const R value = body(*library);
            bool givenUp = false;
            {
                // Storing the result and reading givenUp under one lock settles the race with
                // Await: if the call returns first the caller uses the value, otherwise the value
                // is left unused.
                std::lock_guard<std::mutex> lock(call->mutex);
                *result = value;
                call->returned = true;
                givenUp = call->givenUp;
                call->changed.notify_all();
            }
            if (givenUp) {
                if (handle != nullptr) {
                    // Comes before the count drops, so that when WaitForStuckBurnCalls sees zero,
                    // a device that was due to be freed has been.
                    Settle(handle);
                }
                AddStuck(-1);
            }
        });
        const QString reason = Await(*call, ownWaitMs, op);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Other calls may have been added or removed meanwhile, but a multimap iterator stays
            // valid until its own entry is erased.
            running_.erase(entry);
        }
        if (reason.isEmpty()) {
            // The call has returned, so only the thread's last steps are waited for, and the
            // result can be read without the lock.
            thread.join();
            return *result;
        }
        // Joining would wait for the hung call after all, and destroying a thread that is neither
        // joined nor detached ends the process.
        thread.detach();
        GiveUp(handle, reason);
        return failed;
    }

    // Waits for the call to return; the text to report when it is given up instead, else empty.
    QString Await(Call& call, qint64 ownWaitMs, const char* op)
    {
        // Copied once: bounds changed during the call apply from the next one.
        const BurnCallBounds bounds = Bounds();
        std::unique_lock<std::mutex> lock(call.mutex);
        for (;;) {
            // Wakes at once when the call returns, otherwise after each kLookEvery. The predicate
            // covers a return that came before the wait and wake-ups without cause.
            if (call.changed.wait_for(lock, kLookEvery, [&call] { return call.returned; })) {
                return QString();
            }
            // The stop query is the caller's code, asked on the caller's thread as the library would.
            lock.unlock();
            // The call's mutex is free here because the query may itself lead to a Cancel, which
            // locks it in NoteStop, and because the call must be able to finish meanwhile.
            const bool stopAsked = OnCancelQuery();
            lock.lock();
            // The call may have come back during the query; a result that is there is preferred to
            // giving up.
            if (call.returned) {
                return QString();
            }
            const Clock::time_point now = Clock::now();
            // A Cancel may have noted the stop already, and its earlier time then stands.
            if (stopAsked && !call.stopped) {
                call.stopped = true;
                call.stopAt = now;
            }
            const auto since = [now](Clock::time_point t) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
            };
            // Tested before the limit and also for calls without one, so a stop ends even an
            // endless wait for the board. The seconds in the text are rounded up: a grace of 2500
            // ms reads as 3 s.
            if (call.stopped && since(call.stopAt) >= bounds.stopGraceMs) {
                call.givenUp = true;
                AddStuck(1);
                return GivenUpText(op, (bounds.stopGraceMs + 999) / 1000, true);
            }
            // Counted from the last sign of life, not from the start: with an own wait of 3000 and
            // a margin of 2000, the call is given up after 5000 ms of silence, while a long burn
            // that keeps reporting progress goes on.
            const qint64 limit = ownWaitMs == kUnbounded ? kUnbounded : ownWaitMs + bounds.marginMs;
            if (limit != kUnbounded && since(call.lastLife) >= limit) {
                // Set while the mutex is held, so the call's thread cannot return in between
                // without seeing it.
                call.givenUp = true;
                AddStuck(1);
                return GivenUpText(op, static_cast<int>((limit + 999) / 1000), false);
            }
        }
    }

    void GiveUp(BurnHandle handle, const QString& text)
    {
        qWarning().noquote() << text;
        // A call without a device has no owner listening for its log texts and no handle to
        // cancel, so stderr takes the report and nothing is marked as dropped.
        if (handle == nullptr) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
            std::fflush(stderr);
            return;
        }
        {
            // Held by the stuck call and by the Cancel sent after it, each until it returns (a stuck call
            // that has returned meanwhile has taken its share off already).
            std::lock_guard<std::mutex> lock(mutex_);
            // Added rather than assigned, since the count may already stand at -1. The entry in
            // ports_ is kept, because PortHeld needs it until the device is freed.
            dropped_[handle].pending += 2;
            handshakeMs_.erase(handle);
        }
        // The device's owner hears it where it hears the library's own texts.
        const QByteArray line = text.toLatin1();
        // Called with no lock held, like the library's own texts, so the owner may respond by
        // destroying the device right here.
        if (const BurnLogCallback log = log_.load()) {
            log(handle, 0, line.constData(), "given up");
        }
        // The library may still let go of the call; a Cancel that hangs as well stays behind too.
        IBurnLibrary* library = &InstalledBurnLibrary();
        // Counted before the thread exists, so the total cannot touch zero while the Cancel is
        // still to be sent.
        AddStuck(1);
        // Goes straight to the library, as the wrapper's Cancel would now answer by itself. On a
        // detached thread, so the caller gets its failure without waiting for this one.
        std::thread([this, library, handle] {
            library->Cancel(handle);
            Settle(handle);
            AddStuck(-1);
        }).detach();
    }

    // Atomic because the library's threads read these while RegisterCallback may be replacing
    // them.
    std::atomic<BurnLogCallback> log_{nullptr};
    std::atomic<BurnCancelQuery> cancelQuery_{nullptr};
    std::atomic<BurnProgressCallback> progress_{nullptr};
    // Guards the four maps below. It is not held while the library or a registered callback runs,
    // since both may come back into the wrapper.
    std::mutex mutex_;
    // Several calls can run on one device at once, typically a transfer and the Cancel meant for
    // it, so a handle may occur more than once.
    std::multimap<BurnHandle, std::shared_ptr<Call>> running_;
    // Devices given up: nothing of their owner reaches the library through them any more.
    struct Dropped {
        int pending = 0;         // its stuck calls and their Cancels not returned yet
        bool destroyed = false;  // its owner has destroyed it
    };
    std::map<BurnHandle, Dropped> dropped_;
    // As given to SetHandshakeTimeout, in ms; negative means no limit, and no entry means the
    // general wait for the board.
    std::map<BurnHandle, int> handshakeMs_;
    std::map<BurnHandle, std::string> ports_;  // the serial port each device opened
};

Bounding& Bounding::Self()
{
    // Built on first use, and the same object for the callers and for the library's static
    // callbacks.
    static Bounding bounding;
    return bounding;
}

}  // namespace

BurnCallBounds BurnCallBoundsInForce()
{
    std::lock_guard<std::mutex> lock(g_boundsMutex);
    return g_bounds;
}

void SetBurnCallBounds(const BurnCallBounds& bounds)
{
    std::lock_guard<std::mutex> lock(g_boundsMutex);
    g_bounds = bounds;
}

const QThread* BurnCallingThread()
{
    // Inside a callback on a call's thread this gives the thread that made the call; elsewhere it
    // is the current one.
    return t_callingThread != nullptr ? t_callingThread : QThread::currentThread();
}

bool BurnDeviceHeld(BurnHandle handle)
{
    return Bounding::Self().Held(handle);
}

bool BurnPortHeld(const QString& portName)
{
    return Bounding::Self().PortHeld(portName.toStdString());
}

bool BurnDeviceGivenUp(BurnHandle handle)
{
    return Bounding::Self().IsGivenUp(handle);
}

int StuckBurnCalls()
{
    return g_stuck.load();
}

bool WaitForStuckBurnCalls(int ms)
{
    std::unique_lock<std::mutex> lock(g_stuckMutex);
    // The count is tested before sleeping, so with nothing stuck this returns true at once even
    // for 0 ms. False means something was still out when the time ran up.
    return g_stuckChanged.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stuck.load() == 0; });
}

QString GivenUpText(const char* operation, int seconds, bool afterStop)
{
    return afterStop
               ? QStringLiteral("The burn library has not returned from %1 %2 s after the stop: the call is given up.")
                     .arg(QLatin1String(operation))
                     .arg(seconds)
               : QStringLiteral("The burn library has not returned from %1 within %2 s: the call is given up.")
                     .arg(QLatin1String(operation))
                     .arg(seconds);
}

IBurnLibrary& BoundingBurnLibrary()
{
    return Bounding::Self();
}

}  // namespace platform
