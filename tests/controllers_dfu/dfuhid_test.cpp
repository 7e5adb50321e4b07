// The HID layer of a DFU burn against simulated HID devices and a simulated DFU board: the switch
// report's bytes and who gets it, opening by identity, presence after a re-plug, chunk writes, and
// reply reads that are bounded and stop on cancel.
#include "dfuvectors.h"

#include "controllers/dfu/dfuhid.h"
#include "foundation/crc.h"
#include "sim/simdfuboard.h"
#include "sim/simhid.h"
#include "sim/simusbbus.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using platform::ScopedHidBackend;
using platform::SimHidBackend;
using platform::SimHidDevice;
using platform::SimWriteOutcome;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;

namespace {

// In the frames this value appears low byte first, so the bytes on the wire begin C8 D7 E6 F5, as
// the hand-written frame in the chunk test shows.
constexpr uint32_t kMagic = 0xF5E6D7C8;

// Builds the identity a caller would have saved. Presence checks and the switch compare all four
// fields, while opening looks at vid and pid, which is why some tests pass 0 for the usage page
// and usage.
UsbDeviceInfo Identity(int vid, int pid, int usagePage, int usage)
{
    UsbDeviceInfo i;
    i.vid = vid;
    i.pid = pid;
    i.usagePage = usagePage;
    i.usage = usage;
    return i;
}

// Each test gets its own simulated HID list and a link that reports through printed and polls
// cancel. Members are constructed in declaration order and destroyed in reverse, so hid must stay
// above installed, which holds its address, and printed and cancel must stay above link, whose
// callbacks use them.
class DfuHidTest : public testing::Test {
protected:
    DfuHidTest()
        : link([this](const QString& t) { printed.append(t); }, [this] { return cancel.load(); })
    {
        // Waits are cut to milliseconds so that the failure paths finish quickly. The message
        // tests quote the 100 and 200 ms values literally, so changing them here means changing
        // those texts too.
        DfuHidTimings fast;
        fast.writeWaitMs = 100;
        fast.replyWaitMs = 200;
        fast.replyAttempts = 20;
        fast.replyRetryMs = 1;
        link.SetTimings(fast);
    }

    // The device is shared: the backend lists it, and the test keeps the pointer to queue outcomes
    // and inspect what was written. The order of the calls is the list order that the walks
    // follow.
    std::shared_ptr<SimHidDevice> Add(const char* path, int vid, int pid, int usagePage, int usage)
    {
        auto d = std::make_shared<SimHidDevice>(QByteArray(path), vid, pid, usagePage, usage, QStringLiteral("dev"));
        hid.Add(d);
        return d;
    }

    SimHidBackend hid;
    ScopedHidBackend installed{&hid};
    QStringList printed;
    // Atomic because one test sets it from a second thread while the link is polling it.
    std::atomic<bool> cancel{false};
    DfuHidLink link;
};

TEST_F(DfuHidTest, ReportBytes)
{
    // The expected bytes come from the frozen vectors, so an error in SwitchReport cannot also
    // slip into the expectation. Two different magics show that the argument really reaches the
    // report.
    EXPECT_EQ(DfuHidLink::SwitchReport(kMagic), QByteArray::fromHex(DfuVectors().value("switch_report").toLatin1()));
    EXPECT_EQ(DfuHidLink::SwitchReport(0xDEADBEEF),
              QByteArray::fromHex(DfuVectors().value("comdfu_switch_report").toLatin1()));
    const uint8_t bytes[3] = {0x00, 0x11, 0x22};
    const QByteArray report = DfuHidLink::DataReport(bytes, 3);
    // One leading zero byte, then the payload, then 0xFF up to the fixed size: 1 + 3 + 1021 =
    // 1025.
    ASSERT_EQ(report.size(), 1025);
    EXPECT_EQ(report.left(4), QByteArray::fromHex("00001122"));
    EXPECT_EQ(report.mid(4), QByteArray(1021, '\xFF'));
    const QByteArray full(1024, '\x01');
    EXPECT_EQ(DfuHidLink::DataReport(reinterpret_cast<const uint8_t*>(full.constData()), 1024).size(), 1025);
    // 1024 bytes fill the report exactly. One more gives an empty report instead of a truncated
    // one.
    EXPECT_TRUE(DfuHidLink::DataReport(reinterpret_cast<const uint8_t*>(full.constData()), 1025).isEmpty());
}

TEST_F(DfuHidTest, TheSwitchGoesToEveryInterfaceOfTheIdentityAndOpeningTakesTheFirstOfTheIds)
{
    auto vendorPage = Add("hid0", 0x1234, 0x5678, 0xFF00, 1);
    auto keyboardPage = Add("hid1", 0x1234, 0x5678, 0x0001, 6);
    auto otherBoard = Add("hid2", 0x1234, 0x5678, 0xFF00, 1);  // another station's board, same ids
    auto otherIds = Add("hid3", 0x1234, 0x9999, 0xFF00, 1);
    const UsbDeviceInfo target = Identity(0x1234, 0x5678, 0xFF00, 1);

    link.SendHidDfuSwitch(target, kMagic);
    const QByteArray report = DfuHidLink::SwitchReport(kMagic);
    EXPECT_EQ(vendorPage->CompletedReports(), QList<QByteArray>{report});
    // hid1 shares vid and pid with the target, so it is the usage page and usage that keep the
    // report away from it.
    EXPECT_TRUE(keyboardPage->Writes().isEmpty());
    EXPECT_EQ(otherBoard->CompletedReports(), QList<QByteArray>{report});
    EXPECT_TRUE(otherIds->Writes().isEmpty());

    // A write that fails ends the walk.
    vendorPage->QueueWriteOutcomes({SimWriteOutcome::Fail});
    link.SendHidDfuSwitch(target, kMagic);
    // The count is still the 1 from the first switch: hid0 comes first in the list, its write
    // failed, and hid2 was not reached.
    EXPECT_EQ(otherBoard->CompletedReports().size(), 1);

    // Opening compares the ids only: the first interface in list order wins, whatever its usage.
    const UsbDeviceInfo keyboardIdentity = Identity(0x1234, 0x5678, 0x0001, 6);
    // The identity asked for is that of hid1, yet hid0 is the one opened, because it comes first
    // with the same ids.
    ASSERT_TRUE(link.OpenTargetHidDevice(keyboardIdentity));
    EXPECT_EQ(vendorPage->OpenHandleCount(), 1);
    EXPECT_EQ(keyboardPage->OpenHandleCount(), 0);
    link.Close();
    EXPECT_EQ(vendorPage->OpenHandleCount(), 0);

    // Unopenable interfaces are passed over; a cancel stops the walk.
    vendorPage->SetQueryable(false, true, true, true, true);
    // hid0 can no longer be opened, so the walk goes on to hid1, although its usage differs from
    // the target's.
    ASSERT_TRUE(link.OpenTargetHidDevice(target));
    EXPECT_EQ(keyboardPage->OpenHandleCount(), 1);
    link.Close();
    cancel = true;
    // hid1 could be opened a moment ago, so this refusal comes from the cancel flag alone.
    EXPECT_FALSE(link.OpenTargetHidDevice(target));
    EXPECT_EQ(keyboardPage->OpenHandleCount(), 0);
}

TEST_F(DfuHidTest, TheListsFailuresAndAListThatChangedWhileItWasRead)
{
    Add("hid0", 0x1234, 0x5678, 0xFF00, 1);
    const UsbDeviceInfo target = Identity(0x1234, 0x5678, 0xFF00, 1);
    // Each queued error is used up by one list query. The two failures are provoked through
    // different entry points, and each prints its own text once.
    hid.QueueListErrors({platform::HidListError::SizeQuery});
    EXPECT_FALSE(link.IsSavedHidDevicePresent(target));
    hid.QueueListErrors({platform::HidListError::ListQuery});
    EXPECT_FALSE(link.OpenTargetHidDevice(target));
    EXPECT_EQ(printed, (QStringList{QStringLiteral("Failed to get the size of HID device interface list. \n"),
                                    QStringLiteral("Failed to get HID device interface list. \n")}));
    // Two changed lists in a row are retried without a message, and the third read finds the
    // board. The count of 2 below is what the earlier failures left.
    hid.QueueListErrors({platform::HidListError::ListChanged, platform::HidListError::ListChanged});
    EXPECT_TRUE(link.IsSavedHidDevicePresent(target));
    EXPECT_EQ(printed.size(), 2);
}

TEST_F(DfuHidTest, TheSavedBoardIsPresentAgainOnceItsApplicationCameBack)
{
    platform::sim::SimUsbBus usb;
    SimDfuBoardConfig c;
    // With no delay, a mode change shows in the very next presence check, so the test needs no
    // waiting.
    c.reenumerateMs = 0;
    c.usagePage = 0xFF00;
    c.usage = 1;
    auto board = SimDfuBoard::Create(c, &usb, &hid);
    const UsbDeviceInfo saved = Identity(c.vid, c.pid, 0xFF00, 1);
    EXPECT_TRUE(link.IsSavedHidDevicePresent(saved));
    // Unlike opening, presence also compares the usage: the same board asked for with usage 2 is
    // not found.
    EXPECT_FALSE(link.IsSavedHidDevicePresent(Identity(c.vid, c.pid, 0xFF00, 2)));

    // This report goes through the simulated backend to the board, which leaves its application.
    // The saved identity then disappears from the list until the board runs its application again.
    link.SendHidDfuSwitch(saved, kMagic);
    EXPECT_EQ(board->CurrentMode(), SimDfuBoardConfig::Mode::Dfu);
    EXPECT_FALSE(link.IsSavedHidDevicePresent(saved));
    board->EnterRuntime();  // the download ended and the board restarted its application
    EXPECT_TRUE(link.IsSavedHidDevicePresent(saved));
    board->Disconnect();
}

TEST_F(DfuHidTest, AFrameAndAnImageInChunksWithTheCrcCheckedOnTheLastPieceOnly)
{
    platform::sim::SimUsbBus usb;
    SimDfuBoardConfig c;
    // The board starts in HID DFU mode, so no switch report is needed before opening.
    c.start = SimDfuBoardConfig::Mode::HidDfu;
    c.flashSize = 0x10000;
    c.reenumerateMs = 0;
    auto board = SimDfuBoard::Create(c, &usb, &hid);
    ASSERT_TRUE(link.OpenTargetHidDevice(Identity(c.vid, c.pid, 0, 0)));

    QByteArray image(3000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide 1024, so the chunks begin
        // with different values (0, 20 and 40) and a swapped or repeated chunk would show in
        // flash.
        image[i] = static_cast<char>(i % 251);
    }
    const uint16_t crc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(image.constData()), image.size());
    auto sendImage = [&](uint16_t crcToCheck) {
        // Low byte first, this reads: the magic, total length 0x18 = 24, code 0x2DD2, address
        // 0x2000, image length 0xBB8 = 3000, then 0x1000, which is 3000 rounded up to 4096. The
        // two zero bytes at the end hold the place of the CRC.
        const QByteArray frame = QByteArray::fromHex("C8D7E6F51800D22D00200000B80B000000100000" "00FF")
                                 + QByteArray(2, '\0');
        // The CRC covers the first 22 bytes and is appended low byte first, which brings the frame
        // to the 24 bytes its length field states.
        QByteArray withCrc = frame.left(22);
        const uint16_t fcrc = Crc16Xmodem(reinterpret_cast<const uint8_t*>(withCrc.constData()), 22);
        withCrc.append(static_cast<char>(fcrc & 0xFF)).append(static_cast<char>(fcrc >> 8));
        // The frame goes out as a piece that is not the last, so its reply is awaited but its CRC
        // is not compared.
        int r = link.HidWriteChunk(reinterpret_cast<const uint8_t*>(withCrc.constData()), withCrc.size(), false, 0);
        if (r != 0) {
            return r;
        }
        for (int at = 0; at < image.size(); at += 1024) {
            const int n = qMin(1024, image.size() - at);
            // 3000 bytes go out as 1024, 1024 and 952. The last flag becomes true at offset 2048,
            // where 2048 + 952 reaches the size.
            r = link.HidWriteChunk(reinterpret_cast<const uint8_t*>(image.constData()) + at, n,
                                   at + n >= image.size(), crcToCheck);
            if (r != 0) {
                return r;
            }
        }
        return 0;
    };
    EXPECT_EQ(sendImage(crc), 0);
    EXPECT_EQ(board->FlashContents().mid(0x2000, image.size()), image);
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QString()).toStdString();
    // The same image is sent again, and flipping one bit of the expected CRC is enough to fail the
    // comparison on the last piece.
    EXPECT_EQ(sendImage(static_cast<uint16_t>(crc ^ 1)), DfuHidLink::kCrcMismatch);
    EXPECT_EQ(printed, QStringList{QStringLiteral("HID reply CRC 0x%1 does not match the image's 0x%2.\n")
                                       .arg(crc, 4, 16, QLatin1Char('0'))
                                       .arg(crc ^ 1, 4, 16, QLatin1Char('0'))});
    // One byte more than a data report can carry is refused.
    EXPECT_EQ(link.HidWriteChunk(reinterpret_cast<const uint8_t*>(image.constData()), 1025, false, 0),
              DfuHidLink::kFailed);
    link.Close();
    EXPECT_EQ(link.HidWriteChunk(reinterpret_cast<const uint8_t*>(image.constData()), 10, false, 0),
              DfuHidLink::kFailed);
    board->Disconnect();
}

TEST_F(DfuHidTest, AReplyIsAwaitedForABoundedTimeAndNotAfterACancel)
{
    auto silent = Add("hid0", 0x1234, 0x5678, 0xFF00, 1);
    ASSERT_TRUE(link.OpenTargetHidDevice(Identity(0x1234, 0x5678, 0, 0)));
    const uint8_t byte = 0;
    QElapsedTimer clock;

    // No reply within the wait.
    clock.start();
    EXPECT_EQ(link.HidWriteChunk(&byte, 1, false, 0), DfuHidLink::kFailed);
    // The lower bound sits below the 200 ms wait to allow for timer slack, and the upper one
    // leaves room for a busy machine.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 2000);
    // Each message is taken out of the list as it is checked, so the final check can demand that
    // nothing is left.
    EXPECT_EQ(printed.takeLast(), QStringLiteral("Failed to read HID reply: none within 200 ms.\n"));

    // A report that fails to go out, or is not taken in time, says which.
    silent->QueueWriteOutcomes({SimWriteOutcome::Fail, SimWriteOutcome::TimeOut});
    EXPECT_EQ(link.HidWriteChunk(&byte, 1, false, 0), DfuHidLink::kFailed);
    EXPECT_EQ(printed.takeLast(), QStringLiteral("Failed to write HID report.\n"));
    EXPECT_EQ(link.HidWriteChunk(&byte, 1, false, 0), DfuHidLink::kFailed);
    EXPECT_EQ(printed.takeLast(), QStringLiteral("Failed to write HID report: not taken within 100 ms.\n"));

    // Any reply will do for a piece that is not the last one.
    silent->QueueInputReport(QByteArray::fromHex("00ABCD"));
    // The reply's value has nothing to do with 0x1234, but without the last flag it is accepted.
    EXPECT_EQ(link.HidReadReply(false, 0x1234), 0);
    silent->QueueInputReport(QByteArray::fromHex("003412"));
    // After the leading report byte the CRC comes low byte first: 34 12 is 0x1234.
    EXPECT_EQ(link.HidReadReply(true, 0x1234), 0);

    // A device that fails every read: a bounded number of attempts.
    silent->Vanish();
    clock.restart();
    // With the fixture's 20 attempts 1 ms apart, this ends long before the limit checked below.
    EXPECT_EQ(link.HidReadReply(true, 0), DfuHidLink::kFailed);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(printed.takeLast(), QStringLiteral("Failed to read HID reply.\n"));

    // A cancel ends a long wait within a slice.
    auto waiting = Add("hid1", 0x4321, 0x5678, 0xFF00, 1);
    // The new device has a different vid, so the walk cannot settle on the vanished hid0.
    ASSERT_TRUE(link.OpenTargetHidDevice(Identity(0x4321, 0x5678, 0, 0)));
    DfuHidTimings slow;
    slow.replyWaitMs = 20000;
    // SetTimings replaces the whole set: the fields not assigned here return to their defaults
    // instead of keeping the fixture's values.
    link.SetTimings(slow);
    std::unique_ptr<QThread> canceller(QThread::create([this] {
        QThread::msleep(100);
        cancel = true;
    }));
    clock.restart();
    canceller->start();
    EXPECT_EQ(link.HidReadReply(false, 0), DfuHidLink::kFailed);
    // The cancel comes after about 100 ms. Returning within 3 seconds of a 20 second wait proves
    // that the wait polls the flag.
    EXPECT_LT(clock.elapsed(), 3000);
    // A QThread must have finished before it is destroyed, so it is joined before the unique_ptr
    // goes out of scope.
    canceller->wait();
    EXPECT_EQ(link.HidReadReply(false, 0), DfuHidLink::kFailed);  // cancelled before it starts
    EXPECT_TRUE(printed.isEmpty()) << "a stop is not a failure to report";
}

}  // namespace
