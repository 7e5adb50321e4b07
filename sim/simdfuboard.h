#pragma once
// A simulated board of the USB DFU family, on the simulated USB bus and the simulated HID bus.
//
// Personalities, by the mode the board is in:
// - run-time: its application runs; the USB device has a HID interface and a DFU run-time interface
//   (either can be left out); the HID interface is also a device of the HID bus, which takes the
//   switch-to-DFU report. DFU_DETACH followed by a USB reset, a hub-port power cycle, or the board's
//   own detach (bitWillDetach) brings it back in DFU mode.
// - DFU: a DFU 1.1 device (state machine, bwPollTimeout, manifestation, stalls in the wrong state)
//   whose downloads go to the loader model: each job starts with a command frame, image blocks follow.
// - HID DFU: frames and images arrive in 1025-byte HID reports; every report gets an input report back,
//   the last piece of an image the CRC-16 of the whole image.
// Each time it changes mode or reboots the board leaves the bus and comes back with a new address.
//
// Thread-safe. The board never holds its lock while it calls the bus or the HID devices.
#include "sim/flashmirror.h"
#include "sim/simbench.h"
#include "sim/simdfuloader.h"
#include "sim/simhid.h"
#include "sim/simjournal.h"
#include "sim/simscheduler.h"
#include "sim/simusbbus.h"

#include <QList>
#include <QString>
#include <QVector>

#include <chrono>
#include <memory>
#include <mutex>

namespace platform::sim {

// DFU 1.1 states.
namespace DfuState {
constexpr uint8_t kAppIdle = 0;
constexpr uint8_t kAppDetach = 1;
constexpr uint8_t kIdle = 2;
constexpr uint8_t kDnloadSync = 3;
constexpr uint8_t kDnBusy = 4;
constexpr uint8_t kDnloadIdle = 5;
constexpr uint8_t kManifestSync = 6;
constexpr uint8_t kManifest = 7;
constexpr uint8_t kManifestWaitReset = 8;
constexpr uint8_t kUploadIdle = 9;
constexpr uint8_t kError = 10;
// "dnload-idle", "dfuERROR", "5" -> the state; -1 when the text names none.
int FromText(const QString& text);
}  // namespace DfuState

struct SimDfuBoardConfig {
    enum class Mode { Runtime, Dfu, HidDfu, Absent };
    enum class Functional { ConfigExtra, InterfaceExtra, RequestOnly, Missing };

    QString name = QStringLiteral("dfu");
    Mode start = Mode::Runtime;
    // Identity.
    uint16_t vid = 0xFFF0;
    uint16_t pid = 0x0001;
    uint16_t dfuVid = 0xFFF0;  // ids while in DFU mode
    uint16_t dfuPid = 0x0001;
    uint16_t bcdDevice = 0x0100;        // its ROM's and its application's device release
    uint16_t loaderBcdDevice = 0x0101;  // the device release it shows while its loader runs
    QString serial = QStringLiteral("SIMDFU0001");
    bool serialMissing = false;     // no iSerialNumber at all
    QString product = QStringLiteral("Simulated DFU board");
    QString interfaceName = QStringLiteral("Flash");
    uint16_t langId = 0x0409;
    // Where it sits.
    uint8_t busNumber = 1;
    QVector<uint8_t> ports = {1};
    // Run-time personality.
    bool runtimeUsb = true;         // the application enumerates on USB
    bool runtimeDfuInterface = true;  // with a DFU run-time interface
    bool hid = true;                // with a HID interface (also on the HID bus)
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 0x0001;
    // DFU personality.
    Functional functional = Functional::InterfaceExtra;
    int functionalLength = 9;       // 7 (DFU 1.0), 8 (broken) or 9
    bool willDetach = false;
    bool manifestTolerant = true;
    uint16_t detachTimeoutMs = 1000;
    uint16_t transferSize = 4096;
    uint16_t dfuVersion = 0x0110;
    uint8_t packetSize = 64;
    int dfuAltSettings = 1;
    int busyMs = 0;                 // DNBUSY time per block
    int manifestMs = 0;             // manifestation time
    int reenumerateMs = 50;         // how long the board is away when it reboots or changes mode
    // Loader model.
    SimDfuLoader::Settings loader;
    qint64 flashSize = 0x400000;
    QString flashPath;
    // Start from the mirror file's contents when its size matches: a used board (`keep_flash`), or a
    // board put back as it was.
    bool keepFlash = false;
    QString journalPath;
    qint64 journalStartMs = 0;  // where the journal's "ms" counts from (epoch ms); 0: the board's making
    // The board is on the buses only while this file exists (a serial stage's switch can create it).
    QString presentFile;
    QList<BenchFault> faults;
};

// One request as the board answered it.
struct SimDfuRequest {
    SimDfuBoardConfig::Mode mode = SimDfuBoardConfig::Mode::Runtime;
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    int result = 0;            // bytes, or the LIBUSB_ERROR code
    uint8_t stateBefore = 0;
    uint8_t stateAfter = 0;
};

class SimDfuBoardHid;

class SimDfuBoard : public SimUsbDevice, public std::enable_shared_from_this<SimDfuBoard> {
    struct Key {
        explicit Key() = default;
    };

public:
    using Mode = SimDfuBoardConfig::Mode;

    // Use Create; the key keeps the board in a shared pointer from the start.
    SimDfuBoard(Key, const SimDfuBoardConfig& config);

    // Makes the board and puts it on the buses in its start mode (either bus may be null).
    static std::shared_ptr<SimDfuBoard> Create(const SimDfuBoardConfig& config, SimUsbBus* usb, SimHidBackend* hid);
    ~SimDfuBoard() override;

    // Takes the board off both buses and stops its pending events (before the buses go away).
    void Disconnect();

    // ---- What a test or the bench does to the board -------------------------------------------------
    void EnterDfuMode();   // the user holds the DFU button while plugging it in
    void EnterRuntime();   // plugged in normally
    void Unplug();         // off both buses until EnterDfuMode/EnterRuntime, whatever its present_file says
    void PowerCycle();     // the hub port is cycled
    // The flash a board put back still holds (a swap erases the place's mirror for a fresh board).
    void RestoreFlash(const QByteArray& contents);
    // Writes a line to the board's journal (a swap on the bench says so there).
    void Journal(const QString& event, const QJsonObject& fields = QJsonObject());
    qint64 JournalStartMs() const { return journal_.StartMs(); }

    // ---- What it holds -------------------------------------------------------------------------------
    const SimDfuBoardConfig& Config() const { return config_; }
    Mode CurrentMode() const;
    uint8_t State() const;
    uint8_t Status() const;
    QString InstanceId() const;  // "USB\VID_vvvv&PID_pppp\serial" of the present USB device; empty when away
    bool OnUsbBus() const;
    QByteArray FlashContents() const;
    QList<SimLoaderJob> Jobs() const;
    QList<SimDfuRequest> Requests() const;
    QByteArray LastRamImage() const;
    std::shared_ptr<SimHidDevice> HidDevice() const;
    QByteArray HidPath() const;
    int HubCycles() const;

    // ---- SimUsbDevice --------------------------------------------------------------------------------
    QByteArray DeviceDescriptor() override;
    QList<QByteArray> ConfigDescriptors() override;
    int Open() override;
    int SetAltSetting(int interfaceNumber, int altSetting) override;
    int Control(const UsbSetup& setup, uint8_t* data, unsigned int timeoutMs) override;
    int Reset() override;
    void BeforeListing() override;

    // The HID device's side: whether a report on its way arrives (an unplug fault pulls the board out
    // while it is written), then the report itself.
    bool HidReportArrives(const QByteArray& report);
    void OnHidReport(const QByteArray& report);

private:
    using Clock = std::chrono::steady_clock;
    struct Fault;
    // What a handler decided to do to the buses, done once the lock is released.
    struct Moves {
        bool leaveUsb = false;
        int returnUsbMs = -1;      // -1: stays away
        bool hideHid = false;
        int showHidMs = -1;        // -1: stays hidden
        QByteArray hidReply;
        bool extraHidReply = false;
    };

    void Attach(SimUsbBus* usb, SimHidBackend* hid);
    void Apply(Moves moves);
    // Changes the mode and plans how the buses see it (called with the lock held).
    void GoToLocked(Mode mode, int awayMs, Moves& moves, const QString& why);
    void RebootLocked(Mode mode, Moves& moves, const QString& why);
    void EnterDfuStateLocked();
    bool FaultHitsLocked(const QString& kind, const QString& where, QString* argument = nullptr);
    bool HasFaultLocked(const QString& kind, const QString& where) const;
    uint16_t CurrentVidLocked() const;
    uint16_t CurrentPidLocked() const;
    int DfuInterfaceNumberLocked() const;
    int MaxBlockLocked() const;
    QByteArray FunctionalDescriptorLocked() const;
    QByteArray DeviceDescriptorLocked() const;
    QList<QByteArray> ConfigDescriptorsLocked() const;
    QByteArray StringDescriptorLocked(uint8_t index, uint16_t language, bool& ok) const;
    void RecordLocked(const UsbSetup& setup, uint8_t before, int result);
    void JournalLocked(const QString& event, const QJsonObject& fields = QJsonObject());
    // Handlers, called with the lock held.
    int StandardRequestLocked(const UsbSetup& setup, uint8_t* data);
    int RuntimeRequestLocked(const UsbSetup& setup, uint8_t* data, Moves& moves);
    int DfuRequestLocked(const UsbSetup& setup, uint8_t* data, Moves& moves);
    int DownloadLocked(const UsbSetup& setup, const uint8_t* data, Moves& moves);
    int GetStatusLocked(const UsbSetup& setup, uint8_t* data, Moves& moves);
    int StallLocked();
    void AfterLoaderEventLocked(SimLoaderEvent event, Moves& moves);
    void HidDfuReportLocked(const QByteArray& report, Moves& moves);
    QByteArray HidReplyLocked(uint16_t crc, uint8_t status) const;

    SimDfuBoardConfig config_;
    mutable std::mutex mutex_;
    SimUsbBus* usb_ = nullptr;
    SimHidBackend* hidBus_ = nullptr;
    std::shared_ptr<SimDfuBoardHid> hidDevice_;
    FlashMirror flash_;
    SimDfuLoader loader_;
    SimJournal journal_;
    QList<Fault> faults_;

    Mode mode_ = Mode::Absent;
    uint8_t state_ = DfuState::kAppIdle;
    uint8_t status_ = 0;
    uint8_t pendingStatus_ = 0;    // what the last block ended with, reported at the next DFU_GETSTATUS
    int blockBusyMs_ = 0;          // DNBUSY time the last block asked for
    int blockReportedPollMs_ = 0;  // what the device says it needs
    Clock::time_point busyUntil_;
    Clock::time_point detachUntil_;
    SimLoaderEvent manifestEvent_ = SimLoaderEvent::None;  // what happens once manifestation ends
    bool manifestDone_ = false;
    int altSetting_ = 0;
    int openFailuresLeft_ = 0;
    int dfuEntries_ = 0;
    int hubCycles_ = 0;
    int hidReports_ = 0;
    bool presentFileSeen_ = false;
    bool pulled_ = false;          // unplugged by hand: the present_file brings it back no more
    QList<SimDfuRequest> requests_;
    SimScheduler scheduler_;  // last: stopped before the rest goes
};

}  // namespace platform::sim
