#pragma once
// A serial library controller on its worker thread, in front of a simulated burn library with boards
// on COM7 and COM8, and a "package" file holding the images at offsets as a firmware package does.
#include "common/signal_record.h"
#include "common/test_support.h"
#include "controllers/seriallib/burnctrlz9.h"
#include "sim/simburnlib.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace z9test {

struct TestImage {
    QString name;
    int type;
    uint32_t address;
    QByteArray bytes;
};

QByteArray Pattern(int size, int seed);

// What one controller emitted.
struct Recorder {
    explicit Recorder(BurnCtrl* ctrl);
    QStringList Texts() const;
    QString AllText() const;
    QList<int> Results() const;  // SignalNotifyState kind 3, in order
    QList<int> ProgressValues() const;

    testsupport::SignalRecord texts;
    testsupport::SignalRecord states;
    testsupport::SignalRecord progress;
    testsupport::SignalRecord finished;
    testsupport::SignalRecord failed;
    testsupport::SignalRecord openFailed;
    testsupport::SignalRecord eraseOk;
    testsupport::SignalRecord eraseFailed;
    testsupport::SignalRecord exportOk;
    testsupport::SignalRecord exportFailed;
};

class Z9Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Boards "board7" (COM7) and "board8" (COM8) with these extra keys each.
    void MakeBench(const QMap<QString, QString>& board7Keys = {}, const QMap<QString, QString>& board8Keys = {});
    std::unique_ptr<BurnCtrlZ9Class::BurnCtrlZ9> MakeCtrl(int chipType = 9, int com = 7);
    // Writes the images into one package file; returns the burn list of its entries.
    QMap<int, BinFileInfo> Package(const QList<TestImage>& images, const QString& file = QStringLiteral("pkg.fwpkg"));
    // The usual package: loader, an image of each flash type and a skipped one.
    QList<TestImage> RoadImages() const;

    void Start(BurnCtrl* ctrl);
    bool WaitResult(const Recorder& rec, int code, int timeoutMs = 10000);

    QByteArray Flash(const QString& board = QStringLiteral("board7")) const;
    QList<QJsonObject> Journal(const QString& event = QString(), const QString& board = QStringLiteral("board7")) const;
    QString WorkFolder(int com = 7) const;
    // The folder of a run's copies that `file` lies in, directly below WorkFolder(com) (each run copies
    // into a folder of its own there); empty when it lies anywhere else.
    QString RunFolderOf(const QString& file, int com = 7) const;

    std::unique_ptr<testsupport::TempAppDir> appDir;
    QTemporaryDir dir;
    std::unique_ptr<platform::sim::SimBurnLibrary> lib;
    std::unique_ptr<platform::ScopedBurnLibrary> libScope;
};

}  // namespace z9test
