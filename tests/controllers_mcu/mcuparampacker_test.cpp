// The MCU parameter area image: known layouts, a python reference packer over many random layouts,
// decoding (round trip, short and long reads) and the file write.
#include "common/test_support.h"
#include "controllers/mcu/mcuparampacker.h"
#include "param_oracle.h"

#include <QDir>
#include <QFile>
#include <random>

namespace {

// Builds small parameter layouts and checks how McuParamArea packs, decodes and writes them. A
// layout's order is its bit order: the first field takes the lowest bits of the first byte, and
// later fields follow without gaps. Packing is held against hand-worked images and, for random
// layouts, against a separate python packer. The decode round trip takes its input from Pack, so a
// packing error can show up there as well. The tests share no state, so their order does not
// matter.
ParameterInfo Field(int width, uint32_t value, const QString& name = QString())
{
    ParameterInfo e;
    e.name = name;
    e.bitWidth = width;
    e.value = value;
    return e;
}

QList<ParameterInfo> Fields(const QList<QPair<int, uint32_t>>& layout)
{
    QList<ParameterInfo> list;
    for (const auto& f : layout) {
        list.append(Field(f.first, f.second));
    }
    return list;
}

// One hand-worked row: the layout holds width and value pairs from the lowest bit up, and hex
// gives the expected bytes in image order, lowest byte first.
struct KnownImage {
    const char* what;
    QList<QPair<int, uint32_t>> layout;
    int totalBits;
    const char* hex;
};

TEST(McuParamPack, KnownImages)
{
    // In the first row 0x5 fills bits 0 to 3 and 0xA3 bits 4 to 11, which makes 0xA35, stored as
    // 35 0a. In the 40-bit row, bits 32 to 39 start again at bit 0 of the value, so a5 returns in
    // the fifth byte.
    const QList<KnownImage> cases = {
        {"two fields in 12 bits", {{4, 0x5}, {8, 0xA3}}, 12, "350a"},
        {"three fields, one word half", {{4, 1}, {4, 2}, {8, 3}}, 16, "2103"},
        {"12 bits leave the top of byte 2 clear", {{4, 0xF}, {8, 0xFF}}, 12, "ff0f"},
        {"a full word", {{32, 0xDEADBEEF}}, 32, "efbeadde"},
        {"a value wider than its field keeps its low bits", {{4, 0xFF}, {4, 0}}, 8, "0f"},
        {"a field wider than 32 repeats the value's bits", {{40, 0xA5}}, 40, "a5000000a5"},
        {"fields past the area's bits are dropped", {{8, 0xFF}, {8, 0xFF}, {8, 0xFF}}, 12, "ff0f"},
        {"a negative width takes no bits", {{-3, 0x7}, {8, 0x81}}, 8, "81"},
        {"an empty area", {{8, 0xFF}}, 0, ""},
        {"a negative area", {{8, 0xFF}}, -8, ""},
        {"a field straddling two words", {{28, 0}, {8, 0xC3}}, 36, "000000300c"},
    };
    for (const KnownImage& c : cases) {
        EXPECT_EQ(McuParamArea::Pack(Fields(c.layout), c.totalBits).toHex(), QByteArray(c.hex)) << c.what;
    }
}

TEST(McuParamPack, TotalBitsAndImageSize)
{
    // Zero and negative widths must add nothing: 4 + 8 = 12, where a plain sum would give 10.
    EXPECT_EQ(McuParamArea::TotalBits(Fields({{4, 0}, {8, 0}, {-2, 0}, {0, 0}})), 12);
    // Sizes round up to whole bytes, so 17 bits need a third byte for a single bit.
    EXPECT_EQ(McuParamArea::ImageSize(12), 2);
    EXPECT_EQ(McuParamArea::ImageSize(16), 2);
    EXPECT_EQ(McuParamArea::ImageSize(17), 3);
    EXPECT_EQ(McuParamArea::ImageSize(0), 0);
    EXPECT_EQ(McuParamArea::ImageSize(-1), 0);
}

// Random layouts (widths 0 to 40, areas shorter than, equal to and longer than the fields) against
// the reference packer.
TEST(McuParamPack, MatchesReferencePacker)
{
    // A fixed seed keeps the layouts the same from run to run, so a reported case number can be
    // looked up again.
    std::mt19937 random(20260328);
    std::uniform_int_distribution<int> fieldCount(0, 12);
    std::uniform_int_distribution<int> width(0, 40);
    std::uniform_int_distribution<uint32_t> value(0, UINT32_MAX);
    std::uniform_int_distribution<int> slack(-20, 20);
    QList<mcutest::PackCase> cases;
    for (int n = 0; n < 300; ++n) {
        mcutest::PackCase c;
        const int count = fieldCount(random);
        for (int i = 0; i < count; ++i) {
            c.entries.append(Field(width(random), value(random)));
        }
        const int sum = McuParamArea::TotalBits(c.entries);
        // Every third case fits its fields exactly; the others run up to 20 bits short, which cuts
        // fields off, or long, which leaves padding. The clamp keeps a short layout from getting a
        // negative area.
        c.totalBits = n % 3 == 0 ? sum : std::max(0, sum + slack(random));
        cases.append(c);
    }
    const QList<QByteArray> expected = mcutest::OraclePack(cases);
    // OraclePack answers any failure with an empty list, so this stops the test before the loop
    // indexes into it.
    ASSERT_EQ(expected.size(), cases.size()) << "the reference packer did not run";
    for (int n = 0; n < cases.size(); ++n) {
        EXPECT_EQ(McuParamArea::Pack(cases.at(n).entries, cases.at(n).totalBits).toHex(), expected.at(n).toHex())
            << "case " << n;
    }
}

TEST(McuParamDecode, RoundTripOfRandomLayouts)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> width(0, 32);
    std::uniform_int_distribution<uint32_t> value(0, UINT32_MAX);
    for (int n = 0; n < 200; ++n) {
        QList<ParameterInfo> written;
        for (int i = 0; i < 1 + n % 10; ++i) {
            written.append(Field(width(random), value(random)));
        }
        const QByteArray image = McuParamArea::Pack(written, McuParamArea::TotalBits(written));
        QList<ParameterInfo> read = written;
        // Both members get filler values that differ from each other, so a field that Decode
        // skips, or a read value it fails to copy, shows up in the comparison.
        for (ParameterInfo& e : read) {
            e.value = 0x5A5A5A5A;
            e.readValue = 0x12345678;
        }
        ASSERT_EQ(McuParamArea::Decode(image, read, true), written.size());
        for (int i = 0; i < written.size(); ++i) {
            const int w = written.at(i).bitWidth;
            // Pack keeps only a field's low bits, so the written value is masked before comparing.
            // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined; width
            // 0 gives mask 0.
            const uint32_t mask = w >= 32 ? UINT32_MAX : (1U << w) - 1U;
            EXPECT_EQ(read.at(i).value, written.at(i).value & mask) << "layout " << n << " field " << i;
            EXPECT_EQ(read.at(i).readValue, read.at(i).value);
        }
    }
}

// A 12-bit area comes back as 2 bytes: both fields are decoded although no whole 32-bit word arrived.
TEST(McuParamDecode, AreaShorterThanAWord)
{
    QList<ParameterInfo> list = Fields({{4, 0}, {8, 0}});
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("350a"), list, false), 2);
    EXPECT_EQ(list.at(0).value, 0x5U);
    EXPECT_EQ(list.at(1).value, 0xA3U);
    EXPECT_EQ(list.at(0).readValue, 0U) << "read values are left alone unless asked";
}

TEST(McuParamDecode, ShortLongAndEmptyReads)
{
    // Three bytes for four 8-bit fields: the fourth keeps its value.
    QList<ParameterInfo> list = Fields({{8, 0}, {8, 0}, {8, 0}, {8, 0x77}});
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("010203"), list, true), 3);
    EXPECT_EQ(list.at(2).value, 3U);
    EXPECT_EQ(list.at(3).value, 0x77U);
    EXPECT_EQ(list.at(3).readValue, 0U);

    // A field only partly covered keeps its value too.
    QList<ParameterInfo> partial = Fields({{4, 0}, {8, 0x66}});
    // The byte 3f holds the first field's F and only four of the second field's eight bits. Decode
    // counts complete fields, hence 1.
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("3f"), partial, true), 1);
    EXPECT_EQ(partial.at(0).value, 0xFU);
    EXPECT_EQ(partial.at(1).value, 0x66U);

    // Surplus bytes are ignored.
    QList<ParameterInfo> one = Fields({{8, 0}});
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("a1b2c3d4e5f6"), one, true), 1);
    EXPECT_EQ(one.at(0).value, 0xA1U);

    QList<ParameterInfo> none = Fields({{8, 0x11}});
    EXPECT_EQ(McuParamArea::Decode(QByteArray(), none, true), 0);
    EXPECT_EQ(none.at(0).value, 0x11U);

    QList<ParameterInfo> empty;
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("ffff"), empty, true), 0);
}

TEST(McuParamDecode, FieldAcrossAWordBoundaryAndZeroWidth)
{
    // The last field starts at bit 28: its low digit 3 is the top half of byte 3 (30) and its high
    // digit C the bottom half of byte 4 (0c). The zero-width field between them takes no bits but
    // still counts towards the result of 3.
    QList<ParameterInfo> list = Fields({{28, 0}, {0, 9}, {8, 0}});
    EXPECT_EQ(McuParamArea::Decode(QByteArray::fromHex("000000300c"), list, false), 3);
    EXPECT_EQ(list.at(1).value, 0U) << "a field of no bits decodes as 0";
    EXPECT_EQ(list.at(2).value, 0xC3U);
}

TEST(McuParamFile, WritesAndReplacesWhole)
{
    testsupport::TempAppDir dir;
    const QString path = dir.path() + QStringLiteral("/area.bin");
    ASSERT_TRUE(McuParamArea::WriteImageFile(path, QByteArray::fromHex("0102030405")));
    // The second image is shorter on purpose: overwriting in place without truncating would leave
    // 030405 behind it.
    ASSERT_TRUE(McuParamArea::WriteImageFile(path, QByteArray::fromHex("2103")));
    EXPECT_EQ(testsupport::ReadAll(path).toHex(), QByteArray("2103"));
}

TEST(McuParamFile, UnwritableTargetIsReportedAndLeavesNothingBehind)
{
    testsupport::TempAppDir dir;
    QString error;
    EXPECT_FALSE(McuParamArea::WriteImageFile(dir.path() + QStringLiteral("/missing/area.bin"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(McuParamArea::WriteImageFile(dir.path(), "x", &error)) << "a folder is no file";
    // Looks for a partial or temporary file that a failed write might have left in the folder
    // itself.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
