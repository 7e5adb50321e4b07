// Sends the same file (16 MiB unless a size in MiB is given) into lrzsz's rb twice over a socat
// pseudo-terminal: once with lrzsz's `sb --ymodem -k`, once with the base controller's YMODEM-1K
// sender. The data phase (first data block to EOT) is timed from socat's traffic dump, which leaves out
// the receiver's pauses at the start and the end. Prints both throughputs and ours over sb's.
#include "bench/common/bench_support.h"
#include "engine/messageids.h"
#include "engine/ymodem/ymodemsendctrl.h"
#include "socat_tap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using benchsupport::WaitUntil;

constexpr int kCom = 7;
// Block 0 on the wire is 1 start byte, 2 block-number bytes, 128 bytes of payload and a 2-byte
// CRC: 1 + 2 + 128 + 2 = 133.
constexpr int kHeaderBlockSize = 133;
constexpr int kTimeoutMs = 600000;

// `dataUs` counts only when `ok` is set; otherwise `error` holds the reason for the failure.
struct Trial {
    bool ok = false;
    qint64 dataUs = 0;
    QString error;
};

// One transfer into rb; `send` starts the sender on <dir>/COM7 and returns a clean-up function.
Trial Run(const QString& dir, const QString& name, const QString& file,
          const std::function<std::function<void()>(const QString& com)>& send)
{
    Trial trial;
    const QString rx = dir + QStringLiteral("/rx-") + name;
    // rb runs in its own directory per trial, so the received copy keeps the base name without
    // overwriting the source file.
    QDir().mkpath(rx);
    const QString com = dir + QStringLiteral("/COM%1").arg(kCom);
    const QString tapPath = dir + QStringLiteral("/tap-") + name;
    const QString status = rx + QStringLiteral(".status");
    QProcess socat;
    // socat's -x dump goes to stderr and becomes the tap file; rb's own stderr is sent to rb.log
    // so that it cannot mix into the dump.
    socat.setStandardErrorFile(tapPath);
    socat.setWorkingDirectory(rx);
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-x"), QStringLiteral("PTY,raw,echo=0,link=") + com,
                 QStringLiteral("SYSTEM:rb 2>rb.log; echo $? >%1,pipes").arg(status)});
    if (!socat.waitForStarted(3000) || !WaitUntil([&] { return QFileInfo::exists(com); }, 3000)) {
        trial.error = QStringLiteral("socat did not start");
        return trial;
    }
    std::function<void()> cleanUp = send(com);
    // The shell creates the status file empty and then writes rb's exit code into it, so the wait
    // is for a size above zero, not for mere existence.
    const bool finished = WaitUntil([&] { return QFileInfo(status).size() > 0; }, kTimeoutMs);
    if (cleanUp) {
        cleanUp();
    }
    // socat has to be gone before the tap is read, or the dump could still be growing.
    socat.waitForFinished(3000);
    if (socat.state() != QProcess::NotRunning) {
        socat.kill();
        socat.waitForFinished(3000);
    }
    QFile statusFile(status);
    statusFile.open(QIODevice::ReadOnly);
    const QByteArray code = statusFile.readAll().trimmed();
    QFile sent(file);
    QFile received(rx + QLatin1Char('/') + QFileInfo(file).fileName());
    sent.open(QIODevice::ReadOnly);
    received.open(QIODevice::ReadOnly);
    if (!finished || code != "0" || sent.readAll() != received.readAll()) {
        trial.error = QStringLiteral("rb did not receive the file (status \"%1\")").arg(QString::fromLatin1(code));
        return trial;
    }

    // Data phase: from the first host-to-receiver chunk after block 0 to the EOT.
    qint64 start = -1;
    qint64 end = -1;
    qint64 offset = 0;
    // `offset` is the number of sender bytes before the current chunk. With block 0 split into 100
    // + 33 bytes, the chunks see offsets 0 and 100, and the next one sees 133 and sets `start`.
    for (const wifitest::TapChunk& chunk : wifitest::ReadTap(tapPath)) {
        if (!chunk.leftToRight) {
            continue;
        }
        if (start < 0 && offset >= kHeaderBlockSize) {
            start = chunk.timeUs;
        }
        offset += chunk.bytes.size();
        // Only the first lone EOT byte counts, so an EOT repeated after the receiver's NAK does
        // not lengthen the measured time.
        if (chunk.bytes == QByteArray(1, '\x04') && end < 0) {
            end = chunk.timeUs;
        }
    }
    // `end` stays -1 when no EOT was seen, so this also covers that case; it keeps `dataUs` above
    // zero for the divisions later.
    if (start < 0 || end <= start) {
        trial.error = QStringLiteral("no data phase in the traffic dump");
        return trial;
    }
    trial.dataUs = end - start;
    trial.ok = true;
    return trial;
}

void Report(const char* name, const Trial& trial, qint64 bytes)
{
    if (!trial.ok) {
        std::printf("%-8s failed: %s\n", name, qPrintable(trial.error));
        return;
    }
    // `bytes` is the file size, so block framing lowers the figure: 16777216 bytes in 2000000 us
    // print as 8388608 bytes/s.
    std::printf("%-8s %10.3f s  %12.0f bytes/s\n", name, trial.dataUs / 1e6, bytes / (trial.dataUs / 1e6));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // toInt() gives 0 for text that is not a number, which qMax raises to 1 MiB.
    const int mib = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 16;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    qputenv("EMBERVOX_COM_DIR", dir.path().toLocal8Bit());
    qputenv("EMBERVOX_APP_DIR", dir.path().toLocal8Bit());

    const QString file = dir.filePath(QStringLiteral("big.bin"));
    {
        // The inner scope destroys `out`, which flushes and closes the file before a sender reads
        // it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QByteArray chunk(1 << 20, '\0');
        // The fixed seed gives the same file contents on every run, so results can be compared.
        uint32_t x = 12345;
        for (int m = 0; m < mib; ++m) {
            for (char& c : chunk) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 16);
            }
            out.write(chunk);
        }
    }
    // Widened before the shift: 2048 MiB would already overflow a 32-bit int.
    const qint64 bytes = static_cast<qint64>(mib) << 20;

    const Trial sb = Run(dir.path(), QStringLiteral("sb"), file, [&](const QString& com) -> std::function<void()> {
        auto process = std::make_shared<QProcess>();
        process->setWorkingDirectory(dir.path());
        // `exec` replaces the shell with sb, so kill() in the clean-up reaches sb itself.
        process->start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec sb --ymodem -k big.bin <%1 >%1 2>sb.log").arg(com)});
        // The captured shared pointer keeps the process alive after this callback returns, until
        // Run drops the clean-up function.
        return [process] {
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        };
    });

    const Trial ours = Run(dir.path(), QStringLiteral("ours"), file, [&](const QString&) -> std::function<void()> {
        auto sender = std::make_shared<YmodemSendCtrl>();
        sender->StartWorkerThread(true);
        sender->SetComNum(kCom);
        if (sender->OpenComPort()) {
            sender->PrepareSend(file);
            emit sender->SignalSendMsg(MSG_START_BURN, 0, 0);
        }
        return [sender] { sender->Shutdown(); };
    });

    std::printf("YMODEM-1K, %d MiB into rb over a socat pseudo-terminal, data phase only\n", mib);
    Report("sb", sb, bytes);
    Report("ours", ours, bytes);
    if (sb.ok && ours.ok) {
        // Both sent the same bytes, so the inverse ratio of times is the ratio of throughputs: 3 s
        // for sb against 2 s for ours prints 1.500.
        std::printf("ours / sb = %.3f\n", static_cast<double>(sb.dataUs) / static_cast<double>(ours.dataUs));
    }
    return sb.ok && ours.ok ? 0 : 1;
}
