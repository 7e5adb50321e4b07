// The over-the-air upgrade against the simulated board: whole upgrades compared byte for byte, block
// requests in every order, the board's and the dongle's faults with their outcome, stop and restart,
// slow report pacing, the encrypted package's memory image and the packet size setting.
#include "ota_journal.h"
#include "sle_fixture.h"

#include "common/packagechange.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"

#include <QDir>
#include <QElapsedTimer>

namespace sletest {
namespace {

using Ctrl = BurnCtrlSleClass::BurnCtrlSle;

QByteArray Bench(const QByteArray& board, const QByteArray& dongle = QByteArray())
{
    return "[dongle]\ntype = sle_dongle\npath = sim:dongle\njournal = dongle.jsonl\n" + dongle +
           "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\nimage = board.img\n"
           "journal = board.jsonl\n" +
           board + "\n";
}

class SleUpgrade : public SleTest {
protected:
    // A command-line run of the images; returns its exit code.
    int RunCommandLine(const QList<QByteArray>& images, const QList<int>& offsets)
    {
        MakeController(true);
        ctrl->SetTargetDevice(Device("0a:1b:2c:3d:4e:5f", 1));
        SetFiles(WritePackage(images, offsets));
        Send(Ctrl::OpenDevice);
        return WaitExit();
    }
    int Events(const char* event) const
    {
        return JournalEvents(app.path() + QStringLiteral("/board.jsonl"), QString::fromLatin1(event)).size();
    }
    void ExpectImages(const QList<QByteArray>& images) const
    {
        ASSERT_TRUE(Board());
        EXPECT_EQ(Board()->Images(), images);
        EXPECT_EQ(testsupport::ReadAll(app.path() + QStringLiteral("/board.img")), images.first());
        EXPECT_TRUE(Board()->Finished());
        EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
    }
};

TEST_F(SleUpgrade, TwoImagesAtPackageOffsetsArriveByteForByteWithTheirProgress)
{
    InstallBench(Bench("request_size = 512\n"));
    const QList<QByteArray> images{Pattern(1000, 1), Pattern(1000, 2)};
    EXPECT_EQ(RunCommandLine(images, {0x100, 0x600}), 0) << rec.AllText().toStdString();
    ExpectImages(images);
    EXPECT_TRUE(testsupport::ReadAll(app.path() + QStringLiteral("/board.img.1")) == images[1]);

    // Progress follows the image bytes that have left the dongle, each counted once: after each piece
    // its end; the second image runs from 50 to 100, and 100 comes once more at the end.
    QList<double> expected;
    const double total = 2000;
    for (int image = 0; image < 2; ++image) {
        for (int end = 128; end < 1000 + 128; end += 128) {
            expected.append((image * 1000 + qMin(end, 1000)) / total * 100);
        }
    }
    expected.append(100);  // once more with the success
    EXPECT_EQ(rec.progress, expected);

    const QString rule = QString(54, QLatin1Char('='));
    const QStringList wanted{QStringLiteral("Device opened successfully!\n"),
                             QStringLiteral("Device connected successfully!\n"),
                             QStringLiteral("image0.bin start upload\n"),
                             QStringLiteral("image0.bin upload successfully\n"),
                             QStringLiteral("image1.bin start upload\n"),
                             QStringLiteral("image1.bin upload successfully\n"),
                             rule + QLatin1Char('\n'),
                             QStringLiteral("Upgrading, do not power off! Please wait...\n"),
                             rule + QLatin1Char('\n'),
                             QStringLiteral("Upgrade successfully!\n")};
    EXPECT_EQ(rec.texts, wanted);
    // The finish command had reached the board before the install wait was announced and success
    // reported, and the run ended idle.
    EXPECT_EQ(rec.finishedAtText.mid(6), (QList<bool>{true, true, true, true}));
    // The end signal is queued after the last text.
    ASSERT_TRUE(testsupport::WaitFor([this] { return !rec.ended.isEmpty(); }));
    EXPECT_EQ(rec.ended, (QList<int>{0}));
    EXPECT_FALSE(ctrl->IsUpgrading());
    EXPECT_EQ(ExitCodes().size(), 1);
}

TEST_F(SleUpgrade, BlockRequestsInAnyOrderOverlappingRepeatedOrPastTheEnd)
{
    const char* plans[] = {
        "requests = reverse\nrequest_size = 300\n",
        "requests = overlap\nrequest_size = 500\npairs = 2\n",
        "requests = repeat\nrequest_size = 700\npairs = 3\n",
        "request_size = 384\npast_end = 1\n",
        "request_size = 256\npairs = 2\nextra_count = 1\n",
        "requests = reverse\nrequest_size = 2100\n",
    };
    for (const char* plan : plans) {
        SCOPED_TRACE(plan);
        TearDown();
        SetUp();
        InstallBench(Bench(plan));
        const QByteArray image = Pattern(2000, 7);
        EXPECT_EQ(RunCommandLine({image}, {0x40}), 0) << rec.AllText().toStdString();
        ExpectImages({image});
    }
}

TEST_F(SleUpgrade, FaultsOfTheBoardAndTheDongleEndAsTheyShould)
{
    struct Case {
        const char* board;
        const char* dongle;
        int code;
        int starts;  // START commands the board saw; -1: not checked
    };
    const Case cases[] = {
        {"fault = silent@start=3", "", 0, 4},
        {"fault = silent@start=6", "", -16, 6},
        {"fault = reject@start-reply", "", 0, 2},
        {"fault = type2@start-reply", "", -16, 1},
        {"fault = refuse@fileinfo-reply", "", 0, 1},
        {"fault = wrongid@request#2", "", 0, 1},
        {"fault = wrongid@request#1", "", 0, 1},
        {"fault = badcrc@request#2", "", 0, 1},
        {"fault = result17@done", "", 0, 1},
        {"fault = silent@done", "", 0, 1},
        {"fault = wrongid@done", "", 0, 1},
        {"fault = wrongid@done=3", "", 0, 1},    // the resends bring the right answer in the end
        {"fault = wrongid@done=50", "", -16, 1},  // never the right id: no image is taken as done
        {"fault = silent@data#3", "", 0, 1},
        {"fault = silent@request#3", "", 0, 1},
        {"", "fault = junk@reply#2, split@reply#4, duplicate@reply#3", 0, 1},
        {"", "fault = incomplete@reply#5", 0, -1},
        {"", "fault = silent@relay#4", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + c.dongle);
        TearDown();
        SetUp();
        InstallBench(Bench(QByteArray("request_size = 512\n") + c.board + "\n", QByteArray(c.dongle) + "\n"));
        const QByteArray image = Pattern(1500, 11);
        EXPECT_EQ(RunCommandLine({image}, {0}), c.code) << rec.AllText().toStdString();
        if (c.starts >= 0) {
            EXPECT_EQ(Events("start"), c.starts);
        }
        if (c.code == 0) {
            ExpectImages({image});
            EXPECT_EQ(rec.Count(QStringLiteral("Upgrade successfully!\n")), 1);
        } else {
            EXPECT_EQ(rec.Count(QStringLiteral("Board response timeout!\n")), 1);
            EXPECT_FALSE(Board()->Finished());
        }
        EXPECT_EQ(ExitCodes().size(), 1);
    }
}

TEST_F(SleUpgrade, InTheWindowSixTimeOutsGiveUpAfterFiveResends)
{
    InstallBench(Bench("fault = silent@start=10\n"));
    MakeController(false);
    Send(Ctrl::OpenDevice);
    ASSERT_TRUE(WaitText(QStringLiteral("Device opened successfully!\n")));
    Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(Device("0a:1b:2c:3d:4e:5f", 1)), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects == QList<bool>{true}; }));
    SetFiles(WritePackage({Pattern(300, 1)}, {0}));
    Send(Ctrl::StartUpgrade);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !rec.ended.isEmpty(); }, 10000));
    EXPECT_EQ(rec.ended, (QList<int>{-16}));
    EXPECT_EQ(Events("start"), 6);
    EXPECT_EQ(rec.Count(QStringLiteral("Board response timeout!\n")), 1);
    EXPECT_FALSE(ctrl->IsUpgrading());
    EXPECT_TRUE(ExitCodes().isEmpty());
}

TEST_F(SleUpgrade, StopEndsTheUpgradeAndStartBeginsAgainAtTheFirstImage)
{
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=2\nPACKET_SIZE=256\n");
    InstallBench(Bench("request_size = 4096\n"));
    MakeController(false);
    Send(Ctrl::OpenDevice);
    ASSERT_TRUE(WaitText(QStringLiteral("Device opened successfully!\n")));
    Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(Device("0a:1b:2c:3d:4e:5f", 1)), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects == QList<bool>{true}; }));
    const QList<QByteArray> images{Pattern(30000, 5), Pattern(900, 6)};
    const BinFileMap files = WritePackage(images, {0, 30000});
    SetFiles(files);
    Send(Ctrl::StartUpgrade);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !rec.progress.isEmpty(); }));
    EXPECT_TRUE(ctrl->IsUpgrading());
    ctrl->SetIsStop();
    Send(Ctrl::StopUpgrade);
    ASSERT_TRUE(testsupport::WaitFor([this] { return Events("stop") == 1; }));
    EXPECT_FALSE(ctrl->IsUpgrading());
    testsupport::WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Board()->Images().isEmpty());

    SetFiles(files);
    Send(Ctrl::StartUpgrade);
    ASSERT_TRUE(WaitText(QStringLiteral("Upgrade successfully!\n")));
    EXPECT_EQ(Events("start"), 2);
    ExpectImages(images);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !rec.ended.isEmpty(); }));
    EXPECT_EQ(rec.ended, (QList<int>{0}));
    EXPECT_EQ(rec.progress.last(), 100.0);
}

// A stop the board does not answer is sent again on time-outs, but never into a dongle that is closed
// or gone: nothing of it could reach the board, and the time-outs would end with a line blaming it.
TEST_F(SleUpgrade, AStopIsSentNoMoreOnceTheDongleIsClosedOrGone)
{
    constexpr int kResponseWaitMs = 150;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "gone");
        TearDown();
        SetUp();
        timings.familyDelays.insert(QString::fromLatin1(SleDelay::kResponseWait.name), kResponseWaitMs);
        WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=2\nPACKET_SIZE=256\n");
        InstallBench(Bench("request_size = 4096\nfault = silent@stop=10\n", closed ? "" : "fault = unplug@disconnect\n"));
        MakeController(false);
        Send(Ctrl::OpenDevice);
        ASSERT_TRUE(WaitText(QStringLiteral("Device opened successfully!\n")));
        const SleDeviceInfo board = Device("0a:1b:2c:3d:4e:5f", 1);
        Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(board), 32);
        ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects == QList<bool>{true}; }));
        SetFiles(WritePackage({Pattern(30000, 5)}, {0}));
        Send(Ctrl::StartUpgrade);
        ASSERT_TRUE(testsupport::WaitFor([this] { return !rec.progress.isEmpty(); }));
        ctrl->SetIsStop();
        Send(Ctrl::StopUpgrade);
        ASSERT_TRUE(testsupport::WaitFor([this] { return Events("stop") == 1; }));
        if (closed) {
            Send(Ctrl::CloseDevice);
        } else {
            Send(Ctrl::DisconnectDevice, Ctrl::DeviceParam(board), 32);
            ASSERT_TRUE(WaitText(QStringLiteral("The SLE dongle is gone: it was removed.\n")));
        }
        // Six time-outs in a row would give up well within this.
        EXPECT_FALSE(testsupport::WaitFor(
            [this] { return rec.Count(QStringLiteral("Board response timeout!\n")) > 0; }, 10 * kResponseWaitMs))
            << rec.AllText().toStdString();
        EXPECT_TRUE(rec.ended.isEmpty());
        EXPECT_FALSE(ctrl->IsUpgrading());
    }
}

// At a report interval long enough for the board to ask again for what is still queued, each piece
// goes once: the board's journal shows no piece come twice without a request for it in between, the
// transfer takes close to the reports it needs, and the progress never falls.
TEST_F(SleUpgrade, AtAReportIntervalEachRequestedPieceGoesOnceAndTheTransferKeepsPace)
{
    constexpr int kInterval = 100;
    constexpr int kPacket = 200;
    // The wait for the board is shorter than a request takes to leave (4 pieces of 5 reports, 2 s) but
    // far above the board's answer time: counted from the queuing it would run out, and the pieces
    // sent again would show in the journal.
    timings.familyDelays.insert(QString::fromLatin1(SleDelay::kResponseWait.name), 800);
    for (const char* order : {"overlap", "sequential"}) {
        SCOPED_TRACE(order);
        TearDown();
        SetUp();
        WriteChipConfig(QByteArray("[DFU_CONFIG]\nTIME_INTERVAL=") + QByteArray::number(kInterval) +
                        "\nPACKET_SIZE=" + QByteArray::number(kPacket) + "\n");
        InstallBench(Bench(QByteArray("requests = ") + order + "\nrequest_size = 400\npairs = 2\n"));
        const QList<QByteArray> images{Pattern(1200, 31), Pattern(800, 32)};
        EXPECT_EQ(RunCommandLine(images, {0x20, 0x600}), 0) << rec.AllText().toStdString();
        ExpectImages(images);

        const QList<QJsonObject> journal = ReadJournal(app.path() + QStringLiteral("/board.jsonl"));
        const QStringList twice = PiecesSentTwiceWhileQueued(journal);
        EXPECT_TRUE(twice.isEmpty()) << twice.join(QLatin1Char('\n')).toStdString();
        const qint64 reports = ReportsSendingEachRequestedByteOnce(journal, kPacket);
        ASSERT_GT(reports, 0);
        EXPECT_LE(TransferMs(journal), reports * kInterval * 13 / 10) << reports << " reports";
        EXPECT_TRUE(NeverFalls(rec.progress)) << Listed(rec.progress);
        EXPECT_EQ(rec.progress.last(), 100.0);
    }
}

// A dongle that takes no more reports ends the upgrade as a failure within the stall limit, one
// report interval and one write wait: mid-transfer, and with the finish command still to leave.
TEST_F(SleUpgrade, ADongleThatTakesNoMoreReportsEndsTheUpgradeAsAFailure)
{
    constexpr int kStallMs = 1500;
    constexpr int kInterval = 20;
    timings.familyDelays.insert(QString::fromLatin1(SleDelay::kSendStallLimit.name), kStallMs);
    timings.familyDelays.insert(QString::fromLatin1(SleDelay::kBoardSilence.name), 60000);
    timings.familyDelays.insert(QString::fromLatin1(SleDelay::kFinishWait.name), 300);
    // One request for the whole image: the board's fourth answer is its transfer-done.
    for (const char* fault : {"stuck@relay#5", "stuck@reply#4"}) {
        SCOPED_TRACE(fault);
        TearDown();
        SetUp();
        WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=20\nPACKET_SIZE=200\n");
        InstallBench(Bench("request_size = 4096\n", QByteArray("fault = ") + fault + "\n"));
        const QString dongleJournal = app.path() + QStringLiteral("/dongle.jsonl");
        MakeController(true);
        ctrl->SetTargetDevice(Device("0a:1b:2c:3d:4e:5f", 1));
        SetFiles(WritePackage({Pattern(1000, 3)}, {0}));
        Send(Ctrl::OpenDevice);
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !EventsOf(ReadJournal(dongleJournal), QStringLiteral("stuck")).isEmpty(); }, 20000));
        QElapsedTimer sinceStuck;
        sinceStuck.start();
        EXPECT_EQ(WaitExit(), -16) << rec.AllText().toStdString();
        EXPECT_LE(sinceStuck.elapsed(), kStallMs + kInterval + 1000 + 1000);
        EXPECT_EQ(rec.Count(QStringLiteral("The SLE dongle takes no more reports.\n")), 1) << rec.AllText().toStdString();
        EXPECT_EQ(rec.Count(QStringLiteral("Upgrade successfully!\n")), 0);
        EXPECT_FALSE(Board()->Finished());
        EXPECT_EQ(ExitCodes().size(), 1);
    }
}

TEST_F(SleUpgrade, SlowReportPacingIsNoBoardTimeOut)
{
    // 64 reports at 25 ms each take longer than six response waits of 250 ms, and longer than the
    // board's silence is allowed to last: the board cannot answer before the request has left.
    timings.familyDelays.insert(QString::fromLatin1(SleDelay::kBoardSilence.name), 600);
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=25\nPACKET_SIZE=128\n");
    InstallBench(Bench("request_size = 2048\n"));
    const QByteArray image = Pattern(2048, 9);
    EXPECT_EQ(RunCommandLine({image}, {0}), 0) << rec.AllText().toStdString();
    ExpectImages({image});
    EXPECT_EQ(rec.Count(QStringLiteral("Board response timeout!\n")), 0);
}

// The upgrade's reports keep the configured pace from its first one on, also when its first command
// is written while the connect command's reports are still going out at another pace.
TEST_F(SleUpgrade, TheUpgradeRunsAtTheSetIntervalFromItsFirstReport)
{
    WriteChipConfig("[DFU_CONFIG]\nTIME_INTERVAL=30\nPACKET_SIZE=128\n");
    InstallBench(Bench("request_size = 512\n"));
    const QByteArray image = Pattern(512, 4);
    EXPECT_EQ(RunCommandLine({image}, {0}), 0) << rec.AllText().toStdString();
    ExpectImages({image});
    const QList<platform::SimHidWrite> writes = Dongle()->Writes();
    int first = -1;
    for (int i = 0; i < writes.size() && first < 0; ++i) {
        const QByteArray& r = writes[i].report;
        // Piece 0 of a data message (group 3, code 7): the upgrade's first command.
        if (r.size() > 6 && r.at(3) == 0 && r.at(5) == 3 && r.at(6) == 7) {
            first = i;
        }
    }
    ASSERT_GT(first, 0);
    const qint64 ms = 1000 * 1000;
    // The first report may leave at once (a burst of its own); every later one waits the interval.
    for (int i = first + 1; i < writes.size(); ++i) {
        EXPECT_GE(writes[i].atNs - writes[i - 1].atNs, 29 * ms) << "report " << i << " of " << writes.size();
    }
}

TEST_F(SleUpgrade, AnEncryptedPackageIsSentFromItsDecryptedImage)
{
    InstallBench(Bench("request_size = 1024\n"));
    MakeController(true);
    ctrl->SetTargetDevice(Device("0a:1b:2c:3d:4e:5f", 1));
    // The file on disk holds other bytes than the decrypted package in memory.
    const QByteArray plain = Pattern(0x300 + 1200, 21);
    const BinFileMap rows = WritePackage({Pattern(1200, 22)}, {0x300});
    ctrl->SetMemoryImage(reinterpret_cast<const uint8_t*>(plain.constData()), plain.size());
    SetFiles(rows);
    Send(Ctrl::OpenDevice);
    EXPECT_EQ(WaitExit(), 0) << rec.AllText().toStdString();
    ExpectImages({plain.mid(0x300, 1200)});
}

TEST_F(SleUpgrade, PacketSizeOutsideItsRangeFallsBackTo128)
{
    for (const char* size : {"0", "5000", "x"}) {
        WriteChipConfig(QByteArray("[DFU_CONFIG]\nPACKET_SIZE=") + size + "\nPACKET_BLOCK_NUM=3\nTIME_INTERVAL=7\n");
        Ctrl c;
        EXPECT_EQ(c.PacketSize(), 128u) << size;
        EXPECT_EQ(c.PacketBlockCount(), 3u);
        EXPECT_EQ(c.ReportInterval(), 7u);
    }
    // The largest packet still fits one message, and the board is told it.
    WriteChipConfig("[DFU_CONFIG]\nPACKET_SIZE=1997\n");
    InstallBench(Bench("request_size = 5000\n"));
    const QByteArray image = Pattern(5000, 4);
    EXPECT_EQ(RunCommandLine({image}, {0}), 0) << rec.AllText().toStdString();
    ExpectImages({image});
    const QStringList starts = JournalEvents(app.path() + QStringLiteral("/board.jsonl"), QStringLiteral("transfer_start"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(starts[0].contains(QStringLiteral("\"packet\":1997"))) << starts[0].toStdString();
}

// A package listed, then changed before the upgrade begins: one that is gone, cut short, rebuilt into
// other bytes or replaced by a package of another layout fails before the board hears anything, with
// the file and the reason on the log and in the upgrade's one record.
TEST_F(SleUpgrade, APackageThatCannotBeTakenAsTheUpgradeBeginsFailsBeforeTheBoardHearsOfIt)
{
    for (const packagechange::Refusal& c : packagechange::ChangesRefusedAtTheStart()) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        QDir(app.path() + QStringLiteral("/optLog")).removeRecursively();
        InstallBench(Bench("request_size = 512\n"));
        BinFileMap table;
        for (int i = 0; i < 2; ++i) {
            BinFileInfo row;
            row.filePath = app.writeFile(QStringLiteral("part%1.bin").arg(i), Pattern(1500 + 700 * i, 30 + i));
            row.fileName = QStringLiteral("part%1.bin").arg(i);
            row.fileIndex = QStringLiteral("0");
            row.fileSize = QString::number(1500 + 700 * i);
            row.burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);
            row.burnSize = row.fileSize;
            table.insert(i, row);
        }
        const QString package = app.path() + QStringLiteral("/fw.fwpkg");
        ASSERT_TRUE(CreateFwpkg(table, package, table.first().filePath));
        const QString other = app.path() + QStringLiteral("/other.fwpkg");
        table.remove(0);
        ASSERT_TRUE(CreateFwpkg(table, other, table.first().filePath));
        QVector<BinFileInfo> images;
        QString name;
        bool encrypted = false;
        MemoryImage decrypted;
        ASSERT_TRUE(LoadBurnFileWithReason(package, images, name, encrypted, decrypted).isEmpty());
        BinFileMap rows;
        for (const BinFileInfo& image : images) {
            rows.insert(rows.size(), image);
        }
        ASSERT_TRUE(packagechange::Apply(c.change, package, 0, testsupport::ReadAll(other)));

        MakeController(true);
        ctrl->SetTargetDevice(Device("0a:1b:2c:3d:4e:5f", 1));
        SetFiles(rows);
        Send(Ctrl::OpenDevice);
        EXPECT_EQ(WaitExit(), Ctrl::kExitImageUnreadable) << rec.AllText().toStdString();
        const QString log = rec.AllText();
        EXPECT_TRUE(log.contains(package) && log.contains(QLatin1String(c.reason))) << log.toStdString();
        EXPECT_EQ(Events("start"), 0) << "the board was told to start";
        EXPECT_EQ(Events("data"), 0);
        QString records;
        const QDir folder(app.path() + QStringLiteral("/optLog"));
        for (const QString& file : folder.entryList(QDir::Files)) {
            records += QString::fromUtf8(testsupport::ReadAll(folder.filePath(file)));
        }
        EXPECT_EQ(records.count(QStringLiteral("烧写时间：")), 1) << records.toStdString();
        const QString recorded = records.section(QStringLiteral("失败原因："), 1).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(recorded.contains(package) && recorded.contains(QLatin1String(c.reason))) << records.toStdString();
    }
}

}  // namespace
}  // namespace sletest
