// Saved file-table entries and the eFuse row predicate.
#include "files_fixtures.h"

#include "foundation/chiptype.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Entry 0 is complete, while entry 1 ends before its type. A false result does not mean the output
// is untouched: the path read before the gap stays in it, and the type keeps its 0. A null output
// and a negative index are refused as well.
TEST(SavedEntries, ReadingStopsAtTheFirstIncompleteEntry)
{
    testsupport::TempAppDir app;
    const QString path = app.writeFile(QStringLiteral("saved.ini"),
                                       "[file_config]\n"
                                       "FILE_PATH0=/fw/a.bin\nFILE_NAME0=a\nFILE_INDEX0=0x110\nFILE_SIZE0=2048\n"
                                       "BURN_ADDR0=0x8000\nBURN_SIZE0=4096\nFILE_TYPE0=17\nFILE_CHECK0=1\n"
                                       "FILE_PATH1=/fw/b.bin\nFILE_NAME1=b\nFILE_INDEX1=0\nFILE_SIZE1=1\n"
                                       "BURN_ADDR1=0\nBURN_SIZE1=1\n");
    QSettings settings(path, QSettings::IniFormat);

    BinFileInfo first;
    ASSERT_TRUE(BurnDlg::BurnDlg::ReadFileInfoFromConfig(&first, &settings, 0));
    // Index and address are kept as the text in the file, so 0x110 is not turned into a decimal
    // number.
    EXPECT_EQ(filetest::Describe(first), "/fw/a.bin|a|0x110|2048|0x8000|4096|17");

    BinFileInfo second;
    EXPECT_FALSE(BurnDlg::BurnDlg::ReadFileInfoFromConfig(&second, &settings, 1)) << "FILE_TYPE1 is missing";
    EXPECT_EQ(second.filePath, QStringLiteral("/fw/b.bin"));
    EXPECT_EQ(second.fileType, 0);
    EXPECT_FALSE(BurnDlg::BurnDlg::ReadFileInfoFromConfig(nullptr, &settings, 0));

    // The form other windows call reads the same entry.
    BinFileInfo same;
    EXPECT_TRUE(BurnDlg::BurnDlg::ReadFileInfoFromConfig(settings, 0, same));
    EXPECT_EQ(filetest::Describe(same), filetest::Describe(first));
    EXPECT_FALSE(BurnDlg::BurnDlg::ReadFileInfoFromConfig(settings, -1, same));
}

// The predicate takes only the file type and reads the chip from the global id. Type 4 is an eFuse
// row on chip 3 but not on 16 or 28, and type 13 is not one even on chip 3.
TEST(EfuseRows, OnlyTypeFourOnChipThree)
{
    const int saved = g_currentChipTypeId;
    struct Case {
        int chip;
        int type;
        bool efuse;
    };
    for (const Case& c : {Case{3, 4, true}, Case{3, 13, false}, Case{16, 4, false}, Case{28, 4, false}}) {
        g_currentChipTypeId = c.chip;
        EXPECT_EQ(BurnDlg::BurnDlg::IsEfuseFileType(c.type), c.efuse) << c.chip << "/" << c.type;
    }
    // Put back so that later tests in the same process do not run with chip 28. The loop uses
    // EXPECT, which does not return early, so this line is reached after a failed case too.
    g_currentChipTypeId = saved;
}

}  // namespace
