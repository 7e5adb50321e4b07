/*
 * Checks that packages are written byte for byte as expected, that a created package loads and
 * splits back into the same images, and that a refused or failed job leaves the disk as it was.
 * CreateFwpkg gets a table of images and a source package, which sets the version and contributes
 * entries of its own. Results are read back through LoadAll, as raw bytes, or from the folder a
 * split wrote to. Random content comes from fixed seeds, so the expected bytes can be rebuilt
 * instead of stored.
 */
#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_sources.h"
#include "foundation/fwpkg_splitter.h"
#include "foundation/fwpkg_writer.h"
#include "foundation/stringclass.h"

#include "data-tools/fwpkg_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace fwfixtures;

namespace {

// A version-1 package without entries is its 12-byte header alone, so a package created from it
// holds just the table's images.
const QByteArray kEmptyV1Source = QByteArray::fromHex("DFADBEEF" "324F" "0000" "0C000000");

// What the writer must produce for a version-1 source and one 4-byte image "a.bin".
const QByteArray kGoldenV1 = QByteArray::fromHex(
    "DFADBEEF" "E7CA" "0100" "54000000"
    "612E62696E000000000000000000000000000000000000000000000000000000"
    "40000000" "04000000" "00100000" "00002000" "01000000"
    "01020304" "00000000000000000000000000000000");

// Does not pass on the outcome of LoadBurnFile: a caller notices a failed load by the list it
// gets.
QVector<BinFileInfo> LoadAll(const QString& path, QString* packageName = nullptr)
{
    QVector<BinFileInfo> images;
    QString name;
    bool useMemory = false;
    MemoryImage memory;
    LoadBurnFile(path, images, name, useMemory, memory);
    // The buffer is the caller's to release, with free rather than delete, and it is gone before
    // the rows are returned.
    std::free(memory.data);
    if (packageName != nullptr) {
        *packageName = name;
    }
    return images;
}

// Numbers the images 0, 1, 2 and so on. The map iterates by key, so the table keeps the order of
// the list.
BinFileMap ToMap(const QVector<BinFileInfo>& images)
{
    BinFileMap m;
    for (const BinFileInfo& i : images) {
        m.insert(m.size(), i);
    }
    return m;
}

class FwpkgWriterTest : public ScratchFolderTest {
protected:
    QString EmptySource(bool v2)
    {
        return Write(v2 ? "src2.fwpkg" : "src1.fwpkg", v2 ? EncodePackage(true, {}) : kEmptyV1Source);
    }
};

// Builds an entry whose content can be made again: the seed is the hash of the name, so the same
// name and size give the same bytes. The address is 0x100 per type, 0x1c00 for type 28 and 0x1d00
// for type 29, which keeps different types apart up to 256 bytes each.
RefEntry Typed(const QByteArray& name, uint32_t type, int size)
{
    RefEntry e;
    e.name = name;
    e.type = type;
    e.data = RandomBytes(size, static_cast<quint32>(qHash(name)));
    e.burnAddr = 0x100 * type;
    e.burnSize = 0x1000;
    return e;
}

}  // namespace

// The expected 84 bytes are a 12-byte header, one 52-byte entry, the 4 image bytes and 16 zero
// bytes. The entry places the image at 0x40, which is 12 + 52.
TEST_F(FwpkgWriterTest, GoldenVersion1Layout)
{
    BinFileMap table;
    table.insert(0, PlainImage(Write("a.bin", QByteArray::fromHex("01020304")), 4));
    ASSERT_TRUE(CreateFwpkg(table, Path("out.fwpkg"), Write("src.fwpkg", kEmptyV1Source)));
    EXPECT_EQ(ReadBytes(Path("out.fwpkg")).toHex(), kGoldenV1.toHex());
}

// Version 1: 12 + 2 * 52 = 116 = 0x74 for the first image; its 100 bytes and 16 of padding lead to
// 232 = 0xe8, and 50 + 16 more end the file at 298. Version 2 has a 272-byte header and 280-byte
// entries, so the first image lies at 272 + 2 * 280 = 832 = 0x340, and the same steps give 0x3b4
// and 1014.
TEST_F(FwpkgWriterTest, ImagePositionsFollowTheTable)
{
    BinFileMap table;
    table.insert(0, PlainImage(Write("a.bin", RandomBytes(100, 1)), 100));
    table.insert(1, PlainImage(Write("b.bin", RandomBytes(50, 2)), 50));
    table[1].burnAddr = QStringLiteral("0x2000");  // flash images never share a range
    const struct {
        bool v2;
        QString first, second;
        int total;
    } cases[] = {{true, "0x340", "0x3b4", 1014}, {false, "0x74", "0xe8", 298}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v2);
        ASSERT_TRUE(CreateFwpkg(table, Path("out.fwpkg"), EmptySource(c.v2)));
        QString name;
        const QVector<BinFileInfo> images = LoadAll(Path("out.fwpkg"), &name);
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[0].fileIndex, c.first);
        EXPECT_EQ(images[1].fileIndex, c.second);
        EXPECT_EQ(QFileInfo(Path("out.fwpkg")).size(), c.total);
        EXPECT_EQ(images[0].fileName, QStringLiteral("a.bin"));
        EXPECT_EQ(images[0].burnAddr, QStringLiteral("0x1000"));
        if (c.v2) {
            EXPECT_EQ(name, QStringLiteral("new"));
        }
    }
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// The type decides the place of a source entry: 28 and 29 go ahead of the table, 16 goes behind
// it, and type 1 is left out, so the table's images take its place. The keys are then numbered
// without a gap.
TEST_F(FwpkgWriterTest, PackageListKeepsSourceEntriesAroundTheTable)
{
    const QString src = Write("src.fwpkg", EncodePackage(true, {Typed("t28", 28, 8), Typed("t1", 1, 8),
                                                                 Typed("t16", 16, 8), Typed("t29", 29, 8)}));
    BinFileMap table;
    table.insert(0, PlainImage(Write("A", "aaaa"), 4));
    table.insert(1, PlainImage(Write("B", "bbbb"), 4));
    BinFileMap list;
    bool isV2 = true;
    ASSERT_TRUE(CollectFwpkgSources(table, list, isV2, src));
    QStringList names;
    for (const BinFileInfo& i : list) {
        names.append(FwpkgEntryName(i));
    }
    EXPECT_EQ(names, QStringList({"t28", "t29", "A", "B", "t16"}));
    EXPECT_EQ(list.keys(), QList<int>({0, 1, 2, 3, 4}));
}

// Random images and sources of both versions: create, load, split, and every image comes back unchanged.
TEST_F(FwpkgWriterTest, CreateLoadSplitRoundTrip)
{
    for (bool v2 : {false, true}) {
        SCOPED_TRACE(v2);
        QTemporaryDir work;
        // The loader's 300 bytes at address 0 reach 0x12b, past the start of app-old at 0x100.
        // That is no conflict, since a loader is not compared with flash images.
        const QVector<RefEntry> srcEntries = {Typed("loader", 0, 300), Typed("factory", 28, 77),
                                              Typed("app-old", 1, 50), Typed("nv", 16, 33), Typed("cfg", 29, 1)};
        const QString src = work.filePath("src.fwpkg");
        WriteBytes(src, EncodePackage(v2, srcEntries));
        QMap<QString, QByteArray> expected;
        for (const RefEntry& e : srcEntries) {
            expected.insert(QString::fromUtf8(e.name), e.data);
        }

        // The table: the source's rows as a window shows them, plus fresh plain images.
        BinFileMap table = ToMap(LoadAll(src));
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("extra%1.bin").arg(i);
            const QByteArray data = RandomBytes(1000 + 4099 * i, 100 + static_cast<quint32>(i));
            WriteBytes(work.filePath(name), data);
            table.insert(table.size(), PlainImage(work.filePath(name), data.size()));
            table.last().burnAddr = QStringLiteral("0x%1").arg(0x10000 * (i + 1), 0, 16);  // apart in flash
            expected.insert(name, data);
        }

        const QString out = work.filePath("new.fwpkg");
        ASSERT_TRUE(CreateFwpkg(table, out, src));
        const QVector<BinFileInfo> loaded = LoadAll(out);
        QStringList names;
        for (const BinFileInfo& i : loaded) {
            names.append(i.fileName);
        }
        // The loader leads, then come factory and cfg from the source, then the table's other
        // rows, which bring those two a second time. The nv image is not listed although the
        // package holds it: the split below still has to write it.
        EXPECT_EQ(names, QStringList({"loader", "factory", "cfg", "factory", "app-old", "cfg", "extra0.bin",
                                      "extra1.bin", "extra2.bin"}));
        EXPECT_EQ(loaded[0].fileType, 0);

        const QString folder = work.filePath("split");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(SplitFwpkg(ToMap(loaded), folder, out));
        // Walks the expected files, not the loaded rows, so that nv is checked too. The doubled
        // factory and cfg do no harm, as both copies have the same content.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QString ref = work.filePath("ref-" + it.key());
            WriteBytes(ref, it.value());
            EXPECT_EQ(Sha256Sum(folder + "/" + it.key()), Sha256Sum(ref));
        }
    }
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// Without entries a version-2 package is its 272-byte header and nothing else. The two bytes at
// offset 6 hold the image count.
TEST_F(FwpkgWriterTest, EmptyListWritesAFullHeader)
{
    ASSERT_TRUE(CreateFwpkg({}, Path("empty.fwpkg"), EmptySource(true)));
    const QByteArray bytes = ReadBytes(Path("empty.fwpkg"));
    ASSERT_EQ(bytes.size(), 272);
    EXPECT_EQ(bytes.mid(6, 2), QByteArray(2, '\0'));
    EXPECT_TRUE(LoadAll(Path("empty.fwpkg")).isEmpty());
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// The name field has 32 bytes and one is kept for the closing zero. U+00E9 takes 2 bytes in UTF-8,
// so 20 of them need 40; a plain cut at 31 would leave half a character, and 15 characters, or 30
// bytes, are what fits.
TEST_F(FwpkgWriterTest, LongNamesAreCutOnACharacterBoundary)
{
    BinFileMap table;
    table.insert(0, PlainImage(Write("x.bin", "xy"), 2, 1, QString(20, QChar(0x00E9))));
    ASSERT_TRUE(CreateFwpkg(table, Path("out.fwpkg"), Write("src.fwpkg", kEmptyV1Source)));
    const QVector<BinFileInfo> images = LoadAll(Path("out.fwpkg"));
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].fileIndex, QStringLiteral("0x40"));  // the entry kept its 52 bytes
    // Version-1 names are read in the local 8-bit code page: compare the bytes.
    EXPECT_EQ(images[0].fileName.toLocal8Bit(), QString(15, QChar(0x00E9)).toUtf8());
}

// Failures that must leave every input, and any older output, as it was.
TEST_F(FwpkgWriterTest, CreateRefusalsAndFailures)
{
    const QString src = Write("src.fwpkg", EncodePackage(true, {Typed("keep", 28, 40)}));
    const QString image = Write("a.bin", RandomBytes(64, 7));
    const QString oldOutput = Write("old.fwpkg", "previous contents");
    // A second path to the same file: comparing the path texts would not notice that writing to
    // the link destroys the source.
    QFile::link(src, Path("link-to-src.fwpkg"));
    const QByteArray srcSum = Sha256Sum(src);
    const QByteArray imageSum = Sha256Sum(image);

    BinFileMap table;
    table.insert(0, PlainImage(image, 64));
    BinFileMap shortTable;
    shortTable.insert(0, PlainImage(image, 65));
    BinFileMap tooMany;
    // The source's type 28 entry is carried over into the package, so 255 table images make 256.
    for (int i = 0; i < 255; ++i) {
        tooMany.insert(i, PlainImage(image, 1));
    }
    // The sizes are claims of the table, as the file has just 64 bytes. Together they make
    // 0x1FFFFFFFE, beyond 32 bits, and the refusal must come from this sum, not from a copy that
    // runs short.
    BinFileMap tooBig;
    tooBig.insert(0, PlainImage(image, 0xFFFFFFFFLL));
    tooBig.insert(1, PlainImage(image, 0xFFFFFFFFLL));
    // Both go to flash at 0x1000: the later would burn over the earlier on every board.
    BinFileMap overlapping;
    // x.bin covers 0x1000-0x103f and y.bin 0x1000-0x101f; the expected message names the part they
    // share.
    overlapping.insert(0, PlainImage(image, 64, 1, QStringLiteral("x.bin")));
    overlapping.insert(1, PlainImage(image, 32, 20, QStringLiteral("y.bin")));

    // Building this array also writes cut.fwpkg, 100 bytes of a 272-byte header, which is why the
    // final listing contains it. /dev/full can be opened but refuses the data, so that case gets
    // as far as the write error.
    const struct {
        const char* name;
        BinFileMap table;
        QString output;
        QString source;
        QString text;
    } cases[] = {
        {"output is the source", table, src, src, g_stringClass->failedToOpenFileWrite.arg(src)},
        {"output links to the source", table, Path("link-to-src.fwpkg"), src,
         g_stringClass->failedToOpenFileWrite.arg(Path("link-to-src.fwpkg"))},
        {"output is an image", table, image, src, g_stringClass->failedToOpenFileWrite.arg(image)},
        {"output folder missing", table, Path("no/such/dir/x.fwpkg"), src,
         g_stringClass->failedToOpenFileWrite.arg(Path("no/such/dir/x.fwpkg"))},
        {"image shorter than its size", shortTable, oldOutput, src, g_stringClass->failedToReadFile.arg(image)},
        {"256 images with the source's", tooMany, oldOutput, src, g_stringClass->tooManyImages},
        {"over 4 GiB", tooBig, oldOutput, src, fwpkg::TooLargeText()},
        {"source missing", table, oldOutput, Path("gone.fwpkg"),
         g_stringClass->failedToReadFile.arg(Path("gone.fwpkg"))},
        {"source table past its end", table, oldOutput, Write("cut.fwpkg", EncodePackage(true, {}).left(100)),
         fwpkg::CutShortText()},
        {"disk full", table, QStringLiteral("/dev/full"), src, g_stringClass->failedToWriteFile.arg("/dev/full")},
        {"flash images overlapping", overlapping, oldOutput, src,
         QStringLiteral("x.bin and y.bin overlap in flash at 0x1000-0x101f: the later one would overwrite the other. "
                        "Give them burn addresses that do not overlap.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WarningCapture local;
        EXPECT_FALSE(CreateFwpkg(c.table, c.output, c.source));
        EXPECT_EQ(local.Texts(), QStringList{c.text});
        EXPECT_EQ(Sha256Sum(src), srcSum);
        EXPECT_EQ(Sha256Sum(image), imageSum);
        EXPECT_EQ(ReadBytes(oldOutput), QByteArray("previous contents"));
    }
    EXPECT_FALSE(QFileInfo::exists(Path("no")));
    // Nothing but the files made above: no temporary files left behind.
    EXPECT_EQ(ListTree(dir.path()),
              QStringList({"a.bin", "cut.fwpkg", "link-to-src.fwpkg", "old.fwpkg", "src.fwpkg"}));
}

// Only images that go to flash are compared: a loader runs from RAM, and RAM, eFuse and parameter
// images have areas of their own, so each may share an address with a flash image.
TEST_F(FwpkgWriterTest, ImagesOutsideFlashMayShareAnAddressWithAFlashImage)
{
    const QString image = Write("a.bin", RandomBytes(64, 7));
    BinFileMap table;
    table.insert(0, PlainImage(image, 64, 0, QStringLiteral("loader.bin")));
    int key = 1;
    // Type 1 is the one flash image here. A second flash type in this list, such as 20, would
    // overlap it at the shared address and make the creation fail.
    for (const int type : {1, 3, 4, 7, 13, 14, 15, 17, 25, 30, 31, 32, 40, 41, 42, 43, 44}) {
        table.insert(key++, PlainImage(image, 64, type, QStringLiteral("t%1.bin").arg(type)));
    }
    WarningCapture local;
    // The source is the image file itself, not a package. Creation succeeds and takes nothing from
    // it, so the result holds the table's 18 images and no more.
    EXPECT_TRUE(CreateFwpkg(table, Path("fw.fwpkg"), image));
    EXPECT_TRUE(local.Texts().isEmpty()) << local.Texts().join('\n').toStdString();
    EXPECT_EQ(LoadAll(Path("fw.fwpkg")).size(), table.size());
}

// The table may be empty, as the entries come from the package. Both write to the same file, and
// the 20 bytes of the type 29 entry are what remains.
TEST_F(FwpkgWriterTest, SplitWritesEachImageAndTheLaterOfTwoNamesStays)
{
    const QString src = Write("src.fwpkg", EncodePackage(false, {Typed("same", 28, 10), Typed("same", 29, 20)}));
    const QString folder = Path("out");
    QDir().mkpath(folder);
    ASSERT_TRUE(SplitFwpkg({}, folder, src));
    EXPECT_EQ(ReadBytes(folder + "/same"), Typed("same", 29, 20).data);
    EXPECT_EQ(ListTree(folder), QStringList{"same"});
}

// Names from a package never leave the chosen folder, and outputs never overwrite inputs.
TEST_F(FwpkgWriterTest, SplitRefusesBeforeWritingAnything)
{
    const QString folder = Path("out");
    QDir().mkpath(folder);
    const QString image = Write("in/a.bin", RandomBytes(32, 9));
    const QByteArray imageSum = Sha256Sum(image);
    // The entry has the file name of its own package, so splitting into that folder would replace
    // the package it is read from.
    const QString sourceInItsFolder = Write("in/pkg.fwpkg", EncodePackage(true, {Typed("pkg.fwpkg", 28, 12)}));
    const QByteArray sourceSum = Sha256Sum(sourceInItsFolder);

    const struct {
        const char* name;
        QByteArray entryName;  // of the package's second entry; null: a plain table image instead
        QString folder;
        QString source;        // empty: a package made for the case
    } cases[] = {
        {"parent", "../e", folder, QString()},
        {"absolute", "/tmp/a", folder, QString()},
        {"subfolder", "a/b", folder, QString()},
        {"dot dot", "..", folder, QString()},
        {"dot", ".", folder, QString()},
        {"backslash", "..\\e", folder, QString()},
        {"colon", "c:e", folder, QString()},
        {"control character", "e\nf", folder, QString()},
        {"named like the package, in its folder", "pkg.fwpkg", Path("in"), sourceInItsFolder},
        {"plain image into its own folder", QByteArray(), Path("in"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WarningCapture local;
        QString source = c.source;
        BinFileMap table;
        // The null name marks the case that goes through the table: a.bin would be written to the
        // folder it is read from, onto itself.
        if (c.entryName.isNull()) {
            source = Write("src.fwpkg", EncodePackage(true, {}));
            table.insert(0, PlainImage(image, 32));
        } else if (source.isEmpty()) {
            // A safe first entry shows that nothing at all is written when a later one is refused.
            source = Write("src.fwpkg", EncodePackage(true, {Typed("first", 28, 8), Typed(c.entryName, 29, 8)}));
        }
        // Taken after the case's source has been written, so a difference can come only from the
        // split.
        const QStringList before = ListTree(dir.path());
        EXPECT_FALSE(SplitFwpkg(table, c.folder, source));
        EXPECT_EQ(local.Texts().size(), 1);
        EXPECT_EQ(ListTree(dir.path()), before);
        EXPECT_TRUE(ListTree(folder).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Path("e")));
        EXPECT_EQ(Sha256Sum(image), imageSum);
        EXPECT_EQ(Sha256Sum(sourceInItsFolder), sourceSum);
    }
}

// The entry still claims 64 bytes, but the last 40 bytes of the package are gone. The failure is
// reported against the output file, and no partial file may stay behind.
TEST_F(FwpkgWriterTest, SplitReportsAShortSource)
{
    QByteArray pkg = EncodePackage(true, {Typed("a", 28, 64)});
    const QString src = Write("src.fwpkg", pkg.left(pkg.size() - 40));
    const QString folder = Path("out");
    QDir().mkpath(folder);
    EXPECT_FALSE(SplitFwpkg({}, folder, src));
    EXPECT_EQ(warnings.Texts(), QStringList{g_stringClass->failedToWriteFile.arg(folder + "/a")});
    EXPECT_TRUE(ListTree(folder).isEmpty());
}

// Dots are refused just as the whole names "." and "..", so "..a" and "a.." pass. Both kinds of
// slash, a colon and control characters, DEL (0x7f) included, are refused even where the platform
// would allow them in a file name.
TEST(FwpkgNames, SafeEntryFileNames)
{
    for (const char* ok : {"a.bin", "boot loader.bin", "..a", "a..", "ümlaut.bin"}) {
        EXPECT_TRUE(IsSafeEntryFileName(QString::fromUtf8(ok))) << ok;
    }
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "c:", "tab\there", "del\x7f"}) {
        EXPECT_FALSE(IsSafeEntryFileName(QString::fromUtf8(bad))) << bad;
    }
}
