#pragma once
// The maker's closed burn library: it owns the link to the board (serial port, USB, JTAG), waits for
// the board, sends loaders and images and calls back with log text and progress. Three chip families
// drive it: the serial library family, the network boot family and the MCU.
//
// Contract (what the callers rely on):
// - An open operation returns an opaque device handle, null on failure; every per-device operation
//   takes it first. Results are int: 0 failure, anything else success unless stated.
// - Texts are 8-bit: port names and host addresses Latin-1, file paths and file specs GBK.
// - Calls block until done. Cancel(handle) may come from any thread: the handle's running call returns
//   early with 0, and so does every later transfer on that handle (a cancelled handle is only good
//   for DestroyDevice), so a cancel can never slip in between two calls of a sequence.
// - Callbacks may come on any thread, also after the call that caused them has returned; one set is
//   registered for the whole process.
// - A call that hangs is given up after a bound (platform/burnlibbound.h): its device is dropped.
//
// There is no such library on Linux: the default is an "unavailable" library whose opens fail with a
// log line, so the families' failure paths run and nothing pretends to burn. EMBERVOX_SIM installs the
// simulated library (sim/simburnlib.h) in its place.
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace platform {

using BurnHandle = void*;
// Log text of a device: handle, a value the callers ignore, info text, debug text.
using BurnLogCallback = void (*)(BurnHandle handle, int reserved, const char* info, const char* debug);
// Asked while a call waits; true stops it.
using BurnCancelQuery = bool (*)();
// Percent 0-100 of the running operation of a device.
using BurnProgressCallback = void (*)(BurnHandle handle, int percent);

class IBurnLibrary {
public:
    virtual ~IBurnLibrary() = default;

    // ---- Shared by the three families -------------------------------------------------------------
    // Process-wide: the one set of callbacks (any may be null).
    virtual void RegisterCallback(BurnLogCallback log, BurnCancelQuery cancelQuery, BurnProgressCallback progress) = 0;
    // Process-wide: the chip code the next open talks to.
    virtual int SetChipType(int chipCode) = 0;
    // stopCode: one 0, two 1, one and a half 2; parityCode: none 0, odd 1, even 2, mark 3, space 4.
    virtual BurnHandle OpenSerialPort(const char* portName, int baudRate, int stopCode, int parityCode) = 0;
    virtual BurnHandle OpenUsbAndSerialPort(int vid, int pid, const char* serial, const char* portName, int timeoutMs) = 0;
    virtual BurnHandle OpenUsb(int vid, int pid, const char* serial, int mode, int timeoutMs) = 0;
    // Closes the link and frees the handle.
    virtual int DestroyDevice(BurnHandle handle) = 0;
    virtual int SetHandshakeTimeout(BurnHandle handle, int ms) = 0;  // -1: no limit
    virtual int SetPerPacketSize(BurnHandle handle, int bytes) = 0;
    virtual int SetIsReady(BurnHandle handle, int ready) = 0;
    virtual int SetIsReset(BurnHandle handle, int reset) = 0;        // 1: reset after this download
    virtual int BootDownload(BurnHandle handle, const char* spec, int address, int reserved, const char* extra1,
                             const char* extra2) = 0;
    virtual int DownloadToFlash(BurnHandle handle, const char* spec, int reserved1, int reserved2, uint32_t address,
                                uint32_t length, int reserved3, int areaCode) = 0;
    virtual int EraseAllFlash(BurnHandle handle, const char* spec, uint32_t length) = 0;
    virtual int UploadFile(BurnHandle handle, uint32_t address, uint32_t length, const char* file) = 0;
    virtual int Reset(BurnHandle handle) = 0;
    virtual int Cancel(BurnHandle handle) = 0;
    virtual int DownloadSmartHomeBoot(BurnHandle handle, const char* bootSpec, const char* firstFile,
                                      const char* secondFile) = 0;
    virtual int RefreshSmartHomeUboot(BurnHandle handle, const char* bootSpec, int transport) = 0;
    // 0 failed, 2 the port is taken already (a server runs), anything else started.
    virtual int StartTftpServer(BurnHandle handle, const char* hostAddress, int port, int blockSize) = 0;
    virtual int CloseTftpServer(BurnHandle handle) = 0;
    virtual int DownloadFileToFlashPartition(BurnHandle handle, const char* file, int partitionCode,
                                             uint32_t address) = 0;
    virtual int SendBytes(BurnHandle handle, const char* bytes, int length) = 0;

    // ---- MCU only ---------------------------------------------------------------------------------
    virtual int SetLinkParameters(int baudRate, int i2cRate, int i2cParam, int spiRate, int canBaudRate) = 0;
    virtual int SetCalcCheckSumFile(const char* file) = 0;
    virtual int SetOpenocdParamTxtFile(const char* file) = 0;
    virtual BurnHandle OpenJtag(int reserved1, const char* targetFile, const char* configFile, int reserved2,
                                int frequency, int port, const char* debuggerFolder) = 0;
    // Non-zero when the device answered; `reply` (may be null) receives replyLength bytes.
    virtual int SendCmd(BurnHandle handle, const uint8_t* command, int commandLength, uint8_t* reply,
                        int replyLength, int timeoutMs) = 0;
    virtual int EraseFlash(BurnHandle handle, uint32_t start, uint32_t length) = 0;
    // area: 0 main, 1 info; offset inside the area.
    virtual int ReadFlashToFile(BurnHandle handle, int area, const char* file, uint32_t offset, uint32_t length) = 0;
    virtual int DownloadTargetBinByElf(BurnHandle handle, const char* imageFile, const char* elfFile,
                                       uint32_t address) = 0;
    virtual int DownloadAllinoneBin(BurnHandle handle, const char* file, uint32_t address) = 0;

    // ---- Not an operation of the library ----------------------------------------------------------
    // What the serial port `portName` ("COM7") stands for, the same text in every process that reaches
    // the same board through it: the locks that keep two runs off one port are named by it. By
    // default the device the COM number maps to (platform/commap.h) when it exists; otherwise a text of
    // this process alone (no device: no other process can reach the port either).
    virtual QString PortIdentity(const QString& portName) const;
};

// The library in force (the unavailable one unless another was set), behind the wrapper that bounds
// every call (platform/burnlibbound.h): what every caller uses.
IBurnLibrary& BurnLibrary();
// The library in force itself, without the bound.
IBurnLibrary& InstalledBurnLibrary();
// Replaces the library for the whole process; null restores the unavailable one. Not owned. Callers
// register their callbacks again when BurnLibraryGeneration() changes.
void SetBurnLibrary(IBurnLibrary* library);
// The installed library's PortIdentity.
QString BurnPortIdentity(const QString& portName);
// Changes whenever SetBurnLibrary is called.
quint64 BurnLibraryGeneration();

// The text every open of the unavailable library logs.
extern const char* const kBurnLibraryUnavailableText;

// Installs a library for the lifetime of the guard (tests).
class ScopedBurnLibrary {
public:
    explicit ScopedBurnLibrary(IBurnLibrary* library) { SetBurnLibrary(library); }
    ~ScopedBurnLibrary() { SetBurnLibrary(nullptr); }
    ScopedBurnLibrary(const ScopedBurnLibrary&) = delete;
    ScopedBurnLibrary& operator=(const ScopedBurnLibrary&) = delete;
};

}  // namespace platform
