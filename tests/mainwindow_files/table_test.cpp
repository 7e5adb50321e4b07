// The table handlers: the plus icon adds, a double click replaces, the minus icon removes, the header
// toggles all check marks, and every one of them refuses while the controller works.
#include "files_fixtures.h"

#include "foundation/data-tools/fwpkg_fixtures.h"
#include "foundation/fwpkg_reader.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using filetest::Describe;
using filetest::FilesWindow;
using filetest::PlainRow;

// Calls the table's click handlers with cell indexes and compares the whole table, records and
// check marks, with what it held before. Dialog answers are queued ahead of a call, and the
// recorded captions and filters tell whether a dialog was opened at all. Expected rows come from
// the filled-in records or straight from the package reader, so a changed field shows up in the
// comparison. The last test repeats the handlers with a busy and with an absent controller, where
// a box must come up and the table must stay as it was.
const QString kAddFilter = QStringLiteral("Burn Files(*.hbin *.hnv *.bin *.fwpkg *.tlv *.hex *.xml)");
// Replacing offers fewer file kinds than adding, as a row takes one image, but "All Files" still
// lets a package be picked; the handler has to cope with that itself.
const QString kReplaceFilter = QStringLiteral("Burn Files(*.hbin *.hnv *.bin *.hex);;All Files(*.*)");

class TableTest : public ::testing::Test {
protected:
    // Built here and not in a member initializer, after the folder, the controller registration
    // and the prompt are in place.
    void SetUp() override { window = std::make_unique<FilesWindow>(3); }

    // Plain files f0 .. f(n-1) of distinct sizes as table rows; row 1 unchecked.
    QVector<BinFileInfo> FillRows(int n)
    {
        QVector<BinFileInfo> rows;
        QVector<bool> checks;
        // File i has 10 + i bytes, so rows differ in size as well as in path. The unchecked row 1
        // makes it visible when check marks are not moved along with their rows; with fewer than
        // two rows, each row is checked.
        for (int i = 0; i < n; ++i) {
            rows << PlainRow(app.File(QStringLiteral("f%1.bin").arg(i), QByteArray(10 + i, 'a')));
            checks << (i != 1);
        }
        window->SetRows(rows, checks);
        return rows;
    }

    // A version-2 package with three images, and the records the firmware code reads from it.
    QString ThreeImagePackage(QVector<BinFileInfo>& records)
    {
        const QString path = app.File(QStringLiteral("three.fwpkg"),
                                      fwfixtures::EncodePackage(true, {{"a.bin", QByteArray(100, 'A'), 0x1000, 100, 1},
                                                                       {"b.bin", QByteArray(50, 'B'), 0x2000, 50, 1},
                                                                       {"c.bin", QByteArray(20, 'C'), 0x3000, 20, 1}}));
        QString name;
        bool decrypted = false;
        MemoryImage memory;
        LoadBurnFile(path, records, name, decrypted, memory);
        EXPECT_EQ(records.size(), 3);
        return path;
    }

    filetest::ChipAppDir app{3};
    filetest::FakeCtrlCreators creators;
    filetest::PromptScript prompt;
    std::unique_ptr<FilesWindow> window;
};

TEST_F(TableTest, PlusIconInsertsThePackageImagesCheckedAfterTheClickedRow)
{
    const QVector<BinFileInfo> old = FillRows(5);
    QVector<BinFileInfo> images;
    const QString package = ThreeImagePackage(images);
    // The dialog can return several files, but just the first is used: ignored.bin must not appear
    // among the rows.
    prompt.filesAnswers << QStringList{package, app.File(QStringLiteral("ignored.bin"), "x")};

    window->SlotBnClickedTableView(window->Cell(2, BurnDlg::kColumnPlus));

    EXPECT_EQ(prompt.fileCaptions, QStringList{QStringLiteral("Select File")});
    EXPECT_EQ(prompt.fileDirs, QStringList{QStringLiteral(".")});
    EXPECT_EQ(prompt.fileFilters, QStringList{kAddFilter});
    EXPECT_TRUE(prompt.messages.isEmpty());
    // The click was on row 2, so the three images take indexes 3 to 5 in package order and the old
    // rows 3 and 4 move to 6 and 7.
    const QVector<BinFileInfo> expected{old[0], old[1], old[2], images[0], images[1], images[2], old[3], old[4]};
    EXPECT_EQ(Describe(window->Rows()), Describe(expected));
    // The one false is old row 1, untouched by the insert; the new rows come in checked.
    EXPECT_EQ(window->Checks(), (QVector<bool>{true, false, true, true, true, true, true, true}));
}

TEST_F(TableTest, AddingAtARowBeyondTheTableAppends)
{
    struct Case {
        int rows;
        unsigned row;
        int expectedAt;
    };
    // The new row goes to row + 1, but no further than the end: with two rows, row 0 gives 1,
    // while rows 1, 2 and 99 give 2. For -1 the unsigned sum row + 1 would wrap to 0 and put the
    // file at the front, so the row must be compared with the table size before adding.
    for (const Case& c : {Case{0, 0u, 0}, Case{0, static_cast<unsigned>(-1), 0}, Case{2, 0u, 1},
                          Case{2, 1u, 2}, Case{2, 2u, 2}, Case{2, 99u, 2}, Case{2, static_cast<unsigned>(-1), 2}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.row);
        // Replaces the whole table, so rows added in an earlier pass are gone.
        FillRows(c.rows);
        const QString added = app.File(QStringLiteral("added.bin"), QByteArray(7, 'z'));
        window->AddBurnFileToTable(added, c.row);
        const QVector<BinFileInfo> rows = window->Rows();
        ASSERT_EQ(rows.size(), c.rows + 1);
        EXPECT_EQ(Describe(rows[c.expectedAt]), Describe(PlainRow(added)));
        EXPECT_TRUE(window->Checks()[c.expectedAt]);
    }
}

TEST_F(TableTest, CancelledOrEmptyChoicesChangeNothing)
{
    const QVector<BinFileInfo> old = FillRows(2);
    // One empty answer for each of the two dialogs, as a cancelled file choice gives.
    prompt.filesAnswers << QStringList{} << QStringList{};
    window->SlotBnClickedTableView(window->Cell(0, BurnDlg::kColumnPlus));
    window->SlotBnDoubleClickedTableView(window->Cell(0, BurnDlg::kColumnPath));
    // A file that cannot be read yields no image.
    window->AddBurnFileToTable(app.path() + QStringLiteral("/missing.bin"), 0);
    // Two captions: both clicks did open their dialog, while the direct add with a missing file
    // needs none and also shows no box.
    EXPECT_EQ(prompt.fileCaptions.size(), 2);
    EXPECT_EQ(Describe(window->Rows()), Describe(old));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(TableTest, MinusIconRemovesTheRowWithoutAsking)
{
    const QVector<BinFileInfo> old = FillRows(4);
    window->SlotBnClickedTableView(window->Cell(1, BurnDlg::kColumnMinus));
    EXPECT_EQ(Describe(window->Rows()), Describe(QVector<BinFileInfo>{old[0], old[2], old[3]}));
    // The removed row was the unchecked one, so its mark has to leave with it; a mark left behind
    // would show as a false at index 1.
    EXPECT_EQ(window->Checks(), (QVector<bool>{true, true, true}));
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_TRUE(prompt.fileCaptions.isEmpty());

    // Other columns do nothing on a single click.
    for (int column : {0, 1, 2, 3, 4, 5, 6, 7}) {
        window->SlotBnClickedTableView(window->Cell(0, column));
    }
    EXPECT_EQ(window->Rows().size(), 3);
    EXPECT_TRUE(prompt.fileCaptions.isEmpty());
}

TEST_F(TableTest, DoubleClickReplacesTheFileAndKeepsNameTypeAndCheckMark)
{
    // Runs over the neighbouring columns from name to file size; the four filters expected at the
    // end, one for each pass, fix their number.
    for (int column = BurnDlg::kColumnName; column <= BurnDlg::kColumnFileSize; ++column) {
        SCOPED_TRACE(column);
        BinFileInfo row = PlainRow(app.File(QStringLiteral("old.bin"), "old"), QStringLiteral("params"), 17);
        // The address and the burn size differ from what the new file would suggest (0x1000 is
        // 4096 bytes, the file has 1234), so it shows if the replacement resets them.
        row.burnAddr = QStringLiteral("0x4000");
        row.burnSize = QStringLiteral("0x1000");
        window->SetRows({row}, {false});
        const QString chosen = app.File(QStringLiteral("new%1.bin").arg(column), QByteArray(1234, 'n'));
        prompt.filesAnswers << QStringList{chosen};

        window->SlotBnDoubleClickedTableView(window->Cell(0, column));

        // Starts from the old record and changes just the path, the offset and the file size;
        // name, type, burn address and burn size must survive.
        BinFileInfo expected = row;
        expected.filePath = chosen;
        expected.fileIndex = QStringLiteral("0");
        expected.fileSize = QStringLiteral("1234");
        EXPECT_EQ(Describe(window->Rows()), Describe(QVector<BinFileInfo>{expected}));
        EXPECT_EQ(window->Checks(), QVector<bool>{false});
    }
    EXPECT_EQ(prompt.fileFilters, (QStringList{kReplaceFilter, kReplaceFilter, kReplaceFilter, kReplaceFilter}));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(TableTest, DoubleClickActsOnlyOnFileColumnsAndOnlyForOneImage)
{
    const QVector<BinFileInfo> old = FillRows(2);
    for (int column : {0, 5, 6, 7, 8, 9}) {
        window->SlotBnDoubleClickedTableView(window->Cell(0, column));
    }
    EXPECT_TRUE(prompt.fileCaptions.isEmpty());

    QVector<BinFileInfo> images;
    // A package with three images does not fit one row. The dialog opens, but the choice is
    // dropped without a box and the table stays the same.
    prompt.filesAnswers << QStringList{ThreeImagePackage(images)};
    window->SlotBnDoubleClickedTableView(window->Cell(1, BurnDlg::kColumnPath));
    EXPECT_EQ(prompt.fileCaptions.size(), 1);
    EXPECT_EQ(Describe(window->Rows()), Describe(old));
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(TableTest, HeaderClickChecksAllThenClearsAll)
{
    FillRows(3);
    window->SlotBnClickedTableHeader(1);
    EXPECT_EQ(window->Checks(), (QVector<bool>{true, false, true})) << "only the check column's header acts";
    // From mixed marks the click checks all rows; it clears them only when all are checked
    // already.
    window->SlotBnClickedTableHeader(0);
    EXPECT_EQ(window->Checks(), (QVector<bool>{true, true, true}));
    window->SlotBnClickedTableHeader(0);
    EXPECT_EQ(window->Checks(), (QVector<bool>{false, false, false}));

    // The rows are all unchecked at this point, so a click that still worked would check them.
    window->checkBoxEditable = false;
    window->SlotBnClickedTableHeader(0);
    EXPECT_EQ(window->Checks(), (QVector<bool>{false, false, false}));

    window->checkBoxEditable = true;
    // With no rows there is nothing to toggle, and the click must not create any.
    window->SetRows({});
    window->SlotBnClickedTableHeader(0);
    EXPECT_EQ(window->Model()->rowCount(), 0);
}

TEST_F(TableTest, EveryColumnRefusesWhileTheControllerIsBusy)
{
    const QVector<BinFileInfo> old = FillRows(2);
    const QString file = app.File(QStringLiteral("new.bin"), "new");
    // Run after each refused action. It also demands that no file dialog was opened, so the busy
    // check has to come before the question for a file, and it clears the box for the next action.
    const auto expectOneBusyBox = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(prompt.messages.size(), 1);
        const platform::PromptRequest& box = prompt.messages.first();
        EXPECT_EQ(box.icon, platform::PromptIcon::Critical);
        EXPECT_EQ(box.title, QStringLiteral("error"));
        EXPECT_EQ(box.text, QStringLiteral("Embervox is busy. Please wait until it is idle."));
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("yes")});
        EXPECT_EQ(box.parent, window.get());
        EXPECT_TRUE(prompt.fileCaptions.isEmpty());
        EXPECT_EQ(Describe(window->Rows()), Describe(old));
        prompt.messages.clear();
    };

    // A missing controller counts as busy: both passes expect the same box and an unchanged table.
    for (bool withoutController : {false, true}) {
        SCOPED_TRACE(withoutController ? "no controller" : "busy controller");
        // Kept so that the pointer can be put back. SetBusy goes through Ctrl(), which reads
        // burnCtrl, so it has to run before the pointer is set to null.
        BurnCtrl* const ctrl = window->burnCtrl;
        window->Ctrl()->SetBusy(true);
        if (withoutController) {
            window->burnCtrl = nullptr;
        }
        // Includes the columns that do nothing when idle, as the busy check comes before the
        // choice by column.
        for (int column = 0; column < BurnDlg::kBinFileColumnCount; ++column) {
            SCOPED_TRACE(column);
            // Answers are queued although no dialog should ask for them: a handler that went ahead
            // would receive a real file and change the table, which the comparison catches.
            prompt.filesAnswers << QStringList{file} << QStringList{file};
            window->SlotBnClickedTableView(window->Cell(0, column));
            expectOneBusyBox("click");
            window->SlotBnDoubleClickedTableView(window->Cell(0, column));
            expectOneBusyBox("double click");
        }
        window->AddBurnFileToTable(file, 0);
        expectOneBusyBox("add");
        // The pointer must be back before SetBusy(false), which would otherwise be called through
        // null.
        window->burnCtrl = ctrl;
        window->Ctrl()->SetBusy(false);
        // Drops the unused answers, so that the final click gets the one queued for it.
        prompt.filesAnswers.clear();
    }

    // Idle again: the same click adds.
    prompt.filesAnswers << QStringList{file};
    window->SlotBnClickedTableView(window->Cell(0, BurnDlg::kColumnPlus));
    EXPECT_EQ(window->Rows().size(), 3);
}

}  // namespace
