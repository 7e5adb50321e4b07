// The settings folder shipped beside the program must load as a complete chip-type table.
#include "app/startup.h"
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "programrun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Loads a copy of the shipped settings and checks the chip-type table row by row, then the
// settings file of each chip. SetUp copies the files into a temporary program folder before the
// test loads them. The loaders keep their results in globals, so TearDown restores the table, the
// chip id and the time-outs.
class ShippedConfiguration : public ::testing::Test {
protected:
    void SetUp() override { programrun::CopyShippedConfiguration(app.path()); }
    void TearDown() override
    {
        g_chipTypeTable.clear();
        g_currentChipTypeId = 3;
        // Comes after the id is back at 3, because time-outs are read for the current chip: chip 4
        // would leave an erase time-out of 300000 instead of 60000.
        LoadTimeoutConfig();
    }
    testsupport::TempAppDir app;
};

TEST_F(ShippedConfiguration, TableCoversEveryFamilyWithUniqueNamesAndFolders)
{
    startup::LoadChipConfiguration();
    EXPECT_EQ(g_currentChipTypeId, 3);
    EXPECT_FALSE(startup::IsTranslationRequested());

    QSet<int> expected{3, 4, 5, 7, 12, 13, 16, 17, 18, 19, 29, 30, 31, 32, 38, 39, 40,  // Wi-Fi
                       6, 9, 11, 8, 15, 33, 10, 14, 20, 35, 36, 37, 41, 42, 28, 21, 34, 99};
    for (int id = 22; id <= 27; ++id) {
        expected.insert(id);
    }
    QSet<int> ids;
    QSet<QString> names;
    for (const ChipTypeInfo& row : qAsConst(g_chipTypeTable)) {
        ids.insert(row.configId);
        EXPECT_FALSE(row.chipName.isEmpty()) << row.configId;
        EXPECT_FALSE(names.contains(row.chipName.toLower())) << row.chipName.toStdString();
        names.insert(row.chipName.toLower());
        // Looks the name up in upper case, so names must differ by more than case; that is why the
        // set holds them lowered.
        EXPECT_EQ(ChipNameToId(row.chipName.toUpper()), row.configId);
        EXPECT_GT(row.baudRate, 0) << row.configId;
        EXPECT_TRUE(row.atReset.isEmpty()) << row.configId;
    }
    // Fails both ways, for a missing id and for one not listed above.
    EXPECT_EQ(ids, expected);

    const QSettings table(GetChipTypeTablePath(), QSettings::IniFormat);
    const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    // The key is the number at the end of the ini entry names, not the chip id.
    for (int n : g_chipTypeTable.keys()) {
        const QString attributes = table.value(QStringLiteral("ZOQCHIPTYPECONFIG/ATTRIBUTES%1").arg(n)).toString();
        EXPECT_TRUE(hex.match(attributes).hasMatch()) << n << ": " << attributes.toStdString();
    }

    // Every chip has its folder with working defaults: no time-out overrides, no die-id records.
    for (int id : ids) {
        // Set first, because the settings path and the time-outs follow this global.
        g_currentChipTypeId = id;
        EXPECT_TRUE(QFile::exists(GetChipSettingPath())) << GetChipSettingPath().toStdString();
        LoadTimeoutConfig();
        EXPECT_EQ(g_eraseTimeoutMs, id == 4 ? 300000 : 60000) << id;
        EXPECT_EQ(g_spiInitTimeoutMs, 60000) << id;
        EXPECT_FALSE(IsSaveDieIdEnabled()) << id;
        // "-checkhash" checks every image of a Wi-Fi package.
        if (IsWifiChipType(id)) {
            EXPECT_EQ(QSettings(GetChipSettingPath(), QSettings::IniFormat)
                          .value(QStringLiteral("check_file/ProductType"))
                          .toStringList(),
                      QStringList{QStringLiteral("*")})
                << id;
        }
    }
}

}  // namespace
