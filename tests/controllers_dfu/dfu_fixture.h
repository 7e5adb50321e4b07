#pragma once
// Shared pieces of the DFU engine and controller tests: an in-process bench of simulated boards (USB
// bus, HID bus, device services), a recording engine host, image rows written to files, and a time-out
// table with every wait shrunk.
#include "controllers/dfu/dfuhost.h"
#include "engine/timeouttable.h"
#include "foundation/records.h"
#include "sim/simdfuboard.h"
#include "sim/simhid.h"
#include "sim/simusbbus.h"
#include "sim/simusbservices.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

namespace dfutest {

QByteArray Pattern(int length, int seed);

// The boards of a test on buses of their own, installed as the process's USB, HID and device services.
class SimBench {
public:
    SimBench();
    ~SimBench();
    SimBench(const SimBench&) = delete;
    SimBench& operator=(const SimBench&) = delete;

    std::shared_ptr<platform::sim::SimDfuBoard> AddBoard(const platform::sim::SimDfuBoardConfig& config);
    // Installs the device services (hub-port cycles reach the boards); off by default.
    void UseDeviceServices();

    platform::sim::SimUsbBus bus;
    platform::SimHidBackend hid;
    platform::sim::SimUsbDeviceServices services;

private:
    std::vector<std::shared_ptr<platform::sim::SimDfuBoard>> boards_;
    bool servicesInstalled_ = false;
};

// A board of the given start mode with a small flash, quick to reboot.
platform::sim::SimDfuBoardConfig Board(platform::sim::SimDfuBoardConfig::Mode start, const QString& serial,
                                       uint8_t port = 1);
platform::sim::BenchFault Fault(const QString& text);
UsbDeviceInfo BoardIdentity(const platform::sim::SimDfuBoardConfig& config);

// Every wait of the family shrunk.
TimeoutTable FastTimeouts();

// A recording host for the engine alone.
class FakeHost : public DfuHost {
public:
    DfuSettings Settings() const override { return settings; }
    UsbDeviceInfo& Target() override { return target; }
    UsbDeviceInfo& Saved() override { return saved; }
    int Delay(const DfuDelay::Delay& delay) const override { return DfuDelay::Of(timeouts, delay); }
    QString WorkerName() const override { return QStringLiteral("test"); }
    void PrintLine(const QString& text) override;
    void SetResult(int code) override { results.append(code); }
    void Fail(int code) override { failures.append(code); results.append(code); }
    void Post(long msgId) override { posts.append(msgId); }
    void SetConnected(bool value) override { connected = value; }
    void AddProgress(int bytes) override { progress += bytes; }
    bool Pause(int ms) override;
    bool StopRequested() const override { return stop.load(); }

    QString Text() const;

    DfuSettings settings;
    UsbDeviceInfo target;
    UsbDeviceInfo saved;
    TimeoutTable timeouts = FastTimeouts();
    QStringList printed;
    QList<int> results;
    QList<int> failures;
    QList<long> posts;
    bool connected = false;
    qint64 progress = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> stopAfterPauses{-1};  // > 0: the stop flag goes up after that many pauses

private:
    mutable QMutex mutex_;
};

struct ImageRow {
    QString name;
    uint32_t address = 0;
    int size = 0;
    int type = 1;  // 0 a loader
};

// Writes each row's pattern to a file in `dir` and gives the rows numbered from 0.
QMap<int, BinFileInfo> WriteRows(const QString& dir, const QList<ImageRow>& rows);

}  // namespace dfutest
