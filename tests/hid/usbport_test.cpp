#include "common/test_support.h"
#include "engine/port/usbport.h"
#include "foundation/crc.h"
#include "foundation/mythread.h"
#include "sim/simhid.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using platform::SimHidBackend;
using platform::SimHidDevice;
using platform::SimWriteOutcome;
using testsupport::WaitFor;
using UsbPortClass::UsbPort;

namespace {

const char* const kPath = "sim:sle";

QByteArray Message(int length, int seed = 0)
{
    QByteArray m(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        m[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    }
    return m;
}

struct Piece {
    int count = -1;
    int index = -1;
    QByteArray body;
};

// Checks one written report completely and returns what it carried.
Piece Decode(const QByteArray& report, int bodyLength)
{
    Piece p;
    EXPECT_EQ(report.size(), 64);
    if (report.size() != 64 || bodyLength > 57) {
        return p;
    }
    const auto* r = reinterpret_cast<const uint8_t*>(report.constData());
    EXPECT_EQ(r[0], 0x1F);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[4], 0);
    const uint16_t crc = Crc16XmodemBitwise(r, 5 + bodyLength);
    EXPECT_EQ(r[5 + bodyLength], crc & 0xFF);
    EXPECT_EQ(r[6 + bodyLength], crc >> 8);
    EXPECT_EQ(report.mid(7 + bodyLength), QByteArray(57 - bodyLength, '\0'));
    p.count = r[2];
    p.index = r[3];
    p.body = report.mid(5, bodyLength);
    return p;
}

class UsbPortSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.Add(dongle);
        ASSERT_TRUE(port.Open(kPath, 1));
    }
    void Write(const QByteArray& m) { port.Write(reinterpret_cast<const uint8_t*>(m.constData()), m.size()); }
    bool WaitIdle(int ms = 5000)
    {
        return WaitFor([this] { return !port.IsSending(); }, ms);
    }

    std::shared_ptr<SimHidDevice> dongle =
        std::make_shared<SimHidDevice>(kPath, 0x1234, 0x5678, 0xFF00, 1, QStringLiteral("SLE dongle"));
    SimHidBackend bus;
    platform::ScopedHidBackend installed{&bus};
    UsbPort port;
};

// Every message is cut into 57-byte pieces, each a complete report of its own, in order.
TEST_F(UsbPortSend, ReportTableForMessageLengths)
{
    port.SetSendInterval(0);
    const int lengths[] = {1, 57, 58, 114, 255 * 57};
    int seed = 0;
    for (int length : lengths) {
        SCOPED_TRACE(length);
        const int before = dongle->CompletedReports().size();
        const QByteArray message = Message(length, ++seed);
        Write(message);
        ASSERT_TRUE(WaitIdle());
        const QList<QByteArray> reports = dongle->CompletedReports().mid(before);
        const int pieces = (length + 56) / 57;
        ASSERT_EQ(reports.size(), pieces);
        QByteArray joined;
        for (int i = 0; i < pieces; ++i) {
            const int bodyLength = (i + 1 == pieces && length % 57 != 0) ? length % 57 : 57;
            const Piece p = Decode(reports.at(i), bodyLength);
            EXPECT_EQ(p.count, pieces & 0xFF);
            EXPECT_EQ(p.index, i & 0xFF);
            joined += p.body;
        }
        EXPECT_EQ(joined, message);
    }
}

TEST_F(UsbPortSend, LengthIsTakenModulo65536)
{
    port.SetSendInterval(0);
    const QByteArray big = Message(65539);
    port.Write(reinterpret_cast<const uint8_t*>(big.constData()), 65536);
    EXPECT_FALSE(port.IsSending());
    port.Write(reinterpret_cast<const uint8_t*>(big.constData()), 65539);
    ASSERT_TRUE(WaitIdle());
    const QList<QByteArray> reports = dongle->CompletedReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(Decode(reports.first(), 3).body, big.left(3));
}

TEST_F(UsbPortSend, NothingIsQueuedWithoutDataLengthOrDeviceOrAboveTheLastPieceNumber)
{
    const QByteArray m = Message(255 * 57 + 1);
    port.Write(nullptr, 10);
    port.Write(reinterpret_cast<const uint8_t*>(m.constData()), 0);
    port.Write(reinterpret_cast<const uint8_t*>(m.constData()), m.size());  // 256 pieces: refused
    EXPECT_FALSE(port.IsSending());
    port.Close();
    Write(Message(5));
    EXPECT_FALSE(port.IsSending());
    EXPECT_TRUE(dongle->Writes().isEmpty());
}

TEST_F(UsbPortSend, FirstPieceLeavesAtOnce)
{
    Write(Message(100));
    EXPECT_EQ(dongle->CompletedReports().size(), 1);
    EXPECT_TRUE(WaitIdle());
}

TEST_F(UsbPortSend, FailedOrTimedOutPieceIsWrittenAgain)
{
    port.SetSendInterval(0);
    dongle->QueueWriteOutcomes({SimWriteOutcome::Complete, SimWriteOutcome::Fail, SimWriteOutcome::TimeOut,
                                SimWriteOutcome::Complete, SimWriteOutcome::Fail});
    const QByteArray message = Message(3 * 57, 3);
    Write(message);
    ASSERT_TRUE(WaitIdle());
    QList<int> attempted;
    for (const platform::SimHidWrite& w : dongle->Writes()) {
        attempted.append(static_cast<uint8_t>(w.report.at(3)));
    }
    EXPECT_EQ(attempted, (QList<int>{0, 1, 1, 1, 2, 2}));
    QByteArray joined;
    for (const QByteArray& r : dongle->CompletedReports()) {
        joined += Decode(r, 57).body;
    }
    EXPECT_EQ(joined, message);
}

// Pieces leave one interval apart, also from the last piece of one message to the first of the next:
// at a slow interval an idle tick between messages would cost one interval per message.
TEST_F(UsbPortSend, IntervalAndOrderAcrossTwoMessages)
{
    port.SetSendInterval(20);
    const QByteArray first = Message(60, 1);
    const QByteArray second = Message(10, 2);
    Write(first);
    Write(second);
    ASSERT_TRUE(WaitIdle());
    const QList<platform::SimHidWrite> writes = dongle->Writes();
    ASSERT_EQ(writes.size(), 3);
    const Piece a0 = Decode(writes[0].report, 57);
    const Piece a1 = Decode(writes[1].report, 3);
    const Piece b0 = Decode(writes[2].report, 10);
    EXPECT_EQ(a0.count, 2);
    EXPECT_EQ(a1.index, 1);
    EXPECT_EQ(a0.body + a1.body, first);
    EXPECT_EQ(b0.count, 1);
    EXPECT_EQ(b0.index, 0);
    EXPECT_EQ(b0.body, second);
    const qint64 ms = 1000 * 1000;
    EXPECT_GE(writes[1].atNs - writes[0].atNs, 19 * ms);
    EXPECT_GE(writes[2].atNs - writes[1].atNs, 19 * ms);
}

// A message the owner follows is told once its last report has gone out, in order; a message
// without a cookie is never told.
TEST_F(UsbPortSend, AFollowedMessageIsToldOnceItsLastReportHasGone)
{
    port.SetSendInterval(5);
    QList<quint64> told;
    QList<int> reportsAtTelling;
    QObject::connect(&port, &UsbPort::SignalMessageSent, [&](quint64 cookie) {
        told.append(cookie);
        reportsAtTelling.append(dongle->CompletedReports().size());
    });
    EXPECT_TRUE(port.Write(reinterpret_cast<const uint8_t*>(Message(100).constData()), 100, 7));  // 2 reports
    EXPECT_TRUE(port.Write(reinterpret_cast<const uint8_t*>(Message(20).constData()), 20));       // 1, not followed
    EXPECT_TRUE(port.Write(reinterpret_cast<const uint8_t*>(Message(130).constData()), 130, 9));  // 3 reports
    EXPECT_TRUE(told.isEmpty());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(told, (QList<quint64>{7, 9}));
    EXPECT_EQ(reportsAtTelling, (QList<int>{2, 6}));
    // A one-report message leaves inside Write, and is told there.
    EXPECT_TRUE(port.Write(reinterpret_cast<const uint8_t*>(Message(10).constData()), 10, 11));
    EXPECT_EQ(told.last(), 11u);
    EXPECT_FALSE(port.Write(nullptr, 10, 12));
    EXPECT_TRUE(WaitIdle());
}

// What the owner takes back is gone unless it has begun to leave: the message part way out completes
// (half a message would leave the dongle waiting for the rest), the rest goes in order.
TEST_F(UsbPortSend, DropUnsentTakesBackWhatHasNotBegunAndLetsTheMessageGoingOutComplete)
{
    port.SetSendInterval(20);
    QList<quint64> told;
    QObject::connect(&port, &UsbPort::SignalMessageSent, [&](quint64 cookie) { told.append(cookie); });
    const QByteArray a = Message(3 * 57, 1);
    const QByteArray b = Message(2 * 57, 2);
    const QByteArray c = Message(10, 3);
    const QByteArray d = Message(57, 4);
    port.Write(reinterpret_cast<const uint8_t*>(a.constData()), a.size(), 1);  // its first piece leaves now
    port.Write(reinterpret_cast<const uint8_t*>(b.constData()), b.size(), 2);
    port.Write(reinterpret_cast<const uint8_t*>(c.constData()), c.size());  // not the owner's to take back
    port.Write(reinterpret_cast<const uint8_t*>(d.constData()), d.size(), 4);
    EXPECT_EQ(port.DropUnsent([](quint64 cookie) { return cookie != 0; }), (QList<quint64>{2, 4}));
    ASSERT_TRUE(WaitIdle());
    QByteArray joined;
    const QList<QByteArray> reports = dongle->CompletedReports();
    ASSERT_EQ(reports.size(), 4);
    for (int i = 0; i < 3; ++i) {
        joined += Decode(reports[i], 57).body;
    }
    EXPECT_EQ(joined, a);
    EXPECT_EQ(Decode(reports[3], 10).body, c);
    EXPECT_EQ(told, (QList<quint64>{1}));
    // Nothing begun: the first message goes too.
    port.Write(reinterpret_cast<const uint8_t*>(b.constData()), b.size(), 5);
    port.Write(reinterpret_cast<const uint8_t*>(d.constData()), d.size(), 6);
    ASSERT_TRUE(WaitFor([this] { return dongle->CompletedReports().size() == 6; }));
    EXPECT_EQ(port.DropUnsent([](quint64) { return true; }), (QList<quint64>{6}));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dongle->CompletedReports().size(), 6);
}

// A device that takes no report for the stall limit ends the sending: the owner hears it once and
// nothing queued is told as sent. Without a limit the piece is written again until it goes.
TEST_F(UsbPortSend, ADeviceThatTakesNoReportForTheStallLimitEndsTheSending)
{
    QSignalSpy stalled(&port, &UsbPort::SignalSendStalled);
    QSignalSpy sent(&port, &UsbPort::SignalMessageSent);
    port.SetSendInterval(10);
    port.SetStallLimit(300);
    dongle->SetTimeOutDelayMs(50);
    QList<SimWriteOutcome> outcomes{SimWriteOutcome::Complete};
    for (int i = 0; i < 200; ++i) {
        outcomes.append(i % 2 == 0 ? SimWriteOutcome::Fail : SimWriteOutcome::TimeOut);
    }
    dongle->QueueWriteOutcomes(outcomes);
    QElapsedTimer clock;
    clock.start();
    port.Write(reinterpret_cast<const uint8_t*>(Message(3 * 57).constData()), 3 * 57, 1);
    port.Write(reinterpret_cast<const uint8_t*>(Message(20).constData()), 20, 2);
    ASSERT_TRUE(WaitFor([&] { return stalled.count() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 300);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(dongle->CompletedReports().size(), 1);
    EXPECT_EQ(stalled.count(), 1);
}

// A message that joins a burst still going out travels at the interval set for it, from its first
// report on, whatever pace the burst had.
TEST_F(UsbPortSend, AMessageJoiningARunningBurstTakesTheIntervalSetForIt)
{
    port.SetSendInterval(0);
    Write(Message(2 * 57, 1));
    ASSERT_TRUE(port.IsSending());
    port.SetSendInterval(40);
    Write(Message(3 * 57, 2));
    ASSERT_TRUE(WaitIdle());
    const QList<platform::SimHidWrite> writes = dongle->Writes();
    ASSERT_EQ(writes.size(), 5);
    const qint64 ms = 1000 * 1000;
    // Reports 2 to 4 belong to the second message; each waited the interval set before it was written.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(writes[i].report.at(2)), 3);
        EXPECT_GE(writes[i].atNs - writes[i - 1].atNs, 39 * ms) << i;
    }
}

// A piece that fails while the device is still listed goes again (above); one that fails because the
// device was removed ends the sending, and the owner hears of it once.
TEST_F(UsbPortSend, ARemovedDeviceIsReportedOnceAndGetsNothingMore)
{
    QSignalSpy gone(&port, &UsbPort::SignalDeviceGone);
    port.SetSendInterval(0);
    dongle->QueueWriteOutcomes({SimWriteOutcome::Complete});
    Write(Message(3 * 57));
    dongle->Vanish();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(gone.count(), 1);
    const int writes = dongle->Writes().size();
    EXPECT_EQ(writes, 2);  // the piece that went, and the one the removed device refused
    Write(Message(10));
    EXPECT_FALSE(WaitFor([&] { return dongle->Writes().size() > writes + 3; }, 300));
    EXPECT_EQ(gone.count(), 1);
    port.Close();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dongle->OpenHandleCount(), 0);
}

// What was queued before a close never reaches the device opened next, not even its remaining pieces.
TEST_F(UsbPortSend, CloseDropsQueuedMessages)
{
    port.SetSendInterval(10);
    Write(Message(4 * 57, 1));
    Write(Message(20, 2));
    port.Close();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(dongle->Writes().size(), 1);
    ASSERT_TRUE(port.Open(kPath, 1));
    const QByteArray fresh = Message(30, 3);
    Write(fresh);
    ASSERT_TRUE(WaitIdle());
    const QList<QByteArray> reports = dongle->CompletedReports();
    ASSERT_EQ(reports.size(), 2);
    const Piece p = Decode(reports.last(), 30);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.body, fresh);
}

TEST_F(UsbPortSend, OpenFailsForAnUnknownOrVanishedDevice)
{
    UsbPort other;
    EXPECT_FALSE(other.Open("sim:none", 1));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.Open(nullptr, 1));
    dongle->Vanish();
    EXPECT_FALSE(other.Open(kPath, 1));
}

// The port runs in a thread of its own, as its owner sets it up; blocks arrive on the test thread.
class UsbPortPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.Add(dongle);
        port = new UsbPort;
        port->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, port, &QObject::deleteLater);
        QObject::connect(port, &UsbPort::SignalReadData, &receiver, [this](uint8_t* block, uint32_t length) {
            blocks.append(QByteArray(reinterpret_cast<const char*>(block), static_cast<int>(length)));
            delete[] block;
        });
        thread.start();
    }
    void TearDown() override
    {
        port->Close();
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deliver blocks still queued to the receiver, which frees them.
        QCoreApplication::processEvents();
    }
    void StartPolling()
    {
        QMetaObject::invokeMethod(port, &UsbPort::ReadThread, Qt::QueuedConnection);
    }
    // True once the port's thread is free again, i.e. ReadThread has returned.
    bool PollLoopEnded(int ms)
    {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(port, [ran] { *ran = true; }, Qt::QueuedConnection);
        return WaitFor([ran] { return ran->load(); }, ms);
    }
    static QByteArray InputReport(const QByteArray& payload) { return QByteArray(1, '\x1F') + payload; }

    std::shared_ptr<SimHidDevice> dongle =
        std::make_shared<SimHidDevice>(kPath, 0x1234, 0x5678, 0xFF00, 1, QStringLiteral("SLE dongle"));
    SimHidBackend bus;
    platform::ScopedHidBackend installed{&bus};
    MyThreadClass::MyThread thread;
    UsbPort* port = nullptr;
    QObject receiver;
    QList<QByteArray> blocks;
};

TEST_F(UsbPortPoll, CompletedInputReportsArriveAs512ByteBlocksInOrder)
{
    ASSERT_TRUE(port->Open(kPath, 1));
    StartPolling();
    dongle->QueueInputReport(InputReport("first"));
    dongle->QueueInputReport(InputReport("second"));
    ASSERT_TRUE(WaitFor([this] { return blocks.size() == 2; }));
    for (const QByteArray& b : blocks) {
        ASSERT_EQ(b.size(), 512);
        EXPECT_EQ(b.at(0), '\x1F');
    }
    EXPECT_EQ(blocks[0].mid(1, 5), QByteArray("first"));
    EXPECT_EQ(blocks[0].mid(6), QByteArray(506, '\0'));
    EXPECT_EQ(blocks[1].mid(1, 6), QByteArray("second"));
    // Polling goes on, and requests that give nothing or fail hand nothing on.
    const int requests = dongle->InputRequestCount();
    ASSERT_TRUE(WaitFor([&] { return dongle->InputRequestCount() >= requests + 3; }));
    dongle->SetInputRequestsFail(true);
    dongle->QueueInputReport(InputReport("never"));
    const int failing = dongle->InputRequestCount();
    ASSERT_TRUE(WaitFor([&] { return dongle->InputRequestCount() >= failing + 3; }));
    EXPECT_EQ(blocks.size(), 2);
}

TEST_F(UsbPortPoll, CloseEndsPollingPromptly)
{
    ASSERT_TRUE(port->Open(kPath, 1));
    StartPolling();
    ASSERT_TRUE(WaitFor([this] { return dongle->InputRequestCount() >= 2; }));
    EXPECT_FALSE(PollLoopEnded(30));
    port->Close();
    EXPECT_TRUE(PollLoopEnded(3000));  // the bound only catches a loop that never ends
    const int requests = dongle->InputRequestCount();
    EXPECT_FALSE(WaitFor([&] { return dongle->InputRequestCount() > requests; }, 30));
    EXPECT_EQ(dongle->OpenHandleCount(), 0);
}

// A close while a request is still running never frees the handle under it.
TEST_F(UsbPortPoll, CloseDuringARequestReleasesTheDeviceAfterIt)
{
    dongle->SetInputRequestDelayMs(40);
    ASSERT_TRUE(port->Open(kPath, 1));
    StartPolling();
    ASSERT_TRUE(WaitFor([this] { return dongle->InputRequestCount() >= 1; }));
    dongle->QueueInputReport(InputReport("late"));
    port->Close();
    EXPECT_FALSE(port->IsOpen());
    ASSERT_TRUE(PollLoopEnded(1000));
    EXPECT_EQ(dongle->OpenHandleCount(), 0);
}

// A removed device ends the polling by itself, hands nothing more on, and is reported once.
TEST_F(UsbPortPoll, ARemovedDeviceEndsPollingAndIsReportedOnce)
{
    int gone = 0;
    QObject::connect(port, &UsbPort::SignalDeviceGone, &receiver, [&gone] { ++gone; });
    ASSERT_TRUE(port->Open(kPath, 1));
    StartPolling();
    dongle->QueueInputReport(InputReport("before"));
    ASSERT_TRUE(WaitFor([this] { return blocks.size() == 1; }));
    dongle->Vanish();
    ASSERT_TRUE(WaitFor([&gone] { return gone == 1; }));
    EXPECT_TRUE(PollLoopEnded(3000));  // the bound only catches a loop that never ends
    EXPECT_EQ(blocks.size(), 1);
    port->Close();
    EXPECT_EQ(gone, 1);
}

// Requests that fail while the device is still there are no removal: polling goes on.
TEST_F(UsbPortPoll, FailingRequestsOfADeviceStillListedKeepThePollingGoing)
{
    int gone = 0;
    QObject::connect(port, &UsbPort::SignalDeviceGone, &receiver, [&gone] { ++gone; });
    ASSERT_TRUE(port->Open(kPath, 1));
    dongle->SetInputRequestsFail(true);
    StartPolling();
    ASSERT_TRUE(WaitFor([&] { return dongle->InputRequestCount() >= 5; }));
    EXPECT_FALSE(PollLoopEnded(30));
    dongle->SetInputRequestsFail(false);
    dongle->QueueInputReport(InputReport("after"));
    ASSERT_TRUE(WaitFor([this] { return blocks.size() == 1; }));
    EXPECT_EQ(gone, 0);
}

TEST_F(UsbPortPoll, PollingAfterAFailedOpenEndsAtOnce)
{
    EXPECT_FALSE(port->Open("sim:absent", 1));
    StartPolling();
    EXPECT_TRUE(PollLoopEnded(200));
    EXPECT_EQ(dongle->InputRequestCount(), 0);
}

}  // namespace
