// The family-window toolkit of the base window, through a window in miniature: the current rows reach
// a fresh controller even when a reload changed nothing, a window's own run flag stands behind every
// busy refusal, a refused erase-mode change puts the combo back, controllers can be replaced, the
// file table group of the saved configuration is rewritten whole while other groups stay, and a re-read
// gives each of two rows of one name its own entry.
#include "files_fixtures.h"

#include "foundation/fwpkg_reader.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/comportchoice.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using filetest::PlainRow;

// Records the image lists handed to it.
class ListCtrl : public filetest::FakeCtrl {
public:
    using filetest::FakeCtrl::FakeCtrl;
    void BuildBurnCmdList(const QMap<int, BinFileInfo>& files) override { handed << files; }
    QList<QMap<int, BinFileInfo>> handed;
};

class ToolkitWindow : public filetest::FilesWindow {
public:
    using filetest::FilesWindow::FilesWindow;
    bool RunInProgress() const override { return running || filetest::FilesWindow::RunInProgress(); }

    bool running = false;

    using BurnDlg::BurnDlg::AcceptEraseModeChange;
    using BurnDlg::BurnDlg::CtrlIdle;
    using BurnDlg::BurnDlg::DropBurnCtrls;
    using BurnDlg::BurnDlg::eraseModeIndex;
    using BurnDlg::BurnDlg::ReadFileConfig;
    using BurnDlg::BurnDlg::WriteFileConfig;
};

class ToolkitTest : public ::testing::Test {
protected:
    filetest::ChipAppDir app{3};
    filetest::FakeCtrlCreators creators;
    filetest::PromptScript prompt;
};

TEST_F(ToolkitTest, AFreshControllerGetsTheCheckedRowsThoughNothingChanged)
{
    ToolkitWindow window(3);
    const QString a = app.File(QStringLiteral("a.bin"), "aaaa");
    const QString b = app.File(QStringLiteral("b.bin"), "bbbbbb");
    const QString c = app.File(QStringLiteral("c.bin"), "cc");
    window.SetRows({PlainRow(a), PlainRow(b), PlainRow(c)}, {true, false, true});

    // The rows already match their files: the reload changes nothing, the model emits nothing.
    QSignalSpy reset(window.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(window.Model(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(window.UpdateRowsFromImages({PlainRow(a), PlainRow(c)}));
    EXPECT_EQ(reset.count() + changed.count(), 0);

    // The replaced controller has no images until they are handed over explicitly.
    window.DropBurnCtrls();
    EXPECT_EQ(window.burnCtrl, nullptr);
    auto* fresh = new ListCtrl(3);
    window.mainBurnCtrl = fresh;
    window.burnCtrl = fresh;
    window.HandCheckedRowsTo(fresh);
    ASSERT_EQ(fresh->handed.size(), 1);
    const QMap<int, BinFileInfo> list = fresh->handed.first();
    ASSERT_EQ(list.keys(), (QList<int>{0, 1}));
    EXPECT_EQ(list.value(0).filePath, a);
    EXPECT_EQ(list.value(1).filePath, c);
}

// The re-read every family window makes before a run (UpdateRowsFromImages) with a package of two
// entries of one name, each of its own size and address: each row keeps its own entry, also once the
// first is unchecked; rebuilt with their addresses traded, each row follows its own entry; rows that
// were never read from the package (a saved configuration) cannot be told apart and stay as they are.
TEST_F(ToolkitTest, AReReadGivesEachOfTwoRowsOfOneNameItsOwnEntry)
{
    const QString loader = app.File(QStringLiteral("loader.bin"), QByteArray(0x800, 'L'));
    const QString first = app.File(QStringLiteral("first.bin"), QByteArray(0xc68, 'A'));
    const QString second = app.File(QStringLiteral("second.bin"), QByteArray(0x2478, 'B'));
    const QString package = app.path() + QStringLiteral("/files/two.fwpkg");
    const auto build = [&](const char* firstAddress, const char* secondAddress) {
        BinFileMap table;
        table.insert(0, PlainRow(loader, QStringLiteral("loader.bin"), 0));
        table.insert(1, PlainRow(first, QStringLiteral("x.bin")));
        table.insert(2, PlainRow(second, QStringLiteral("x.bin")));
        table[0].burnAddr = QStringLiteral("0x0");
        table[1].burnAddr = QLatin1String(firstAddress);
        table[2].burnAddr = QLatin1String(secondAddress);
        for (BinFileInfo& row : table) {
            row.fileSize = QString::number(QFileInfo(row.filePath).size());
            row.burnSize = row.fileSize;
        }
        QFile::remove(package);
        ASSERT_TRUE(CreateFwpkg(table, package, loader));
    };
    const auto reRead = [&] {
        QVector<BinFileInfo> images;
        QString name;
        bool decrypted = false;
        MemoryImage memory;
        LoadBurnFile(package, images, name, decrypted, memory);
        return images;
    };
    const auto addressesAndSizes = [](const QVector<BinFileInfo>& rows) {
        QStringList shown;
        for (const BinFileInfo& row : rows) {
            shown << row.burnAddr + QLatin1Char('/') + row.fileSize;
        }
        return shown.join(QLatin1Char(' ')).toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(build("0x10000", "0x20000"));
    ToolkitWindow window(3);
    QVector<BinFileInfo> loaded = reRead();
    ASSERT_EQ(loaded.size(), 3);
    window.SetRows(loaded);
    const std::string asLoaded = "0x0/0x800 0x10000/0xc68 0x20000/0x2478";
    ASSERT_EQ(addressesAndSizes(window.Rows()), asLoaded);

    EXPECT_FALSE(window.UpdateRowsFromImages(reRead()));
    EXPECT_EQ(addressesAndSizes(window.Rows()), asLoaded);

    window.SetRows(loaded, {true, false, true});
    window.UpdateRowsFromImages(reRead());
    EXPECT_EQ(addressesAndSizes(window.Rows()), asLoaded) << "with the first x.bin unchecked";

    window.SetRows(loaded);
    ASSERT_NO_FATAL_FAILURE(build("0x20000", "0x10000"));
    EXPECT_TRUE(window.UpdateRowsFromImages(reRead()));
    EXPECT_EQ(addressesAndSizes(window.Rows()), "0x0/0x800 0x20000/0xc68 0x10000/0x2478");

    // The same rows as a saved configuration lists them: their fields only.
    QVector<BinFileInfo> saved;
    for (const BinFileInfo& row : loaded) {
        BinFileInfo fields;
        fields.filePath = row.filePath;
        fields.fileName = row.fileName;
        fields.fileIndex = row.fileIndex;
        fields.fileSize = row.fileSize;
        fields.burnAddr = row.burnAddr;
        fields.burnSize = row.burnSize;
        fields.fileType = row.fileType;
        saved.append(fields);
    }
    window.SetRows(saved);
    window.UpdateRowsFromImages(reRead());
    const QVector<BinFileInfo> rows = window.Rows();
    EXPECT_EQ(addressesAndSizes(rows.mid(1)), "0x10000/0xc68 0x20000/0x2478");
}

TEST_F(ToolkitTest, TheWindowsRunFlagRefusesLikeABusyController)
{
    ToolkitWindow window(3);
    window.SetRows({PlainRow(app.File(QStringLiteral("a.bin"), "a"))});
    window.running = true;
    ASSERT_FALSE(window.Ctrl()->IsBusy());
    EXPECT_FALSE(window.CtrlIdle());

    // Adding a file and the minus icon are refused with the busy box; the table stays.
    window.AddBurnFileToTable(app.File(QStringLiteral("b.bin"), "b"), 0);
    window.SlotBnClickedTableView(window.Cell(0, BurnDlg::kColumnMinus));
    EXPECT_EQ(window.Rows().size(), 1);
    ASSERT_EQ(prompt.messages.size(), 2);
    EXPECT_EQ(prompt.messages.at(0).text, prompt.messages.at(1).text);
    EXPECT_FALSE(prompt.messages.at(0).text.isEmpty());

    // A refused erase-mode change puts the combo back without a second change signal.
    QComboBox combo;
    combo.addItems({QStringLiteral("Normal"), QStringLiteral("Erase all"), QStringLiteral("No erase")});
    QSignalSpy spy(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    combo.setCurrentIndex(2);
    EXPECT_FALSE(window.AcceptEraseModeChange(&combo, 2));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(prompt.messages.size(), 3);

    window.running = false;
    EXPECT_TRUE(window.AcceptEraseModeChange(&combo, 1));
    EXPECT_EQ(window.eraseModeIndex, 1);
}

TEST_F(ToolkitTest, FileConfigIsRewrittenWholeAndOtherGroupsStay)
{
    ToolkitWindow window(3);
    const QString path = app.path() + QStringLiteral("/saved.ini");
    {
        QSettings seed(path, QSettings::IniFormat);
        seed.setValue(QStringLiteral("com_disposition/COM_INDEX0"), QStringLiteral("7"));
        for (int i = 0; i < 5; ++i) {
            const QString n = QString::number(i);
            for (const char* key : {"FILE_CHECK", "FILE_PATH", "FILE_NAME", "FILE_INDEX", "FILE_SIZE", "BURN_ADDR",
                                    "BURN_SIZE", "FILE_TYPE"}) {
                seed.setValue(QStringLiteral("file_config/") + QLatin1String(key) + n, QStringLiteral("1"));
            }
        }
    }
    window.SetRows({PlainRow(app.File(QStringLiteral("a.bin"), "a")), PlainRow(app.File(QStringLiteral("b.bin"), "b"))},
                   {true, false});
    ASSERT_TRUE(window.WriteFileConfig(path));

    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    ToolkitWindow::ReadFileConfig(path, rows, checks);
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(checks, (QMap<int, bool>{{0, true}, {1, false}}));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("com_disposition/COM_INDEX0")).toString(),
              QStringLiteral("7"));

}

TEST(ComPortChoice, PortNumbersAndExactChoice)
{
    struct Case {
        const char* text;
        int number;
    };
    for (const Case& c : {Case{"COM12", 12}, Case{"COM1", 1}, Case{"COM", 0}, Case{"", 0}, Case{"COMx", 0}}) {
        EXPECT_EQ(BurnDlg::ComPortChoice::ComNumber(QString::fromLatin1(c.text)), c.number) << c.text;
    }
    QComboBox combo;
    combo.addItems({QStringLiteral("COM3"), QStringLiteral("COM30")});
    EXPECT_FALSE(BurnDlg::ComPortChoice::SelectExact(&combo, QStringLiteral("com30")));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_TRUE(BurnDlg::ComPortChoice::SelectExact(&combo, QStringLiteral("COM30")));
    EXPECT_EQ(combo.currentIndex(), 1);
}

}  // namespace
