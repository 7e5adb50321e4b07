// The USB DFU download loop against the simulated DFU board on the simulated USB bus, in process: a
// command frame, then an image of --mib MiB in blocks of the board's transfer size, each block one
// DFU_DNLOAD and the status polls until the board is idle again. Prints the turn-round of one block
// (download, status, and the board's own busy time when --busy-ms asks for one) and the throughput;
// the board's flash is checked against the image. Runs the transfer sizes given (default 1024, 4096).
//
// Usage: bench_dfu [--mib 8] [--transfer 1024,4096] [--busy-ms 0]
#include "controllers/dfu/dfuengine.h"
#include "controllers/dfu/dfujoblist.h"
#include "controllers/wifi/wififrames.h"
#include "foundation/dfuclaims.h"
#include "platform/hid.h"
#include "platform/usb.h"
#include "sim/simdfuboard.h"
#include "sim/simhid.h"
#include "sim/simusbbus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;

// Stands in for the application around the DFU engine. Results, failures, posts and progress are
// dropped, so the benchmark judges a run by return codes and the flash contents; printed lines are
// kept for the message of a failed run.
class BenchHost : public DfuHost {
public:
    DfuSettings settings;
    UsbDeviceInfo target;
    UsbDeviceInfo saved;
    QStringList printed;

    DfuSettings Settings() const override { return settings; }
    UsbDeviceInfo& Target() override { return target; }
    UsbDeviceInfo& Saved() override { return saved; }
    int Delay(const DfuDelay::Delay& delay) const override { return delay.defaultMs; }
    QString WorkerName() const override { return QStringLiteral("bench"); }
    void PrintLine(const QString& text) override { printed.append(text); }
    void SetResult(int) override {}
    void Fail(int) override {}
    void Post(long) override {}
    void SetConnected(bool) override {}
    void AddProgress(int) override {}
    // Really sleeps, so waits the engine asks for are part of the measured time. A negative value
    // becomes 0 first, since the cast to unsigned would turn it into an enormous sleep.
    bool Pause(int ms) override
    {
        QThread::msleep(static_cast<unsigned long>(std::max(ms, 0)));
        return true;
    }
    bool StopRequested() const override { return false; }
};

// A linear congruential generator with a fixed seed, so every start of the program sends the same
// bytes; the first one is 0xD3. The top byte is taken because the low bits of such a generator
// repeat after short periods.
QByteArray Pattern(qint64 size)
{
    QByteArray b(static_cast<int>(size), Qt::Uninitialized);
    uint32_t x = 12345;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

// User plus system time of the whole process. The simulated board runs in the same process, so its
// work is included.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The block and poll counts come from the board's request log, not from the engine; ok stays false
// unless the flash comparison is reached and passes.
struct Figures {
    bool ok = false;
    int blocks = 0;
    double seconds = 0;
    double cpu = 0;
    int statusPolls = 0;
};

// Builds a new bus, board, host and engine for each transfer size. When no interface turns up or
// the device does not open, the untouched figures come back with ok false.
Figures Run(const QByteArray& image, const QString& path, int transferSize, int busyMs)
{
    Figures f;
    platform::sim::SimUsbBus bus;
    platform::SimHidBackend hid;
    // Both backends are locals of this function, so they must be unset again before it returns.
    platform::SetUsbBackend(&bus);
    platform::SetHidBackend(&hid);
    ClearDfuDeviceClaims();
    SimDfuBoardConfig config;
    config.start = SimDfuBoardConfig::Mode::Dfu;
    config.serial = QStringLiteral("BENCHDFU%1").arg(transferSize);
    config.transferSize = static_cast<uint16_t>(transferSize);
    config.busyMs = busyMs;
    // Twice the image, but at least 1 MiB: an 8 MiB image gets 16 MiB of flash.
    config.flashSize = std::max<qint64>(0x100000, 2 * image.size());
    config.reenumerateMs = 5;
    const auto board = SimDfuBoard::Create(config, &bus, &hid);
    {
        // This scope destroys the engine first, then the host it was given, and both before the
        // board disconnects and the backends are unset.
        BenchHost host;
        host.settings.chipType = 10;
        host.settings.dfuMode = 1;
        host.settings.autoBurn = false;
        host.target.vid = config.vid;
        host.target.pid = config.pid;
        DfuEngine engine(host);
        if (engine.StartContext() == 0) {
            // Probes until an interface appears, at most 100 times with 5 ms between, so it gives
            // up after roughly half a second or more.
            for (int pass = 0; pass < 100 && engine.InterfaceCount() == 0; ++pass) {
                engine.ProbeDfuDevices();
                QThread::msleep(engine.InterfaceCount() == 0 ? 5 : 0);
            }
        }
        if (engine.InterfaceCount() > 0 && engine.OpenDfuCapableDevice() == 0) {
            BinFileInfo row;
            row.fileType = 1;
            row.fileSize = QString::number(image.size());
            row.burnAddr = QStringLiteral("0");
            row.burnSize = row.fileSize;
            DfuJobOptions o;
            o.chipType = 10;
            o.frameMagic = kDfuLoaderFrameMagic;
            o.dfuMode = 1;
            o.autoBurn = false;
            const QByteArray frame = WifiFrames::JobTextToBytes(BuildDfuJobList({{0, row}}, o).jobs.value(0));
            // Marks the end of the log so far, which keeps the requests made while probing and
            // opening out of the counts.
            const int requestsBefore = board->Requests().size();
            const double cpuBefore = CpuSeconds();
            QElapsedTimer clock;
            clock.start();
            engine.transaction = 0;
            engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 5000);
            // A failed command frame shows as a negative lastUsbResult, which skips the image and
            // ends up in the failure message. Loading the image file falls inside the timed span.
            int r = engine.lastUsbResult < 0 ? engine.lastUsbResult : engine.Loader().LoadFirmware(path, 0, image.size());
            if (r == 0) {
                DfuDownloadJob job;
                job.path = path;
                job.length = image.size();
                r = engine.DownloadDfuImage(job);
            }
            // Both clocks are read before the log is walked and the flash compared, so checking
            // costs nothing in the figures.
            f.seconds = clock.nsecsElapsed() / 1e9;
            f.cpu = CpuSeconds() - cpuBefore;
            const QList<platform::sim::SimDfuRequest> requests = board->Requests();
            for (int i = requestsBefore; i < requests.size(); ++i) {
                // Request 1 is DFU_DNLOAD and 3 is DFU_GETSTATUS. A download of length 0 only
                // marks the end of a transfer and is not a block. An 8 MiB image takes 8192 blocks
                // of 1024 bytes, or 2048 of 4096.
                if (requests[i].request == 1 && requests[i].length > 0) {
                    ++f.blocks;
                } else if (requests[i].request == 3) {
                    ++f.statusPolls;
                }
            }
            // The flash is larger than the image, so only its first image.size() bytes are
            // compared.
            f.ok = r == 0 && board->FlashContents().left(image.size()) == image;
            if (!f.ok) {
                std::fprintf(stderr, "download ended with %d\n%s\n", r, qPrintable(host.printed.join(QString())));
            }
        }
        engine.Release();
    }
    board->Disconnect();
    platform::SetHidBackend(nullptr);
    platform::SetUsbBackend(nullptr);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    int mib = 8;
    int busyMs = 0;
    QList<int> transfers{1024, 4096};
    const QStringList args = app.arguments();
    // Options are read as name and value pairs. A last name without a value is not looked at, so
    // "--mib" alone leaves the size at 8.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--mib")) {
            mib = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--busy-ms")) {
            busyMs = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--transfer")) {
            transfers.clear();
            for (const QString& t : args[i + 1].split(QLatin1Char(','))) {
                transfers.append(t.toInt());
            }
        } else {
            std::fprintf(stderr, "usage: bench_dfu [--mib 8] [--transfer 1024,4096] [--busy-ms 0]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    const QByteArray image = Pattern(qint64(mib) * 1024 * 1024);
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    // The engine reads the image by path, while the copy in memory stays as the reference for the
    // flash check.
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
        return 2;
    }
    file.close();
    int status = 0;
    for (int transfer : transfers) {
        const Figures f = Run(image, path, transfer, busyMs);
        // A failed size sets the exit status but the remaining sizes still run. Zero blocks counts
        // as failure too, because the figures below divide by the block count.
        if (!f.ok || f.blocks == 0) {
            std::printf("dfu %d MiB, %d-byte blocks: FAILED\n", mib, transfer);
            status = 1;
            continue;
        }
        // For example, 8 MiB in 8192 blocks over 2 s prints 244.1 us per block and 4.0 MiB/s.
        std::printf("dfu %d MiB, %d-byte blocks, board busy %d ms: %d blocks in %.2f s = %.1f us per block "
                    "(%.2f status polls each), %.1f MiB/s; cpu %.1f us per block\n",
                    mib, transfer, busyMs, f.blocks, f.seconds, 1e6 * f.seconds / f.blocks,
                    double(f.statusPolls) / f.blocks, image.size() / f.seconds / (1024 * 1024),
                    1e6 * f.cpu / f.blocks);
        std::fflush(stdout);
    }
    return status;
}
