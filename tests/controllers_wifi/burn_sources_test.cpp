// The bytes a Wi-Fi burn sends and checks are those of its package as the burn began, against the board
// simulator: the serial stage of a two-stage controller sends the sources its owner handed it and never
// reads the file; a run that only checks hashes (chip type 7) compares the board with the package as
// the run took it.
#include "boardsim_fixture.h"

#include "foundation/burnsources.h"
#include "foundation/fwpkg_writer.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

using wifitest::Link;

class BurnSourcesOfARun : public wifitest::BoardFixture {
protected:
    // The package rewritten in place with the same layout and other bytes; the new images in order.
    QList<QByteArray> RebuildInPlace(const wifitest::Package& package, const QList<wifitest::PackagePart>& parts)
    {
        BinFileMap table;
        QList<QByteArray> contents;
        int seed = 41;
        for (const wifitest::PackagePart& part : parts) {
            const QByteArray bytes = wifitest::PatternBytes(part.size, seed++);
            BinFileInfo info = wifitest::ImageRecord(WriteFile(QStringLiteral("new-") + QString::fromLatin1(part.name), bytes),
                                                     QString::fromLatin1(part.name), 0, part.size, part.type);
            info.burnAddr = QStringLiteral("0x%1").arg(part.address, 0, 16);
            table.insert(table.size(), info);
            contents << bytes;
        }
        EXPECT_TRUE(CreateFwpkg(table, package.path, table.first().filePath));
        return contents;
    }
};

// The owner took the board's sources and handed them in; the file is gone since. The stage sends its
// loader from them and switches the board on, taking nothing of its own.
TEST_F(BurnSourcesOfARun, AStageSendsTheSourcesItWasHandedAndNeverReadsTheFile)
{
    const wifitest::Package package = MakePackage({{"loader.bin", 0x0, 3000, 0}, {"app.bin", 0x10000, 5000, 1}});
    auto handed = std::make_shared<BurnSources>();
    QString error;
    ASSERT_TRUE(handed->Take(package.Map(), error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(package.path));
    ctrl->SetIsSubCtrl(true);
    ctrl->SetStageIndex(0);
    ctrl->SetAutoBurn(true);
    ctrl->BuildBurnCmdList(package.Map());
    ctrl->SetBurnSources(handed);
    ASSERT_TRUE(Open(Link::Pty)) << sim.Errors().constData();
    Connect();
    ASSERT_TRUE(testsupport::WaitFor([&] { return reports->switchDfu > 0; }, 20000)) << reports->AllText().toStdString();
    EXPECT_EQ(testsupport::ReadAll(Path(QStringLiteral("ram/loader.bin"))), package.contents.at(0));
    EXPECT_FALSE(reports->AllText().contains(QStringLiteral("Cannot open"))) << reports->AllText().toStdString();
    EXPECT_FALSE(reports->results.contains(16u));
}

// Chip type 7 checks the hashes of images it does not burn: the run takes them as it begins, so a
// package rebuilt in place after its list was made is compared as it is then.
class HashOnlyRun : public BurnSourcesOfARun {
protected:
    HashOnlyRun() { chipType = 7; }
};

TEST_F(HashOnlyRun, TheBoardIsComparedWithThePackageAsTheRunTookIt)
{
    const QList<wifitest::PackagePart> parts = {{"app.bin", 0x10000, 5000, 1}, {"nv.bin", 0x20000, 3000, 1}};
    const wifitest::Package package = MakePackage(parts);
    ctrl->SetAutoBurn(true);
    ctrl->SetCheckHash(true);
    ctrl->SetCheckHashList({QStringLiteral("app.bin"), QStringLiteral("nv.bin")});
    ctrl->SetBinFileList(package.entries);
    ctrl->BuildBurnCmdList(package.Map());
    const QList<QByteArray> now = RebuildInPlace(package, parts);
    QByteArray flash(1 << 20, '\xFF');
    for (int i = 0; i < parts.size(); ++i) {
        flash.replace(static_cast<int>(parts[i].address), parts[i].size, now.at(i));
    }
    WriteFile(QStringLiteral("flash.bin"), flash);
    ASSERT_TRUE(Open(Link::Pty)) << sim.Errors().constData();
    Connect();
    EXPECT_EQ(ResultAfterBurn(), 0) << reports->AllText().toStdString();
    EXPECT_EQ(reports->AllText().count(QStringLiteral("check hash successful.")), 2) << reports->AllText().toStdString();
    EXPECT_TRUE(Events(QStringLiteral("burn")).isEmpty());
}

}  // namespace
