// Burns one image (8 MiB unless a size in MiB is given) into the board simulator in flash boot, its
// line paced to 92160 bytes per second each way (921600 baud), once per YMODEM block size (1024 and
// 8192, or the one given as second argument). The transfer is timed from block 0 to the end reply;
// prints the bytes per second achieved and their share of the line rate.
#include "bench/common/bench_support.h"
#include "controllers/wifi/wifiburnctrl.h"
#include "engine/messageids.h"
#include "foundation/chiptype.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

using benchsupport::WaitUntil;

constexpr int kCom = 5;
constexpr qint64 kLineRate = 92160;  // bytes per second: 921600 baud, 10 bits per byte
constexpr int kTimeoutMs = 900000;

class BenchCtrl : public WifiBurnCtrl {
public:
    BenchCtrl() : WifiBurnCtrl(3) {}
    ~BenchCtrl() override { Shutdown(); }
    void Connect() { PostSelf(MSG_START_CONNECT); }
};

// One burn; the seconds from block 0 to the result, or a negative number on failure.
double BurnOnce(const QString& dir, const QString& image, qint64 size, int blockSize)
{
    QProcess board;
    board.start(QStringLiteral(BOARDSIM_PROGRAM),
                {QStringLiteral("--pty-link"), dir + QStringLiteral("/COM%1").arg(kCom), QStringLiteral("--rate"),
                 QString::number(kLineRate), QStringLiteral("--flash-size"), QStringLiteral("16M")});
    if (!board.waitForStarted(5000) || !WaitUntil([&] { return board.canReadLine(); }, 5000)) {
        std::fprintf(stderr, "boardsim did not start\n");
        return -1;
    }
    BenchCtrl ctrl;
    BinFileInfo info;
    info.filePath = image;
    info.fileName = QStringLiteral("image.bin");
    info.fileIndex = QStringLiteral("0");
    info.fileSize = QString::number(size);
    info.burnAddr = QStringLiteral("0x0");
    info.burnSize = QString::number(size);
    info.fileType = 1;
    BinFileMap map;
    map.insert(0, info);
    ctrl.SetAutoBurn(true);
    ctrl.SetYmodemPackageSize(blockSize);
    ctrl.SetComNum(kCom);
    ctrl.StartWorkerThread(true);
    ctrl.BuildBurnCmdList(map);
    QElapsedTimer clock;
    int result = -100;
    QObject::connect(&ctrl, &BurnCtrl::SignalNotifyState, [&](uint kind, uint value) {
        if (value == 0xFFFFFFFFu && kind == 10 && !clock.isValid()) {
            clock.start();  // block 0 is out
        } else if (kind == 3 && static_cast<int>(value) != -2) {
            result = static_cast<int>(value);
        }
    });
    if (!ctrl.OpenComPort()) {
        return -1;
    }
    ctrl.Connect();
    const bool done = WaitUntil([&] { return result != -100; }, kTimeoutMs);
    const double seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : -1;
    board.kill();
    board.waitForFinished(3000);
    if (!done || result != 0) {
        std::fprintf(stderr, "burn failed with result %d\n", result);
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 8) * 1024 * 1024;
    QList<int> blockSizes{1024, 8192};
    if (argc > 2) {
        blockSizes = {QByteArray(argv[2]).toInt()};
    }
    QTemporaryDir dir;
    if (!benchsupport::UseProgramFolder(dir.path(), 3)) {
        return 1;
    }
    const QString image = dir.filePath(QStringLiteral("image.bin"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    QByteArray chunk(1 << 20, '\0');
    uint32_t x = 1;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        for (char& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
    }
    file.close();

    // The controller writes its progress lines to standard output: they go to /dev/null, the figures
    // to the real standard output.
    QLoggingCategory::setFilterRules(QStringLiteral("embervox.*=false"));
    std::fflush(stdout);
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    if (report == nullptr || devNull < 0) {
        return 1;
    }
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    std::fprintf(report, "burn of %lld bytes at a line rate of %lld bytes/s\n", static_cast<long long>(size),
                 static_cast<long long>(kLineRate));
    for (const int blockSize : blockSizes) {
        const double seconds = BurnOnce(dir.path(), image, size, blockSize);
        if (seconds <= 0) {
            return 1;
        }
        const double rate = size / seconds;
        std::fprintf(report, "block %5d: %.2f s, %.0f bytes/s, %.1f %% of the line rate\n", blockSize, seconds, rate,
                     100.0 * rate / kLineRate);
        std::fflush(report);
    }
    return 0;
}
