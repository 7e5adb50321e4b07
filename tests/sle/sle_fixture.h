#pragma once
// The SLE controller in a thread of its own, as its owners run it, against the simulated dongle and
// board of a bench written by the test.
#include "common/test_support.h"
#include "controllers/sle/burnctrlsle.h"
#include "foundation/mythread.h"
#include "sim/simsledongle.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace sletest {

// What the controller reported, collected on the test's thread.
class Recorder : public QObject {
    Q_OBJECT
public:
    QStringList texts;
    QList<double> progress;
    QList<bool> connects;
    QList<QVector<SleDeviceInfo>> deviceLists;
    QList<int> ended;
    int openFails = 0;
    // Set for each text: whether the connected board had its finish command by then.
    QList<bool> finishedAtText;

    QString AllText() const { return texts.join(QString()); }
    int Count(const QString& text) const;
};

class SleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // DFU_CONFIG keys (and any other groups) of the chip's config.ini.
    void WriteChipConfig(const QByteArray& content);
    // Installs the bench; the dongle section must be named [dongle].
    void InstallBench(const QByteArray& text);
    std::shared_ptr<platform::sim::SimSleDongle> Dongle() const;
    std::shared_ptr<platform::sim::SimOtaBoard> Board(int index = 0) const;
    // The controller, in its thread, with shrunk waits; command-line mode ends through the exit hook.
    void MakeController(bool cmdMode);
    void Send(long msg, WPARAM w = 0, LPARAM l = 0);
    void SetFiles(const BinFileMap& files);
    // A package file holding the images at their offsets; rows for them.
    BinFileMap WritePackage(const QList<QByteArray>& images, const QList<int>& offsets, const QString& name = QStringLiteral("fw.bin"));
    static QByteArray Pattern(int size, int seed);
    // Waits for the exit request of a command-line run; returns it or 9999.
    int WaitExit(int timeoutMs = 20000);
    bool WaitText(const QString& text, int timeoutMs = 20000);
    QList<int> ExitCodes() const;
    QStringList JournalEvents(const QString& path, const QString& event) const;
    static SleDeviceInfo Device(const char* address, uint8_t type = 0);

    testsupport::TempAppDir app;
    QString bench;
    Recorder rec;
    std::unique_ptr<MyThreadClass::MyThread> thread;
    std::unique_ptr<BurnCtrlSleClass::BurnCtrlSle> ctrl;
    TimeoutTable timings;

private:
    mutable std::mutex exitMutex_;
    QList<int> exitCodes_;
};

}  // namespace sletest
