#pragma once
// How an MCU burn sends each image of its list, and what the board erases and writes for it. The burn
// follows this decision image by image, and the burn-list check reads it, so the check counts what the
// burn really does: every file type is written to flash at its burn address (a loader entry too, but
// over a debugger, which needs none); over the boot ROM the host first erases from the address on, the
// image's length rounded up to the model's erase unit; the other downloads erase what they write; an
// image in SRAM is written there and nothing is erased for it.
#include "engine/mcurecords.h"
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QVector>

#include <cstdint>

namespace mcu {

// The settings of a burn that decide how its images go to the board.
struct SendSettings {
    bool debugger = false;       // JTAG or SWD
    bool allInOne = false;       // the all-in-one chip
    bool loaderChip = false;     // a chip that takes flash downloads behind its loader only
    bool listHasLoader = false;  // the list holds a loader entry (type 0)
    int eraseBase = 1;           // the model's erase unit in bytes; below 2: none
    SramAddrInfo sram;
};

enum class ImageSend {
    Skipped,       // a loader entry over the debugger: it needs none
    AllInOne,      // the all-in-one download: the library erases what it writes
    ByElf,         // the debugger's download (also every entry of a loader chip's list with a loader)
    BehindLoader,  // the loader chip's loader first, then the download, which erases what it writes
    BootRom,       // the boot ROM's download, which only programs: the host erases first
};

struct ImageSendPlan {
    ImageSend send = ImageSend::BootRom;
    // The host erases [address, address + RoundedEraseLength(length, eraseBase)) before the download:
    // a boot ROM download into flash (SRAM needs no erase).
    bool hostErases = false;
};

// How the image of `fileType` at `address` is sent.
ImageSendPlan PlanImageSend(int fileType, uint32_t address, const SendSettings& settings);

// The range the host erases for `length` bytes at `start`: from `start`, the length rounded up to
// `base`. False when it cannot be erased (nothing to erase, or it runs past 4 GiB).
struct EraseSpan {
    uint32_t start = 0;
    qint64 length = 0;
};
bool HostEraseSpan(uint32_t start, qint64 length, int base, EraseSpan& span);

// The bytes of its file an entry burns: `size` bytes from its offset, or the whole file where it starts
// at 0 and its size is missing or reaches past the file's end.
struct EntryBytes {
    uint32_t offset = 0;
    qint64 length = 0;
};
enum class EntryProblem { None, NotANumber, PastFileEnd };
EntryProblem EntryBytesOf(const BinFileInfo& entry, qint64 fileLength, EntryBytes& bytes);

// Whether the list holds a loader entry.
bool ListHasLoader(const QVector<BinFileInfo>& images);

// Where the burn writes `image` under `settings`: its burn address, and the bytes it takes of its file as
// it is now (EntryBytesOf; its listed size where the file cannot be looked at). False when it writes
// nothing (a loader over the debugger) or its address is no number (the burn refuses that itself).
bool SentRangeOf(const BinFileInfo& image, const SendSettings& settings, uint32_t& address, quint64& length);

// What the board does with `image` when the burn sends it with `settings`, for the burn-list check.
// The image's length is what EntryBytesOf takes of its file as it is now (its listed size where the file
// cannot be looked at).
ImageFlashWork FlashWorkOf(const BinFileInfo& image, const SendSettings& settings);

// The family's burn-list rule under `settings` (listHasLoader is taken from each list checked).
BurnListRule BurnListRuleFor(const SendSettings& settings);

}  // namespace mcu
