// The network boot burn against the simulated U-Boot board: the road for each link type and flash
// state, what reaches the console, the partitions in flash, the saved environment and the ending.
#include "ulvo_fixture.h"

#include <QDir>
#include <QFileInfo>

namespace ulvotest {
namespace {

struct Road {
    const char* name;
    bool usb;
    bool emptyFlash;
};

class UlvoRoad : public UlvoFixture, public ::testing::WithParamInterface<Road> {};

TEST_P(UlvoRoad, BurnsEveryPartitionAndEndsWithReset)
{
    const Road road = GetParam();
    MakeBench({{QStringLiteral("uboot"), road.emptyFlash ? QStringLiteral("no") : QStringLiteral("yes")}});
    auto ctrl = MakeCtrl(26);
    ctrl->SetConnectType(road.usb ? QStringLiteral("USB") : QStringLiteral("Serial"));
    Recorder rec(ctrl.get());
    const QList<TestImage> images = RoadImages();
    Start(ctrl.get(), Package(images), road.emptyFlash);
    ASSERT_TRUE(WaitEnd(rec));
    ASSERT_EQ(rec.finished.count(), 1) << rec.AllText().toStdString();
    EXPECT_EQ(rec.failed.count(), 0);
    ASSERT_EQ(rec.range.count(), 1);
    EXPECT_EQ(rec.range.at(0).at(1).toInt(), EmbervoxSpace::BurnCtrlUlvo::kProgressMax);

    // The link and the chip code.
    const QString openOp = road.usb ? QStringLiteral("OpenUsbAndSerialPort") : QStringLiteral("OpenSerialPort");
    const QList<QJsonObject> opens = Journal(openOp);
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens.at(0).value(QStringLiteral("chip_code")).toInt(), 0x30009);
    EXPECT_EQ(opens.at(0).value(QStringLiteral("port")).toString(), QStringLiteral("COM7"));
    if (road.usb) {
        EXPECT_EQ(opens.at(0).value(QStringLiteral("vid")).toInt(), kVid);
        EXPECT_EQ(opens.at(0).value(QStringLiteral("pid")).toInt(), kPid);
        EXPECT_EQ(opens.at(0).value(QStringLiteral("serial")).toString(), QStringLiteral("-1"));
        EXPECT_EQ(opens.at(0).value(QStringLiteral("timeout_ms")).toInt(), 30000);
    }

    // Boot arguments: the copies of the boot entries with an empty flash, three nulls otherwise.
    const QList<QJsonObject> boots = Journal(QStringLiteral("DownloadSmartHomeBoot"));
    ASSERT_EQ(boots.size(), 1);
    const QJsonObject boot = boots.at(0);
    if (road.emptyFlash) {
        // The copies of the run, in its own folder of tempFile_7.
        const QString work = RunFolderOf(boot.value(QStringLiteral("boot_spec")).toString());
        ASSERT_FALSE(work.isEmpty()) << boot.value(QStringLiteral("boot_spec")).toString().toStdString();
        EXPECT_EQ(boot.value(QStringLiteral("boot_spec")).toString(), QDir(work).filePath(QStringLiteral("boot.xml")));
        EXPECT_EQ(boot.value(QStringLiteral("first")).toString(), QDir(work).filePath(QStringLiteral("u-boot-spl.bin")));
        EXPECT_EQ(boot.value(QStringLiteral("second")).toString(), QDir(work).filePath(QStringLiteral("ddr.bin")));
        const QJsonObject booted = Journal(QStringLiteral("boot")).value(0);
        EXPECT_EQ(booted.value(QStringLiteral("first_sha256")).toString(),
                  QString::fromLatin1(platform::sim::SimBurnBoard::Sha256(images.at(1).bytes).toHex()));
    } else {
        EXPECT_TRUE(boot.value(QStringLiteral("boot_spec")).isNull());
        EXPECT_TRUE(boot.value(QStringLiteral("first")).isNull());
        EXPECT_TRUE(boot.value(QStringLiteral("second")).isNull());
    }

    // The console: the environment (twice only for serial with U-Boot in flash, around the refresh),
    // the masked areas only, "reset" last.
    const QStringList environment = {
        QStringLiteral("setenv serverip 192.168.1.10\r\n"), QStringLiteral("setenv ipaddr 192.168.1.11\r\n"),
        QStringLiteral("setenv netmask 255.255.254.0\r\n"), QStringLiteral("setenv gatewayip 192.168.1.1\r\n"),
        QStringLiteral("saveenv\r\n")};
    const bool refresh = !road.emptyFlash && !road.usb;
    QStringList expected = environment;
    if (refresh) {
        expected += environment;
    }
    expected << QStringLiteral("mtd erase kernel\r\n") << QStringLiteral("mtd erase rootfs\r\n")
             << QStringLiteral("reset\r\n");
    EXPECT_EQ(ConsoleLines(), expected);
    EXPECT_EQ(Journal(QStringLiteral("RefreshSmartHomeUboot")).size(), refresh ? 1 : 0);
    for (const QString& line : expected) {
        EXPECT_TRUE(rec.AllText().contains(line)) << line.toStdString();
    }

    // The server: started for the host on 69 with 512-byte blocks, closed by this run.
    const QList<QJsonObject> starts = Journal(QStringLiteral("StartTftpServer"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.at(0).value(QStringLiteral("host")).toString(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(starts.at(0).value(QStringLiteral("port")).toInt(), 69);
    EXPECT_EQ(starts.at(0).value(QStringLiteral("block_size")).toInt(), 512);
    const QList<QJsonObject> closes = Journal(QStringLiteral("CloseTftpServer"));
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes.at(0).value(QStringLiteral("result")).toInt(), 1);

    // Partitions by image type, at their hexadecimal addresses ("40000" is 0x40000); boot entries never.
    const QList<QJsonObject> writes = Journal(QStringLiteral("DownloadFileToFlashPartition"));
    ASSERT_EQ(writes.size(), 4);
    const int codes[] = {0, 1, 3, 0};
    const qint64 addresses[] = {0x0, 0x40000, 0xC0000, 0xF0000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes.at(i).value(QStringLiteral("partition")).toInt(), codes[i]) << i;
        EXPECT_EQ(writes.at(i).value(QStringLiteral("address")).toVariant().toLongLong(), addresses[i]) << i;
        EXPECT_EQ(writes.at(i).value(QStringLiteral("result")).toInt(), 1) << i;
    }
    const QByteArray flash = Flash();
    for (int i = 3; i < images.size(); ++i) {
        EXPECT_EQ(flash.mid(static_cast<int>(addresses[i - 3]), images.at(i).bytes.size()), images.at(i).bytes)
            << images.at(i).name.toStdString();
    }

    // The board keeps the environment it was told to save; the run leaves nothing behind.
    const QString saved = SavedEnvironmentFile();
    EXPECT_TRUE(saved.contains(QStringLiteral("serverip=192.168.1.10\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("ipaddr=192.168.1.11\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("netmask=255.255.254.0\n")));
    EXPECT_TRUE(saved.contains(QStringLiteral("gatewayip=192.168.1.1\n")));
    EXPECT_EQ(Journal(QStringLiteral("DestroyDevice")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(WorkFolder()));
    EXPECT_FALSE(ctrl->IsBusy());
}

INSTANTIATE_TEST_SUITE_P(LinkAndFlash, UlvoRoad,
                         ::testing::Values(Road{"SerialUboot", false, false}, Road{"SerialEmpty", false, true},
                                           Road{"UsbUboot", true, false}, Road{"UsbEmpty", true, true}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

using UlvoBurn = UlvoFixture;

// Only boot entries and no erase area chosen: no partition, no "mtd erase", still the reset.
TEST_F(UlvoBurn, BootEntriesOnlyWriteNothingAndStillReset)
{
    MakeBench();
    auto ctrl = MakeCtrl(22);
    ctrl->SetEraseConfig(0, {{1, QStringLiteral("boot")}, {2, QStringLiteral("kernel")}});
    Recorder rec(ctrl.get());
    QList<TestImage> images = RoadImages().mid(0, 3);
    Start(ctrl.get(), Package(images), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.finished.count(), 1) << rec.AllText().toStdString();
    EXPECT_TRUE(Journal(QStringLiteral("DownloadFileToFlashPartition")).isEmpty());
    const QStringList lines = ConsoleLines();
    EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("mtd erase")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("reset\r\n"));
    EXPECT_EQ(Journal(QStringLiteral("OpenSerialPort")).value(0).value(QStringLiteral("chip_code")).toInt(), 0x30005);
}

// On the command line the run ends the program: 0 after the finish, 15 after a failure.
TEST_F(UlvoBurn, CommandLineRunEndsWithZeroOrFifteen)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("fail@DownloadFileToFlashPartition#2")}});
    auto ctrl = MakeCtrl(23);
    ctrl->SetCmdLineMode(1);
    Recorder rec(ctrl.get());
    const QMap<int, BinFileInfo> list = Package(RoadImages());
    Start(ctrl.get(), list, false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ExitCodes().size() == 1; }, 15000));
    EXPECT_EQ(ExitCodes().at(0), 15);
    EXPECT_EQ(rec.failed.count(), 1);

    // The second partition write of the next run works again.
    Start(ctrl.get(), list, false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ExitCodes().size() == 2; }, 15000));
    EXPECT_EQ(ExitCodes().at(1), 0) << rec.AllText().toStdString();
    EXPECT_EQ(rec.finished.count(), 1);
}

// The library's log text reaches the log pane as it came, without a line end of ours.
TEST_F(UlvoBurn, LibraryLogReachesTheLogPane)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("Saving Environment to Flash... OK\n=> ")));
    EXPECT_TRUE(rec.AllText().startsWith(QStringLiteral("Please reset the device, the waiting time is about 30 seconds.\n")));
}

TEST(UlvoConnectType, OnlyTheExactTextsChangeTheLink)
{
    testsupport::TempAppDir app;
    EmbervoxSpace::BurnCtrlUlvo ctrl(26);
    EXPECT_EQ(ctrl.GetTransport(), EmbervoxSpace::BurnCtrlUlvo::kSerialTransport);
    const struct {
        const char* text;
        int transport;
    } steps[] = {{"USB", 3}, {"serial", 3}, {"", 3}, {"串口", 3}, {"Serial", 0}, {"usb", 0}, {"USB ", 0}};
    for (const auto& step : steps) {
        ctrl.SetConnectType(QString::fromUtf8(step.text));
        EXPECT_EQ(ctrl.GetTransport(), step.transport) << step.text;
    }
}

}  // namespace
}  // namespace ulvotest
