// The fault table of the command line, the route table's counterpart: for each family, each fault kind
// its simulator offers, at the steps where it can strike (faultrun.h). Each row is one board with one
// fault and one run; it must end with the status README's exit-code tables name for it, exactly one
// outcome block (the failure block, or the success block where the program rightly recovers), no
// success text after a failure, nothing reported written that is not in the flash mirror, and within
// the bound README gives the step. The rows run side by side.
//
// Rows that other tests already hold with the same checks are not repeated here:
// - BurnIntoSimulator.AHungUpPortEndsEveryKindOfRunAtOnce: Wi-Fi unplugged (disconnect) at a block of
//   the burn, at a block of the read-back and at the erase-all command;
//   BurnIntoSimulator.ARefusingBoardEndsWithTheFailureBlockAndAFailureStatus: Wi-Fi refused command.
// - SerialLibCommandLine.APortPulledOutEndsEveryKindOfRunWithItsFailure: serial library unplugged at an
//   image, the read-back and the erase; SerialLibCommandLine.EveryFailureEndsWithItsExitStatus: refused
//   open, an image refused twice, a silent board, a refused erase and read-back.
// - NetbootCommandLine.APortPulledOutEndsTheRunWithItsFailure: network boot unplugged at a partition.
// - McuCommandLine.APortPulledOutEndsEveryKindOfRunWithItsFailure: MCU unplugged in every job.
// - DfuCommandLine.ABoardPulledOutMidRunEndsTheRunAtOnce: USB DFU unplugged at an image block and at
//   the erase-all frame; DfuCommandLine.FaultsEndWithAFailureInTime: chip type 20's refused loader
//   frame, no board, a board lost after its detach, a HID board never there.
#include "faultrun.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using faulttable::FaultRow;
using faulttable::Job;

// README's time-outs and retries, per step (milliseconds).
// Wi-Fi ("Wi-Fi time-outs"): the connect time-out the rows give (-timeout:10000), one YMODEM step, a
// command's reply, the erase command's wait (erase_config/eraseTimeout, 5000 in these rows), and a
// read-back, hash or eFuse answer: asked again 30 times, 5 s apart.
constexpr int kWifiConnect = 10000;
constexpr int kWifiStep = 5000;
constexpr int kWifiReply = 30000;
constexpr int kWifiErase = 5000;
constexpr int kWifiNextPacket = 31 * 5000;
// A port that reports itself gone ends the run at once.
constexpr int kAtOnce = 0;
// The burn library ("Burn library calls"): the handshake time-out the rows give (-timeout:3000), the
// library's own wait for a board where the program gives none (30 s), the margin past a call's wait
// (30 s) and an erase's allowance (60 s).
constexpr int kLibraryHandshake = 3000;
constexpr int kLibraryBoardWait = 30000;
constexpr int kLibraryMargin = 30000;
constexpr int kLibraryErase = 60000;
// The MCU's commands wait 10 s for their answer.
constexpr int kMcuCommand = 10000;
// USB DFU: the search of automatic DFU (-timeout:5000 in these rows) and of plain DFU, a frame's status
// (erase_config/eraseTimeout, 5000 in these rows), a HID reply; a HID image is sent again up to ten
// times and once more after a reconnection when its CRC differs.
constexpr int kDfuSearch = 5000;
constexpr int kDfuPlainSearch = 30000;
constexpr int kDfuFrameStatus = 5000;
constexpr int kDfuHidReply = 10000;
constexpr int kDfuHidResends = 12 * kDfuHidReply + kDfuHidReply;
// J-Link: the commander's waits of these rows (3 s to start, 3 s to end), six attempts.
constexpr int kJLinkAttempt = 6000;
// SLE: the dongle's reply (1 s in these rows), the board's silence (3 s).
constexpr int kSleDongle = 1000;
constexpr int kSleSilence = 3000;

// The package: the loader (6 blocks of 1024), app.bin (20 blocks) and nv.bin (4 blocks), in ROM boot.
// A point of the board simulator counts its arrivals over the run: block K of app.bin is "blkK#2" for
// K <= 6 (the loader passed it first), "blkK#1" above.
QList<FaultRow> WiFiRows()
{
    return {
        {"wifi", "silent", "hash check", QStringLiteral("silent@hash"), Job::HashCheck, 16, kWifiNextPacket},
        {"wifi", "silent", "read-back block", QStringLiteral("silent@rb-blk2"), Job::ReadBack, 16, kWifiNextPacket},
        {"wifi", "bad CRC", "eFuse read", QStringLiteral("badcrc@efuse"), Job::EfuseRead, 16, kWifiNextPacket},
        {"wifi", "silent", "end reply", QStringLiteral("silent@end#2"), Job::Burn, 15, kWifiReply},
        {"wifi", "silent", "read-back", QStringLiteral("silent@rb"), Job::ReadBack, 12, kWifiReply},
        // Connect: the handshake.
        {"wifi", "silent", "connect", QStringLiteral("silent@hs"), Job::Burn, 1, kWifiConnect},
        {"wifi", "refused", "connect", QStringLiteral("refuse@hs"), Job::Burn, 1, kWifiConnect},
        {"wifi", "bad CRC", "connect", QStringLiteral("badcrc@hs"), Job::Burn, 1, kWifiConnect},
        {"wifi", "stalled", "connect", QStringLiteral("stall@hs"), Job::Burn, 1, kWifiConnect},
        {"wifi", "unplugged", "connect", QStringLiteral("disconnect@hs"), Job::Burn, 1, kAtOnce},
        {"wifi", "wrong reply (twice)", "connect", QStringLiteral("dup@hs"), Job::Burn, 0, kWifiConnect},
        {"wifi", "wrong reply (garbage)", "connect", QStringLiteral("garbage@hs:noise"), Job::Burn, 0, kWifiConnect},
        // The loader's transfer.
        {"wifi", "silent", "loader", QStringLiteral("silent@loader"), Job::Burn, 4, kWifiStep},
        {"wifi", "wrong reply (NAK)", "loader", QStringLiteral("nak@loader"), Job::Burn, 0, kWifiStep},
        {"wifi", "stalled", "loader", QStringLiteral("stall@loader"), Job::Burn, 4, kWifiStep},
        {"wifi", "unplugged", "loader", QStringLiteral("disconnect@loader"), Job::Burn, 1, kAtOnce},
        // The burn command of the first image and the image's block 0.
        {"wifi", "silent", "burn command", QStringLiteral("silent@cmd#1"), Job::Burn, 14, kWifiErase},
        {"wifi", "slow", "burn command", QStringLiteral("late@cmd#1:3000"), Job::Burn, 0, kWifiErase},
        {"wifi", "refused", "burn command", QStringLiteral("refuse@cmd#2"), Job::Burn, 15, kWifiReply},
        {"wifi", "silent", "block 0", QStringLiteral("silent@blk0-ack#2"), Job::Burn, 5, kWifiStep},
        // The first, a middle and the last block of app.bin, and the last block of the last image.
        {"wifi", "silent", "first block", QStringLiteral("silent@blk1#2"), Job::Burn, 6, kWifiStep},
        {"wifi", "wrong reply (NAK)", "first block", QStringLiteral("nak@blk1#2"), Job::Burn, 6, kWifiStep},
        {"wifi", "damaged (resent)", "first block", QStringLiteral("retry@blk1#2"), Job::Burn, 0, kWifiStep},
        {"wifi", "unplugged", "first block", QStringLiteral("disconnect@blk1#2"), Job::Burn, 6, kAtOnce},
        {"wifi", "stalled", "middle block", QStringLiteral("stall@blk10#1"), Job::Burn, 6, kWifiStep},
        {"wifi", "wrong reply (twice)", "middle block", QStringLiteral("dup@blk10#1"), Job::Burn, 0, kWifiStep},
        {"wifi", "damaged (resent)", "middle block", QStringLiteral("retry@blk10#1"), Job::Burn, 0, kWifiStep},
        {"wifi", "silent", "last block", QStringLiteral("silent@blk20#1"), Job::Burn, 6, kWifiStep},
        {"wifi", "unplugged", "last block", QStringLiteral("disconnect@blk20#1"), Job::Burn, 6, kAtOnce},
        {"wifi", "silent", "last image's last block", QStringLiteral("silent@blk4#3"), Job::Burn, 6, kWifiStep},
        // The end of a transfer: EOT, the closing block 0, the end reply.
        {"wifi", "silent", "EOT", QStringLiteral("silent@eot#2"), Job::Burn, 7, kWifiStep},
        {"wifi", "wrong reply (garbage)", "EOT", QStringLiteral("garbage@eot#2:BOOT ABC\\r\\n"), Job::Burn, 0, kWifiStep},
        {"wifi", "silent", "closing block", QStringLiteral("silent@final#2"), Job::Burn, 8, kWifiStep},
        {"wifi", "refused", "end reply", QStringLiteral("refuse@end#2"), Job::Burn, 15, kWifiReply},
        // A loader that refuses its end does not run: the switch of the line settings that would follow it
        // is not sent, and the run ends at the refusal, which it names.
        {"wifi", "refused (switch after it)", "loader's end reply", QStringLiteral("refuse@end#1"), Job::Burn, 15, kAtOnce,
         0, {QStringLiteral("-switchafterloader")}, {}, "ACK fail return:1"},
        {"wifi", "wrong reply (status 0)", "end reply", QStringLiteral("status0@end#2"), Job::Burn, 15, kWifiReply},
        {"wifi", "unplugged", "end reply", QStringLiteral("disconnect@end#2"), Job::Burn, 8, kAtOnce},
        // The jobs after the images.
        {"wifi", "refused", "read-back", QStringLiteral("refuse@rb"), Job::ReadBack, 15, kWifiReply},
        {"wifi", "bad CRC (resent)", "read-back block", QStringLiteral("badcrc@rb-blk2"), Job::ReadBack, 0, kWifiNextPacket},
        {"wifi", "wrong reply (twice)", "read-back block", QStringLiteral("dup@rb-blk2"), Job::ReadBack, 0, kWifiStep},
        {"wifi", "silent", "erase", QStringLiteral("silent@cmd"), Job::EraseAll, 14, kWifiErase},
        {"wifi", "refused", "erase", QStringLiteral("refuse@cmd"), Job::EraseAll, 15, kWifiReply},
        {"wifi", "wrong reply (digest)", "hash check", QStringLiteral("wronghash"), Job::HashCheck, 15, kWifiReply},
        {"wifi", "refused", "hash check", QStringLiteral("refuse@hash"), Job::HashCheck, 15, kWifiReply},
        {"wifi", "unplugged", "hash check", QStringLiteral("disconnect@hash"), Job::HashCheck, 16, kAtOnce},
        {"wifi", "refused", "eFuse read", QStringLiteral("refuse@efuse"), Job::EfuseRead, 15, kWifiReply},
        {"wifi", "unplugged", "eFuse read", QStringLiteral("disconnect@efuse"), Job::EfuseRead, 16, kAtOnce},
        {"wifi", "wrong reply (garbage)", "eFuse read", QStringLiteral("garbage@efuse:zz"), Job::EfuseRead, 0, kWifiReply},
        {"wifi", "refused", "version read", QStringLiteral("refuse@rb"), Job::VersionRead, 15, kWifiReply},
        {"wifi", "unplugged", "version read", QStringLiteral("disconnect@rb-blk0"), Job::VersionRead, 12, kAtOnce},
        {"wifi", "refused", "reset", QStringLiteral("refuse@reset"), Job::Reset, 15, kWifiReply},
    };
}

// The package: the loader (BootDownload), app.bin and nv.bin (one DownloadToFlash each, retried once).
// A stalled call is given up after its wait and the margin; the next call on its device fails at once.
QList<FaultRow> SerialLibraryRows()
{
    const int transfer = kLibraryHandshake + kLibraryMargin;
    return {
        {"serlib", "stalled", "erase", QStringLiteral("stall@EraseAllFlash#1"), Job::EraseAll, 240,
         kLibraryHandshake + kLibraryErase + kLibraryMargin},
        {"serlib", "stalled", "loader", QStringLiteral("stall@BootDownload#1"), Job::Burn, 15, transfer},
        {"serlib", "stalled", "first image", QStringLiteral("stall@DownloadToFlash#1"), Job::Burn, 15, transfer},
        {"serlib", "stalled", "last image", QStringLiteral("stall@DownloadToFlash#2"), Job::Burn, 15, transfer},
        {"serlib", "stalled", "read-back", QStringLiteral("stall@UploadFile#1"), Job::ReadBack, 15, transfer},
        {"serlib", "slow (answers)", "first image", QStringLiteral("stall@DownloadToFlash#1=1000"), Job::Burn, 0, transfer},
        {"serlib", "silent", "connect", QStringLiteral("absent"), Job::Burn, 15, kLibraryHandshake},
        {"serlib", "late", "connect", QStringLiteral("late=1000"), Job::Burn, 0, kLibraryHandshake},
        {"serlib", "refused", "loader", QStringLiteral("fail@BootDownload#1"), Job::Burn, 15, kAtOnce},
        {"serlib", "refused (retried)", "first image", QStringLiteral("fail@DownloadToFlash#1"), Job::Burn, 0, kAtOnce},
        {"serlib", "refused twice", "last image", QStringLiteral("fail@DownloadToFlash#2,fail@DownloadToFlash#3"),
         Job::Burn, 15, kAtOnce},
        {"serlib", "gone", "first image, first part", QStringLiteral("leave@DownloadToFlash#1=5"), Job::Burn, 15,
         kLibraryHandshake},
        {"serlib", "gone", "first image, middle", QStringLiteral("leave@DownloadToFlash#1=50"), Job::Burn, 15,
         kLibraryHandshake},
        {"serlib", "gone", "last image, last part", QStringLiteral("leave@DownloadToFlash#2=95"), Job::Burn, 15,
         kLibraryHandshake},
        {"serlib", "unplugged", "loader", QStringLiteral("unplug@BootDownload#1"), Job::Burn, 15, kAtOnce},
        {"serlib", "unplugged", "connect", QStringLiteral("unplug@OpenSerialPort#1"), Job::Burn, 17, kAtOnce},
        {"serlib", "gone", "read-back", QStringLiteral("leave@UploadFile#1=50"), Job::ReadBack, 15, kLibraryHandshake},
        {"serlib", "silent", "read-back", QStringLiteral("absent"), Job::ReadBack, 15, kLibraryHandshake},
        {"serlib", "silent", "erase", QStringLiteral("absent"), Job::EraseAll, 240, kLibraryHandshake},
        {"serlib", "gone", "erase", QStringLiteral("leave@EraseAllFlash#1=50"), Job::EraseAll, 240, kLibraryHandshake},
    };
}

// The network boot family: the console opened, U-Boot in flash, its environment, the TFTP server, the
// erase of the chosen area, one partition per image, "reset" last.
QList<FaultRow> NetworkBootRows()
{
    const int transfer = kLibraryBoardWait + kLibraryMargin;
    return {
        {"netboot", "stalled", "boot", QStringLiteral("stall@DownloadSmartHomeBoot#1"), Job::Burn, 15, transfer},
        {"netboot", "stalled", "first partition", QStringLiteral("stall@DownloadFileToFlashPartition#1"), Job::Burn, 15,
         transfer},
        {"netboot", "stalled", "console command", QStringLiteral("stall@SendBytes#2"), Job::Burn, 15, kLibraryMargin},
        {"netboot", "refused", "connect", QStringLiteral("fail@OpenSerialPort#1"), Job::Burn, 15, kAtOnce},
        {"netboot", "silent", "connect", QStringLiteral("absent"), Job::Burn, 15, kLibraryBoardWait},
        {"netboot", "refused", "boot", QStringLiteral("fail@DownloadSmartHomeBoot#1"), Job::Burn, 15, kAtOnce},
        {"netboot", "refused", "TFTP server", QStringLiteral("tftp@StartTftpServer#1=0"), Job::Burn, 15, kAtOnce},
        {"netboot", "refused", "first partition", QStringLiteral("fail@DownloadFileToFlashPartition#1"), Job::Burn, 15,
         kAtOnce},
        {"netboot", "refused", "last partition", QStringLiteral("fail@DownloadFileToFlashPartition#3"), Job::Burn, 15,
         kAtOnce},
        {"netboot", "gone", "middle partition", QStringLiteral("leave@DownloadFileToFlashPartition#2=50"), Job::Burn, 15,
         kLibraryBoardWait},
        {"netboot", "unplugged", "console command", QStringLiteral("unplug@SendBytes#1"), Job::Burn, 15, kAtOnce},
        {"netboot", "late", "connect", QStringLiteral("late=500"), Job::Burn, 0, kLibraryBoardWait},
    };
}

// The MCU: the open, the chip id (command B7), the image, the read-back that verifies it; the
// read-back and the erase (command E4 per block) as jobs of their own.
QList<FaultRow> McuRows()
{
    const int transfer = kLibraryBoardWait + kLibraryMargin;
    return {
        {"mcu", "stalled", "image", QStringLiteral("stall@DownloadToFlash#1"), Job::Burn, 240, transfer},
        {"mcu", "stalled", "chip id", QStringLiteral("stall@SendCmd#1"), Job::Burn, 240, kMcuCommand + kLibraryMargin},
        {"mcu", "silent", "connect", QStringLiteral("absent"), Job::Burn, 240, kLibraryBoardWait},
        {"mcu", "wrong reply (chip id)", "chip id", QStringLiteral("wrongid=0x40006"), Job::Burn, 240, kAtOnce},
        {"mcu", "silent", "chip id", QStringLiteral("cmdfail@B7"), Job::Burn, 240, kLibraryBoardWait},
        {"mcu", "refused", "image", QStringLiteral("fail@DownloadToFlash#1"), Job::Burn, 240, kAtOnce},
        {"mcu", "gone", "image, middle", QStringLiteral("leave@DownloadToFlash#1=50"), Job::Burn, 240, kLibraryBoardWait},
        {"mcu", "bad CRC (verify)", "verify", QStringLiteral("corrupt@UploadFile#1=77"), Job::Burn, 240, kAtOnce},
        {"mcu", "refused", "read-back", QStringLiteral("fail@UploadFile#1"), Job::ReadBack, 240, kAtOnce},
        {"mcu", "stalled", "read-back", QStringLiteral("stall@UploadFile#1"), Job::ReadBack, 240, transfer},
        {"mcu", "silent", "erase", QStringLiteral("cmdfail@E4#2"), Job::EraseAll, 240, kLibraryBoardWait},
        {"mcu", "late", "connect", QStringLiteral("late=500"), Job::Burn, 0, kLibraryBoardWait},
    };
}

// USB DFU on chip type 14 in automatic DFU unless a row says otherwise (10: plain DFU, whose board
// goes back to its application after each image; 37: HID DFU). Blocks of 4096 bytes: app.bin is blocks
// 1 to 5, nv.bin block 6.
QList<FaultRow> UsbDfuRows()
{
    return {
        {"dfu", "refused", "first block", QStringLiteral("status@block#1=errWRITE"), Job::Burn, 74, kAtOnce},
        {"dfu", "refused", "middle block", QStringLiteral("status@block#3=errADDRESS"), Job::Burn, 74, kAtOnce},
        {"dfu", "refused", "last block", QStringLiteral("status@block#6=errVERIFY"), Job::Burn, 74, kAtOnce},
        {"dfu", "refused", "command frame", QStringLiteral("status@frame#1"), Job::Burn, 74, kAtOnce},
        {"dfu", "refused", "erase", QStringLiteral("status@frame#1"), Job::EraseAll, 74, kAtOnce},
        {"dfu", "unplugged", "first block", QStringLiteral("unplug@block#1"), Job::Burn, 74, kAtOnce},
        {"dfu", "unplugged", "last block", QStringLiteral("unplug@block#6"), Job::Burn, 74, kAtOnce},
        {"dfu", "stalled", "command frame", QStringLiteral("stuck@dnbusy"), Job::Burn, 74, kDfuFrameStatus},
        {"dfu", "stalled", "manifestation", QStringLiteral("stuck@manifest"), Job::Burn, 74, kDfuSearch},
        {"dfu", "stalled", "completion", QStringLiteral("stall@completion#1"), Job::Burn, 74, kDfuSearch},
        {"dfu", "slow (answers)", "middle block", QStringLiteral("busy@block#3=200"), Job::Burn, 0, kDfuSearch},
        {"dfu", "wrong reply (poll time)", "middle block", QStringLiteral("poll@block#3=5000"), Job::Burn, 0, kDfuSearch},
        {"dfu", "gone for good", "completion", QStringLiteral("leave@completion#1,noreturn"), Job::Burn, 74, kDfuSearch},
        {"dfu", "refused (then opens)", "connect", QStringLiteral("openfail=1"), Job::Burn, 0, kDfuSearch},
        {"dfu", "wrong state", "connect", QStringLiteral("state@dfu#1=error"), Job::Burn, 0, kDfuSearch},
        // Plain DFU: the board is switched into DFU mode and found again for each image.
        {"dfu", "refused", "last block", QStringLiteral("status@block#6"), Job::Burn, 74, kAtOnce, 10},
        {"dfu", "gone for good", "detach", QStringLiteral("noreturn@switch"), Job::Burn, 74, kDfuPlainSearch, 10},
        {"dfu", "stalled", "detach", QStringLiteral("stall@detach"), Job::Burn, 0, kDfuPlainSearch, 10},
        // HID DFU: a reply carries the image's CRC, read from the last piece.
        {"dfu", "bad CRC (resent)", "image", QStringLiteral("badcrc#2"), Job::Burn, 0, kDfuHidResends, 37},
        {"dfu", "silent", "image", QStringLiteral("noreply#3"), Job::Burn, 74, kDfuHidReply, 37},
        {"dfu", "unplugged", "image", QStringLiteral("unplug@block#2"), Job::Burn, 74, kAtOnce, 37},
        {"dfu", "unplugged", "command frame", QStringLiteral("unplug@frame#1"), Job::Burn, 74, kAtOnce, 37},
    };
}

// COM-then-DFU: the loader over the COM port (board simulator faults, "serial:"), then the images over
// USB DFU (bench faults, "usb:").
QList<FaultRow> ComDfuRows()
{
    return {
        {"comdfu", "silent", "connect", QStringLiteral("serial:silent@hs"), Job::Burn, 1, kWifiConnect},
        {"comdfu", "unplugged", "connect", QStringLiteral("serial:disconnect@hs"), Job::Burn, 1, kAtOnce},
        {"comdfu", "silent", "loader", QStringLiteral("serial:silent@loader"), Job::Burn, 4, kWifiStep},
        {"comdfu", "unplugged", "loader block", QStringLiteral("serial:disconnect@blk3"), Job::Burn, 6, kAtOnce},
        {"comdfu", "damaged (resent)", "loader block", QStringLiteral("serial:retry@blk3"), Job::Burn, 0, kWifiStep},
        // Its serial stage switches the line settings after the loader: a loader that refuses its end
        // ends the run at the refusal, as in the Wi-Fi family.
        {"comdfu", "refused", "loader's end reply", QStringLiteral("serial:refuse@end#1"), Job::Burn, 15, kAtOnce, 0, {},
         {}, "ACK fail return:1"},
        // A loader that refuses the switch to USB DFU will not show there: the run ends at the refusal,
        // which it names, with no search for the board on the USB.
        {"comdfu", "refused", "switch to DFU", QStringLiteral("serial:refuse@dfu"), Job::Burn, 15, kAtOnce, 0, {}, {},
         "ACK fail return:1"},
        // The switch is not answered on the serial port: the DFU stage finds the board on the USB.
        {"comdfu", "silent", "switch to DFU", QStringLiteral("serial:silent@dfu"), Job::Burn, 0, kWifiReply},
        {"comdfu", "refused", "first block", QStringLiteral("usb:status@block#1"), Job::Burn, 74, kAtOnce},
        {"comdfu", "refused", "last block", QStringLiteral("usb:status@block#6"), Job::Burn, 74, kAtOnce},
        {"comdfu", "unplugged", "middle block", QStringLiteral("usb:unplug@block#3"), Job::Burn, 74, kAtOnce},
        {"comdfu", "slow (answers)", "middle block", QStringLiteral("usb:busy@block#3=200"), Job::Burn, 0, kWifiConnect},
        // Its USB stage searches as plain DFU does (60 passes, 500 ms apart), whatever -timeout: says.
        {"comdfu", "never there", "DFU stage", QStringLiteral("usb:never"), Job::Burn, 74, kDfuPlainSearch},
        {"comdfu", "stalled", "command frame", QStringLiteral("usb:stuck@dnbusy"), Job::Burn, 74, kDfuFrameStatus},
    };
}

// J-Link: the commander runs once per image (a failed run starts the whole burn again, up to six
// times); its waits are 3 s to start and 3 s to end in these rows.
QList<FaultRow> JLinkRows()
{
    return {
        {"jlink", "stalled", "every image", QStringLiteral("hang@loadbin#*"), Job::Burn, 15, 6 * kJLinkAttempt},
        {"jlink", "stalled", "first image", QStringLiteral("hang@loadbin#1"), Job::Burn, 0, 2 * kJLinkAttempt},
        {"jlink", "stalled (with a child)", "first image", QStringLiteral("hang-child@loadbin#1"), Job::Burn, 0,
         2 * kJLinkAttempt},
        {"jlink", "refused", "middle image", QStringLiteral("fail@loadbin#2"), Job::Burn, 0, 2 * kJLinkAttempt},
        {"jlink", "refused", "every image", QStringLiteral("fail@loadbin#*"), Job::Burn, 15, 6 * kJLinkAttempt},
        {"jlink", "silent", "last image", QStringLiteral("silent@loadbin#3"), Job::Burn, 0, 2 * kJLinkAttempt},
        {"jlink", "silent", "every image", QStringLiteral("silent@loadbin#*"), Job::Burn, 15, 6 * kJLinkAttempt},
        {"jlink", "gone (crash)", "middle image", QStringLiteral("crash@loadbin#2"), Job::Burn, 0, 2 * kJLinkAttempt},
        {"jlink", "wrong reply (LF)", "every image", QStringLiteral("lf"), Job::Burn, 0, kJLinkAttempt},
        {"jlink", "wrong reply (NUL)", "every image", QStringLiteral("nul"), Job::Burn, 0, kJLinkAttempt},
    };
}

// SLE: the dongle's steps (enable, search, connect, relaying the upgrade) and the board's answers.
QList<FaultRow> SleRows()
{
    return {
        {"sle", "refused", "enable", QStringLiteral("dongle:refuse@enable"), Job::Burn, 17, kAtOnce},
        {"sle", "silent", "enable", QStringLiteral("dongle:silent@enable"), Job::Burn, 17, kSleDongle},
        {"sle", "refused", "search", QStringLiteral("dongle:refuse@search"), Job::Burn, 48, kAtOnce},
        {"sle", "silent", "search", QStringLiteral("dongle:silent@search"), Job::Burn, 48, kSleDongle},
        {"sle", "refused", "connect", QStringLiteral("dongle:refuse@connect"), Job::Burn, 143, kAtOnce},
        {"sle", "silent", "connect", QStringLiteral("dongle:silent@connect"), Job::Burn, 143, kSleDongle},
        {"sle", "unplugged", "connect", QStringLiteral("dongle:unplug@connect"), Job::Burn, 143, kAtOnce},
        {"sle", "no such board", "connect", QStringLiteral("address:0a:1b:2c:3d:4e:60"), Job::Burn, 143, kSleDongle},
        {"sle", "wrong reply (cut short)", "connect", QStringLiteral("dongle:incomplete@connect"), Job::Burn, 143,
         kSleDongle},
        {"sle", "silent", "relay", QStringLiteral("dongle:silent@relay=200"), Job::Burn, 240, kSleSilence},
        {"sle", "unplugged", "upgrade", QStringLiteral("dongle:unplug@relay#20"), Job::Burn, 240, kAtOnce},
        {"sle", "wrong reply (junk)", "search", QStringLiteral("dongle:junk@search"), Job::Burn, 0, kSleDongle},
        {"sle", "wrong reply (split)", "search", QStringLiteral("dongle:split@search"), Job::Burn, 0, kSleDongle},
        {"sle", "wrong reply (twice)", "connect", QStringLiteral("dongle:duplicate@connect"), Job::Burn, 0, kSleDongle},
        {"sle", "silent", "start", QStringLiteral("board:silent@start=6"), Job::Burn, 240, kSleSilence},
        // A refused start is asked again, and a block request that never came is answered by the board
        // asking again.
        {"sle", "refused once", "start", QStringLiteral("board:reject@start-reply"), Job::Burn, 0, kSleSilence},
        {"sle", "silent", "block request", QStringLiteral("board:silent@request#2"), Job::Burn, 0, kSleSilence},
        {"sle", "wrong reply (type)", "start", QStringLiteral("board:type2@start-reply"), Job::Burn, 240, kSleSilence},
        {"sle", "silent", "file info", QStringLiteral("board:silent@fileinfo=6"), Job::Burn, 240, kSleSilence},
        {"sle", "refused once", "file info", QStringLiteral("board:refuse@fileinfo-reply"), Job::Burn, 0, kSleSilence},
        {"sle", "bad CRC (asked again)", "block request", QStringLiteral("board:badcrc@request#2"), Job::Burn, 0,
         kSleSilence},
        {"sle", "lost piece (asked again)", "data", QStringLiteral("board:silent@data#3"), Job::Burn, 0, kSleSilence},
        {"sle", "wrong reply (transfer id)", "end", QStringLiteral("board:wrongid@done=50"), Job::Burn, 240, kSleSilence},
        {"sle", "bad CRC", "end", QStringLiteral("board:badcrc@done"), Job::Burn, 0, kSleSilence},
        {"sle", "not yet", "end", QStringLiteral("board:result17@done"), Job::Burn, 0, kSleSilence},
    };
}

// The table runs in two halves, each a CTest test of its own (a failed half runs again alone): the
// families on a pseudo-terminal or behind the J-Link commander, and those on a bench of the simulated
// services. Within a half the rows with the longest bounds start first, so their waits overlap with
// the quick rows.
void RunRows(QList<FaultRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const FaultRow& a, const FaultRow& b) { return a.boundMs > b.boundMs; });
    std::vector<std::unique_ptr<programrun::TableRun>> runs;
    for (const FaultRow& row : rows) {
        runs.push_back(std::make_unique<faulttable::FaultRun>(row));
    }
    programrun::RunTable(runs, faulttable::kParallelRuns);
}

TEST(FaultTable, WiFiComDfuAndJLink)
{
    RunRows(WiFiRows() + ComDfuRows() + JLinkRows());
}

TEST(FaultTable, BurnLibraryUsbDfuAndSle)
{
    RunRows(SerialLibraryRows() + NetworkBootRows() + McuRows() + UsbDfuRows() + SleRows());
}

}  // namespace
