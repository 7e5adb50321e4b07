// The image table: a chosen package fills it with the default check marks, a second file replaces
// it, checked plain files are re-read before a connect, the checked rows reach both controllers,
// and tables above the row limit are left alone.
#include "wifi_fixtures.h"

#include "foundation/fwpkg_writer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using wifitest::Prompts;
using wifitest::RecordingCreators;
using wifitest::WifiAppDir;
using wifitest::Window;

// A package of five images: loader (0), application (1), RadioConfig (13), parameters (17), eFuse (4).
QString MakePackage(const WifiAppDir& appDir)
{
    // List order becomes row order, and the expected check marks and names below rely on it.
    const QList<QPair<QString, int>> parts = {
        {"loader.bin", 0}, {"app.bin", 1}, {"radio.bin", 13}, {"params.bin", 17}, {"efuse.bin", 4}};
    BinFileMap table;
    for (const auto& part : parts) {
        // Sizes run 256, 272, 288, 304, 320 and the fill bytes 'a' to 'e', so no two images are
        // alike.
        const QByteArray bytes(256 + 16 * table.size(), static_cast<char>('a' + table.size()));
        // Addresses start at 0x10000 and rise by 0x10000 per row; app.bin, the second, gets
        // 0x20000, which the rebuild test expects.
        BinFileInfo info = wifitest::Image(appDir.File(part.first, bytes), part.first, bytes.size(), part.second,
                                           QStringLiteral("0x%1").arg(0x10000 * (table.size() + 1), 0, 16));
        table.insert(table.size(), info);
    }
    const QString package = appDir.path() + QStringLiteral("/files/sample.fwpkg");
    // An ASSERT can't be used in a function that returns a value, so a failed build is reported
    // here and the path is returned all the same.
    EXPECT_TRUE(CreateFwpkg(table, package, table.first().filePath));
    return package;
}

QStringList Names(const Window& window)
{
    QStringList names;
    // QMap iterates in key order, so the names come out in row order. The named copy also stays
    // alive for the whole loop.
    const QMap<int, BinFileInfo> rows = window.Model()->GetFileInfoMap();
    for (const BinFileInfo& info : rows) {
        names << info.fileName;
    }
    return names;
}

TEST(WifiImageTable, APackageFillsTheTableWithTheDefaultCheckMarks)
{
    struct Case {
        int chip;
        int eraseMode;
        QVector<bool> checks;  // loader, app, radio, params, efuse
    };
    // Chip 16 differs from chip 3 in two ways: mode 0 also checks the eFuse row, and mode 1 checks
    // every row. On chip 3 the mode makes no difference.
    for (const Case& c : {Case{3, 0, {true, true, false, false, false}}, Case{16, 0, {true, true, false, false, true}},
                          Case{16, 1, {true, true, true, true, true}}, Case{3, 1, {true, true, false, false, false}}}) {
        SCOPED_TRACE(QStringLiteral("chip %1 erase mode %2").arg(c.chip).arg(c.eraseMode).toStdString());
        WifiAppDir appDir{c.chip};
        // The creators must be in the factory before the window is built, or it would not get a
        // recording controller. Declared earlier, they are also destroyed after the window.
        RecordingCreators creators;
        Prompts prompts;
        Window window(c.chip);
        // The mode is chosen before the package is loaded, because the marks under test are the
        // ones set while loading.
        window.Child<QComboBox>("comBoxEarseMode")->setCurrentIndex(c.eraseMode);
        const QString package = MakePackage(appDir);
        // The scripted answer has to be waiting before the click, which opens the file dialog.
        prompts.fileAnswers = QStringList{package};
        window.Child<QPushButton>("btnSelectFile")->click();

        EXPECT_EQ(prompts.fileCaptions, QStringList{"Select File"});
        EXPECT_EQ(window.Child<QLineEdit>("lineEditSeleteFile")->text(), package);
        EXPECT_EQ(Names(window), (QStringList{"loader.bin", "app.bin", "radio.bin", "params.bin", "efuse.bin"}));
        EXPECT_EQ(window.Checks(), c.checks);
        // The controller's image list is the checked rows, keyed from 0, built on its worker.
        creators.main->Drain();
        // An ASSERT, because last() on an empty list is not allowed.
        ASSERT_FALSE(creators.main->fileMaps.isEmpty());
        const QMap<int, BinFileInfo> handed = creators.main->fileMaps.last();
        EXPECT_EQ(handed.size(), c.checks.count(true));
        // Loader and application are checked in all four cases, so key 1 is app.bin whichever
        // other rows are handed over.
        EXPECT_EQ(handed.value(1).fileName, QStringLiteral("app.bin"));
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.Boxes().join(", ").toStdString();
    }
}

TEST(WifiImageTable, ASecondFileReplacesTheFirstAndShowsItsVersion)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    window.LoadBurnFileToTable(MakePackage(appDir));
    EXPECT_EQ(window.Model()->rowCount(), 5);

    const QString plain = appDir.File("plain.bin", QByteArray(100, 'x'));
    window.LoadBurnFileToTable(plain);
    // One row, not six: the plain file replaces the five package rows instead of being appended.
    ASSERT_EQ(window.Model()->rowCount(), 1);
    EXPECT_EQ(window.Model()->GetFileInfoMap().value(0).filePath, plain);
    EXPECT_EQ(window.Model()->GetFileInfoMap().value(0).fileSize, QStringLiteral("100"));
    EXPECT_EQ(window.Checks(), QVector<bool>{true});
    EXPECT_TRUE(window.Child<QLabel>("verson")->text().isEmpty());

    window.SetVersionText(QStringLiteral("1.2.3"));
    EXPECT_EQ(window.Child<QLabel>("verson")->text(), QStringLiteral("Version 1.2.3"));

    // A cancelled dialog changes nothing.
    window.Child<QPushButton>("btnSelectFile")->click();
    EXPECT_EQ(window.Model()->rowCount(), 1);
}

TEST(WifiImageTable, ACheckedPlainFileThatGrewShowsItsNewSizeAfterConnect)
{
    WifiAppDir appDir{3};
    appDir.AddComPort(1);
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    const QString grows = appDir.File("grows.bin", QByteArray(10, 'g'));
    const QString alsoGrows = appDir.File("also.bin", QByteArray(10, 'h'));
    // Both rows state the true size of 10 at first, but only the first is checked, so the second
    // shows whether the re-read skips unchecked rows.
    window.SetRows({wifitest::Image(grows, QString(), 10), wifitest::Image(alsoGrows, QString(), 10)}, {true, false});
    // The files are rewritten behind the window's back; the table still says 10 for both until the
    // connect.
    appDir.File("grows.bin", QByteArray(30, 'g'));
    appDir.File("also.bin", QByteArray(30, 'h'));
    creators.main->Drain();
    // Counted after the drain, so lists still on their way from SetRows are not mistaken for one
    // caused by the connect.
    const int mapsBefore = creators.main->fileMaps.size();

    window.Child<QPushButton>("btnConnect")->click();
    const QMap<int, BinFileInfo> rows = window.Model()->GetFileInfoMap();
    EXPECT_EQ(rows.value(0).fileSize, QStringLiteral("30"));
    EXPECT_EQ(rows.value(1).fileSize, QStringLiteral("10")) << "unchecked rows are never touched";
    creators.main->Drain();
    // Proves that a new list came, so last() below cannot be the one from before the click.
    ASSERT_GT(creators.main->fileMaps.size(), mapsBefore);
    EXPECT_EQ(creators.main->fileMaps.last().value(0).fileSize, QStringLiteral("30"));
}

TEST(WifiImageTable, RowsOfAPackageTakeTheirNewPlaceAndSizeAfterARebuild)
{
    WifiAppDir appDir{3};
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    const QString package = MakePackage(appDir);
    window.LoadBurnFileToTable(package);
    QMap<int, BinFileInfo> rows = window.Model()->GetFileInfoMap();
    rows[1].burnAddr = QStringLiteral("0x999");  // as an older build of the package had it
    rows[1].fileSize = QStringLiteral("1");
    // The edits were made on a copy, so they reach the table only here. Row 1 is app.bin, which is
    // checked by default on chip 3 and so takes part in the reload.
    window.Model()->SetFileInfoMap(rows);
    window.ReloadCheckedFiles();
    const BinFileInfo app = window.Model()->GetFileInfoMap().value(1);
    EXPECT_EQ(app.burnAddr, QStringLiteral("0x20000"));
    // MakePackage gave the second image 256 + 16 * 1 = 272 bytes, which is 0x110. Package rows
    // show hexadecimal sizes, while plain files show decimal ones.
    EXPECT_EQ(app.fileSize, QStringLiteral("0x110")) << "272 bytes, as the package states it";
}

TEST(WifiImageTable, MoreThan4096RowsAreNeitherReReadNorHandedOver)
{
    WifiAppDir appDir{3};
    appDir.AddComPort(1);
    RecordingCreators creators;
    Prompts prompts;
    Window window(3);
    const QString file = appDir.File("one.bin", QByteArray(10, 'o'));
    // 4097 is one row above the limit. All rows are checked, so only the limit can keep them from
    // being re-read. The stated size of 5 never matches the file, so a re-read would show.
    window.SetRows(QVector<BinFileInfo>(4097, wifitest::Image(file, QString(), 5)));
    creators.main->Drain();  // what the window handed over before is in
    const int mapsBefore = creators.main->fileMaps.size();
    appDir.File("one.bin", QByteArray(20, 'o'));

    window.Child<QPushButton>("btnConnect")->click();
    EXPECT_EQ(window.Model()->GetFileInfoMap().value(0).fileSize, QStringLiteral("5"));
    // Called directly as well, so the hand-over is tested on its own and not just as part of a
    // connect.
    window.HandFileMapToCtrls();
    creators.main->Drain();
    EXPECT_EQ(creators.main->fileMaps.size(), mapsBefore);

    // Exactly 4096 rows are still handed over, which pins the limit as inclusive.
    window.SetRows(QVector<BinFileInfo>(4096, wifitest::Image(file, QString(), 5)));
    creators.main->Drain();
    EXPECT_EQ(creators.main->fileMaps.last().size(), 4096);
}

TEST(WifiImageTable, CheckedRowsGoToTheDfuControllerFirstAndAutoBurnOnlyToIt)
{
    WifiAppDir appDir{4};
    RecordingCreators creators(true);
    Prompts prompts;
    Window window(4);
    const QString file = appDir.File("a.bin", "aaaa");
    // Only the second row is checked, so each controller should get a list of one image.
    window.SetRows({wifitest::Image(file, QString(), 4), wifitest::Image(file, QString(), 4)}, {false, true});
    creators.main->Drain();
    ASSERT_FALSE(creators.dfu->fileMaps.isEmpty());
    EXPECT_EQ(creators.dfu->fileMaps.last().keys(), creators.main->fileMaps.last().keys());
    EXPECT_EQ(creators.main->fileMaps.last().size(), 1);
    // The numbers come from one counter shared by all recording controllers, so they can be
    // compared: the lower one was noted first.
    EXPECT_LT(creators.dfu->handOverOrder.last(), creators.main->handOverOrder.last());

    window.Child<QCheckBox>("checkBoxAutoBurn")->click();
    EXPECT_TRUE(creators.dfu->AutoBurn());
    EXPECT_FALSE(creators.main->AutoBurn()) << "the active controller receives it on connect";
}

}  // namespace
