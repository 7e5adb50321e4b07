// USB DFU boards from a bench file: the keys, the services installed for them and taken away again.
#include "simhost.h"

#include "common/test_support.h"

#include "platform/burnlib.h"
#include "sim/simburnlib.h"
#include "platform/hid.h"
#include "sim/simdfubench.h"
#include "sim/simservices.h"
#include "platform/usbdevices.h"
#include "platform/usblibusb.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::sim::Bench;
using platform::sim::SimDfuBoardConfig;

namespace {

// WriteOnly empties an existing file, so each call in a loop replaces the bench of the case
// before. Relative file names in a bench are looked up beside this file, which is why the tests
// make their flash and marker files in the same directory.
QString WriteBench(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

// The && stops at a bench that does not load, so nothing is installed from it; error then holds
// the message of the step that failed.
bool Install(const QString& file, QString& error)
{
    Bench bench;
    return platform::sim::LoadBench(file, bench, error) && platform::sim::InstallSimulatedServices(bench, error);
}

class SimDfuBenchTest : public testing::Test {
protected:
    // Services are global to the process, so they are removed even after a failed ASSERT, before
    // the next test installs its own.
    void TearDown() override { platform::sim::RemoveSimulatedServices(); }
    QTemporaryDir dir;
};

TEST_F(SimDfuBenchTest, BoardsOfTheBenchSitOnTheServicesInForce)
{
    QString error;
    // station1 sets nearly every key, station2 leaves most to their defaults, so the checks below
    // cover both what is read and what is filled in. The ports come in two spellings, "1-3.2" and
    // "USB(4)".
    ASSERT_TRUE(Install(WriteBench(dir, "[station1]\n"
                                        "type = usbdfu\n"
                                        "serial = 0123456789ABCDEF\n"
                                        "port = 1-3.2\n"
                                        "vid = 0x1234\n pid = 0x0010\n dfu_pid = 0xDF11\n"
                                        "flash = s1.flash\n flash_size = 0x1000\n"
                                        "transfer_size = 2048\n functional = request\n"
                                        "fault = openfail=1; status@block#3=errWRITE\n"
                                        "[station2]\n"
                                        "type = usbdfu\n start = dfu\n hid = no\n port = USB(4)\n"),
                        error))
        << error.toStdString();
    auto s1 = platform::sim::BenchDfuBoard(QStringLiteral("station1"));
    auto s2 = platform::sim::BenchDfuBoard(QStringLiteral("station2"));
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(&platform::UsbBackend(), platform::sim::BenchUsbBus());
    // In "1-3.2" the 1 is the bus; only the chain of hub ports, 3 then 2, is kept here.
    EXPECT_EQ(s1->Config().ports, (QVector<uint8_t>{3, 2}));
    EXPECT_EQ(s1->Config().transferSize, 2048);
    EXPECT_EQ(s1->Config().functional, SimDfuBoardConfig::Functional::RequestOnly);
    // The semicolon parts the faults, so one fault key gives two entries.
    EXPECT_EQ(s1->Config().faults.size(), 2);
    EXPECT_EQ(s2->Config().serial, QStringLiteral("station2"));  // the section name when none is given
    EXPECT_EQ(s2->CurrentMode(), SimDfuBoardConfig::Mode::Dfu);
    // The mirror is there as soon as the bench is installed, before any job has run.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("s1.flash"))));

    QVector<platform::HidInterfaceInfo> hid;
    ASSERT_EQ(platform::HidBackend().List(hid), platform::HidListError::None);
    // Only station1 shows a HID interface: station2 has hid = no and starts in DFU mode.
    ASSERT_EQ(hid.size(), 1);
    EXPECT_EQ(hid[0].vid, 0x1234);

    // An instance id joins the ids in hexadecimal and the serial. station2 names no ids and gets
    // the defaults; without a dfu_pid it shows product id 0001 in DFU mode too.
    EXPECT_EQ(platform::UsbDeviceServices().DeviceInstanceIds(),
              (QStringList{QStringLiteral("USB\\VID_1234&PID_0010\\0123456789ABCDEF"),
                           QStringLiteral("USB\\VID_FFF0&PID_0001\\station2")}));
    // The bus number falls away and each port becomes a group of its own, from the root outwards.
    EXPECT_EQ(platform::UsbDeviceServices().PortPathOfLocation(QStringLiteral("1-3.2")), QStringLiteral("USB(3)USB(2)"));

    {
        // The host lives only in this block, so it is gone before its bus is removed.
        usbsimtest::Host host(platform::UsbBackend());
        EXPECT_EQ(host.ListCount(), 2);
    }

    platform::sim::RemoveSimulatedServices();
    // With the bench gone the libusb backend is in force again; the cast gives null for a backend
    // of another type.
    EXPECT_NE(dynamic_cast<platform::LibusbBackend*>(&platform::UsbBackend()), nullptr);
    EXPECT_EQ(platform::sim::BenchUsbBus(), nullptr);
}

// A used board holds old bytes: with keep_flash its mirror, when it has the flash's size, is its flash.
// Without it, or with a mirror of another size, the board starts erased.
TEST_F(SimDfuBenchTest, AUsedBoardStartsFromItsMirrorAndTheOthersStartErased)
{
    // A pattern that differs from an erased flash: the bytes run 3, 10, 17 and so on, cut to 8
    // bits, so byte 100 is 703 & 0xFF = 0xBF.
    QByteArray old(0x1000, '\0');
    for (int i = 0; i < old.size(); ++i) {
        old[i] = static_cast<char>(i * 7 + 3);
    }
    // Both mirrors have the right size and the same bytes, so keep_flash alone makes the
    // difference between the two boards.
    for (const char* name : {"used.flash", "new.flash"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QFile shorter(dir.filePath(QStringLiteral("short.flash")));
    ASSERT_TRUE(shorter.open(QIODevice::WriteOnly));
    // Half of the 0x1000 bytes the bench names, so keep_flash = yes must not take it.
    shorter.write(old.left(0x800));
    // Closed before the install, so that the bytes are on disk when the board looks at its mirror.
    shorter.close();
    QString error;
    ASSERT_TRUE(Install(WriteBench(dir, "[used]\ntype = usbdfu\nport = 1-1\nflash = used.flash\nflash_size = 0x1000\n"
                                        "keep_flash = yes\n"
                                        "[new]\ntype = usbdfu\nport = 1-2\nflash = new.flash\nflash_size = 0x1000\n"
                                        "[short]\ntype = usbdfu\nport = 1-3\nflash = short.flash\nflash_size = 0x1000\n"
                                        "keep_flash = yes\n"),
                        error))
        << error.toStdString();
    EXPECT_EQ(platform::sim::BenchDfuBoard(QStringLiteral("used"))->FlashContents(), old);
    // Starting from the mirror must not rewrite it with other bytes.
    EXPECT_EQ(testsupport::ReadAll(dir.filePath(QStringLiteral("used.flash"))), old);
    // An erased flash reads 0xFF in every byte.
    EXPECT_EQ(platform::sim::BenchDfuBoard(QStringLiteral("new"))->FlashContents(), QByteArray(0x1000, '\xFF'));
    EXPECT_EQ(platform::sim::BenchDfuBoard(QStringLiteral("short"))->FlashContents(), QByteArray(0x1000, '\xFF'));
}

TEST_F(SimDfuBenchTest, MistakesInASectionAreRefusedWithTheSectionAndTheKey)
{
    struct Case {
        const char* text;
        const char* says;
    };
    // Each text holds one mistake in an otherwise valid section. The numbers lie beyond their
    // range: 0x12345 is 74565, above 65535, and 12 is above 9.
    const Case cases[] = {
        {"[b]\ntype=usbdfu\nserail=1\n", "unknown key \"serail\""},
        {"[b]\ntype=usbdfu\nfault=explode\n", "unknown fault \"explode\""},
        {"[b]\ntype=usbdfu\nstart=sleeping\n", "start: \"sleeping\" is none of runtime, dfu, hid-dfu, absent"},
        {"[b]\ntype=usbdfu\nport=Port_#0002.Hub_#0001\n", "port \"Port_#0002.Hub_#0001\""},
        {"[b]\ntype=usbdfu\nvid=0x12345\n", "vid: 0x12345 lies outside 0 to 65535"},
        {"[b]\ntype=usbdfu\nfunctional_length=12\n", "functional_length: 12 lies outside 2 to 9"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(Install(WriteBench(dir, c.text), error)) << c.text;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        // A bench may hold many sections, so the message has to name the one with the mistake as
        // well as the key.
        EXPECT_TRUE(error.contains(QLatin1String("[b]"))) << error.toStdString();
        // A refused bench leaves none active, so the next case starts from nothing.
        EXPECT_EQ(platform::sim::ActiveBench(), nullptr);
    }
}

// A HID DFU board takes no DFU request over USB and reads none of its statuses: a fault that strikes
// there would never strike, and the burn would pass with the fault in the bench. Such a bench is
// refused; the same faults are taken on a USB DFU board, and a HID DFU board takes those it strikes.
TEST_F(SimDfuBenchTest, AHidDfuBoardTakesOnlyTheFaultsItStrikes)
{
    // The faults up to noreturn@reset have no refusal and must be taken by a HID DFU board. For
    // the others the text tells the two reasons apart: a status that cannot be reported, and a
    // fault that would never strike.
    const struct {
        const char* fault;
        const char* refusal;  // on a HID DFU board; none: taken
    } cases[] = {
        {"badcrc#2", nullptr},
        {"noreply#3", nullptr},
        {"extrareply", nullptr},
        {"unplug@block#2", nullptr},
        {"unplug@frame#1", nullptr},
        {"noreturn@reset", nullptr},
        {"status@block#2=errWRITE", "cannot report a status"},
        {"status@frame#1", "cannot report a status"},
        {"busy@block#3=200", "never strikes the fault \"busy\""},
        {"poll@block#3=5000", "never strikes the fault \"poll\""},
        {"stuck@dnbusy", "never strikes the fault \"stuck\""},
        {"stall@completion#1", "never strikes the fault \"stall\""},
        {"leave@reset", "never strikes the fault \"leave\""},
        {"fail@usbreset", "never strikes the fault \"fail\""},
        {"openfail=1", "never strikes the fault \"openfail\""},
        {"state@dfu#1=error", "never strikes the fault \"state\""},
        {"badlangid", "never strikes the fault \"badlangid\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        QString error;
        const bool taken = Install(WriteBench(dir, QByteArray("[b]\ntype=usbdfu\nstart=hid-dfu\nfault=") + c.fault + "\n"), error);
        // Done before the checks, so that every way through the loop body leaves no bench behind
        // for the next install.
        platform::sim::RemoveSimulatedServices();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(taken) << error.toStdString();
            continue;
        }
        EXPECT_FALSE(taken);
        EXPECT_TRUE(error.contains(QLatin1String("[b]: a HID DFU board (start = hid-dfu)"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.refusal))) << error.toStdString();
        // The same fault on a board that starts in USB DFU mode must be taken. This shows that the
        // refusal came from the kind of board and not from a misspelt fault.
        EXPECT_TRUE(Install(WriteBench(dir, QByteArray("[b]\ntype=usbdfu\nstart=dfu\nfault=") + c.fault + "\n"), error))
            << error.toStdString();
        platform::sim::RemoveSimulatedServices();
    }
}

TEST_F(SimDfuBenchTest, ABoardWaitingForItsFileAppearsOnceTheFileExists)
{
    QString error;
    // Installing succeeds although the marker file is missing; the board is known to the bench but
    // not yet on the bus.
    ASSERT_TRUE(Install(WriteBench(dir, "[late]\ntype=usbdfu\nstart=dfu\npresent_file=switched\n"), error))
        << error.toStdString();
    usbsimtest::Host host(platform::UsbBackend());
    EXPECT_EQ(host.ListCount(), 0);
    QFile marker(dir.filePath(QStringLiteral("switched")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // The file stays empty: only its existence counts, not what it holds.
    marker.close();
    // Switched by its other side, it enumerates in its own time (reenumerate_ms, 50 by default).
    EXPECT_TRUE(testsupport::WaitFor([&] { return host.ListCount() == 1; }, 5000));
    ASSERT_TRUE(host.OpenFirst());
    // State 2 is dfuIDLE, so the board came up ready for a download on interface 0.
    EXPECT_EQ(host.GetStatus(0).state, 2);
    ASSERT_TRUE(marker.remove());
    // Taking the file away unplugs the board, and the very next listing shows it without any wait.
    EXPECT_EQ(host.ListCount(), 0);
}

TEST_F(SimDfuBenchTest, OneBenchHoldsBurnLibraryBoardsAndUsbDfuBoardsTogether)
{
    QString error;
    // The two kinds of board are served by different backends, so installing one kind must not
    // push out the other. Both sections keep to the keys they need.
    ASSERT_TRUE(Install(WriteBench(dir, "[lib7]\ntype = serlib\ncom = 7\n"
                                        "[dfu1]\ntype = usbdfu\n"),
                        error))
        << error.toStdString();
    EXPECT_EQ(&platform::UsbBackend(), platform::sim::BenchUsbBus());
    EXPECT_NE(platform::sim::BenchDfuBoard(QStringLiteral("dfu1")), nullptr);
    QVector<platform::HidInterfaceInfo> hid;
    ASSERT_EQ(platform::HidBackend().List(hid), platform::HidListError::None);
    // The one HID interface belongs to dfu1; the serlib board adds none.
    EXPECT_EQ(hid.size(), 1);
    EXPECT_NE(dynamic_cast<platform::sim::SimBurnLibrary*>(&platform::InstalledBurnLibrary()), nullptr);
}

}  // namespace
