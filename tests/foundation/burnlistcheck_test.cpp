// The burn-list check every route runs before a board is touched: a list must hold an image the family
// writes, and images that go to flash must not share bytes there. One table of lists against the
// default rule and a rule of a family that writes only some types.
#include "foundation/burnlistcheck.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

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

BinFileMap List(const QList<BinFileInfo>& images)
{
    BinFileMap map;
    for (const BinFileInfo& image : images) {
        map.insert(map.size(), image);
    }
    return map;
}

// A family that writes only types 20 and 22 into flash (as the serial library family does with its
// area types).
BurnListRule OnlyAreaTypes()
{
    BurnListRule rule;
    rule.writes = [](const BinFileInfo& image) { return image.fileType == 20 || image.fileType == 22; };
    rule.toFlash = rule.writes;
    rule.writtenTypes = QStringLiteral("20 or 22");
    return rule;
}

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
    const BinFileInfo a = Image("a.bin", "0x10000", 8192, 1);
    const BinFileInfo b = Image("b.bin", "0x11000", 4096, 1);
    const BinFileInfo next = Image("next.bin", "0x12000", 4096, 1);
    BinFileInfo plain = Image("", "0", 65536, 1);
    plain.filePath = QStringLiteral("/work/fw.bin");
    const QList<Row> rows = {
        {"loader and two images side by side", List({loader, a, next}), false, true, {}},
        {"one plain image", List({plain}), false, true, {}},
        {"only a loader", List({loader}), false, true,
         {"No valid flash file.", "loader.bin (type 0, a loader)", "every image but a loader"}},
        {"only a loader, in a run with other work", List({loader}), false, false, {}},
        {"empty list", BinFileMap(), false, true, {"No valid flash file.", "an empty list"}},
        {"plain image where the family writes area types", List({plain}), true, true,
         {"No valid flash file.", "fw.bin (type 1)", "types 20 or 22"}},
        {"loader and a type the family skips", List({loader, Image("x.bin", "0x10000", 100, 5)}), true, true,
         {"loader.bin (type 0, a loader)", "x.bin (type 5)"}},
        {"b starts inside a", List({loader, a, b}), false, true, {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"b starts inside a, in a run with other work", List({loader, a, b}), false, false,
         {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"b before a, reaching into it", List({Image("b.bin", "0xf800", 4096, 1), a}), false, true,
         {"b.bin and a.bin overlap in flash at 0x10000-0x107ff"}},
        {"the same address twice", List({a, Image("c.bin", "0x10000", 1, 1)}), false, true,
         {"a.bin and c.bin overlap in flash at 0x10000-0x10000"}},
        {"one image inside another", List({Image("big.bin", "0x0", 0x100000, 1), b}), false, true,
         {"big.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"the loader's range is RAM", List({Image("loader.bin", "0x10000", 6144, 0), a}), false, true, {}},
        {"RAM, eFuse, parameter, companion and boot images over a flash image",
         List({a, Image("ram.bin", "0x10000", 100, 3), Image("efuse.bin", "0x10000", 100, 4),
               Image("param.bin", "0x10000", 100, 17), Image("area.bin", "0x10000", 100, 14),
               Image("companion.bin", "0x10000", 100, 30), Image("boot.xml", "0x10000", 100, 41)}),
         false, true, {}},
        {"an image the family skips over a flash image", List({Image("a.bin", "0x10000", 8192, 20),
                                                               Image("skip.bin", "0x10000", 100, 5)}),
         true, true, {}},
        {"two area images overlapping", List({Image("a.bin", "0x10000", 8192, 20), Image("b.bin", "0x11000", 4096, 22)}),
         true, true, {"a.bin and b.bin overlap in flash at 0x11000-0x11fff"}},
        {"an empty image at an address inside another", List({a, Image("e.bin", "0x10800", 0, 1)}), false, true, {}},
        {"images at the top of the address space", List({Image("top.bin", "0xfffff000", 4096, 1),
                                                         Image("wrap.bin", "0x0", 4096, 1)}),
         false, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString reason = BurnListProblem(row.list, row.areaRule ? OnlyAreaTypes() : DefaultBurnListRule(),
                                               row.mustWrite);
        if (row.said.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        for (const QString& part : row.said) {
            EXPECT_TRUE(reason.contains(part)) << "missing \"" << part.toStdString() << "\" in: " << reason.toStdString();
        }
    }
}

// A board that erases each image's burn size before writing it: that range must miss every image
// written before it, though the images' own bytes do not overlap.
TEST(BurnListCheck, ABurnSizeErasedOverAnImageWrittenBeforeItIsRefusedWhereTheBoardErasesIt)
{
    const BinFileInfo loader = Image("loader.bin", "0x0", 6144, 0);
    BinFileInfo wide = Image("a.bin", "0x10000", 8192, 1);  // 8 KiB written, 12 KiB erased
    wide.burnSize = QStringLiteral("0x3000");
    const BinFileInfo b = Image("b.bin", "0x12000", 4096, 1);
    struct EraseRow {
        const char* what;
        BinFileMap list;
        bool erasing;  // the rule of a board that erases the burn size
        QStringList said;
    };
    const QList<EraseRow> rows = {
        {"b written, then a's burn size erased over it", List({loader, b, wide}), true,
         {"b.bin and a.bin overlap in flash at 0x12000-0x12fff", "a.bin's burn size (0x3000)", "wipe b.bin"}},
        {"the same where the board erases only what it writes", List({loader, b, wide}), false, {}},
        {"a's burn size erased first, then b written into it", List({loader, wide, b}), true, {}},
        {"touching burn sizes", List({loader, b, Image("c.bin", "0x13000", 4096, 1)}), true, {}},
        {"a loader's burn size is not erased in flash", List({b, Image("ldr.bin", "0x12000", 4096, 0)}), true, {}},
    };
    for (const EraseRow& row : rows) {
        SCOPED_TRACE(row.what);
        const QString reason = BurnListProblem(row.list, row.erasing ? BurnSizeErasingRule() : DefaultBurnListRule());
        if (row.said.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        for (const QString& part : row.said) {
            EXPECT_TRUE(reason.contains(part)) << "missing \"" << part.toStdString() << "\" in: " << reason.toStdString();
        }
    }
}

}  // namespace
