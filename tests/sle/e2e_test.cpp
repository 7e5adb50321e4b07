// The command line's SLE run as a process: EMBERVOX_SIM puts the simulated dongle and board on the
// HID bus, the program upgrades the board from a firmware package and ends with the run's code.
#include "common/burnrecords.h"
#include "common/packagechange.h"
#include "common/test_support.h"
#include "common/watchedrun.h"
#include "foundation/fwpkg_writer.h"
#include "ota_journal.h"
#include "programrun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Used when a test names no options of its own. A test's own list replaces these four instead of
// adding to them.
const QStringList kDongleOptions{QStringLiteral("-vid:0xfff1"), QStringLiteral("-pid:0x5e1e"),
                                 QStringLiteral("-usage:0x1"), QStringLiteral("-usagepage:0xff00")};

// A linear congruential generator: the same size and seed give the same bytes, so a test can
// compare the board's image with what it packed. The arithmetic is unsigned, where overflow wraps
// by definition.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 7;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods; the lowest one merely alternates.
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// One temporary directory holds the configuration, the package, the bench file and what the
// simulated devices write. gtest builds a new fixture for each test, so tests share no files, but
// several runs inside one test do.
class SleCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shipped files go in first so that the two written next replace their shipped
        // versions.
        programrun::CopyShippedConfiguration(app.path());
        Write(QStringLiteral("configure/config_chip_type.ini"), "[ChipType]\nCurrentChipTypeId=21\n");
        // Short waits let the failure cases run into their timeouts and still end well inside the
        // 20 seconds that Run allows.
        Write(QStringLiteral("configure/config_sle21/config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=500\nBOARD_SILENCE_MS=3000\n");
        // At 200 bytes a packet, 3000 bytes make 15 full packets and 4111 bytes make 20 full ones
        // and a last one of 111, so both an even and an uneven end are covered.
        WritePackage({3000, 4111}, 1);
    }

    // The package of images of `sizes` (part0.bin, part1.bin, ...), each first a file of its own.
    void WritePackage(const QList<int>& sizes, int seed)
    {
        BinFileMap table;
        // `images` describes the latest package only; a test that builds a second one compares the
        // board with that.
        images.clear();
        for (int i = 0; i < sizes.size(); ++i) {
            // Each image gets a seed of its own, so images written in the wrong order or mixed up
            // would not compare equal.
            images.append(Pattern(sizes[i], seed + i));
            BinFileInfo info;
            info.filePath = Write(QStringLiteral("src/part%1.bin").arg(i), images.last());
            info.fileName = QStringLiteral("part%1.bin").arg(i);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(images.last().size());
            // Addresses lie 64 KiB apart, 0x10000 for part0 and 0x20000 for part1, so images up to
            // that size do not overlap.
            info.burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);
            info.burnSize = info.fileSize;
            table.insert(i, info);
        }
        package = app.path() + QStringLiteral("/fw.fwpkg");
        // ASSERT needs a function that returns void and leaves only this one. When SetUp made the
        // call, gtest then skips the test body; a test that calls it directly goes on.
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    }

    // Creates missing folders, replaces a file that exists and returns the full path for use in
    // options and package tables. It checks with EXPECT because ASSERT cannot be used in a
    // function that returns a value. The file is closed on return, so a program started afterwards
    // reads the whole content.
    QString Write(const QString& relative, const QByteArray& content) const
    {
        const QString full = app.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return full;
    }

    // Writes the bench file, runs the program to its end and returns its status and output.
    // `address` is only what the program asks for: the board keeps its own, so another address
    // stands for a board that is not there.
    programrun::Outcome Run(const QByteArray& dongleExtra, const QByteArray& boardExtra, const QStringList& extra = {},
                            const QString& address = QStringLiteral("0a:1b:2c:3d:4e:5f"))
    {
        // The extra lines come last in their section, which lets a test override a key set here,
        // such as request_size. The relative image and journal names are read back under
        // app.path() by the tests.
        const QString bench = Write(QStringLiteral("bench.ini"),
                                    "[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n" + dongleExtra +
                                        "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\n"
                                        "image = board.img\njournal = board.jsonl\nrequests = overlap\n"
                                        "request_size = 1000\npairs = 2\n" +
                                        boardExtra + "\n");
        QProcessEnvironment env = programrun::Environment(app.path(), app.path());
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        QStringList args{QStringLiteral("-address:") + address, QStringLiteral("-addresstype:1"),
                         QStringLiteral("-bin:") + package};
        args += extra.isEmpty() ? kDongleOptions : extra;
        QElapsedTimer clock;
        clock.start();
        const programrun::Outcome outcome = programrun::Run(args, env, 30000);
        // A run that ends properly but slowly still fails the test. EXPECT keeps the outcome, so
        // the caller's checks print the output as well.
        EXPECT_LT(clock.elapsed(), 20000);
        return outcome;
    }

    QTemporaryDir app;
    // Expected content of the board's image files: images[0] for board.img and images[1] for
    // board.img.1.
    QList<QByteArray> images;
    QString package;
};

TEST_F(SleCommandLine, UpgradesTheBoardByteForByteAndExitsZero)
{
    const programrun::Outcome o = Run("", "");
    EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), images[0]);
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img.1")), images[1]);
    const QString out = QString::fromUtf8(o.out);
    // The last text spans two lines on purpose: progress must stand at 100 directly before the
    // success message.
    for (const char* text : {"Device opened successfully!\n", "Device connected successfully!\n",
                             "part0.bin start upload\n", "part1.bin upload successfully\n",
                             "Upgrading, do not power off! Please wait...\n", "100\nUpgrade successfully!\n"}) {
        EXPECT_TRUE(out.contains(QString::fromLatin1(text))) << text << "\n" << o.out.constData();
    }
    // Progress lines are plain numbers, "g" format with six digits.
    int numbers = 0;
    // Lines that are not numbers, the empty piece after the last newline included, fail the
    // conversion and are passed over.
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        bool ok = false;
        const double v = line.toDouble(&ok);
        if (ok) {
            ++numbers;
            // The text must survive the way to a double and back: "33.3333" does, while "33.33333"
            // comes back as "33.3333" and "50.0" as "50", and both would fail.
            EXPECT_EQ(line, QString::number(v, 'g', 6));
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 100.0);
        }
    }
    // Without a count the loop above would pass on output that has no progress lines. The images
    // make at least 15 + 21 = 36 packets, which leaves room above the bound.
    EXPECT_GT(numbers, 20);
    // The right bytes can arrive through a wrong exchange, so the journals of both simulated
    // devices are searched too.
    EXPECT_FALSE(testsupport::ReadAll(app.path() + QStringLiteral("/board.jsonl")).contains("violation"));
    EXPECT_FALSE(testsupport::ReadAll(app.path() + QStringLiteral("/dongle.jsonl")).contains("violation"));
}

TEST_F(SleCommandLine, EachFailureEndsWithItsCode)
{
    // Empty options stand for kDongleOptions and an empty address for the board's own, so a row
    // names only what differs from a good run.
    struct Case {
        QByteArray dongle;
        QByteArray board;
        QStringList options;
        QString address;
        int status;
        const char* text;
    };
    // An exit status keeps only the low eight bits on POSIX systems, hence the masks: 30000 is
    // 0x7530 and arrives as 48, 1167 is 0x48F and arrives as 143. The codes 17 and 240 fit as they
    // are.
    const Case cases[] = {
        {"fault = refuse@enable", "", {}, {}, 17, "Enable Sle unsuccessfully!\n"},
        {"fault = silent@search", "", {}, {}, 30000 & 0xFF, "Search device unsuccessfully!\n"},
        {"fault = refuse@connect", "", {}, {}, 1167 & 0xFF, "Device connected unsuccessfully!\n"},
        {"", "fault = silent@start=6", {}, {}, 240, "Board response timeout!\n"},
        {"", "", {}, QStringLiteral("0a:1b:2c:3d:4e:60"), 1167 & 0xFF, "Device connected unsuccessfully!\n"},
        {"", "", {QStringLiteral("-vid:0x1234")}, {}, 17, "No SLE dongle found"},
    };
    // The runs share one directory; Run writes bench.ini anew each time, so a fault does not carry
    // over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const programrun::Outcome o =
            Run(c.dongle, c.board, c.options, c.address.isEmpty() ? QStringLiteral("0a:1b:2c:3d:4e:5f") : c.address);
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains(c.text)) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Upgrade successfully!"));
    }
}

}  // namespace

namespace {

TEST_F(SleCommandLine, ADoneReplyThatNeverNamesItsImageIsAFailureOnceTheResendsAreUsedUp)
{
    const programrun::Outcome o = Run("", "fault = wrongid@done=50");
    // The same status and message as for a board that stops answering: a reply that names another
    // image counts as no answer.
    EXPECT_EQ(o.status, 240) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.out.contains("Board response timeout!\n")) << o.out.constData();
    EXPECT_FALSE(o.out.contains("Upgrade successfully!")) << o.out.constData();
    // Shows that the failure belongs to the first image: it was never reported as uploaded on the
    // strength of the wrong reply.
    EXPECT_FALSE(o.out.contains("part0.bin upload successfully")) << o.out.constData();
}

TEST_F(SleCommandLine, ABenchWithAMalformedNumberStopsTheProgramWithStatus3)
{
    // Both values begin like good numbers: the first has a letter O among its digits, the second a
    // prefix with no digits after it. A lenient parser would take them as 1 and 0 and run the
    // upgrade with them.
    for (const QByteArray& board : {QByteArray("request_size = 1O24"), QByteArray("address_type = 0x")}) {
        SCOPED_TRACE(board.constData());
        // The key comes twice: the later value is the one read.
        const programrun::Outcome o = Run("", board);
        // Status 3 differs from the codes the failed upgrades here end with (17, 48, 143 and 240),
        // so a bad bench cannot pass for a failed run.
        EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.err.contains("[board]")) << o.err.constData();
        // The bench is refused before the upgrade begins, not when the value is first needed.
        EXPECT_FALSE(o.out.contains("Device opened successfully!")) << o.out.constData();
    }
    // A valid number with a stray letter behind it is refused too, and here the message has to
    // name the key as well as the section.
    const programrun::Outcome o = Run("vid = 0xfff1x", "");
    EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.err.contains("[dongle]: vid")) << o.err.constData();
}

}  // namespace

namespace {

// The dongle is pulled out during the upgrade or before the connection: the run ends at once with the
// failure of the step it was in, not after the resends and the board-silence wait.
TEST_F(SleCommandLine, ADonglePulledOutEndsTheRunAtOnce)
{
    struct Case {
        const char* fault;
        int status;
        const char* text;
    };
    // The first row's text is the removal message itself; the second must print the failure of the
    // connection step in addition to it.
    const Case cases[] = {
        {"fault = unplug@relay#6", 240, "The SLE dongle is gone: it was removed.\n"},
        {"fault = unplug@connect", 1167 & 0xFF, "Device connected unsuccessfully!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const programrun::Outcome o = Run(c.fault, "");
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains("The SLE dongle is gone: it was removed.\n")) << o.out.constData();
        EXPECT_TRUE(o.out.contains(c.text)) << o.out.constData();
        // This and the next check are what "at once" means here: neither the dongle's reply
        // timeout nor the board's may have run out and been reported.
        EXPECT_FALSE(o.out.contains("No reply from the dongle.")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Board response timeout!")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("Upgrade successfully!")) << o.out.constData();
        // Proves that the fault took place, so the run did not fail for another reason.
        EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/dongle.jsonl")).contains("unplugged"));
    }
}

}  // namespace

namespace {

// A run watched as it goes: each line of its output with the moment it was read, and the moment its
// first burn record was seen.
struct WatchedRun {
    // Stays -1 when the program had to be killed, which fails a caller's check for a real status.
    int status = -1;
    // The moments are milliseconds since the epoch, so they can be compared with the epoch_ms of
    // the board's journal, written by another process. The texts are without their newline.
    QList<QPair<qint64, QString>> lines;
    // Zero means that no record was seen.
    qint64 recordSeenMs = 0;

    // Compares whole lines and returns 0 for one that never came, so a caller has to rule out 0
    // before it uses the time.
    qint64 FirstLineMs(const QString& line) const
    {
        for (const auto& l : lines) {
            if (l.second == line) {
                return l.first;
            }
        }
        return 0;
    }
    // Joined without a newline at the end, which matters to a check with endsWith. An unfinished
    // last line is not included.
    QString Text() const
    {
        QStringList all;
        for (const auto& l : lines) {
            all.append(l.second);
        }
        return all.join(QLatin1Char('\n'));
    }
};

// Runs the same program with a pause between reports, so that order and timing can be seen from
// outside while it works.
class SleCommandLinePace : public SleCommandLine {
protected:
    void SetUp() override
    {
        // The base goes first: it lays out the directory, and the configuration and package
        // written below replace its own.
        SleCommandLine::SetUp();
        // FINISH_WAIT_MS is the install wait that the success test expects as kInstallMs; the two
        // have to change together.
        Write(QStringLiteral("configure/config_sle21/config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=100\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=3000\nFILE_INFO_WAIT_MS=3000\nFINISH_WAIT_MS=1500\n"
              "DONGLE_REPLY_WAIT_MS=3000\nBOARD_SILENCE_MS=10000\nSEND_STALL_MS=1500\n");
        // Smaller images than the other runs': at 100 ms a report, each takes seconds.
        WritePackage({1200, 800}, 40);
    }

    // Like Run, but reads the output while the program works, to learn when each line came. The
    // board gets no request settings here, so a test passes the ones it needs.
    WatchedRun Watch(const QByteArray& dongleExtra, const QByteArray& boardExtra)
    {
        const QString bench = Write(QStringLiteral("bench.ini"),
                                    "[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n" + dongleExtra +
                                        "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\n"
                                        "image = board.img\njournal = board.jsonl\n" +
                                        boardExtra + "\n");
        QProcessEnvironment env = programrun::Environment(app.path(), app.path());
        env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
        QProcess program;
        program.setProcessEnvironment(env);
        WatchedRun run;
        QByteArray pending;
        // Called again and again during the run. Text without a newline waits in `pending` until
        // the rest comes. A line is stamped when it is read, so never before it was written, and
        // lines read together share one moment.
        auto take = [&] {
            pending += program.readAllStandardOutput();
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            int end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                run.lines.append({now, QString::fromUtf8(pending.left(end))});
                pending.remove(0, end + 1);
            }
            // Any file in optLog counts as the record; only the first sighting sets the time.
            if (run.recordSeenMs == 0 && !QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files).isEmpty()) {
                run.recordSeenMs = now;
            }
        };
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                      QStringList{QStringLiteral("-console"), QStringLiteral("-address:0a:1b:2c:3d:4e:5f"),
                                  QStringLiteral("-addresstype:1"), QStringLiteral("-bin:") + package} +
                          kDongleOptions);
        QElapsedTimer clock;
        clock.start();
        // waitForFinished doubles as the 10 ms pause between two looks. The 60 second limit turns
        // a program that hangs into a failed test instead of a blocked one.
        while (!program.waitForFinished(10) && clock.elapsed() < 60000) {
            take();
        }
        // What was printed between the last look and the exit, such as the success line, would be
        // lost without this call.
        take();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(2000);
            // A failure that does not leave the function, so the caller still gets the lines read
            // so far.
            ADD_FAILURE() << "the program did not end";
            return run;
        }
        run.status = program.exitCode();
        return run;
    }
};

// The command line at a report interval: its progress lines never fall, and it says "Upgrade
// successfully!" and writes its record only the install wait after the finish command reached the
// board, whose journal shows no piece sent twice while a copy still waited.
TEST_F(SleCommandLinePace, SuccessComesTheInstallWaitAfterTheFinishAndProgressNeverFalls)
{
    constexpr int kInstallMs = 1500;
    const WatchedRun run = Watch("", "requests = overlap\nrequest_size = 400\npairs = 2\n");
    EXPECT_EQ(run.status, 0) << run.Text().toStdString();
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), images[0]);
    EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img.1")), images[1]);
    const QList<QJsonObject> journal = sletest::ReadJournal(app.path() + QStringLiteral("/board.jsonl"));
    const QList<QJsonObject> finishes = sletest::EventsOf(journal, QStringLiteral("finish"));
    // A second finish command would be an error in itself, and first() below must not be called on
    // an empty list.
    ASSERT_EQ(finishes.size(), 1);
    // The time goes through a QVariant because milliseconds since the epoch do not fit into an
    // int, for which QJsonValue::toInt would return its default.
    const qint64 installed = finishes.first().value(QStringLiteral("epoch_ms")).toVariant().toLongLong() + kInstallMs;
    const qint64 success = run.FirstLineMs(QStringLiteral("Upgrade successfully!"));
    // Catches a missing line first and shows the whole output, where the comparison below would
    // show only two numbers.
    ASSERT_NE(success, 0) << run.Text().toStdString();
    EXPECT_GE(success, installed);
    ASSERT_NE(run.recordSeenMs, 0);
    EXPECT_GE(run.recordSeenMs, installed);
    const QStringList twice = sletest::PiecesSentTwiceWhileQueued(journal);
    EXPECT_TRUE(twice.isEmpty()) << twice.join(QLatin1Char('\n')).toStdString();

    // The values are kept in the order they were printed, which the check for falling progress
    // relies on.
    QList<double> progress;
    for (const auto& line : run.lines) {
        bool number = false;
        const double value = line.second.toDouble(&number);
        if (number) {
            progress.append(value);
        }
    }
    EXPECT_GT(progress.size(), 5);
    EXPECT_TRUE(sletest::NeverFalls(progress)) << run.Text().toStdString();
    EXPECT_EQ(progress.last(), 100.0);
}

// A dongle that takes no more reports, here with the finish command still to leave, ends the run
// as a failure: its reason, then the failure block; never a success.
TEST_F(SleCommandLinePace, ADongleThatTakesNoMoreReportsEndsTheRunAsAFailure)
{
    QElapsedTimer clock;
    clock.start();
    // 4096 is more than either image (1200 and 800 bytes), so a single request can cover a whole
    // image.
    const WatchedRun run = Watch("fault = stuck@reply#4\n", "request_size = 4096\n");
    EXPECT_EQ(run.status, 240) << run.Text().toStdString();
    const QString text = run.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("The SLE dongle takes no more reports.\n"))) << text.toStdString();
    // The failure block must be the very last output. Its closing row of 54 signs has no newline
    // because Text() drops the final one.
    EXPECT_TRUE(text.endsWith(QString(54, QLatin1Char('=')) + QStringLiteral("\nImages burn failed\n") +
                              QString(54, QLatin1Char('='))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Upgrade successfully!"))) << text.toStdString();
    // The quotes make the search match the event's name as a JSON string and not the word inside
    // another text.
    EXPECT_FALSE(testsupport::ReadAll(app.path() + QStringLiteral("/board.jsonl")).contains("\"finish\""));
    EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/dongle.jsonl")).contains("\"stuck\""));
    // The stall limit is 1500 ms and sending both images once takes about 5 seconds, so a run near
    // 20 seconds would have waited for something else.
    EXPECT_LT(clock.elapsed(), 20000);
}

}  // namespace

namespace {

// The package rebuilt, replaced, deleted or cut short a third of the way through the upgrade: the board
// gets the package as it was when the upgrade began, the run passes and its record says so.
TEST_F(SleCommandLine, APackageChangedDuringTheUpgradeLeavesTheBoardWithThePackageAsItWas)
{
    // A 20 ms interval stretches the transfer enough for a change to fall in its middle.
    Write(QStringLiteral("configure/config_sle21/config.ini"),
          "[DFU_CONFIG]\nTIME_INTERVAL=20\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
          "[SLE_TIMING]\nRESPONSE_WAIT_MS=2000\nFILE_INFO_WAIT_MS=2000\nFINISH_WAIT_MS=100\n"
          "DONGLE_REPLY_WAIT_MS=2000\nBOARD_SILENCE_MS=5000\n");
    // Both packages are built at the same path, so the first is read into memory before the second
    // overwrites it. The original comes last because `images` must describe the package that the
    // board is to receive.
    WritePackage({900, 1500}, 70);
    const QByteArray otherPackage = testsupport::ReadAll(package);
    WritePackage({1200, 800}, 40);
    const QByteArray original = testsupport::ReadAll(package);
    // Where the second image's bytes begin inside the package. The cut is made 800 / 2 = 400 bytes
    // further on, which leaves the first image whole and the second one halved.
    const qint64 lastImageAt = original.indexOf(images.last());
    ASSERT_GT(lastImageAt, 0);
    const QString bench = Write(QStringLiteral("bench.ini"),
                                "[dongle]\ntype = sle_dongle\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\n"
                                "address_type = 1\nimage = board.img\nrequest_size = 400\n");
    QProcessEnvironment env = programrun::Environment(app.path(), app.path());
    env.insert(QStringLiteral("EMBERVOX_SIM"), bench);
    // A progress line of 30 % or more: a third of the bytes have left the dongle.
    const auto aThirdSent = [](const QByteArray& out) {
        for (const QByteArray& line : out.split('\n')) {
            bool number = false;
            // A line that is no number converts to 0 and clears `number`, so messages never
            // trigger the change.
            if (line.toDouble(&number) >= 30 && number) {
                return true;
            }
        }
        return false;
    };
    for (const packagechange::Case& c : packagechange::AllChanges()) {
        SCOPED_TRACE(c.name);
        // The case before may have deleted, cut or replaced the package.
        Write(QStringLiteral("fw.fwpkg"), original);
        // Images left by an earlier case hold the same expected bytes and would hide a run that
        // wrote nothing.
        for (const char* leftover : {"board.img", "board.img.1"}) {
            QFile::remove(app.path() + QLatin1Char('/') + QLatin1String(leftover));
        }
        // Emptied so that the single record counted below can only come from this run.
        QDir(app.path() + QStringLiteral("/optLog")).removeRecursively();
        const watchedrun::Outcome o = watchedrun::Run(
            QStringLiteral(EMBERVOX_EXECUTABLE),
            QStringList{QStringLiteral("-console"), QStringLiteral("-address:0a:1b:2c:3d:4e:5f"),
                        QStringLiteral("-addresstype:1"), QStringLiteral("-bin:") + package} +
                kDongleOptions,
            env, 30000, aThirdSent,
            [&] { packagechange::Apply(c.change, package, lastImageAt + images.last().size() / 2, otherPackage); });
        ASSERT_TRUE(o.finished);
        // A run that ended before a third was sent would pass the other checks without having been
        // tested.
        EXPECT_TRUE(o.acted) << "the package was not changed during the upgrade";
        EXPECT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.endsWith("\nUpgrade successfully!\n")) << o.out.constData();
        // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both images in full
        // when they differ.
        EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")) == images[0])
            << "the first image is not the package's as it was";
        EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/board.img.1")) == images[1])
            << "the second image is not the package's as it was";
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app.path());
        ASSERT_EQ(records.size(), 1);
        // The record's result is stored in Chinese; this word means success.
        EXPECT_EQ(records.first().result, QStringLiteral("成功"));
    }
}

}  // namespace
