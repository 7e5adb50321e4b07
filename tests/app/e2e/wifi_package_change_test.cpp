// End to end: the package file of a command-line Wi-Fi burn changes while the program runs against the
// board simulator. A change while the first image is under way (the board paced, the change made once
// the program's progress passes 30 % of that image) never reaches the board: the burn passes and the
// flash holds the package as it was when the burn began. A file that cannot be taken when the burn
// begins (the board held out until the change is made) fails the burn before the board is written to,
// naming the file and why, before the failure block and in the burn record; so does a package rebuilt
// between the program's check and the burn with anything that decides what is sent changed (two entries
// of one name swapped, an image moved, a burn size grown), and a plain file rebuilt longer.
#include "../programrun.h"
#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 7;
const QByteArray kRule(54, '=');
const QByteArray kSuccessBlock = kRule + "\nAll images burnt successfully.\n" + kRule + "\n";
const QByteArray kFailureBlock = kRule + "\nImages burn failed\n" + kRule + "\n";
constexpr int kFailedToOpenImage = 16;
// Bounds that only stop a hang: a loaded machine running the sanitizer build is slow, never stuck.
constexpr int kRunBoundMs = 120000;
constexpr int kStepBoundMs = 60000;

// The package: a loader, a first image that takes about two seconds on the paced line, a last image.
const QList<programrun::PackageImage> kImages = {
    {QStringLiteral("loader.bin"), 0x0, 6144, 0},
    {QStringLiteral("app.bin"), 0x10000, 163840, 1},
    {QStringLiteral("nv.bin"), 0x80000, 40960, 1},
};
// Another package, of another layout, that replaces it.
const QList<programrun::PackageImage> kOtherImages = {
    {QStringLiteral("loader.bin"), 0x0, 4096, 0},
    {QStringLiteral("app.bin"), 0x20000, 90000, 1},
};
// 921600 baud: 92160 bytes a second each way.
constexpr int kLineRate = 92160;
// The program's progress (of the whole burn, loader included) at 30 % of the first image, and where
// that image ends.
constexpr double kThirtyPercentOfFirstImage = 100.0 * (6144 + 0.3 * 163840) / (6144 + 163840 + 40960);
constexpr double kEndOfFirstImage = 100.0 * (6144 + 163840) / (6144 + 163840 + 40960);

// What happens to the package file.
enum class Change { OverwrittenInPlace, LastImageByteFlipped, OtherPackageRenamedOver, Deleted, TruncatedTo1000, FolderInItsPlace };

struct Row {
    const char* name;
    Change change;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class WifiPackageChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        ASSERT_TRUE(QDir().mkpath(work.path() + QStringLiteral("/images")));
        ASSERT_TRUE(QDir().mkpath(work.path() + QStringLiteral("/other")));
        package = work.path() + QStringLiteral("/fw.fwpkg");
        ASSERT_TRUE(programrun::WritePackage(kImages, work.path() + QStringLiteral("/images"), package));
        original = testsupport::ReadAll(package);
        flash = work.path() + QStringLiteral("/flash.bin");
        journal = work.path() + QStringLiteral("/journal.jsonl");
    }

    void TearDown() override
    {
        for (QProcess* process : {&program, &board}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    // The board simulator on COM7, its board swapped through its standard input.
    void StartBoard(const QStringList& extra)
    {
        const QStringList args = QStringList{QStringLiteral("--pty-link"), comDir.path() + QStringLiteral("/COM%1").arg(kCom),
                                             QStringLiteral("--chip"), QStringLiteral("3"), QStringLiteral("--flash-size"),
                                             flashSize, QStringLiteral("--flash-file"), flash, QStringLiteral("--log"),
                                             journal, QStringLiteral("--control")} +
                                 extra;
        ASSERT_TRUE(testsupport::StartSimulator(board, QStringLiteral(BOARDSIM_EXECUTABLE), args).startsWith("READY"))
            << board.readAllStandardError().constData();
    }

    // "unplug" or "plug", acknowledged by the simulator.
    bool SwapBoard(const QByteArray& command, const QByteArray& acknowledgement)
    {
        board.write(command + "\n");
        QByteArray said;
        return testsupport::WaitFor(
            [&] {
                said += board.readAllStandardOutput();
                return said.contains(acknowledgement);
            },
            kStepBoundMs);
    }

    void StartProgram(const QStringList& extra = {})
    {
        program.setProcessEnvironment(programrun::Environment(app.path(), comDir.path()));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                      QStringList{QStringLiteral("-console"), QStringLiteral("-chiptype:wifi3"), QStringLiteral("-com:%1").arg(kCom),
                                  QStringLiteral("-timeout:60000"), QStringLiteral("-bin:") + package} +
                          extra);
    }

    // Reads the program's output until `seen` holds for it; false when the program ended first.
    bool WaitForOutput(const std::function<bool(const QByteArray&)>& seen)
    {
        return testsupport::WaitFor(
            [&] {
                out += program.readAll();
                return seen(out) || program.state() == QProcess::NotRunning;
            },
            kRunBoundMs) &&
               seen(out);
    }

    // The highest progress the program has printed, in percent.
    static double Progress(const QByteArray& output)
    {
        static const QRegularExpression line(QStringLiteral("progress\\[([0-9.]+)%\\]"));
        double highest = 0;
        auto it = line.globalMatch(QString::fromLatin1(output));
        while (it.hasNext()) {
            highest = std::max(highest, it.next().captured(1).toDouble());
        }
        return highest;
    }

    int Finish()
    {
        EXPECT_TRUE(testsupport::WaitFor([&] { return program.state() == QProcess::NotRunning; }, kRunBoundMs))
            << out.constData();
        out += program.readAll();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    void MakeChange(Change change)
    {
        QFile file(package);
        switch (change) {
        case Change::OverwrittenInPlace: {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray other = original;
            for (char& b : other) {
                b = static_cast<char>(~b);
            }
            ASSERT_EQ(file.write(other), other.size());
            break;
        }
        case Change::LastImageByteFlipped: {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const qint64 at = original.size() - 16 - kImages.last().size / 2;  // each image is followed by 16 zeros
            ASSERT_TRUE(file.seek(at));
            const char flipped = static_cast<char>(~original.at(static_cast<int>(at)));
            ASSERT_EQ(file.write(&flipped, 1), 1);
            break;
        }
        case Change::OtherPackageRenamedOver: {
            const QString other = work.path() + QStringLiteral("/other.fwpkg");
            ASSERT_TRUE(programrun::WritePackage(kOtherImages, work.path() + QStringLiteral("/other"), other));
            ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(package).constData()), 0);
            break;
        }
        case Change::Deleted:
            ASSERT_TRUE(file.remove());
            break;
        case Change::TruncatedTo1000:
            ASSERT_TRUE(file.resize(1000));
            break;
        case Change::FolderInItsPlace:
            ASSERT_TRUE(file.remove());
            ASSERT_TRUE(QDir().mkpath(package));
            break;
        }
    }

    // The board's flash holds the images in `folder` at their addresses (cmp).
    void ExpectFlashHolds(const QList<programrun::PackageImage>& images, const QString& folder)
    {
        for (const programrun::PackageImage& image : images.mid(1)) {
            EXPECT_TRUE(programrun::SameBytesAt(folder + QLatin1Char('/') + image.name, flash, image.address, image.size))
                << image.name.toStdString();
        }
    }

    // The run failed with 16 once the board had answered, before anything was written to it: the
    // reason names the package and says `why`, on its own line before the failure block, which ends
    // the run, and in the run's one record.
    void ExpectFailedBeforeTheBoard(const QString& why)
    {
        const int status = Finish();
        EXPECT_EQ(status, kFailedToOpenImage) << out.constData();
        const QString shown = QDir::toNativeSeparators(package);
        const QRegularExpression reason(QStringLiteral("\n([^\n]*%1[^\n]*%2[^\n]*)\n")
                                            .arg(QRegularExpression::escape(shown), QRegularExpression::escape(why)));
        const QRegularExpressionMatch match = reason.match(QString::fromUtf8(out));
        ASSERT_TRUE(match.hasMatch()) << out.constData();
        EXPECT_TRUE(out.endsWith(kFailureBlock)) << out.constData();
        EXPECT_LT(out.indexOf(match.captured(1).toUtf8()), out.indexOf(kFailureBlock));
        const QString records = Records();
        EXPECT_EQ(records.count(QStringLiteral("烧写结果：")), 1) << records.toStdString();
        EXPECT_TRUE(records.contains(QStringLiteral("烧写结果：失败，16\n失败原因：") + match.captured(1)))
            << records.toStdString();
        // The board answered the handshake and got nothing more: no transfer, no burn command.
        const QByteArray events = testsupport::ReadAll(journal);
        EXPECT_TRUE(events.contains("\"ev\":\"answer\"")) << events.constData();
        EXPECT_FALSE(events.contains("\"ev\":\"block0\"")) << events.constData();
        EXPECT_FALSE(events.contains("\"ev\":\"burn\"")) << events.constData();
    }

    QString Records() const
    {
        QString text;
        for (const QString& name : QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files)) {
            text += QString::fromUtf8(testsupport::ReadAll(app.path() + QStringLiteral("/optLog/") + name));
        }
        return text;
    }

    QString flashSize = QStringLiteral("1M");
    QTemporaryDir app;
    QTemporaryDir comDir;
    QTemporaryDir work;
    QString package;
    QByteArray original;
    QString flash;
    QString journal;
    QProcess board;
    QProcess program;
    QByteArray out;
};

// ---- A change while the first image is under way -------------------------------------------------------

class WifiPackageChangedInTheBurn : public WifiPackageChange, public ::testing::WithParamInterface<Row> {};

TEST_P(WifiPackageChangedInTheBurn, TheBurnPassesWithThePackageAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--rate"), QString::number(kLineRate)}));
    StartProgram();
    ASSERT_TRUE(WaitForOutput([](const QByteArray& o) { return Progress(o) >= kThirtyPercentOfFirstImage; }))
        << out.constData();
    ASSERT_NO_FATAL_FAILURE(MakeChange(GetParam().change));
    // The change came while the first image was being sent.
    ASSERT_LT(Progress(out + program.readAll()), kEndOfFirstImage) << out.constData();
    const int status = Finish();
    EXPECT_EQ(status, 0) << out.constData();
    EXPECT_TRUE(out.endsWith(kSuccessBlock)) << out.constData();
    ExpectFlashHolds(kImages, work.path() + QStringLiteral("/images"));
    const QString records = Records();
    EXPECT_EQ(records.count(QStringLiteral("烧写结果：")), 1) << records.toStdString();
    EXPECT_TRUE(records.contains(QStringLiteral("烧写结果：成功"))) << records.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WifiPackageChangedInTheBurn,
    ::testing::Values(Row{"OverwrittenInPlace", Change::OverwrittenInPlace},
                      Row{"LastImageByteFlipped", Change::LastImageByteFlipped},
                      Row{"OtherPackageRenamedOver", Change::OtherPackageRenamedOver}, Row{"Deleted", Change::Deleted},
                      Row{"TruncatedTo1000Bytes", Change::TruncatedTo1000}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- A file that cannot be taken when the burn begins ---------------------------------------------------

struct StartRow {
    const char* name;
    Change change;
    const char* why;  // what the failure says after the file's name
};

void PrintTo(const StartRow& row, std::ostream* os)
{
    *os << row.name;
}

class WifiPackageUnusableAtTheStart : public WifiPackageChange, public ::testing::WithParamInterface<StartRow> {};

TEST_P(WifiPackageUnusableAtTheStart, TheBurnFailsNamingTheFileBeforeTheBoardIsWritten)
{
    const StartRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoard({}));
    // The board is out while the program reads the package and starts connecting.
    ASSERT_TRUE(SwapBoard("unplug", "UNPLUGGED")) << board.readAllStandardError().constData();
    StartProgram();
    ASSERT_TRUE(WaitForOutput([](const QByteArray& o) { return o.contains("Connecting"); })) << out.constData();
    ASSERT_NO_FATAL_FAILURE(MakeChange(row.change));
    ASSERT_TRUE(SwapBoard("plug", "PLUGGED")) << board.readAllStandardError().constData();
    ExpectFailedBeforeTheBoard(QLatin1String(row.why));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WifiPackageUnusableAtTheStart,
    ::testing::Values(StartRow{"Gone", Change::Deleted, "the file is gone"},
                      StartRow{"Unreadable", Change::FolderInItsPlace, "is a directory"},
                      StartRow{"Short", Change::TruncatedTo1000, "shorter than"},
                      StartRow{"OtherLayout", Change::OtherPackageRenamedOver, "has changed since it was loaded"}),
    [](const ::testing::TestParamInfo<StartRow>& info) { return std::string(info.param.name); });

// The package rebuilt in place (the same layout, other bytes) after the program read it and before the
// burn begins: the burn sends the package as it is then, and the hash check compares the board's flash
// with those very bytes.
TEST_F(WifiPackageChange, APackageRebuiltBeforeTheBurnBeginsIsBurntAndCheckedAsItIsThen)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard({}));
    ASSERT_TRUE(SwapBoard("unplug", "UNPLUGGED")) << board.readAllStandardError().constData();
    StartProgram({QStringLiteral("-checkhash")});
    ASSERT_TRUE(WaitForOutput([](const QByteArray& o) { return o.contains("Connecting"); })) << out.constData();
    // The same images in the same places, other bytes.
    BinFileMap rows;
    for (const programrun::PackageImage& image : kImages) {
        BinFileInfo row;
        row.filePath = work.path() + QStringLiteral("/other/") + image.name;
        QFile file(row.filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(programrun::PatternBytes(image.size, 97 + rows.size()));
        file.close();
        row.fileName = image.name;
        row.fileIndex = QStringLiteral("0");
        row.fileSize = QString::number(image.size);
        row.burnAddr = QStringLiteral("0x") + QString::number(image.address, 16);
        row.burnSize = row.fileSize;
        row.fileType = image.type;
        rows.insert(rows.size(), row);
    }
    ASSERT_TRUE(CreateFwpkg(rows, package, rows.first().filePath));
    ASSERT_TRUE(SwapBoard("plug", "PLUGGED")) << board.readAllStandardError().constData();
    EXPECT_EQ(Finish(), 0) << out.constData();
    EXPECT_TRUE(out.endsWith(kSuccessBlock)) << out.constData();
    EXPECT_FALSE(out.contains("check hash fail.")) << out.constData();
    EXPECT_EQ(out.count("check hash successful."), kImages.size() - 1) << out.constData();
    ExpectFlashHolds(kImages, work.path() + QStringLiteral("/other"));
}

// ---- A package rebuilt after the program checked it, before the burn begins ------------------------------

struct RebuiltRow {
    const char* name;
    QList<programrun::PackageImage> checked;  // the package the program reads and checks
    QList<programrun::PackageImage> rebuilt;  // the package written in its place before the board answers
    const char* why;       // what the failure says after the file's name
};

void PrintTo(const RebuiltRow& row, std::ostream* os)
{
    *os << row.name;
}

class WifiPackageRebuiltAfterItsCheck : public WifiPackageChange, public ::testing::WithParamInterface<RebuiltRow> {
protected:
    // A used board: its flash holds old bytes, which a burn that never begins leaves as they are (the
    // board is taken out and put back, "back", with its flash).
    void WriteUsedFlash(int size)
    {
        oldFlash = programrun::PatternBytes(size, 4242);
        QFile file(flash);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(oldFlash), oldFlash.size());
    }

    // The program checks its file and waits for the used board, held out until the file has changed.
    void StartWithTheBoardHeldOut(int flashBytes)
    {
        ASSERT_NO_FATAL_FAILURE(WriteUsedFlash(flashBytes));
        ASSERT_NO_FATAL_FAILURE(StartBoard({}));
        ASSERT_TRUE(SwapBoard("unplug", "UNPLUGGED")) << board.readAllStandardError().constData();
        StartProgram();
        ASSERT_TRUE(WaitForOutput([](const QByteArray& o) { return o.contains("Connecting"); })) << out.constData();
    }

    // The board is put back: the burn fails before it, saying `why`, and its old flash stays.
    void ExpectRefusedAsTheBoardComesBack(const QString& why)
    {
        ASSERT_TRUE(SwapBoard("back", "PLUGGED")) << board.readAllStandardError().constData();
        ExpectFailedBeforeTheBoard(QStringLiteral("has changed since it was loaded: ") + why);
        EXPECT_TRUE(testsupport::ReadAll(flash) == oldFlash) << "the board's flash was written";
    }

    static void Overwrite(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray oldFlash;
};

// The program reads and checks the package, then waits for its board (held out); the package is
// rebuilt in place with something that decides what is sent changed, and the board put in. The burn
// must not send the rebuilt bytes as the checked package says: it fails with 16, naming the file and
// the change, before anything is written to the board, whose old flash stays as it was.
TEST_P(WifiPackageRebuiltAfterItsCheck, TheBurnFailsNamingTheChangeBeforeTheBoardIsWritten)
{
    const RebuiltRow& row = GetParam();
    ASSERT_TRUE(programrun::WriteEntryPackage(row.checked, work.path() + QStringLiteral("/checked"), package));
    ASSERT_NO_FATAL_FAILURE(StartWithTheBoardHeldOut(0x100000));
    ASSERT_TRUE(programrun::WriteEntryPackage(row.rebuilt, work.path() + QStringLiteral("/rebuilt"), package));
    ExpectRefusedAsTheBoardComesBack(QLatin1String(row.why));
}

using Entry = programrun::PackageImage;
const Entry kLoaderEntry{QStringLiteral("loader.bin"), 0x0, 6144, 0};

// Images of 8 KiB: name, address, burn size (0: its size), seed of its bytes.
Entry Image8K(const char* name, uint32_t address, int burnSize, int seed)
{
    return Entry{QLatin1String(name), address, 8192, 1, burnSize, seed};
}

INSTANTIATE_TEST_SUITE_P(
    Rebuilds, WifiPackageRebuiltAfterItsCheck,
    ::testing::Values(
        // Each x.bin keeps its name, place and size in the table; their addresses trade places, so the
        // bytes at each place would go to the other's address.
        RebuiltRow{"TwoEntriesOfOneNameSwapped",
                   {kLoaderEntry, Image8K("x.bin", 0x10000, 0, 2), Image8K("x.bin", 0x20000, 0, 3)},
                   {kLoaderEntry, Image8K("x.bin", 0x20000, 0, 3), Image8K("x.bin", 0x10000, 0, 2)},
                   "entry 2 of its table (x.bin) now has the address 0x20000 (was 0x10000)"},
        // b.bin's new bytes for 0x30000, at the same place and of the same size.
        RebuiltRow{"AnImageMoved",
                   {kLoaderEntry, Image8K("a.bin", 0x10000, 0, 2), Image8K("b.bin", 0x20000, 0, 3)},
                   {kLoaderEntry, Image8K("a.bin", 0x10000, 0, 2), Image8K("b.bin", 0x30000, 0, 4)},
                   "entry 3 of its table (b.bin) now has the address 0x30000 (was 0x20000)"},
        // b.bin's area grown over what lies after it: the board would erase more than was checked.
        RebuiltRow{"ABurnSizeGrown",
                   {kLoaderEntry, Image8K("a.bin", 0x10000, 0, 2), Image8K("b.bin", 0x20000, 0x2000, 3)},
                   {kLoaderEntry, Image8K("a.bin", 0x10000, 0, 2), Image8K("b.bin", 0x20000, 0x40000, 3)},
                   "entry 3 of its table (b.bin) now has the burn size 0x40000 (was 0x2000)"}),
    [](const ::testing::TestParamInfo<RebuiltRow>& info) { return std::string(info.param.name); });

// A plain file burns whole: rebuilt longer between the program's check and the burn, it is another file
// than the one checked, and the burn fails naming both lengths before the board is written.
TEST_F(WifiPackageRebuiltAfterItsCheck, APlainFileGrownAfterItsCheckFailsBeforeTheBoardIsWritten)
{
    package = work.path() + QStringLiteral("/fw.bin");
    ASSERT_NO_FATAL_FAILURE(Overwrite(package, programrun::PatternBytes(0x3000, 7)));
    flashSize = QStringLiteral("4M");
    ASSERT_NO_FATAL_FAILURE(StartWithTheBoardHeldOut(0x400000));
    ASSERT_NO_FATAL_FAILURE(Overwrite(package, programrun::PatternBytes(0x5000, 8)));
    ExpectRefusedAsTheBoardComesBack(QStringLiteral("it has 20480 bytes, and had 12288 when it was checked."));
}

// A package is known by its header, whatever its name: one named fw.bin, replaced after its check by
// plain bytes of its length, would have the old entries cut from those bytes. It fails before the board.
TEST_F(WifiPackageRebuiltAfterItsCheck, APackageNamedLikeAPlainFileReplacedByPlainBytesFailsBeforeTheBoardIsWritten)
{
    package = work.path() + QStringLiteral("/fw.bin");
    ASSERT_TRUE(programrun::WriteEntryPackage({kLoaderEntry, Image8K("a.bin", 0x10000, 0, 2), Image8K("b.bin", 0x30000, 0, 3)},
                                              work.path() + QStringLiteral("/checked"), package));
    const int length = static_cast<int>(QFileInfo(package).size());
    ASSERT_NO_FATAL_FAILURE(StartWithTheBoardHeldOut(0x100000));
    ASSERT_NO_FATAL_FAILURE(Overwrite(package, programrun::PatternBytes(length, 9)));
    ExpectRefusedAsTheBoardComesBack(QStringLiteral("its images are no longer where they were listed."));
}

}  // namespace
