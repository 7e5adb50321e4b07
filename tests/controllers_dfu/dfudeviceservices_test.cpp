// The device services a DFU burn calls: the chip id from the serial, the instance id searches, the hub
// cycle and the removal against the simulated bench's services.
#include "controllers/dfu/dfudeviceservices.h"
#include "sim/simdfuboard.h"
#include "sim/simusbbus.h"
#include "sim/simusbservices.h"

#include <gtest/gtest.h>

using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;

namespace {

UsbDeviceInfo Target(int vid, int pid, const QString& serial)
{
    UsbDeviceInfo t;
    t.vid = vid;
    t.pid = pid;
    t.devicePathId = serial;
    return t;
}

TEST(DfuDeviceServices, ChipIdFromTheSerial)
{
    // The two digits of each byte change places, so 01 becomes 10 and EF becomes FE; the last byte
    // then keeps its low five bits, which turns FE into 1E.
    EXPECT_EQ(SerialNameToDieID(QStringLiteral("0123456789ABCDEF")), QStringLiteral("1032547698BADC1E"));
    // Bit 3 of the first byte cleared, the last byte cut to five bits, after the swap.
    EXPECT_EQ(SerialNameToDieID(QStringLiteral("8F0000000000003F")), QStringLiteral("F000000000000013"));
    // F8 is swapped to 8F and loses bit 3, giving 87; FF keeps five bits, giving 1F.
    EXPECT_EQ(SerialNameToDieID(QStringLiteral("F8000000000000FF")), QStringLiteral("870000000000001F"));
    // Only a serial of 16 digits is converted; 15 or 17 digits come back unchanged.
    EXPECT_EQ(SerialNameToDieID(QStringLiteral("0123456789ABCDE")), QStringLiteral("0123456789ABCDE"));
    EXPECT_EQ(SerialNameToDieID(QStringLiteral("0123456789ABCDEF0")), QStringLiteral("0123456789ABCDEF0"));
}

TEST(DfuDeviceServices, TheInstanceIdOfTheTarget)
{
    const QStringList ids = {QStringLiteral("USB\\VID_1D6B&PID_0002\\0000:00:14.0"),
                             QStringLiteral("USB\\VID_0483&PID_DF11\\ABC123"),
                             QStringLiteral("USB\\VID_0483&PID_DF11\\XYZ")};
    EXPECT_EQ(FindUsbInstanceId(Target(0x0483, 0xDF11, QStringLiteral("XYZ")), ids), ids[2]);
    // Without a serial the first id with the right vendor and product is taken, here ABC123 ahead
    // of XYZ.
    EXPECT_EQ(FindUsbInstanceId(Target(0x0483, 0xDF11, QString()), ids), ids[1]);
    EXPECT_TRUE(FindUsbInstanceId(Target(0x0483, 0xDF11, QStringLiteral("abc123")), ids).isEmpty());  // case counts
    EXPECT_TRUE(FindUsbInstanceId(Target(0x0483, 0xDF12, QStringLiteral("XYZ")), ids).isEmpty());
}

TEST(DfuDeviceServices, CycleAndRemovalGoToTheServicesInForce)
{
    platform::sim::SimUsbBus bus;
    platform::sim::SimUsbDeviceServices services;
    SimDfuBoardConfig c;
    c.vid = 0x0483;
    c.pid = 0x5740;
    c.serial = QStringLiteral("0123456789ABCDEF");
    c.reenumerateMs = 0;
    c.ports = {3, 2};
    auto board = SimDfuBoard::Create(c, &bus, nullptr);
    services.AddBoard(board);
    platform::SetUsbDeviceServices(&services);

    // The bus number is dropped and the port chain 3.2 becomes one USB(n) part per port; a
    // location in the other notation gives an empty text.
    EXPECT_EQ(GetAllUSBInstanceId(QStringLiteral("1-3.2")), QStringLiteral("USB(3)USB(2)"));
    EXPECT_TRUE(GetAllUSBInstanceId(QStringLiteral("Port_#0002.Hub_#0001")).isEmpty());
    EXPECT_TRUE(CycleHubPort(Target(0x0483, 0x5740, c.serial)));
    EXPECT_EQ(board->HubCycles(), 1);
    EXPECT_FALSE(CycleHubPort(Target(0x0483, 0x5740, QStringLiteral("other"))));
    // The target carries no serial, so the second argument supplies it. The id is built from the
    // target's DFU ids, not the board's 5740, with 0x483 padded to four digits.
    UninstallDFUDev(Target(0x483, 0xDF11, QString()), c.serial);
    EXPECT_EQ(services.Removals(), QStringList{QStringLiteral("USB\\VID_0483&PID_DF11\\0123456789ABCDEF")});

    // The services are a local object, so they are taken out of force before it goes out of scope.
    platform::SetUsbDeviceServices(nullptr);
    board->Disconnect();
}

}  // namespace
