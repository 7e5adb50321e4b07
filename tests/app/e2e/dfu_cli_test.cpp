// End to end: the program, run as a process with EMBERVOX_SIM, burns simulated USB DFU boards on every
// command-line route (plain DFU with the HID switch, automatic DFU, the loader chip types, HID DFU);
// every injected fault ends with a non-zero status in time. Flash mirrors are compared with cmp.
#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Image = programrun::PackageImage;
const Image kLoader = {QStringLiteral("loader.bin"), 0x0, 3000, 0};
const Image kApp = {QStringLiteral("app.bin"), 0x10000, 20000, 1};
const Image kData = {QStringLiteral("data.bin"), 0x30000, 4096, 1};
const Image kTail = {QStringLiteral("tail.bin"), 0x50000, 6000, 1};

// The board's ids: the application's HID interface and its DFU mode share them.
const QStringList kIds = {QStringLiteral("-vid:0xfff0"), QStringLiteral("-pid:0x0001"), QStringLiteral("-usage:1"),
                          QStringLiteral("-usagepage:0xff00")};

class DfuCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
        flash = work.filePath(QStringLiteral("board.flash"));
    }

    QString Package(const QList<Image>& images)
    {
        const QString package = work.filePath(QStringLiteral("board.fwpkg"));
        programrun::WritePackage(images, work.path(), package);
        return package;
    }

    // The board is a used one: it starts from old bytes over its whole flash.
    void WriteBench(const QString& keys)
    {
        bench = work.filePath(QStringLiteral("bench.ini"));
        testsupport::WriteUsedFlash(flash, 0x80000, 14);
        QFile f(bench);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[board]\ntype = usbdfu\nserial = 0123456789ABCDEF\nport = 1-1\nflash = board.flash\n"
                               "flash_size = 0x80000\nkeep_flash = yes\njournal = board.jsonl\nreenumerate_ms = 20\n%1\n")
                    .arg(keys)
                    .toUtf8());
    }

    programrun::Outcome Run(const QStringList& args, const QString& package, int timeoutMs = 30000)
    {
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        QElapsedTimer t;
        t.start();
        programrun::Outcome run = programrun::Run(args + QStringList{QStringLiteral("-bin:") + package}, env, timeoutMs);
        elapsedMs = t.elapsed();
        return run;
    }

    bool Burnt(const Image& image) const
    {
        return programrun::SameBytesAt(work.filePath(image.name), flash, image.address, image.size);
    }

    QTemporaryDir work;
    QString app;
    QString bench;
    QString flash;
    qint64 elapsedMs = 0;
};

TEST_F(DfuCommandLine, EveryRouteBurnsItsBoard)
{
    struct Route {
        const char* name;
        QStringList args;
        const char* board;
        QList<Image> images;
        QList<Image> burnt;
    };
    const QList<Route> routes = {
        // Plain DFU: the board runs its application; the HID switch report brings it into DFU mode.
        {"dfu10", {QStringLiteral("-dfu")}, "start = runtime\nmanifest_tolerant = no", {kLoader, kApp}, {kApp}},
        {"dfu14", {QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu")}, "start = dfu", {kApp, kData},
         {kApp, kData}},
        {"dfu20",
         {QStringLiteral("-chiptype:dfu20"), QStringLiteral("-autodfu"), QStringLiteral("-usblocation:USB(1)")},
         "start = dfu\nneeds_loader = yes", {kLoader, kApp, kData}, {kApp, kData}},
        {"dfu35", {QStringLiteral("-chiptype:dfu35"), QStringLiteral("-autodfu")}, "start = dfu", {kApp}, {kApp}},
        {"dfu36", {QStringLiteral("-chiptype:dfu36"), QStringLiteral("-autodfu")}, "start = dfu\nneeds_loader = yes",
         {kLoader, kApp}, {kApp}},
        {"dfu37", {QStringLiteral("-chiptype:dfu37"), QStringLiteral("-hiddfu")}, "start = hid-dfu\nneeds_loader = yes",
         {kLoader, kApp, kData}, {kApp, kData}},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        QFile::remove(flash);
        WriteBench(QString::fromLatin1(route.board));
        const programrun::Outcome run = Run(route.args + kIds, Package(route.images));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
        for (const Image& image : route.burnt) {
            EXPECT_TRUE(Burnt(image)) << image.name.toStdString();
        }
        EXPECT_TRUE(run.out.contains("All images burnt successfully.")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("Images burn failed"));
    }
}

// Plain DFU with several images: a board that wants a reset after each image is switched and found
// again before the next one; a board that stays in DFU mode takes the next image at once. Either way
// only the last image waits for the application.
TEST_F(DfuCommandLine, PlainDfuBurnsEveryImageOfAPackage)
{
    struct Case {
        const char* name;
        const char* board;
        QList<Image> images;
        int switches;  // switch reports the board must have seen
    };
    const QList<Case> cases = {
        {"reset after each image", "start = runtime\nmanifest_tolerant = no", {kApp, kData, kTail}, 3},
        {"stays in DFU mode", "start = runtime\nmanifest_tolerant = yes", {kApp, kData}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(flash);
        QFile::remove(work.filePath(QStringLiteral("board.jsonl")));
        WriteBench(QString::fromLatin1(c.board));
        const programrun::Outcome run = Run(QStringList{QStringLiteral("-dfu")} + kIds, Package(c.images));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
        for (const Image& image : c.images) {
            EXPECT_TRUE(Burnt(image)) << image.name.toStdString();
        }
        EXPECT_TRUE(run.out.contains("All images burnt successfully.")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("Upgrade failed."));
        EXPECT_EQ(run.out.count("Upgrading, do not power off!"), c.switches == 1 ? 1 : c.images.size());
        const QByteArray journal = testsupport::ReadAll(work.filePath(QStringLiteral("board.jsonl")));
        EXPECT_EQ(journal.count("switch report"), c.switches) << journal.toStdString();
        // The board ends running its application.
        EXPECT_TRUE(journal.trimmed().split('\n').last().contains("\"runtime\"")) << journal.toStdString();
    }
}

TEST_F(DfuCommandLine, PlainDfuStopsAtTheImageTheBoardRefuses)
{
    // The sixth block is the first of the second image, sent after the board was found again; the
    // image's second block is never sent.
    WriteBench(QStringLiteral("start = runtime\nmanifest_tolerant = no\nfault = status@block#6=errWRITE"));
    const programrun::Outcome run = Run(QStringList{QStringLiteral("-dfu")} + kIds, Package({kApp, kTail}));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 74) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Images burn failed")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("All images burnt successfully."));
    EXPECT_TRUE(Burnt(kApp));
    EXPECT_FALSE(Burnt(kTail));
    EXPECT_EQ(testsupport::ReadAll(work.filePath(QStringLiteral("board.jsonl"))).count("switch report"), 2);
}

TEST_F(DfuCommandLine, TheShippedExampleBenchBurnsWithTheReadmeCommand)
{
    bench = work.filePath(QStringLiteral("usbdfu.ini"));
    ASSERT_TRUE(QFile::copy(testsupport::SourcePath(QStringLiteral("sim/examples/usbdfu.ini")), bench));
    flash = work.filePath(QStringLiteral("dfu1.flash"));
    const programrun::Outcome run = Run(QStringList{QStringLiteral("-dfu")} + kIds, Package({kLoader, kApp}));
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_TRUE(Burnt(kApp));
}

TEST_F(DfuCommandLine, TheSummaryOfChipType20NamesTheChip)
{
    WriteBench(QStringLiteral("start = dfu"));
    const programrun::Outcome run =
        Run(QStringList{QStringLiteral("-chiptype:dfu20"), QStringLiteral("-autodfu"), QStringLiteral("-usblocation:1-1"),
                        QStringLiteral("-erasemode:1")} + kIds,
            Package({kLoader, kApp}));
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Burn mode is USB"));
    EXPECT_TRUE(run.out.contains("Erase mode is erase all"));
    EXPECT_TRUE(run.out.contains("ChipId:1032547698BADC1E"));
    EXPECT_TRUE(Burnt(kApp));
}

TEST_F(DfuCommandLine, FaultsEndWithAFailureInTime)
{
    struct Case {
        const char* name;
        QStringList args;
        const char* board;
        int status;
        const char* text;
    };
    const QStringList autoDfu14 = {QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu"),
                                   QStringLiteral("-timeout:1000")};
    const QList<Case> cases = {
        {"write error", autoDfu14, "start = dfu\nfault = status@block#2=errWRITE", 74, "Images burn failed"},
        {"chip 20 loader refused",
         {QStringLiteral("-chiptype:dfu20"), QStringLiteral("-autodfu"), QStringLiteral("-usblocation:usb(1)")},
         "start = dfu\nfault = status@frame#1=errTARGET", 75, "Images burn failed"},
        {"no board", autoDfu14, "start = absent", 74, "No DFU capable USB device available."},
        {"lost after the detach", autoDfu14, "start = runtime\nfault = noreturn", 74, "Lost device after RESET?"},
        {"hid board never there", {QStringLiteral("-chiptype:dfu37"), QStringLiteral("-hiddfu")}, "start = absent", 74,
         "No DFU capable USB device available"},
        // It took its loader: slow, not missing a driver.
        {"slower than the time-out to come back in its loader",
         {QStringLiteral("-chiptype:dfu36"), QStringLiteral("-autodfu"), QStringLiteral("-timeout:1000")},
         "start = dfu\nneeds_loader = yes\nreenumerate_ms = 6000", 74, "did not come back on the USB"},
    };
    const QString package = Package({kLoader, kApp});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBench(QString::fromLatin1(c.board));
        const programrun::Outcome run = Run(c.args + kIds, package, 40000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, c.status) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.text)) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("All images burnt successfully."));
        if (QByteArray(c.text).startsWith("did not come back")) {
            EXPECT_FALSE(run.out.contains("Driver may not be installed")) << run.out.toStdString();
        }
        EXPECT_LT(elapsedMs, 20000);
    }
}

TEST_F(DfuCommandLine, EraseAllRunsAndExportIsRefused)
{
    WriteBench(QStringLiteral("start = dfu"));
    const QString package = Package({kApp});
    const programrun::Outcome erased =
        Run(QStringList{QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu"), QStringLiteral("-onlyeraseall")} + kIds,
            package);
    EXPECT_EQ(erased.status, 0) << erased.out.toStdString();
    EXPECT_TRUE(testsupport::ReadAll(work.filePath(QStringLiteral("board.jsonl"))).contains("\"erase\":\"0xFFFFFFFF\""));

    for (const char* chip : {"-chiptype:dfu14", "-chiptype:dfu20"}) {
        SCOPED_TRACE(chip);
        const programrun::Outcome exported =
            Run(QStringList{QString::fromLatin1(chip), QStringLiteral("-autodfu"), QStringLiteral("-export"),
                            QStringLiteral("-addr:0"), QStringLiteral("-size:16"),
                            QStringLiteral("-target:") + work.filePath(QStringLiteral("read.bin"))} + kIds,
                package);
        ASSERT_TRUE(exported.finished);
        EXPECT_EQ(exported.status, 240);
        EXPECT_TRUE(exported.out.contains("offers no read-back: -export is refused.")) << exported.out.toStdString();
        EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("read.bin"))));
    }
}

// The plain DFU board is back in its application once its last image is in: the run's reset has found
// it gone, which is the expected end. The reset comes before the verdict, and nothing but the success
// block closes the run, on every route.
TEST_F(DfuCommandLine, TheResetComesBeforeTheSuccessBlockWhichEndsTheRun)
{
    const struct {
        const char* name;
        QStringList args;
        const char* board;
    } routes[] = {
        {"plain DFU", {QStringLiteral("-dfu")}, "start = runtime\nmanifest_tolerant = no"},
        {"automatic DFU", {QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu")}, "start = dfu"},
        {"HID DFU", {QStringLiteral("-chiptype:dfu37"), QStringLiteral("-hiddfu")}, "start = hid-dfu\nneeds_loader = yes"},
    };
    const QByteArray block = QByteArray(54, '=') + "\n\nAll images burnt successfully.\n\n" + QByteArray(54, '=') + "\n";
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        WriteBench(QString::fromLatin1(route.board));
        const programrun::Outcome run = Run(route.args + kIds, Package({kLoader, kApp}));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0) << run.out.toStdString();
        EXPECT_TRUE(Burnt(kApp));
        const int reset = run.out.indexOf("Reset device");
        const int success = run.out.indexOf("All images burnt successfully.");
        ASSERT_GE(success, 0) << run.out.toStdString();
        EXPECT_GE(reset, 0) << run.out.toStdString();
        EXPECT_LT(reset, success) << run.out.toStdString();
        EXPECT_TRUE(run.out.trimmed().endsWith(block.trimmed())) << run.out.toStdString();
        for (const char* text : {"Error", "failed!", "dfuERROR", "LIBUSB_ERROR"}) {
            EXPECT_FALSE(run.out.mid(reset).contains(text)) << text << "\n" << run.out.toStdString();
        }
    }
}

// A HID DFU board's reply carries only the image's CRC: a status fault on it would be written and go
// unseen, so the bench refuses it rather than let the burn pass with the refusal in the journal.
TEST_F(DfuCommandLine, AHidDfuBoardOffersNoStatusFault)
{
    for (const char* fault : {"status@block#2=errWRITE", "status@frame#1"}) {
        SCOPED_TRACE(fault);
        WriteBench(QStringLiteral("start = hid-dfu\nneeds_loader = yes\nfault = ") + QLatin1String(fault));
        QFile::remove(flash);  // a board made would leave its mirror
        const programrun::Outcome run =
            Run(QStringList{QStringLiteral("-chiptype:dfu37"), QStringLiteral("-hiddfu")} + kIds, Package({kLoader, kApp}));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 3) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("[board]: a HID DFU board (start = hid-dfu) cannot report a status"))
            << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(flash));  // refused before any board was made
    }
    // The faults its replies show are taken: a wrong CRC, and the image is sent again.
    WriteBench(QStringLiteral("start = hid-dfu\nneeds_loader = yes\nfault = badcrc#2"));
    const programrun::Outcome run =
        Run(QStringList{QStringLiteral("-chiptype:dfu37"), QStringLiteral("-hiddfu")} + kIds, Package({kLoader, kApp}));
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
}

TEST_F(DfuCommandLine, ABenchWithAMalformedNumberStopsTheProgramWithStatus3)
{
    for (const char* keys : {"start = dfu\nreenumerate_ms = 2O", "start = dfu\nbusy_ms = 0x", "start = dfu\nhid = maybe",
                             "start = dfu\nfault = busy@block#2=slow"}) {
        SCOPED_TRACE(keys);
        WriteBench(QString::fromLatin1(keys));
        QFile::remove(flash);  // a board made would leave its mirror
        const programrun::Outcome run =
            Run(QStringList{QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu")} + kIds, Package({kApp}));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 3) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("[board]")) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(flash));  // refused before any board was made
    }
}

}  // namespace

namespace {

// The board is pulled out while a block of the run is on its way (an image block of a burn, the
// erase-all frame of an erase): the transfer fails, the run ends at once with the USB failure, and
// nothing after that block reaches the flash.
TEST_F(DfuCommandLine, ABoardPulledOutMidRunEndsTheRunAtOnce)
{
    struct Case {
        const char* name;
        const char* fault;
        QStringList args;
    };
    const QList<Case> cases = {
        {"burn", "unplug@block#2", {}},
        {"erase all", "unplug@frame#1", {QStringLiteral("-onlyeraseall")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(work.filePath(QStringLiteral("board.jsonl")));
        WriteBench(QStringLiteral("start = dfu\nfault = ") + QLatin1String(c.fault));
        const programrun::Outcome run = Run(QStringList{QStringLiteral("-chiptype:dfu14"), QStringLiteral("-autodfu"),
                                                        QStringLiteral("-timeout:20000")} +
                                                kIds + c.args,
                                            Package({kApp}));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 74) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("LIBUSB_ERROR_NO_DEVICE")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("Images burn failed")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("All images burnt successfully."));
        EXPECT_FALSE(run.out.contains("Lost device after RESET?"));  // no search for a board that was pulled out
        EXPECT_FALSE(Burnt(kApp));
        const QByteArray journal = testsupport::ReadAll(work.filePath(QStringLiteral("board.jsonl")));
        EXPECT_TRUE(journal.contains("\"unplug\"")) << journal.toStdString();
        EXPECT_FALSE(journal.contains("\"erase\":\"0xFFFFFFFF\"")) << journal.toStdString();
    }
}

}  // namespace

namespace {

// The package file changes while a burn runs, or before the burn begins (after the program has read
// it and while it searches for its board). A burn takes its images once as it begins: a change during
// the burn leaves the flash holding the package as it was then; one before the burn is refused, naming
// the file, before the board is written to.
class DfuPackageChanges : public ::testing::Test {
protected:
    enum class When { WhileTheFirstImageGoes, BeforeTheBoardIsFound };
    enum class Change { OtherBytes, LastImageByteFlipped, AnotherPackageRenamedOver, Deleted, Truncated, Rebuilt };
    struct Case {
        const char* name;
        When when;
        Change change;
        int status;        // 0: the flash holds the package as it was at the start
        const char* says;  // what a refused run says about the file, %1 its path; null for a pass
    };

    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
        QDir().mkpath(work.filePath(QStringLiteral("a")));
        QDir().mkpath(work.filePath(QStringLiteral("b")));
    }

    // Makes the change to the package file.
    void Apply(Change change)
    {
        QFile file(package);
        switch (change) {
        case Change::OtherBytes: {
            QByteArray bytes = testsupport::ReadAll(package);
            for (int i = bytes.size() / 2; i < bytes.size(); ++i) {
                bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
            }
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(bytes), bytes.size());
            break;
        }
        case Change::LastImageByteFlipped: {
            const QByteArray bytes = testsupport::ReadAll(package);
            const int at = bytes.indexOf(testsupport::ReadAll(work.filePath(QStringLiteral("a/") + kSecond.name)));
            ASSERT_GT(at, 0);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(at + kSecond.size / 2));
            ASSERT_EQ(file.write(QByteArray(1, static_cast<char>(bytes.at(at + kSecond.size / 2) ^ 0xFF))), 1);
            break;
        }
        case Change::AnotherPackageRenamedOver: {
            // Another layout and other bytes: the second image grown by a block, for another address.
            const QString other = work.filePath(QStringLiteral("b/other.fwpkg"));
            const Image grown = {kSecond.name, kSecond.address + 0x1000, kSecond.size + 1024, 1};
            ASSERT_TRUE(programrun::WritePackage({kLoader, kFirst, grown}, work.filePath(QStringLiteral("b")), other));
            ASSERT_EQ(std::rename(other.toLocal8Bit().constData(), package.toLocal8Bit().constData()), 0);
            break;
        }
        case Change::Deleted: ASSERT_TRUE(file.remove()); break;
        case Change::Truncated: ASSERT_TRUE(file.resize(1000)); break;
        case Change::Rebuilt:
            ASSERT_TRUE(programrun::WriteEntryPackage(rebuiltPackage, work.filePath(QStringLiteral("b")), package));
            break;
        }
    }

    QByteArray Journal() const { return testsupport::ReadAll(work.filePath(QStringLiteral("board.jsonl"))); }

    void Play(const Case& c)
    {
        package = work.filePath(QStringLiteral("a/board.fwpkg"));
        if (checkedPackage.isEmpty()) {
            ASSERT_TRUE(programrun::WritePackage({kLoader, kFirst, kSecond}, work.filePath(QStringLiteral("a")), package));
        } else {
            ASSERT_TRUE(programrun::WriteEntryPackage(checkedPackage, work.filePath(QStringLiteral("a")), package));
        }
        const QString present = work.filePath(QStringLiteral("present"));
        QFile::remove(present);
        testsupport::WriteUsedFlash(work.filePath(QStringLiteral("board.flash")), 0x80000, 36);  // a used board
        QFile::remove(work.filePath(QStringLiteral("board.jsonl")));
        const QString bench = work.filePath(QStringLiteral("bench.ini"));
        QFile f(bench);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Paced: the first image's 40 blocks keep the board busy 25 ms each.
        f.write("[board]\ntype = usbdfu\nstart = dfu\npresent_file = present\nneeds_loader = yes\n"
                "serial = 0123456789ABCDEF\nport = 1-1\nflash = board.flash\nflash_size = 0x80000\nkeep_flash = yes\n"
                "journal = board.jsonl\nreenumerate_ms = 20\ntransfer_size = 1024\nbusy_ms = 25\n");
        f.close();
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                      QStringList{QStringLiteral("-chiptype:dfu36"), QStringLiteral("-autodfu")} + kIds
                          + QStringList{QStringLiteral("-bin:") + package});
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray out;
        const auto seen = [&](const char* text) {
            return testsupport::WaitFor(
                [&] {
                    program.waitForReadyRead(20);
                    out += program.readAll();
                    return out.contains(text) || program.state() == QProcess::NotRunning;
                },
                30000)
                   && out.contains(text);
        };
        // The program has read the package and searches for its board.
        ASSERT_TRUE(seen("Reset the device")) << out.toStdString();
        if (c.when == When::BeforeTheBoardIsFound) {
            ASSERT_NO_FATAL_FAILURE(Apply(c.change));
        }
        QFile marker(present);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.close();
        if (c.when == When::WhileTheFirstImageGoes) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return Journal().contains("\"address\":\"0x00010000\""); }, 30000))
                << Journal().toStdString();
            ASSERT_NO_FATAL_FAILURE(Apply(c.change));
        }
        ASSERT_TRUE(program.waitForFinished(60000)) << out.toStdString();
        out += program.readAll();
        EXPECT_EQ(program.exitCode(), c.status) << out.toStdString();
        const QString flash = work.filePath(QStringLiteral("board.flash"));
        if (c.status == 0) {
            EXPECT_TRUE(out.contains("All images burnt successfully.")) << out.toStdString();
            for (const Image& image : {kFirst, kSecond}) {
                EXPECT_TRUE(programrun::SameBytesAt(work.filePath(QStringLiteral("a/") + image.name), flash,
                                                    image.address, image.size))
                    << image.name.toStdString();
            }
        } else {
            const QByteArray says = QString::fromLatin1(c.says).arg(QDir::toNativeSeparators(package)).toUtf8();
            EXPECT_TRUE(out.contains(says)) << says.toStdString() << "\n" << out.toStdString();
            // Said before the verdict.
            EXPECT_LT(out.indexOf(says), out.indexOf("Images burn failed")) << out.toStdString();
            EXPECT_FALSE(Journal().contains("\"frame\"")) << "the board was written to\n" << Journal().toStdString();
        }
    }

    const Image kFirst = {QStringLiteral("first.bin"), 0x10000, 40000, 1};
    const Image kSecond = {QStringLiteral("second.bin"), 0x30000, 6000, 1};
    // A package of entries that may share a name, checked by the program, and the one Change::Rebuilt
    // writes in its place (none: the package of kLoader, kFirst and kSecond).
    QList<Image> checkedPackage;
    QList<Image> rebuiltPackage;
    QTemporaryDir work;
    QString app;
    QString package;
};

TEST_F(DfuPackageChanges, TheBurnSendsThePackageAsItWasWhenItBeganOrRefusesItNamingTheFile)
{
    const QList<Case> cases = {
        {"other bytes, same size, in place", When::WhileTheFirstImageGoes, Change::OtherBytes, 0, nullptr},
        {"one byte of the last image flipped", When::WhileTheFirstImageGoes, Change::LastImageByteFlipped, 0, nullptr},
        {"another package renamed over it", When::WhileTheFirstImageGoes, Change::AnotherPackageRenamedOver, 0, nullptr},
        {"deleted", When::WhileTheFirstImageGoes, Change::Deleted, 0, nullptr},
        {"truncated", When::WhileTheFirstImageGoes, Change::Truncated, 0, nullptr},
        {"deleted before", When::BeforeTheBoardIsFound, Change::Deleted, 66, "Cannot open %1: the file is gone."},
        {"truncated before", When::BeforeTheBoardIsFound, Change::Truncated, 66, "%1 is shorter than"},
        {"another layout before", When::BeforeTheBoardIsFound, Change::AnotherPackageRenamedOver, 66,
         "%1 has changed since it was loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(c);
    }
}

// The package rebuilt in place after the program checked it, while it searches for its board, with
// anything that decides what is sent changed: the run fails with 66 before the board is written to,
// naming the file and the change.
TEST_F(DfuPackageChanges, APackageRebuiltAfterItsCheckIsRefusedNamingTheChange)
{
    const auto image = [](const char* name, uint32_t address, int seed) {
        return Image{QLatin1String(name), address, 8192, 1, 0, seed};
    };
    const struct {
        const char* name;
        QList<Image> checked;
        QList<Image> rebuilt;
        const char* says;
    } rows[] = {
        // Each x.bin keeps its name, place and size in the table; their addresses trade places.
        {"two entries of one name swapped",
         {kLoader, image("x.bin", 0x10000, 2), image("x.bin", 0x20000, 3)},
         {kLoader, image("x.bin", 0x20000, 3), image("x.bin", 0x10000, 2)},
         "%1 has changed since it was loaded: entry 2 of its table (x.bin) now has the address 0x20000 (was "
         "0x10000)."},
        // b.bin's new bytes for 0x30000, at the same place and of the same size.
        {"an image moved",
         {kLoader, image("a.bin", 0x10000, 2), image("b.bin", 0x20000, 3)},
         {kLoader, image("a.bin", 0x10000, 2), image("b.bin", 0x30000, 4)},
         "%1 has changed since it was loaded: entry 3 of its table (b.bin) now has the address 0x30000 (was "
         "0x20000)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        checkedPackage = row.checked;
        rebuiltPackage = row.rebuilt;
        Play({row.name, When::BeforeTheBoardIsFound, Change::Rebuilt, 66, row.says});
    }
}

}  // namespace
