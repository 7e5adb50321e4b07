// The simulated HID bus as the families use it: a board's interface vanishes (it re-enumerates after
// a mode switch) and comes back under the same path, as the same device or as a new one.
#include "sim/simhid.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::HidInterfaceInfo;
using platform::HidListError;
using platform::SimHidBackend;
using platform::SimHidDevice;

QList<QByteArray> ListedPaths(SimHidBackend& bus)
{
    QVector<HidInterfaceInfo> out;
    EXPECT_EQ(bus.List(out), HidListError::None);
    QList<QByteArray> paths;
    for (const HidInterfaceInfo& i : out) {
        paths << i.path;
    }
    return paths;
}

int WriteOne(platform::IHidDevice& handle, uint8_t id)
{
    const uint8_t report[4] = {id, 1, 2, 3};
    return handle.Write(report, 4, 100);
}

// A board on the bus at `path`.
std::shared_ptr<SimHidDevice> PlugIn(SimHidBackend& bus, const char* path)
{
    auto board = std::make_shared<SimHidDevice>(QByteArray(path), 0x1234, 0x5678, 0xFF00, 1, QStringLiteral("board"));
    bus.Add(board);
    return board;
}

TEST(SimHidBus, AVanishedDeviceComesBackAndOnlyNewHandlesWork)
{
    SimHidBackend bus;
    auto board = PlugIn(bus, "/dev/hidraw3");
    std::unique_ptr<platform::IHidDevice> before = bus.Open("/dev/hidraw3", true);
    ASSERT_NE(before, nullptr);

    board->Vanish();
    EXPECT_TRUE(ListedPaths(bus).isEmpty());
    EXPECT_EQ(bus.Open("/dev/hidraw3", true), nullptr);
    EXPECT_EQ(WriteOne(*before, 1), -1);

    board->QueueInputReport(QByteArray("\x02stale", 6));
    board->Reappear();
    EXPECT_EQ(ListedPaths(bus), QList<QByteArray>{"/dev/hidraw3"});
    std::unique_ptr<platform::IHidDevice> after = bus.Open("/dev/hidraw3", true);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(WriteOne(*after, 2), 4);
    EXPECT_EQ(WriteOne(*before, 3), -1) << "a handle from before the unplug stays dead";
    uint8_t buffer[8] = {};
    EXPECT_EQ(after->Read(buffer, 8, 0), 0) << "input queued while unplugged is not delivered";
    uint8_t wanted[8] = {2};
    EXPECT_EQ(before->GetInputReport(wanted, 8), -1);
    EXPECT_EQ(board->CompletedReports(), QList<QByteArray>{QByteArray("\x02\x01\x02\x03", 4)});
    EXPECT_EQ(board->OpenHandleCount(), 2);
    before.reset();
    EXPECT_EQ(board->OpenHandleCount(), 1);
}

// A board that answers and reboots at once: its answer reached the host before it left the bus, so a
// handle still reads it however late it asks, and only then fails. The next plug-in starts empty.
TEST(SimHidBus, InputThatCameBeforeTheUnplugIsStillReadThenTheHandleFails)
{
    SimHidBackend bus;
    auto board = PlugIn(bus, "/dev/hidraw4");
    std::unique_ptr<platform::IHidDevice> handle = bus.Open("/dev/hidraw4", true);
    ASSERT_NE(handle, nullptr);
    board->QueueInputReport(QByteArray("\x01reply", 6));
    board->QueueInputReport(QByteArray("\x01more", 5));
    board->Vanish();
    board->QueueInputReport(QByteArray("\x01late", 5));  // sent by nobody: the board is gone
    board->Reappear();
    std::unique_ptr<platform::IHidDevice> fresh = bus.Open("/dev/hidraw4", true);
    ASSERT_NE(fresh, nullptr);

    uint8_t buffer[8] = {};
    EXPECT_EQ(handle->Read(buffer, 8, 0), 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 6), QByteArray("\x01reply", 6));
    EXPECT_EQ(handle->Read(buffer, 8, 0), 5);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 5), QByteArray("\x01more", 5));
    EXPECT_EQ(handle->Read(buffer, 8, 0), -1);
    EXPECT_EQ(handle->Read(buffer, 8, 0), -1);
    EXPECT_EQ(fresh->Read(buffer, 8, 0), 0) << "the new plug-in hands out nothing of the old one";
}

// A board that re-enumerates as another device (its run-time interface after the boot interface)
// takes the path over; the unplugged one stays reachable for the test's checks.
TEST(SimHidBus, ANewDeviceTakesOverTheVanishedOnesPath)
{
    SimHidBackend bus;
    auto boot = std::make_shared<SimHidDevice>("/dev/hidraw0", 1, 2, 3, 4, QStringLiteral("boot"));
    bus.Add(boot);
    boot->Vanish();
    EXPECT_EQ(bus.Device("/dev/hidraw0"), boot);

    auto runtime = std::make_shared<SimHidDevice>("/dev/hidraw0", 1, 3, 3, 4, QStringLiteral("run-time"));
    bus.Add(runtime);
    EXPECT_EQ(bus.Device("/dev/hidraw0"), runtime);
    std::unique_ptr<platform::IHidDevice> handle = bus.Open("/dev/hidraw0", true);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(WriteOne(*handle, 5), 4);
    EXPECT_EQ(runtime->CompletedReports().size(), 1);
    EXPECT_TRUE(boot->CompletedReports().isEmpty());
    QVector<HidInterfaceInfo> out;
    ASSERT_EQ(bus.List(out), HidListError::None);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.at(0).pid, 3);

    bus.Remove("/dev/hidraw0");
    EXPECT_TRUE(runtime->Vanished());
    EXPECT_EQ(bus.Device("/dev/hidraw0"), nullptr);
    EXPECT_EQ(WriteOne(*handle, 6), -1);
}

}  // namespace
