/*
 * Puts simulated USB and HID boards behind the platform's process-wide backends, so that the code
 * under test reaches them through its ordinary calls. A test makes a bench, adds boards built from
 * a config, and drives the engine through a host that records what it is told. The backends point
 * into the bench, so it must outlive whatever still uses them. The pattern bytes are computed, so
 * a test can work out again what a board's flash should hold.
 */
#include "dfu_fixture.h"

#include "platform/hid.h"
#include "platform/usb.h"
#include "platform/usbdevices.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

namespace dfutest {

using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;

// The i / 251 term keeps equal-sized blocks from looking alike: with seed 3, byte 0 is 21, while
// byte 4096 is 37 and would also be 21 without it. A block written twice or in the wrong place
// therefore shows.
QByteArray Pattern(int length, int seed)
{
    QByteArray b(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        b[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return b;
}

SimBench::SimBench()
{
    platform::SetUsbBackend(&bus);
    platform::SetHidBackend(&hid);
}

SimBench::~SimBench()
{
    // A test may still hold a pointer to a board, so emptying boards_ need not end it. Each one is
    // disconnected while the buses it was created on still exist.
    for (const auto& board : boards_) {
        board->Disconnect();
    }
    if (servicesInstalled_) {
        platform::SetUsbDeviceServices(nullptr);
    }
    platform::SetHidBackend(nullptr);
    platform::SetUsbBackend(nullptr);
}

std::shared_ptr<SimDfuBoard> SimBench::AddBoard(const SimDfuBoardConfig& config)
{
    auto board = SimDfuBoard::Create(config, &bus, &hid);
    services.AddBoard(board);
    boards_.push_back(board);
    return board;
}

void SimBench::UseDeviceServices()
{
    platform::SetUsbDeviceServices(&services);
    servicesInstalled_ = true;
}

SimDfuBoardConfig Board(SimDfuBoardConfig::Mode start, const QString& serial, uint8_t port)
{
    SimDfuBoardConfig c;
    c.name = serial;
    c.serial = serial;
    c.start = start;
    c.flashSize = 0x40000;
    c.reenumerateMs = 5;
    c.ports = {port};
    return c;
}

platform::sim::BenchFault Fault(const QString& text)
{
    platform::sim::BenchFault f;
    // A text that does not parse marks the test failed but does not end it; the fault is returned
    // all the same.
    EXPECT_TRUE(platform::sim::ParseBenchFault(text, f)) << text.toStdString();
    return f;
}

UsbDeviceInfo BoardIdentity(const SimDfuBoardConfig& config)
{
    UsbDeviceInfo i;
    i.vid = config.vid;
    i.pid = config.pid;
    i.usagePage = config.usagePage;
    i.usage = config.usage;
    return i;
}

TimeoutTable FastTimeouts()
{
    TimeoutTable t;
    // The HID waits end as soon as the report is taken or the reply comes; their bound only stops a
    // board that never answers, and the simulated board answers from its own thread, late when the
    // machine is loaded: they stay long.
    const QList<QPair<const char*, int>> delays = {
        {"dfu.hidWriteWait", 5000}, {"dfu.hidReplyWait", 5000},    {"dfu.hidReplyRetry", 1},
        {"dfu.hidOpenRetry", 5},    {"dfu.statusTimeout", 400},    {"dfu.openRetry", 2},
        {"dfu.reprobeWait", 20},    {"dfu.reconnectPause", 150},    {"dfu.searchInterval", 10},
        {"dfu.manifestRepoll", 5},  {"dfu.appReturnCheck", 10},    {"dfu.exitWait", 10},
        {"dfu.frameStatusTimeout", 400}, {"dfu.boardGoneAfter", 1000},
    };
    for (const auto& d : delays) {
        t.familyDelays.insert(QString::fromLatin1(d.first), d.second);
    }
    t.eraseMs = 400;
    t.exitAppDelayMs = 10;
    return t;
}

void FakeHost::PrintLine(const QString& text)
{
    QMutexLocker lock(&mutex_);
    printed.append(text);
}

QString FakeHost::Text() const
{
    QMutexLocker lock(&mutex_);
    return printed.join(QLatin1Char('\n'));
}

bool FakeHost::Pause(int ms)
{
    // With 3, two pauses run normally and the third raises the flag and returns false without
    // waiting. The count then rests at 0, so it fires once.
    if (stopAfterPauses > 0 && --stopAfterPauses == 0) {
        stop = true;
    }
    // A negative time becomes 0 here, because a deadline timer given -1 never expires.
    QDeadlineTimer deadline(qMax(ms, 0));
    for (;;) {
        if (stop) {
            return false;
        }
        // The time left is read once: read again after the test, it may have run out in between, and a
        // negative time turned unsigned sleeps for ever.
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            return true;
        }
        // Sleeps of at most 2 ms let a stop raised by another thread end a long pause early.
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(2, left)));
    }
}

QMap<int, BinFileInfo> WriteRows(const QString& dir, const QList<ImageRow>& rows)
{
    QMap<int, BinFileInfo> map;
    int seed = 1;
    for (const ImageRow& row : rows) {
        const QString path = QDir(dir).filePath(row.name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Seeds count from 1 in each call, so the row at index k holds Pattern(size, k + 1).
        f.write(Pattern(row.size, seed++));
        f.close();
        BinFileInfo info;
        info.filePath = path;
        info.fileName = row.name;
        info.fileIndex = QStringLiteral("0");
        info.fileSize = QString::number(row.size);
        info.burnAddr = QStringLiteral("0x") + QString::number(row.address, 16);
        info.burnSize = QString::number(row.size);
        info.fileType = row.type;
        map.insert(map.size(), info);
    }
    return map;
}

}  // namespace dfutest
