#pragma once
// A network boot controller on its worker thread, in front of a simulated burn library with one
// U-Boot board on COM7 (USB ids 0x12d1/0x3a11; partitions boot, kernel, rootfs), and a package file
// holding the images at offsets as a firmware package does.
#include "common/signal_record.h"
#include "common/test_support.h"
#include "controllers/ulvo/burnctrlulvo.h"
#include "sim/simburnlib.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace ulvotest {

struct TestImage {
    QString name;
    int type;
    QString burnAddr;  // as the package holds it
    QByteArray bytes;
};

QByteArray Pattern(int size, int seed);

// What one controller emitted.
struct Recorder {
    explicit Recorder(BurnCtrl* ctrl);
    QString AllText() const;
    int Ends() const { return finished.count() + failed.count(); }

    testsupport::SignalRecord texts;
    testsupport::SignalRecord finished;
    testsupport::SignalRecord failed;
    testsupport::SignalRecord range;
};

class UlvoFixture : public ::testing::Test {
protected:
    static constexpr int kVid = 0x12d1;
    static constexpr int kPid = 0x3a11;

    void SetUp() override;
    void TearDown() override;

    // The board "uboot7" with these keys over the defaults.
    void MakeBench(const QMap<QString, QString>& keys = {});
    // A controller for COM7 with shrunk pauses and working settings: server 192.168.1.10, board
    // 192.168.1.11/255.255.254.0/192.168.1.1, areas boot (1), kernel (2), rootfs (4) with mask 6.
    std::unique_ptr<EmbervoxSpace::BurnCtrlUlvo> MakeCtrl(int chipType = 26);
    QMap<int, BinFileInfo> Package(const QList<TestImage>& images);
    // Boot spec, both boot files and four partition images of types 45, 46, 48 and 1.
    QList<TestImage> RoadImages() const;

    // The window's start: cancel 0, the list, empty flash, message 1303.
    void Start(EmbervoxSpace::BurnCtrlUlvo* ctrl, const QMap<int, BinFileInfo>& list, bool emptyFlash);
    bool WaitEnd(const Recorder& rec, int timeoutMs = 15000);

    QByteArray Flash() const;
    QList<QJsonObject> Journal(const QString& event = QString()) const;
    // The journal without the callback registration every controller makes when it is built: what
    // reached a device or the board.
    QList<QJsonObject> BoardCalls() const;
    // Every journal line, for failure messages.
    QString JournalText() const;
    // The text of every SendBytes call, in order.
    QStringList ConsoleLines() const;
    QString SavedEnvironmentFile() const;
    QString WorkFolder() const;
    // The folder of a run's copies that `file` lies in, directly below WorkFolder() (each run copies
    // into a folder of its own there); empty when it lies anywhere else.
    QString RunFolderOf(const QString& file) const;
    // The codes a command-line run asked to end the program with.
    QList<int> ExitCodes() const;

    std::unique_ptr<testsupport::TempAppDir> appDir;
    QTemporaryDir dir;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<platform::ScopedBurnLibrary> libScope;
    QList<int> exitCodes;
};

}  // namespace ulvotest
