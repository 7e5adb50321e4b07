/*
 * Feeds written-out package descriptions to ParsePackageIni and checks the result code and the job
 * it fills. A description is a text of KEY=value lines in which INI_CRC_SUM holds a CRC over the
 * raw bytes before it, followed by a PARTITIONS line. The fixture writes each text to a scratch
 * folder and parses it into one job that lives for the whole test, so a second parse also shows
 * what the first left behind. The last tests cover deriving the description's path from the
 * image's and trimming line ends.
 */
#include "upgrade_test_support.h"

#include "app/upgrade/packagedescription.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace UpgradeDlgClass;
using upgradetest::SignedDescription;
using upgradetest::StandardDescription;
using upgradetest::StandardHead;

namespace {

// Entries are separated by "|", and an entry has three fields: name, address range and kind.
const QByteArray kPartitions = "boot,0x0-0x10000,cover|app,0x10000-0x80000,keep";

// The check matters because a pattern that is not found would leave the text unchanged, and the
// case would then test the unmodified description.
QByteArray Replaced(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

// Drops the lines that start with the key, leaving the order of the others as it was.
QList<QByteArray> HeadWithout(const QByteArray& key)
{
    QList<QByteArray> head = StandardHead();
    head.erase(std::remove_if(head.begin(), head.end(), [&key](const QByteArray& l) { return l.startsWith(key); }),
               head.end());
    return head;
}

// The covered text ends 12 bytes into whatever line follows FIRMWARE_CRC_SUM.
QByteArray DescriptionWithLineBetween()
{
    QByteArray text;
    for (const QByteArray& line : StandardHead()) {
        text += line + "\n";
    }
    const QByteArray between = "COMMENT=abcdefghijklmnop\n";
    // The covered part of the extra line is "COMMENT=abcd". In the usual layout the 12 bytes are
    // "INI_CRC_SUM=", which has exactly that length, so there the text ends just before the
    // digits.
    const QByteArray covered = text + between.left(12);
    text += between;
    text += "INI_CRC_SUM=" + QByteArray::number(upgradetest::ReferenceCrc32(covered)) + "\n";
    return text + "PARTITIONS=" + kPartitions + "\n";
}

class PackageDescriptionTest : public ::testing::Test {
protected:
    // The default name is the same for each call, so a later description overwrites the earlier
    // one within a test.
    QByteArray Write(const QByteArray& content, const QString& name = QStringLiteral("fw.ini"))
    {
        const QString path = dir_.filePath(name);
        upgradetest::WriteFile(path, content);
        return path.toUtf8();
    }
    int Parse(const QByteArray& content)
    {
        return ParsePackageIni(Write(content), job_);
    }

    QTemporaryDir dir_;
    UpgradeJob job_;
};

// One row of the table below; the name is printed when its result differs.
struct ParseCase {
    const char* name;
    QByteArray content;
    int expected;
};

}  // namespace

TEST_F(PackageDescriptionTest, SelfCheckAndFieldTable)
{
    const QByteArray good = StandardDescription(kPartitions);
    const QByteArray goodCrlf = StandardDescription(kPartitions, "\r\n");
    // Start of the check line, used below to cut the text before it, to cut right after its "="
    // (12 bytes on), and to swap the whole line.
    const int iniAt = good.indexOf("INI_CRC_SUM=");
    // The rows separate two failures. A text that has its keys but the wrong bytes, even one
    // changed line end, gives kDescriptionBadCrc, as does 99999999999, which does not fit in 32
    // bits. A missing key, an empty value or an indented key gives kDescriptionMalformed, and this
    // comes first: the last two also change covered bytes. A change in PARTITIONS passes, since
    // that line follows the check value.
    const ParseCase cases[] = {
        {"good LF", good, kDescriptionOk},
        {"good CRLF", goodCrlf, kDescriptionOk},
        {"INI_CRC_SUM after a line in between", DescriptionWithLineBetween(), kDescriptionOk},
        {"byte flipped inside the covered text", Replaced(good, "fw.bin", "fw.bim"), kDescriptionBadCrc},
        {"CRLF file read as LF", Replaced(goodCrlf, "PCB_VERSION=B\r\n", "PCB_VERSION=B\n"), kDescriptionBadCrc},
        {"change after the covered text", Replaced(good, "keep", "kept"), kDescriptionOk},
        {"check value too large", Replaced(good, good.mid(iniAt, good.indexOf('\n', iniAt) - iniAt),
                                           "INI_CRC_SUM=99999999999"), kDescriptionBadCrc},
        {"missing IMAGE_NAME", SignedDescription(HeadWithout("IMAGE_NAME"), {}), kDescriptionMalformed},
        {"missing IMAGE_SIZE", SignedDescription(HeadWithout("IMAGE_SIZE"), {}), kDescriptionMalformed},
        {"missing PACKAGE_ID", SignedDescription(HeadWithout("PACKAGE_ID"), {}), kDescriptionMalformed},
        {"missing PRODUCT_ID", SignedDescription(HeadWithout("PRODUCT_ID"), {}), kDescriptionMalformed},
        {"missing FIRMWARE_VERSION", SignedDescription(HeadWithout("FIRMWARE_VERSION"), {}), kDescriptionMalformed},
        {"missing PCB_VERSION", SignedDescription(HeadWithout("PCB_VERSION"), {}), kDescriptionMalformed},
        {"missing FIRMWARE_CRC_SUM", SignedDescription(HeadWithout("FIRMWARE_CRC_SUM"), {}), kDescriptionMalformed},
        {"missing INI_CRC_SUM", good.left(iniAt), kDescriptionMalformed},
        {"empty value", Replaced(good, "PCB_VERSION=B", "PCB_VERSION="), kDescriptionMalformed},
        {"key after leading spaces", Replaced(good, "IMAGE_NAME=", "  IMAGE_NAME="), kDescriptionMalformed},
        {"truncated after INI_CRC_SUM=", good.left(iniAt + 12), kDescriptionMalformed},
        {"truncated in the head", good.left(40), kDescriptionMalformed},
        {"empty file", QByteArray(), kDescriptionMalformed},
        {"covered text beyond 2049 bytes",
         SignedDescription(QList<QByteArray>{QByteArray(2100, 'X')} + StandardHead(), {}), kDescriptionMalformed},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parse(c.content), c.expected) << c.name;
    }
    // An empty path and a path without a file behind it have different codes, so a caller can tell
    // "nothing chosen" from "cannot open".
    EXPECT_EQ(ParsePackageIni(QByteArray(), job_), kDescriptionNoPath);
    EXPECT_EQ(ParsePackageIni(dir_.filePath(QStringLiteral("absent.ini")).toUtf8(), job_), kDescriptionCannotOpen);
}

TEST_F(PackageDescriptionTest, IdentityValuesAreReadAndCut)
{
    ASSERT_EQ(Parse(StandardDescription(kPartitions)), kDescriptionOk);
    EXPECT_EQ(job_.packageId, QByteArray("PKG-0001"));
    EXPECT_EQ(job_.productId, QByteArray("PROD-42"));

    // Both ids have 26 letters and are cut to 22 and 20, the widths of their datagram fields,
    // without an error.
    const QByteArray longIds =
        SignedDescription(StandardHead("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"), {});
    ASSERT_EQ(Parse(longIds), kDescriptionOk);
    EXPECT_EQ(job_.packageId, QByteArray("ABCDEFGHIJKLMNOPQRSTUV"));
    EXPECT_EQ(job_.productId, QByteArray("abcdefghijklmnopqrst"));
}

TEST_F(PackageDescriptionTest, PartitionEntriesFillTheirSlots)
{
    const QByteArray twenty = "ABCDEFGHIJKLMNOPQRST";
    // An entry keeps its position even when it is faulty, so the slot index below equals its place
    // in this text: "two,fields" uses up slot 2, and the 21-byte name slot 4. Addresses are
    // hexadecimal with or without 0x, so 10000 reads as 0x10000. The closing "|" names no further
    // slot.
    const QByteArray partitions = "boot,0x0-0x10000,cover|app,10000-80000,keep|two,fields|" + twenty +
                                  ",0x1-0x2,cover|" + twenty + "U,0x1-0x2,cover|noRange,0x10,cover|" +
                                  "big,0x1FFFFFFFF-zz,COVER|" + QByteArray("分区") + ",0x20-0x30,cover|";
    ASSERT_EQ(Parse(StandardDescription(partitions)), kDescriptionOk);
    const PartitionTable& t = job_.partitions;

    EXPECT_EQ(t[0].Name(), QByteArray("boot"));
    EXPECT_EQ(t[0].start, 0u);
    EXPECT_EQ(t[0].end, 0x10000u);
    EXPECT_EQ(t[0].kind, kPartitionKindCover);
    EXPECT_EQ(t[1].Name(), QByteArray("app"));
    EXPECT_EQ(t[1].start, 0x10000u);
    EXPECT_EQ(t[1].end, 0x80000u);
    EXPECT_EQ(t[1].kind, kPartitionKindOther);
    EXPECT_FALSE(t[2].IsNamed()) << "two fields leave the slot empty";
    EXPECT_EQ(t[3].Name(), twenty) << "a 20-byte name is kept without terminator";
    EXPECT_EQ(t[3].start, 1u);
    EXPECT_FALSE(t[4].IsNamed()) << "a 21-byte name empties the slot";
    // The range of the refused entry is dropped together with its name; its 0x1 would show here
    // otherwise.
    EXPECT_EQ(t[4].start, 0u);
    EXPECT_EQ(t[5].Name(), QByteArray("noRange"));
    EXPECT_EQ(t[5].kind, 0u) << "no address range: the rest stays zero";
    EXPECT_EQ(t[6].start, 0u) << "over 32 bits reads as 0";
    EXPECT_EQ(t[6].end, 0u);
    EXPECT_EQ(t[6].kind, kPartitionKindOther) << "only exactly \"cover\" covers";
    EXPECT_EQ(t[7].Name(), QByteArray("分区"));
    for (size_t i = 8; i < t.size(); ++i) {
        EXPECT_FALSE(t[i].IsNamed()) << "slot " << i;
    }
}

TEST_F(PackageDescriptionTest, ExtraPartitionsAreIgnoredAndReparsingClears)
{
    // Forty entries for 32 slots: p0 to p31 are stored, p32 to p39 are passed over, and the parse
    // still succeeds.
    QByteArray many;
    for (int i = 0; i < 40; ++i) {
        many += "p" + QByteArray::number(i) + ",0-1,x|";
    }
    ASSERT_EQ(Parse(StandardDescription(many)), kDescriptionOk);
    EXPECT_EQ(job_.partitions[31].Name(), QByteArray("p31"));

    // Parsed into the same job, so slots 1 to 31 must be emptied by the parse itself. Otherwise
    // partitions of the previous package would stay in the table.
    ASSERT_EQ(Parse(StandardDescription("only,0x0-0x100,cover")), kDescriptionOk);
    EXPECT_EQ(job_.partitions[0].Name(), QByteArray("only"));
    for (size_t i = 1; i < job_.partitions.size(); ++i) {
        EXPECT_FALSE(job_.partitions[i].IsNamed()) << "slot " << i << " kept from the first description";
    }
}

TEST(PackageDescriptionPath, MakeIniPathTable)
{
    // The extension is looked for after the last slash only, so the dot in "/dir.v2/image" does
    // not count, and of two extensions the last is replaced. The longest accepted path here has
    // 2044 bytes, which makes 2048 with ".ini"; one byte more is refused.
    const struct {
        QByteArray image;
        int result;
        QByteArray description;
    } cases[] = {
        {"fw.bin", kDescriptionOk, "fw.ini"},
        {"/images/package.tar.bz2", kDescriptionOk, "/images/package.tar.ini"},
        {"/images/image", kDescriptionOk, "/images/image.ini"},
        {"/dir.v2/image", kDescriptionOk, "/dir.v2/image.ini"},
        {"/images/a.gz", kDescriptionOk, "/images/.ini"},
        {"a.b", kDescriptionOk, ".ini"},
        {"", kDescriptionNoPath, ""},
        {"/" + QByteArray(2044, 'x'), kDescriptionPathTooLong, ""},
        {"/" + QByteArray(2043, 'x'), kDescriptionOk, "/" + QByteArray(2043, 'x') + ".ini"},
    };
    for (const auto& c : cases) {
        // Starts with old content to show that the output is emptied when the call fails.
        QByteArray description = "stale";
        EXPECT_EQ(MakeIniPath(c.image, description), c.result) << c.image.left(40).constData();
        EXPECT_EQ(description, c.description) << c.image.left(40).constData();
    }
}

TEST(PackageDescriptionPath, TrimLineEndTable)
{
    // One "\n" is removed, together with a "\r" directly before it. A "\r" without "\n" stays, and
    // so does the first of two line feeds.
    const QPair<QByteArray, QByteArray> cases[] = {
        {"a\r\n", "a"}, {"a\n", "a"}, {"a\r", "a\r"}, {"a", "a"}, {"\n\n", "\n"}, {"", ""}};
    for (const auto& c : cases) {
        QByteArray line = c.first;
        TrimLineEnd(line);
        EXPECT_EQ(line, c.second);
    }
}
