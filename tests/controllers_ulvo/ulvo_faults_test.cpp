// Every way a network boot burn ends in failure, with its texts; the checks that refuse a run before
// anything reaches the board; Stop and destruction in the middle of a burn.
#include "ulvo_fixture.h"

#include "common/burnrecords.h"
#include "engine/library/burnlibrouter.h"
#include "foundation/fwpkg_reader.h"

#include <QDir>
#include <QFile>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <functional>

namespace ulvotest {
namespace {

using UlvoFaults = UlvoFixture;

struct FailureRow {
    const char* name;
    const char* fault;
    bool usb;
    bool opened;          // the link opened (and was closed again)
    bool serverClosed;    // the run started the server and closed it
    const char* text;     // a text the run printed (empty: none of ours)
};

class UlvoFailure : public UlvoFixture, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(UlvoFailure, EndsFailedWithTheLinkClosed)
{
    const FailureRow row = GetParam();
    MakeBench({{QStringLiteral("fault"), QString::fromLatin1(row.fault)}});
    auto ctrl = MakeCtrl(27);
    ctrl->SetConnectType(row.usb ? QStringLiteral("USB") : QStringLiteral("Serial"));
    if (QString::fromLatin1(row.name) == QLatin1String("UsbIdsUnknown")) {
        UsbDeviceInfo usb;
        usb.vid = 0xABC;
        usb.pid = 0x1F;
        ctrl->SetUsbDeviceInfo(usb);
    }
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.failed.count(), 1);
    EXPECT_EQ(rec.finished.count(), 0);
    EXPECT_TRUE(rec.AllText().contains(QString::fromLatin1(row.text))) << rec.AllText().toStdString();
    EXPECT_EQ(Journal(QStringLiteral("DestroyDevice")).size(), row.opened ? 1 : 0);
    const QList<QJsonObject> closes = Journal(QStringLiteral("CloseTftpServer"));
    EXPECT_EQ(closes.size(), row.serverClosed ? 1 : 0);
    if (row.serverClosed) {
        EXPECT_EQ(closes.at(0).value(QStringLiteral("result")).toInt(), 1);
    }
    EXPECT_FALSE(ConsoleLines().contains(QStringLiteral("reset\r\n")));
    EXPECT_FALSE(QFileInfo::exists(WorkFolder()));
    EXPECT_FALSE(ctrl->IsBusy());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UlvoFailure,
    ::testing::Values(
        FailureRow{"SerialOpen", "fail@OpenSerialPort", false, false, false,
                   "error: Open serial port :COM7 failed, It may be caused by the following reasons:\n"
                   "1. Serial port is occupied or does not exist.\n"
                   "2. Check baud rate, stop bits, parity is correct.\n"},
        FailureRow{"UsbOpen", "fail@OpenUsbAndSerialPort", true, false, false,
                   "error: Open Usb failed! vid = 0x12d1, pid = 0x3a11 .\n"},
        FailureRow{"UsbIdsUnknown", "", true, false, false, "error: Open Usb failed! vid = 0xabc, pid = 0x1f .\n"},
        FailureRow{"Boot", "fail@DownloadSmartHomeBoot", false, true, false, ""},
        FailureRow{"BoardAbsent", "absent", false, true, false, ""},
        FailureRow{"TftpFailed", "tftp@StartTftpServer=0", false, true, false, "tftp server failed\n"},
        FailureRow{"Refresh", "fail@RefreshSmartHomeUboot", false, true, true, ""},
        FailureRow{"PartitionWrite", "fail@DownloadFileToFlashPartition#3", false, true, true, ""},
        FailureRow{"BoardLeavesMidPartition", "leave@DownloadFileToFlashPartition#2=40", false, true, true,
                   "The device stopped answering."}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The board cannot reach the server when it was given another network: the library refuses the
// partition and the run fails.
TEST_F(UlvoFaults, BoardOutsideTheServersSubnetFails)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    ctrl->SetBoardIpConfig({QStringLiteral("192.168.3.11"), QStringLiteral("255.255.254.0"), QStringLiteral("192.168.3.1")});
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.failed.count(), 1);
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("cannot reach the TFTP server"))) << rec.AllText().toStdString();
    EXPECT_EQ(Journal(QStringLiteral("CloseTftpServer")).size(), 1);
}

// Port 69 in use by another server: the board would fetch from it, so the run fails before any
// partition is written, and the foreign server is left alone.
TEST_F(UlvoFaults, OccupiedPortFailsTheRunAndLeavesTheServerAlone)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("tftp@StartTftpServer=2")}});
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.failed.count(), 1) << rec.AllText().toStdString();
    EXPECT_EQ(rec.finished.count(), 0);
    EXPECT_TRUE(rec.AllText().contains(QStringLiteral("Port: 69 is occupied\n")));
    EXPECT_TRUE(Journal(QStringLiteral("CloseTftpServer")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("DownloadFileToFlashPartition")).isEmpty());
    EXPECT_TRUE(ConsoleLines().filter(QStringLiteral("mtd erase")).isEmpty());
}

// Settings that would put other text on the console, or into the saved environment, are refused
// before the link opens.
TEST_F(UlvoFaults, UnsafeSettingsAreRefusedBeforeTheLinkOpens)
{
    const struct {
        const char* name;
        const char* server;
        const char* ip;
        const char* netmask;
        const char* gateway;
        const char* area;
    } rows[] = {
        {"no server address", "", "192.168.1.11", "255.255.254.0", "192.168.1.1", "kernel"},
        {"server host name", "tftp.local", "192.168.1.11", "255.255.254.0", "192.168.1.1", "kernel"},
        {"server IPv6", "fe80::1", "192.168.1.11", "255.255.254.0", "192.168.1.1", "kernel"},
        {"board number above 255", "192.168.1.10", "192.168.1.300", "255.255.254.0", "192.168.1.1", "kernel"},
        {"board three parts", "192.168.1.10", "192.168.1", "255.255.254.0", "192.168.1.1", "kernel"},
        {"netmask with a command", "192.168.1.10", "192.168.1.11", "255.255.254.0; reset", "192.168.1.1", "kernel"},
        {"gateway with a new line", "192.168.1.10", "192.168.1.11", "255.255.254.0", "192.168.1.1\r\nsaveenv", "kernel"},
        {"gateway empty", "192.168.1.10", "192.168.1.11", "255.255.254.0", "", "kernel"},
        {"board with a blank", "192.168.1.10", " 192.168.1.11", "255.255.254.0", "192.168.1.1", "kernel"},
        {"area with a command", "192.168.1.10", "192.168.1.11", "255.255.254.0", "192.168.1.1", "kernel; reset"},
        {"area with a blank", "192.168.1.10", "192.168.1.11", "255.255.254.0", "192.168.1.1", "ker nel"},
        {"area path", "192.168.1.10", "192.168.1.11", "255.255.254.0", "192.168.1.1", "../kernel"},
        {"area empty", "192.168.1.10", "192.168.1.11", "255.255.254.0", "192.168.1.1", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBench();
        auto ctrl = MakeCtrl();
        ctrl->SetServerIp(QString::fromLatin1(row.server));
        ctrl->SetBoardIpConfig({QString::fromLatin1(row.ip), QString::fromLatin1(row.netmask), QString::fromLatin1(row.gateway)});
        ctrl->SetEraseConfig(2, {{1, QStringLiteral("boot")}, {2, QString::fromLatin1(row.area)}});
        Recorder rec(ctrl.get());
        Start(ctrl.get(), Package(RoadImages()), false);
        ASSERT_TRUE(WaitEnd(rec));
        EXPECT_EQ(rec.failed.count(), 1);
        EXPECT_TRUE(rec.AllText().startsWith(QStringLiteral("error: The "))) << rec.AllText().toStdString();
        EXPECT_TRUE(BoardCalls().isEmpty()) << "the board was reached: " << JournalText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(WorkFolder()));
    }
}

// An unchosen area is never sent, whatever its name.
TEST_F(UlvoFaults, UnchosenAreaNameIsNotChecked)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    ctrl->SetEraseConfig(2, {{1, QStringLiteral("boot; reset")}, {2, QStringLiteral("kernel")}});
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.finished.count(), 1) << rec.AllText().toStdString();
    EXPECT_TRUE(ConsoleLines().contains(QStringLiteral("mtd erase kernel\r\n")));
}

TEST_F(UlvoFaults, BadImagesAreRefusedBeforeTheLinkOpens)
{
    const struct {
        const char* name;
        const char* burnAddr;
        bool encrypted;
        const char* text;
    } rows[] = {
        {"address not hexadecimal", "0x4G000", false, "error: The burn address \"0x4G000\" of kernel.img"},
        {"address empty", "", false, "error: The burn address \"\" of kernel.img"},
        {"address above 32 bits", "0x100000000", false, "error: The burn address"},
        {"encrypted package", "40000", true, "error: This package is encrypted."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBench();
        auto ctrl = MakeCtrl();
        ctrl->SetUseMemoryImage(row.encrypted);
        QList<TestImage> images = RoadImages();
        images[4].burnAddr = QString::fromLatin1(row.burnAddr);
        Recorder rec(ctrl.get());
        Start(ctrl.get(), Package(images), false);
        ASSERT_TRUE(WaitEnd(rec));
        EXPECT_EQ(rec.failed.count(), 1);
        EXPECT_TRUE(rec.AllText().startsWith(QString::fromLatin1(row.text))) << rec.AllText().toStdString();
        EXPECT_TRUE(BoardCalls().isEmpty()) << "the board was reached: " << JournalText().toStdString();
    }
}

// The package changed after it was listed: gone, cut short, rebuilt with another layout, or (listed by
// the package reader, as the window and the command line list it) rebuilt with an image for another
// address at the same place and of the same size, it is refused before the link opens, naming the file
// and why, and the run's one record says why.
TEST_F(UlvoFaults, APackageChangedSinceItWasListedIsRefusedBeforeTheLinkOpens)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> change;
        const char* text;  // after the package's path
        bool fromReader = false;
    } rows[] = {
        {"gone", [](const QString& path) { QFile::remove(path); }, ": the file is gone."},
        {"cut short", [](const QString& path) { QFile(path).resize(1000); }, " is shorter than"},
        {"another layout",
         [this](const QString&) {
             QList<TestImage> images = RoadImages();
             images[0].bytes += "more";
             Package(images);
         },
         " has changed since it was loaded"},
        {"an image for another address",
         [this](const QString&) {
             QList<TestImage> images = RoadImages();
             images[6].burnAddr = QStringLiteral("0xF8000");
             Package(images);
         },
         " has changed since it was loaded: entry 7 of its table (logo.img) now has the address 0xf8000 (was "
         "0xf0000). Load it again.",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBench();
        QDir(appDir->path() + QStringLiteral("/optLog")).removeRecursively();
        auto ctrl = MakeCtrl();
        QMap<int, BinFileInfo> list = Package(RoadImages());
        if (row.fromReader) {
            QVector<BinFileInfo> images;
            QString name;
            bool decrypted = false;
            MemoryImage memory;
            LoadBurnFile(list.first().filePath, images, name, decrypted, memory);
            ASSERT_EQ(images.size(), list.size());
            list.clear();
            for (const BinFileInfo& image : images) {
                list.insert(list.size(), image);
            }
        }
        const QString path = list.first().filePath;
        row.change(path);
        Recorder rec(ctrl.get());
        Start(ctrl.get(), list, false);
        ASSERT_TRUE(WaitEnd(rec));
        EXPECT_EQ(rec.failed.count(), 1);
        EXPECT_TRUE(rec.AllText().startsWith(QStringLiteral("error: Cannot open ") + path + QString::fromLatin1(row.text)) ||
                    rec.AllText().startsWith(QStringLiteral("error: ") + path + QString::fromLatin1(row.text)))
            << rec.AllText().toStdString();
        EXPECT_TRUE(BoardCalls().isEmpty()) << "the board was reached: " << JournalText().toStdString();
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir->path());
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().result, QStringLiteral("失败，15"));
        QString text;
        for (const QString& name : QDir(appDir->path() + QStringLiteral("/optLog")).entryList(QDir::Files)) {
            text += QString::fromUtf8(testsupport::ReadAll(appDir->path() + QStringLiteral("/optLog/") + name));
        }
        EXPECT_TRUE(text.contains(QStringLiteral("失败原因：")) && text.contains(path + QString::fromLatin1(row.text)))
            << text.toStdString();
    }
}

// However a burn reaches the controller, a list the burn-list check refuses (an image whose sector the
// next one erases, an empty image) fails at the start as images that cannot be prepared do: the reason,
// one failure, the run's one record with it, on the command line one end with 15, and nothing reaches
// the board.
TEST_F(UlvoFaults, AListTheBurnListCheckRefusesFailsBeforeTheLinkOpens)
{
    const TestImage a{QStringLiteral("a.img"), 46, QStringLiteral("0x10000"), Pattern(0x800, 1)};
    const struct {
        const char* name;
        QList<TestImage> images;
        const char* reason;
    } rows[] = {
        {"one sector shared", {a, {QStringLiteral("b.img"), 48, QStringLiteral("0x10800"), Pattern(0x800, 2)}},
         "a.img and b.img overlap in flash at 0x10000-0x107ff: the board erases 0x10000-0x10fff before it writes b.img"},
        {"an empty image", {a, {QStringLiteral("e.img"), 47, QStringLiteral("0x20000"), QByteArray()}},
         "e.img (type 47) is empty: it holds no bytes to burn."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBench();
        QDir(appDir->path() + QStringLiteral("/optLog")).removeRecursively();
        const int ended = ExitCodes().size();
        auto ctrl = MakeCtrl();
        ctrl->SetCmdLineMode(1);
        Recorder rec(ctrl.get());
        Start(ctrl.get(), Package(row.images), false);
        ASSERT_TRUE(testsupport::WaitFor([&] { return ExitCodes().size() == ended + 1; }, 15000))
            << rec.AllText().toStdString();
        EXPECT_EQ(ExitCodes().last(), 15);
        EXPECT_EQ(rec.failed.count(), 1);
        EXPECT_EQ(rec.finished.count(), 0);
        const QString reason = QString::fromUtf8(row.reason);
        EXPECT_TRUE(rec.AllText().startsWith(QStringLiteral("error: ") + reason)) << rec.AllText().toStdString();
        EXPECT_TRUE(BoardCalls().isEmpty()) << "the board was reached: " << JournalText().toStdString();
        EXPECT_FALSE(QDir(WorkFolder()).exists());
        const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(appDir->path());
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records.first().result, QStringLiteral("失败，15"));
        EXPECT_TRUE(records.first().reason.contains(reason)) << records.first().reason.toStdString();
        QStringList names;
        for (const TestImage& image : row.images) {
            names.append(image.name);
        }
        EXPECT_EQ(records.first().images, names);
        EXPECT_EQ(ExitCodes().size(), ended + 1);
    }
}

// A Stop while the environment goes out ends the run before the erase: a stopped run never erases.
TEST_F(UlvoFaults, StopDuringTheEnvironmentNeverErases)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("stall@SendBytes#3")}});
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    // The third line (netmask) waits on the board until the Stop.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("SendBytes")).size() == 2; }, 10000));
    QThread::msleep(30);
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_EQ(rec.failed.count(), 1);
    for (const QString& line : ConsoleLines()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("mtd erase"))) << line.toStdString();
        EXPECT_NE(line, QStringLiteral("reset\r\n"));
    }
    EXPECT_TRUE(Journal(QStringLiteral("RefreshSmartHomeUboot")).isEmpty());
    EXPECT_TRUE(Journal(QStringLiteral("DownloadFileToFlashPartition")).isEmpty());
    // The server this run started goes with it.
    EXPECT_EQ(Journal(QStringLiteral("StartTftpServer")).size(), Journal(QStringLiteral("CloseTftpServer")).size());
}

// A Stop between erase lines sends no further one.
TEST_F(UlvoFaults, StopDuringTheEraseSendsNoFurtherArea)
{
    MakeBench();
    auto ctrl = MakeCtrl();
    TimeoutTable table = ctrl->GetTimeoutTable();
    table.familyDelays.insert(QStringLiteral("ulvo.eraseGap"), 60000);
    ctrl->SetTimeoutTable(table);
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return ConsoleLines().contains(QStringLiteral("mtd erase kernel\r\n")); }, 10000));
    QElapsedTimer timer;
    timer.start();
    ctrl->SetCancelFlag(1);
    ctrl->CancelBurn();
    ASSERT_TRUE(WaitEnd(rec));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(rec.failed.count(), 1);
    EXPECT_FALSE(ConsoleLines().contains(QStringLiteral("mtd erase rootfs\r\n")));
    EXPECT_TRUE(Journal(QStringLiteral("DownloadFileToFlashPartition")).isEmpty());
}

// Destroying the controller while the library blocks returns at once and leaves no device, server or
// routing entry behind.
TEST_F(UlvoFaults, DestroyedMidPartitionLeavesNothingBehind)
{
    MakeBench({{QStringLiteral("fault"), QStringLiteral("stall@DownloadFileToFlashPartition#2")}});
    auto ctrl = MakeCtrl();
    Recorder rec(ctrl.get());
    Start(ctrl.get(), Package(RoadImages()), false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Journal(QStringLiteral("DownloadFileToFlashPartition")).size() == 1; },
                                     10000));
    QThread::msleep(30);
    QElapsedTimer timer;
    timer.start();
    ctrl.reset();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(lib->OpenHandleCount(), 0);
    EXPECT_EQ(Journal(QStringLiteral("CloseTftpServer")).size(), 1);
}

}  // namespace
}  // namespace ulvotest
