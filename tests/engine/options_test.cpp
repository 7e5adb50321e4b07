// Options and accessors: defaults per chip type, the image-list accessors and the address gaps.
#include "testctrl.h"

#include "common/test_support.h"

using enginetest::TestCtrl;

namespace {

// The expected sizes and counts are written out per chip type, so a change to one default fails
// here with that chip type in the message.
TEST(Options, DefaultsDependOnTheChipType)
{
    testsupport::TempAppDir appDir;
    struct Row {
        int chipType;
        int packageSize;
        int stations;
        int perLine;
    };
    // Types 3, 16 and 40 all map to the Wi-Fi family in the factory test, yet 3 expects 20
    // stations at 10 per line and the other two 16 at 8, so the family alone does not settle these
    // defaults.
    for (const Row r : {Row{3, 1024, 20, 10}, Row{6, 4096, 8, 4}, Row{9, 4096, 8, 4}, Row{11, 4096, 8, 4},
                        Row{20, 1024, 4, 8}, Row{36, 1024, 4, 8}, Row{16, 1024, 16, 8}, Row{40, 1024, 16, 8}}) {
        TestCtrl ctrl(r.chipType);
        EXPECT_EQ(ctrl.packageSize, r.packageSize) << r.chipType;
        EXPECT_EQ(ctrl.GetYmodemPackageSize(), 1024) << r.chipType;
        EXPECT_EQ(ctrl.GetBurnNum(), r.stations) << r.chipType;
        EXPECT_EQ(ctrl.GetOneLineNum(), r.perLine) << r.chipType;
    }
    TestCtrl ctrl;
    EXPECT_TRUE(ctrl.GetForceReadFlag());
    EXPECT_EQ(ctrl.GetForceReadTime(), 10);
    EXPECT_EQ(ctrl.GetComNum(), -1);
    EXPECT_EQ(ctrl.GetConnectInterval(), 10);
    EXPECT_EQ(ctrl.GetConnectTimeout(), 60000);
    EXPECT_EQ(ctrl.GetConfirmConnectSleepTimeout(), 100);
    EXPECT_EQ(ctrl.GetConfirmConnectWaitTimeout(), 200);
    EXPECT_EQ(ctrl.GetBootMode(), 1);
    EXPECT_EQ(ctrl.GetStageIndex(), 2);
    EXPECT_EQ(ctrl.GetStageCtrls()[0], nullptr);
    EXPECT_EQ(ctrl.GetStageCtrls()[1], nullptr);
    EXPECT_EQ(ctrl.GetIpAddress(), QStringLiteral("0"));
    int values[5] = {};
    ctrl.GetComParams(values[0], values[1], values[2], values[3], values[4]);
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{115200, 8, 1, 0, 0}));
}

TEST(Options, SerialParametersKeepTheirOrder)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    // The five values all differ, so swapping two of them anywhere between setter and getter fails
    // the comparison below.
    EXPECT_EQ(ctrl.SetComParams(921600, 7, 2, 3, 1), 1);
    int v[5] = {};
    ctrl.GetComParams(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{921600, 7, 2, 3, 1}));
    // Only the first value differs from the set given to SetComParams. An arm getter that read the
    // other port's settings would return 921600 here instead of 9600.
    ctrl.SetRoboticArmComParams(9600, 7, 2, 3, 1);
    ctrl.GetRoboticArmComParams(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{9600, 7, 2, 3, 1}));
    // One call moves both sizes. They can differ before it: type 6 starts with a package size of
    // 4096 and a Ymodem size of 1024.
    ctrl.SetPackageSize(8192);
    EXPECT_EQ(ctrl.packageSize, 8192);
    EXPECT_EQ(ctrl.GetYmodemPackageSize(), 8192);
}

TEST(Options, BusyStates)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    // The loop runs past both ends of the busy ranges. Within it, -1, 0, 7, 8, 30 and 31 must
    // count as idle.
    for (int s = -1; s <= 31; ++s) {
        ctrl.SetState(s);
        const bool busy = (s >= 1 && s <= 6) || (s >= 9 && s <= 29);
        EXPECT_EQ(ctrl.IsBusy(), busy) << s;
    }
}

TEST(ImageList, CurrentFileTypeAndPath)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    // With no files set, type 10 and an empty path are the answer for having no current image.
    EXPECT_EQ(ctrl.GetCurrentFileType(), 10);
    EXPECT_EQ(ctrl.GetCurrentFilePath(), QString());
    ctrl.SetFilePath(0, QStringLiteral("/a"));
    ctrl.SetFilePath(2, QStringLiteral("/c"));
    // The keys 0, 2 and 5 leave holes on purpose, so an index below the number of jobs can still
    // have no entry.
    ctrl.fileTypeMap = {{0, 3}, {2, 9}, {5, 6}};
    ctrl.currentImageIndex = 0;
    EXPECT_EQ(ctrl.GetCurrentFileType(), 3);
    EXPECT_EQ(ctrl.GetCurrentFilePath(), QStringLiteral("/a"));
    ctrl.currentImageIndex = 1;  // no entry: type 0, empty path, and the maps do not grow
    EXPECT_EQ(ctrl.GetCurrentFileType(), 0);
    EXPECT_EQ(ctrl.GetCurrentFilePath(), QString());
    // A lookup that inserts a missing key would have added index 1 and made this 4.
    EXPECT_EQ(ctrl.fileTypeMap.size(), 3);
    ctrl.currentImageIndex = 3;  // past the number of jobs
    EXPECT_EQ(ctrl.GetCurrentFileType(), 10);
    EXPECT_EQ(ctrl.GetCurrentFilePath(), QString());
}

TEST(ImageList, NextFilePathCycles)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    // An empty list must give an empty path, not an error, because there is nothing to cycle
    // through.
    EXPECT_EQ(ctrl.NextFilePath(), QString());
    ctrl.SetFilePath(0, QStringLiteral("/a"));
    ctrl.SetFilePath(1, QStringLiteral("/b"));
    QStringList got;
    // Five calls over two files pass the end of the list twice, which shows that the cycle
    // restarts at the first file each time.
    for (int i = 0; i < 5; ++i) {
        got << ctrl.NextFilePath();
    }
    EXPECT_EQ(got, (QStringList{"/a", "/b", "/a", "/b", "/a"}));
}

TEST(ImageList, CurrentFileTakesNameAndSizeFromDisk)
{
    testsupport::TempAppDir appDir;
    TestCtrl ctrl;
    const QString path = appDir.writeFile(QStringLiteral("img/fw.bin"), QByteArray(5000, 'x'));
    ctrl.SetCurrentFile(path);
    EXPECT_EQ(ctrl.currentFileSize, 5000);
    // The size was 5000 just before, so a size left over from the previous image would show up
    // here.
    ctrl.SetCurrentFile(appDir.path() + QStringLiteral("/missing.bin"));
    EXPECT_EQ(ctrl.currentFileSize, 0);
    ctrl.SetCurrentFile(appDir.path());  // a folder is not an image
    EXPECT_EQ(ctrl.currentFileSize, 0);
}

// Ranges are half open: taking 0x2000-0x3000 out of 0x1000-0x5000 leaves 0x1000-0x2000 and
// 0x3000-0x5000, with each border belonging to one side only.
TEST(AddressGaps, UncoveredPartsOfARange)
{
    struct Row {
        AddrRange range;
        QList<AddrRange> covered;
        QList<AddrRange> gaps;
    };
    // The rows cover a hole in the middle, full cover, no cover, cover that lies outside, touching
    // pieces, overlap at both ends and the top of the 32-bit space. Touching pieces must not yield
    // an empty gap: 0x1000-0x2000 and 0x2000-0x2800 leave nothing at 0x2000, so the first gap
    // starts at 0x2800.
    const Row rows[] = {
        {{0x1000, 0x5000}, {{0x2000, 0x3000}}, {{0x1000, 0x2000}, {0x3000, 0x5000}}},
        {{0x1000, 0x5000}, {{0x0, 0x6000}}, {}},
        {{0x1000, 0x5000}, {}, {{0x1000, 0x5000}}},
        {{0x1000, 0x5000}, {{0x0, 0x800}, {0x6000, 0x7000}}, {{0x1000, 0x5000}}},
        {{0x1000, 0x5000}, {{0x1000, 0x2000}, {0x2000, 0x2800}, {0x4000, 0x5000}}, {{0x2800, 0x4000}}},
        {{0x1000, 0x5000}, {{0x800, 0x1800}, {0x4800, 0x9000}}, {{0x1800, 0x4800}}},
        {{0xFFFF0000u, 0xFFFFFFFFu}, {{0xFFFF8000u, 0xFFFF9000u}}, {{0xFFFF0000u, 0xFFFF8000u}, {0xFFFF9000u, 0xFFFFFFFFu}}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(BurnCtrl::GetAddressGaps(r.range, r.covered), r.gaps) << std::hex << r.range.start;
    }
}

}  // namespace
