// End to end: the program, run as a process with EMBERVOX_SIM, burns, erases and reads back a
// simulated serial library board; every failure ends with its exit status. The flash mirror is
// checked with cmp after the program has ended.
#include "../programrun.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the burn program as a separate process against a simulated board and judges it from
// outside, by exit status, printed text, the flash file and the board's journal. The fixture
// prepares a scratch folder with configuration, package and used flash; a test then describes the
// board in a bench file and starts the program on it. The bench must be written before a simulated
// run, because its path is empty until then. Runs within one test share the folder, so the flash
// carries over from one run to the next, and a test clears the journal where it needs fresh
// entries.
const QList<programrun::PackageImage> kImages = {
    {QStringLiteral("loader.bin"), 0x0, 3000, 0},
    {QStringLiteral("app.bin"), 0x10000, 40000, 20},
    {QStringLiteral("nv.bin"), 0x30000, 5000, 100},
};

class SerialLibCommandLine : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so no test sees another's files. A fatal
    // failure here keeps the test body from running.
    void SetUp() override
    {
        app = work.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        programrun::CopyShippedConfiguration(app);
        package = work.filePath(QStringLiteral("board.fwpkg"));
        // The tests later look for the image files in the scratch folder under their names in
        // kImages, to compare them with the flash.
        ASSERT_TRUE(programrun::WritePackage(kImages, work.path(), package));
        flash = work.filePath(QStringLiteral("board7.flash"));
        // As large as the bench's flash_size. The highest image ends at 0x30000 + 5000 = 0x31388,
        // so the whole table fits below 0x40000.
        testsupport::WriteUsedFlash(flash, 0x40000, 7);  // a used board (keep_flash)
    }

    // Replaces the whole bench file, so a fault set for an earlier run does not linger. The extra
    // text becomes the last line of the [board7] section, for example "fault = absent"; when empty
    // it leaves a blank line.
    void WriteBench(const QString& extra = QString())
    {
        bench = work.filePath(QStringLiteral("bench.ini"));
        // Closed when the function returns, so the text is on disk before a later Run starts the
        // program.
        QFile f(bench);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[board7]\ntype = serlib\ncom = 7\nflash = board7.flash\nflash_size = 0x40000\n"
                               "keep_flash = 1\njournal = board7.jsonl\nhandshake_default_ms = 500\n%1\n")
                    .arg(extra)
                    .toUtf8());
    }

    // Wraps the test's own arguments in those every run needs: {"-onlyeraseall"} becomes
    // -chiptype:serlib9 -onlyeraseall -com:7 -timeout:500 -bin:<package>. The list is taken by
    // value, so the caller's copy, such as a table row, stays unchanged.
    programrun::Outcome Run(QStringList args, bool simulated = true)
    {
        QProcessEnvironment env = programrun::Environment(app, work.filePath(QStringLiteral("com")));
        if (simulated) {
            env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        } else {
            // Removed explicitly, so a value already present in the environment cannot switch the
            // simulation on.
            env.remove(QStringLiteral("EMBERVOX_SIM"));
        }
        args.prepend(QStringLiteral("-chiptype:serlib9"));
        args << QStringLiteral("-com:7") << QStringLiteral("-timeout:500") << QStringLiteral("-bin:") + package;
        return programrun::Run(args, env, 30000);
    }

    // Owns the folder that the other paths point into and deletes it with the fixture.
    QTemporaryDir work;
    QString app;
    QString package;
    // Empty until WriteBench, or a test that writes its own bench, sets it.
    QString bench;
    QString flash;
};

TEST_F(SerialLibCommandLine, BurnsEveryImageToItsAddress)
{
    WriteBench();
    const programrun::Outcome run = Run({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    for (const programrun::PackageImage& image : kImages) {
        // Images of type 0, here loader.bin, are not compared. That leaves app.bin at 0x10000 and
        // nv.bin at 0x30000.
        if (image.type != 0) {
            EXPECT_TRUE(programrun::SameBytesAt(work.filePath(image.name), flash, image.address, image.size))
                << image.name.toStdString();
        }
    }
    EXPECT_TRUE(run.out.contains("All images burnt successfully."));
    // Progress lines climb to the end line.
    const QRegularExpression line(QStringLiteral("^\\[(\\d+\\.\\d\\d)%\\]$"), QRegularExpression::MultilineOption);
    // Below any percentage, so a first line of 0.00 passes; equal neighbours pass too, only a step
    // back fails.
    double last = -1;
    int lines = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(run.out)); it.hasNext();) {
        const double value = it.next().captured(1).toDouble();
        EXPECT_GE(value, last);
        last = value;
        ++lines;
    }
    // Without a minimum count, output with no progress lines at all would pass the loop above.
    EXPECT_GT(lines, 10);
    // Checked separately because the pattern wants two decimals and so does not match this line.
    EXPECT_TRUE(run.out.contains("\n[100%]\n"));
    EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/tempFile_7")));
}

TEST_F(SerialLibCommandLine, ErasesAllAndReadsBack)
{
    WriteBench();
    // The burn comes first to put app.bin at 0x10000 for the read-back, and the erase comes last
    // because it wipes what both comparisons need.
    ASSERT_EQ(Run({}).status, 0);
    const QString target = work.filePath(QStringLiteral("read.bin"));
    const programrun::Outcome exported =
        Run({QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:40000"),
             QStringLiteral("-target:") + target});
    EXPECT_EQ(exported.status, 0) << exported.out.toStdString();
    EXPECT_TRUE(programrun::SameBytesAt(target, flash, 0x10000, 40000));
    // Comparing whole files also fixes the length: bytes added after the 40000 requested would
    // fail here.
    EXPECT_EQ(testsupport::ReadAll(target), testsupport::ReadAll(work.filePath(QStringLiteral("app.bin"))));

    const programrun::Outcome erased = Run({QStringLiteral("-onlyeraseall")});
    EXPECT_EQ(erased.status, 0) << erased.out.toStdString();
    // Covers the entire flash, so leftovers of the used board outside the images must be gone as
    // well.
    EXPECT_EQ(testsupport::ReadAll(flash), QByteArray(0x40000, '\xFF'));
    EXPECT_TRUE(erased.out.contains("Flash erase succeeded."));
}

TEST_F(SerialLibCommandLine, EveryFailureEndsWithItsExitStatus)
{
    struct Row {
        const char* name;
        // Value for the bench's fault key; an empty one leaves the key out.
        QString fault;
        QStringList args;
        int status;
        // Looked for in standard output, not in the error output.
        QByteArray text;
    };
    const QList<Row> rows = {
        {"the port cannot be opened", QStringLiteral("fail@OpenSerialPort"), {}, 17, "Failed to open COM7"},
        {"an image fails twice", QStringLiteral("fail@DownloadToFlash#1,fail@DownloadToFlash#2"), {}, 15, "Burn app.bin failed."},
        {"the board never answers", QStringLiteral("absent"), {}, 15, "Burn loader.bin failed."},
        // A filter that matches no image is refused before the board is touched.
        {"-onlyburn matches nothing", QString(), {QStringLiteral("-onlyburn:nothing.bin")}, 240,
         "-onlyburn:nothing.bin matches no image of the firmware package."},
        {"the erase fails", QStringLiteral("fail@EraseAllFlash"), {QStringLiteral("-onlyeraseall")}, 240, "Flash erase failed"},
        {"the read-back fails", QStringLiteral("fail@UploadFile"),
         {QStringLiteral("-export"), QStringLiteral("-addr:0x0"), QStringLiteral("-size:16"), QStringLiteral("-target:out.bin")},
         15, "Flash export failed."},
    };
    for (const Row& row : rows) {
        WriteBench(row.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row.fault);
        const programrun::Outcome run = Run(row.args);
        // Ends the whole test, so later rows do not run; a wrong status or text below is recorded
        // and the loop goes on.
        ASSERT_TRUE(run.finished) << row.name;
        EXPECT_EQ(run.status, row.status) << row.name << ": " << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(row.text)) << row.name << ": " << run.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(app + QStringLiteral("/tempFile_7"))) << row.name;
    }
}

// An erase or a read-back, good or refused by the board, ends with the one outcome block its status
// says, and nothing after it: the job's own outcome is a line before it.
TEST_F(SerialLibCommandLine, EveryJobEndsWithOneOutcomeBlock)
{
    const QByteArray rule(54, '=');
    // The same sentence closes a successful erase or read-back, not only a burn.
    const QByteArray success = rule + "\nAll images burnt successfully.\n" + rule + "\n";
    const QByteArray failure = rule + "\nImages burn failed\n" + rule + "\n";
    const QStringList readBack{QStringLiteral("-export"), QStringLiteral("-addr:0x0"), QStringLiteral("-size:16"),
                               QStringLiteral("-target:") + work.filePath(QStringLiteral("out.bin"))};
    struct Row {
        const char* name;
        QString fault;
        QStringList args;
        QByteArray line;
        QByteArray block;
    };
    const QList<Row> rows = {
        {"the board refuses the erase", QStringLiteral("fail@EraseAllFlash"), {QStringLiteral("-onlyeraseall")},
         "Flash erase failed\n", failure},
        {"the erase succeeds", QString(), {QStringLiteral("-onlyeraseall")}, "Flash erase succeeded.\n", success},
        {"the board refuses the read-back", QStringLiteral("fail@UploadFile"), readBack, "Flash export failed.\n", failure},
        {"the read-back succeeds", QString(), readBack, "Flash export succeeded.\n", success},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBench(row.fault.isEmpty() ? QString() : QStringLiteral("fault = ") + row.fault);
        const programrun::Outcome run = Run(row.args);
        ASSERT_TRUE(run.finished);
        // One block has two rule lines; a second block would make it four.
        EXPECT_EQ(run.out.count(rule + "\n"), 2) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(row.line)) << run.out.toStdString();
        // Trimming both sides ignores the final line break, while any text printed after the block
        // still fails.
        EXPECT_TRUE(run.out.trimmed().endsWith(row.block.trimmed())) << run.out.toStdString();
    }
}

TEST_F(SerialLibCommandLine, WithoutABenchTheLibraryIsUnavailable)
{
    // No bench is written, and the simulation variable is taken out of the environment.
    const programrun::Outcome run = Run({}, false);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 17);
    // Here the message is expected in the error output, unlike the failures of a simulated board.
    EXPECT_TRUE(run.err.contains("The burn library is not available on this system.")) << run.err.toStdString();
}

}  // namespace

namespace {

// -timeout: bounds the wait for a board that never answers in a read-back and an erase too, not only
// in a burn: the library's own wait (a minute on this bench) would hold the station that long.
TEST_F(SerialLibCommandLine, ReadBackAndEraseWaitForAnAbsentBoardNoLongerThanTheTimeout)
{
    // Written by hand because WriteBench sets the library's wait to 500 ms, the same as
    // -timeout:500, which would hide which of the two limits was used.
    QFile benchFile(work.filePath(QStringLiteral("bench.ini")));
    ASSERT_TRUE(benchFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    benchFile.write("[board7]\ntype = serlib\ncom = 7\nflash = board7.flash\nflash_size = 0x40000\n"
                    "journal = board7.jsonl\nhandshake_default_ms = 60000\nfault = absent\n");
    // The file object outlives the runs below, so it must be closed here for the program to read
    // the full text.
    benchFile.close();
    bench = benchFile.fileName();
    const QList<QStringList> jobs{
        {QStringLiteral("-export"), QStringLiteral("-addr:0x0"), QStringLiteral("-size:16"),
         QStringLiteral("-target:") + work.filePath(QStringLiteral("out.bin"))},
        {QStringLiteral("-onlyeraseall")},
    };
    for (const QStringList& job : jobs) {
        SCOPED_TRACE(job.first().toStdString());
        // Starts each job with no journal, so the entries checked below come from this job and not
        // from the one before.
        QFile::remove(work.filePath(QStringLiteral("board7.jsonl")));
        const programrun::Outcome run = Run(job);  // killed (and failed) after 30 s: half the library's wait
        ASSERT_TRUE(run.finished);
        // Only non-zero is required, since the two jobs fail with different statuses: the failure
        // table above expects 15 for a read-back and 240 for an erase.
        EXPECT_NE(run.status, 0) << run.out.toStdString();
        const QByteArray journal = testsupport::ReadAll(work.filePath(QStringLiteral("board7.jsonl")));
        // Shows that the limit from the command line reached the library in place of the bench's
        // 60000.
        EXPECT_TRUE(journal.contains("\"timeout_ms\":500")) << journal.constData();
        EXPECT_TRUE(journal.contains("handshake-failed")) << journal.constData();
        EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("out.bin"))));
    }
}

// The board's port is pulled out during the run: the library fails every call from then on at once,
// so the run ends with its failure status without waiting for a board, and a read-back never touches
// the old target file.
TEST_F(SerialLibCommandLine, APortPulledOutEndsEveryKindOfRunWithItsFailure)
{
    struct Case {
        const char* name;
        // Set in every case, so the bench line is built without a check for an empty fault.
        const char* fault;
        QStringList args;
        int status;
    };
    const QString target = work.filePath(QStringLiteral("read.bin"));
    const QByteArray old("the old target, kept as it is\n");
    const QList<Case> cases = {
        {"burn", "unplug@DownloadToFlash#1", {}, 15},
        {"read-back", "unplug@UploadFile#1",
         {QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:40000"),
          QStringLiteral("-target:") + target},
         15},
        {"erase", "unplug@EraseAllFlash#1", {QStringLiteral("-onlyeraseall")}, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(target);
        // The old content is written anew for each case, so damage done by one run cannot be
        // mistaken for the next one's.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();
        QFile::remove(work.filePath(QStringLiteral("board7.jsonl")));
        WriteBench(QStringLiteral("fault = ") + QLatin1String(c.fault));
        const programrun::Outcome run = Run(c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, c.status) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("The port is gone.")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("All images burnt successfully.")) << run.out.toStdString();
        // Compares every byte, so a target merely emptied before the read-back failed would be
        // caught too.
        EXPECT_EQ(testsupport::ReadAll(target), old);
        // No call after the port went waited for a board.
        const QByteArray journal = testsupport::ReadAll(work.filePath(QStringLiteral("board7.jsonl")));
        EXPECT_TRUE(journal.contains("\"port-gone\"")) << journal.toStdString();
        // An absent board leaves this entry after its wait, as the timeout test above expects;
        // here it must not appear.
        EXPECT_FALSE(journal.contains("\"handshake-failed\"")) << journal.toStdString();
    }
}

}  // namespace
