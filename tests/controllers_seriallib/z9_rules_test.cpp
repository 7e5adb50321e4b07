// The family's image rules: what each type is, its area code, and the specs chip types 6, 9, 11 use.
#include "controllers/seriallib/z9images.h"

#include <gtest/gtest.h>

namespace {

// Sets only the path and type, the two inputs these rules are tested with.
BinFileInfo Image(const QString& path, int type)
{
    BinFileInfo info;
    info.filePath = path;
    info.fileType = type;
    return info;
}

// An area code of -1 goes with every role but Flash. Types from 100 up keep their own number as
// the code, yet 102 is skipped although 101 and 103 are flashed.
TEST(Z9Rules, RolesAndAreaCodesOfEveryType)
{
    struct Row {
        int type;
        z9::ImageRole role;
        int area;
    };
    const Row rows[] = {
        {0, z9::ImageRole::Loader, -1},     {28, z9::ImageRole::PreLoader, -1}, {25, z9::ImageRole::Companion, -1},
        {30, z9::ImageRole::Companion, -1}, {31, z9::ImageRole::Companion, -1}, {18, z9::ImageRole::Flash, 2},
        {20, z9::ImageRole::Flash, 0},      {22, z9::ImageRole::Flash, 1},      {26, z9::ImageRole::Flash, 4},
        {100, z9::ImageRole::Flash, 100},   {101, z9::ImageRole::Flash, 101},   {103, z9::ImageRole::Flash, 103},
        {1, z9::ImageRole::Skipped, -1},    {19, z9::ImageRole::Skipped, -1},   {102, z9::ImageRole::Skipped, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(z9::RoleOf(row.type), row.role) << row.type;
        EXPECT_EQ(z9::AreaCodeOf(row.type), row.area) << row.type;
        // Companions are not sent as images of their own; their paths go into the loader's spec
        // instead.
        EXPECT_EQ(z9::IsSentToBoard(row.type),
                  row.role == z9::ImageRole::Loader || row.role == z9::ImageRole::PreLoader || row.role == z9::ImageRole::Flash)
            << row.type;
    }
}

// The two dots in app.v1.bin pin down the side file's name: the part before the first dot, then
// _sha256, then the last suffix.
TEST(Z9Rules, ChipType11SendsItsOldAreasWithoutSideFiles)
{
    for (const int chip : {6, 9, 11}) {
        for (const int type : {18, 20, 22, 26, 100, 101, 103}) {
            const QStringList fields = z9::FlashSpecFields(chip, Image(QStringLiteral("/w/app.v1.bin"), type));
            // Of the types listed, this picks 18, 20, 22 and 26 on chip 11; 100, 101 and 103 get a
            // side file there too.
            const bool plain = chip == 11 && type <= 26;
            if (plain) {
                EXPECT_EQ(fields, QStringList({QStringLiteral("/w/app.v1.bin")})) << chip << " " << type;
            } else {
                EXPECT_EQ(fields, QStringList({QStringLiteral("/w/app.v1.bin"), QStringLiteral("/w/app_sha256.bin")}))
                    << chip << " " << type;
            }
        }
    }
}

// A loader spec has five fields, with the third empty, type 31 in the fourth and type 25 in the
// fifth. Of the two type 25 images the one with the lower key, 2, is used.
TEST(Z9Rules, LoaderAndPreLoaderSpecs)
{
    QMap<int, BinFileInfo> list;
    list.insert(0, Image(QStringLiteral("/w/loader.bin"), 0));
    list.insert(1, Image(QStringLiteral("/w/c31.bin"), 31));
    list.insert(2, Image(QStringLiteral("/w/c25.bin"), 25));
    list.insert(3, Image(QStringLiteral("/w/c25b.bin"), 25));
    EXPECT_EQ(z9::LoaderSpecFields(list[0], list),
              QStringList({"/w/loader.bin", "/w/loader_sha256.bin", "", "/w/c31.bin", "/w/c25.bin"}));
    // A name without a suffix keeps the trailing dot, and the companion fields stay empty.
    EXPECT_EQ(z9::PreLoaderSpecFields(Image(QStringLiteral("/w/pre"), 28)),
              QStringList({"/w/pre", "/w/pre_sha256.", "", "", ""}));
    EXPECT_EQ(z9::FirstOfType(list, 25), 2);
    EXPECT_EQ(z9::FirstOfType(list, 28), -1);
}

}  // namespace
