/*
 * Stands in for a real BurnCtrl so that a test can run the command-line driver without a device. A
 * test registers the fake with the factory, lets the driver create it, and reaches the newest
 * instance through a static pointer. The overrides do no burning: they count calls and keep
 * arguments, in atomics where the worker thread may be the caller. The accessors at the end read
 * the base class's own settings back.
 */
#pragma once
// A controller that records what the command-line driver hands it and which messages reach its worker.
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"

#include <QThread>
#include <atomic>
#include <memory>

class FakeBurnCtrl : public BurnCtrl {
public:
    explicit FakeBurnCtrl(int chipType) : BurnCtrl(chipType)
    {
        // Reading the table first keeps the other timeouts as the base class set them; only the
        // exit delay drops to 1 ms.
        TimeoutTable table = GetTimeoutTable();
        table.exitAppDelayMs = 1;
        SetTimeoutTable(table);
        last = this;
    }
    ~FakeBurnCtrl() override
    {
        // Done here rather than left to the base destructor, because the overrides and counters
        // still exist at this point.
        Shutdown();
        // A newer fake may have taken the pointer over, and destroying an older one must not clear
        // it.
        if (last == this) {
            last = nullptr;
        }
    }

    static inline FakeBurnCtrl* last = nullptr;
    // Shared by all instances and kept between tests, so a test that sets it to false has to set
    // it back.
    static inline bool openSucceeds = true;

    // Makes the factory give fakes for these families (and nothing for the others asked to be empty).
    static void Register(std::initializer_list<ControllerKind> kinds)
    {
        for (ControllerKind kind : kinds) {
            BurnCtrlFactory::RegisterCreator(kind, [](int chipType) { return new FakeBurnCtrl(chipType); });
        }
    }
    static void Unregister(std::initializer_list<ControllerKind> kinds)
    {
        for (ControllerKind kind : kinds) {
            BurnCtrlFactory::RegisterCreator(kind, nullptr);
        }
    }

    bool OpenComPort() override
    {
        ++opens;
        return openSucceeds;
    }
    void StartConnect() override
    {
        // thread() is the thread the object lives in, so the flag is true only for a call made on
        // another one. It is stored before the counter rises, so whoever sees the new count also
        // sees the flag.
        connectOnWorker = QThread::currentThread() != thread();
        ++connects;
    }
    void EraseAll() override { ++erases; }
    void SlotExport(WPARAM request) override
    {
        // The message carries a heap pointer whose ownership passes to the receiver; the copy
        // outlives it. Read exportRequest only after exports has risen, as it is not atomic
        // itself.
        std::unique_ptr<McuRangeRequest> owned(reinterpret_cast<McuRangeRequest*>(request));
        exportRequest = *owned;
        ++exports;
    }
    void InitBurnCmd() override { ++inits; }
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override
    {
        built = files;
        ++builds;
    }

    std::atomic<int> opens{0};
    std::atomic<int> connects{0};
    std::atomic<bool> connectOnWorker{false};
    std::atomic<int> erases{0};
    std::atomic<int> exports{0};
    McuRangeRequest exportRequest;
    int inits = 0;
    int builds = 0;
    BinFileMap built;

    // What the driver set, read back.
    const QVector<BinFileInfo>& AllImages() const { return binFileVector; }
    QString Version() const { return versionText; }
    bool ResetAfterBurn() const { return resetAfterBurn; }
    bool PassiveConnect() const { return passiveConnect; }
    int BaudRate() const { return baudRate; }
    int StopBits() const { return stopBits; }
    QString FilePath0() const { return filePathMap.value(0); }
    bool IsExport() const { return isExport; }
    QString ExportTarget() const { return exportTarget; }
    int ConnectTimeout() const { return connectTimeoutMs; }
};
