// Board swaps on an installed bench (UnplugBoard / PlugBoard): a burn library board taken off its
// fixture answers nothing while its port stays, a fresh one comes with an erased flash and its own
// faults; a USB DFU board leaves both buses and a fresh one enumerates with a new serial. Checked
// through the library and the USB bus as the program sees them, the flash mirrors and the journals.
#include "simbenchtest.h"
#include "simhost.h"

#include "common/test_support.h"
#include "platform/burnlib.h"
#include "platform/commap.h"
#include "platform/hid.h"
#include "platform/usb.h"
#include "platform/usbdevices.h"
#include "sim/simdfubench.h"
#include "sim/simdfuboard.h"
#include "sim/simservices.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::BurnHandle;

namespace {

std::atomic<int> lastPercent{-1};
void OnProgress(BurnHandle, int percent)
{
    lastPercent = percent;
}

class SimSwapTest : public SimBenchTest {
protected:
    // The events of a journal among `events`, in order.
    QStringList Events(const QString& name, const QStringList& events) const
    {
        QStringList seen;
        for (const QByteArray& line : File(name).split('\n')) {
            const QString event = QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString();
            if (events.contains(event)) {
                seen.append(event);
            }
        }
        return seen;
    }

    // The serial library board at COM7 (kSerlibBench) taking 40 KiB/s in 1 KiB packets, opened and
    // running its loader.
    void OpenSlowBoardWithItsLoader(BurnHandle& h);
};

// ---- Burn library boards ----------------------------------------------------------------------------

constexpr char kSerlibBench[] = "[board7]\ntype = serlib\ncom = 7\nflash = board7.flash\nflash_size = 0x10000\n"
                                "journal = board7.jsonl\nhandshake_default_ms = 150\n";

void SimSwapTest::OpenSlowBoardWithItsLoader(BurnHandle& h)
{
    Install(QByteArray(kSerlibBench) + "rate = 40000\n");
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x30002);
    h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    lib.SetPerPacketSize(h, 1024);
    ASSERT_EQ(lib.BootDownload(h, ImageSpec(QStringLiteral("l.bin"), "L").constData() + QByteArray("|||"), 0, 0,
                               nullptr, nullptr),
              1);
}

TEST_F(SimSwapTest, ASerialLibraryBoardSwappedOutAnswersNothingAndTheFreshOneComesErasedWithItsOwnFaults)
{
    Install(kSerlibBench);
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x30002);
    BurnHandle h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    const QByteArray image(5000, 'A');
    ASSERT_EQ(lib.DownloadToFlash(h, ImageSpec(QStringLiteral("a.bin"), image).constData(), 0, 0, 0x1000, 0x2000, 0, 0), 1);
    lib.DestroyDevice(h);
    ASSERT_EQ(File(QStringLiteral("board7.flash")).mid(0x1000, image.size()), image);

    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("board7"), error)) << error.toStdString();
    EXPECT_FALSE(platform::sim::UnplugBoard(QStringLiteral("board7"), error)) << "away already";
    EXPECT_TRUE(error.contains(QLatin1String("unplugged already"))) << error.toStdString();
    // The adapter stays: the port is offered and opens, but no board answers its handshake.
    EXPECT_TRUE(platform::ListComPortNames().contains(QStringLiteral("COM7")));
    h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    lib.DestroyDevice(h);
    EXPECT_EQ(File(QStringLiteral("board7.flash")).mid(0x1000, image.size()), image) << "the board took its flash along";

    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("board7"), {QStringLiteral("fail@BootDownload")}, error))
        << error.toStdString();
    EXPECT_EQ(File(QStringLiteral("board7.flash")), QByteArray(0x10000, '\xFF'));
    h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    // Its own fault counts from its own first call, though the board before called BootDownload twice.
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    const QByteArray second(3000, 'B');
    EXPECT_EQ(lib.DownloadToFlash(h, ImageSpec(QStringLiteral("b.bin"), second).constData(), 0, 0, 0, 0x1000, 0, 0), 1);
    lib.DestroyDevice(h);
    EXPECT_EQ(File(QStringLiteral("board7.flash")).left(second.size()), second);

    // Plugging over a board in place swaps it: both events are journalled, the faults go.
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("BOARD7"), {}, error)) << error.toStdString();
    EXPECT_EQ(File(QStringLiteral("board7.flash")), QByteArray(0x10000, '\xFF'));
    EXPECT_EQ(Events(QStringLiteral("board7.jsonl"), {QStringLiteral("unplugged"), QStringLiteral("plugged")}),
              (QStringList{QStringLiteral("unplugged"), QStringLiteral("plugged"), QStringLiteral("unplugged"),
                           QStringLiteral("plugged")}));
    const QList<QJsonObject> plugged = Journal(QStringLiteral("board7.jsonl"), QStringLiteral("plugged"));
    EXPECT_EQ(plugged[0].value(QStringLiteral("faults")).toArray(), QJsonArray{QStringLiteral("fail@BootDownload")});
    EXPECT_EQ(plugged[1].value(QStringLiteral("faults")).toArray(), QJsonArray());
    h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    lib.DestroyDevice(h);
}

TEST_F(SimSwapTest, AnUnplugEndsARunningTransferAndAPlugAnswersAnOpenThatWaitsForTheBoard)
{
    // 16 KiB at 40 KiB/s: the download takes about 400 ms.
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    BurnHandle h = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSlowBoardWithItsLoader(h));
    // 60 KiB in one packet at 40 KiB/s: the download would take a second and a half; the link breaks
    // at once when the board goes, not at the end of the packet.
    const QByteArray image(0xF000, 'C');
    const QByteArray spec = ImageSpec(QStringLiteral("c.bin"), image);
    lib.SetPerPacketSize(h, image.size());
    std::atomic<int> result{-1};
    lastPercent = -1;
    lib.RegisterCallback(nullptr, nullptr, &OnProgress);
    std::thread download([&] { result = lib.DownloadToFlash(h, spec.constData(), 0, 0, 0, 0x10000, 0, 0); });
    ASSERT_TRUE(testsupport::WaitFor([] { return lastPercent == 0; }, 5000));
    QString error;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("board7"), error)) << error.toStdString();
    download.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(clock.elapsed(), 1000) << "the transfer noticed only at the end of its packet";
    const QList<QJsonObject> left = Journal(QStringLiteral("board7.jsonl"), QStringLiteral("board-left"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].value(QStringLiteral("why")).toString(), QStringLiteral("unplugged"));
    EXPECT_LT(left[0].value(QStringLiteral("percent")).toInt(), 100);

    // The library waits for a board without a limit on this handle; a fresh board put in answers it.
    lib.SetHandshakeTimeout(h, -1);
    std::thread boot([&] {
        result = lib.BootDownload(h, (ImageSpec(QStringLiteral("m.bin"), "M") + "|||").constData(), 0, 0, nullptr,
                                  nullptr);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return !Journal(QStringLiteral("board7.jsonl"), QStringLiteral("SetHandshakeTimeout")).isEmpty();
    }, 5000));
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("board7"), {}, error)) << error.toStdString();
    boot.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(File(QStringLiteral("board7.flash")), QByteArray(0x10000, '\xFF')) << "nothing of the old transfer";
    lib.DestroyDevice(h);
}

// A board taken out in the middle of a download: its flash mirror shows what the board holds the
// moment the swap returns, not only once the call has noticed (a line judges a pulled board by it).
// The call is parked in its cancel query, between two pieces, while the board goes.
std::atomic<bool> parkQuery{false};
std::atomic<bool> queryParked{false};
bool ParkingCancelQuery()
{
    while (parkQuery) {
        queryParked = true;
        QThread::msleep(1);
    }
    return false;
}

TEST_F(SimSwapTest, ABoardTakenOutInTheMiddleOfADownloadLeavesItsMirrorAsItLeft)
{
    // 16 KiB in 1 KiB pieces at 40 KiB/s: a piece every 25 ms.
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    BurnHandle h = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenSlowBoardWithItsLoader(h));
    const QByteArray image(0x4000, 'C');
    const QByteArray spec = ImageSpec(QStringLiteral("c.bin"), image);
    lastPercent = -1;
    parkQuery = false;
    queryParked = false;
    lib.RegisterCallback(nullptr, &ParkingCancelQuery, &OnProgress);
    std::atomic<int> result{-1};
    std::thread download([&] { result = lib.DownloadToFlash(h, spec.constData(), 0, 0, 0, 0x10000, 0, 0); });
    ASSERT_TRUE(testsupport::WaitFor([] { return lastPercent >= 25; }, 5000));
    parkQuery = true;
    ASSERT_TRUE(testsupport::WaitFor([] { return queryParked.load(); }, 5000));
    QString error;
    const bool unplugged = platform::sim::UnplugBoard(QStringLiteral("board7"), error);
    const QByteArray asLeft = File(QStringLiteral("board7.flash"));
    parkQuery = false;
    download.join();
    lib.RegisterCallback(nullptr, nullptr, nullptr);
    ASSERT_TRUE(unplugged) << error.toStdString();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asLeft.left(0x1000), image.left(0x1000)) << "the pieces written before the board left";
    EXPECT_LT(asLeft.count('C'), image.size()) << "the board left before the end of its image";
    EXPECT_EQ(File(QStringLiteral("board7.flash")), asLeft) << "nothing is written after the board left";
    lib.DestroyDevice(h);
}

// A call made while the place is empty talks to no board: it waits for one, and the fresh board put
// in meanwhile takes it as its own first call (its fault strikes it); a call no board answers counts
// on no board at all.
TEST_F(SimSwapTest, ACallMadeOnAnEmptyPlaceIsTheCallOfTheFreshBoardThatAnswersIt)
{
    Install(kSerlibBench);
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x30002);
    const BurnHandle h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("board7"), error)) << error.toStdString();
    lib.SetHandshakeTimeout(h, 50);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 0) << "nobody there";
    const QList<QJsonObject> unanswered = Journal(QStringLiteral("board7.jsonl"), QStringLiteral("BootDownload"));
    ASSERT_EQ(unanswered.size(), 1);
    EXPECT_TRUE(unanswered[0].value(QStringLiteral("away")).toBool());
    EXPECT_FALSE(unanswered[0].contains(QStringLiteral("call")));

    lib.SetHandshakeTimeout(h, -1);
    std::atomic<int> result{-1};
    std::thread boot([&] { result = lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr); });
    QThread::msleep(100);  // the call waits for a board
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("board7"), {QStringLiteral("fail@BootDownload#1")}, error))
        << error.toStdString();
    boot.join();
    EXPECT_EQ(result, 0) << "the fresh board's first loader is refused";
    const QList<QJsonObject> calls = Journal(QStringLiteral("board7.jsonl"), QStringLiteral("BootDownload"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].value(QStringLiteral("call")).toInt(), 1);
    EXPECT_EQ(calls[1].value(QStringLiteral("fault")).toString(), QStringLiteral("fail"));
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1) << "its second is taken";
    lib.DestroyDevice(h);
}

TEST_F(SimSwapTest, AnMcuBoardAwayKeepsItsOpensWaitingAndAFreshOneShipsWithItsProtection)
{
    Install("[mcu9]\ntype = mcu\ncom = 9\nchip_code = 0x20001\nflash_size = 0x8000\nflash = mcu9.flash\n"
            "param_address = 0x7000\nparam_size = 0x100\nhandshake_default_ms = 150\njournal = mcu9.jsonl\n");
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x20001);
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("mcu9"), error)) << error.toStdString();
    EXPECT_EQ(lib.OpenSerialPort("COM9", 115200, 0, 0), nullptr) << "an MCU open waits for the board";
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("mcu9"), {QStringLiteral("wrongid=0x1234")}, error))
        << error.toStdString();
    const BurnHandle h = lib.OpenSerialPort("COM9", 115200, 0, 0);
    ASSERT_NE(h, nullptr);
    uint8_t reply[5] = {};
    const uint8_t readId = 0xB7;
    ASSERT_EQ(lib.SendCmd(h, &readId, 1, reply, 5, 1000), 1);
    EXPECT_EQ((reply[2] << 8) | reply[3], 0x1234) << "the fresh board's own fault";
    lib.DestroyDevice(h);
    // Unprotected as the bench ships it: the protection byte holds the unprotected value.
    EXPECT_EQ(static_cast<uint8_t>(File(QStringLiteral("mcu9.flash")).at(0x7000)), 0xA5);
}

// ---- What cannot be swapped, and mistakes ----------------------------------------------------------

TEST_F(SimSwapTest, ASwapThatCannotBeDoneIsRefusedWithTheReason)
{
    QString error;
    EXPECT_FALSE(platform::sim::UnplugBoard(QStringLiteral("board7"), error));
    EXPECT_TRUE(error.contains(QLatin1String("no simulated bench"))) << error.toStdString();
    EXPECT_FALSE(platform::sim::PlugBoard(QStringLiteral("board7"), {}, error));
    EXPECT_TRUE(error.contains(QLatin1String("no simulated bench"))) << error.toStdString();

    Install(QByteArray(kSerlibBench)
            + "[dongle]\ntype = sle_dongle\n[ota]\ntype = sle_board\naddress = 0a:1b:2c:3d:4e:5f\n"
              "[dfu1]\ntype = usbdfu\n");
    struct Case {
        const char* board;
        QStringList faults;
        const char* serial;
        bool plug;
        const char* says;
    };
    const Case cases[] = {
        {"board9", {}, "", false, "no board [board9]"},
        {"board9", {}, "", true, "no board [board9]"},
        {"dongle", {}, "", false, "sle_dongle board, which cannot be swapped"},
        {"ota", {}, "", true, "sle_board board, which cannot be swapped"},
        {"board7", {QStringLiteral("explode@Download")}, "", true, "unknown fault \"explode\""},
        {"board7", {QStringLiteral("stall@BootDownload=soon")}, "", true, "\"soon\" is not a number"},
        {"board7", {}, "SERIAL1", true, "has no USB serial"},
        {"dfu1", {QStringLiteral("crash")}, "", true, "unknown fault \"crash\""},
    };
    for (const Case& c : cases) {
        error.clear();
        const QString board = QString::fromLatin1(c.board);
        const bool done = c.plug ? platform::sim::PlugBoard(board, c.faults, error, QString::fromLatin1(c.serial))
                                 : platform::sim::UnplugBoard(board, error);
        EXPECT_FALSE(done) << c.board;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << c.board << ": " << error.toStdString();
    }
    // Nothing happened to the boards: the serial library board still answers.
    platform::BurnLibrary().SetChipType(0x30002);
    const BurnHandle h = platform::BurnLibrary().OpenSerialPort("COM7", 115200, 0, 0);
    EXPECT_EQ(platform::BurnLibrary().BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    platform::BurnLibrary().DestroyDevice(h);
    EXPECT_TRUE(Journal(QStringLiteral("board7.jsonl"), QStringLiteral("unplugged")).isEmpty());
}

// ---- USB DFU boards ---------------------------------------------------------------------------------

// The USB serial of the one device on the bus, read as a host does (string descriptor), or empty.
QString SerialOnTheBus()
{
    usbsimtest::Host host(platform::UsbBackend());
    if (!host.OpenFirst()) {
        return QString();
    }
    QByteArray text;
    if (host.Descriptor().iSerialNumber == 0 || host.GetDescriptor(3, host.Descriptor().iSerialNumber, text, 255, 0x0409) < 2) {
        return QString();
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData() + 2), (text.size() - 2) / 2);
}

TEST_F(SimSwapTest, AUsbDfuBoardLeavesBothBusesAndAFreshOneEnumeratesWithANewSerialAndAnErasedFlash)
{
    Install("[station1]\ntype = usbdfu\nstart = dfu\nserial = STATION0001\nport = 1-2\nflash = s1.flash\n"
            "flash_size = 0x2000\njournal = s1.jsonl\nreenumerate_ms = 0\n");
    ASSERT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001"));
    usbsimtest::Host host(platform::UsbBackend());
    ASSERT_TRUE(host.OpenFirst());
    const QByteArray image(1024, 'D');
    EXPECT_EQ(host.Job(usbsimtest::BurnFrame(0, image.size(), 0x1000), image, 1024).state, 2);
    ASSERT_EQ(File(QStringLiteral("s1.flash")).left(image.size()), image);

    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("station1"), error)) << error.toStdString();
    EXPECT_EQ(host.GetStatus().result, LIBUSB_ERROR_NO_DEVICE) << "the handle opened before went stale";
    EXPECT_EQ(host.ListCount(), 0);
    EXPECT_TRUE(platform::UsbDeviceServices().DeviceInstanceIds().isEmpty());
    EXPECT_FALSE(platform::sim::UnplugBoard(QStringLiteral("station1"), error));

    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {QStringLiteral("openfail=1")}, error))
        << error.toStdString();
    EXPECT_EQ(File(QStringLiteral("s1.flash")), QByteArray(0x2000, '\xFF'));
    EXPECT_EQ(host.ListCount(), 1);
    EXPECT_FALSE(host.OpenFirst()) << "the fresh board's own fault: its first open fails";
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001-2"));
    EXPECT_EQ(platform::UsbDeviceServices().DeviceInstanceIds(),
              QStringList{QStringLiteral("USB\\VID_FFF0&PID_0001\\STATION0001-2")});
    EXPECT_EQ(platform::UsbDeviceServices().PortPathOfLocation(QStringLiteral("1-2")), QStringLiteral("USB(2)"));
    ASSERT_TRUE(host.OpenFirst());
    EXPECT_EQ(host.GetStatus().state, 2) << "in its start mode, dfuIDLE";
    host.Close();

    // Serials given and derived: a derived one is never one the place had, nor one given before.
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error, QStringLiteral("STATION0001-3")));
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001-3"));
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error));
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001-4"));
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error, QStringLiteral("STATION0001")));
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001")) << "a serial given is taken as it is";

    const QList<QJsonObject> plugged = Journal(QStringLiteral("s1.jsonl"), QStringLiteral("plugged"));
    ASSERT_EQ(plugged.size(), 4);
    EXPECT_EQ(plugged[0].value(QStringLiteral("serial")).toString(), QStringLiteral("STATION0001-2"));
    EXPECT_EQ(plugged[0].value(QStringLiteral("faults")).toArray(), QJsonArray{QStringLiteral("openfail=1")});
    EXPECT_EQ(plugged[2].value(QStringLiteral("serial")).toString(), QStringLiteral("STATION0001-4"));
    EXPECT_EQ(Journal(QStringLiteral("s1.jsonl"), QStringLiteral("unplugged")).size(), 4);
    // One journal, one clock: the fresh boards count on from the bench's board.
    qint64 last = -1;
    for (const QByteArray& line : File(QStringLiteral("s1.jsonl")).split('\n')) {
        if (!line.isEmpty()) {
            const qint64 ms = QJsonDocument::fromJson(line).object().value(QStringLiteral("ms")).toVariant().toLongLong();
            EXPECT_GE(ms, last);
            last = ms;
        }
    }
}

TEST_F(SimSwapTest, AnApplicationsHidInterfaceLeavesWithTheBoardAndComesBackWithTheFreshOne)
{
    Install("[app1]\ntype = usbdfu\nstart = runtime\nserial = APP1\nreenumerate_ms = 0\n");
    auto listed = [] {
        QVector<platform::HidInterfaceInfo> list;
        platform::HidBackend().List(list);
        return list.size();
    };
    ASSERT_EQ(listed(), 1);
    std::unique_ptr<platform::IHidDevice> device = platform::HidBackend().Open(QByteArrayLiteral("sim-hid:app1"), true);
    ASSERT_TRUE(device);
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("app1"), error)) << error.toStdString();
    EXPECT_EQ(listed(), 0);
    const QByteArray report(65, '\0');
    EXPECT_EQ(device->Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(), 100), -1);
    usbsimtest::Host host(platform::UsbBackend());
    EXPECT_EQ(host.ListCount(), 0);

    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("app1"), {}, error)) << error.toStdString();
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(host.ListCount(), 1);
    EXPECT_EQ(device->Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(), 100), -1)
        << "a handle of the board before stays dead";
    std::unique_ptr<platform::IHidDevice> fresh = platform::HidBackend().Open(QByteArrayLiteral("sim-hid:app1"), true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Write(reinterpret_cast<const uint8_t*>(report.constData()), report.size(), 100), 65);
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("APP1-2"));
}

// A board put back (its own serial again) is the same board powered on again: its ROM runs, showing
// the ROM's device release, taking the loader and refusing every other frame until the loader runs
// (which shows its own release), and its flash holds what it held when it was taken out.
TEST_F(SimSwapTest, AUsbDfuBoardPutBackRunsItsRomAgainAndKeepsItsFlash)
{
    Install("[station1]\ntype = usbdfu\nstart = dfu\nserial = STATION0001\nport = 1-2\nflash = s1.flash\n"
            "flash_size = 0x2000\njournal = s1.jsonl\nreenumerate_ms = 0\nneeds_loader = yes\nbcd_device = 0x0300\n");
    const QByteArray loader(700, 'L');
    const QByteArray image(1024, 'D');
    const QByteArray loaderFrame = usbsimtest::Frame(0xF5E6D7C8, 0x1EE1, usbsimtest::Le32(loader.size()));
    usbsimtest::Host host(platform::UsbBackend());
    // Burns the image after the loader; false when the ROM refused a frame or the loader did not come back.
    auto burn = [&] {
        if (!host.OpenFirst() || host.Descriptor().bcdDevice != 0x0300) {
            return false;
        }
        if (host.Job(usbsimtest::BurnFrame(0, image.size(), 0x1000), image, 1024).status != 1) {
            return false;  // the ROM takes no image: errTARGET
        }
        host.Out(4, 0);  // DFU_CLRSTATUS
        host.Job(loaderFrame, loader, 1024);
        host.Close();
        return host.OpenFirst() && host.Descriptor().bcdDevice == 0x0301
               && host.Job(usbsimtest::BurnFrame(0, image.size(), 0x1000), image, 1024).status == 0;
    };
    ASSERT_TRUE(burn());
    host.Close();
    ASSERT_EQ(File(QStringLiteral("s1.flash")).left(image.size()), image);

    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("station1"), error)) << error.toStdString();
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error, QStringLiteral("STATION0001")))
        << error.toStdString();
    EXPECT_EQ(File(QStringLiteral("s1.flash")).left(image.size()), image) << "a board put back keeps its flash";
    const QList<QJsonObject> plugged = Journal(QStringLiteral("s1.jsonl"), QStringLiteral("plugged"));
    ASSERT_EQ(plugged.size(), 1);
    EXPECT_TRUE(plugged[0].value(QStringLiteral("again")).toBool());
    EXPECT_TRUE(burn()) << "in its ROM again: the loader first";
    host.Close();

    // A fresh board is erased; pulled out as its loader starts or as the host opens it, it is gone.
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {QStringLiteral("unplug@loader")}, error));
    EXPECT_EQ(File(QStringLiteral("s1.flash")), QByteArray(0x2000, '\xFF'));
    EXPECT_FALSE(burn());
    EXPECT_EQ(host.ListCount(), 0);
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {QStringLiteral("unplug@open#2")}, error));
    ASSERT_TRUE(host.OpenFirst());
    host.Close();
    EXPECT_FALSE(host.OpenFirst());
    EXPECT_EQ(host.ListCount(), 0);
    EXPECT_EQ(Journal(QStringLiteral("s1.jsonl"), QStringLiteral("fault")).size(), 2);
}

}  // namespace

// ---- Boards put back --------------------------------------------------------------------------------

TEST_F(SimSwapTest, ABoardPutBackKeepsItsFlashAndAUsbBoardItsSerialAndItsOwnTimings)
{
    Install(QByteArray(kSerlibBench)
            + "[station1]\ntype = usbdfu\nstart = dfu\nserial = STATION0001\nport = 1-2\nflash = s1.flash\n"
              "flash_size = 0x2000\njournal = s1.jsonl\nreenumerate_ms = 0\n");
    platform::IBurnLibrary& lib = platform::BurnLibrary();
    lib.SetChipType(0x30002);
    BurnHandle h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    ASSERT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1);
    const QByteArray image(5000, 'A');
    ASSERT_EQ(lib.DownloadToFlash(h, ImageSpec(QStringLiteral("a.bin"), image).constData(), 0, 0, 0x1000, 0x2000, 0, 0), 1);
    lib.DestroyDevice(h);
    QString error;
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("board7"), error));
    platform::sim::PlugOptions back;
    back.keepFlash = true;
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("board7"), {}, error, back)) << error.toStdString();
    EXPECT_EQ(File(QStringLiteral("board7.flash")).mid(0x1000, image.size()), image);
    h = lib.OpenSerialPort("COM7", 115200, 0, 0);
    EXPECT_EQ(lib.BootDownload(h, LoaderSpec().constData(), 0, 0, nullptr, nullptr), 1) << "powered on in its boot ROM";
    lib.DestroyDevice(h);
    EXPECT_TRUE(Journal(QStringLiteral("board7.jsonl"), QStringLiteral("plugged")).last().value(QStringLiteral("kept_flash")).toBool());
    platform::sim::PlugOptions timed;
    timed.values.insert(QStringLiteral("rate"), QStringLiteral("100"));
    EXPECT_FALSE(platform::sim::PlugBoard(QStringLiteral("board7"), {}, error, timed));
    EXPECT_TRUE(error.contains(QLatin1String("no keys of its own"))) << error.toStdString();

    usbsimtest::Host host(platform::UsbBackend());
    ASSERT_TRUE(host.OpenFirst());
    const QByteArray dfuImage(1024, 'D');
    EXPECT_EQ(host.Job(usbsimtest::BurnFrame(0, dfuImage.size(), 0x1000), dfuImage, 1024).state, 2);
    host.Close();
    ASSERT_EQ(File(QStringLiteral("s1.flash")).left(dfuImage.size()), dfuImage);
    ASSERT_TRUE(platform::sim::UnplugBoard(QStringLiteral("station1"), error));
    back.serial = QStringLiteral("STATION0001");
    back.values.insert(QStringLiteral("reenumerate_ms"), QStringLiteral("400"));
    ASSERT_TRUE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error, back)) << error.toStdString();
    EXPECT_EQ(SerialOnTheBus(), QStringLiteral("STATION0001"));
    EXPECT_EQ(File(QStringLiteral("s1.flash")).left(dfuImage.size()), dfuImage);
    EXPECT_EQ(platform::sim::BenchDfuBoard(QStringLiteral("station1"))->Config().reenumerateMs, 400);
    back.values.insert(QStringLiteral("reenumerate_ms"), QStringLiteral("soon"));
    EXPECT_FALSE(platform::sim::PlugBoard(QStringLiteral("station1"), {}, error, back));
    const QList<QJsonObject> plugged = Journal(QStringLiteral("s1.jsonl"), QStringLiteral("plugged"));
    ASSERT_EQ(plugged.size(), 1);
    EXPECT_TRUE(plugged[0].value(QStringLiteral("kept_flash")).toBool());
}
