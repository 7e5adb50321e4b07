// End to end: the program burns a package made by our writer into the board simulator over a pty.
#include "../programrun.h"
#include "common/test_support.h"
#include "controllers/wifi/wifiregistration.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the program against the board simulator and checks its exit status, its printed text, the
// simulated flash and the files it leaves. The fixture makes the input: three images with
// repeatable random bytes, a package built from them and a flash file that looks used. StartBoard
// puts the simulator on a pseudo-terminal linked as COM7 in a temporary folder, and the program
// gets that folder through its environment, so the board must be up before a run starts. The tests
// cover a full burn, a refusing board, connections cut in mid-run and the check-only run of chip
// type 7.
constexpr int kCom = 7;
// Frames the result block above and below; the length must equal what the program prints, as the
// comparisons are exact.
const QByteArray kRule(54, '=');
constexpr int kNoJobLeft = 10;  // the job kind the controller reports without jobs

struct Image {
    const char* name;
    uint32_t address;
    int size;
    int type;
};
// The order matters: the tests treat index 0 as the loader and compare flash from index 1 on. The
// ranges must not overlap and must fit in 1 MiB: app.bin ends at 0x10000 + 40000 = 0x19C40, well
// below nv.bin at 0x80000.
const Image kImages[] = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

// True when this build's default-family controller turns an image list into jobs; without that it
// connects and then has nothing to send.
bool BurnSequenceInThisBuild()
{
    wifi::RegisterWifiFamily();
    BurnCtrlFactory factory;
    const std::unique_ptr<BurnCtrl> ctrl(factory.CreateBurnCtrl(3));
    // No controller for the family counts as no burn sequence, so the fixture reports it instead
    // of crashing on a null pointer.
    if (!ctrl) {
        return false;
    }
    // One image is enough to ask: if the controller makes no job from it, the current kind is
    // kNoJobLeft and the answer is false.
    BinFileMap images;
    images[0].filePath = QStringLiteral("app.bin");
    images[0].fileName = QStringLiteral("app.bin");
    images[0].fileSize = QStringLiteral("1024");
    images[0].burnAddr = QStringLiteral("0x10000");
    images[0].burnSize = QStringLiteral("1024");
    ctrl->BuildBurnCmdList(images);
    return ctrl->GetCurrentFileType() != kNoJobLeft;
}

class BurnIntoSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default family's controller must build its burn jobs: a build where it does not fails here.
        ASSERT_TRUE(BurnSequenceInThisBuild()) << "the default-family controller builds no burn jobs";
        programrun::CopyShippedConfiguration(app.path());
        BinFileMap table;
        for (const Image& image : kImages) {
            QByteArray bytes(image.size, '\0');
            // The seed comes from the address, so each image has its own bytes and they are the
            // same in every run. The loader at address 0 gets seed 1.
            QRandomGenerator rng(image.address + 1);
            for (char& b : bytes) {
                b = static_cast<char>(rng.bounded(256));
            }
            const QString path = work.path() + QLatin1Char('/') + QString::fromLatin1(image.name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            // Kept in the order of kImages, so index i means the same image in both lists.
            contents.append(bytes);
            BinFileInfo info;
            info.filePath = path;
            info.fileName = QString::fromLatin1(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            info.burnAddr = QStringLiteral("0x%1").arg(image.address, 0, 16);
            info.burnSize = QString::number(image.size);
            info.fileType = image.type;
            // The size before the insert is the next free key, giving 0, 1 and 2. This keeps the
            // table in image order and makes first() below the loader.
            table.insert(table.size(), info);
        }
        package = work.path() + QStringLiteral("/sample.fwpkg");
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        flash = work.path() + QStringLiteral("/flash.bin");
        // 1 << 20 is 1048576 bytes and has to agree with the "1M" that StartBoard gives the
        // simulator.
        testsupport::WriteUsedFlash(flash, 1 << 20, 3);  // a used board
    }
    void TearDown() override
    {
        // A failed assertion can leave a test while the simulator still runs. It gets 3 s to end
        // by itself and is then killed, so it does not reach into the next test.
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    // Starts the simulator on COM<kCom> and waits for its READY line.
    void StartBoard(const QStringList& extra = {}, int chip = 3)
    {
        // The link name carries the same number as "-com:" in the runs, which is how the program
        // finds this board.
        QStringList args{QStringLiteral("--pty-link"), comDir.path() + QStringLiteral("/COM%1").arg(kCom),
                         QStringLiteral("--chip"), QString::number(chip), QStringLiteral("--flash-size"),
                         QStringLiteral("1M"), QStringLiteral("--flash-file"), flash};
        // A fatal failure here leaves only StartBoard, not the test that called it; a caller that
        // must not go on wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(testsupport::StartSimulator(board, QStringLiteral(BOARDSIM_EXECUTABLE), args + extra).startsWith("READY"))
            << board.readAllStandardError().constData();
    }

    programrun::Outcome Burn()
    {
        return programrun::Run({QStringLiteral("-console"), QStringLiteral("-com:%1").arg(kCom),
                                QStringLiteral("-bin:") + package},
                               programrun::Environment(app.path(), comDir.path()), 30000);
    }

    QTemporaryDir app;
    QTemporaryDir comDir;
    QTemporaryDir work;
    QString package;
    QString flash;
    QList<QByteArray> contents;
    // Declared after the temporary folders and so destroyed before them, which keeps the flash
    // file and the link in place as long as the process object exists.
    QProcess board;
};

TEST_F(BurnIntoSimulator, ThePackageLandsInFlashWithProgressAndTheSuccessBlock)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    const programrun::Outcome o = Burn();
    ASSERT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.out.contains("progress[")) << o.out.constData();
    EXPECT_TRUE(o.out.contains(kRule + "\nAll images burnt successfully.\n" + kRule + "\n")) << o.out.constData();
    const QByteArray flashBytes = testsupport::ReadAll(flash);
    // Begins at 1 because the loader is not looked for in flash; only app.bin and nv.bin are
    // compared, each at its own address and over its full length.
    for (int i = 1; i < contents.size(); ++i) {
        EXPECT_EQ(flashBytes.mid(static_cast<int>(kImages[i].address), kImages[i].size), contents.at(i))
            << kImages[i].name;
    }
    // The run's burn record names the package it burnt.
    const QStringList records = QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files);
    // Exactly one record per run. The check is fatal because first() on the next line needs an
    // entry.
    ASSERT_EQ(records.size(), 1);
    const QString record = QString::fromUtf8(testsupport::ReadAll(app.path() + QStringLiteral("/optLog/") + records.first()));
    // The record is UTF-8 text with Chinese labels; the two checked here mean "burnt file" and
    // "burn result: success".
    EXPECT_TRUE(record.contains(QStringLiteral("烧写文件：") + package + QLatin1Char('\n'))) << record.toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("烧写结果：成功"))) << record.toStdString();
}

// Here the status only has to differ from 0; the tests with a cut connection pin the exact codes.
TEST_F(BurnIntoSimulator, ARefusingBoardEndsWithTheFailureBlockAndAFailureStatus)
{
    ASSERT_NO_FATAL_FAILURE(StartBoard({QStringLiteral("--fault"), QStringLiteral("refuse@cmd")}));
    const programrun::Outcome o = Burn();
    EXPECT_NE(o.status, 0) << o.out.constData();
    EXPECT_TRUE(o.out.contains(kRule + "\nImages burn failed\n" + kRule + "\n")) << o.out.constData();
}

}  // namespace

namespace {

// The board's line is cut (the simulator closes the pseudo-terminal): the port reports the hang-up and
// the run ends at once with the result of the step it was in, instead of waiting out that step's
// time-outs and retries (a read-back alone would wait 31 times 5 s). A read-back never touches the old
// target file.
TEST_F(BurnIntoSimulator, AHungUpPortEndsEveryKindOfRunAtOnce)
{
    struct Case {
        const char* name;
        const char* fault;
        QStringList args;
        int status;
        const char* timedOut;  // what the step prints when its wait runs out
    };
    const QString target = work.path() + QStringLiteral("/read.bin");
    // 0x9c40 is 40000, so the read-back asks for exactly the range of app.bin.
    const QStringList readBack{QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x9c40"),
                               QStringLiteral("-target:") + target};
    // Each row cuts the line in a different kind of run, and the exit status tells which step was
    // under way: 6 for the burn, 16 for the read-back and 14 for the erase. The empty argument
    // list is the plain burn.
    const QList<Case> cases = {
        {"burn", "disconnect@blk3", {}, 6, "Sending file timeout."},
        {"read-back", "disconnect@rb-blk3", readBack, 16, "Wait Next Packet overtime"},
        {"erase all", "disconnect@cmd", {QStringLiteral("-onlyeraseall")}, 14, "Wait VKLoader ACK timeout."},
    };
    const QByteArray old("the old target file, kept as it is\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old target is written anew for each case, so the comparison at the end of the round
        // judges this run alone.
        QFile::remove(target);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        StartBoard({QStringLiteral("--fault"), QString::fromLatin1(c.fault)});
        QElapsedTimer clock;
        clock.start();
        const programrun::Outcome o =
            programrun::Run(QStringList{QStringLiteral("-console"), QStringLiteral("-com:%1").arg(kCom),
                                        QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + package} + c.args,
                            programrun::Environment(app.path(), comDir.path()), 120000);
        // The run ended on the hang-up, not on a wait running out (the bound only tells a read-back
        // that waits out its 155 s from one that ends at once; the texts tell the rest).
        EXPECT_LT(clock.elapsed(), 50000) << o.out.constData();
        EXPECT_EQ(o.status, c.status) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains("COM7 is gone: the device hung up or was removed.")) << o.out.constData();
        EXPECT_FALSE(o.out.contains(c.timedOut)) << o.out.constData();
        EXPECT_TRUE(o.out.contains(kRule + "\nImages burn failed\n" + kRule + "\n")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("All images burnt successfully.")) << o.out.constData();
        EXPECT_EQ(testsupport::ReadAll(target), old);
        // The same QProcess starts the next simulator, and it cannot start while the previous
        // process is still running.
        board.waitForFinished(5000);
    }
}

// The same over TCP: the simulator closes the client connection in the middle of a read-back.
TEST_F(BurnIntoSimulator, APeerThatClosesTheTcpConnectionEndsTheReadBackAtOnce)
{
    const QString target = work.path() + QStringLiteral("/read.bin");
    const QByteArray old("the old target file, kept as it is\n");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    // Port 0 lets the system pick a free port, so the test cannot collide with one in use; the
    // simulator then names the port in its READY line. StartBoard does not fit here, as it sets up
    // a pseudo-terminal.
    board.start(QStringLiteral(BOARDSIM_EXECUTABLE),
                {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--chip"), QStringLiteral("3"),
                 QStringLiteral("--flash-size"), QStringLiteral("1M"), QStringLiteral("--fault"),
                 QStringLiteral("disconnect@rb-blk3")});
    ASSERT_TRUE(board.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    // Output may arrive in pieces, so the loop waits for a whole line and gives up after 5 s.
    while (!board.canReadLine() && clock.elapsed() < 5000) {
        board.waitForReadyRead(100);
    }
    const QByteArray ready = board.readLine().trimmed();
    ASSERT_TRUE(ready.startsWith("READY ")) << ready.constData();
    // Skips the six characters of "READY ", so "READY 40123" gives "40123".
    const QString tcpPort = QString::fromLatin1(ready.mid(6));
    // Starts again from zero so that the simulator's own start-up does not count against the bound
    // below.
    clock.restart();
    const programrun::Outcome o = programrun::Run(
        {QStringLiteral("-console"), QStringLiteral("-chiptype:wifi3"), QStringLiteral("-ipaddr:127.0.0.1"),
         QStringLiteral("-ipport:") + tcpPort, QStringLiteral("-timeout:10000"), QStringLiteral("-bin:") + package,
         QStringLiteral("-export"), QStringLiteral("-addr:0x10000"), QStringLiteral("-size:0x9c40"),
         QStringLiteral("-target:") + target},
        programrun::Environment(app.path(), comDir.path()), 120000);
    EXPECT_LT(clock.elapsed(), 50000) << o.out.constData();
    // The same status as the read-back cut on the pseudo-terminal; only the name in the message
    // changes, from the COM port to host and port.
    EXPECT_EQ(o.status, 16) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.out.contains(QStringLiteral("127.0.0.1:%1 is gone: the device hung up or was removed.").arg(tcpPort).toUtf8()))
        << o.out.constData();
    EXPECT_FALSE(o.out.contains("Wait Next Packet overtime")) << o.out.constData();
    EXPECT_EQ(testsupport::ReadAll(target), old);
}

}  // namespace

namespace {

// Chip type 7 with the hash check burns nothing: it checks the images already in the board's flash
// against the file (README, "What each family offers").
TEST_F(BurnIntoSimulator, ChipType7ChecksTheImagesAlreadyInFlashAndBurnsNothing)
{
    // Starts with 1 MiB of 0xFF and lays app.bin and nv.bin at their addresses. Each replacement
    // is as long as the range it replaces, so the size stays that of the flash.
    QByteArray before(1 << 20, '\xFF');
    for (int i = 1; i < contents.size(); ++i) {
        before.replace(static_cast<int>(kImages[i].address), contents.at(i).size(), contents.at(i));
    }
    const QString journal = work.path() + QStringLiteral("/journal.jsonl");
    // One round: write the given flash, start the board as chip 7, run the check, then compare the
    // flash and search the journal for a burn. The outcome goes back to the caller, which judges
    // status and text.
    const auto check = [&](const QByteArray& flashBefore) {
        // A journal left from the first round could hide or fake a burn event in the second.
        QFile::remove(journal);
        QFile file(flash);
        // Cannot be an ASSERT: that macro returns without a value, and this lambda returns an
        // Outcome.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(flashBefore) == flashBefore.size());
        file.close();
        StartBoard({QStringLiteral("--log"), journal}, 7);
        const programrun::Outcome o = programrun::Run(
            {QStringLiteral("-console"), QStringLiteral("-chiptype:wifi7"), QStringLiteral("-com:%1").arg(kCom),
             QStringLiteral("-checkhash"), QStringLiteral("-bin:") + package},
            programrun::Environment(app.path(), comDir.path()), 60000);
        // The simulator is stopped before its flash file and journal are read, so both are
        // compared in their final state.
        board.terminate();
        board.waitForFinished(5000);
        EXPECT_EQ(testsupport::ReadAll(flash), flashBefore) << "the flash changed";
        EXPECT_FALSE(testsupport::ReadAll(journal).contains("\"ev\":\"burn\"")) << "an image was burnt";
        return o;
    };

    const programrun::Outcome same = check(before);
    EXPECT_EQ(same.status, 0) << same.out.constData();
    EXPECT_EQ(same.out.count("check hash successful."), 2) << same.out.constData();  // app.bin and nv.bin
    // The closing block has the same words as after a real burn, so the unchanged flash and the
    // journal are what show that nothing was written.
    EXPECT_TRUE(same.out.endsWith(kRule + "\nAll images burnt successfully.\n" + kRule + "\n")) << same.out.constData();

    QByteArray changed = before;
    // Flips the lowest bit of byte 100 of app.bin, at offset 65636. The exclusive or changes the
    // byte whatever its value, so one wrong bit has to be enough to fail the check.
    changed[0x10000 + 100] = static_cast<char>(changed[0x10000 + 100] ^ 0x01);
    const programrun::Outcome differs = check(changed);
    // A mismatch has its own status, 15, apart from the codes that the cut connections give.
    EXPECT_EQ(differs.status, 15) << differs.out.constData();
    EXPECT_TRUE(differs.out.contains("check hash fail.")) << differs.out.constData();
    EXPECT_TRUE(differs.out.endsWith(kRule + "\nImages burn failed\n" + kRule + "\n")) << differs.out.constData();
}

}  // namespace
