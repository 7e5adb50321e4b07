// The simulated DFU board's HID side: the switch-to-DFU report of its application, and HID DFU with
// 1025-byte reports and the image's CRC-16 in the reply to the last piece.
#include "simhost.h"

#include "common/test_support.h"
#include "foundation/crc.h"
#include "sim/simdfuboard.h"
#include "sim/simhid.h"
#include "sim/simusbbus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::SimHidBackend;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;
using platform::sim::SimUsbBus;
using usbsimtest::BurnFrame;
using usbsimtest::Frame;
using usbsimtest::Host;
using usbsimtest::Le16;
using usbsimtest::Le32;

namespace {

constexpr uint32_t kMagic = 0xF5E6D7C8;

// Report id 8 and the 12-byte switch frame.
QByteArray SwitchReport(uint32_t magic)
{
    return QByteArray(1, '\x08') + Frame(magic, 0xE11E, Le16(0));
}

QByteArray DataReport(const QByteArray& bytes)
{
    return QByteArray(1, '\0') + bytes + QByteArray(1024 - bytes.size(), '\xFF');
}

struct Boards {
    explicit Boards(SimDfuBoardConfig c)
    {
        c.reenumerateMs = 0;
        board = SimDfuBoard::Create(c, &usb, &hid);
    }
    ~Boards() { board->Disconnect(); }
    int ListedHid()
    {
        QVector<platform::HidInterfaceInfo> list;
        hid.List(list);
        return list.size();
    }
    SimUsbBus usb;
    SimHidBackend hid;
    std::shared_ptr<SimDfuBoard> board;
};

int Write(platform::IHidDevice& device, const QByteArray& report)
{
    return device.Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(), 1000);
}

QByteArray Read(platform::IHidDevice& device, int timeoutMs = 1000)
{
    QByteArray buffer(1024, '\0');
    const int n = device.Read(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), timeoutMs);
    return n > 0 ? buffer.left(n) : QByteArray();
}

uint16_t ReplyCrc(const QByteArray& reply)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(reply[1]) | (static_cast<uint8_t>(reply[2]) << 8));
}

TEST(SimDfuBoardHid, TheSwitchReportTakesTheApplicationIntoDfuModeAndAResetBringsItBack)
{
    Boards b{SimDfuBoardConfig{}};
    ASSERT_EQ(b.ListedHid(), 1);
    const platform::HidInterfaceInfo info = b.board->HidDevice()->Query();
    EXPECT_EQ(info.vid, 0xFFF0);
    EXPECT_EQ(info.usagePage, 0xFF00);
    auto device = b.hid.Open(b.board->HidPath(), true);
    ASSERT_TRUE(device);

    // A report with a wrong CRC or another magic is not a switch command.
    QByteArray broken = SwitchReport(kMagic);
    broken[12] = static_cast<char>(broken[12] ^ 0x40);
    EXPECT_EQ(Write(*device, broken), 13);
    EXPECT_EQ(Write(*device, SwitchReport(0xDEADBEEF)), 13);
    EXPECT_EQ(b.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);

    EXPECT_EQ(Write(*device, SwitchReport(kMagic)), 13);
    EXPECT_EQ(b.board->CurrentMode(), SimDfuBoardConfig::Mode::Dfu);
    EXPECT_EQ(b.ListedHid(), 0);
    EXPECT_EQ(Write(*device, SwitchReport(kMagic)), -1);
    Host host(b.usb);
    ASSERT_TRUE(host.OpenFirst());
    EXPECT_EQ(host.GetStatus(0).state, platform::sim::DfuState::kIdle);

    EXPECT_EQ(b.usb.ResetDevice(host.Handle()), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(b.ListedHid(), 1);
    EXPECT_EQ(Write(*device, SwitchReport(kMagic)), -1);  // a handle of the earlier plug-in stays dead
    auto again = b.hid.Open(b.board->HidPath(), true);
    ASSERT_TRUE(again);
    EXPECT_EQ(Write(*again, SwitchReport(kMagic)), 13);
}

TEST(SimDfuBoardHid, AnImageInReportsIsWrittenAndTheLastReplyCarriesItsCrc)
{
    SimDfuBoardConfig c;
    c.start = SimDfuBoardConfig::Mode::HidDfu;
    c.flashSize = 0x10000;
    Boards b(c);
    auto device = b.hid.Open(b.board->HidPath(), true);
    ASSERT_TRUE(device);
    QByteArray image(2500, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13);
    }
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(image.constData()), image.size());

    ASSERT_EQ(Write(*device, DataReport(BurnFrame(0x1000, image.size(), 0x1000))), 1025);
    QByteArray reply = Read(*device);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply.at(3), 0);  // status OK
    for (int at = 0; at < image.size(); at += 1024) {
        ASSERT_EQ(Write(*device, DataReport(image.mid(at, 1024))), 1025);
        reply = Read(*device);
        ASSERT_EQ(reply.size(), 64);
        EXPECT_EQ(ReplyCrc(reply), at + 1024 >= image.size() ? crc : 0);
    }
    EXPECT_EQ(b.board->FlashContents().mid(0x1000, image.size()), image);
    EXPECT_TRUE(Read(*device, 20).isEmpty());  // one reply per report, no more
}

TEST(SimDfuBoardHid, ReplyFaultsAndALoaderThatMakesTheDeviceComeBack)
{
    SimDfuBoardConfig c;
    c.start = SimDfuBoardConfig::Mode::HidDfu;
    c.flashSize = 0x10000;
    for (const char* text : {"badcrc", "noreply#3", "extrareply"}) {
        platform::sim::BenchFault f;
        ASSERT_TRUE(platform::sim::ParseBenchFault(QString::fromLatin1(text), f));
        c.faults.append(f);
    }
    Boards b(c);
    auto device = b.hid.Open(b.board->HidPath(), true);
    ASSERT_TRUE(device);
    const QByteArray image(100, '\x42');
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(image.constData()), image.size());
    ASSERT_EQ(Write(*device, DataReport(BurnFrame(0, image.size(), 0x1000))), 1025);
    EXPECT_EQ(Read(*device).size(), 64);
    EXPECT_EQ(Read(*device).size(), 64);  // a stale extra reply
    ASSERT_EQ(Write(*device, DataReport(image)), 1025);
    QByteArray reply = Read(*device);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_NE(ReplyCrc(reply), crc);  // the first image's CRC comes back wrong
    ASSERT_EQ(Write(*device, DataReport(BurnFrame(0, image.size(), 0x1000))), 1025);
    EXPECT_TRUE(Read(*device, 20).isEmpty());  // the third report gets no reply
    ASSERT_EQ(Write(*device, DataReport(image)), 1025);
    reply = Read(*device);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(ReplyCrc(reply), crc);

    // A loader over HID: after its last piece the device goes away and comes back.
    ASSERT_EQ(Write(*device, DataReport(Frame(kMagic, 0x1EE1, Le32(10)))), 1025);
    Read(*device);
    ASSERT_EQ(Write(*device, DataReport(QByteArray(10, '\7'))), 1025);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Write(*device, DataReport(QByteArray(1, '\0'))) == -1; }, 2000));
    // A host slower than the board's reboot still reads the reply the board sent before it.
    EXPECT_EQ(Read(*device).size(), 64);
    std::unique_ptr<platform::IHidDevice> reopened;
    EXPECT_TRUE(testsupport::WaitFor([&] { return (reopened = b.hid.Open(b.board->HidPath(), true)) != nullptr; }, 2000));
}

// A board pulled out while a report is on its way: the report that was to carry the Nth image piece
// (block) or command frame fails to go out, the board leaves both buses for good, and nothing of that
// report or after it reaches the flash.
TEST(SimDfuBoardHid, AnUnplugFaultPullsTheBoardOutWhileItsReportIsOnItsWay)
{
    const struct {
        const char* fault;
        int failingWrite;  // reports 0 and 1: the first image's frame and its one piece; 2 and 3: the second's
        QByteArray firstImageInFlash;
    } cases[] = {
        {"unplug@frame#1", 0, QByteArray(100, '\xFF')},
        {"unplug@block#1", 1, QByteArray(100, '\xFF')},
        {"unplug@frame#2", 2, QByteArray(100, '\x42')},
        {"unplug@block#2", 3, QByteArray(100, '\x42')},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimDfuBoardConfig config;
        config.start = SimDfuBoardConfig::Mode::HidDfu;
        config.flashSize = 0x10000;
        config.journalPath = dir.filePath(QString::fromLatin1(c.fault) + QStringLiteral(".jsonl"));
        platform::sim::BenchFault f;
        ASSERT_TRUE(platform::sim::ParseBenchFault(QString::fromLatin1(c.fault), f));
        config.faults.append(f);
        Boards b(config);
        auto device = b.hid.Open(b.board->HidPath(), true);
        ASSERT_TRUE(device);
        const QList<QByteArray> reports = {DataReport(BurnFrame(0x1000, 100, 0x1000)), DataReport(QByteArray(100, '\x42')),
                                           DataReport(BurnFrame(0x2000, 100, 0x1000)), DataReport(QByteArray(100, '\x43'))};
        for (int i = 0; i < reports.size(); ++i) {
            const int written = Write(*device, reports[i]);
            if (i < c.failingWrite) {
                ASSERT_EQ(written, 1025) << i;
                EXPECT_EQ(Read(*device).size(), 64) << i;
            } else {
                EXPECT_EQ(written, -1) << i;
            }
        }
        EXPECT_EQ(b.ListedHid(), 0);
        EXPECT_FALSE(b.hid.Open(b.board->HidPath(), true));
        EXPECT_EQ(b.board->FlashContents().mid(0x1000, 100), c.firstImageInFlash);
        EXPECT_EQ(b.board->FlashContents().mid(0x2000, 100), QByteArray(100, '\xFF'));
        const QByteArray journal = testsupport::ReadAll(config.journalPath);
        EXPECT_TRUE(journal.contains("\"event\":\"fault\"")) << journal.toStdString();
        EXPECT_TRUE(journal.contains("\"why\":\"unplug\"")) << journal.toStdString();
    }
}

}  // namespace
