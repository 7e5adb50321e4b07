#pragma once
// The host side of USB DFU for one controller, over the USB service (platform/usb.h):
// - discovery and claim (dfuprobe.cpp): walks the USB devices, records the one DFU interface the
//   controller may burn and claims its serial number process-wide, so two stations never share a board;
// - connection and status (dfuconnection.cpp): opens the device, brings a board that runs its
//   application into DFU mode, claims the interface, clears what the device still holds and settles
//   the block size;
// - the download (dfudownload.cpp): command frames, image blocks paced by the device's status,
//   completion and manifestation, the board's return, and the same over HID reports.
//
// Every wait is bounded and ends early when the burn is stopped. Runs on the controller's worker
// thread only.
#include "controllers/dfu/dfuboard.h"
#include "controllers/dfu/dfuhid.h"
#include "controllers/dfu/dfuhost.h"
#include "controllers/dfu/dfuimage.h"
#include "controllers/dfu/dfuprogress.h"
#include "controllers/dfu/dfuprotocol.h"
#include "platform/usb.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// One alternate setting of a DFU interface found on a device. The record holds one reference to the
// device and, while the device is open, its handle.
struct DfuInterface {
    DfuFunctionalDescriptor functional;
    uint16_t quirks = 0;
    uint16_t busNumber = 0;
    uint16_t deviceAddress = 0;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t bcdDevice = 0;
    uint8_t configuration = 0;
    uint8_t interfaceNumber = 0;
    uint8_t altSetting = 0;
    uint8_t flags = 0;  // kDfuModeFlag, kSetAltFlag
    uint8_t packetSize = 0;
    QByteArray name;    // folded 8-bit text
    QByteArray serial;  // folded 8-bit text (raw bytes with the raw-serial quirk)
    QString portPath;   // "USB(a)USB(b)..." of the device; empty when the bus gives none
    platform::UsbDevice* device = nullptr;
    platform::UsbDeviceHandle* handle = nullptr;

    static constexpr uint8_t kDfuModeFlag = 0x01;
    static constexpr uint8_t kSetAltFlag = 0x02;
    bool InDfuMode() const { return (flags & kDfuModeFlag) != 0; }
    QString SerialText() const { return QString::fromLatin1(serial); }
};

// What one image download sends.
struct DfuDownloadJob {
    QString path;               // where further pieces are loaded from
    qint64 offset = 0;          // the image's place in its file
    qint64 length = 0;          // bytes to send
    int pieceLength = 0;        // 0: the whole image is loaded already
    bool longStatusWait = false;  // the job's blocks may erase large areas: the erase time-out applies
    // Plain DFU: another image of the same burn comes after this one. The board is then not sent back
    // to its application unless it insists on a reset; the application is awaited after the last image.
    bool moreImagesFollow = false;
    // Plain DFU: the board's application comes back on the USB after this download and is awaited. Not
    // so for a loader (the board comes back running it, in DFU mode) nor for a COM-then-DFU board (its
    // application answers on the serial port).
    bool awaitApplication = true;
};

class DfuEngine {
public:
    // Results besides 0 and the negative libusb codes.
    static constexpr int kBadStatus = -1;
    static constexpr int kNoTransferSize = 64;
    static constexpr int kUsbFailed = 74;
    static constexpr int kStaysInRuntime = 76;
    static constexpr int kStopped = 3215;
    static constexpr int kHidCrcMismatch = 20018;
    static constexpr int kOpenAttempts = 21;
    static constexpr int kClaimRounds = 10;
    static constexpr int kAppReturnChecks = 100;

    explicit DfuEngine(DfuHost& host);
    ~DfuEngine();
    DfuEngine(const DfuEngine&) = delete;
    DfuEngine& operator=(const DfuEngine&) = delete;

    // ---- The libusb context and the engine's lifetime -------------------------------------------------
    bool HasContext() const { return context_ != nullptr; }
    // libusb_init; any context still open is ended first. 0 or the libusb error.
    int StartContext();
    // Closes the open device, frees the interface list and ends the context.
    void Release();
    // The search state back to its start values (transfer size, ids, serial claim of this burn...).
    void ResetState();

    // ---- Discovery and claim --------------------------------------------------------------------------
    // One walk of the USB devices; callers look at the interface list. 0, or the last probe's result.
    int ProbeDfuDevices();
    void FreeDfuInterfaces();
    int InterfaceCount() const { return static_cast<int>(interfaces_.size()); }
    const DfuInterface* First() const { return interfaces_.empty() ? nullptr : &interfaces_.front(); }
    // The USB port path ("USB(1)USB(2)") of the device recorded first; empty when none is.
    QString FirstDeviceLocation();

    // The board whose serial this burn has claimed, with the port path it was found on.
    DfuBoardIdentity ClaimedBoard() const { return DfuBoardIdentity{claimedSerial, claimedPortPath}; }
    // One look at the board's place (its port path; the whole bus without one). Devices keep the serial
    // read at their address until they leave it, so a board is read once per enumeration. Needs the
    // context.
    // `foundAt`, when given, gets the bus and address (bus << 8 | address) the board was found at; 0
    // when it was not there.
    DfuBoardPresence CheckBoardPresence(const DfuBoardIdentity& board, quint32* foundAt = nullptr);
    // Where the device recorded first sits (bus << 8 | address); 0 when none is recorded.
    quint32 FirstDeviceAddress() const;

    // ---- Connection and status ------------------------------------------------------------------------
    // Opens the recorded device and brings it, claimed, into DFU mode. 0 (connected, and with automatic
    // burn the first job posted) or a result code, which is set.
    int OpenDfuCapableDevice();
    // Searches the device again and opens it. 0, 74, or 3215 when stopped. An empty search posts the
    // retry message and counts as a lost device.
    int OpenDfuDevice();
    // Claims the opened device; only then is the controller connected and the next job posted.
    int ClaimAndConnect();
    // The libusb result; 6 when the answer is complete. The status is first set to an unknown error.
    int GetDfuStatus(DfuStatus& out, int timeoutMs);
    bool HasOpenDevice() const;
    // Releases the interface and closes the first record's handle.
    void CloseDevice();
    // Whether the device has been lost after a reset, and since when (milliseconds).
    bool DeviceLost() const { return lost_.isValid(); }

    // ---- The download ---------------------------------------------------------------------------------
    // One command frame at the start of a block, then the device's status (skipped for frames the board
    // does not answer). The outcome is in lastUsbResult: -1 after a bad status.
    void SendFrame(const uint8_t* bytes, int length, bool noReply, int statusTimeoutMs);
    // The image whose first piece the loader holds. 0, -1 (bad status), 74 (completion, or the board's
    // application did not come back), 3215 (stopped), a load's code, or a libusb error.
    int DownloadDfuImage(const DfuDownloadJob& job);
    // Whether the device that was open has left DFU mode since it was claimed: reset after its image
    // (its application starts) or gone with a reset frame. It takes no further frame; the next image of
    // the burn needs the board found again.
    bool LeftDfuMode() const { return leftDfuMode_; }
    void SetLeftDfuMode() { leftDfuMode_ = true; }
    // HID DFU: the loaded image in 1024-byte reports. 0, 3215, or the failing piece's result.
    int HidDownloadImage();
    void PrintProgressBar(const QString& action, quint64 done, quint64 total);

    DfuHidLink& Hid() { return hid_; }
    DfuImageLoader& Loader() { return loader_; }

    // ---- State kept between steps ---------------------------------------------------------------------
    int transferSize = 4096;
    int lastUsbResult = 0;
    uint16_t transaction = 0;
    bool ignoreStatusErrorAfterCompletion = false;  // set with the job list; not reset
    QString claimedSerial;
    QString claimedPortPath;  // where the device of claimedSerial was found
    QString portPath;
    // The board's application identity has been taken from the target for this burn (it may be empty).
    bool identitySaved = false;
    int matchVendor = -1;
    int matchProduct = -1;
    DfuStatus status;

private:
    // dfuprobe.cpp
    int ProbeDfuConfigurations(platform::UsbDevice* device, const libusb_device_descriptor& descriptor,
                               const QString& devicePortPath);
    void PrintStringFailure(const QString& text);
    int GetStringDescriptor(platform::UsbDeviceHandle* handle, uint8_t index, QByteArray& payload, int maxLength);
    int GetSerialString(const libusb_device_descriptor& descriptor, uint16_t quirks,
                        platform::UsbDeviceHandle* handle, QByteArray& serial);
    QString GetUsbPortPath(platform::UsbDevice* device);
    bool FetchPortPath();
    bool PassesModeFilter(const libusb_device_descriptor& descriptor) const;
    // dfupresence.cpp: what a look at a device finds: its serial, read quietly (empty when it has none or
    // it cannot be read), its device release and whether it is in DFU mode.
    struct DeviceLook {
        QString serial;
        int release = -1;
        bool dfuMode = false;
    };
    DeviceLook LookAtDevice(platform::UsbDevice* device);
    QString ReadSerialQuietly(platform::UsbDevice* device, const libusb_device_descriptor& descriptor);
    bool ShowsDfuMode(platform::UsbDevice* device);
    // The claim of the record's serial; 0 recorded, -1 or -2 refused, 1 skipped (try the next setting).
    int ClaimRecord(DfuInterface& record);

    // dfuconnection.cpp
    int OpenWithRetries(platform::UsbDevice* device, platform::UsbDeviceHandle*& handle);
    int DetachToDfuMode();
    int ReopenDfuDevice();
    int ClaimDfuInterface();
    int FinishDfuSetup();
    int ControlOut(uint8_t request, uint16_t value, unsigned char* data, uint16_t length);
    int Failed(int code, const QString& text);
    // Sleeps the poll time the device asked for, at most `capMs`. False when stopped.
    bool SleepPoll(uint32_t pollMs, int capMs);
    void NoteDeviceFound();
    QString ErrorName(int code) const;

    // dfudownload.cpp
    int PollUntilIdle(int statusTimeoutMs, bool stoppable);
    int Manifest();
    int WaitForApplication();

    platform::IUsbBackend& Usb() const { return *usb_; }

    DfuHost& host_;
    platform::IUsbBackend* usb_ = nullptr;  // the service the context was started on
    platform::UsbContext* context_ = nullptr;
    std::vector<DfuInterface> interfaces_;
    DfuHidLink hid_;
    DfuImageLoader loader_;
    DfuProgressBar bar_;
    QElapsedTimer lost_;  // valid while the device is lost after a reset
    bool leftDfuMode_ = false;
    bool quietStrings_ = false;  // string descriptor failures are not printed (presence checks)
    QHash<quint32, DeviceLook> lookAtAddress_;  // bus << 8 | address -> what CheckBoardPresence found there
};
