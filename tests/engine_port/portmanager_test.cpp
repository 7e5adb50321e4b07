/*
 * Checks two parts of the port layer without a device. PortManager passes calls to the port
 * selected by SetPortType, seen here through the different answers of Configure. PortReadBuffer
 * collects bytes through WritePointer and Commit until TakeBlock hands them out.
 */
#include "engine/port/portmanager.h"
#include "engine/port/portreadbuffer.h"
#include "engine/port/serialport.h"
#include "engine/port/tcpport.h"

#include <gtest/gtest.h>

namespace {

// Configure tells the ports apart without a device: the serial port answers 1 (no device yet), the
// TCP port 0 (line settings do not apply).
TEST(PortManager, ForwardsToThePortOfTheSelectedTypeAndIgnoresOtherTypes)
{
    PortManager manager;
    ASSERT_NE(manager.GetSerialPort(), nullptr);
    ASSERT_NE(manager.GetTcpPort(), nullptr);
    EXPECT_EQ(manager.Configure(1, 0, 115200, 0, 8), 1);

    manager.SetPortType(1);
    EXPECT_EQ(manager.Configure(1, 0, 115200, 0, 8), 0);
    // After each of these the answer is still the 0 of the TCP port selected before.
    for (int ignored : {3, -1, 2}) {
        manager.SetPortType(ignored);
        EXPECT_EQ(manager.Configure(1, 0, 115200, 0, 8), 0) << ignored;
    }
    manager.SetPortType(0);
    EXPECT_EQ(manager.Configure(1, 0, 115200, 0, 8), 1);
    EXPECT_FALSE(manager.IsOpen());
    manager.Write("x", 1);  // never opened: ignored
    manager.Close();
}

TEST(PortReadBuffer, HandsOnWhenMoreThanTheThresholdIsCollectedComparedUnsigned)
{
    struct Case {
        int collected;
        int threshold;
        bool handOn;
    };
    // Only more than the threshold counts: 30 of 30 stays, 31 goes. Compared unsigned, -1 is the
    // largest value, so even 10240 bytes do not exceed it.
    const Case cases[] = {{12, 30, false}, {30, 30, false}, {31, 30, true}, {1, 0, true},
                          {0, 0, false},   {10240, -1, false}, {10240, 10239, true}};
    for (const Case& c : cases) {
        PortReadBuffer buffer;
        buffer.Commit(c.collected);
        EXPECT_EQ(buffer.ExceedsThreshold(c.threshold), c.handOn) << c.collected << " vs " << c.threshold;
    }
}

TEST(PortReadBuffer, BlockHoldsExactlyTheCollectedBytesAndEmptiesTheBuffer)
{
    PortReadBuffer buffer;
    memcpy(buffer.WritePointer(), "abc", 3);
    buffer.Commit(3);
    memcpy(buffer.WritePointer(), "de", 2);
    buffer.Commit(2);
    int length = 0;
    // The caller owns the block, a new[] array; an empty buffer gives nullptr instead.
    std::unique_ptr<char[]> block(buffer.TakeBlock(&length));
    ASSERT_EQ(length, 5);
    EXPECT_EQ(QByteArray(block.get(), length), QByteArray("abcde"));
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.TakeBlock(&length), nullptr);
    // Committing five bytes too many stops at the capacity, so the free space is 0 and not -5.
    buffer.Commit(PortReadBuffer::kCapacity + 5);
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_EQ(buffer.FreeSpace(), 0);
}

}  // namespace
