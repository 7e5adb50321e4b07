#pragma once
// The burn lists every way of starting a burn must refuse before the board, for the families whose
// boards erase an image's burn size rounded up to 4 KiB (Wi-Fi, USB DFU, COM-then-DFU): A.bin, then B.bin
// below it, whose burn size of 0x401 bytes has the board erase 0xF800-0x107FF over A.bin's first 0x800
// bytes; and a loader alone, which writes nothing. Each comes with the start of the reason a refusal
// gives. Rows take them as packages of the tests' own encoder (the program's writer refuses them).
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
