// The over-the-air upgrade of the SLE family against the simulated dongle and board, in process: the
// controller in its own thread, as the command line runs it (open the dongle, enable, search, connect,
// upgrade), sends an image of --kib KiB in data packets of PACKET_SIZE bytes (each its own MUX frame in
// a dongle message, cut into 64-byte HID reports), the board asking for request_size bytes at a time.
// Prints the data packets per second and bytes per second of the upgrade by the board's journal, from
// its first block request to its image complete; the board's image is checked against the one sent. Runs each packet size given.
//
// --interval sets TIME_INTERVAL, the milliseconds between two HID reports of the upgrade's data.
// --runs repeats each packet size and prints the spread of the data phase (slowest / fastest run).
//
// Usage: bench_ota [--kib 512] [--packet 128,1024,1997] [--request 4096] [--interval 5] [--runs 1]
// With BENCH_OTA_KEEP set the work folder (bench, journals, images) is kept and named on stderr.
#include "controllers/sle/burnctrlsle.h"
#include "foundation/chiptype.h"
#include "platform/appdir.h"
#include "platform/processexit.h"
#include "sim/simbench.h"
#include "sim/simservices.h"
#include "sim/simsledongle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {

using Ctrl = BurnCtrlSleClass::BurnCtrlSle;

// Makes the missing parent folders first, and is true only when every byte was accepted. An
// existing file is replaced, which lets Run rewrite its settings for each packet size.
bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A linear congruential generator with a fixed start, so every run of the bench sends the same
// bytes. It relies on unsigned wrap-around at 32 bits and takes the top byte, because the low bits
// of such a generator repeat after short periods.
QByteArray Pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    uint32_t x = 777;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

// Covers all threads of the process. The simulated dongle and board run in this process too, so
// their work is part of the figure along with the controller's.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The defaults describe a failed run, so Run can return at any point and main will still refuse
// the result.
struct Figures {
    int exitCode = -1;
    bool imageOk = false;
    double dataSeconds = 0;
    double wholeSeconds = 0;
    double cpu = 0;
};

// One complete upgrade from fresh settings. The settings and the bench are in place before the
// controller is made, and everything installed for the process (services, exit hook) is taken down
// again at the end so that the next run can start over.
Figures Run(const QString& root, const QByteArray& image, int packetSize, int requestSize, int interval)
{
    Figures f;
    Write(root + QStringLiteral("/configure/config_sle21/config.ini"),
          QStringLiteral("[DFU_CONFIG]\nTIME_INTERVAL=%1\nPACKET_SIZE=%2\nPACKET_BLOCK_NUM=1\n[SLE_TIMING]\nFINISH_WAIT_MS=50\n")
              .arg(interval)
              .arg(packetSize).toLatin1());
    const QString bench = root + QStringLiteral("/bench.ini");
    // A leftover image from the run before would pass the final comparison, and a leftover journal
    // would supply its times, even if this run sent nothing.
    QFile::remove(root + QStringLiteral("/board.img"));
    QFile::remove(root + QStringLiteral("/board.jsonl"));
    // The address and address type written here must match the ones given to SetTargetDevice
    // below, as the controller is told to upgrade exactly that board.
    Write(bench, QStringLiteral("[dongle]\ntype = sle_dongle\npath = sim:dongle\njournal = %1/dongle.jsonl\n\n[board]\ntype = sle_board\njournal = %1/board.jsonl\n"
                                "address = 0a:1b:2c:3d:4e:5f\naddress_type = 1\nimage = %1/board.img\n"
                                "request_size = %2\n")
                     .arg(root)
                     .arg(requestSize)
                     .toUtf8());
    platform::sim::Bench loaded;
    QString error;
    if (!platform::sim::LoadBench(bench, loaded, error) || !platform::sim::InstallSimulatedServices(loaded, error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return f;
    }
    BinFileInfo row;
    row.filePath = root + QStringLiteral("/image.bin");
    row.fileName = QStringLiteral("image.bin");
    row.fileIndex = QStringLiteral("0");
    row.fileSize = QString::number(image.size());

    QEventLoop loop;
    // Atomic because the hook can be called from the controller's thread while this function reads
    // the value in its own.
    std::atomic<int> exitCode{-1};
    platform::SetExitHook([&](int code) {
        exitCode = code;
        // Queued, so that quit runs in the thread that owns the loop. A call that comes before
        // exec also still counts, since its event waits in the queue, whereas a direct quit at
        // that moment would be lost.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        return true;
    });
    QThread thread;
    // The controller is configured here while it still belongs to this thread. It has no parent,
    // which moveToThread requires.
    auto ctrl = std::make_unique<Ctrl>();
    ctrl->SetIsCmdMode(1);
    ctrl->SetDevicePath(QStringLiteral("sim:dongle"));
    SleDeviceInfo device;
    const uint8_t address[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    std::copy(address, address + 6, device.address);
    device.addressType = 1;
    ctrl->SetTargetDevice(device);
    ctrl->SetBinFileList({{0, row}});
    QElapsedTimer whole;
    ctrl->moveToThread(&thread);
    thread.start();
    const double cpuBefore = CpuSeconds();
    whole.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // After ten minutes the guard ends the wait itself. The exit code is then still -1, so main
    // reports the run as failed.
    guard.start(600000);
    // The one message sent from here. It is queued to the controller's thread, and the later steps
    // up to the exit code follow without further calls from this function.
    QMetaObject::invokeMethod(ctrl.get(), "SlotSendMsg", Qt::QueuedConnection, Q_ARG(long, Ctrl::OpenDevice),
                              Q_ARG(WPARAM, 0), Q_ARG(LPARAM, 0));
    loop.exec();
    // Everything from the first message to the exit code, so opening, searching, connecting and
    // finishing are included, unlike in dataSeconds.
    f.wholeSeconds = whole.nsecsElapsed() / 1e9;
    f.cpu = CpuSeconds() - cpuBefore;
    f.exitCode = exitCode;
    // The data phase by the board's clock: from its first block request to the image complete.
    QFile journal(root + QStringLiteral("/board.jsonl"));
    if (journal.open(QIODevice::ReadOnly)) {
        qint64 first = -1;
        qint64 last = -1;
        while (!journal.atEnd()) {
            const QJsonObject e = QJsonDocument::fromJson(journal.readLine()).object();
            const QString event = e.value(QStringLiteral("event")).toString();
            // Only the first request sets the start, as the board asks again for every further
            // block. For the end, the last image event counts.
            if (event == QLatin1String("request") && first < 0) {
                first = e.value(QStringLiteral("ms")).toVariant().toLongLong();
            } else if (event == QLatin1String("image")) {
                last = e.value(QStringLiteral("ms")).toVariant().toLongLong();
            }
        }
        // The journal is in milliseconds: a first request at 1200 and the image at 13700 give 12.5
        // s. If either event is absent the result is 0, which main treats as a failure.
        f.dataSeconds = first >= 0 && last > first ? (last - first) / 1e3 : 0;
    }
    // The order matters: the controller shuts down while its thread still runs, then the thread is
    // stopped and awaited, and only then is the object deleted, because a QObject must not be
    // destroyed while its thread may still be delivering events to it.
    ctrl->Shutdown();
    thread.quit();
    thread.wait();
    ctrl.reset();
    const auto dongles = platform::sim::SimulatedSleDongles();
    QFile result(root + QStringLiteral("/board.img"));
    // Compares the whole file, so missing or surplus bytes fail as much as changed ones.
    f.imageOk = result.open(QIODevice::ReadOnly) && result.readAll() == image;
    platform::sim::RemoveSimulatedServices();
    // The hook holds references to loop and exitCode, which end with this function, so it must not
    // stay installed.
    platform::SetExitHook(nullptr);
    return f;
}

}  // namespace

// Returns 2 for a wrong option or a failed set-up, 1 when at least one run failed, and 0
// otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    int kib = 512;
    int requestSize = 4096;
    int interval = 5;
    int runs = 1;
    QList<int> packets{128, 1024, 1997};
    const QStringList args = app.arguments();
    // Options come in pairs. An unknown name prints the usage and ends the program, while a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--kib")) {
            kib = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--interval")) {
            interval = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = qMax(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--request")) {
            requestSize = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--packet")) {
            // The given list replaces the default sizes instead of adding to them; the sizes are
            // run in the order given.
            packets.clear();
            for (const QString& p : args[i + 1].split(QLatin1Char(','))) {
                packets.append(p.toInt());
            }
        } else {
            std::fprintf(stderr, "usage: bench_ota [--kib 512] [--packet 128,1024,1997] [--request 4096] [--interval 5] "
                                 "[--runs 1]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString root = dir.path();
    if (qEnvironmentVariableIsSet("BENCH_OTA_KEEP")) {
        dir.setAutoRemove(false);
        std::fprintf(stderr, "kept %s\n", qPrintable(root));
    }
    // From here on the work folder stands in as the application's folder. The chip table is copied
    // into it before LoadChipTypeTable is called, and Run puts its config.ini under the same root.
    platform::SetApplicationDir(root);
    QFile table(QStringLiteral(EMBERVOX_SOURCE_ROOT "/configure/config_all_chip_type.ini"));
    if (!table.open(QIODevice::ReadOnly) ||
        !Write(root + QStringLiteral("/configure/config_all_chip_type.ini"), table.readAll())) {
        return 2;
    }
    g_currentChipTypeId = 21;
    LoadChipTypeTable();
    const QByteArray image = Pattern(kib * 1024);
    Write(root + QStringLiteral("/image.bin"), image);
    int status = 0;
    for (int packet : packets) {
        QList<double> seconds;
        for (int run = 0; run < runs; ++run) {
            const Figures f = Run(root, image, packet, requestSize, interval);
            // All three must hold: exit code 0, an identical image and a measurable data phase. A
            // failed run sets the exit status but the remaining runs go on, and its time stays out
            // of the spread.
            if (f.exitCode != 0 || !f.imageOk || f.dataSeconds <= 0) {
                std::printf("ota %d KiB, %d-byte packets: FAILED (exit %d, image %s)\n", kib, packet, f.exitCode,
                            f.imageOk ? "ok" : "differs");
                status = 1;
                continue;
            }
            seconds.append(f.dataSeconds);
            // Rounds up, as the last packet may be partly filled: 524288 bytes in packets of 1997
            // make 262 full ones and a rest of 1074 bytes, so 263.
            const int blocks = (image.size() + packet - 1) / packet;
            // The packet rates use the data phase alone, but the CPU per packet divides the CPU
            // time of the whole run, connection and finish included, by the number of packets.
            std::printf("ota %d KiB, %d-byte packets, %d-byte requests, %d ms between reports: %d packets in %.2f s = %.0f "
                        "packets/s, %.1f KiB/s (%.1f us per packet); whole run %.2f s; cpu %.1f us per packet\n",
                        kib, packet, requestSize, interval, blocks, f.dataSeconds, blocks / f.dataSeconds,
                        image.size() / f.dataSeconds / 1024, 1e6 * f.dataSeconds / blocks, f.wholeSeconds,
                        1e6 * f.cpu / blocks);
            // Shows each result as soon as it is there, even when stdout is a pipe or file and so
            // fully buffered.
            std::fflush(stdout);
        }
        // A spread needs at least two successful runs. Data phases of 12.0 s and 12.6 s give
        // 1.050; 1.000 would mean no difference.
        if (seconds.size() > 1) {
            const double slowest = *std::max_element(seconds.cbegin(), seconds.cend());
            const double fastest = *std::min_element(seconds.cbegin(), seconds.cend());
            QStringList each;
            for (double s : seconds) {
                each.append(QString::number(s, 'f', 2));
            }
            std::printf("ota %d-byte packets, %lld runs: data phase %s s; slowest / fastest = %.3f\n", packet,
                        static_cast<long long>(seconds.size()), qPrintable(each.join(QStringLiteral(", "))),
                        slowest / fastest);
            std::fflush(stdout);
        }
    }
    return status;
}
