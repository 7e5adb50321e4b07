#pragma once
// An MCU controller on its worker thread in front of a simulated burn library with two MCU boards:
// "mcu3" answers COM3, USB in all four modes and the debugger targets, "mcu4" answers COM4. Both have
// a 256 KiB main area at 0x08000000, an info area behind it and a parameter area at 0x0803F800.
#include "common/signal_record.h"
#include "common/test_support.h"
#include "controllers/mcu/burnctrlmcu.h"
#include "sim/simburnlib.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mcutest {

constexpr uint32_t kMainStart = 0x08000000;
constexpr uint32_t kMainSizeKiB = 256;
constexpr uint32_t kInfoStart = 0x08040000;
constexpr uint32_t kParamStart = 0x0803F800;
constexpr int kChipCode = 0x20001;

QByteArray Pattern(int size, int seed);

struct TestImage {
    QString name;
    int type;
    uint32_t address;
    QByteArray bytes;
};

// What one controller emitted.
struct Recorder {
    explicit Recorder(BurnCtrl* ctrl);
    QStringList Logs() const;
    QString AllLogs() const;
    QStringList LogsIn(Qt::GlobalColor colour) const;
    QStringList Tips() const;  // "title|text"
    QList<int> Results() const;  // SignalNotifyState kind 3, in order
    QList<bool> ConnectStates() const;
    QList<int> ProgressValues() const;

    testsupport::SignalRecord log;
    testsupport::SignalRecord tips;
    testsupport::SignalRecord states;
    testsupport::SignalRecord connectStatus;
    testsupport::SignalRecord chipIds;
    testsupport::SignalRecord progress;
    testsupport::SignalRecord finished;
    testsupport::SignalRecord failed;
    testsupport::SignalRecord exportOk;
    testsupport::SignalRecord exportFailed;
    testsupport::SignalRecord parameters;
    testsupport::SignalRecord infoParameters;
    testsupport::SignalRecord disconnect;
};

class McuFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:  // the helpers serve table rows too
    // The two boards, with these extra keys each (a fresh journal each time).
    void MakeBench(const QMap<QString, QString>& mcu3Keys = {}, const QMap<QString, QString>& mcu4Keys = {});
    // A controller set up as the MCU window sets it before connecting and burning.
    std::unique_ptr<EmbervoxSpace::BurnCtrlMcu> MakeCtrl(int connectType = 0, const QString& com = QStringLiteral("COM3"),
                                                         int chipCode = kChipCode);
    // Runs fn on the controller's worker thread and waits for it.
    static void OnWorker(BurnCtrl* ctrl, const std::function<void()>& fn);
    // 1303 run synchronously; true when the device is open afterwards.
    bool Connect(EmbervoxSpace::BurnCtrlMcu* ctrl);

    QString WriteFile(const QString& name, const QByteArray& bytes) const;
    // One plain image row.
    QMap<int, BinFileInfo> Plain(const QString& path, uint32_t address) const;
    // The images in one package file behind a header; the rows of its entries.
    QMap<int, BinFileInfo> Package(const QList<TestImage>& images, const QString& file = QStringLiteral("pkg.fwpkg")) const;

    QByteArray Flash(const QString& board = QStringLiteral("mcu3")) const;
    QByteArray FlashAt(uint32_t address, int length, const QString& board = QStringLiteral("mcu3")) const;
    QList<QJsonObject> Journal(const QString& event = QString(), const QString& board = QStringLiteral("mcu3")) const;
    // The events of the journal in order (calls and board events), for sequence checks.
    QStringList Events(const QString& board = QStringLiteral("mcu3")) const;
    // SendCmd commands in order, as hex.
    QStringList Commands(const QString& board = QStringLiteral("mcu3")) const;
    QString JtagFolder() const;

    std::unique_ptr<testsupport::TempAppDir> appDir;
    QTemporaryDir dir;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<platform::ScopedBurnLibrary> libScope;
};

}  // namespace mcutest
