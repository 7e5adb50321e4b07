#pragma once
// The burn lists every way of starting a burn must refuse before the board, for the families whose
// boards erase an image's burn size rounded up to 4 KiB (Wi-Fi, USB DFU, COM-then-DFU): A.bin, then B.bin
// below it, whose burn size of 0x401 bytes has the board erase 0xF800-0x107FF over A.bin's first 0x800
// bytes; a loader alone, which writes nothing; and a plain file longer than the burn size its row
// gives. Each comes with the start of the reason a refusal gives. Rows take them as packages of the
// tests' own encoder (the program's writer refuses them), the plain file as a saved configuration's rows.
// The windows, the line's "Connect all" and the command line refuse both; a controller's own check,
// where every burn of a board begins, refuses only what would harm the board (the overlap): whether a
// run may write nothing is the route's to judge.
#include "common/testpackage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <ostream>

namespace refusedlists {

struct RefusedList {
    const char* name;  // names a row
    QList<testsupport::TestPackageEntry> images;
    const char* reason;
    bool refusedByTheController;  // also by the controller's own check, past the window
    // The images are plain files listed as a window's rows with their burn sizes (a saved configuration,
    // or rows edited by hand), not a package: the package reader refuses an image larger than its burn
    // size, so no package can carry such a list.
    bool plainRows = false;
};

// `size` bytes of a pattern of their own for each seed.
inline QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed * 71 + i / 509) & 0xFF);
    }
    return bytes;
}

inline RefusedList ErasedOverAnImageBeforeIt()
{
    return {"ErasedOverAnImageBeforeIt",
            {{QStringLiteral("loader.bin"), 0, 0, Bytes(4096, 1)},
             {QStringLiteral("A.bin"), 1, 0x10000, Bytes(0x1000, 2)},
             {QStringLiteral("B.bin"), 1, 0xF800, Bytes(0x400, 3), 0x401}},
            "A.bin and B.bin overlap in flash at 0x10000-0x107ff", true};
}

inline RefusedList LoaderAlone()
{
    return {"LoaderAlone", {{QStringLiteral("loader.bin"), 0, 0, Bytes(4096, 1)}},
            "No valid flash file. Nothing would be written to the board", false};
}

// A plain file of 0x3000 bytes whose row gives it a burn size of 0x1000: the board would erase 0x1000
// bytes and write 0x3000, the last 0x2000 over bytes it never erased.
inline RefusedList WrittenPastItsErase()
{
    return {"WrittenPastItsErase",
            {{QStringLiteral("fw.bin"), 1, 0, Bytes(0x3000, 4), 0x1000}},
            "fw.bin (type 1) is 12288 bytes (0x3000), more than the board erases for it",
            true,
            true};
}

inline QList<RefusedList> All()
{
    return {ErasedOverAnImageBeforeIt(), LoaderAlone()};
}

// The lists a controller refuses by itself.
inline QList<RefusedList> RefusedByTheController()
{
    return {ErasedOverAnImageBeforeIt()};
}

// Rows print and are named by their list.
inline void PrintTo(const RefusedList& list, std::ostream* out)
{
    *out << list.name;
}

}  // namespace refusedlists
