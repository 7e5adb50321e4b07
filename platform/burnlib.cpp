/*
 * Keeps the process-wide pointer to the burn library in force, with a fallback that fails every
 * operation while none is set. Callers come through BurnLibrary and get the bounding wrapper,
 * which reaches the real library through InstalledBurnLibrary. SetBurnLibrary swaps the pointer
 * and then raises a generation number, by which callers see that their callbacks need registering
 * again. A serial port's identity text, used to name locks between processes, is also worked out
 * here.
 */
#include "platform/burnlib.h"

#include "platform/burnlibbound.h"
#include "platform/commap.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace platform {

const char* const kBurnLibraryUnavailableText = "The burn library is not available on this system.";

namespace {

// No burn library exists on this system: every open fails with one plain line, every other call
// fails, and nothing is ever called back.
class UnavailableBurnLibrary final : public IBurnLibrary {
public:
    void RegisterCallback(BurnLogCallback, BurnCancelQuery, BurnProgressCallback) override {}
    int SetChipType(int) override { return 0; }
    BurnHandle OpenSerialPort(const char*, int, int, int) override { return Unavailable(); }
    BurnHandle OpenUsbAndSerialPort(int, int, const char*, const char*, int) override { return Unavailable(); }
    BurnHandle OpenUsb(int, int, const char*, int, int) override { return Unavailable(); }
    int DestroyDevice(BurnHandle) override { return 0; }
    int SetHandshakeTimeout(BurnHandle, int) override { return 0; }
    int SetPerPacketSize(BurnHandle, int) override { return 0; }
    int SetIsReady(BurnHandle, int) override { return 0; }
    int SetIsReset(BurnHandle, int) override { return 0; }
    int BootDownload(BurnHandle, const char*, int, int, const char*, const char*) override { return 0; }
    int DownloadToFlash(BurnHandle, const char*, int, int, uint32_t, uint32_t, int, int) override { return 0; }
    int EraseAllFlash(BurnHandle, const char*, uint32_t) override { return 0; }
    int UploadFile(BurnHandle, uint32_t, uint32_t, const char*) override { return 0; }
    int Reset(BurnHandle) override { return 0; }
    int Cancel(BurnHandle) override { return 0; }
    int DownloadSmartHomeBoot(BurnHandle, const char*, const char*, const char*) override { return 0; }
    int RefreshSmartHomeUboot(BurnHandle, const char*, int) override { return 0; }
    int StartTftpServer(BurnHandle, const char*, int, int) override { return 0; }
    int CloseTftpServer(BurnHandle) override { return 0; }
    int DownloadFileToFlashPartition(BurnHandle, const char*, int, uint32_t) override { return 0; }
    int SendBytes(BurnHandle, const char*, int) override { return 0; }
    int SetLinkParameters(int, int, int, int, int) override { return 0; }
    int SetCalcCheckSumFile(const char*) override { return 0; }
    int SetOpenocdParamTxtFile(const char*) override { return 0; }
    BurnHandle OpenJtag(int, const char*, const char*, int, int, int, const char*) override { return Unavailable(); }
    int SendCmd(BurnHandle, const uint8_t*, int, uint8_t*, int, int) override { return 0; }
    int EraseFlash(BurnHandle, uint32_t, uint32_t) override { return 0; }
    int ReadFlashToFile(BurnHandle, int, const char*, uint32_t, uint32_t) override { return 0; }
    int DownloadTargetBinByElf(BurnHandle, const char*, const char*, uint32_t) override { return 0; }
    int DownloadAllinoneBin(BurnHandle, const char*, uint32_t) override { return 0; }

private:
    // The line goes both through Qt's message handler and straight to stderr, so it still shows
    // there when the handler writes elsewhere. The null it returns is what an open reports as
    // failure.
    static BurnHandle Unavailable()
    {
        qWarning().noquote() << kBurnLibraryUnavailableText;
        std::fprintf(stderr, "%s\n", kBurnLibraryUnavailableText);
        std::fflush(stderr);
        return nullptr;
    }
};

UnavailableBurnLibrary& Unavailable()
{
    static UnavailableBurnLibrary library;
    return library;
}

// Null stands for the unavailable library; the pointer is not owned, so whoever sets a library
// keeps it alive while it is in use.
std::atomic<IBurnLibrary*> g_library{nullptr};
// Starts at 1, so a caller whose last seen generation is 0 finds a change on its first look.
std::atomic<quint64> g_generation{1};

}  // namespace

QString IBurnLibrary::PortIdentity(const QString& portName) const
{
    // No leading zero and at most nine digits: COM999999999 still fits an int, while COM0 and
    // COM07 do not match and get the text of this process.
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch match = comName.match(portName);
    if (match.hasMatch()) {
        // The canonical path follows symbolic links, so two names for one device give one
        // identity. It is empty when the device does not exist.
        const QString device = QFileInfo(ComDevicePath(match.captured(1).toInt())).canonicalFilePath();
        if (!device.isEmpty()) {
            return QStringLiteral("device:") + device;
        }
    }
    // For COM7 in process 4711 this gives "process 4711:COM7", which no other running process
    // produces.
    return QStringLiteral("process %1:").arg(::getpid()) + portName;
}

QString BurnPortIdentity(const QString& portName)
{
    return InstalledBurnLibrary().PortIdentity(portName);
}

IBurnLibrary& InstalledBurnLibrary()
{
    IBurnLibrary* library = g_library.load();
    return library != nullptr ? *library : Unavailable();
}

IBurnLibrary& BurnLibrary()
{
    return BoundingBurnLibrary();
}

void SetBurnLibrary(IBurnLibrary* library)
{
    // The pointer is stored before the number rises, so a caller that sees the new generation also
    // finds the new library.
    g_library.store(library);
    ++g_generation;
}

quint64 BurnLibraryGeneration()
{
    return g_generation.load();
}

}  // namespace platform
