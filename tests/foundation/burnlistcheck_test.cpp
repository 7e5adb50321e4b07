// The burn-list check every route runs before a board is touched: a list must hold an image the family
// writes, and images that go to flash must not share bytes there. One table of lists against the
// default rule and a rule of a family that writes only some types.
#include "common/burnlistof.h"
#include "foundation/burnlistcheck.h"
#include "foundation/globalhelpers.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The size serves as both file size and burn size, so a rule that erases the burn size erases just
// the image's own bytes. Tests that need the two to differ change burnSize afterwards. The address
// is text, in hex or decimal, and the name is what the expected reasons call the image by.
BinFileInfo Image(const char* name, const char* address, int size, int type)
{
    BinFileInfo b;
    b.filePath = QStringLiteral("/work/fw.fwpkg");
    b.fileName = QLatin1String(name);
    b.fileIndex = QStringLiteral("272");
    b.fileSize = QString::number(size);
    b.burnAddr = QLatin1String(address);
    b.burnSize = QString::number(size);
    b.fileType = type;
    return b;
}

using testsupport::BurnListOf;

// A family that writes only types 20 and 22 into flash (as the serial library family does with its
// area types).
BurnListRule OnlyAreaTypes()
{
    BurnListRule rule;
    rule.plan = PlanEachImage([](const BinFileInfo& image) {
        // An empty ImageFlashWork means the image puts nothing into flash. It then counts neither
        // as something to write nor in the search for overlaps, even if its address lies inside
        // another image.
        return image.fileType == 20 || image.fileType == 22 ? FlashBytesOf(image) : ImageFlashWork();
    });
    // This text turns up in the reason for a list without a writable image, as "types 20 or 22".
    rule.writtenTypes = QStringLiteral("20 or 22");
    return rule;
}

// A board that erases each image's burn size from its address before writing it; type 14 goes to an
// area of its own (2), type 9 erases the whole chip.
BurnListRule ErasingBurnSize()
{
    BurnListRule rule;
    rule.plan = PlanEachImage([](const BinFileInfo& image) {
        // A loader has an address and a burn size, but neither means flash, so it gets no work at
        // all.
        if (image.fileType == 0) {
            return ImageFlashWork();
        }
        // Ranges in different areas never clash, even at equal addresses. An image of type 14 may
        // therefore erase 0x11000-0x14fff while another image sits at 0x12000 in area 0.
        ImageFlashWork work = FlashBytesOf(image, image.fileType == 14 ? 2 : 0);
        if (image.fileType == 9) {
            work.EraseWholeChip();
        } else {
            // The larger of the two sizes is erased, so an image never reaches past its own erase
            // under this rule. Its tests can fail only through what is erased over another image.
            work.EraseRange(work.address, std::max<quint64>(StrToUInt(image.burnSize), work.size));
            // Shown in brackets after the image's name in the reason, to tell the user which
            // setting makes the erase so large.
            work.eraseWhy = QStringLiteral("its burn size");
        }
        return work;
    });
    return rule;
}

// A board that erases the whole 4 KiB sectors an image's bytes cover.
BurnListRule ErasingSectors()
{
    BurnListRule rule;
    rule.plan = PlanEachImage([](const BinFileInfo& image) {
        ImageFlashWork work = FlashBytesOf(image);
        // The range grows to whole sectors at both ends: 0x800 bytes at 0x10800 erase
        // 0x10000-0x10fff, including the half sector before the image.
        work.EraseSectors(work.address, work.size, 4096);
        return work;
    });
    return rule;
}

// With mustWrite off, a list that writes nothing passes, because the run has other work to do.
// Overlaps and empty images are refused either way.
struct Row {
    const char* what;
    BinFileMap list;
    bool areaRule;    // OnlyAreaTypes, else the default rule
    bool mustWrite;
    QStringList said;  // every part of the reason; empty: the list is accepted
};

TEST(BurnListCheck, ListsThatWriteNothingOrOverlapInFlashAreRefusedWithAReason)
{
    const BinFileInfo loader = Image("loader.bin", "0x0", 6144, 0);
    // a covers 0x10000-0x11fff, so b lies wholly in its second half, while next starts on the
    // first byte after it.
    const BinFileInfo a = Image("a.bin", "0x10000", 8192, 1);
    const BinFileInfo b = Image("b.bin", "0x11000", 4096, 1);
    const BinFileInfo next = Image("next.bin", "0x12000", 4096, 1);
    // Without a file name of its own, the image is named in the reason by the last part of its
    // path, fw.bin.
    BinFileInfo plain = Image("", "0", 65536, 1);
    plain.filePath = QStringLiteral("/work/fw.bin");
    // Ranges in the reasons include both ends: a one-byte image at 0x10000 overlaps at
    // 0x10000-0x10000, and 4096 bytes from 0xf800 end at 0x107ff, which cuts into a from 0x10000
    // on. The last row needs ends wider than 32 bits: 0xfffff000 + 0x1000 is 0x100000000, which
    // would wrap to 0 and seem to meet the image at 0x0. An empty image is refused only if the
    // rule writes its type.
    const QList<Row> rows = {
        {"loader and two images side by side", BurnListOf({loader, a, next}), false, true, {}},
        {"one plain image", BurnListOf({plain}), false, true, {}},
        {"only a loader", BurnListOf({loader}), false, true,
         {"No valid flash file.", "loader.bin (type 0, a loader)", "every image but a loader"}},
        {"only a loader, in a run with other work", BurnListOf({loader}), false, false, {}},
        {"empty list", BinFileMap(), false, true, {"No valid flash file.", "an empty list"}},
        {"plain image where the family writes area types", BurnListOf({plain}), true, true,
         {"No valid flash file.", "fw.bin (type 1)", "types 20 or 22"}},
        {"loader and a type the family skips", BurnListOf({loader, Image("x.bin", "0x10000", 100, 5)}), true, true,
         {"loader.bin (type 0, a loader)", "x.bin (type 5)"}},
        {"b starts inside a", BurnListOf({loader, a, b}), false, true, {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"b starts inside a, in a run with other work", BurnListOf({loader, a, b}), false, false,
         {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"b before a, reaching into it", BurnListOf({Image("b.bin", "0xf800", 4096, 1), a}), false, true,
         {"b.bin and a.bin overlap in flash at 0x10000-0x107ff"}},
        {"the same address twice", BurnListOf({a, Image("c.bin", "0x10000", 1, 1)}), false, true,
         {"a.bin and c.bin overlap in flash at 0x10000-0x10000"}},
        {"one image inside another", BurnListOf({Image("big.bin", "0x0", 0x100000, 1), b}), false, true,
         {"big.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"the loader's range is RAM", BurnListOf({Image("loader.bin", "0x10000", 6144, 0), a}), false, true, {}},
        {"RAM, eFuse, parameter, companion and boot images over a flash image",
         BurnListOf({a, Image("ram.bin", "0x10000", 100, 3), Image("efuse.bin", "0x10000", 100, 4),
               Image("param.bin", "0x10000", 100, 17), Image("area.bin", "0x10000", 100, 14),
               Image("companion.bin", "0x10000", 100, 30), Image("boot.xml", "0x10000", 100, 41)}),
         false, true, {}},
        {"an image the family skips over a flash image", BurnListOf({Image("a.bin", "0x10000", 8192, 20),
                                                               Image("skip.bin", "0x10000", 100, 5)}),
         true, true, {}},
        {"two area images overlapping", BurnListOf({Image("a.bin", "0x10000", 8192, 20), Image("b.bin", "0x11000", 4096, 22)}),
         true, true, {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"an empty image", BurnListOf({a, Image("e.bin", "0x20000", 0, 1)}), false, true,
         {"e.bin (type 1) is empty: it holds no bytes to burn"}},
        {"an empty image, in a run with other work", BurnListOf({a, Image("e.bin", "0x20000", 0, 1)}), false, false,
         {"e.bin (type 1) is empty"}},
        {"an empty image the family does not write", BurnListOf({Image("a.bin", "0x10000", 8192, 20),
                                                           Image("e.bin", "0x10000", 0, 5)}),
         true, true, {}},
        {"images at the top of the address space", BurnListOf({Image("top.bin", "0xfffff000", 4096, 1),
                                                         Image("wrap.bin", "0x0", 4096, 1)}),
         false, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString reason = BurnListProblem(row.list, row.areaRule ? OnlyAreaTypes() : DefaultBurnListRule(),
                                               row.mustWrite);
        // An accepted list must give an empty reason, not just one without certain words. For a
        // refused list the loop below looks for each part, so an empty reason fails there.
        if (row.said.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        for (const QString& part : row.said) {
            EXPECT_TRUE(reason.contains(part)) << "missing \"" << part.toStdString() << "\" in: " << reason.toStdString();
        }
    }
}

// What a board erases before it writes an image must miss every image written before it, though the
// images' own bytes do not overlap: a burn size, the whole chip, the sectors an image's bytes cover.
TEST(BurnListCheck, WhatTheBoardErasesOverAnImageWrittenBeforeItIsRefused)
{
    const BinFileInfo loader = Image("loader.bin", "0x0", 6144, 0);
    // a writes 0x10000-0x11fff but erases 0x10000-0x12fff, and b fills 0x12000-0x12fff. Their
    // bytes never meet; only the erase reaches b.
    BinFileInfo wide = Image("a.bin", "0x10000", 8192, 1);  // 8 KiB written, 12 KiB erased
    wide.burnSize = QStringLiteral("0x3000");
    const BinFileInfo b = Image("b.bin", "0x12000", 4096, 1);
    // In ErasingBurnSize it is type 9 that erases the whole chip, not this burn size.
    BinFileInfo chip = Image("all.bin", "0x40000", 4096, 9);
    chip.burnSize = QStringLiteral("0xFFFFFFFF");
    enum class Board { Bytes, BurnSize, Sectors };
    struct EraseRow {
        const char* what;
        BinFileMap list;
        Board board;
        QStringList said;
    };
    // The order in the list is the order of writing, and it decides the result: b then a is
    // refused, since a's erase wipes the finished b; a then b is accepted, since b is written
    // after the erase. The same holds for the whole chip, where the image's own address does not
    // matter: all.bin at 0x40000 still wipes b at 0x12000. In the sector rows, y at 0x10800 erases
    // from 0x10000 and so hits x, though their bytes only touch.
    const QList<EraseRow> rows = {
        {"b written, then a's burn size erased over it", BurnListOf({loader, b, wide}), Board::BurnSize,
         {"b.bin and a.bin overlap in flash at 0x12000-0x12fff", "erases 0x10000-0x12fff before it writes a.bin",
          "before it writes a.bin (its burn size), which would wipe b.bin"}},
        {"the same where the board erases only what it writes", BurnListOf({loader, b, wide}), Board::Bytes, {}},
        {"a's burn size erased first, then b written into it", BurnListOf({loader, wide, b}), Board::BurnSize, {}},
        {"touching burn sizes", BurnListOf({loader, b, Image("c.bin", "0x13000", 4096, 1)}), Board::BurnSize, {}},
        {"a loader's burn size is not erased in flash", BurnListOf({b, Image("ldr.bin", "0x12000", 4096, 0)}),
         Board::BurnSize, {}},
        {"the whole chip erased after an image below it", BurnListOf({loader, b, chip}), Board::BurnSize,
         {"all.bin would make the board erase the whole chip", "its burn size is 0xFFFFFFFF",
          "wipe b.bin, written before it at 0x12000-0x12fff"}},
        {"the whole chip erased first", BurnListOf({loader, chip, b}), Board::BurnSize, {}},
        {"an erase in an area of its own", BurnListOf({b, [] {
                                                     // Built in a lambda called on the spot, because
                                                     // Image can't set a burn size that differs from the
                                                     // image's size.
                                                     BinFileInfo area = Image("area.bin", "0x11000", 4096, 14);
                                                     area.burnSize = QStringLiteral("0x4000");
                                                     return area;
                                                 }()}),
         Board::BurnSize, {}},
        {"images in one sector", BurnListOf({Image("x.bin", "0x10000", 0x800, 1), Image("y.bin", "0x10800", 0x800, 1)}),
         Board::Sectors, {"x.bin and y.bin overlap in flash at 0x10000-0x107ff", "erases 0x10000-0x10fff"}},
        {"images in one sector, erased by their bytes only", BurnListOf({Image("x.bin", "0x10000", 0x800, 1),
                                                                   Image("y.bin", "0x10800", 0x800, 1)}),
         Board::Bytes, {}},
        {"images in sectors of their own", BurnListOf({Image("x.bin", "0x10000", 0x1000, 1), Image("y.bin", "0x11000", 0x800, 1)}),
         Board::Sectors, {}},
    };
    for (const EraseRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Board::Bytes takes the default rule, which looks only at the bytes an image writes. That
        // is why the same lists pass there and fail on a board that erases more.
        const BurnListRule rule = row.board == Board::BurnSize ? ErasingBurnSize()
                                  : row.board == Board::Sectors ? ErasingSectors()
                                                                : DefaultBurnListRule();
        const QString reason = BurnListProblem(row.list, rule);
        if (row.said.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        for (const QString& part : row.said) {
            EXPECT_TRUE(reason.contains(part)) << "missing \"" << part.toStdString() << "\" in: " << reason.toStdString();
        }
    }
}

// A board told what to erase before each image, as the Wi-Fi family's is: its burn size from its
// address (0: nothing), to the end of the flash from 0xF0FFFFFF on, the whole chip for 0xFFFFFFFF.
// Loaders run from RAM.
BurnListRule ErasingExactlyTheBurnSize()
{
    BurnListRule rule;
    rule.plan = PlanEachImage([](const BinFileInfo& image) {
        if (image.fileType == 0) {
            return ImageFlashWork();
        }
        ImageFlashWork work = FlashBytesOf(image);
        const quint64 burnSize = StrToUInt(image.burnSize);
        // This test has to come first: 0xFFFFFFFF is also at least 0xF0FFFFFF, so the next branch
        // would otherwise take it for an erase to the end of the flash.
        if (burnSize == 0xFFFFFFFFu) {
            work.EraseWholeChip();
        } else if (burnSize >= 0xF0FFFFFFu) {
            work.EraseToFlashEnd(work.address);
        } else {
            // Unlike in ErasingBurnSize, the burn size is taken as it is, even when it is smaller
            // than the image. That makes it possible to write past the erase; a burn size of 0
            // leaves the image with no erase.
            work.EraseRange(work.address, burnSize);
        }
        work.eraseWhy = QStringLiteral("its burn size");
        return work;
    });
    return rule;
}

// What the board writes for an image must lie inside what it erases for it: NOR flash only clears bits,
// so bytes written past the erase come out as neither the image nor the old bytes, and the burn passes.
// A board that erases nothing per image (an erase mode that erases nothing, the whole chip erased once)
// is not judged by it.
TEST(BurnListCheck, AnImageWrittenPastWhatItsBoardErasesForItIsRefusedNamingBothSizes)
{
    // Each image starts at 0x0, so its sizes can be read straight off the expected ranges: 0x3000
    // bytes end at 0x2fff, and an erase of 0x1000 ends at 0xfff.
    const auto sized = [](const char* name, int size, const char* burnSize) {
        BinFileInfo image = Image(name, "0x0", size, 1);
        image.burnSize = QLatin1String(burnSize);
        return image;
    };
    // 0x300000 is 3145728 bytes. The erase stops at 0x1fffff, which leaves 0x200000-0x2fffff
    // uncovered.
    BinFileInfo plain = sized("", 0x300000, "0x200000");
    plain.filePath = QStringLiteral("/work/fw.bin");
    enum class Board { ErasesBurnSize, ErasesNothing };
    struct PastRow {
        const char* what;
        BinFileMap list;
        Board board;
        bool mustWrite;
        QStringList said;  // empty: accepted
    };
    // The limit is exact: a burn size equal to the image passes, while 0x1001 bytes against 0x1000
    // fail by the single byte at 0x1000. A burn size of 0xF1000000 counts as an erase to the end
    // of the flash and 0xFFFFFFFF as the whole chip, so both cover the image. The first row
    // expects the full sentence with its advice; the others check only the parts that change. A
    // fitting image earlier in the list must not hide a later one that does not fit.
    const QList<PastRow> rows = {
        {"a 3 MiB plain file with a burn size of 2 MiB", BurnListOf({plain}), Board::ErasesBurnSize, true,
         {"fw.bin (type 1) is 3145728 bytes (0x300000), more than the board erases for it: it writes 0x0-0x2fffff but "
          "erases only 0x200000 bytes, 0x0-0x1fffff (its burn size), so 0x200000-0x2fffff would be written over bytes "
          "it never erased. Give fw.bin a burn size of at least 0x300000."}},
        {"the same in a run with other work", BurnListOf({plain}), Board::ErasesBurnSize, false,
         {"fw.bin (type 1) is 3145728 bytes (0x300000)"}},
        {"0x3000 bytes with a burn size of 0x1000", BurnListOf({sized("a.bin", 0x3000, "0x1000")}),
         Board::ErasesBurnSize, true, {"a.bin (type 1) is 12288 bytes (0x3000)", "0x1000-0x2fff would be written"}},
        {"one byte past the burn size, after an image that fits",
         BurnListOf({Image("b.bin", "0x40000", 0x1000, 1), sized("a.bin", 0x1001, "0x1000")}), Board::ErasesBurnSize,
         true, {"a.bin (type 1) is 4097 bytes (0x1001)", "0x1000-0x1000 would be written"}},
        {"a burn size of 0", BurnListOf({sized("a.bin", 0x100, "0")}), Board::ErasesBurnSize, true,
         {"a.bin (type 1) is 256 bytes (0x100)", "but erases nothing for it (its burn size), so 0x0-0xff"}},
        {"a burn size equal to the image", BurnListOf({sized("a.bin", 0x3000, "0x3000")}), Board::ErasesBurnSize, true,
         {}},
        {"a burn size larger than the image", BurnListOf({sized("a.bin", 0x3000, "0x4000")}), Board::ErasesBurnSize,
         true, {}},
        {"a burn size reaching the end of the flash", BurnListOf({sized("a.bin", 0x3000, "0xF1000000")}),
         Board::ErasesBurnSize, true, {}},
        {"a burn size erasing the whole chip", BurnListOf({sized("a.bin", 0x3000, "0xFFFFFFFF")}),
         Board::ErasesBurnSize, true, {}},
        {"a board that erases nothing for each image", BurnListOf({sized("a.bin", 0x3000, "0x1000")}),
         Board::ErasesNothing, true, {}},
        {"a loader longer than its burn size is not written to flash",
         BurnListOf({[] {
                         // 0x3000 bytes with a burn size of 0x1000 would be refused for a flash
                         // image. As a loader it gets no flash work, and a.bin keeps the list from
                         // having nothing to write.
                         BinFileInfo loader = Image("loader.bin", "0x0", 0x3000, 0);
                         loader.burnSize = QStringLiteral("0x1000");
                         return loader;
                     }(),
                     Image("a.bin", "0x10000", 0x1000, 1)}),
         Board::ErasesBurnSize, true, {}},
    };
    for (const PastRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The default rule plays the board without an erase per image. The list it gets, 0x3000
        // bytes with a burn size of 0x1000, is refused under the other rule.
        const BurnListRule rule =
            row.board == Board::ErasesNothing ? DefaultBurnListRule() : ErasingExactlyTheBurnSize();
        const QString reason = BurnListProblem(row.list, rule, row.mustWrite);
        if (row.said.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        for (const QString& part : row.said) {
            EXPECT_TRUE(reason.contains(part)) << "missing \"" << part.toStdString() << "\" in: " << reason.toStdString();
        }
    }
}

// An erase to the end of the flash is named so, never by a 64-bit end no flash has.
TEST(BurnListCheck, AnEraseToTheEndOfTheFlashIsNamedSo)
{
    // The burn size lies between 0xF0FFFFFF and 0xFFFFFFFF, so the erase runs from 0x40000 to the
    // end of the flash and takes in a.bin at 0x50000, written just before.
    BinFileInfo b = Image("b.bin", "0x40000", 0x1000, 1);
    b.burnSize = QStringLiteral("0xF1000000");
    const QString reason =
        BurnListProblem(BurnListOf({Image("a.bin", "0x50000", 0x1000, 1), b}), ErasingExactlyTheBurnSize());
    // The range named is that of a.bin, the image that would be lost, not that of b.bin, whose own
    // bytes end at 0x40fff.
    EXPECT_TRUE(reason.contains(QStringLiteral("a.bin and b.bin overlap in flash at 0x50000-0x50fff: the board erases "
                                               "from 0x40000 to the end of the flash before it writes b.bin (its burn "
                                               "size), which would wipe a.bin")))
        << reason.toStdString();
    // This also catches a longer number such as a 64-bit maximum, as its first digits match.
    EXPECT_FALSE(reason.contains(QStringLiteral("0xffffffff"))) << reason.toStdString();
}

}  // namespace
