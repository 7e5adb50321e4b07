// End to end: the program burns chip type 41 from the command line. The board simulator plays the
// serial side on a pseudo-terminal mapped to COM7; the bench (EMBERVOX_SIM) has the board's USB side,
// which appears when the simulator is switched to DFU.
#include "programrun.h"

#include "common/test_support.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/records.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kCom = 7;

struct Image {
    const char* name;
    uint32_t address;
    int size;
    int type;
};
// The ranges do not overlap and stay below the bench's flash_size of 0x100000: app.bin ends at
// 0x10000 + 40000 = 0x19C40, nv.bin at 0x81000. The loader must stay first, as the tests take
// index 0 for the serial side and compare the flash from index 1.
const Image kImages[] = {
    {"loader.bin", 0x0, 6144, 0},
    {"app.bin", 0x10000, 40000, 1},
    {"nv.bin", 0x80000, 4096, 1},
};

// Builds a package of the three images and joins two simulated boards to the program under test:
// the serial one is a process of its own, the USB one is described by bench.ini, which the program
// gets through EMBERVOX_SIM. A test writes the bench, starts the serial board and then burns; it
// checks the exit status, the output, the serial journal and the flash file.
class ComDfuCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        programrun::CopyShippedConfiguration(app.path());
        BinFileMap table;
        for (const Image& image : kImages) {
            QByteArray bytes(image.size, '\0');
            // Seeded by the address, so each image has its own bytes and every run the same ones.
            QRandomGenerator rng(image.address + 7);
            for (char& b : bytes) {
                b = static_cast<char>(rng.bounded(256));
            }
            const QString path = work.filePath(QString::fromLatin1(image.name));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            contents.append(bytes);
            BinFileInfo info;
            info.filePath = path;
            info.fileName = QString::fromLatin1(image.name);
            info.fileIndex = QStringLiteral("0");
            info.fileSize = QString::number(image.size);
            info.burnAddr = QStringLiteral("0x%1").arg(image.address, 0, 16);
            info.burnSize = QString::number(image.size);
            info.fileType = image.type;
            table.insert(table.size(), info);
        }
        package = work.filePath(QStringLiteral("fw41.fwpkg"));
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    }

    void TearDown() override
    {
        // A test that stopped at an assertion may leave the simulator running; it is asked to end
        // first and killed after 3 seconds, before the folders it writes to are removed.
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            if (!board.waitForFinished(3000)) {
                board.kill();
                board.waitForFinished(2000);
            }
        }
    }

    // `keys`: more of the USB board's own (its pace, say).
    void WriteBench(const QString& fault = QString(), const QByteArray& keys = QByteArray())
    {
        // present_file names the same usb-present that StartBoard passes as --usb-file: through
        // this shared file the serial simulator makes the USB board appear. `keys` and the fault
        // follow in the same section, so `keys` must end with a newline.
        QByteArray bench = "[usb41]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEF\nflash_size = 0x100000\n"
                           "flash = usb-flash.bin\njournal = usb-journal.jsonl\npresent_file = usb-present\n" + keys;
        if (!fault.isEmpty()) {
            bench += "fault = " + fault.toUtf8() + "\n";
        }
        QFile file(work.filePath(QStringLiteral("bench.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bench);
    }

    void StartBoard(const QStringList& extra = {})
    {
        const QStringList args{QStringLiteral("--pty-link"), comDir.filePath(QStringLiteral("COM%1").arg(kCom)),
                               QStringLiteral("--chip"), QStringLiteral("41"),
                               QStringLiteral("--log"), work.filePath(QStringLiteral("journal.jsonl")),
                               QStringLiteral("--usb-file"), work.filePath(QStringLiteral("usb-present"))};
        // Waits for the READY line, so the program meets only a board that has reported itself
        // ready. A failed ASSERT leaves just this helper; a caller that must stop too wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(testsupport::StartSimulator(board, QStringLiteral(BOARDSIM_PROGRAM), args + extra).startsWith("READY"))
            << board.readAllStandardError().constData();
    }

    programrun::Outcome Burn()
    {
        QProcessEnvironment env = programrun::Environment(app.path(), comDir.path());
        env.insert(QStringLiteral("EMBERVOX_SIM"), work.filePath(QStringLiteral("bench.ini")));
        return programrun::Run({QStringLiteral("-console"), QStringLiteral("-chiptype:comdfu41"),
                                QStringLiteral("-com:%1").arg(kCom), QStringLiteral("-bin:") + package},
                               env, 60000);
    }

    // Reads the serial simulator's journal, one JSON object per line, and keeps the objects whose
    // "ev" equals `event`. An empty piece or a line still being written parses to an empty object
    // and drops out; a missing file gives an empty list.
    QList<QJsonObject> Journal(const QString& event) const
    {
        QList<QJsonObject> events;
        QFile file(work.filePath(QStringLiteral("journal.jsonl")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.value(QStringLiteral("ev")).toString() == event) {
                    events.append(o);
                }
            }
        }
        return events;
    }

    QTemporaryDir app;
    QTemporaryDir comDir;
    QTemporaryDir work;
    QString package;
    QList<QByteArray> contents;
    QProcess board;
};

TEST_F(ComDfuCommandLine, TheLoaderGoesToTheSerialBoardAndTheImagesToTheUsbBoardsFlash)
{
    WriteBench();
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    const programrun::Outcome o = Burn();
    ASSERT_EQ(o.status, 0) << o.out.constData() << o.err.constData();
    const QList<QJsonObject> files = Journal(QStringLiteral("file"));
    // One file only: the other two images must not go over the serial port.
    ASSERT_EQ(files.size(), 1) << o.out.constData();
    EXPECT_EQ(files.first().value(QStringLiteral("target")).toString(), QStringLiteral("loader"));
    EXPECT_EQ(files.first().value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(contents.at(0), QCryptographicHash::Sha256).toHex()));
    const QByteArray flash = testsupport::ReadAll(work.filePath(QStringLiteral("usb-flash.bin")));
    // From 1, because the loader went to the serial board and is checked by its digest above.
    for (int i = 1; i < contents.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(kImages[i].address), kImages[i].size), contents.at(i)) << kImages[i].name;
    }
    EXPECT_TRUE(o.out.contains("progress[")) << o.out.constData();
    EXPECT_TRUE(o.out.contains("All images burnt successfully.")) << o.out.constData();
}

TEST_F(ComDfuCommandLine, AFailedDfuBlockEndsTheProgramWithTheDfuStagesCode)
{
    WriteBench(QStringLiteral("status@block#1=errWRITE"));
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    const programrun::Outcome o = Burn();
    EXPECT_EQ(o.status, 74) << o.out.constData() << o.err.constData();
    // The loader had already gone out, so the failure belongs to the USB stage.
    EXPECT_EQ(Journal(QStringLiteral("file")).size(), 1);
}

}  // namespace

namespace {

// Either half of the board goes away mid-run: the serial port hangs up while the loader goes out, or
// the USB board is pulled out while an image block is on its way. The run ends at once with the
// failure of the stage it was in.
TEST_F(ComDfuCommandLine, ABoardThatGoesAwayEndsTheRunAtOnceWithItsStagesFailure)
{
    {
        SCOPED_TRACE("serial hang-up");
        WriteBench();
        StartBoard({QStringLiteral("--fault"), QStringLiteral("disconnect@blk3")});
        const programrun::Outcome o = Burn();
        EXPECT_EQ(o.status, 6) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains("COM7 is gone: the device hung up or was removed.")) << o.out.constData();
        // A timeout message would mean the run had waited for an answer instead of noticing the
        // hang-up.
        EXPECT_FALSE(o.out.contains("Sending file timeout.")) << o.out.constData();
        // The run broke off before the switch to DFU, so the USB board never appeared.
        EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("usb-present"))));
        // The second half starts the same QProcess again, which Qt refuses while the first process
        // still runs.
        board.waitForFinished(5000);
    }
    {
        SCOPED_TRACE("USB board pulled out");
        WriteBench(QStringLiteral("unplug@block#2"));
        StartBoard();
        const programrun::Outcome o = Burn();
        EXPECT_EQ(o.status, 74) << o.out.constData() << o.err.constData();
        EXPECT_TRUE(o.out.contains("LIBUSB_ERROR_NO_DEVICE")) << o.out.constData();
        EXPECT_FALSE(o.out.contains("All images burnt successfully.")) << o.out.constData();
    }
}

// A bench with a malformed value is refused before any board is touched (no simulator is started).
TEST_F(ComDfuCommandLine, ABenchWithAMalformedNumberStopsTheProgramWithStatus3)
{
    // Written by hand because WriteBench has a fixed magic; here its last digit is G, which is not
    // hexadecimal.
    QFile file(work.filePath(QStringLiteral("bench.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[usb41]\ntype = usbdfu\nstart = dfu\nmagic = 0xDEADBEEG\nflash_size = 0x100000\n"
               "flash = usb-flash.bin\npresent_file = usb-present\n");
    // Closed now, as `file` lives on to the end of the test and its buffered bytes would not reach
    // the program.
    file.close();
    const programrun::Outcome o = Burn();
    EXPECT_EQ(o.status, 3) << o.out.constData() << o.err.constData();
    EXPECT_TRUE(o.err.contains("[usb41]: magic")) << o.err.constData();
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("usb-flash.bin"))));
}

}  // namespace

namespace {

// The package file changes while the run is under way: while the loader goes over the serial port, or
// once the USB side takes its first image. The run took the board's images once as it began and hands
// the same to both stages: the USB flash holds the images as they were then, and the run passes.
TEST_F(ComDfuCommandLine, APackageChangedDuringTheRunLeavesTheFlashAsItWasWhenTheRunBegan)
{
    enum class When { WhileTheLoaderGoes, WhileTheFirstImageGoes };
    struct Case {
        const char* name;
        When when;
        std::function<bool(const QString&)> change;
    };
    // Changes the second half only and writes in place (ReadWrite does not truncate), so the
    // package keeps its size and its first half. XOR with 0x5A alters every byte it touches: 0x00
    // becomes 0x5A, 0x5A becomes 0x00.
    const auto otherBytes = [](const QString& path) {
        QByteArray bytes = testsupport::ReadAll(path);
        for (int i = bytes.size() / 2; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        }
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size();
    };
    // The last two cases take the images' bytes away: the 1000 bytes left are fewer than the
    // loader's 6144 alone.
    const QList<Case> cases = {
        {"other bytes while the loader goes", When::WhileTheLoaderGoes, otherBytes},
        {"other bytes while the first image goes", When::WhileTheFirstImageGoes, otherBytes},
        {"deleted", When::WhileTheFirstImageGoes, [](const QString& path) { return QFile::remove(path); }},
        {"truncated", When::WhileTheFirstImageGoes, [](const QString& path) { return QFile(path).resize(1000); }},
    };
    const QByteArray original = testsupport::ReadAll(package);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the original package, since the one before left it changed, cut or
        // gone.
        QFile::remove(package);
        QFile restored(package);
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(original);
        restored.close();
        // Left-over files would spoil the next case: an old journal already holds the mark waited
        // for below, and an old flash could match without a burn.
        QFile::remove(work.filePath(QStringLiteral("usb-flash.bin")));
        QFile::remove(work.filePath(QStringLiteral("usb-journal.jsonl")));
        QFile::remove(work.filePath(QStringLiteral("journal.jsonl")));
        // Paced: each block of an image keeps the USB side busy 25 ms (the first image has 40).
        WriteBench(QString(), "transfer_size = 1024\nbusy_ms = 25\n");
        ASSERT_NO_FATAL_FAILURE(StartBoard());
        // Started here and not through Burn(), which hands back the outcome of a finished run,
        // while the package has to change during this one.
        QProcessEnvironment env = programrun::Environment(app.path(), comDir.path());
        env.insert(QStringLiteral("EMBERVOX_SIM"), work.filePath(QStringLiteral("bench.ini")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(EMBERVOX_EXECUTABLE),
                      {QStringLiteral("-console"), QStringLiteral("-chiptype:comdfu41"), QStringLiteral("-com:%1").arg(kCom),
                       QStringLiteral("-bin:") + package});
        const QString journal = work.filePath(c.when == When::WhileTheLoaderGoes ? QStringLiteral("journal.jsonl")
                                                                                 : QStringLiteral("usb-journal.jsonl"));
        // The mark is an early sign of the chosen stage: block0 in the serial journal, or the
        // address of app.bin, the first image for the USB flash.
        const QByteArray mark = c.when == When::WhileTheLoaderGoes ? QByteArray("\"block0\"")
                                                                   : QByteArray("\"address\":\"0x00010000\"");
        // 40 blocks (40000 bytes over 1024, rounded up) of 25 ms give about a second, so the
        // change falls while the first image is still going out.
        ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadAll(journal).contains(mark); }, 60000))
            << testsupport::ReadAll(journal).constData();
        ASSERT_TRUE(c.change(package));
        ASSERT_TRUE(program.waitForFinished(60000));
        const QByteArray out = program.readAll();
        EXPECT_EQ(program.exitCode(), 0) << out.constData();
        const QByteArray flash = testsupport::ReadAll(work.filePath(QStringLiteral("usb-flash.bin")));
        for (int i = 1; i < contents.size(); ++i) {
            EXPECT_EQ(flash.mid(static_cast<int>(kImages[i].address), kImages[i].size), contents.at(i)) << kImages[i].name;
        }
        board.terminate();
        board.waitForFinished(5000);
    }
}

}  // namespace
