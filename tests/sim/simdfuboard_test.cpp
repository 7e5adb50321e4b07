// The simulated DFU board as a DFU host sees it: the DFU 1.1 state table, the roads from run-time to
// DFU mode, the loader model's flash after a job sequence, and the faults a bench can switch on.
#include "simhost.h"

#include "sim/simdfuboard.h"
#include "sim/simdfuframe.h"
#include "sim/simusbbus.h"
#include "sim/simusbservices.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using platform::sim::BenchFault;
using platform::sim::SimDfuBoard;
using platform::sim::SimDfuBoardConfig;
using platform::sim::SimUsbBus;
using usbsimtest::BurnFrame;
using usbsimtest::Frame;
using usbsimtest::Host;
using usbsimtest::Le16;
using usbsimtest::Le32;
using usbsimtest::Status;
namespace DfuState = platform::sim::DfuState;

namespace {

// The bRequest codes of the DFU 1.1 class requests, in the order of the standard. They are written
// out here so that the test does not lean on the constants of the board it checks.
constexpr uint8_t kDetach = 0;
constexpr uint8_t kDnload = 1;
constexpr uint8_t kUpload = 2;
constexpr uint8_t kGetStatus = 3;
constexpr uint8_t kClrStatus = 4;
constexpr uint8_t kGetState = 5;
constexpr uint8_t kAbort = 6;
// The value a frame has to carry to be taken; a frame with another one ends in errTARGET in the
// test of refused frames.
constexpr uint32_t kMagic = 0xF5E6D7C8;

// Parses a fault from the spelling a bench file uses. A text that does not parse fails the test
// but does not stop it, and the fault then comes back as the parser left it.
BenchFault Fault(const QString& text)
{
    BenchFault f;
    EXPECT_TRUE(platform::sim::ParseBenchFault(text, f)) << text.toStdString();
    return f;
}

// Byte i is i * 31 + seed cut to 8 bits: with seed 1 the bytes run 1, 32, 63, and byte 9 is 280 &
// 0xFF = 24. All 256 values come before the pattern repeats, so a block written at the wrong place
// shows up, and another seed gives another image.
QByteArray Pattern(int length, int seed)
{
    QByteArray b(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        b[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return b;
}

// A board on a bus of its own that comes back at once whenever it reboots.
struct Bench {
    // Overrides whatever reenumerateMs the caller set, so a test can reopen the board right after
    // a reboot without waiting.
    explicit Bench(SimDfuBoardConfig c)
    {
        c.reenumerateMs = 0;
        board = SimDfuBoard::Create(c, &bus, nullptr);
    }
    // Takes the board off the bus while both still exist, even if someone else still shares the
    // board.
    ~Bench() { board->Disconnect(); }
    // Declared before the board and so destroyed after it, because the board was created with a
    // pointer to this bus.
    SimUsbBus bus;
    std::shared_ptr<SimDfuBoard> board;
};

// The base for tests that start in DFU mode: 64 KiB of flash, addresses 0 to 0xFFFF, and the DFU
// function on interface 0.
SimDfuBoardConfig DfuBoard()
{
    SimDfuBoardConfig c;
    c.start = SimDfuBoardConfig::Mode::Dfu;
    c.flashSize = 0x10000;
    return c;
}

// ---- The DFU 1.1 state table -------------------------------------------------------------------------

enum class Req { Detach, DnloadData, DnloadZero, Upload, GetStatus, ClrStatus, GetState, Abort };

// Sends one request the way a host does; true when the device took it (no stall).
bool Send(Host& host, Req r)
{
    QByteArray answer;
    // The values handed to each request are ones a working host could send, so a refusal comes
    // from the state and not from a malformed request. A stall shows as a negative libusb error.
    switch (r) {
    case Req::Detach: return host.Out(kDetach, 1000) >= 0;
    case Req::DnloadData: return host.Out(kDnload, 1, QByteArray(64, '\x5A')) >= 0;
    // A download without data is how a host says that the image is complete.
    case Req::DnloadZero: return host.Out(kDnload, 2) >= 0;
    case Req::Upload: return host.In(kUpload, 0, answer, 64) >= 0;
    case Req::GetStatus: return host.In(kGetStatus, 0, answer, 6) >= 0;
    case Req::ClrStatus: return host.Out(kClrStatus, 0) >= 0;
    case Req::GetState: return host.In(kGetState, 0, answer, 1) >= 0;
    case Req::Abort: return host.Out(kAbort, 0) >= 0;
    }
    return false;
}

// Brings a fresh DFU-mode board into `state`.
void Reach(Host& host, SimDfuBoard& board, uint8_t state)
{
    // A burn job for 64 bytes at address 0 with 0x1000 bytes erased. A burn frame is 24 bytes
    // long, 8 of header, 14 of payload and 2 of CRC, so the zeros fill the block up to 4096.
    const QByteArray job = BurnFrame(0, 64, 0x1000) + QByteArray(4096 - 24, '\0');
    switch (state) {
    case DfuState::kIdle:
        break;
    case DfuState::kDnloadSync:
        // A bare request without a status poll: the poll is what would take the board out of
        // dfuDNLOAD-SYNC.
        host.Out(kDnload, 0, job);
        break;
    case DfuState::kDnBusy:  // the board is built with busy_ms
        host.Out(kDnload, 0, job);
        // The first poll moves the board from sync to busy and starts the wait. With no busyMs the
        // board would go straight to dfuDNLOAD-IDLE.
        host.GetStatus();
        break;
    case DfuState::kDnloadIdle:
        // Block also asks for the status after sending, which is why the board ends one state
        // further than after a bare Out.
        host.Block(0, job);
        break;
    case DfuState::kManifestSync:
        host.Block(0, job);
        // Exactly the 64 bytes that the frame announced. The empty download below then ends the
        // job, and with no poll after it the board stays in dfuMANIFEST-SYNC.
        host.Block(1, QByteArray(64, '\x11'));
        host.Out(kDnload, 2);
        break;
    case DfuState::kManifest:  // the board is built with manifest_ms
        Reach(host, board, DfuState::kManifestSync);
        host.GetStatus();
        break;
    case DfuState::kManifestWaitReset:  // the board is built not manifestation tolerant
        Reach(host, board, DfuState::kManifestSync);
        // A board in dfuMANIFEST-WAIT-RESET answers further polls without leaving the state, so a
        // second poll cannot overshoot.
        host.GetStatus();
        host.GetStatus();
        break;
    case DfuState::kError:
        host.Out(kClrStatus, 0);  // CLRSTATUS in dfuIDLE stalls
        break;
    default:
        break;
    }
    // Reads the state from the board itself, so the check changes nothing. The ASSERT leaves only
    // this function; the caller still sends its request after a failure here.
    ASSERT_EQ(board.State(), state);
}

TEST(SimDfuBoard, EveryRequestInEveryStateIsTakenOrStalledAsTheDfuStateTableSays)
{
    struct Row {
        uint8_t state;
        Req request;
        bool taken;
        uint8_t after;
    };
    const uint8_t E = DfuState::kError;
    // Each row says whether the request is taken and where the board stands afterwards. Nearly
    // every refused request leads to dfuERROR; dfuMANIFEST-WAIT-RESET is the exception and keeps
    // its state, as only a reset leads out of it.
    const Row table[] = {
        {DfuState::kIdle, Req::Detach, false, E},
        {DfuState::kIdle, Req::DnloadData, true, DfuState::kDnloadSync},
        {DfuState::kIdle, Req::DnloadZero, false, E},
        {DfuState::kIdle, Req::Upload, false, E},
        {DfuState::kIdle, Req::GetStatus, true, DfuState::kIdle},
        {DfuState::kIdle, Req::ClrStatus, false, E},
        {DfuState::kIdle, Req::GetState, true, DfuState::kIdle},
        {DfuState::kIdle, Req::Abort, true, DfuState::kIdle},

        {DfuState::kDnloadSync, Req::Detach, false, E},
        {DfuState::kDnloadSync, Req::DnloadData, false, E},
        {DfuState::kDnloadSync, Req::DnloadZero, false, E},
        {DfuState::kDnloadSync, Req::Upload, false, E},
        {DfuState::kDnloadSync, Req::GetStatus, true, DfuState::kDnloadIdle},
        {DfuState::kDnloadSync, Req::ClrStatus, false, E},
        {DfuState::kDnloadSync, Req::GetState, true, DfuState::kDnloadSync},
        {DfuState::kDnloadSync, Req::Abort, false, E},

        {DfuState::kDnBusy, Req::DnloadData, false, E},
        {DfuState::kDnBusy, Req::GetStatus, false, E},  // polled before bwPollTimeout passed
        {DfuState::kDnBusy, Req::GetState, false, E},
        {DfuState::kDnBusy, Req::Abort, false, E},

        {DfuState::kDnloadIdle, Req::Detach, false, E},
        {DfuState::kDnloadIdle, Req::DnloadData, true, DfuState::kDnloadSync},
        {DfuState::kDnloadIdle, Req::Upload, false, E},
        {DfuState::kDnloadIdle, Req::GetStatus, true, DfuState::kDnloadIdle},
        {DfuState::kDnloadIdle, Req::ClrStatus, false, E},
        {DfuState::kDnloadIdle, Req::GetState, true, DfuState::kDnloadIdle},
        {DfuState::kDnloadIdle, Req::Abort, true, DfuState::kIdle},

        {DfuState::kManifestSync, Req::Detach, false, E},
        {DfuState::kManifestSync, Req::DnloadData, false, E},
        {DfuState::kManifestSync, Req::GetStatus, true, DfuState::kIdle},  // tolerant, done at once
        {DfuState::kManifestSync, Req::GetState, true, DfuState::kManifestSync},
        {DfuState::kManifestSync, Req::Abort, false, E},

        {DfuState::kManifest, Req::GetStatus, false, E},  // still manifesting
        {DfuState::kManifest, Req::DnloadData, false, E},

        {DfuState::kManifestWaitReset, Req::GetStatus, true, DfuState::kManifestWaitReset},
        {DfuState::kManifestWaitReset, Req::DnloadData, false, DfuState::kManifestWaitReset},
        {DfuState::kManifestWaitReset, Req::ClrStatus, false, DfuState::kManifestWaitReset},
        {DfuState::kManifestWaitReset, Req::Abort, false, DfuState::kManifestWaitReset},

        {E, Req::Detach, false, E},
        {E, Req::DnloadData, false, E},
        {E, Req::Upload, false, E},
        {E, Req::GetStatus, true, E},
        {E, Req::ClrStatus, true, DfuState::kIdle},
        {E, Req::GetState, true, E},
        {E, Req::Abort, false, E},
    };
    // Every row gets a new board, bus and host, so an error left by one row cannot colour the
    // next.
    for (const Row& row : table) {
        SCOPED_TRACE(testing::Message() << "state " << int(row.state) << " request " << int(row.request));
        SimDfuBoardConfig c = DfuBoard();
        if (row.state == DfuState::kDnBusy) {
            // Long enough for the row's request to arrive while the board is still busy. The test
            // never waits it out.
            c.busyMs = 5000;
        }
        if (row.state == DfuState::kManifest) {
            c.manifestMs = 5000;
        }
        if (row.state == DfuState::kManifestWaitReset) {
            // A tolerant board would return to dfuIDLE after manifestation and never reach this
            // state.
            c.manifestTolerant = false;
        }
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        Reach(host, *bench.board, row.state);
        EXPECT_EQ(Send(host, row.request), row.taken);
        // Asked of the board directly: a DFU_GETSTATUS from the host could itself move the state
        // on.
        EXPECT_EQ(bench.board->State(), row.after);
        // Looks at the status only where the request itself caused the error. Rows that start in
        // dfuERROR already carry the status from Reach.
        if (row.after == E && row.state != E) {
            EXPECT_EQ(bench.board->Status(), 15);  // errSTALLEDPKT
        }
    }
}

TEST(SimDfuBoard, RunTimeModeTakesDetachAndStatusOnlyAndNeverEntersAnErrorState)
{
    Bench bench(SimDfuBoardConfig{});
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    const uint16_t dfu = 1;  // the HID interface is number 0
    EXPECT_EQ(host.GetStatus(dfu).state, DfuState::kAppIdle);
    EXPECT_LT(host.GetStatus(0).result, 0);  // not the DFU interface
    // Block data and a status clear are DFU-mode requests; in run-time mode they fail with a
    // negative result.
    EXPECT_LT(host.Out(kDnload, 0, QByteArray(16, '\1'), dfu), 0);
    EXPECT_LT(host.Out(kClrStatus, 0, QByteArray(), dfu), 0);
    // The refusals left the board in appIDLE, so the detach below works without clearing an error
    // first.
    EXPECT_EQ(bench.board->State(), DfuState::kAppIdle);
    EXPECT_EQ(host.Out(kDetach, 1000, QByteArray(), dfu), 0);
    EXPECT_EQ(host.GetStatus(dfu).state, DfuState::kAppDetach);
}

// ---- From run-time to DFU mode -----------------------------------------------------------------------

TEST(SimDfuBoard, DetachThenTheRoadTheBoardNeedsBringsItBackInDfuModeWithANewAddress)
{
    enum class Road { UsbReset, WillDetach, HubCycle, NoReset };
    // Three roads lead into DFU mode: a USB reset by the host, a board that leaves by itself, and
    // a power cycle of its hub port. The fourth does nothing after the detach and shows that a
    // detach alone is not enough.
    for (Road road : {Road::UsbReset, Road::WillDetach, Road::HubCycle, Road::NoReset}) {
        SCOPED_TRACE(static_cast<int>(road));
        SimDfuBoardConfig c;
        c.willDetach = road == Road::WillDetach;
        // Differs from the run-time product id 0001, so the new descriptor and instance id prove
        // that the board enumerated again.
        c.dfuPid = 0xDF11;
        Bench bench(c);
        platform::sim::SimUsbDeviceServices services;
        // The hub cycle below names the board by its instance id, so the services have to know the
        // board first.
        services.AddBoard(bench.board);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        const uint8_t before = host.Address();
        const QString runtimeId = bench.board->InstanceId();
        EXPECT_EQ(runtimeId, QStringLiteral("USB\\VID_FFF0&PID_0001\\SIMDFU0001"));
        ASSERT_EQ(host.Out(kDetach, 1000, QByteArray(), 1), 0);
        if (road == Road::UsbReset) {
            // Success in this case: libusb returns NOT_FOUND from a reset when the device has
            // enumerated again and the old handle is of no more use.
            EXPECT_EQ(bench.bus.ResetDevice(host.Handle()), LIBUSB_ERROR_NOT_FOUND);
        } else if (road == Road::HubCycle) {
            EXPECT_TRUE(services.CycleHubPort(runtimeId));
            EXPECT_EQ(services.Cycles(), QStringList{runtimeId});
        }
        // The old handle belongs to the device as it was before the reboot, so the host has to let
        // go and find the board anew.
        host.Close();
        ASSERT_TRUE(host.OpenFirst());
        if (road == Road::NoReset) {
            EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);
            // The same address after reopening means that the board never left the bus.
            EXPECT_EQ(host.Address(), before);
            continue;
        }
        EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Dfu);
        EXPECT_NE(host.Address(), before);
        EXPECT_EQ(host.Descriptor().idProduct, 0xDF11);
        // In DFU mode the DFU function is interface 0; in run-time mode it was 1, behind the HID
        // interface.
        EXPECT_EQ(host.GetStatus(0).state, DfuState::kIdle);
        EXPECT_EQ(bench.board->InstanceId(), QStringLiteral("USB\\VID_FFF0&PID_DF11\\SIMDFU0001"));
    }
}

TEST(SimDfuBoard, ADetachNotFollowedByAResetInTimeIsForgotten)
{
    SimDfuBoardConfig c;
    c.detachTimeoutMs = 20;
    Bench bench(c);
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    ASSERT_EQ(host.Out(kDetach, 1000, QByteArray(), 1), 0);  // the board's own limit is shorter
    // 40 ms lie past the board's 20 ms but far below the 1000 ms the host asked for, so the
    // shorter limit must be the one that counts.
    QThread::msleep(40);
    EXPECT_EQ(host.GetStatus(1).state, DfuState::kAppIdle);
    // Returns 0, not NOT_FOUND: with the detach forgotten, the reset is an ordinary one, and the
    // board stays in place with its handle valid.
    EXPECT_EQ(bench.bus.ResetDevice(host.Handle()), 0);
    EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);
}

// ---- Downloads and the loader model ------------------------------------------------------------------

TEST(SimDfuBoard, BusyBlocksAskForTheirPollTimeAndAreReadyOnceItPassed)
{
    SimDfuBoardConfig c = DfuBoard();
    c.busyMs = 30;
    Bench bench(c);
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    ASSERT_GT(host.Out(kDnload, 0, BurnFrame(0, 0, 0) + QByteArray(100, '\0')), 0);
    // This poll starts the busy time and carries it back in the answer.
    const Status busy = host.GetStatus();
    EXPECT_EQ(busy.state, DfuState::kDnBusy);
    EXPECT_EQ(busy.pollMs, 30u);
    // The wait is part of the protocol: a poll before the time has passed is stalled and puts the
    // board in dfuERROR, as the state table shows.
    QThread::msleep(busy.pollMs);
    const Status ready = host.GetStatus();
    EXPECT_EQ(ready.state, DfuState::kDnloadIdle);
    EXPECT_EQ(ready.status, 0);
}

TEST(SimDfuBoard, AScriptedJobSequenceLeavesTheFlashTheImagesDescribe)
{
    QTemporaryDir dir;
    SimDfuBoardConfig c = DfuBoard();
    c.flashPath = dir.filePath(QStringLiteral("flash.bin"));
    // Makes the board refuse flash commands until a loader has been downloaded and started, so the
    // order of the jobs below matters.
    c.loader.needsLoader = true;
    // The board then ends each finished job in dfuMANIFEST-WAIT-RESET and not in dfuIDLE.
    c.manifestTolerant = false;
    Bench bench(c);
    Host host(bench.bus);

    // Flash commands before a loader runs are refused.
    ASSERT_TRUE(host.OpenFirst());
    Status s = host.Job(BurnFrame(0x1000, 16, 0x1000), QByteArray(16, 'x'));
    EXPECT_EQ(s.state, DfuState::kError);
    EXPECT_EQ(s.status, 1);  // errTARGET
    // Nothing but a status clear leads from dfuERROR back to dfuIDLE; without it the loader job
    // would be stalled.
    ASSERT_EQ(host.Out(kClrStatus, 0), 0);

    // The loader: after manifestation the board starts it and enumerates again, same serial.
    const QByteArray loader = Pattern(5000, 1);
    const uint8_t romAddress = host.Address();
    s = host.Job(Frame(kMagic, 0x1EE1, Le32(5000)), loader);
    EXPECT_EQ(s.state, DfuState::kManifestWaitReset);
    // The poll finds no device: the board has left the bus to start the loader, with no reset from
    // the host.
    EXPECT_EQ(host.GetStatus().result, LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(bench.board->LastRamImage(), loader);
    // A new open is needed, as the old handle went with the boot ROM's device.
    ASSERT_TRUE(host.OpenFirst());
    EXPECT_NE(host.Address(), romAddress);

    // The application image, erased and written at its address.
    const QByteArray app = Pattern(10000, 7);
    // Erases 0x3000 bytes from 0x2000, that is up to 0x4FFF. The image of 10000 bytes (0x2710)
    // ends at 0x470F, so the rest of the erased area must read 0xFF.
    s = host.Job(BurnFrame(0x2000, 10000, 0x3000), app);
    EXPECT_EQ(s.state, DfuState::kManifestWaitReset);
    EXPECT_EQ(bench.bus.ResetDevice(host.Handle()), LIBUSB_ERROR_NOT_FOUND);  // back to the application
    EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);

    // Erased everywhere but under the image. The bytes of the refused first job at 0x1000 must not
    // show up.
    QByteArray expected(0x10000, '\xFF');
    expected.replace(0x2000, app.size(), app);
    EXPECT_EQ(bench.board->FlashContents(), expected);
    QFile mirror(c.flashPath);
    ASSERT_TRUE(mirror.open(QIODevice::ReadOnly));
    EXPECT_EQ(mirror.readAll(), expected);
    const QList<platform::sim::SimLoaderJob> jobs = bench.board->Jobs();
    // The refused job is on the list too, at index 0, followed by the loader and the application.
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[1].command, 0x1EE1);
    EXPECT_EQ(jobs[2].received, 10000);
    EXPECT_EQ(jobs[2].crc, platform::sim::SimCrc16(app));
}

TEST(SimDfuBoard, EraseAllAndTheAreaCodeAndTheFramesThatAreRefused)
{
    Bench bench(DfuBoard());
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    // Puts known bytes into the flash first, or the erase below would prove nothing.
    ASSERT_EQ(host.Job(BurnFrame(0x100, 4, 0x1000), QByteArray("\x01\x02\x03\x04", 4)).state, DfuState::kIdle);
    EXPECT_EQ(bench.board->FlashContents().mid(0x100, 4), QByteArray("\x01\x02\x03\x04", 4));
    // The erase-all frame: address 0, size 0, erase size 0xFFFFFFFF; nothing follows it.
    QByteArray block = BurnFrame(0, 0, 0xFFFFFFFF) + QByteArray(100, '\0');
    // One block does the whole erase, and the board is back in dfuDNLOAD-IDLE with no image block
    // and no empty download to end it. The zeros after the frame are padding.
    EXPECT_EQ(host.Block(0, block).state, DfuState::kDnloadIdle);
    EXPECT_EQ(bench.board->FlashContents(), QByteArray(0x10000, '\xFF'));

    struct Bad {
        QByteArray frame;
        uint8_t status;
    };
    QByteArray badCrc = BurnFrame(0, 4, 0);
    // Flips one bit in the last byte of the frame, which belongs to its CRC.
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc[badCrc.size() - 1] ^ 1);
    // The last two payload bytes have to complement each other: 0x02 would go with 0xFD, so 0xFC
    // is wrong.
    QByteArray badComplement = Frame(kMagic, 0x2DD2, Le32(0) + Le32(4) + Le32(0) + QByteArray("\x02\xFC", 2));
    // Each frame breaks one rule, and the status tells which kind: 1 for a wrong target or
    // command, 2 for a damaged frame, 8 for an address outside the flash.
    const Bad bad[] = {
        {badCrc, 2},                                                         // errFILE
        {Frame(0xDEADBEEF, 0x2DD2, BurnFrame(0, 4, 0).mid(8, 14)), 1},       // wrong magic: errTARGET
        {badComplement, 2},
        {Frame(kMagic, 0x2DD2, Le32(0)), 2},                                 // wrong length for the command
        {BurnFrame(0xFFFF0, 0x100, 0), 8},                                   // past the flash: errADDRESS
        {Frame(kMagic, 0x1234, Le16(0)), 1},                                 // no such command
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.frame.toHex().toStdString());
        // Brings the board back to dfuIDLE from either state. After the erase it is in
        // dfuDNLOAD-IDLE and takes the abort; after a bad frame it is in dfuERROR, where the abort
        // is stalled and the clear works. The clear is sent only if the abort failed, since
        // dfuIDLE would stall it.
        ASSERT_EQ(host.Out(kAbort, 0) >= 0 || host.Out(kClrStatus, 0) >= 0, true);
        const Status s = host.Block(0, b.frame + QByteArray(64, '\0'));
        EXPECT_EQ(s.state, DfuState::kError);
        EXPECT_EQ(s.status, b.status);
    }
}

TEST(SimDfuBoard, TheResetFrameSendsTheBoardBackToItsApplication)
{
    // Normally the host can still fetch one status after the reset frame, and the board is gone at
    // the next. With leave@reset even the first poll finds no device. Both ways end in run-time
    // mode.
    for (bool leavesAtOnce : {false, true}) {
        SCOPED_TRACE(leavesAtOnce);
        SimDfuBoardConfig c = DfuBoard();
        if (leavesAtOnce) {
            c.faults.append(Fault(QStringLiteral("leave@reset")));
        }
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        ASSERT_GT(host.Out(kDnload, 0, Frame(kMagic, 0x7887, Le16(0)) + QByteArray(100, '\0')), 0);
        const Status s = host.GetStatus();
        if (leavesAtOnce) {
            EXPECT_EQ(s.result, LIBUSB_ERROR_NO_DEVICE);
        } else {
            EXPECT_EQ(s.state, DfuState::kDnloadIdle);
            EXPECT_EQ(host.GetStatus().result, LIBUSB_ERROR_NO_DEVICE);
        }
        EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);
    }
}

TEST(SimDfuBoard, AResetFrameWithoutAStatusPollStillRebootsTheBoard)
{
    Bench bench(DfuBoard());
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    ASSERT_GT(host.Out(kDnload, 0, Frame(kMagic, 0x7887, Le16(0)) + QByteArray(100, '\0')), 0);
    QElapsedTimer clock;
    clock.start();
    // The host sends no poll here, so the reboot has to come from the board itself. The limit of
    // five seconds keeps a board that never reboots from hanging the test.
    while (bench.board->CurrentMode() == SimDfuBoardConfig::Mode::Dfu && clock.elapsed() < 5000) {
        QThread::msleep(5);
    }
    EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);
}

TEST(SimDfuBoard, BenchFaultsStrikeWhereAndWhenTheySay)
{
    // errWRITE on the second image block.
    {
        SimDfuBoardConfig c = DfuBoard();
        // The frame block is not counted, so block#2 is the second block of image data.
        c.faults.append(Fault(QStringLiteral("status@block#2=errWRITE")));
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        const Status s = host.Job(BurnFrame(0, 10000, 0x3000), Pattern(10000, 3));
        EXPECT_EQ(s.state, DfuState::kError);
        EXPECT_EQ(s.status, 3);
    }
    // A huge poll time that the board does not need.
    {
        SimDfuBoardConfig c = DfuBoard();
        // 0xFFFFFF is the largest value the three bytes of bwPollTimeout can hold, more than four
        // and a half hours; a host that obeys it would seem to hang.
        c.faults.append(Fault(QStringLiteral("poll@block#1=0xFFFFFF")));
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        // Sends the frame first; it passes untouched, and the 16 image bytes below are then
        // block#1.
        ASSERT_EQ(host.Block(0, BurnFrame(0, 16, 0x1000) + QByteArray(40, '\0')).state, DfuState::kDnloadIdle);
        ASSERT_GT(host.Out(kDnload, 1, QByteArray(16, '\1')), 0);
        const Status s = host.GetStatus();
        EXPECT_EQ(s.state, DfuState::kDnBusy);
        EXPECT_EQ(s.pollMs, 0xFFFFFFu);
        EXPECT_EQ(host.GetStatus().state, DfuState::kDnloadIdle);  // an early poll is fine here
    }
    // Stuck in dfuDNBUSY and in dfuMANIFEST: every poll says "busy" again.
    for (const QString& where : {QStringLiteral("dnbusy"), QStringLiteral("manifest")}) {
        SimDfuBoardConfig c = DfuBoard();
        c.faults.append(Fault(QStringLiteral("stuck@") + where));
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        // A job for zero bytes: no image has to follow, so the manifest case can end the download
        // straight away.
        ASSERT_GT(host.Out(kDnload, 0, BurnFrame(0, 0, 0) + QByteArray(40, '\0')), 0);
        if (where == QLatin1String("manifest")) {
            // This poll takes the board out of dfuDNLOAD-SYNC, where the empty download below
            // would be stalled.
            host.GetStatus();
            ASSERT_EQ(host.Out(kDnload, 1), 0);
        }
        // One busy answer would be normal. Five in a row, each asking for 10 ms more, show that
        // the board does not move on.
        for (int i = 0; i < 5; ++i) {
            const Status s = host.GetStatus();
            EXPECT_EQ(s.state, where == QLatin1String("dnbusy") ? DfuState::kDnBusy : DfuState::kManifest);
            EXPECT_EQ(s.pollMs, 10u);
        }
    }
    // The completion packet stalled; the board gone right after it; DFU_GETSTATUS stalled in run-time.
    {
        SimDfuBoardConfig c = DfuBoard();
        c.faults.append(Fault(QStringLiteral("stall@completion")));
        // The count runs over completions, so the first job meets the stall and the second meets
        // this fault.
        c.faults.append(Fault(QStringLiteral("leave@completion#2")));
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        EXPECT_EQ(host.Job(BurnFrame(0, 4, 0x1000), QByteArray(4, 'a')).result, LIBUSB_ERROR_PIPE);
        // The stall left the board in dfuERROR, and a second job is taken only after a clear.
        ASSERT_EQ(host.Out(kClrStatus, 0), 0);
        EXPECT_EQ(host.Job(BurnFrame(0, 4, 0x1000), QByteArray(4, 'a')).result, LIBUSB_ERROR_NO_DEVICE);
        EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Runtime);
    }
    {
        SimDfuBoardConfig c;
        c.faults.append(Fault(QStringLiteral("stall@getstatus")));
        // The first two opens fail and the third succeeds, as if another program had held the
        // device for a while.
        c.faults.append(Fault(QStringLiteral("openfail=2")));
        Bench bench(c);
        Host host(bench.bus);
        EXPECT_FALSE(host.OpenFirst());
        EXPECT_FALSE(host.OpenFirst());
        ASSERT_TRUE(host.OpenFirst());
        // Interface 1, because this board starts in run-time mode with HID on interface 0.
        EXPECT_EQ(host.GetStatus(1).result, LIBUSB_ERROR_PIPE);
    }
    // Already in dfuDNLOAD-IDLE when the host first finds it in DFU mode.
    {
        SimDfuBoardConfig c = DfuBoard();
        c.faults.append(Fault(QStringLiteral("state@dfu=dnload-idle")));
        Bench bench(c);
        Host host(bench.bus);
        ASSERT_TRUE(host.OpenFirst());
        EXPECT_EQ(host.GetStatus().state, DfuState::kDnloadIdle);
        // An abort is the way out for a host that finds the board in the middle of a download.
        EXPECT_EQ(host.Out(kAbort, 0), 0);
        EXPECT_EQ(host.GetStatus().state, DfuState::kIdle);
    }
}

TEST(SimDfuBoard, ABoardThatNeverReturnsStaysOffTheBus)
{
    SimDfuBoardConfig c = DfuBoard();
    c.faults.append(Fault(QStringLiteral("noreturn@usbreset")));
    Bench bench(c);
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    // The same answer as for a board that does come back, so a host learns only from the listing
    // that this one is gone.
    EXPECT_EQ(bench.bus.ResetDevice(host.Handle()), LIBUSB_ERROR_NOT_FOUND);
    // The bench brings boards back at once, so an empty listing is not merely a board still on its
    // way.
    EXPECT_EQ(host.ListCount(), 0);
    EXPECT_EQ(bench.board->CurrentMode(), SimDfuBoardConfig::Mode::Absent);
}

TEST(SimDfuBoard, TwoAlternateSettingsAndTheTransferSizesABoardAnnounces)
{
    SimDfuBoardConfig c = DfuBoard();
    c.dfuAltSettings = 2;
    c.transferSize = 16;  // below the packet size: the board still takes packet-size blocks
    Bench bench(c);
    Host host(bench.bus);
    ASSERT_TRUE(host.OpenFirst());
    // libusb wants the interface claimed before its alternate setting is changed.
    ASSERT_EQ(bench.bus.ClaimInterface(host.Handle(), 0), 0);
    EXPECT_EQ(bench.bus.SetInterfaceAltSetting(host.Handle(), 0, 1), 0);
    // Two settings are numbered 0 and 1, so 2 is the first that does not exist.
    EXPECT_EQ(bench.bus.SetInterfaceAltSetting(host.Handle(), 0, 2), LIBUSB_ERROR_NOT_FOUND);
    // With blocks of 64 bytes the image of 100 goes as 64 and 36, although the board announces a
    // transfer size of 16.
    EXPECT_EQ(host.Job(BurnFrame(0, 100, 0x1000), Pattern(100, 9), 64).state, DfuState::kIdle);
    // One byte more than the 64 it takes, which marks the limit from the other side.
    EXPECT_LT(host.Out(kDnload, 0, QByteArray(65, '\0')), 0);  // above what it takes: stalled
}

}  // namespace
