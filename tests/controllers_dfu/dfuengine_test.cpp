// The DFU engine alone, against simulated boards: discovery and the serial claim, the connection (detach
// road, transfer sizes, leftover states, a lost device), and the download (block numbering, the
// device's pace, bounded waits, failures, manifestation, the application's return, HID DFU).
#include "dfu_fixture.h"

#include "common/test_support.h"

#include "controllers/dfu/dfuengine.h"
#include "controllers/dfu/dfujoblist.h"
#include "controllers/wifi/wififrames.h"
#include "engine/messageids.h"
#include "foundation/dfuclaims.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using dfutest::Board;
using dfutest::BoardIdentity;
using dfutest::Fault;
using dfutest::FakeHost;
using dfutest::Pattern;
using dfutest::SimBench;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;
using Mode = SimDfuBoardConfig::Mode;

namespace {

constexpr uint32_t kMagic = 0xF5E6D7C8;

// The 0x2DD2 frame of one image row, as the job list builds it.
QByteArray BurnFrame(uint32_t address, int size)
{
    BinFileInfo row;
    row.fileType = 1;
    row.fileSize = QString::number(size);
    // Written in decimal, so 0x1000 becomes 4096, whereas WriteRows gives the same field in hex
    // with a 0x prefix.
    row.burnAddr = QString::number(address);
    row.burnSize = QString::number(size);
    DfuJobOptions o;
    o.chipType = 10;
    o.frameMagic = kMagic;
    o.dfuMode = 1;
    o.autoBurn = false;
    const DfuJobList list = BuildDfuJobList({{0, row}}, o);
    // The job list holds its frames as text, while SendFrame and the HID write take raw bytes, so
    // the one job is converted here.
    return WifiFrames::JobTextToBytes(list.jobs.value(0));
}

// Gives each test a bench, a recording host and an engine that works through that host. The engine
// is declared last and so destroyed first, while the host it refers to and the buses its boards
// sit on still exist.
class DfuEngineTest : public testing::Test {
protected:
    DfuEngineTest() : engine(host)
    {
        // The claims are shared by the whole process and outlive an engine, so one left by an
        // earlier test could hide a board from this one.
        ClearDfuDeviceClaims();
        host.settings.chipType = 10;
        host.settings.dfuMode = 1;
    }
    ~DfuEngineTest() override { engine.Release(); }

    std::shared_ptr<SimDfuBoard> AddBoard(const SimDfuBoardConfig& config)
    {
        auto board = bench.AddBoard(config);
        // The whole target is replaced, so the last board added decides the ids searched for. A
        // test that wants a serial or a location in the target has to set it after this call.
        host.target = BoardIdentity(config);
        return board;
    }

    // Searches, opens and claims as the controller does, answering its own retry messages.
    int Connect()
    {
        // The helpers' own failures are -100 here and -200 in Burn, which keeps them apart from
        // the success value 0 in a test's output.
        if (!engine.HasContext() && engine.StartContext() != 0) {
            return -100;
        }
        // A board may need a few milliseconds to appear on the bus, so the probe is repeated up to
        // 50 times, 5 ms apart. If none turns up the open below is still tried, and its result
        // tells the test.
        for (int pass = 0; pass < 50 && engine.InterfaceCount() == 0; ++pass) {
            engine.ProbeDfuDevices();
            if (engine.InterfaceCount() == 0) {
                QThread::msleep(5);
            }
        }
        int r = engine.OpenDfuCapableDevice();
        // The engine asks for another attempt by posting MSG_COMMON_ACTION1. The message is
        // removed before each attempt, so the loop goes on only if that attempt posts a new one,
        // and ends after 50 rounds at the latest.
        for (int retry = 0; retry < 50 && host.posts.contains(MSG_COMMON_ACTION1); ++retry) {
            host.posts.removeAll(MSG_COMMON_ACTION1);
            QThread::msleep(5);
            r = engine.OpenDfuDevice();
            // A reopened device still has to be claimed, so a successful open is followed by the
            // claim, and the claim's result becomes the one returned.
            if (r == 0) {
                r = engine.ClaimAndConnect();
            }
        }
        return r;
    }

    // Gives the board back and starts afresh, as a new burn does.
    void Forget(SimDfuBoard& board)
    {
        // The engine lets go of the board before the board leaves the bus, and the claims are
        // emptied so that the next case starts with nothing taken. The printed lines are not
        // cleared here; tests that look for a text clear them themselves.
        engine.Release();
        engine.ResetState();
        board.Disconnect();
        ClearDfuDeviceClaims();
        host.posts.clear();
        host.results.clear();
        host.failures.clear();
        host.saved = UsbDeviceInfo();
    }

    // One job: the frame as block 0, then the image.
    int Burn(uint32_t address, const QByteArray& image, const QString& path = QString())
    {
        const QByteArray frame = BurnFrame(address, image.size());
        // The frame has to go out as block 0, and the image's blocks are numbered on from it. A
        // second burn on the same connection would otherwise continue the count of the first.
        engine.transaction = 0;
        engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 400);
        // The outcome of SendFrame is read from lastUsbResult, where a negative value is a
        // failure; the image is not started after one.
        if (engine.lastUsbResult < 0) {
            return engine.lastUsbResult;
        }
        const QString file = path.isEmpty() ? WriteImage(image) : path;
        if (engine.Loader().LoadFirmware(file, 0, image.size()) != 0) {
            return -200;
        }
        DfuDownloadJob job;
        job.path = file;
        job.length = image.size();
        return engine.DownloadDfuImage(job);
    }

    QString WriteImage(const QByteArray& image)
    {
        // The counter gives each image its own file, so a later image does not overwrite one that
        // is still in use. The file is closed as f goes out of scope, so its content is complete
        // before the caller gets the path.
        const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(images++));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        return path;
    }

    // DFU_DNLOAD requests the board saw in DFU mode: (block number, length).
    static QList<QPair<int, int>> Downloads(const SimDfuBoard& board)
    {
        // Requests in other modes and of other types are left out. The frame is sent as a download
        // too, so it is in the list as block 0.
        QList<QPair<int, int>> out;
        for (const auto& r : board.Requests()) {
            if (r.mode == Mode::Dfu && r.request == Dfu::kDnload && r.requestType == Dfu::kRequestOut) {
                out.append({r.value, r.length});
            }
        }
        return out;
    }

    QTemporaryDir dir;
    int images = 0;
    SimBench bench;
    FakeHost host;
    DfuEngine engine;
};

// ---- Discovery and claim ---------------------------------------------------------------------------------

TEST_F(DfuEngineTest, FunctionalDescriptorWhereverItIsAndTransferSizeRules)
{
    using F = SimDfuBoardConfig::Functional;
    struct Case {
        F where;
        int length;
        uint16_t transferSize;
        int expectedSize;
        const char* version;
    };
    // A descriptor of 7 bytes ends before the version field, so the version reads 0100 although
    // the size is still taken. A transfer size of 0 leaves the host's own 4096, and 16 is raised
    // to 64.
    const Case cases[] = {
        {F::ConfigExtra, 9, 2048, 2048, "0110"},    {F::InterfaceExtra, 9, 2048, 2048, "0110"},
        {F::RequestOnly, 9, 2048, 2048, "0110"},    {F::InterfaceExtra, 7, 2048, 2048, "0100"},
        // Without a readable size the host keeps its own (the board would take bigger blocks).
        {F::InterfaceExtra, 8, 8192, 4096, "0100"},  {F::Missing, 9, 8192, 4096, "0100"},
        {F::InterfaceExtra, 9, 0, 4096, "0110"},    {F::InterfaceExtra, 9, 16, 64, "0110"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets a serial of its own, FD0, FD1 and so on, so the boards of earlier cases
        // cannot be mistaken for this one.
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("FD%1").arg(n++));
        config.functional = c.where;
        config.functionalLength = c.length;
        config.transferSize = c.transferSize;
        auto board = AddBoard(config);
        // The checks below search the whole printed text, and Forget keeps it, so the lines of the
        // case before must go first.
        host.printed.clear();
        ASSERT_EQ(Connect(), 0) << host.Text().toStdString();
        EXPECT_EQ(engine.transferSize, c.expectedSize);
        EXPECT_TRUE(host.Text().contains(QStringLiteral("DFU mode device, DFU version %1").arg(QLatin1String(c.version))))
            << host.Text().toStdString();
        EXPECT_EQ(host.Text().contains(QLatin1String("but has no DFU functional descriptor")), c.where == F::Missing);
        EXPECT_EQ(host.Text().contains(QLatin1String("Adjusted transfer size to 64")), c.expectedSize == 64);
        // The block size the board takes is the one the host settled on.
        const QByteArray image = Pattern(c.expectedSize + 10, n);
        EXPECT_EQ(Burn(0x1000, image), 0) << host.Text().toStdString();
        EXPECT_EQ(board->FlashContents().mid(0x1000, image.size()), image);
        Forget(*board);
    }
}

// One board offers no serial at all and the other stalls the string request that would read it.
// Neither can be told apart from other boards, so neither may appear as an interface or leave an
// entry among the claims.
TEST_F(DfuEngineTest, BoardsWithoutAUsableSerialAreNeverRecorded)
{
    SimDfuBoardConfig missing = Board(Mode::Dfu, QStringLiteral("NOSERIAL"));
    missing.serialMissing = true;
    SimDfuBoardConfig unreadable = Board(Mode::Dfu, QStringLiteral("STALLS"), 2);
    unreadable.faults = {Fault(QStringLiteral("stall@string"))};
    AddBoard(missing);
    AddBoard(unreadable);
    ASSERT_EQ(engine.StartContext(), 0);
    // A single probe by hand is enough to show this; Connect would repeat it fifty times and then
    // try to open a device.
    engine.ProbeDfuDevices();
    EXPECT_EQ(engine.InterfaceCount(), 0);
    EXPECT_TRUE(ClaimedDfuSerialsNow().isEmpty());
}

TEST_F(DfuEngineTest, CommandLineSerialIsComparedWithoutCase)
{
    AddBoard(Board(Mode::Dfu, QStringLiteral("AbC123")));
    host.settings.cmdLine = true;
    // Set after AddBoard, which replaces the target and would wipe it.
    host.target.devicePathId = QStringLiteral("other");
    ASSERT_EQ(engine.StartContext(), 0);
    engine.ProbeDfuDevices();
    EXPECT_EQ(engine.InterfaceCount(), 0);
    EXPECT_TRUE(host.Text().contains(
        QLatin1String("Cannot find DFU device. Target serialName: other actual serial: AbC123.")));
    host.target.devicePathId = QStringLiteral("abc123");  // the command line hands values over in lower case
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    // The claim keeps the serial as the board spells it, not as the target gave it.
    EXPECT_EQ(engine.claimedSerial, QStringLiteral("AbC123"));
}

// Both boards have the same ids, so only the location can tell them apart. The nearer one is added
// first, which means that a search ignoring the location would end at NEAR.
TEST_F(DfuEngineTest, PortPathSelectsTheStationsBoard)
{
    bench.UseDeviceServices();
    SimDfuBoardConfig near = Board(Mode::Dfu, QStringLiteral("NEAR"));
    SimDfuBoardConfig far = Board(Mode::Dfu, QStringLiteral("FAR"));
    far.ports = {3, 2};
    AddBoard(near);
    AddBoard(far);
    host.settings.chipType = 20;
    host.settings.cmdLine = true;
    ASSERT_EQ(engine.StartContext(), 0);
    engine.ProbeDfuDevices();  // no location: nothing is probed at all
    EXPECT_EQ(engine.InterfaceCount(), 0);
    // The location is given in lower case and still matches ports 3 and 2; portPath then holds the
    // upper-case form.
    host.target.usbLocation = QStringLiteral("usb(3)usb(2)");
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    EXPECT_EQ(engine.First()->SerialText(), QStringLiteral("FAR"));
    EXPECT_EQ(engine.portPath, QStringLiteral("USB(3)USB(2)"));
}

// A station burns only the board at its own location, on chip type 36 as on 20: with the nearer board
// free, a station at the farther place takes the farther board, and a station without a location
// takes none. The USB DFU window of chip type 36 (no station) still takes the board it finds.
TEST_F(DfuEngineTest, AStationTakesOnlyTheBoardAtItsLocation)
{
    bench.UseDeviceServices();
    SimDfuBoardConfig near = Board(Mode::Dfu, QStringLiteral("NEAR"));
    SimDfuBoardConfig far = Board(Mode::Dfu, QStringLiteral("FAR"));
    far.ports = {3, 2};
    AddBoard(near);
    AddBoard(far);
    // The first row gives the location as bus and port chain and the third as USB(n) parts; 1-3.2
    // and USB(3)USB(2) name the same place.
    const struct {
        int chip;
        bool station;
        const char* location;
        const char* taken;  // empty: none
    } table[] = {
        {36, true, "1-3.2", "FAR"}, {36, true, "", ""},  {20, true, "USB(3)USB(2)", "FAR"},
        {20, true, "", ""},         {36, false, "", "NEAR"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::to_string(row.chip) + (row.station ? " station at " : " window at ") + row.location);
        // The row before claimed a board, and that claim would hide it from this row's engine. A
        // new host and engine per row keep the other state apart as well.
        ClearDfuDeviceClaims();
        FakeHost stationHost;
        stationHost.settings = host.settings;
        stationHost.settings.chipType = row.chip;
        stationHost.settings.multipleBurn = row.station;
        stationHost.target = host.target;
        stationHost.target.usbLocation = QString::fromLatin1(row.location);
        DfuEngine station(stationHost);
        ASSERT_EQ(station.StartContext(), 0);
        station.ProbeDfuDevices();  // the nearer board comes first on the bus
        if (QByteArray(row.taken).isEmpty()) {
            EXPECT_EQ(station.InterfaceCount(), 0);
        } else {
            ASSERT_EQ(station.InterfaceCount(), 1);
            EXPECT_EQ(station.First()->SerialText().toStdString(), row.taken);
        }
        station.Release();
    }
}

// Fresh boards often carry one serial: the stations of two places each take the twin at their own
// place, side by side. A controller that looks at the whole bus takes neither while both are claimed,
// and a twin whose claim is given back is free again.
TEST_F(DfuEngineTest, TwinsAtTwoPlacesAreEachTakenByTheStationOfTheirPlace)
{
    bench.UseDeviceServices();
    AddBoard(Board(Mode::Dfu, QStringLiteral("TWIN"), 1));
    AddBoard(Board(Mode::Dfu, QStringLiteral("TWIN"), 2));
    // The engine keeps a reference to its host, so the host must not move. Each station is
    // therefore allocated on its own and the vector holds only pointers; with the host declared
    // first, the engine is destroyed before it.
    struct Station {
        FakeHost host;
        std::unique_ptr<DfuEngine> engine;
    };
    std::vector<std::unique_ptr<Station>> stations;
    for (const char* location : {"1-1", "1-2"}) {
        auto station = std::make_unique<Station>();
        station->host.settings = host.settings;
        station->host.settings.chipType = 36;
        station->host.settings.multipleBurn = true;
        station->host.target = host.target;
        station->host.target.usbLocation = QString::fromLatin1(location);
        station->engine = std::make_unique<DfuEngine>(station->host);
        ASSERT_EQ(station->engine->StartContext(), 0);
        stations.push_back(std::move(station));
    }
    // The first station's claim is still held when the second one probes. The serial alone would
    // then rule out the second twin, so the test passes only if a claim also names the place.
    for (const auto& station : stations) {
        station->engine->ProbeDfuDevices();
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(stations[k]->engine->InterfaceCount(), 1);
        EXPECT_EQ(stations[k]->engine->ClaimedBoard().portPath, QStringLiteral("USB(%1)").arg(k + 1));
    }
    // The fixture's own engine has no location to go by, so it sees both twins and has to respect
    // both claims.
    ASSERT_EQ(engine.StartContext(), 0);
    engine.ProbeDfuDevices();
    EXPECT_EQ(engine.InterfaceCount(), 0) << "both twins are claimed";
    // Only the claim on the second place is given back. The engine must now pass over the twin at
    // USB(1), which carries the same serial but is still taken.
    ReleaseDfuSerial(QStringLiteral("TWIN"), QStringLiteral("USB(2)"));
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    EXPECT_EQ(engine.First()->portPath, QStringLiteral("USB(2)"));
    for (const auto& station : stations) {
        station->engine->Release();
    }
}

// Both engines look for the same ids and both see the two boards. The first probe claims BOARD-A,
// so the second engine has to skip it and go on to BOARD-B.
TEST_F(DfuEngineTest, TwoEnginesNeverTakeEachOthersBoard)
{
    auto boardA = AddBoard(Board(Mode::Dfu, QStringLiteral("BOARD-A")));
    AddBoard(Board(Mode::Dfu, QStringLiteral("BOARD-B"), 2));
    FakeHost otherHost;
    otherHost.settings = host.settings;
    otherHost.target = host.target;
    DfuEngine other(otherHost);
    ASSERT_EQ(engine.StartContext(), 0);
    ASSERT_EQ(other.StartContext(), 0);
    engine.ProbeDfuDevices();
    other.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    ASSERT_EQ(other.InterfaceCount(), 1);
    EXPECT_EQ(engine.claimedSerial, QStringLiteral("BOARD-A"));
    EXPECT_EQ(other.claimedSerial, QStringLiteral("BOARD-B"));

    // Board A comes back at another address: its controller takes it again, the other one still not.
    engine.FreeDfuInterfaces();
    // Dropping the found interfaces does not give up the claims. That is what lets each engine
    // find its own board again while the other one still passes it over.
    other.FreeDfuInterfaces();
    boardA->EnterDfuMode();
    engine.ProbeDfuDevices();
    other.ProbeDfuDevices();
    EXPECT_EQ(engine.First()->SerialText(), QStringLiteral("BOARD-A"));
    EXPECT_EQ(other.First()->SerialText(), QStringLiteral("BOARD-B"));
    // The fixture's destructor releases only its own engine, so the second one is released here.
    other.Release();
}

// A board a station has ended is no station's next board while it is in its place, even once the claims
// are emptied (a batch end); its twin at another place (one serial, two boards) is another board.
TEST_F(DfuEngineTest, AnEndedBoardIsTakenAgainByNoStationButItsTwinElsewhereIs)
{
    AddBoard(Board(Mode::Dfu, QStringLiteral("TWIN"), 1));
    AddBoard(Board(Mode::Dfu, QStringLiteral("TWIN"), 2));
    host.settings.multipleBurn = true;
    ASSERT_EQ(engine.StartContext(), 0);
    // The board at USB(1) is held as ended without having been burned, so the probe has to pass
    // over the first twin and take the second.
    HoldEndedDfuBoard(QStringLiteral("TWIN"), QStringLiteral("USB(1)"));
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    EXPECT_EQ(engine.First()->portPath, QStringLiteral("USB(2)"));
    EXPECT_EQ(engine.ClaimedBoard().portPath, QStringLiteral("USB(2)"));

    // Both places ended: nothing is taken; once the first has left, it is.
    engine.FreeDfuInterfaces();
    // The engine would still look on the board of its last claim as its own, so both its own
    // record and the shared claims are emptied. The hold on USB(1) must survive this.
    engine.claimedSerial.clear();
    ClearDfuDeviceClaims();
    HoldEndedDfuBoard(QStringLiteral("TWIN"), QStringLiteral("USB(2)"));
    engine.ProbeDfuDevices();
    EXPECT_EQ(engine.InterfaceCount(), 0);
    // The hold is lifted for one place only: USB(1) is free again while its twin at USB(2) stays
    // held.
    ReleaseEndedDfuBoard(QStringLiteral("TWIN"), QStringLiteral("USB(1)"));
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    EXPECT_EQ(engine.First()->portPath, QStringLiteral("USB(1)"));
    ReleaseEndedDfuBoard(QStringLiteral("TWIN"), QStringLiteral("USB(2)"));
    EXPECT_FALSE(IsEndedDfuBoard(QStringLiteral("TWIN"), QStringLiteral("USB(2)")));

    // The command line and a window know no ended boards.
    engine.FreeDfuInterfaces();
    engine.claimedSerial.clear();
    ClearDfuDeviceClaims();
    // An entry without a port path is held for the serial. With multipleBurn off the probe must
    // take a twin in spite of it.
    HoldEndedDfuBoard(QStringLiteral("TWIN"), QString());
    host.settings.multipleBurn = false;
    engine.ProbeDfuDevices();
    EXPECT_EQ(engine.InterfaceCount(), 1);
    // Clearing the claims does not empty the list of ended boards, so the test takes its own entry
    // out again; left in, it would reach later tests in the same process.
    ReleaseEndedDfuBoard(QStringLiteral("TWIN"), QString());
}

// A look at a board's place: the board there in any mode (also its application, with other ids), gone
// while it re-enumerates, another board in its place, or nothing.
TEST_F(DfuEngineTest, ABoardsPlaceShowsItThereGoneOrReplaced)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("PLACED"), 1);
    // A second is long enough for the look right after the power cycle to find the place empty.
    // With the 5 ms that Board sets, the board could be back before it.
    config.reenumerateMs = 1000;
    config.vid = 0x1234;  // its application's ids differ from its DFU ids
    config.pid = 0x5678;
    auto board = AddBoard(config);
    AddBoard(Board(Mode::Dfu, QStringLiteral("NEIGHBOUR"), 2));
    ASSERT_EQ(engine.StartContext(), 0);
    const DfuBoardIdentity placed{QStringLiteral("PLACED"), QStringLiteral("USB(1)")};
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Present);
    EXPECT_EQ(engine.CheckBoardPresence(DfuBoardIdentity{QStringLiteral("PLACED"), QString()}), DfuBoardPresence::Present)
        << "without a port path the whole bus is its place";

    board->PowerCycle();  // away while it re-enumerates, then back with the same serial
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Absent);
    // The board comes back by its own clock, so the look is repeated for up to 5 seconds, well
    // beyond the one second it stays away.
    EXPECT_TRUE(testsupport::WaitFor([&] { return engine.CheckBoardPresence(placed) == DfuBoardPresence::Present; }, 5000));
    board->EnterRuntime();
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Present) << "its application, with its own ids";

    board->Unplug();
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Absent) << "its neighbour is not in its place";
    // The next board refuses its first opens as it starts: its serial is read at a later look.
    SimDfuBoardConfig next = Board(Mode::Dfu, QStringLiteral("NEXT"), 1);
    next.faults = {Fault(QStringLiteral("openfail=2"))};
    AddBoard(next);
    // Each look tries to open the board, so the two refusals use up two looks and the third reads
    // NEXT. Until then the unread serial must not count as a replacement, because the board might
    // still be the expected one.
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Absent) << "its serial unread";
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Absent) << "its serial unread";
    EXPECT_EQ(engine.CheckBoardPresence(placed), DfuBoardPresence::Replaced);
    // Looking at a place is silent: six kinds of answer later, nothing has been printed for the
    // user.
    EXPECT_TRUE(host.printed.isEmpty()) << host.Text().toStdString();
}

// ---- Connection ------------------------------------------------------------------------------------------

TEST_F(DfuEngineTest, DetachRoadWithAndWithoutWillDetach)
{
    for (const bool willDetach : {false, true}) {
        SCOPED_TRACE(willDetach);
        SimDfuBoardConfig config = Board(Mode::Runtime, willDetach ? QStringLiteral("SELF") : QStringLiteral("RESET"));
        // With willDetach the board leaves the bus by itself after the detach request; without it
        // the host has to reset the bus. The two texts checked below show which way was taken, and
        // each must be missing on the other way.
        config.willDetach = willDetach;
        auto board = AddBoard(config);
        host.printed.clear();
        // Connect acts on posted retry messages, so the list has to be empty before it starts.
        host.posts.clear();
        ASSERT_EQ(Connect(), 0) << host.Text().toStdString();
        EXPECT_TRUE(host.connected);
        EXPECT_TRUE(host.posts.contains(MSG_COMMON_ACTION2));
        EXPECT_EQ(board->CurrentMode(), Mode::Dfu);
        const QString text = host.Text();
        EXPECT_TRUE(text.contains(QLatin1String("Runtime device DFU version 0110")));
        EXPECT_TRUE(text.contains(QLatin1String("Device in runtime mode. Send DFU detach request...")));
        EXPECT_EQ(text.contains(QLatin1String("Resetting USB...")), !willDetach);
        EXPECT_EQ(text.contains(QLatin1String("Device will detach and reattach...")), willDetach);
        // The application's identity is kept; the target now names the board itself.
        EXPECT_EQ(host.saved.usagePage, config.usagePage);
        EXPECT_EQ(host.target.devicePathId, config.serial);
        Forget(*board);
    }
    // Both rounds have released their engine by now, so contexts, device references, handles and
    // descriptors must all be back at zero. One that is not given back on either way shows here.
    EXPECT_EQ(bench.bus.LiveContexts(), 0);
    EXPECT_EQ(bench.bus.LiveDeviceReferences(), 0);
    EXPECT_EQ(bench.bus.OpenHandles(), 0);
    EXPECT_EQ(bench.bus.LiveConfigDescriptors(), 0);
}

// The board refuses the status request in runtime mode. The engine then has to carry on as if the
// state were appIDLE and send the detach, which the final DFU mode confirms.
TEST_F(DfuEngineTest, StalledStatusInRuntimeCountsAsAppIdle)
{
    SimDfuBoardConfig config = Board(Mode::Runtime, QStringLiteral("STALL"));
    config.faults = {Fault(QStringLiteral("stall@getstatus"))};
    auto board = AddBoard(config);
    ASSERT_EQ(Connect(), 0) << host.Text().toStdString();
    EXPECT_TRUE(host.Text().contains(QLatin1String("Device does not implement get_status, assuming appIDLE.")));
    EXPECT_EQ(board->CurrentMode(), Mode::Dfu);
}

TEST_F(DfuEngineTest, ClaimClearsWhatTheDeviceStillHolds)
{
    struct Case {
        const char* state;
        const char* text;
    };
    // The two leftover states need different requests: an unfinished download is ended by an
    // abort, while the error state is left only by clearing the status. Either way the board must
    // be in dfuIDLE before a new download can begin.
    const Case cases[] = {{"dnload-idle", "Aborting previous incomplete transfer."}, {"error", "Clearing status."}};
    int n = 0;
    for (const Case& c : cases) {
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("LEFT%1").arg(n++));
        config.faults = {Fault(QStringLiteral("state@dfu#1=%1").arg(QLatin1String(c.state)))};
        auto board = AddBoard(config);
        host.printed.clear();
        ASSERT_EQ(Connect(), 0) << host.Text().toStdString();
        EXPECT_TRUE(host.Text().contains(QLatin1String(c.text)));
        EXPECT_EQ(board->State(), platform::sim::DfuState::kIdle);
        Forget(*board);
    }
}

// A board that is slow to come back after its detach is searched for, not reported lost: the result
// stays as it was until the command line gives the search up at its connect time-out.
TEST_F(DfuEngineTest, ALostDeviceIsNoFailureUntilTheCommandLineGivesTheSearchUp)
{
    SimDfuBoardConfig config = Board(Mode::Runtime, QStringLiteral("GONE"));
    // The board leaves the bus on the detach request and does not come back, so each later search
    // comes up empty.
    config.faults = {Fault(QStringLiteral("noreturn@detach"))};
    AddBoard(config);
    host.settings.cmdLine = true;
    host.settings.connectTimeoutMs = 60;
    host.settings.lostDeviceLimitMs = 60;  // what the controller gives the command line
    ASSERT_EQ(engine.StartContext(), 0);
    engine.ProbeDfuDevices();
    ASSERT_EQ(engine.InterfaceCount(), 1);
    // The steps are called one by one instead of through Connect, which would remove the retry
    // messages that are counted here. This call detaches the board, fails to find it again and
    // posts the first of them.
    EXPECT_EQ(engine.OpenDfuCapableDevice(), DfuEngine::kUsbFailed);
    EXPECT_TRUE(host.results.isEmpty()) << "the search goes on";
    EXPECT_TRUE(host.failures.isEmpty());
    EXPECT_EQ(host.posts.count(MSG_COMMON_ACTION1), 1);
    EXPECT_EQ(engine.OpenDfuDevice(), DfuEngine::kUsbFailed);
    EXPECT_TRUE(host.results.isEmpty());
    EXPECT_EQ(host.posts.count(MSG_COMMON_ACTION1), 2);
    EXPECT_EQ(host.Text().count(QLatin1String("Lost device after RESET?")), 1) << "said once per loss";
    // Goes past the 60 ms limit, so the next attempt is the one that gives up. It records the
    // failure and posts no further retry, which leaves the count at 2.
    QThread::msleep(70);
    EXPECT_EQ(engine.OpenDfuDevice(), DfuEngine::kUsbFailed);
    EXPECT_EQ(host.failures, QList<int>({74})) << "the command line ends at its connect time-out";
    EXPECT_EQ(host.posts.count(MSG_COMMON_ACTION1), 2);
}

// ---- Download --------------------------------------------------------------------------------------------

TEST_F(DfuEngineTest, BlocksAreNumberedFromTheFrame)
{
    struct Case {
        int size;
        QList<QPair<int, int>> downloads;
    };
    // The frame is block 0 and goes out 4096 bytes long whatever the image size. 10000 bytes then
    // make two full blocks and one of 1808, and an empty block ends the download. An exact
    // multiple such as 8192 still needs that empty block, and an image of no bytes sends only the
    // frame and the end.
    const QList<Case> cases = {
        {10000, {{0, 4096}, {1, 4096}, {2, 4096}, {3, 1808}, {4, 0}}},
        {8192, {{0, 4096}, {1, 4096}, {2, 4096}, {3, 0}}},
        {0, {{0, 4096}, {1, 0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto board = AddBoard(Board(Mode::Dfu, QStringLiteral("BLOCKS%1").arg(n++)));
        ASSERT_EQ(Connect(), 0);
        const QByteArray image = Pattern(c.size, 3);
        ASSERT_EQ(Burn(0x2000, image), 0) << host.Text().toStdString();
        EXPECT_EQ(Downloads(*board), c.downloads);
        EXPECT_EQ(board->FlashContents().mid(0x2000, c.size), image);
        Forget(*board);
    }
}

TEST_F(DfuEngineTest, TheDevicesPaceIsHonouredAndHugePollTimesAreCapped)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("PACE"));
    config.busyMs = 15;  // a poll before that is stalled by the board
    // 0xFFFFFF is the largest poll time that the three bytes of a status reply can hold, 16777215
    // ms or more than four and a half hours. The engine must shorten such a wait instead of
    // sitting it out.
    config.faults = {Fault(QStringLiteral("poll@block#2=0xFFFFFF"))};
    auto board = AddBoard(config);
    ASSERT_EQ(Connect(), 0);
    const QByteArray image = Pattern(3 * 4096, 4);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(Burn(0x3000, image), 0) << host.Text().toStdString();
    // Far above the 15 ms the board needs per block and far below the poll time asked for, so it
    // fails only if that time was really waited.
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(board->FlashContents().mid(0x3000, image.size()), image);
}

// A board can fail by reporting an error or by staying busy without end. Both must come back as
// kBadStatus, and the text has to name the status or the state in which the board was left.
TEST_F(DfuEngineTest, BadStatusesAndStuckDevicesEndTheDownload)
{
    struct Case {
        const char* fault;
        const char* text;
    };
    const Case cases[] = {
        {"status@block#2=errWRITE", "status(3) = Device is unable to write memory."},
        {"stuck@dnbusy", "dfuDNBUSY"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("BAD%1").arg(n++));
        config.faults = {Fault(QString::fromLatin1(c.fault))};
        auto board = AddBoard(config);
        ASSERT_EQ(Connect(), 0);
        // Cleared after the connection, so the texts looked for can only come from the download.
        host.printed.clear();
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Burn(0x1000, Pattern(4 * 4096, 5)), DfuEngine::kBadStatus);
        // The board that stays busy would keep an unbounded poll going for ever; the limit shows
        // that the engine gives up by itself.
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_TRUE(host.Text().contains(QLatin1String(" failed!"))) << host.Text().toStdString();
        EXPECT_TRUE(host.Text().contains(QLatin1String(c.text))) << host.Text().toStdString();
        Forget(*board);
    }
}

TEST_F(DfuEngineTest, ManifestationTolerantWaitResetAndStuck)
{
    struct Case {
        bool tolerant;
        const char* fault;
        int result;
        Mode after;
    };
    // A tolerant board returns to idle by itself and stays in DFU mode. One that is not tolerant
    // waits for a bus reset, which the host sends, and then starts its application. One stuck in
    // manifestation ends as kBadStatus, without a reset.
    const Case cases[] = {
        {true, nullptr, 0, Mode::Dfu},
        {false, nullptr, 0, Mode::Runtime},
        {true, "stuck@manifest", DfuEngine::kBadStatus, Mode::Dfu},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("MANIFEST%1").arg(n++));
        config.manifestTolerant = c.tolerant;
        config.manifestMs = 15;
        if (c.fault != nullptr) {
            config.faults = {Fault(QString::fromLatin1(c.fault))};
        }
        auto board = AddBoard(config);
        ASSERT_EQ(Connect(), 0);
        host.printed.clear();
        EXPECT_EQ(Burn(0x1000, Pattern(5000, 6)), c.result) << host.Text().toStdString();
        EXPECT_EQ(host.Text().contains(QLatin1String("Resetting USB to switch back to runtime mode.")), !c.tolerant);
        // After a reset the board takes a few milliseconds to come back in its new mode, so the
        // mode is waited for, not read once.
        EXPECT_TRUE(testsupport::WaitFor([&] { return board->CurrentMode() == c.after; }));
        Forget(*board);
    }
}

// With dfuMode 0 the engine also follows the board back to its application, provided it knows that
// application's ids. Success then means that the application was found again, not only that the
// image was written.
TEST_F(DfuEngineTest, PlainDfuWaitsForTheApplicationOnlyWhenItKnowsIt)
{
    struct Case {
        bool tolerant;
        bool identity;
        const char* fault;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {false, true, "", 0, "Done."},
        // A board back in dfuIDLE after manifestation is reset as well, or its application never starts.
        {true, true, "", 0, "Done."},
        {false, true, "noreturn@usbreset", DfuEngine::kUsbFailed, "Upgrade failed."},
        {true, true, "noreturn@usbreset", DfuEngine::kUsbFailed, "Upgrade failed."},
        {true, false, "", 0, "Done."},
    };
    host.settings.dfuMode = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("APP%1").arg(n++));
        config.manifestTolerant = c.tolerant;
        if (*c.fault != '\0') {
            config.faults = {Fault(QString::fromLatin1(c.fault))};
        }
        auto board = AddBoard(config);
        host.target.vid = 0;  // plain DFU takes any device when no vendor id is given
        ASSERT_EQ(Connect(), 0);
        // A saved identity tells the engine which application to wait for. The last case leaves it
        // empty, so the burn ends successfully with no application to look for.
        host.saved = c.identity ? BoardIdentity(config) : UsbDeviceInfo();
        host.printed.clear();
        EXPECT_EQ(Burn(0x1000, Pattern(3000, 7)), c.result);
        EXPECT_TRUE(host.Text().contains(QLatin1String("Upgrading, do not power off! Please wait...")));
        EXPECT_TRUE(host.Text().contains(QLatin1String(c.text))) << host.Text().toStdString();
        // Four cases leave DFU mode, because the application is known or the board insists on a
        // reset. Only the last, tolerant and without an identity, stays in it.
        EXPECT_EQ(engine.LeftDfuMode(), c.identity || !c.tolerant);
        Forget(*board);
    }
}

// Plain DFU with more images to come: a board that stays in DFU mode takes the next one on the same
// handle, with no reset and no wait for its application; one that insists on a reset gets it and has
// to be found again.
TEST_F(DfuEngineTest, PlainDfuLeavesDfuModeBetweenImagesOnlyWhenTheBoardInsists)
{
    host.settings.dfuMode = 0;
    int n = 0;
    for (const bool tolerant : {true, false}) {
        SCOPED_TRACE(tolerant);
        SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("MORE%1").arg(n++));
        config.manifestTolerant = tolerant;
        auto board = AddBoard(config);
        ASSERT_EQ(Connect(), 0);
        // The application is known here, which would make the engine reset even a tolerant board
        // after its last image. Only moreImagesFollow keeps it in DFU mode.
        host.saved = BoardIdentity(config);
        host.printed.clear();
        const QByteArray first = Pattern(5000, 3);
        const QByteArray frame = BurnFrame(0x2000, first.size());
        engine.transaction = 0;
        engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 400);
        // The image is loaded whole before the download starts, so the job below needs no path.
        ASSERT_EQ(engine.Loader().LoadFirmware(WriteImage(first), 0, first.size()), 0);
        DfuDownloadJob job;
        job.length = first.size();
        job.moreImagesFollow = true;
        ASSERT_EQ(engine.DownloadDfuImage(job), 0) << host.Text().toStdString();
        EXPECT_EQ(engine.LeftDfuMode(), !tolerant);
        EXPECT_EQ(host.Text().contains(QLatin1String("Upgrading, do not power off!")), !tolerant);
        EXPECT_FALSE(host.Text().contains(QLatin1String("Upgrade failed.")));
        if (tolerant) {
            // Still the open device: the next image goes straight in.
            EXPECT_EQ(board->CurrentMode(), Mode::Dfu);
            const QByteArray second = Pattern(3000, 4);
            // Burn sets the block number back to 0 and sends a new frame without another Connect,
            // so it succeeds only if the first download left the handle open and the board ready.
            ASSERT_EQ(Burn(0x8000, second), 0) << host.Text().toStdString();
            EXPECT_EQ(board->FlashContents().mid(0x8000, second.size()), second);
        } else {
            EXPECT_TRUE(testsupport::WaitFor([&] { return board->CurrentMode() == Mode::Runtime; }));
        }
        // The first image ends at 0x3388 and the second begins at 0x8000, so the first must still
        // be intact after both.
        EXPECT_EQ(board->FlashContents().mid(0x2000, first.size()), first);
        Forget(*board);
    }
}

TEST_F(DfuEngineTest, LargeRowsAreLoadedPieceByPiece)
{
    auto board = AddBoard(Board(Mode::Dfu, QStringLiteral("PIECES")));
    ASSERT_EQ(Connect(), 0);
    const QByteArray image = Pattern(20000, 8);
    const QString path = WriteImage(QByteArray(1000, 'x') + image);  // the row starts 1000 bytes in
    const QByteArray frame = BurnFrame(0x4000, image.size());
    engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 400);
    // The caller loads only the first 8192 bytes from offset 1000. The engine has to fetch the
    // rest by itself as it runs out, using the path, offset and piece length of the job.
    ASSERT_EQ(engine.Loader().LoadFirmware(path, 1000, 8192), 0);
    DfuDownloadJob job;
    job.path = path;
    job.offset = 1000;
    job.length = image.size();
    job.pieceLength = 8192;
    ASSERT_EQ(engine.DownloadDfuImage(job), 0) << host.Text().toStdString();
    EXPECT_EQ(board->FlashContents().mid(0x4000, image.size()), image);
    // The pieces are 8192, 8192 and 3616 bytes, and the loader still holds the last. A buffer of
    // 20000 would mean that the row had been read in one go.
    EXPECT_EQ(engine.Loader().File().buffer.size(), 20000 - 2 * 8192);
    // Progress counts the bytes of the image alone, without the frame or the 1000 bytes skipped in
    // the file.
    EXPECT_EQ(host.progress, image.size());
}

TEST_F(DfuEngineTest, StopEndsTheDownloadBeforeTheNextBlock)
{
    SimDfuBoardConfig config = Board(Mode::Dfu, QStringLiteral("STOP"));
    // A board that is busy for a moment after each block makes the engine pause, and the stop is
    // counted in pauses.
    config.busyMs = 2;
    auto board = AddBoard(config);
    ASSERT_EQ(Connect(), 0);
    // Set after Connect, whose own pauses would otherwise use up the count.
    host.stopAfterPauses = 3;
    EXPECT_EQ(Burn(0x1000, Pattern(10 * 4096, 9)), DfuEngine::kStopped);
    // A whole burn would make 12 requests: the frame, ten blocks and the empty one at the end.
    // Fewer than six shows that the stop took effect between blocks and not at the end.
    EXPECT_LT(Downloads(*board).size(), 6);
}

TEST_F(DfuEngineTest, AFrameLongerThanTheBlockIsNeverSent)
{
    auto board = AddBoard(Board(Mode::Dfu, QStringLiteral("LONG")));
    ASSERT_EQ(Connect(), 0);
    // Shrunk by hand after the connection, so that an ordinary frame no longer fits into one
    // block.
    engine.transferSize = 20;
    const QByteArray frame = BurnFrame(0x1000, 100);
    ASSERT_GT(frame.size(), 20);
    engine.SendFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), false, 400);
    // The refusal is reported through lastUsbResult like a failed transfer, although no request
    // reached the board. Callers such as Burn therefore need only the one check.
    EXPECT_EQ(engine.lastUsbResult, DfuEngine::kBadStatus);
    EXPECT_TRUE(Downloads(*board).isEmpty());
}

// Two images go over one open HID device, and the board answers the second with a bad CRC. Its
// flash still holds the right bytes, so the mismatch can be seen only in the result of the
// download.
TEST_F(DfuEngineTest, HidDownloadChecksTheCrcOfTheLastPieceOnly)
{
    SimDfuBoardConfig config = Board(Mode::HidDfu, QStringLiteral("HID"));
    config.faults = {Fault(QStringLiteral("badcrc#2"))};
    auto board = AddBoard(config);
    host.settings.dfuMode = 2;
    // Bounds that only stop a board that never answers (the simulated one answers from its thread).
    DfuHidTimings fast;
    fast.writeWaitMs = 5000;
    fast.replyWaitMs = 5000;
    fast.replyRetryMs = 1;
    engine.Hid().SetTimings(fast);
    // HID boards are opened through the engine's HID side and not by Connect. The open is repeated
    // until it succeeds, since the board may not be there at the first try.
    ASSERT_TRUE(testsupport::WaitFor([&] { return engine.Hid().OpenTargetHidDevice(host.target); }));
    // The rounds write to 0x1000 and 0x2000 with different seeds. At 2500 bytes each the images do
    // not overlap, so each check sees only the data of its own round.
    for (int round = 1; round <= 2; ++round) {
        const QByteArray image = Pattern(2500, round);
        const QByteArray frame = BurnFrame(0x1000 * round, image.size());
        ASSERT_EQ(engine.Hid().HidWriteChunk(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(),
                                             false, 0),
                  0);
        const QString path = WriteImage(image);
        ASSERT_EQ(engine.Loader().LoadFirmware(path, 0, 0), 0);
        DfuDownloadJob job;
        job.path = path;
        job.length = image.size();
        const int r = engine.DownloadDfuImage(job);
        EXPECT_EQ(r, round == 1 ? 0 : DfuEngine::kHidCrcMismatch);
        EXPECT_EQ(board->FlashContents().mid(0x1000 * round, image.size()), image) << "the image arrived whole";
    }
    EXPECT_TRUE(host.Text().contains(QLatin1String("Done!")));
}

}  // namespace
