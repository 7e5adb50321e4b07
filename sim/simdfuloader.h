#pragma once
// The loader model of a simulated DFU board: it executes each job's command frame on the board's
// flash (erase, write at an address, erase all), takes send-to-RAM and loader images, and tells the
// board when the loader starts, when a reset frame asks it to reboot and when a switch frame arrives.
// The image bytes that follow a frame are the job's data until its announced size is reached.
// Not thread-safe: the board calls it under its own lock.
#include "sim/flashmirror.h"
#include "sim/simdfuframe.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace platform::sim {

// DFU 1.1 status codes that a board reports.
namespace DfuStatus {
constexpr uint8_t kOk = 0;
constexpr uint8_t kErrTarget = 1;
constexpr uint8_t kErrFile = 2;
constexpr uint8_t kErrWrite = 3;
constexpr uint8_t kErrErase = 4;
constexpr uint8_t kErrCheckErased = 5;
constexpr uint8_t kErrProg = 6;
constexpr uint8_t kErrVerify = 7;
constexpr uint8_t kErrAddress = 8;
constexpr uint8_t kErrNotDone = 9;
constexpr uint8_t kErrFirmware = 10;
constexpr uint8_t kErrVendor = 11;
constexpr uint8_t kErrUsbReset = 12;
constexpr uint8_t kErrPowerOnReset = 13;
constexpr uint8_t kErrUnknown = 14;
constexpr uint8_t kErrStalledPacket = 15;
// "errWRITE" or "3" -> 3; -1 when the text names no status.
int FromText(const QString& text);
}  // namespace DfuStatus

enum class SimLoaderEvent {
    None,
    LoaderStarted,  // a loader image is complete: the board starts it (and enumerates again)
    Reset,          // the reset frame: the board reboots into its application
    SwitchDfu,      // the switch-to-DFU frame: the board enumerates again in DFU mode
};

// One job as the loader saw it.
struct SimLoaderJob {
    uint16_t command = 0;
    uint32_t address = 0;
    uint32_t size = 0;       // bytes the frame announced
    uint32_t eraseSize = 0;
    int area = -1;           // 0x2DD2 area code, -1 for other commands
    int eraseFlag = -1;      // 0xB44B erase flag, -1 for other commands
    uint16_t argument = 0;   // payload of the 12-byte frames (switch, reset)
    qint64 received = 0;
    uint16_t crc = 0;        // CRC-16/XMODEM of the bytes received
    bool complete = false;
    uint8_t status = 0;      // what the frame or its data ended with
};

class SimDfuLoader {
public:
    struct Settings {
        uint32_t magic = 0xF5E6D7C8;        // what every frame but the loader's carries
        uint32_t loaderMagic = 0xF5E6D7C8;  // what the loader frame carries
        bool needsLoader = false;           // every frame but the loader's is refused until a loader runs
    };

    SimDfuLoader(FlashMirror* flash, const Settings& settings);

    // A command frame at the start of `block`. Returns the status the board reports for it.
    uint8_t Command(const QByteArray& block);
    // Image bytes of the current job.
    uint8_t Data(const QByteArray& bytes);
    // True while the current job waits for more bytes.
    bool ExpectsData() const;
    qint64 Remaining() const;
    // The end of the job's transfer. errNOTDONE while bytes are missing.
    uint8_t Complete();
    // Drops a job in progress (DFU_ABORT).
    void Abort();
    // The event the last Command or Complete raised, once.
    SimLoaderEvent TakeEvent();

    bool LoaderRunning() const { return loaderRunning_; }
    void SetLoaderRunning(bool running) { loaderRunning_ = running; }
    QList<SimLoaderJob> Jobs() const { return jobs_; }
    QByteArray LastRamImage() const { return ram_; }  // bytes of the last loader or send-to-RAM job
    // Bytes of the last image sent to an area the board keeps apart from its flash (a 0x2DD2 area code
    // other than 0): nothing of it is erased or written in the flash.
    QByteArray LastAreaImage(int area) const { return areas_.value(area); }

private:
    enum class Target { None, Flash, Ram, Area };
    uint8_t FlashCommand(uint32_t eraseSize);

    FlashMirror* flash_;
    Settings settings_;
    QList<SimLoaderJob> jobs_;
    Target target_ = Target::None;
    bool open_ = false;  // the last job still takes data or waits for its completion
    QByteArray ram_;
    QMap<int, QByteArray> areas_;
    bool loaderRunning_ = false;
    SimLoaderEvent event_ = SimLoaderEvent::None;
};

}  // namespace platform::sim
