// The controller's receive path fed block by block: frames found behind junk and across blocks, each
// complete frame taken once whatever its handler makes of it, cut frames waiting for their rest.
#include "sle_fixture.h"

#include "foundation/crc.h"

#include <cstring>

namespace sletest {
namespace {

using Ctrl = BurnCtrlSleClass::BurnCtrlSle;

QByteArray Frame(uint8_t group, uint8_t code, const QByteArray& items)
{
    QByteArray f = QByteArray::fromHex("1f00010000");
    f.append(static_cast<char>(group));
    f.append(static_cast<char>(code));
    f.append(static_cast<char>(items.size() & 0xFF));
    f.append(static_cast<char>(items.size() >> 8));
    f.append(items);
    f.append(QByteArray::fromHex("0000"));
    return f;
}

const QByteArray kOk = QByteArray::fromHex("7f010000");

class SleReceive : public SleTest {
protected:
    void SetUp() override
    {
        SleTest::SetUp();
        ctrl = std::make_unique<Ctrl>();
        using C = Ctrl;
        Recorder* r = &rec;
        QObject::connect(ctrl.get(), &C::SignalInsertPlainText, r, [r](const QString& t) { r->texts.append(t); });
        QObject::connect(ctrl.get(), &C::SignalConnectResult, r, [r](bool c) { r->connects.append(c); });
        QObject::connect(ctrl.get(), &C::SignalSetAddress, r,
                         [r](const QVector<SleDeviceInfo>& list) { r->deviceLists.append(list); });
    }
    // Hands one 512-byte block (zero-padded) to the controller as the transport does.
    void Feed(const QByteArray& bytes)
    {
        auto* block = new uint8_t[512];
        std::memset(block, 0, 512);
        std::memcpy(block, bytes.constData(), static_cast<size_t>(qMin(512, bytes.size())));
        ctrl->SlotReadData(block, 512);
    }
};

TEST_F(SleReceive, JunkBeforeAFrameIsDroppedAlsoAcrossBlocks)
{
    Feed(QByteArray::fromHex("a5a5a5a5000102"));
    Feed(QByteArray::fromHex("5a5a") + Frame(2, 2, kOk));
    EXPECT_EQ(rec.Count(QStringLiteral("Device disconnected successfully!\n")), 1);
    EXPECT_EQ(ctrl->ReceiveFill(), 0u);
    // Two frames in one block, junk between them.
    Feed(Frame(2, 1, kOk) + QByteArray::fromHex("0000ee") + Frame(2, 2, kOk));
    EXPECT_EQ(rec.connects, (QList<bool>{false, true, false}));
}

TEST_F(SleReceive, ARefusedFrameIsTakenOnceAndHidesNoPhantomFrame)
{
    // A refused disconnect whose status byte is 0x1F, then, in the next block, a good one.
    Feed(Frame(2, 2, QByteArray::fromHex("7f01001f")));
    Feed(Frame(2, 2, kOk));
    Feed(QByteArray(10, '\0'));
    EXPECT_EQ(rec.Count(QStringLiteral("Device disconnected unsuccessfully!\n")), 1);
    EXPECT_EQ(rec.Count(QStringLiteral("Device disconnected successfully!\n")), 1);
    EXPECT_EQ(rec.connects, (QList<bool>{true, false}));
}

TEST_F(SleReceive, AFrameCutAcrossTwoBlocksWaitsForItsRest)
{
    const QByteArray frame = Frame(1, 12, QByteArray::fromHex("020100 01 030600 0a1b2c3d4e5f"));
    for (int cut : {1, 6, 9, 12, frame.size() - 1}) {
        QByteArray first(512 - cut, '\x5a');
        first.append(frame.left(cut));
        Feed(first);
        EXPECT_TRUE(rec.deviceLists.isEmpty()) << cut;
        Feed(frame.mid(cut));
        ASSERT_EQ(rec.deviceLists.size(), 1) << cut;
        EXPECT_EQ(rec.deviceLists[0][0].AddressText(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
        EXPECT_EQ(ctrl->ReceiveFill(), 0u) << cut;
        rec.deviceLists.clear();
        // The same address again adds nothing and emits nothing.
        Feed(frame);
        EXPECT_TRUE(rec.deviceLists.isEmpty());
        ctrl.reset();
        SetUp();
    }
}

TEST_F(SleReceive, AStartByteDeclaringMoreThanAFrameMayHoldIsSkipped)
{
    // 0x1F followed by a length of 0x2000: no frame; the real one behind it is found.
    Feed(QByteArray::fromHex("1f0001000002020020") + Frame(2, 1, kOk));
    EXPECT_EQ(rec.connects, (QList<bool>{true}));
    // Unknown ids and the stop-search answer are taken without effect.
    Feed(Frame(1, 14, kOk) + Frame(9, 9, QByteArray()) + Frame(2, 1, kOk));
    EXPECT_EQ(rec.connects, (QList<bool>{true, true}));
    EXPECT_EQ(ctrl->ReceiveFill(), 0u);
}

TEST_F(SleReceive, StatusMeansExactlyOneZeroStatusItem)
{
    Feed(Frame(2, 1, kOk + kOk));
    Feed(Frame(2, 1, QByteArray::fromHex("7f02000000")));
    Feed(Frame(2, 1, QByteArray()));
    EXPECT_EQ(rec.connects, (QList<bool>{false, false, false}));
    EXPECT_EQ(rec.Count(QStringLiteral("Device connected unsuccessfully!\n")), 3);
}

}  // namespace
}  // namespace sletest
