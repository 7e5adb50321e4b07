/*
 * Checks how burn files are turned into a list of images: firmware packages of two versions, plain
 * binaries, Intel HEX files, XML burn lists and packages already held in memory. Most tests encode
 * a package, damage it where needed, write it to the scratch folder and load it into a Loaded,
 * then compare the image list, the package name and the captured warnings. The chip type is a
 * global that decides the rules for plain files, so the fixture restores it after each test. The
 * last tests cover the product type of a loader and the check for missing files.
 */
#include "foundation/chiptype.h"
#include "foundation/fwpkg_burnlist.h"
#include "foundation/fwpkg_checks.h"
#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_reader.h"
#include "foundation/stringclass.h"

#include "data-tools/fwpkg_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

#include <cstdlib>
#include <cstring>

using namespace fwfixtures;

namespace {

// A version-1 package with one 4-byte image "a.bin" at 0x40, written out byte by byte.
const QByteArray kGoldenV1 = QByteArray::fromHex(
    "DFADBEEF" "E7CA" "0100" "54000000"
    "612E62696E000000000000000000000000000000000000000000000000000000"
    "40000000" "04000000" "00100000" "00002000" "01000000"
    "01020304" "00000000000000000000000000000000");

// Collects the outputs of one load. The name starts as a marker text, so a test can tell that the
// reader left it alone. The destructor frees memory.data, which does nothing when it is null; do
// not copy a Loaded, since both copies would free the same buffer.
struct Loaded {
    QVector<BinFileInfo> images;
    QString packageName = QStringLiteral("unchanged");
    bool useMemoryImage = false;
    MemoryImage memory;
    ~Loaded() { std::free(memory.data); }
};

QStringList Names(const QVector<BinFileInfo>& images)
{
    QStringList n;
    for (const BinFileInfo& i : images) {
        n.append(i.fileName);
    }
    return n;
}

class FwpkgReaderTest : public ScratchFolderTest {
protected:
    void Load(const QString& path, Loaded& out)
    {
        LoadBurnFile(path, out.images, out.packageName, out.useMemoryImage, out.memory);
    }
    void TearDown() override { g_currentChipTypeId = savedChip; }

    // Set when the fixture is built, before the test body can change the chip type. GoogleTest
    // builds a new fixture for each test.
    const int savedChip = g_currentChipTypeId;
};

// The data is seeded from the name, so one name gives one seed. The burn size is fixed at 0x2000,
// so an image that is not a loader must keep its size at or below that to be accepted.
RefEntry Entry(const QByteArray& name, uint32_t type, int size = 24, uint32_t addr = 0x1000)
{
    RefEntry e;
    e.name = name;
    e.type = type;
    e.data = RandomBytes(size, static_cast<quint32>(qHash(name)));
    e.burnAddr = addr;
    e.burnSize = 0x2000;
    return e;
}

}  // namespace

TEST_F(FwpkgReaderTest, GoldenVersion1Package)
{
    const QString path = Write("golden.fwpkg", kGoldenV1);
    Loaded l;
    Load(path, l);
    ASSERT_EQ(l.images.size(), 1);
    const BinFileInfo& r = l.images[0];
    EXPECT_EQ(r.filePath, path);
    EXPECT_EQ(r.fileName, QStringLiteral("a.bin"));
    // Values from a package are expected as hexadecimal text with a 0x prefix, while a plain
    // file's offset and size are plain decimal text.
    EXPECT_EQ(r.fileIndex, QStringLiteral("0x40"));
    EXPECT_EQ(r.fileSize, QStringLiteral("0x4"));
    EXPECT_EQ(r.burnAddr, QStringLiteral("0x1000"));
    EXPECT_EQ(r.burnSize, QStringLiteral("0x200000"));
    EXPECT_EQ(r.fileType, 1);
    // The version-1 header has no package name, so the caller's value stays.
    EXPECT_EQ(l.packageName, QStringLiteral("unchanged"));
    EXPECT_FALSE(l.useMemoryImage);
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

TEST_F(FwpkgReaderTest, Version2RecordsAndPackageName)
{
    // The two letters outside ASCII show that names are read as UTF-8.
    RefEntry boot = Entry(QStringLiteral("bööt.bin").toUtf8(), 3, 40, 0);
    const QByteArray pkg = EncodePackage(true, {boot, Entry("app.bin", 1)}, 0xEFBEADDEu, "Release 1.2");
    Loaded l;
    Load(Write("v2.fwpkg", pkg), l);
    ASSERT_EQ(l.images.size(), 2);
    EXPECT_EQ(l.packageName, QStringLiteral("Release 1.2"));
    EXPECT_EQ(l.images[0].fileName, QStringLiteral("bööt.bin"));
    // A version-2 header takes 272 bytes and an entry 280, so the first image of two starts at 272
    // + 560 = 832 = 0x340. The second comes 40 image bytes and 16 padding bytes later, at 888 =
    // 0x378.
    EXPECT_EQ(l.images[0].fileIndex, QStringLiteral("0x%1").arg(272 + 2 * 280, 0, 16));
    EXPECT_EQ(l.images[0].fileSize, QStringLiteral("0x28"));
    EXPECT_EQ(l.images[0].burnAddr, QStringLiteral("0x0"));
    EXPECT_EQ(l.images[0].fileType, 3);
    EXPECT_EQ(l.images[1].fileIndex, QStringLiteral("0x%1").arg(272 + 2 * 280 + 40 + 16, 0, 16));
}

// Type 0 marks a loader. The expected order is as if each loader were put at the front in turn: L1
// goes before the entry already held, then L2 before L1. Other images follow the held entry in
// package order, and X with type 16 disappears without a warning.
TEST_F(FwpkgReaderTest, LoadersGoFirstInReverseOrderAndType16IsDropped)
{
    const QByteArray pkg = EncodePackage(
        false, {Entry("A", 1), Entry("L1", 0), Entry("B", 2), Entry("L2", 0), Entry("X", 16)});
    Loaded l;
    BinFileInfo held;
    held.fileName = QStringLiteral("held");
    l.images.append(held);
    Load(Write("p.fwpkg", pkg), l);
    EXPECT_EQ(Names(l.images), QStringList({"L2", "L1", "held", "A", "B"}));
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// Two loaders pass without a warning, as the test before shows; the third brings one, yet all
// three images stay in the list.
TEST_F(FwpkgReaderTest, ThreeLoadersWarnButKeepTheList)
{
    const QByteArray pkg = EncodePackage(true, {Entry("L1", 0), Entry("L2", 0), Entry("L3", 0)});
    Loaded l;
    Load(Write("p.fwpkg", pkg), l);
    EXPECT_EQ(l.images.size(), 3);
    EXPECT_EQ(warnings.Texts(), QStringList{g_stringClass->tooManyLoaders});
    EXPECT_TRUE(warnings.AllTitled(QStringLiteral("warning")));
}

// Each broken package gives exactly one warning and adds nothing.
TEST_F(FwpkgReaderTest, BrokenPackagesAreRefused)
{
    const QVector<RefEntry> three = {Entry("a", 1), Entry("b", 1), Entry("c", 1)};
    const QByteArray v1 = EncodePackage(false, three);
    const QByteArray v2 = EncodePackage(true, three);

    QByteArray tooMany = EncodePackage(true, {});
    // The count at offset 6 is one above the 255 that AcceptedEdgeCases loads. The CRC is left
    // unmatched on purpose: if it were checked first, the text would be the CRC error.
    PutLe(tooMany, 6, 256, 2);  // refused before the CRC is looked at
    QByteArray badCrc = v1;
    badCrc[4] = static_cast<char>(badCrc[4] ^ 1);
    QByteArray totalSizeChanged = v1;
    // Byte 9 belongs to the total size at offsets 8 to 11, so this shows that the CRC covers the
    // header field as well as the entries.
    totalSizeChanged[9] = static_cast<char>(totalSizeChanged[9] ^ 0x40);
    QByteArray nameChanged = v2;
    nameChanged[20] = 'x';
    QByteArray hugeImage = v2;
    // Sets the size field of the third entry, at 272 + 560 + 264 = 1096. In 32 bits an offset plus
    // 0xFFFFFFFF wraps to the offset minus one, so a bounds check that adds that way would miss
    // it.
    PutLe(hugeImage, 272 + 2 * 280 + 264, 0xFFFFFFFFu, 4);
    // With the CRC made to match again, the size check is what has to refuse the package.
    FixCrc(hugeImage, true);
    const QByteArray beyondBurnSize = EncodePackage(true, {Entry("a", 1), Entry("wide", 1, 0x2001)});
    QByteArray badMagic = v2;
    badMagic[3] = 0x00;

    // The cuts fall in different parts. The version-1 table ends at 12 + 3 * 52 = 168, so 100
    // bytes end inside the second entry; 272 + 280 keeps one of three version-2 entries; taking
    // off 16 + 5 removes the padding and 5 bytes of the last image. The last two cases have no
    // valid magic and are refused because of the .fwpkg name.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"256 entries", tooMany, g_stringClass->tooManyImages},
        {"table cut short", v1.left(100), fwpkg::CutShortText()},
        {"version 2 table cut short", v2.left(272 + 280), fwpkg::CutShortText()},
        {"last image cut short", v2.left(v2.size() - 16 - 5), fwpkg::CutShortText()},
        {"image size beyond the file", hugeImage, fwpkg::CutShortText()},
        {"header only, 10 bytes", v1.left(10), fwpkg::CutShortText()},
        {"CRC field changed", badCrc, g_stringClass->crcError},
        {"totalSize changed", totalSizeChanged, g_stringClass->crcError},
        {"package name changed", nameChanged, g_stringClass->crcError},
        {"image larger than its burn size", beyondBurnSize,
         QStringLiteral("Image \"wide\" is larger than its burn size.")},
        {"magic damaged", badMagic, QStringLiteral("broken.fwpkg is not a valid firmware package.")},
        {"named as a package, five bytes", "12345", QStringLiteral("broken.fwpkg is not a valid firmware package.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so a warning from one case is not counted in the next.
        WarningCapture local;
        Loaded l;
        const QString reason = LoadBurnFileWithReason(Write("broken.fwpkg", c.bytes), l.images, l.packageName,
                                                      l.useMemoryImage, l.memory);
        EXPECT_TRUE(l.images.isEmpty());
        EXPECT_EQ(l.packageName, QStringLiteral("unchanged"));
        EXPECT_EQ(local.Texts(), QStringList{c.text});
        EXPECT_EQ(reason, c.text);
    }
}

// Files that cannot be read give their reason to the caller that asks for it; only a file too large
// to burn also shows a warning.
TEST_F(FwpkgReaderTest, UnreadableFilesGiveTheirReason)
{
    Loaded l;
    EXPECT_EQ(LoadBurnFileWithReason(QString(), l.images, l.packageName, l.useMemoryImage, l.memory),
              QStringLiteral("No burn file is given."));
    const QString missing = dir.filePath("missing.fwpkg");
    EXPECT_TRUE(LoadBurnFileWithReason(missing, l.images, l.packageName, l.useMemoryImage, l.memory)
                    .startsWith(missing + QStringLiteral(" cannot be opened: ")));
    EXPECT_TRUE(warnings.Texts().isEmpty());

    const QString huge = Path("huge.bin");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(0x100000000LL));  // sparse: no 4 GiB written
    }
    const QString text = QStringLiteral("huge.bin is 4 GiB or larger: too large to burn.");
    EXPECT_EQ(LoadBurnFileWithReason(huge, l.images, l.packageName, l.useMemoryImage, l.memory), text);
    EXPECT_TRUE(l.images.isEmpty());
    EXPECT_EQ(warnings.Texts(), QStringList{text});
    // Below 4 GiB but more than the program holds in memory: refused for what it is, not read part way.
    ASSERT_TRUE(QFile(huge).resize(0x80000000LL));
    const QString held = QStringLiteral("huge.bin is too large to burn: it has 2147483648 bytes, and the program "
                                        "takes at most 2147479552 (just under 2 GiB).");
    EXPECT_EQ(LoadBurnFileWithReason(huge, l.images, l.packageName, l.useMemoryImage, l.memory), held);
    EXPECT_TRUE(l.images.isEmpty());
    // The fixture's capture keeps collecting, so the text from the 4 GiB load still stands before
    // the new one.
    EXPECT_EQ(warnings.Texts(), (QStringList{text, held}));
    QFile::remove(huge);
}

TEST_F(FwpkgReaderTest, AcceptedEdgeCases)
{
    {
        SCOPED_TRACE("no entries");
        Loaded l;
        Load(Write("empty.fwpkg", EncodePackage(false, {})), l);
        EXPECT_TRUE(l.images.isEmpty());
    }
    {
        SCOPED_TRACE("image bytes are not covered by the CRC");
        QByteArray pkg = EncodePackage(false, {Entry("a", 1)});
        // The image starts at 12 + 52 = 64, so this inverts its fourth byte. The CRC is not
        // recomputed, and the package must still load.
        pkg[12 + 52 + 3] = static_cast<char>(pkg[12 + 52 + 3] ^ 0xFF);
        Loaded l;
        Load(Write("img.fwpkg", pkg), l);
        EXPECT_EQ(l.images.size(), 1);
    }
    {
        SCOPED_TRACE("a full 32-byte version-1 name reads as 31 bytes");
        Loaded l;
        // 32 letters fill the name field and leave no room for a terminator; the last byte is not
        // taken as part of the name.
        Load(Write("long.fwpkg", EncodePackage(false, {Entry(QByteArray(32, 'n'), 1)})), l);
        ASSERT_EQ(l.images.size(), 1);
        EXPECT_EQ(l.images[0].fileName, QString(31, QLatin1Char('n')));
    }
    {
        SCOPED_TRACE("a loader runs from RAM: its size may exceed its burn size");
        Loaded l;
        // 0x3000 bytes against a burn size of 0x2000 would be refused for an image of another
        // type, as the "wide" case above shows.
        Load(Write("loader.fwpkg", EncodePackage(true, {Entry("L", 0, 0x3000), Entry("a", 1)})), l);
        EXPECT_EQ(Names(l.images), (QStringList{"L", "a"}));
    }
    {
        SCOPED_TRACE("255 entries");
        QVector<RefEntry> many;
        for (int i = 0; i < 255; ++i) {
            many.append(Entry(QByteArray::number(i), 1, 1));
        }
        Loaded l;
        Load(Write("many.fwpkg", EncodePackage(true, many)), l);
        EXPECT_EQ(l.images.size(), 255);
    }
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// These files are taken as one raw image instead of a damaged package. The cases mark the borders:
// a magic one below the accepted range, a count of 0xFFFF, and seven bytes, one too few to hold
// magic and count. The file is not named as a package, since five bytes under a .fwpkg name are
// refused in the test above.
TEST_F(FwpkgReaderTest, NonPackagesBecomeOnePlainImage)
{
    QByteArray belowRange = EncodePackage(true, {Entry("a", 1)}, 0xEFBEADCFu);
    QByteArray noPackageV1 = EncodePackage(false, {});
    PutLe(noPackageV1, 6, 0xFFFF, 2);
    QByteArray noPackageV2 = EncodePackage(true, {});
    PutLe(noPackageV2, 6, 0xFFFF, 2);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"five bytes", "12345"},
        {"magic just below version 2", belowRange},
        {"version-1 magic, count 0xFFFF", noPackageV1},
        {"version-2 magic, count 0xFFFF", noPackageV2},
        {"empty file", QByteArray()},
        {"seven bytes with a magic", EncodePackage(false, {}).left(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write("plain.bin", c.bytes);
        Loaded l;
        Load(path, l);
        ASSERT_EQ(l.images.size(), 1);
        const BinFileInfo& r = l.images[0];
        EXPECT_EQ(r.filePath, path);
        EXPECT_TRUE(r.fileName.isEmpty());
        EXPECT_EQ(r.fileIndex, QStringLiteral("0"));
        EXPECT_EQ(r.fileSize, QString::number(c.bytes.size()));
        EXPECT_EQ(r.burnAddr, QStringLiteral("0"));
        EXPECT_EQ(r.burnSize, QStringLiteral("0x200000"));
        EXPECT_EQ(r.fileType, 1);
        EXPECT_FALSE(l.useMemoryImage);
        EXPECT_EQ(l.memory.data, nullptr);
    }
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

TEST_F(FwpkgReaderTest, PlainImageSizeRules)
{
    const QString bin = Write("fw.bin", QByteArray(1000, 'x'));
    // For this chip type the burn size is the exact file size in decimal, without the 2 MiB
    // minimum used for chip type 3 below.
    g_currentChipTypeId = 28;
    Loaded mcu;
    Load(bin, mcu);
    ASSERT_EQ(mcu.images.size(), 1);
    EXPECT_EQ(mcu.images[0].burnSize, QStringLiteral("1000"));

    // A path holding ".hex" anywhere is read as Intel HEX: its size is its data's.
    const QByteArray hex = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    Loaded h;
    Load(Write("image.HEX.bin", hex), h);
    ASSERT_EQ(h.images.size(), 1);
    EXPECT_EQ(h.images[0].fileSize, QStringLiteral("16"));
    EXPECT_EQ(h.images[0].burnSize, QStringLiteral("16"));

    // Elsewhere a plain file's burn size is 2 MiB, or the file's size when it is larger: nobody gave it one,
    // and the boards that erase an image's burn size before they write it must erase all of the file.
    g_currentChipTypeId = 3;
    // 0x200000 is the last size that fits the 2 MiB minimum; one byte more makes the burn size
    // follow the file.
    for (const auto& [size, burnSize] : {std::pair{1000, "0x200000"}, {0x200000, "0x200000"},
                                         {0x200001, "0x200001"}, {0x300000, "0x300000"}}) {
        Loaded plain;
        Load(Write("plain.bin", QByteArray(size, 'p')), plain);
        ASSERT_EQ(plain.images.size(), 1);
        EXPECT_EQ(plain.images[0].fileSize, QString::number(size));
        EXPECT_EQ(plain.images[0].burnSize, QLatin1String(burnSize)) << size;
    }

    // Only the MCU family converts a HEX file into its image; any other would burn the file's text.
    Loaded refused;
    EXPECT_TRUE(LoadBurnFileWithReason(Write("fw.hex", hex), refused.images, refused.packageName,
                                       refused.useMemoryImage, refused.memory)
                    .contains(QStringLiteral("fw.hex is an Intel HEX file: this chip type burns binary images only")));
    EXPECT_TRUE(refused.images.isEmpty());
}

// An empty path, a missing file and a folder must leave the outputs as they were. The flag is set
// to true first, so a reader that resets it before opening the file would be caught.
TEST_F(FwpkgReaderTest, UnusablePathsChangeNothing)
{
    for (const QString& path : {QString(), dir.filePath("missing.fwpkg"), dir.path()}) {
        Loaded l;
        l.useMemoryImage = true;
        Load(path, l);
        EXPECT_TRUE(l.images.isEmpty());
        EXPECT_TRUE(l.useMemoryImage);
        EXPECT_EQ(l.packageName, QStringLiteral("unchanged"));
    }
    EXPECT_TRUE(warnings.Texts().isEmpty());
}

// ParseBurnBuffer applies the package rules to bytes in memory. Eight bytes hold magic and count,
// enough to be taken as a package, so they are reported as cut short. Bytes without a magic become
// one unnamed image even under a .fwpkg name, where loading from a file refuses them.
TEST_F(FwpkgReaderTest, HeldBytesParseLikeAFile)
{
    const QByteArray pkg = EncodePackage(true, {Entry("a", 1), Entry("L", 0)}, 0, "held");
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList names;
        QStringList warnings;
    } cases[] = {
        {"package", pkg, {"L", "a"}, {}},
        {"eight bytes with a magic", pkg.left(8), {}, {fwpkg::CutShortText()}},
        {"not a package", QByteArray("plain bytes"), {""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WarningCapture local;
        MemoryImage held;
        held.length = static_cast<uint32_t>(c.bytes.size());
        held.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(c.bytes.size())));
        std::memcpy(held.data, c.bytes.constData(), static_cast<size_t>(c.bytes.size()));
        QVector<BinFileInfo> images;
        QString name;
        ParseBurnBuffer(QStringLiteral("enc.fwpkg"), images, name, held);
        // The caller still owns the buffer after parsing. Names are compared after the free, so
        // the results must not point into it.
        std::free(held.data);
        EXPECT_EQ(Names(images), c.names);
        EXPECT_EQ(local.Texts(), c.warnings);
    }
    QVector<BinFileInfo> images;
    QString name;
    // No buffer at all is accepted too and gives a single image of size 0.
    ParseBurnBuffer(QStringLiteral("none.bin"), images, name, MemoryImage{});
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].fileSize, QStringLiteral("0"));
}

// The sizes 0x100 and 300 both come out as decimal text, while the start address keeps its
// hexadecimal form. An Image without SelectFile is skipped, one nested in a Group is found, and
// attribute order does not matter. New images go before the held one in document order.
TEST_F(FwpkgReaderTest, XmlBurnList)
{
    const QString path = Write("list.xml",
                               "<?xml version=\"1.0\"?>\n<Burn>\n"
                               "  <Image SelectFile=\"/fw/a.bin\" FileSize=\"0x100\" Start=\"0x8000\"/>\n"
                               "  <Image Name=\"skipped\" FileSize=\"12\"/>\n"
                               "  <Group><Image Start=\"0x10\" SelectFile=\"/fw/b.bin\" FileSize=\"300\"/></Group>\n"
                               "</Burn>\n");
    QVector<BinFileInfo> images;
    BinFileInfo held;
    held.fileName = QStringLiteral("held");
    images.append(held);
    ReadBurnFileXml(path, images);
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].filePath, QStringLiteral("/fw/a.bin"));
    EXPECT_EQ(images[0].fileSize, QStringLiteral("256"));
    EXPECT_EQ(images[0].burnSize, QStringLiteral("256"));
    EXPECT_EQ(images[0].burnAddr, QStringLiteral("0x8000"));
    EXPECT_EQ(images[0].fileIndex, QStringLiteral("0"));
    EXPECT_EQ(images[0].fileType, 1);
    EXPECT_EQ(images[1].filePath, QStringLiteral("/fw/b.bin"));
    EXPECT_EQ(images[1].fileSize, QStringLiteral("300"));
    EXPECT_EQ(images[2].fileName, QStringLiteral("held"));

    // A list that cannot be opened leaves the three images as they are.
    ReadBurnFileXml(dir.filePath("missing.xml"), images);
    EXPECT_EQ(images.size(), 3);
}

TEST_F(FwpkgReaderTest, LoaderProductType)
{
    // A loader at offset 100 of its file whose extension block says product type 5.
    QByteArray file(100, '\0');
    QByteArray head(28, '\0');
    // The number at offset 24 of the loader is where its extension block starts, counted from the
    // start of the loader. 28 head bytes and 36 zeros make up those 64, so the block lies at 100 +
    // 64 = 164 in the file and the product type at 164 + 44 = 208.
    PutLe(head, 24, 64, 4);
    QByteArray extension(48, '\0');
    extension[44] = 5;
    file += head + QByteArray(36, '\0') + extension;
    const QString withExt = Write("loader.bin", file);
    // A zero at offset 24 means there is no extension block. Such a loader is accepted for product
    // types 0 and 66 and refused for 5.
    QByteArray noExt(28, '\0');
    const QString plain = Write("plainloader.bin", noExt);

    BinFileInfo loader;
    loader.filePath = withExt;
    loader.fileIndex = QStringLiteral("0x64");
    loader.fileType = 0;
    EXPECT_TRUE(CheckFileProductType(loader, 5));
    EXPECT_FALSE(CheckFileProductType(loader, 6));

    BinFileInfo bare = loader;
    bare.filePath = plain;
    bare.fileIndex = QStringLiteral("0");
    EXPECT_TRUE(CheckFileProductType(bare, 0));
    EXPECT_TRUE(CheckFileProductType(bare, 66));
    EXPECT_FALSE(CheckFileProductType(bare, 5));

    BinFileInfo notLoader = loader;
    // An image that is not type 0 is refused, although its file holds the matching product type.
    notLoader.fileType = 1;
    EXPECT_FALSE(CheckFileProductType(notLoader, 5));

    BinFileInfo truncated = loader;
    // Keeps 20 of the 48 extension bytes, so the product type at byte 44 is cut off and the check
    // must fail.
    truncated.filePath = Write("short.bin", file.left(100 + 64 + 20));
    EXPECT_FALSE(CheckFileProductType(truncated, 5));
    BinFileInfo missing = loader;
    missing.filePath = dir.filePath("nope.bin");
    EXPECT_FALSE(CheckFileProductType(missing, 5));
}

TEST_F(FwpkgReaderTest, FilesExist)
{
    const QString a = Write("a.bin", "x");
    const QString gone = dir.filePath("gone.bin");
    // Starts with an entry to show that the list is appended to, not cleared. The result depends
    // on the given files alone: the first call succeeds although the list is not empty. A path
    // given twice is reported twice.
    QStringList missing{QStringLiteral("earlier")};
    EXPECT_TRUE(CheckFilesExist({a}, missing));
    EXPECT_FALSE(CheckFilesExist({a, gone, gone}, missing));
    EXPECT_EQ(missing, QStringList({"earlier", gone, gone}));
}
