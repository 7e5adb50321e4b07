// End to end: two command-line runs of the program at once from one program folder, as factory scripts
// start them, against simulated boards (EMBERVOX_SIM) and the fake J-Link commander. The second run is
// started at a moment the first one's own files matter (its read-back waiting to be compared, its
// images waiting to be loaded): the first run's journal says when. Each run must burn its own board
// with its own bytes (cmp against the flash mirrors), end with its own status, and leave no files of
// its own behind; a second run on a port in use is refused before it touches anything.
#include "../programrun.h"
#include "common/burnrecords.h"
#include "common/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Bounds a single wait, not a whole test: starting a run, waiting for a journal event and
// finishing a run may each take this long.
constexpr int kRunLimitMs = 120000;

// A program run started in the background.
class Background {
public:
    // Returns once the process has started, so the test can watch its journal and start another
    // run beside it. If the start fails, the id stays 0 and Finish reports an unfinished run.
    Background(const QStringList& args, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(EMBERVOX_EXECUTABLE), args);
        if (process.waitForStarted(kRunLimitMs)) {
            // Kept now because QProcess::processId() gives 0 once the process has ended, and the
            // tests ask for the id after Finish.
            pid = process.processId();
        }
    }
    // A failed ASSERT leaves the test body before Finish is called. The run is then killed here,
    // before the fixture removes the temporary folder it works in.
    ~Background()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Blocks until the run ends or the limit passes, and kills it in the latter case. Look at
    // `finished` before `status`: a process that never started has no exit code of its own to
    // report.
    programrun::Outcome Finish()
    {
        programrun::Outcome outcome;
        outcome.finished = process.waitForFinished(kRunLimitMs);
        if (!outcome.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        // An exit code counts just for a normal exit; a crashed or killed run gets -1, which
        // matches none of the statuses the tests expect.
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }
    // The process id the run had.
    qint64 Pid() const { return pid; }

private:
    QProcess process;
    qint64 pid = 0;
};

// Reads the whole journal anew at each call and parses it line by line as JSON. It may be called
// while a run is still writing: a half-written last line does not parse, gives an empty object and
// so matches no event until a later call finds it complete.
QList<QJsonObject> JournalEvents(const QString& journal, const QString& event)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : testsupport::ReadAll(journal).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!line.isEmpty() && object.value(QStringLiteral("event")).toString() == event) {
            lines.append(object);
        }
    }
    return lines;
}

// The folders a run made for its own files that are still there, below `folder`.
QStringList RunFoldersLeft(const QString& folder)
{
    QStringList left;
    // Searches at any depth, so a folder left inside another work folder is found too. The tests
    // compare the result with an empty list, which makes a failure print the paths left.
    QDirIterator it(folder, {QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        left << it.next();
    }
    return left;
}

// Standard output first, then standard error, as the message of a failed check; the order in which
// the two were interleaved is lost.
std::string Text(const programrun::Outcome& run)
{
    return (run.out + run.err).toStdString();
}

// Both runs of a test share one program folder, and with it the configuration, the records and the
// places for temporary files. That sharing is what is under test; the boards are kept apart by the
// bench, flash and journal names the derived fixtures choose.
class TwoRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
    }

    // Two runs get the same program and port folders and differ by the bench. An empty `bench`
    // leaves EMBERVOX_SIM unset here, as the J-Link runs need, which go through the fake commander
    // instead.
    QProcessEnvironment Env(const QString& bench) const
    {
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        if (!bench.isEmpty()) {
            env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        }
        return env;
    }

    // Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. The
    // file is closed, and its text flushed, when `f` goes out of scope, before a run is given the
    // path.
    QString WriteBench(const QString& name, const QString& text) const
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    // Waits for `event` in the journal (a run has reached that call); false after the bound.
    static bool WaitForEvent(const QString& journal, const QString& event, int count = 1)
    {
        // Polls for at least `count` events, so a run that has already gone further still
        // satisfies the wait.
        return testsupport::WaitFor([&] { return JournalEvents(journal, event).size() >= count; }, kRunLimitMs);
    }

    QTemporaryDir work;
    QString app;
};

// ---- MCU ----------------------------------------------------------------------------------------------

class McuTwoRuns : public TwoRuns {
protected:
    static constexpr int kImageSize = 0x2000;

    void SetUp() override
    {
        // Comes first: it sets `app` and copies the configuration that the settings below change.
        TwoRuns::SetUp();
        image = work.filePath(QStringLiteral("firmware.bin"));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both runs burn this one image. A run that picked up the other's read-back would
        // therefore find good bytes, which is what the corrupt-board test relies on to notice a
        // mix-up.
        f.write(programrun::PatternBytes(kImageSize, 5));
        f.close();
        // The board needs no settling time, but the comparison of what a run read back waits, as it
        // does for a real board, a while: the other run reads its own board back meanwhile.
        QSettings s(app + QStringLiteral("/configure/config_mcu/config_setting.ini"), QSettings::IniFormat);
        // These five delays drop to 1 while verifyPerBlock below gets 8000, so nearly all of the
        // configured waiting falls between read-back and comparison. QSettings writes its changes
        // out when `s` is destroyed at the end of SetUp, before a run reads them.
        for (const char* delay : {"afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect",
                                  "reopenAfterUnprotect"}) {
            s.setValue(QStringLiteral("mcu_delays/") + QLatin1String(delay), 1);
        }
        s.setValue(QStringLiteral("mcu_delays/verifyPerBlock"), 8000);
    }

    // Names everything after the port: for 13 the section is mcu13, with mcu13.ini, mcu13.flash
    // and mcu13.jsonl, which the tests look up by the same names. The addresses belong together:
    // main flash ends at 0x08000000 + 0x40000 = 0x08040000, where the info area starts, and the
    // parameter area is its last 0x800 bytes, from 0x0803F800. `extra` takes a fault line.
    QString Bench(int com, const QString& extra = QString()) const
    {
        const QString name = QStringLiteral("mcu%1").arg(com);
        testsupport::WriteUsedFlash(work.filePath(name + QStringLiteral(".flash")), 0x48000, static_cast<quint32>(com));
        return WriteBench(name + QStringLiteral(".ini"),
                          QStringLiteral("[%1]\ntype = mcu\ncom = %2\nchip_code = 131073\nflash = %1.flash\n"
                                         "flash_base = 0x08000000\nflash_size = 0x48000\nmain_size = 0x40000\n"
                                         "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\n"
                                         "keep_flash = 1\nprotected = 0\njournal = %1.jsonl\nhandshake_default_ms = 500\n%3\n")
                              .arg(name)
                              .arg(com)
                              .arg(extra));
    }

    QStringList Args(int com) const
    {
        return {QStringLiteral("-chiptype:mcu"), QStringLiteral("-com:%1").arg(com), QStringLiteral("-bin:") + image};
    }

    QString image;
};

// The board on COM13 reads back other bytes than it was given; the run on COM14 reads its board back
// while COM13's run waits to compare: COM13's run must compare its own board's bytes and fail.
TEST_F(McuTwoRuns, EachRunComparesTheBytesItsOwnBoardReadBack)
{
    const QString corrupt = Bench(13, QStringLiteral("fault = corrupt@UploadFile=100"));
    const QString good = Bench(14);
    Background first(Args(13), Env(corrupt));
    // The read-back must have been reached before the second run starts, or the two would not
    // overlap in the wait before the comparison.
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("mcu13.jsonl")), QStringLiteral("UploadFile")));
    Background second(Args(14), Env(good));
    // The second run is awaited first, as it is the one meant to end during the first one's wait.
    // Both are finished before anything is asserted, so a failure in one does not cut the other
    // short.
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    // The other run read back while this one waited to compare.
    ASSERT_EQ(JournalEvents(work.filePath(QStringLiteral("mcu14.jsonl")), QStringLiteral("UploadFile")).size(), 1);

    // With the other board's bytes, which match the image, the first run would have passed with
    // status 0. The failure thus shows that it compared what its own board returned.
    EXPECT_EQ(firstRun.status, 240) << Text(firstRun);
    EXPECT_TRUE(firstRun.out.contains("Check failed.")) << Text(firstRun);
    EXPECT_FALSE(firstRun.out.contains("Check successfully.")) << Text(firstRun);
    EXPECT_FALSE(firstRun.out.contains("All images burnt successfully.")) << Text(firstRun);
    EXPECT_EQ(secondRun.status, 0) << Text(secondRun);
    EXPECT_TRUE(secondRun.out.contains("Check successfully.")) << Text(secondRun);
    EXPECT_TRUE(programrun::SameBytesAt(image, work.filePath(QStringLiteral("mcu14.flash")), 0, kImageSize));
    // Holds for the failed run as well as the passed one: a failure must clear its run folder too.
    EXPECT_EQ(RunFoldersLeft(app), QStringList());
}

// A second run on a port a run burns on is refused before it touches anything; the first burns on.
TEST_F(McuTwoRuns, ASecondRunOnAPortInUseIsRefusedAndTheFirstPasses)
{
    // Both runs use the same bench and so the same journal, which lets the count of OpenSerialPort
    // events below cover the two together.
    const QString bench = Bench(13);
    Background first(Args(13), Env(bench));
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("mcu13.jsonl")), QStringLiteral("UploadFile")));
    Background second(Args(13), Env(bench));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    EXPECT_EQ(secondRun.status, 240) << Text(secondRun);
    // The id must be the first run's, so the message has to name the holder of the port and not
    // the refused process itself.
    EXPECT_TRUE(secondRun.out.contains(QStringLiteral("COM13 is in use by another run of the program (process %1)")
                                           .arg(first.Pid())
                                           .toUtf8()))
        << Text(secondRun);
    // The single event is the first run's own opening; a second one would come from the run that
    // should have been refused.
    EXPECT_EQ(JournalEvents(work.filePath(QStringLiteral("mcu13.jsonl")), QStringLiteral("OpenSerialPort")).size(), 1)
        << "the refused run opened the board";
    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_TRUE(programrun::SameBytesAt(image, work.filePath(QStringLiteral("mcu13.flash")), 0, kImageSize));
    EXPECT_EQ(RunFoldersLeft(app), QStringList());
}

// ---- J-Link -------------------------------------------------------------------------------------------

class JLinkTwoRuns : public TwoRuns {
protected:
    static constexpr int kFlashSize = 0x40000;

    // Packages A and B share their entry names (and addresses): only their bytes differ.
    QList<programrun::PackageImage> Images(int seed) const
    {
        // The last value seeds the bytes: Images(10) uses seeds 10 and 11, Images(20) uses 20 and
        // 21, so the packages share no seed. The end of nv.bin, 0x20000 + 4096 = 0x21000, lies
        // well inside the 0x40000 bytes of flash.
        return {{QStringLiteral("app.bin"), 0x0, 20000, 1, 0, seed},
                {QStringLiteral("nv.bin"), 0x20000, 4096, 1, 0, seed + 1}};
    }

    // Derives the fake commander's flash, journal and state files from `name`, so two probes share
    // none of them. The fault variable is set just when a fault is asked for.
    QProcessEnvironment JLinkEnv(const QString& name, const QString& fault = QString()) const
    {
        QProcessEnvironment env = Env(QString());
        env.insert(QStringLiteral("FAKEJLINK_FLASH"), work.filePath(name + QStringLiteral(".flash")));
        env.insert(QStringLiteral("FAKEJLINK_FLASH_SIZE"), QString::number(kFlashSize));
        env.insert(QStringLiteral("FAKEJLINK_JOURNAL"), work.filePath(name + QStringLiteral(".jsonl")));
        env.insert(QStringLiteral("FAKEJLINK_STATE"), work.filePath(name + QStringLiteral(".runs")));
        if (!fault.isEmpty()) {
            env.insert(QStringLiteral("FAKEJLINK_FAULT"), fault);
        }
        return env;
    }

    static QStringList Args(const QString& package)
    {
        return {QStringLiteral("-console"), QStringLiteral("-chiptype:jlink8"),
                QStringLiteral("-jlinkpath:") + QStringLiteral(FAKEJLINK_DIR), QStringLiteral("-bin:") + package};
    }

    // Works out the expected bytes from the image descriptions instead of reading the package
    // back. A flash file that is too short yields a shorter slice, which compares unequal and
    // gives false.
    bool FlashHolds(const QString& name, const QList<programrun::PackageImage>& images) const
    {
        const QByteArray flash = testsupport::ReadAll(work.filePath(name + QStringLiteral(".flash")));
        for (const programrun::PackageImage& image : images) {
            if (flash.mid(static_cast<int>(image.address), image.size) != programrun::EntryBytes(image)) {
                return false;
            }
        }
        return true;
    }
};

// Run A loads its first image slowly; run B starts meanwhile with images of the same names. Each flash
// must hold its own package, each run must pass with one record of its own, and no work folder stays.
TEST_F(JLinkTwoRuns, EachFlashHoldsItsOwnPackage)
{
    const QString packageA = work.filePath(QStringLiteral("a.fwpkg"));
    const QString packageB = work.filePath(QStringLiteral("b.fwpkg"));
    ASSERT_TRUE(programrun::WriteEntryPackage(Images(10), work.filePath(QStringLiteral("a")), packageA));
    ASSERT_TRUE(programrun::WriteEntryPackage(Images(20), work.filePath(QStringLiteral("b")), packageB));
    Background first(Args(packageA), JLinkEnv(QStringLiteral("probeA"), QStringLiteral("slow@loadbin#1=8000")));
    // WaitForEvent is not enough here, as it looks at the event name alone: a "start" of another
    // kind would end the wait before an image is being loaded.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            for (const QJsonObject& start : JournalEvents(work.filePath(QStringLiteral("probeA.jsonl")), QStringLiteral("start"))) {
                if (start.value(QStringLiteral("kind")).toString() == QLatin1String("loadbin")) {
                    return true;
                }
            }
            return false;
        },
        kRunLimitMs));
    Background second(Args(packageB), JLinkEnv(QStringLiteral("probeB")));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);

    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_EQ(secondRun.status, 0) << Text(secondRun);
    // As the entry names are equal, a work file shared by the runs would put one package's bytes
    // into the other's flash; comparing both flashes shows a mix-up in either direction.
    EXPECT_TRUE(FlashHolds(QStringLiteral("probeA"), Images(10))) << "run A's flash does not hold package A";
    EXPECT_TRUE(FlashHolds(QStringLiteral("probeB"), Images(20))) << "run B's flash does not hold package B";
    // One record per run, each naming its own package.
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app);
    // Two records in all, together with one match per package below, leaves no room for a
    // duplicate or for a record naming some other file.
    ASSERT_EQ(records.size(), 2);
    for (const QString& package : {packageA, packageB}) {
        int found = 0;
        for (const recordstest::BurnRecord& record : records) {
            if (record.file == package) {
                ++found;
                EXPECT_EQ(record.result, QStringLiteral("成功")) << package.toStdString();
            }
        }
        EXPECT_EQ(found, 1) << package.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/tempFileJlink"))) << "a pass leaves no work folder";
}

// ---- Serial library and network boot ------------------------------------------------------------------

// Packages A and B share their entry names and addresses; their bytes differ.
QList<programrun::PackageImage> SerialImages(int seed)
{
    // Seeds 10 to 12 make package A and 20 to 22 package B. The images do not overlap: app.bin
    // ends at 0x10000 + 40000 = 0x19C40, before nv.bin at 0x30000. The loader has type 0, by which
    // FlashHolds leaves it out.
    return {{QStringLiteral("loader.bin"), 0x0, 3000, 0, 0, seed},
            {QStringLiteral("app.bin"), 0x10000, 40000, 20, 0, seed + 1},
            {QStringLiteral("nv.bin"), 0x30000, 5000, 100, 0, seed + 2}};
}

class SerialLibTwoRuns : public TwoRuns {
protected:
    void SetUp() override
    {
        TwoRuns::SetUp();
        packageA = work.filePath(QStringLiteral("a.fwpkg"));
        packageB = work.filePath(QStringLiteral("b.fwpkg"));
        ASSERT_TRUE(programrun::WriteEntryPackage(SerialImages(10), work.filePath(QStringLiteral("a")), packageA));
        ASSERT_TRUE(programrun::WriteEntryPackage(SerialImages(20), work.filePath(QStringLiteral("b")), packageB));
    }

    // The flash, journal and bench names come from the port, as board7 or board8, and the port
    // also seeds the old flash contents. The last image ends at 0x30000 + 5000 = 201608, inside
    // the 0x40000 = 262144 bytes of flash. `extra` takes a fault line.
    QString Bench(int com, const QString& extra = QString()) const
    {
        const QString name = QStringLiteral("board%1").arg(com);
        testsupport::WriteUsedFlash(work.filePath(name + QStringLiteral(".flash")), 0x40000, static_cast<quint32>(com));
        return WriteBench(name + QStringLiteral(".ini"),
                          QStringLiteral("[%1]\ntype = serlib\ncom = %2\nflash = %1.flash\nflash_size = 0x40000\n"
                                         "keep_flash = 1\njournal = %1.jsonl\nhandshake_default_ms = 500\n%3\n")
                              .arg(name)
                              .arg(com)
                              .arg(extra));
    }

    static QStringList Args(int com, const QString& package)
    {
        return {QStringLiteral("-chiptype:serlib9"), QStringLiteral("-com:%1").arg(com), QStringLiteral("-timeout:5000"),
                QStringLiteral("-bin:") + package};
    }

    // `seed` chooses the package to expect, 10 for A and 20 for B. The loader is passed over: it
    // shares address 0x0 with no flash image, and its bytes are not expected in the flash.
    bool FlashHolds(int com, int seed) const
    {
        const QByteArray flash = testsupport::ReadAll(work.filePath(QStringLiteral("board%1.flash").arg(com)));
        for (const programrun::PackageImage& image : SerialImages(seed)) {
            if (image.type != 0 &&
                flash.mid(static_cast<int>(image.address), image.size) != programrun::EntryBytes(image)) {
                return false;
            }
        }
        return true;
    }

    QString packageA;
    QString packageB;
};

TEST_F(SerialLibTwoRuns, RunsOnTwoPortsEachBurnTheirOwnPackage)
{
    // Run A's second image waits a while in the library: run B copies and burns meanwhile.
    const QString benchA = Bench(7, QStringLiteral("fault = stall@DownloadToFlash#2=8000"));
    const QString benchB = Bench(8);
    Background first(Args(7, packageA), Env(benchA));
    // The first event is enough: by then the run has its port and is burning, and the stall on its
    // second download still lies ahead.
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("board7.jsonl")), QStringLiteral("DownloadToFlash")));
    Background second(Args(8, packageB), Env(benchB));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_EQ(secondRun.status, 0) << Text(secondRun);
    EXPECT_TRUE(FlashHolds(7, 10));
    EXPECT_TRUE(FlashHolds(8, 20));
    // The pattern covers files and folders alike, so neither run may leave a temporary copy under
    // any name beginning with tempFile.
    EXPECT_EQ(QDir(app).entryList({QStringLiteral("tempFile*")}, QDir::AllEntries), QStringList());
}

// Run B on the port run A burns on is refused before it copies, removes or opens anything: A's copies
// stay whole (its board gets package A) and the board is opened once.
TEST_F(SerialLibTwoRuns, ASecondRunOnTheSamePortIsRefusedAndTheFirstsCopiesStay)
{
    const QString bench = Bench(7, QStringLiteral("fault = stall@DownloadToFlash#2=8000"));
    Background first(Args(7, packageA), Env(bench));
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("board7.jsonl")), QStringLiteral("DownloadToFlash")));
    // Given the other package on purpose: if the refused run replaced the first one's copies,
    // package B's bytes would show up in the flash checked below.
    Background second(Args(7, packageB), Env(bench));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    // The status of a refusal depends on the kind of burn: 17 here, 240 for the MCU runs and 15
    // for network boot.
    EXPECT_EQ(secondRun.status, 17) << Text(secondRun);
    EXPECT_TRUE(secondRun.out.contains(
        QStringLiteral("COM7 is in use by another run of the program (process %1)").arg(first.Pid()).toUtf8()))
        << Text(secondRun);
    EXPECT_TRUE(secondRun.out.contains("Failed to open COM7.")) << Text(secondRun);
    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_TRUE(FlashHolds(7, 10)) << "the first run's board does not hold its package";
    EXPECT_EQ(JournalEvents(work.filePath(QStringLiteral("board7.jsonl")), QStringLiteral("OpenSerialPort")).size(), 1);
    EXPECT_EQ(QDir(app).entryList({QStringLiteral("tempFile*")}, QDir::AllEntries), QStringList());
}

class NetbootTwoRuns : public TwoRuns {
protected:
    // Used for both the configuration folder and the -chiptype argument; they have to agree, or
    // the run would not read the settings written in SetUp.
    static constexpr int kChipType = 26;

    void SetUp() override
    {
        TwoRuns::SetUp();
        packageA = work.filePath(QStringLiteral("a.fwpkg"));
        packageB = work.filePath(QStringLiteral("b.fwpkg"));
        ASSERT_TRUE(programrun::WriteEntryPackage(Images(10), work.filePath(QStringLiteral("a")), packageA));
        ASSERT_TRUE(programrun::WriteEntryPackage(Images(20), work.filePath(QStringLiteral("b")), packageB));
        const QString chip = app + QStringLiteral("/configure/config_netboot%1").arg(kChipType);
        QFile settings(chip + QStringLiteral("/config.ini"));
        // Opening does not create folders, so this also fails when the copied configuration has no
        // folder for the chip type. Truncating replaces the shipped settings as a whole instead of
        // merging with them.
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nEMPTY_FLASH=0\nERASE_MASK=0x0\n");
        settings.close();
    }

    // Partitions of U-Boot, the kernel and the root file system; the names are shared by A and B.
    static QList<programrun::PackageImage> Images(int seed)
    {
        // The addresses are the starts of the three partitions listed in Bench, and each image is
        // smaller than its partition: 30000 bytes in 0x40000, 50000 in 0x80000 and 20000 in
        // 0x40000. Moving an image means changing the partition list as well.
        return {{QStringLiteral("u-boot.img"), 0x0, 30000, 45, 0, seed},
                {QStringLiteral("kernel.img"), 0x40000, 50000, 46, 0, seed + 1},
                {QStringLiteral("rootfs.img"), 0xC0000, 20000, 48, 0, seed + 2}};
    }

    // The partitions fill the flash without a gap: boot ends at 0x40000, the kernel at 0x40000 +
    // 0x80000 = 0xC0000 and the root file system at 0xC0000 + 0x40000 = 0x100000, the flash size.
    // The U-Boot environment gets a file per port too, so two boards do not share it.
    QString Bench(int com, const QString& extra = QString()) const
    {
        const QString name = QStringLiteral("uboot%1").arg(com);
        testsupport::WriteUsedFlash(work.filePath(name + QStringLiteral(".flash")), 0x100000, static_cast<quint32>(com));
        return WriteBench(name + QStringLiteral(".ini"),
                          QStringLiteral("[%1]\ntype = uboot\ncom = %2\nflash = %1.flash\nflash_size = 0x100000\n"
                                         "keep_flash = 1\njournal = %1.jsonl\nenv = %1.env\nhandshake_default_ms = 500\n"
                                         "uboot = yes\npartitions = boot@0x0+0x40000, kernel@0x40000+0x80000, "
                                         "rootfs@0xC0000+0x40000\n%3\n")
                              .arg(name)
                              .arg(com)
                              .arg(extra));
    }

    static QStringList Args(int com, const QString& package)
    {
        return {QStringLiteral("-chiptype:netboot%1").arg(kChipType), QStringLiteral("-com:%1").arg(com),
                QStringLiteral("-bin:") + package};
    }

    // Compares all three images, without the exception for type 0 that the serial library fixture
    // makes, since here each one belongs to a partition.
    bool FlashHolds(int com, int seed) const
    {
        const QByteArray flash = testsupport::ReadAll(work.filePath(QStringLiteral("uboot%1.flash").arg(com)));
        for (const programrun::PackageImage& image : Images(seed)) {
            if (flash.mid(static_cast<int>(image.address), image.size) != programrun::EntryBytes(image)) {
                return false;
            }
        }
        return true;
    }

    // The records naming `package`.
    QList<recordstest::BurnRecord> RecordsOf(const QString& package) const
    {
        // Matches the full path, which is what tells the runs apart: their records are read from
        // the one program folder they share.
        QList<recordstest::BurnRecord> found;
        for (const recordstest::BurnRecord& record : recordstest::ReadBurnRecords(app)) {
            if (record.file == package) {
                found << record;
            }
        }
        return found;
    }

    QString packageA;
    QString packageB;
};

TEST_F(NetbootTwoRuns, RunsOnTwoPortsEachBurnTheirOwnPackage)
{
    const QString benchA = Bench(7, QStringLiteral("fault = stall@DownloadFileToFlashPartition#2=8000"));
    const QString benchB = Bench(8);
    Background first(Args(7, packageA), Env(benchA));
    // Waits for the first partition's download; the stall is set on the second, so the first run
    // is still busy when the other starts.
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("uboot7.jsonl")), QStringLiteral("DownloadFileToFlashPartition")));
    Background second(Args(8, packageB), Env(benchB));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_EQ(secondRun.status, 0) << Text(secondRun);
    EXPECT_TRUE(FlashHolds(7, 10));
    EXPECT_TRUE(FlashHolds(8, 20));
    for (const QString& package : {packageA, packageB}) {
        const QList<recordstest::BurnRecord> records = RecordsOf(package);
        // Fatal, so that first() below is not called on an empty list.
        ASSERT_EQ(records.size(), 1) << package.toStdString();
        EXPECT_EQ(records.first().result, QStringLiteral("成功"));
    }
    EXPECT_EQ(QDir(app).entryList({QStringLiteral("tempFile*")}, QDir::AllEntries), QStringList());
}

TEST_F(NetbootTwoRuns, ASecondRunOnTheSamePortIsRefusedAndTheFirstsCopiesStay)
{
    const QString bench = Bench(7, QStringLiteral("fault = stall@DownloadFileToFlashPartition#2=8000"));
    Background first(Args(7, packageA), Env(bench));
    ASSERT_TRUE(WaitForEvent(work.filePath(QStringLiteral("uboot7.jsonl")), QStringLiteral("DownloadFileToFlashPartition")));
    Background second(Args(7, packageB), Env(bench));
    const programrun::Outcome secondRun = second.Finish();
    const programrun::Outcome firstRun = first.Finish();
    ASSERT_TRUE(firstRun.finished && secondRun.finished);
    EXPECT_EQ(secondRun.status, 15) << Text(secondRun);
    // Built once because the same sentence is looked for twice: in the refused run's output and in
    // the reason of its burn record.
    const QString refusal =
        QStringLiteral("COM7 is in use by another run of the program (process %1)").arg(first.Pid());
    EXPECT_TRUE(secondRun.out.contains(refusal.toUtf8())) << Text(secondRun);
    EXPECT_EQ(firstRun.status, 0) << Text(firstRun);
    EXPECT_TRUE(FlashHolds(7, 10)) << "the first run's board does not hold its package";
    EXPECT_EQ(JournalEvents(work.filePath(QStringLiteral("uboot7.jsonl")), QStringLiteral("OpenSerialPort")).size(), 1);
    // One record per run: the refused one says why.
    const QList<recordstest::BurnRecord> first7 = RecordsOf(packageA);
    ASSERT_EQ(first7.size(), 1);
    EXPECT_EQ(first7.first().result, QStringLiteral("成功"));
    const QList<recordstest::BurnRecord> second7 = RecordsOf(packageB);
    ASSERT_EQ(second7.size(), 1);
    // Just the beginning is compared, which leaves open what the record adds after the word; the
    // cause itself is checked in `reason`.
    EXPECT_TRUE(second7.first().result.startsWith(QStringLiteral("失败"))) << second7.first().result.toStdString();
    EXPECT_TRUE(second7.first().reason.contains(refusal)) << second7.first().reason.toStdString();
    EXPECT_EQ(QDir(app).entryList({QStringLiteral("tempFile*")}, QDir::AllEntries), QStringList());
}

}  // namespace
