// The DFU job list: every chip type and job kind, with the expected frames frozen from an independent
// CRC (dfuvectors.h).
#include "dfuvectors.h"

#include "controllers/dfu/dfujoblist.h"

#include <QHash>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A short name for the frozen vectors, which map a frame's name to its text in hex.
const QHash<QString, QString>& Vectors()
{
    return DfuVectors();
}

constexpr uint32_t kMagic = 0xF5E6D7C8;
// The magic that goes with chips 41 and 42 in these tests; the other chips use kMagic.
constexpr uint32_t kDeadbeef = 0xDEADBEEF;
// A job that sends no frame still takes its place in the list, as a newline. An empty text is a
// different result, which the automatic DFU case without reset expects for its final job.
const QString kNoFrame = QStringLiteral("\n");

// Addresses and sizes are passed as text, the way a row holds them, so the job builder's parsing
// is exercised too. The name repeats the path.
BinFileInfo Row(int type, const char* address, const char* size, const char* burnSize, const char* path)
{
    BinFileInfo r;
    r.fileType = type;
    r.burnAddr = QString::fromLatin1(address);
    r.fileSize = QString::fromLatin1(size);
    r.burnSize = QString::fromLatin1(burnSize);
    r.filePath = QString::fromLatin1(path);
    r.fileName = r.filePath;
    return r;
}

const BinFileInfo kLoader = Row(0, "0", "0x1234", "0x1234", "loader.bin");
// The burn size is one byte over 0x5000, so rounding up to 4096 gives 0x6000, the erase size in
// the name of the expected vector.
const BinFileInfo kApp = Row(1, "0x10000", "0x5000", "0x5001", "app.bin");
const BinFileInfo kApp2 = Row(1, "0x20000", "0x100", "0x100", "app2.bin");

// A job text: a vector's name, "\n" for the no-frame text, "" for an empty one.
QString Expected(const QString& job)
{
    if (job.isEmpty() || job == kNoFrame) {
        return job;
    }
    // A misspelt vector name fails here by name; otherwise value() would return an empty text,
    // which is also a valid expectation.
    EXPECT_TRUE(Vectors().contains(job)) << job.toStdString();
    return Vectors().value(job);
}

// One scenario: the rows and options that go in and everything expected to come out. jobs holds
// vector names that Expected turns into frames, and kinds and paths are keyed by job number, not
// by row number. ignoreStatusError stays unset when no loader row is present.
struct Case {
    const char* name;
    DfuJobOptions options;
    QMap<int, BinFileInfo> rows;
    QStringList jobs;
    QMap<int, int> kinds;
    QMap<int, QString> paths;
    std::optional<bool> ignoreStatusError;
};

// Fills in the options that most cases vary. autoBurn and onlyEraseAll keep their defaults, and
// the cases that need other values set them afterwards.
DfuJobOptions Options(int chip, uint32_t magic, int eraseMode, int dfuMode, bool reset = true, bool multiple = false)
{
    DfuJobOptions o;
    o.chipType = chip;
    o.frameMagic = magic;
    o.eraseMode = eraseMode;
    o.dfuMode = dfuMode;
    o.resetAfterBurn = reset;
    o.multipleBurn = multiple;
    return o;
}

TEST(DfuJobList, EveryRowTypeEraseModeAndFinalJobGivesItsFrameAndKind)
{
    // These three start from Options and change one switch each, so their cases differ from the
    // plain ones in that switch.
    DfuJobOptions noAutoBurn = Options(20, kMagic, 0, 1);
    noAutoBurn.autoBurn = false;
    DfuJobOptions onlyEraseAll = Options(20, kMagic, 0, 1);
    onlyEraseAll.onlyEraseAll = true;
    DfuJobOptions onlyEraseAllMode0 = Options(10, kMagic, 0, 0);
    onlyEraseAllMode0.onlyEraseAll = true;
    // Each row has its own path, so a job built from the wrong row shows up in the path
    // comparison.
    const QMap<int, BinFileInfo> allTypes = {
        {0, Row(2, "0x1000", "0x800", "0x800", "t2")},   {1, Row(3, "0", "0x800", "0", "t3")},
        {2, Row(4, "0", "0x900", "0", "t4")},            {3, Row(6, "0x3000", "0x800", "0x800", "t6")},
        {4, Row(7, "0", "0xA00", "0", "t7")},            {5, Row(14, "0x4000", "0x10", "0x10", "t14")},
        {6, Row(15, "0x5000", "0x10", "0x10", "t15")},   {7, Row(32, "0x6000", "0x10", "0x10", "t32")},
        {8, Row(33, "0x7000", "0x10", "0x10", "t33")},
    };
    const BinFileInfo type2 = Row(2, "0x1000", "0x800", "0x800", "t2");

    // In the kinds, 3 is the loader, 0 an image, 9 an image of file type 33 and 2 the final job.
    // Erase sizes are rounded up to 4096: 0x1001 gives 0x2000 and 0x1000 stays as it is, while
    // 0xF0FFFFFF is passed through unrounded.
    const std::vector<Case> cases = {
        {"chip 20: loader, application, plain DFU", Options(20, kMagic, 0, 0), {{0, kLoader}, {1, kApp}},
         {"loader_0x1234", "app_0x10000_0x5000_erase_0x6000", kNoFrame}, {{0, 3}, {1, 0}, {2, 2}},
         {{0, "loader.bin"}, {1, "app.bin"}, {2, ""}}, true},
        {"erase all: only the first image erases, everything", Options(20, kMagic, 1, 1), {{0, kApp}, {1, kApp2}},
         {"app_erase_all_first", "app2_0x20000_0x100_erase_0", "reset"}, {{0, 0}, {1, 0}, {2, 2}},
         {{0, "app.bin"}, {1, "app2.bin"}, {2, ""}}, std::nullopt},
        {"no erase; automatic DFU without reset leaves the final text empty", Options(36, kMagic, 2, 1, false),
         {{0, kApp}, {1, kApp2}}, {"app_0x10000_0x5000_erase_0", "app2_0x20000_0x100_erase_0", ""},
         {{0, 0}, {1, 0}, {2, 2}}, {{0, "app.bin"}, {1, "app2.bin"}, {2, ""}}, std::nullopt},
        {"burn sizes rounded up to 4096 below 0xF0FFFFFF; multiple burn switches",
         Options(37, kMagic, 0, 2, true, true),
         {{0, Row(1, "0", "0x1001", "0x1001", "a")}, {1, Row(1, "0", "0x1000", "0x1000", "b")},
          {2, Row(1, "0", "0x10", "0xF0FFFFFF", "c")}},
         {"size_0x1001_erase_0x2000", "size_0x1000_erase_0x1000", "size_f0ffffff_kept", "switch_1"},
         {{0, 0}, {1, 0}, {2, 0}, {3, 2}}, {{0, "a"}, {1, "b"}, {2, "c"}, {3, ""}}, std::nullopt},
        {"only erase all: the loader stays, the images give no job", onlyEraseAll,
         {{0, kLoader}, {1, kApp}, {2, kApp2}}, {"loader_0x1234", "erase_all"}, {{0, 3}, {1, 2}},
         {{0, "loader.bin"}, {1, ""}}, true},
        {"only erase all with the loader after an image row: its job keeps its kind and path", onlyEraseAll,
         {{0, kApp}, {1, kLoader}, {2, kApp2}}, {"loader_0x1234", "erase_all"}, {{0, 3}, {1, 2}},
         {{0, "loader.bin"}, {1, ""}}, true},
        {"only erase all in plain DFU still ends with the erase-all frame", onlyEraseAllMode0, {{0, kApp}},
         {"erase_all"}, {{0, 2}}, {{0, ""}}, std::nullopt},
        {"chip 10: the loader is the no-frame text", Options(10, kMagic, 0, 0), {{0, kLoader}, {1, kApp}},
         {kNoFrame, "app_0x10000_0x5000_erase_0x6000", kNoFrame}, {{0, 3}, {1, 0}, {2, 2}},
         {{0, "loader.bin"}, {1, "app.bin"}, {2, ""}}, false},
        {"automatic burn off: no final job", noAutoBurn, {{0, kApp}}, {"app_0x10000_0x5000_erase_0x6000"},
         {{0, 0}}, {{0, "app.bin"}}, std::nullopt},
        {"every file type; 33 waits the long erase time-out", Options(37, kMagic, 0, 1), allTypes,
         {"type2_mode0", "type3", "type4", "type6", "type7", "type14", "type15", "type32", "type33", "reset"},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 9}, {9, 2}},
         {{0, "t2"}, {1, "t3"}, {2, "t4"}, {3, "t6"}, {4, "t7"}, {5, "t14"}, {6, "t15"}, {7, "t32"}, {8, "t33"}, {9, ""}},
         std::nullopt},
        {"file type 2 in maintenance carries erase flag 2", Options(14, kMagic, 3, 1), {{0, type2}},
         {"type2_mode3", "reset"}, {{0, 0}, {1, 2}}, {{0, "t2"}, {1, ""}}, std::nullopt},
        {"file type 2 in erase-all mode is a 0x2DD2 frame", Options(35, kMagic, 1, 2), {{0, type2}},
         {"type2_mode1", "reset"}, {{0, 0}, {1, 2}}, {{0, "t2"}, {1, ""}}, std::nullopt},
        {"a missing row number is an empty row", Options(20, kMagic, 0, 1), {{0, kApp}, {2, kApp2}},
         {"app_0x10000_0x5000_erase_0x6000", "empty_row", "reset"}, {{0, 0}, {1, 0}, {2, 2}},
         {{0, "app.bin"}, {1, ""}, {2, ""}}, std::nullopt},
        {"chip 41: its own magic, but the loader frame keeps the DFU one", Options(41, kDeadbeef, 0, 1),
         {{0, kLoader}, {1, kApp}}, {"comdfu_loader_0x1234", "comdfu_app", "comdfu_reset"}, {{0, 3}, {1, 0}, {2, 2}},
         {{0, "loader.bin"}, {1, "app.bin"}, {2, ""}}, true},
        {"chip 42 in multiple burn", Options(42, kDeadbeef, 0, 1, true, true), {{0, kLoader}, {1, kApp}},
         {"comdfu_loader_0x1234", "comdfu_app", "comdfu_switch_1"}, {{0, 3}, {1, 0}, {2, 2}},
         {{0, "loader.bin"}, {1, "app.bin"}, {2, ""}}, true},
    };
    for (const Case& c : cases) {
        // Names the scenario in each failure below, since all of them share the same checks.
        SCOPED_TRACE(c.name);
        const DfuJobList list = BuildDfuJobList(c.rows, c.options);
        QStringList expected;
        for (const QString& job : c.jobs) {
            expected.append(Expected(job));
        }
        EXPECT_EQ(list.jobs, expected);
        EXPECT_EQ(list.kinds, c.kinds);
        EXPECT_EQ(list.filePaths, c.paths);
        EXPECT_EQ(list.ignoreStatusErrorAfterCompletion, c.ignoreStatusError);
        // One image row per job but the final one, in job order.
        EXPECT_EQ(list.images.size(), c.options.autoBurn ? list.jobs.size() - 1 : list.jobs.size());
        // With this option image rows give no job of their own, so the comparison of rows with
        // jobs is left out.
        if (c.options.onlyEraseAll) {
            continue;
        }
        for (auto it = list.images.cbegin(); it != list.images.cend(); ++it) {
            // The image kept for a job must be the row that job was made from, so both are looked
            // up by the same job number.
            EXPECT_EQ(it.value().filePath, c.paths.value(it.key()));
        }
    }
}

TEST(DfuJobList, TheLoaderOfEachDfuChipType)
{
    struct Chip {
        int chip;
        uint32_t magic;
        bool sendsFrame;
    };
    // Chips 10, 14 and 35 get a loader job without a frame; the other five get one with a frame.
    const Chip chips[] = {{10, kMagic, false}, {14, kMagic, false}, {35, kMagic, false}, {20, kMagic, true},
                          {36, kMagic, true},  {37, kMagic, true},  {41, kDeadbeef, true}, {42, kDeadbeef, true}};
    for (const Chip& c : chips) {
        SCOPED_TRACE(c.chip);
        const DfuJobList list = BuildDfuJobList({{0, kLoader}}, Options(c.chip, c.magic, 0, 1));
        ASSERT_EQ(list.jobs.size(), 2);
        // Chips 41 and 42 are held to the same loader vector as the rest although their magic
        // differs: the loader frame does not take the magic from the options.
        EXPECT_EQ(list.jobs[0], c.sendsFrame ? Vectors().value("loader_0x1234") : kNoFrame);
        EXPECT_EQ(list.kinds.value(0), 3);
        // The flag has a value in both cases. A loader row sets it, to true or false by chip,
        // whereas a list without a loader leaves it unset.
        EXPECT_EQ(list.ignoreStatusErrorAfterCompletion, std::optional<bool>(c.sendsFrame));
        // Unlike the loader, the reset frame follows the magic in the options.
        EXPECT_EQ(list.jobs[1], Vectors().value(c.magic == kMagic ? "reset" : "comdfu_reset"));
    }
}

// The raw bytes of a vector. An unknown name gives an empty array, so names have to match the
// table exactly.
QByteArray Bytes(const char* name)
{
    return QByteArray::fromHex(Vectors().value(QString::fromLatin1(name)).toLatin1());
}

TEST(DfuJobList, FramesTheBoardDoesNotAnswer)
{
    const QByteArray reset = Bytes("reset");
    const QByteArray resetComDfu = Bytes("comdfu_reset");
    const QByteArray switchOne = Bytes("switch_1");
    // Written out by hand: the magic, length 0x0C = 12, a code and a zero in the last four bytes,
    // low byte first. It has the form of a switch frame but must count as one the board answers.
    const QByteArray switchZero = QByteArray::fromHex("C8D7E6F50C001EE100000000");
    struct Row {
        int chip;
        bool multiple;
        QByteArray frame;
        bool noReply;
    };
    // The reset frame goes unanswered on chips 20, 36, 41 and 42, but is answered on 37 and 10. A
    // switch frame goes unanswered on chip 20 in multiple burn, not on chip 36. The last row adds
    // one byte to a reset frame, which is enough to stop it from matching. Expecting a reply that
    // does not come would make a burn wait for nothing.
    const Row rows[] = {
        {20, false, reset, true},      {36, false, reset, true},       {41, false, resetComDfu, true},
        {42, true, resetComDfu, true}, {37, false, reset, false},      {10, false, reset, false},
        {20, true, switchOne, true},   {20, false, switchOne, false},  {36, true, switchOne, false},
        {20, true, switchZero, false}, {20, false, reset + '\0', false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.chip << " " << r.frame.toHex().toStdString());
        EXPECT_EQ(IsNoReplyFrame(r.chip, r.multiple, reinterpret_cast<const uint8_t*>(r.frame.constData()),
                                 r.frame.size()),
                  r.noReply);
    }
    // Ties the builder to the vector, so the frames recognised above are the ones it produces.
    EXPECT_EQ(DfuResetFrame(kMagic), reset);
    // The length is that of a real frame, so it is the null pointer that has to be refused.
    EXPECT_FALSE(IsNoReplyFrame(20, false, nullptr, 12));
}

// The reset frame sends the board back to its application: it then takes no further frame.
TEST(DfuJobList, TheResetFrameIsToldFromEveryOtherFrame)
{
    const auto isReset = [](const QByteArray& frame) {
        return IsResetFrame(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
    };
    EXPECT_TRUE(isReset(Bytes("reset")));
    EXPECT_TRUE(isReset(Bytes("comdfu_reset")));
    // Any magic will do: a reset is recognised by the rest of the frame, so both families of chips
    // are covered by one check.
    EXPECT_TRUE(isReset(DfuResetFrame(0x12345678)));
    EXPECT_FALSE(isReset(Bytes("switch_1")));
    // The length must be exact: 11 and 13 bytes are both rejected, even though they share their
    // beginning with a reset frame.
    EXPECT_FALSE(isReset(Bytes("reset").left(11)));
    EXPECT_FALSE(isReset(Bytes("reset") + '\0'));
    EXPECT_FALSE(IsResetFrame(nullptr, 12));
}

TEST(DfuJobList, AFrameLongerThanTheTransferBlockIsRefusedNotSentAsZeros)
{
    const QByteArray frame = Bytes("app_0x10000_0x5000_erase_0x6000");  // 24 bytes
    QByteArray block;
    ASSERT_EQ(PlaceFrameInBlock(frame, 4096, block), 0);
    // The block is filled up to the transfer size with zeros after the frame: 24 bytes of frame
    // and 4072 of padding.
    EXPECT_EQ(block.size(), 4096);
    EXPECT_EQ(block.left(24), frame);
    EXPECT_EQ(block.mid(24), QByteArray(4096 - 24, '\0'));
    // A block of exactly the frame's length is accepted and gets no padding.
    ASSERT_EQ(PlaceFrameInBlock(frame, 24, block), 0);
    EXPECT_EQ(block, frame);
    EXPECT_EQ(PlaceFrameInBlock(frame, 16, block), -1);
    // The previous call left 24 bytes in the block. A refusal empties it, so a caller that
    // overlooks the -1 has no old frame to send.
    EXPECT_TRUE(block.isEmpty());
    EXPECT_EQ(PlaceFrameInBlock(frame, 0, block), -1);
    // The frame would fit here; it is the block size of 256 MiB that is refused.
    EXPECT_EQ(PlaceFrameInBlock(QByteArray(1, '\0'), 0x10000000, block), -1);
}

}  // namespace

// In erase-all mode each area the board keeps is erased whole by the first image sent to it: a side
// area's image (file types 14, 15 and 32) first must not use up the main flash's erase.
TEST(DfuJobList, EraseAllModeErasesTheMainFlashWithItsFirstImageWhateverComesBefore)
{
    // Two side areas come between the loader and the first main flash image, so a single flag for
    // the first image would be spent on type 14 and leave the main flash unerased.
    const QMap<int, BinFileInfo> rows = {{0, kLoader},
                                         {1, Row(14, "0x4000", "0x10", "0x10", "t14")},
                                         {2, Row(32, "0x6000", "0x10", "0x10", "t32")},
                                         {3, kApp},
                                         {4, kApp2}};
    const DfuJobList list = BuildDfuJobList(rows, Options(20, kMagic, 1, 1));
    // One entry for each of the five rows; the final reset job has none.
    ASSERT_EQ(list.work.size(), 5);
    QList<bool> whole;
    QList<int> areas;
    for (const ImageFlashWork& work : list.work) {
        whole << work.wholeChip;
        areas << work.area;
    }
    // The loader erases nothing whole. Types 14 and 32 each erase their own area, kApp erases the
    // main flash, and kApp2 must not, or it would wipe what kApp has just written.
    EXPECT_EQ(whole, (QList<bool>{false, true, true, true, false}));
    // Area 0 is the main flash, shared by both applications. The loader's entry also shows 0, yet
    // it does not count as that area's first image.
    EXPECT_EQ(areas, (QList<int>{0, 2, 4, 0, 0}));
}
