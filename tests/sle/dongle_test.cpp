// The dongle side of the SLE controller against the simulated dongle: open, enable, search with a
// device list unique by address, connect and disconnect, and the command line's chain with its exit
// codes for every refusal and every silent step.
#include "sle_fixture.h"

#include <QFile>

namespace sletest {
namespace {

using Ctrl = BurnCtrlSleClass::BurnCtrlSle;

QByteArray Bench(const QByteArray& dongleExtra, const QByteArray& boardExtra = QByteArray())
{
    return "[dongle]\ntype = sle_dongle\npath = sim:dongle\njournal = dongle.jsonl\n" + dongleExtra +
           "\n[board]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\naddress_type = 1\nimage = board.img\n"
           "journal = board.jsonl\nrequest_size = 512\n" +
           boardExtra + "\n[second]\ntype = sle_board\naddress = 11:22:33:44:55:66\n";
}

class SleDongle : public SleTest {};

TEST_F(SleDongle, SearchListsEachAddressOnceAndConnectsByARecordCopy)
{
    InstallBench(Bench("duplicate_report = 1\nanonymous_report = 1\n"));
    MakeController(false);
    Send(Ctrl::OpenDevice);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.deviceLists.size() == 3; }));
    testsupport::WaitFor([] { return false; }, 100);
    // Two boards, a repeated report of the first, one report without an address: three devices.
    ASSERT_EQ(rec.deviceLists.size(), 3);
    const QVector<SleDeviceInfo> list = rec.deviceLists.last();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].AddressText(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    EXPECT_EQ(list[0].addressType, 1);
    EXPECT_EQ(list[1].AddressText(), QStringLiteral("11:22:33:44:55:66"));
    EXPECT_EQ(list[2].AddressText(), QStringLiteral("00:00:00:00:00:00"));
    EXPECT_TRUE(rec.texts.contains(QStringLiteral("Device opened successfully!\n")));

    // The window's record is copied onto the heap; the controller frees it (sanitizers watch).
    Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(list[0]), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects.size() == 1; }));
    EXPECT_TRUE(rec.connects[0]);
    Send(Ctrl::DisconnectDevice, Ctrl::DeviceParam(list[0]), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects.size() == 2; }));
    EXPECT_FALSE(rec.connects[1]);
    // A second disconnect is refused by the dongle: the link is reported as still up, once.
    Send(Ctrl::DisconnectDevice, Ctrl::DeviceParam(list[0]), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects.size() == 3; }));
    testsupport::WaitFor([] { return false; }, 100);
    EXPECT_EQ(rec.connects.size(), 3);
    EXPECT_TRUE(rec.connects[2]);
    EXPECT_EQ(rec.Count(QStringLiteral("Device disconnected unsuccessfully!\n")), 1);
    // A null record or length 0 sends nothing.
    const int before = Dongle()->MessageCount();
    Send(Ctrl::ConnectDevice, 0, 32);
    Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(list[1]), 0);
    Send(Ctrl::StopSearch);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Dongle()->MessageCount() == before + 1; }));
    testsupport::WaitFor([] { return false; }, 100);
    EXPECT_EQ(Dongle()->MessageCount(), before + 1);
    EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
}

TEST_F(SleDongle, ConnectItemCarriesTheAddressAndZerosNeverBytesPastTheRecord)
{
    InstallBench(Bench(""));
    MakeController(false);
    Send(Ctrl::OpenDevice);
    ASSERT_TRUE(WaitText(QStringLiteral("Device opened successfully!\n")));
    Send(Ctrl::ConnectDevice, Ctrl::DeviceParam(Device("11:22:33:44:55:66")), 32);
    ASSERT_TRUE(testsupport::WaitFor([this] { return rec.connects.size() == 1; }));
    EXPECT_TRUE(rec.connects[0]);
    const QStringList messages = JournalEvents(app.path() + QStringLiteral("/dongle.jsonl"), QStringLiteral("message"));
    // The open chain's start of search may reach the dongle after the connect: look for the connect itself.
    QString connect;
    for (const QString& message : messages) {
        if (message.contains(QStringLiteral("\"code\":1,\"event\":\"message\",\"group\":2,"))) {
            connect = message;
        }
    }
    ASSERT_FALSE(connect.isEmpty()) << messages.join('\n').toStdString();
    // Item 1: the address type; item 2: 32 bytes, the address and then zeros.
    EXPECT_TRUE(connect.contains(QStringLiteral("\"items\":\"01010000022000112233445566") +
                                 QString(52, QLatin1Char('0')) + QLatin1Char('"')))
        << connect.toStdString();
}

TEST_F(SleDongle, CommandLineChainEndsWithTheStepsCode)
{
    struct Case {
        const char* name;
        QByteArray dongle;
        const char* address;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"enable refused", "fault = refuse@enable", "0a:1b:2c:3d:4e:5f", 17, "Enable Sle unsuccessfully!\n"},
        {"search refused", "fault = refuse@search", "0a:1b:2c:3d:4e:5f", 30000, "Search device unsuccessfully!\n"},
        {"connect refused", "fault = refuse@connect", "0a:1b:2c:3d:4e:5f", 1167, "Device connected unsuccessfully!\n"},
        {"address not found", "", "0a:1b:2c:3d:4e:60", 1167, "Device connected unsuccessfully!\n"},
        {"enable unanswered", "fault = silent@enable", "0a:1b:2c:3d:4e:5f", 17, "No reply from the dongle.\n"},
        {"search unanswered", "fault = silent@search", "0a:1b:2c:3d:4e:5f", 30000, "Search device unsuccessfully!\n"},
        {"connect unanswered", "fault = silent@connect", "0a:1b:2c:3d:4e:5f", 1167, "No reply from the dongle.\n"},
        {"enable reply cut short", "fault = incomplete@enable", "0a:1b:2c:3d:4e:5f", 17, "Enable Sle unsuccessfully!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        InstallBench(Bench(c.dongle));
        MakeController(true);
        SleDeviceInfo target = Device(c.address, 1);
        ctrl->SetTargetDevice(target);
        SetFiles(WritePackage({Pattern(600, 1)}, {0}));
        Send(Ctrl::OpenDevice);
        EXPECT_EQ(WaitExit(5000), c.code);
        EXPECT_TRUE(rec.texts.contains(QString::fromLatin1(c.text))) << rec.AllText().toStdString();
        EXPECT_EQ(ExitCodes().size(), 1);
        EXPECT_FALSE(ctrl->IsUpgrading());
    }
}

TEST_F(SleDongle, ADongleThatCannotBeOpenedEndsWith17)
{
    InstallBench(Bench(""));
    MakeController(true);
    ctrl->SetDevicePath(QStringLiteral("sim:nothing-here"));
    Send(Ctrl::OpenDevice);
    EXPECT_EQ(WaitExit(), 17);
    EXPECT_EQ(rec.openFails, 1);
    EXPECT_TRUE(rec.texts.contains(QStringLiteral("Device opened unsuccessfully!\n")));
}

TEST_F(SleDongle, RepliesWithJunkSplitOrRepeatedStillChainOnce)
{
    InstallBench(Bench("fault = junk@enable, split@search, duplicate@connect, duplicate@search"));
    MakeController(true);
    ctrl->SetTargetDevice(Device("0a:1b:2c:3d:4e:5f", 1));
    const QByteArray image = Pattern(700, 3);
    SetFiles(WritePackage({image}, {16}));
    Send(Ctrl::OpenDevice);
    EXPECT_EQ(WaitExit(), 0) << rec.AllText().toStdString();
    // The repeated search and connect replies neither connect twice nor start the upgrade twice.
    EXPECT_EQ(rec.Count(QStringLiteral("Device connected successfully!\n")), 1);
    EXPECT_EQ(rec.Count(QStringLiteral("image0.bin start upload\n")), 1);
    EXPECT_EQ(JournalEvents(app.path() + QStringLiteral("/dongle.jsonl"), QStringLiteral("connect")).size(), 1);
    ASSERT_EQ(Board()->Images().size(), 1);
    EXPECT_EQ(Board()->Images().first(), image);
    EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
}

}  // namespace
}  // namespace sletest
