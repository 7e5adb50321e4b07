// The simulated USB bus: port paths, addresses, descriptors as libusb gives them, devices that leave and
// come back, stale handles, and every reference and handle given back.
#include "simhost.h"

#include "sim/simdfuboard.h"
#include "sim/simusbbus.h"

#include <gtest/gtest.h>

using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;
using platform::sim::SimUsbBus;
using usbsimtest::Host;

namespace {

// These tests drive a simulated DFU board through the bus's libusb-shaped calls, some made
// directly and some through the Host helper. The board tests first make the bus and then create
// the board on it. Handles, lists and contexts live in an inner block, so they are given back
// before the board is disconnected. Two tests then read the bus's live counters outside that
// block, where anything not returned shows as a count above zero. Board() supplies the shared
// configuration, with a re-enumeration delay of 0, and each test changes just the fields it is
// about.
SimDfuBoardConfig Board(const QString& name = QStringLiteral("b1"))
{
    SimDfuBoardConfig c;
    c.name = name;
    c.serial = QStringLiteral("SER-") + name;
    c.reenumerateMs = 0;
    return c;
}

TEST(SimUsbBus, PortPathTexts)
{
    uint8_t bus = 0;
    QVector<uint8_t> ports;
    ASSERT_TRUE(SimUsbBus::ParsePortPath(QStringLiteral("2-3.2"), bus, ports));
    EXPECT_EQ(bus, 2);
    EXPECT_EQ(ports, (QVector<uint8_t>{3, 2}));
    // This form has no bus part: all three numbers are ports, and the bus comes out as 1. It still
    // held 2 from the parse above, so the call must have written it.
    ASSERT_TRUE(SimUsbBus::ParsePortPath(QStringLiteral("USB(1)USB(4)USB(2)"), bus, ports));
    EXPECT_EQ(bus, 1);
    EXPECT_EQ(ports, (QVector<uint8_t>{1, 4, 2}));
    EXPECT_FALSE(SimUsbBus::ParsePortPath(QStringLiteral("Port_#0002.Hub_#0001"), bus, ports));
    // Port numbers start at 1 in USB, so a path through port 0 is refused although its shape is
    // right.
    EXPECT_FALSE(SimUsbBus::ParsePortPath(QStringLiteral("1-0"), bus, ports));
}

TEST(SimUsbBus, ListsDevicesWithTheirPortPathAndGivesEveryReferenceBack)
{
    SimUsbBus bus;
    SimDfuBoardConfig c = Board();
    c.busNumber = 3;
    c.ports = {3, 2};
    auto board = SimDfuBoard::Create(c, &bus, nullptr);
    {
        platform::UsbContext* context = nullptr;
        ASSERT_EQ(bus.Init(&context), 0);
        platform::UsbDevice** list = nullptr;
        ASSERT_EQ(bus.GetDeviceList(context, &list), 1);
        // The list is null-terminated as in libusb: the count is 1, and the entry after the last
        // device is null.
        EXPECT_EQ(list[1], nullptr);
        uint8_t ports[8] = {};
        ASSERT_EQ(bus.GetPortNumbers(list[0], ports, 8), 2);
        EXPECT_EQ(ports[0], 3);
        EXPECT_EQ(ports[1], 2);
        // The path has two ports, so room for one gives an error and not a shortened path.
        EXPECT_EQ(bus.GetPortNumbers(list[0], ports, 1), LIBUSB_ERROR_OVERFLOW);
        EXPECT_EQ(bus.GetBusNumber(list[0]), 3);
        EXPECT_NE(bus.GetDeviceAddress(list[0]), 0);
        // The extra reference is taken while the list still holds its own. Freeing the list with
        // unref set to 1 drops the list's reference, which leaves exactly one, and kept stays
        // valid until it is given back.
        platform::UsbDevice* kept = bus.RefDevice(list[0]);
        bus.FreeDeviceList(list, 1);
        EXPECT_EQ(bus.LiveDeviceReferences(), 1);
        bus.UnrefDevice(kept);
        EXPECT_EQ(bus.LiveDeviceReferences(), 0);
        bus.Exit(context);
    }
    EXPECT_EQ(bus.LiveContexts(), 0);
    board->Disconnect();
}

TEST(SimUsbBus, ConfigurationAsLibusbParsesItWithTheFunctionalDescriptorWhereTheBoardPutIt)
{
    // Each row pairs the place the board puts its DFU functional descriptor with the places a host
    // should find it. The request works in every row but Missing, whether or not the descriptor
    // also stands in the configuration.
    struct Case {
        SimDfuBoardConfig::Functional where;
        bool inConfigExtra;
        bool inInterfaceExtra;
        bool byRequest;
    };
    const Case cases[] = {
        {SimDfuBoardConfig::Functional::ConfigExtra, true, false, true},
        {SimDfuBoardConfig::Functional::InterfaceExtra, false, true, true},
        {SimDfuBoardConfig::Functional::RequestOnly, false, false, true},
        {SimDfuBoardConfig::Functional::Missing, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.where));
        SimUsbBus bus;
        SimDfuBoardConfig c = Board();
        c.functional = k.where;
        // The size and the detach flag both reappear in the descriptor bytes compared below, so
        // changing either here means changing those bytes too.
        c.transferSize = 2048;
        c.willDetach = true;
        auto board = SimDfuBoard::Create(c, &bus, nullptr);
        {
            Host host(bus);
            platform::UsbContext* context = nullptr;
            bus.Init(&context);
            platform::UsbDevice** list = nullptr;
            ASSERT_EQ(bus.GetDeviceList(context, &list), 1);
            libusb_config_descriptor* config = nullptr;
            ASSERT_EQ(bus.GetConfigDescriptor(list[0], 0, &config), 0);
            // There is a single configuration, so index 1 is not found. The failing call gets the
            // same pointer that the checks below go on using, so it must leave config alone.
            EXPECT_EQ(bus.GetConfigDescriptor(list[0], 1, &config), LIBUSB_ERROR_NOT_FOUND);
            // The run-time board: a HID interface (with its own 0x21 class descriptor) and the DFU interface.
            ASSERT_EQ(config->bNumInterfaces, 2);
            const libusb_interface_descriptor& hid = config->interface[0].altsetting[0];
            EXPECT_EQ(hid.bInterfaceClass, 3);
            EXPECT_EQ(hid.bNumEndpoints, 1);
            ASSERT_EQ(hid.extra_length, 9);
            EXPECT_EQ(hid.extra[1], 0x21);
            const libusb_interface_descriptor& dfu = config->interface[1].altsetting[0];
            EXPECT_EQ(dfu.bInterfaceNumber, 1);
            EXPECT_EQ(dfu.bInterfaceClass, 0xFE);
            EXPECT_EQ(dfu.bInterfaceSubClass, 0x01);
            EXPECT_EQ(dfu.bInterfaceProtocol, 1);
            EXPECT_EQ(config->extra_length, k.inConfigExtra ? 9 : 0);
            EXPECT_EQ(dfu.extra_length, k.inInterfaceExtra ? 9 : 0);
            // In the two rows without extra bytes this pointer is not read; the condition below
            // guards it.
            const unsigned char* f = k.inConfigExtra ? config->extra : dfu.extra;
            if (k.inConfigExtra || k.inInterfaceExtra) {
                // Little-endian fields: length 09, type 21, attributes 0d (the will-detach bit 08
                // is among them), detach timeout e8 03 = 1000 ms, transfer size 00 08 = 2048, DFU
                // version 10 01 = 1.1.
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f), 9), QByteArray::fromHex("09210de8030008 1001").replace(' ', ""));
            }
            // The interface references and f point into this descriptor, so nothing may use them
            // after this call.
            bus.FreeConfigDescriptor(config);
            EXPECT_EQ(bus.LiveConfigDescriptors(), 0);
            bus.FreeDeviceList(list, 1);
            bus.Exit(context);

            ASSERT_TRUE(host.OpenFirst());
            QByteArray functional;
            const int r = host.GetDescriptor(0x21, 0, functional, 9);
            // A descriptor the board lacks stalls the control request, which libusb reports as a
            // pipe error.
            EXPECT_EQ(r, k.byRequest ? 9 : LIBUSB_ERROR_PIPE);
        }
        board->Disconnect();
    }
}

TEST(SimUsbBus, StringDescriptorsInTheLanguageOfTheLangidTable)
{
    SimUsbBus bus;
    SimDfuBoardConfig c = Board();
    c.serial = QStringLiteral("A\u00e9\u4e2d");
    auto board = SimDfuBoard::Create(c, &bus, nullptr);
    {
        Host host(bus);
        ASSERT_TRUE(host.OpenFirst());
        QByteArray langids;
        ASSERT_EQ(host.GetDescriptor(3, 0, langids), 4);
        // Length 4, type 3, then the one language id 0x0409 with its low byte first. The serial
        // number is asked for in that language.
        EXPECT_EQ(langids, QByteArray::fromHex("04030904"));
        QByteArray serial;
        ASSERT_EQ(host.GetDescriptor(3, host.Descriptor().iSerialNumber, serial, 255, 0x0409), 8);
        // Two header bytes and three UTF-16LE units make 8: 41 00, e9 00 and 2d 4e. The non-ASCII
        // characters show that text is not narrowed to single bytes.
        EXPECT_EQ(serial, QByteArray::fromHex("08034100e9002d4e"));
    }
    board->Disconnect();
}

TEST(SimUsbBus, ADeviceThatLeavesMakesItsHandlesStaleAndComesBackWithANewAddress)
{
    SimUsbBus bus;
    auto board = SimDfuBoard::Create(Board(), &bus, nullptr);
    {
        Host host(bus);
        ASSERT_TRUE(host.OpenFirst());
        const uint8_t first = host.Address();
        ASSERT_EQ(bus.ClaimInterface(host.Handle(), 1), 0);

        bus.Return(board.get(), 0, 2);  // leaves now, back after two more listings
        EXPECT_EQ(host.GetStatus(1).result, LIBUSB_ERROR_NO_DEVICE);
        // Reset reports a departed device as not found, unlike the transfer above, which reports
        // no device. Callers must handle both codes.
        EXPECT_EQ(bus.ResetDevice(host.Handle()), LIBUSB_ERROR_NOT_FOUND);
        // Listing is what brings the board nearer to its return: the first listing is empty and
        // the second has it again.
        EXPECT_EQ(host.ListCount(), 0);
        EXPECT_EQ(host.ListCount(), 1);
        // The claim made before the board left does not carry over, even though the board is
        // listed again by now.
        EXPECT_EQ(bus.ReleaseInterface(host.Handle(), 1), LIBUSB_ERROR_NO_DEVICE);

        Host other(bus);
        ASSERT_TRUE(other.OpenFirst());
        EXPECT_NE(other.Address(), first);
        // The first arrival and the return count as one enumeration each.
        EXPECT_EQ(bus.EnumerationCount(board.get()), 2);
        EXPECT_EQ(other.GetStatus(1).state, 0);
        EXPECT_EQ(host.GetStatus(1).result, LIBUSB_ERROR_NO_DEVICE);  // still the old device
    }
    // The stale handle counts too: it has to be closed although its device is gone.
    EXPECT_EQ(bus.OpenHandles(), 0);
    EXPECT_EQ(bus.LiveDeviceReferences(), 0);
    board->Disconnect();
}

TEST(SimUsbBus, AnInterfaceClaimedByOneHandleIsBusyForAnother)
{
    SimUsbBus bus;
    auto board = SimDfuBoard::Create(Board(), &bus, nullptr);
    {
        Host a(bus);
        Host b(bus);
        ASSERT_TRUE(a.OpenFirst());
        ASSERT_TRUE(b.OpenFirst());
        EXPECT_EQ(bus.ClaimInterface(a.Handle(), 1), 0);
        EXPECT_EQ(bus.ClaimInterface(b.Handle(), 1), LIBUSB_ERROR_BUSY);
        // The board has interfaces 0 and 1 only, so 7 is not found rather than busy.
        EXPECT_EQ(bus.ClaimInterface(b.Handle(), 7), LIBUSB_ERROR_NOT_FOUND);
        EXPECT_EQ(bus.SetInterfaceAltSetting(b.Handle(), 1, 0), LIBUSB_ERROR_NOT_FOUND);  // not claimed
        // Closing a handle gives up its claims without a ReleaseInterface call, which is why the
        // same claim by b now succeeds.
        a.Close();
        EXPECT_EQ(bus.ClaimInterface(b.Handle(), 1), 0);
        EXPECT_EQ(bus.SetInterfaceAltSetting(b.Handle(), 1, 0), 0);
    }
    board->Disconnect();
}

}  // namespace
