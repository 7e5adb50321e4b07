// Stations in one window: the multi-station window (offscreen) with N stations burns N board simulators
// at once, each paced at 92160 bytes per second (921600 baud), with a package of a 6 KiB loader and
// one image (2 MiB unless --kib says otherwise). One station alone first, then N. Prints the aggregate
// throughput as a share of N x one station, and the CPU time and memory each station costs.
//
// Usage: bench_multiburn [--stations 16] [--kib 2048] [--rate 92160] [--block 1024]
#include "bench/common/bench_support.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVector>
#include <algorithm>
#include <QThread>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

using benchsupport::RandomBytes;
using benchsupport::WaitUntil;

// Board i is linked as COM(11 + i) in the work folder, so a window of 16 stations finds COM11 to
// COM26 there.
constexpr int kFirstCom = 11;
constexpr int kLoaderBytes = 6144;
// Used twice, and both uses must agree: as the burn address in the image's package record, and as
// the offset at which FlashHoldsImage reads the flash file back.
constexpr uint32_t kImageAddress = 0x10000;

struct Options {
    int stations = 16;
    int kib = 2048;
    int rate = 92160;
    int block = 1024;  // YMODEM block size
};

// A round that ends early keeps seconds at -1, and a wrong flash file sets it back to -1. main
// therefore takes any value of 0 or less as a failed round, whatever the other fields hold.
struct Figures {
    double seconds = -1;
    double cpuSeconds = 0;
    double peakRssKib = 0;  // above the figure before the window was made
    double firstPass = 0;   // seconds from "Connect all" to the first station's pass
};

// User plus system time of all threads of this process. The board simulators are child processes,
// so RUSAGE_SELF leaves their time out and the figure is the cost of the window and of this
// bench's own polling.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory from the Linux proc file system. For a line such as "VmRSS:   51200 kB", mid(6)
// drops the label, trimming drops the padding and the first word gives 51200. Returns 0 when the
// file or the line is not there.
double RssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return 0;
}

// MakePackage must succeed before Round is called: it fills the rows and the package path given to
// the window, and the image that sizes the flash and is compared with it afterwards.
class Bench {
public:
    Bench(const Options& options, const QString& dir) : options(options), dir(dir) {}

    bool MakePackage()
    {
        loader = RandomBytes(kLoaderBytes, 1);
        image = RandomBytes(options.kib * 1024, 2);
        BinFileMap table;
        table.insert(0, Record(WriteFile(QStringLiteral("loader.bin"), loader), QStringLiteral("loader.bin"), loader.size(), 0, 0));
        table.insert(1, Record(WriteFile(QStringLiteral("image.bin"), image), QStringLiteral("image.bin"), image.size(),
                               kImageAddress, 1));
        package = dir + QStringLiteral("/line.fwpkg");
        if (!CreateFwpkg(table, package, table.value(0).filePath)) {
            return false;
        }
        QVector<BinFileInfo> entries;
        QString name;
        bool inMemory = false;
        MemoryImage memory;
        // The rows to burn come from reading the finished package back, not from the table above,
        // so the round burns what the package really lists. Anything but the two entries, loader
        // and image, counts as a failure.
        LoadBurnFile(package, entries, name, inMemory, memory);
        for (int i = 0; i < entries.size(); ++i) {
            rows.insert(i, entries.at(i));
        }
        return rows.size() == 2;
    }

    // `count` stations burning `count` boards; the seconds from "Connect all" to the last pass.
    Figures Round(int count)
    {
        Figures figures;
        // QProcess can be neither copied nor moved. A deque grows at its end without relocating
        // its elements, which a vector could not do here.
        std::deque<QProcess> boards;
        QStringList flashes;
        for (int i = 0; i < count; ++i) {
            // With the count in the name, the one-station round and a larger round use different
            // flash files.
            const QString flash = dir + QStringLiteral("/flash-%1-%2.bin").arg(count).arg(i);
            flashes << flash;
            if (!benchsupport::WriteUsedFlash(flash, FlashKib() * 1024, static_cast<quint32>(100 + i))) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(flash));
                return figures;
            }
            boards.emplace_back();
            boards.back().start(QStringLiteral(BOARDSIM_PROGRAM),
                                {QStringLiteral("--pty-link"), dir + QStringLiteral("/COM%1").arg(kFirstCom + i),
                                 QStringLiteral("--rate"), QString::number(options.rate), QStringLiteral("--flash-size"),
                                 QStringLiteral("%1K").arg(FlashKib()), QStringLiteral("--flash-file"), flash});
            // The first complete line of output is taken as the sign that the simulator is up. It
            // is awaited for every board before the window is made, so no station starts ahead of
            // its board.
            if (!boards.back().waitForStarted(5000) || !WaitUntil([&] { return boards.back().canReadLine(); }, 5000)) {
                std::fprintf(stderr, "boardsim %d did not start\n", i);
                return figures;
            }
        }
        // Taken with the simulators already started and the window not yet built, so the
        // difference to the peak is what the window and its stations add.
        const double rssBefore = RssKib();
        double rssPeak = rssBefore;
        {
            // The window has a block of its own: it is destroyed, stations included, before the
            // simulators are stopped and their flash files are read.
            BurnDlg::MultipleBurnDlg window;
            window.SetChipType(3);
            window.SetContinuousBurn();
            window.SetBinFileMap(rows);
            window.SetBurnFilePath(package);
            window.SetComParams(115200, 8, 1, 0, 0);
            window.SetYmodemPackageSize(options.block);
            window.SetStationCount(count);
            window.SetNumPerLine(8);
            window.LayoutStations();
            window.show();
            auto* connectAll = window.findChild<QPushButton*>(QStringLiteral("btnConnectAll"));
            // Read after the window is built and shown, so the CPU figure covers connecting and
            // burning but not the set-up.
            const double cpuBefore = CpuSeconds();
            QElapsedTimer clock;
            clock.start();
            connectAll->click();
            // Stops at once when a station is missing, with seconds still at -1, instead of timing
            // a round with fewer boards than asked for.
            if (window.GetStationCount() != count) {
                std::fprintf(stderr, "%d of %d stations connected\n", window.GetStationCount(), count);
                return figures;
            }
            // Done when every station shows "Pass", as the operator sees it.
            const auto allPassed = [&] {
                for (const BurnDlg::MultipleBurnDlgForOne* station : window.Stations()) {
                    const auto* text = station->findChild<QTextEdit*>(QStringLiteral("textEdit"));
                    if (text == nullptr || text->toPlainText() != QStringLiteral("Pass")) {
                        return false;
                    }
                }
                return true;
            };
            // Twice the ideal transfer time of one station plus two minutes. The count plays no
            // part, because each board is paced on its own. With the defaults, 2 x 2103296 / 92160
            // s is 45644 ms, so the bound is 165644 ms.
            const int boundMs = static_cast<int>(2.0 * BytesPerStation() / options.rate * 1000) + 120000;
            QVector<double> passedAt(count, -1);
            // The last argument is the sampling step of the wait: it raises the memory peak and
            // notes when each station is first seen with "Pass". These figures are thus only as
            // fine as the polling.
            const bool done = WaitUntil(allPassed, boundMs, [&] {
                rssPeak = std::max(rssPeak, RssKib());
                for (int i = 0; i < count; ++i) {
                    const auto* text = window.Stations().at(i)->findChild<QTextEdit*>(QStringLiteral("textEdit"));
                    // The test for a negative value keeps the first sighting; later samples must
                    // not move it.
                    if (passedAt[i] < 0 && text->toPlainText() == QStringLiteral("Pass")) {
                        passedAt[i] = clock.nsecsElapsed() / 1e9;
                    }
                }
            });
            // Sorting loses which station passed when, which is fine as only the earliest time is
            // reported. An entry still at -1 sorts ahead of the real times.
            std::sort(passedAt.begin(), passedAt.end());
            figures.firstPass = passedAt.first();
            figures.cpuSeconds = CpuSeconds() - cpuBefore;
            // On a timeout the CPU time and first pass are already filled in, but seconds stays at
            // -1 and marks the round as failed.
            if (!done) {
                std::fprintf(stderr, "%d stations did not all pass in time\n", count);
                return figures;
            }
            figures.seconds = clock.nsecsElapsed() / 1e9;
            figures.peakRssKib = rssPeak - rssBefore;
        }
        // The simulators get the request to end, and up to 3 s each to do so, before their flash
        // files are opened for the check.
        for (QProcess& board : boards) {
            board.terminate();
            board.waitForFinished(3000);
        }
        // The tiles' word is not enough: a flash without the image voids the measured time. The
        // loop goes on after a mismatch so that every bad file is named.
        for (const QString& flash : flashes) {
            if (!FlashHoldsImage(flash)) {
                std::fprintf(stderr, "%s does not hold the image\n", qPrintable(flash));
                figures.seconds = -1;
            }
        }
        return figures;
    }

    // Payload only, without protocol overhead, so the throughputs built on it are net rates. It is
    // 0 until MakePackage has run.
    qint64 BytesPerStation() const { return loader.size() + image.size(); }

private:
    // The record holds numbers as text: sizes in decimal, the address in hexadecimal with its
    // prefix, so 0x10000 becomes "0x10000". File size and burn size are the same here.
    static BinFileInfo Record(const QString& path, const QString& name, int size, uint32_t address, int type)
    {
        BinFileInfo info;
        info.filePath = path;
        info.fileName = name;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(size);
        info.burnAddr = QStringLiteral("0x%1").arg(address, 0, 16);
        info.burnSize = QString::number(size);
        info.fileType = type;
        return info;
    }

    // The file is closed, and so flushed, when the function returns, which lets CreateFwpkg read
    // it by the returned path straight away.
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        return file.fileName();
    }

    // Doubles from 1 MiB until the image fits behind its start address. The default 2 MiB image
    // ends at 65536 + 2097152 = 2162688 bytes, too much for 2048 KiB, so the result is 4096. The
    // flash file and the simulator's --flash-size must both use this value.
    int FlashKib() const
    {
        int kib = 1024;
        while (kib * 1024 < static_cast<int>(kImageAddress) + image.size()) {
            kib *= 2;
        }
        return kib;
    }

    // A flash file that ends too soon gives a shorter read, which compares unequal, so a truncated
    // image fails too.
    bool FlashHoldsImage(const QString& path) const
    {
        QFile flash(path);
        return flash.open(QIODevice::ReadOnly) && flash.seek(kImageAddress) && flash.read(image.size()) == image;
    }

    Options options;
    QString dir;
    QByteArray loader;
    QByteArray image;
    QString package;
    BinFileMap rows;
};

// Arguments are read in pairs of name and value. An unknown name is skipped with its value, and a
// last name without a value is ignored. Text that is no number becomes 0, which main refuses for
// --stations, --kib and --rate.
Options ParseOptions(const QStringList& args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == QStringLiteral("--stations")) {
            options.stations = value;
        } else if (args.at(i) == QStringLiteral("--kib")) {
            options.kib = value;
        } else if (args.at(i) == QStringLiteral("--rate")) {
            options.rate = value;
        } else if (args.at(i) == QStringLiteral("--block")) {
            options.block = value;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication is constructed, as that is when Qt picks its platform
    // plugin. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("embervox.*.info=false\nembervox.*.debug=false"));
    const Options options = ParseOptions(app.arguments());
    if (options.stations < 1 || options.stations > BurnDlg::MultipleBurnDlg::kMaxStationCount || options.kib < 1
        || options.rate < 1) {
        std::fprintf(stderr, "usage: bench_multiburn [--stations 1..64] [--kib N] [--rate BPS] [--block 1024|8192]\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!benchsupport::UseProgramFolder(dir.path(), 3)) {
        return 1;
    }
    BurnCtrlFactory::RegisterCreator(ControllerKind::Wifi, [](int chipType) { return new WifiBurnCtrl(chipType); });

    Bench bench(options, dir.path());
    if (!bench.MakePackage()) {
        std::fprintf(stderr, "the package could not be made\n");
        return 1;
    }
    // The one-station round is the yardstick for the second: same package, same pace, only the
    // number of stations differs.
    const Figures one = bench.Round(1);
    const Figures many = bench.Round(options.stations);
    if (one.seconds <= 0 || many.seconds <= 0) {
        std::printf("multiburn FAILED\n");
        return 1;
    }
    const double bytes = static_cast<double>(bench.BytesPerStation());
    const double single = bytes / one.seconds;
    // Since the bytes cancel out, the share printed below equals one.seconds / many.seconds: 25.0
    // s alone and 26.0 s together give 0.962.
    const double aggregate = options.stations * bytes / many.seconds;
    const double mibBurnt = options.stations * bytes / (1024.0 * 1024.0);
    // CPU per station is the process's CPU time over the round's duration and the station count: 8
    // s of CPU in a 25 s round of 16 stations is 2.0% of a core each.
    std::printf("multiburn %d stations in one window, %d KiB each at %d B/s, %d-byte blocks | one station %.0f B/s (%.1f s) | "
                "%d stations %.0f B/s = %.3f of %dx one (first pass %.1f s, last %.1f s) | cpu %.3f s per MiB, %.1f%% of a core per station | "
                "memory %.2f MiB per station\n",
                options.stations, options.kib, options.rate, options.block, single, one.seconds, options.stations, aggregate,
                aggregate / (options.stations * single), options.stations, many.firstPass, many.seconds,
                many.cpuSeconds / mibBurnt,
                100.0 * many.cpuSeconds / many.seconds / options.stations, many.peakRssKib / 1024.0 / options.stations);
    return 0;
}
