// The file table model: columns, check boxes and their questions, header icon, row insertion, removal
// and drag-and-drop reordering with both maps keyed 0 .. n-1 afterwards.
#include "mainwindow_fixtures.h"

#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/binfilemodelmcu.h"
#include "mainwindow/tableicons.h"
#include "platform/prompt.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <memory>

using BurnDlg::BinFileModel;

namespace {

// Only the name and path tell rows apart. The default type 1 is one that can be checked without a
// question, so tests about marks need no scripted answer.
BinFileInfo Row(const QString& name, int type = 1)
{
    BinFileInfo info;
    info.fileName = name;
    info.filePath = QStringLiteral("/images/") + name + QStringLiteral(".bin");
    info.fileIndex = QStringLiteral("0");
    info.fileSize = QStringLiteral("1024");
    info.burnAddr = QStringLiteral("0x400000");
    info.burnSize = QStringLiteral("1024");
    info.fileType = type;
    return info;
}

// Rows named "r0" .. "r<n-1>"; row i is checked when checks[i] is '1'.
void Fill(BinFileModel& model, const QString& checks)
{
    // Both maps get the same keys, as the model expects: "0110" gives rows 0 to 3 with rows 1 and
    // 2 checked. Tests create their signal spies after this call, so loading the rows is not
    // counted.
    QMap<int, BinFileInfo> files;
    QMap<int, bool> marks;
    for (int i = 0; i < checks.size(); ++i) {
        files.insert(i, Row(QStringLiteral("r%1").arg(i)));
        marks.insert(i, checks.at(i) == QLatin1Char('1'));
    }
    model.SetFileInfoMap(files);
    model.SetCheckMap(marks);
}

// The rows as "name:mark" in key order, after checking that both maps hold exactly the keys 0 .. n-1.
QStringList Rows(const BinFileModel& model)
{
    // Walks the row map in key order and expects 0, 1, 2 and so on, so a key left out or shifted
    // by an insert, removal or drag shows up even if the names look right.
    const QMap<int, BinFileInfo> files = model.GetFileInfoMap();
    const QMap<int, bool> marks = model.GetCheckMap();
    QStringList rows;
    int expectedKey = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it, ++expectedKey) {
        EXPECT_EQ(it.key(), expectedKey) << "row keys have a hole";
        rows << it.value().fileName + (marks.value(it.key()) ? QStringLiteral(":1") : QStringLiteral(":0"));
    }
    // A missing mark would read as ":0" above, because QMap::value returns false for an unknown
    // key. Only this comparison of the key lists catches it.
    EXPECT_EQ(marks.keys(), files.keys()) << "check map and row map disagree";
    EXPECT_EQ(model.rowCount(), files.size());
    return rows;
}

// Passes two cells of the same row, much as a selected row would, though the drag still means one
// row. The caller of mimeData owns the result, hence the unique_ptr.
std::unique_ptr<QMimeData> DragOf(const BinFileModel& model, int row)
{
    return std::unique_ptr<QMimeData>(model.mimeData({model.index(row, 1), model.index(row, 2)}));
}

// QIcon has no equality operator, so icons are rendered to a fixed size and compared as images.
// The size must match the one in Picture.
QImage IconImage(const QVariant& value)
{
    return value.value<QIcon>().pixmap(120, 120).toImage();
}

// Loads the expected icon from the embedded resources, scaled to the 120 by 120 that IconImage
// asks for. A name that is not embedded gives a null image.
QImage Picture(const char* name)
{
    return QPixmap(QStringLiteral(":/icons/%1").arg(QLatin1String(name)))
        .scaled(120, 120, Qt::KeepAspectRatio, Qt::FastTransformation)
        .toImage();
}

// The scripted prompt answers the model's questions in place of a real message box, which would
// block the test. It is declared before its guard because the guard holds its address and has to
// be destroyed first.
class BinFileModelTest : public ::testing::Test {
protected:
    mwtest::ChipTableAppDir appDir;
    BinFileModel model;
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt promptGuard{&prompt};
};

// One row operation on a freshly filled model. The field accepted is the operation's return value,
// and expected lists the rows afterwards in the form that Rows gives; for a refused operation that
// is the unchanged table.
struct RowCase {
    const char* what;
    const char* checks;  // initial rows and their marks
    std::function<bool(BinFileModel&)> operation;
    bool accepted;
    QStringList expected;
};

TEST_F(BinFileModelTest, InsertRemoveAndDragKeepKeysAndMarks)
{
    // Builds a drop the way Qt reports it: onto a row gives row -1 and that row as parent, between
    // rows gives the insert position and no parent, and empty space gives -1 and no parent. The
    // inner lambda copies its numbers because it runs after this call has returned, and it makes
    // the drag data only then, from the filled model.
    auto drop = [](int source, int row, int parentRow) {
        return [=](BinFileModel& m) {
            auto mime = DragOf(m, source);
            const QModelIndex parent = parentRow >= 0 ? m.index(parentRow, 0) : QModelIndex();
            return m.dropMimeData(mime.get(), Qt::MoveAction, row, -1, parent);
        };
    };
    // insertRows here adds after the given row, unlike the usual Qt meaning of before it, so -1
    // puts rows at the top and the last row's number appends. New rows are unnamed and unchecked.
    // A dragged row lands just before its target and takes its mark along: dragging r1 onto r3
    // gives r0, r2, r1, r3, so the target position moves up by one once the source row is taken
    // out.
    const QList<RowCase> cases = {
        {"insert 3 after row 2 of 5", "10101", [](BinFileModel& m) { return m.insertRows(2, 3); }, true,
         {"r0:1", "r1:0", "r2:1", ":0", ":0", ":0", "r3:0", "r4:1"}},
        {"insert before the first row", "11", [](BinFileModel& m) { return m.insertRows(-1, 1); }, true,
         {":0", "r0:1", "r1:1"}},
        {"insert after the last row", "11", [](BinFileModel& m) { return m.insertRows(1, 2); }, true,
         {"r0:1", "r1:1", ":0", ":0"}},
        {"insert past the end is refused", "11", [](BinFileModel& m) { return m.insertRows(5, 1); }, false,
         {"r0:1", "r1:1"}},
        {"insert of no rows is refused", "11", [](BinFileModel& m) { return m.insertRows(0, 0); }, false,
         {"r0:1", "r1:1"}},
        {"remove row 1 of 4", "0110", [](BinFileModel& m) { return m.removeRows(1, 1); }, true,
         {"r0:0", "r2:1", "r3:0"}},
        {"remove the last row", "0110", [](BinFileModel& m) { return m.removeRows(3, 1); }, true,
         {"r0:0", "r1:1", "r2:1"}},
        {"remove two rows", "0110", [](BinFileModel& m) { return m.removeRows(1, 2); }, true, {"r0:0", "r3:0"}},
        {"remove past the end is refused", "01", [](BinFileModel& m) { return m.removeRows(2, 1); }, false,
         {"r0:0", "r1:1"}},
        {"remove from an empty table is refused", "", [](BinFileModel& m) { return m.removeRows(0, 1); }, false,
         {}},
        {"drag row 3 onto row 1", "0001", drop(3, -1, 1), true, {"r0:0", "r3:1", "r1:0", "r2:0"}},
        {"drag row 1 onto row 3", "0100", drop(1, -1, 3), true, {"r0:0", "r2:0", "r1:1", "r3:0"}},
        {"drag a row onto itself", "0100", drop(1, -1, 1), true, {"r0:0", "r1:1", "r2:0", "r3:0"}},
        {"drag between rows 0 and 1", "0001", drop(3, 1, -1), true, {"r0:0", "r3:1", "r1:0", "r2:0"}},
        {"drag below the last row", "1000", drop(0, 4, -1), true, {"r1:0", "r2:0", "r3:0", "r0:1"}},
        {"drag onto no row appends", "1000", drop(0, -1, -1), true, {"r1:0", "r2:0", "r3:0", "r0:1"}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Refilled for each case, so the result of one operation never feeds the next.
        Fill(model, QLatin1String(c.checks));
        EXPECT_EQ(c.operation(model), c.accepted);
        EXPECT_EQ(Rows(model), c.expected);
    }
}

TEST_F(BinFileModelTest, DropsWithoutAUsableDraggedRowAreRefused)
{
    // Each refused drop below targets row 2 and lacks one thing: the move action, the drag data,
    // the row entry, or a row number that exists.
    Fill(model, QStringLiteral("101"));
    auto copyAction = DragOf(model, 0);
    EXPECT_FALSE(model.dropMimeData(copyAction.get(), Qt::CopyAction, -1, -1, model.index(2, 0)));
    EXPECT_FALSE(model.dropMimeData(nullptr, Qt::MoveAction, -1, -1, model.index(2, 0)));

    QMimeData noRow;
    EXPECT_FALSE(model.dropMimeData(&noRow, Qt::MoveAction, -1, -1, model.index(2, 0)));
    QMimeData farRow;
    // The table has rows 0 to 2, so 7 could only come from other data or from a table that has
    // shrunk since.
    farRow.setData(QStringLiteral("row"), "7");
    EXPECT_FALSE(model.dropMimeData(&farRow, Qt::MoveAction, -1, -1, model.index(2, 0)));
    // A refusal has to come before any change, so the order and marks are still those loaded.
    EXPECT_EQ(Rows(model), (QStringList{"r0:1", "r1:0", "r2:1"}));

    auto mime = DragOf(model, 2);
    // The source row travels as decimal text under "row", which is what dropMimeData needs to find
    // it. Qt's own item format has to stay beside it, because the default drop check of a Qt model
    // looks for that format.
    EXPECT_EQ(mime->data(QStringLiteral("row")), QByteArray("2"));
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist")));
}

TEST_F(BinFileModelTest, DropInARealViewLeavesNothingForTheViewToRemove)
{
    Fill(model, QStringLiteral("0001"));
    QTableView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setDragDropMode(QAbstractItemView::InternalMove);
    view.selectRow(3);
    // Makes sure there is a selection to lose; otherwise the empty selection expected after the
    // drop would prove nothing.
    ASSERT_FALSE(view.selectionModel()->selectedRows().isEmpty());

    auto mime = DragOf(model, 3);
    ASSERT_TRUE(model.dropMimeData(mime.get(), Qt::MoveAction, -1, -1, model.index(1, 0)));
    // After a move drag the view removes the rows still selected; the model's reset cleared them.
    EXPECT_TRUE(view.selectionModel()->selectedRows().isEmpty());
    // The model has already moved the row itself. If the view then removed its selected row as
    // well, a file would vanish from the table.
    EXPECT_EQ(Rows(model), (QStringList{"r0:0", "r3:1", "r1:0", "r2:0"}));
}

TEST_F(BinFileModelTest, ColumnsShowTheRecord)
{
    QMap<int, BinFileInfo> files;
    files.insert(0, Row(QStringLiteral("app"), 17));
    // Only the record is loaded, without a SetCheckMap call, and the check box in column 0 is
    // still expected to read as unchecked.
    model.SetFileInfoMap(files);

    EXPECT_EQ(model.columnCount(), 10);
    // The count is the same for a valid parent, so it does not depend on the index passed in.
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 10);
    const QStringList shown = {model.GetCellText(0, 1), model.GetCellText(0, 2), model.GetCellText(0, 3),
                               model.GetCellText(0, 4), model.GetCellText(0, 5), model.GetCellText(0, 6)};
    EXPECT_EQ(shown, (QStringList{"app", "/images/app.bin", "0", "1024", "0x400000", "1024"}));
    // The type is stored as a number and read through data or GetFileType. GetCellText gives an
    // empty string for this column, as it does for the check box column.
    EXPECT_EQ(model.data(model.index(0, 7)).toInt(), 17);
    EXPECT_EQ(model.GetFileType(0), 17);
    EXPECT_TRUE(model.GetCellText(0, 7).isEmpty());
    EXPECT_TRUE(model.GetCellText(0, 0).isEmpty());
    // Columns 8 and 9 carry only the plus and minus icons, so column 8 has no display value and
    // both header texts are empty.
    EXPECT_FALSE(model.data(model.index(0, 8)).isValid());
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());

    const QStringList header = {"", "Name", "Path", "File Index", "File Size", "Burn Addr", "Burn Size", "Type", "", ""};
    // Section 0 is left out because it answers with an icon instead of text;
    // HeaderIconOffersTheNextToggle covers it.
    for (int section = 1; section < 10; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), header.at(section)) << section;
    }

    EXPECT_EQ(IconImage(model.data(model.index(0, 8), Qt::DecorationRole)), Picture(BurnDlg::kPlusIcon));
    EXPECT_EQ(IconImage(model.data(model.index(0, 9), Qt::DecorationRole)), Picture(BurnDlg::kMinusIcon));
    // If the resources were missing, two null images could compare as equal above, so the expected
    // picture itself has to exist.
    EXPECT_FALSE(Picture(BurnDlg::kPlusIcon).isNull()) << "the icons are not embedded";
}

TEST_F(BinFileModelTest, EditedCellsAreStoredAndAnnounced)
{
    Fill(model, QStringLiteral("0"));
    // Created after Fill, so the count of 2 below stands for the two edits alone, one signal for
    // each.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(0, 5), QStringLiteral("0x800000")));
    EXPECT_TRUE(model.setData(model.index(0, 7), 4));
    EXPECT_EQ(model.GetFileInfoMap().value(0).burnAddr, QStringLiteral("0x800000"));
    EXPECT_EQ(model.GetFileType(0), 4);
    EXPECT_EQ(changed.count(), 2);
    // An invalid index and a role that the model does not store both return false, so the caller
    // can tell that nothing was taken.
    EXPECT_FALSE(model.setData(QModelIndex(), QStringLiteral("x")));
    EXPECT_FALSE(model.setData(model.index(0, 5), QStringLiteral("x"), Qt::ToolTipRole));
}

TEST_F(BinFileModelTest, FlagsFollowTheColumnAndChipType)
{
    Fill(model, QStringLiteral("00"));
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 5)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 7)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(1, 9)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(model.index(1, 9)) & Qt::ItemIsDropEnabled);

    // The burn size column can be edited for chip type 3 but not for 28. The flags follow the
    // global at each call, with no reload of the model in between.
    g_currentChipTypeId = 3;
    EXPECT_TRUE(model.flags(model.index(0, 6)) & Qt::ItemIsEditable);
    g_currentChipTypeId = 28;
    EXPECT_FALSE(model.flags(model.index(0, 6)) & Qt::ItemIsEditable);
    // The global outlives this test, so it is not left at 28, where column 6 is locked.
    g_currentChipTypeId = 3;

    EXPECT_TRUE(model.supportedDropActions() & Qt::MoveAction);
    EXPECT_TRUE(model.supportedDragActions() & Qt::MoveAction);
}

TEST_F(BinFileModelTest, McuModelLocksBurnAddressesAfterTheFirstRow)
{
    BurnDlg::BinFileModelMCU mcu;
    Fill(mcu, QStringLiteral("000"));
    // Without the lock, the burn address of a later row can be edited. This is the state that the
    // checks below compare with.
    EXPECT_TRUE(mcu.flags(mcu.index(2, 5)) & Qt::ItemIsEditable);

    QSignalSpy changed(&mcu, &QAbstractItemModel::dataChanged);
    mcu.SetBurnAddrReadOnly(true);
    // One signal covers column 5 from the first row to the last, here rows 0 to 2, so that views
    // refresh the whole column after the switch.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), mcu.index(0, 5));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), mcu.index(2, 5));
    // The first row keeps its editable address even when locked; only the rows after it lose
    // theirs.
    EXPECT_TRUE(mcu.flags(mcu.index(0, 5)) & Qt::ItemIsEditable);
    EXPECT_FALSE(mcu.flags(mcu.index(1, 5)) & Qt::ItemIsEditable);
    EXPECT_FALSE(mcu.flags(mcu.index(2, 5)) & Qt::ItemIsEditable);
    // The lock is limited to the address column, so the type of a locked row can still be changed.
    EXPECT_TRUE(mcu.flags(mcu.index(2, 7)) & Qt::ItemIsEditable);
}

// Types 13, 17 and 4 each bring up their own question when the row goes from unchecked to checked.
// The mark is stored only if the answer is OK.
TEST_F(BinFileModelTest, CheckingAConfirmingRowAsksOnce)
{
    struct Case {
        int type;
        QString text;
    };
    const MyStringClass::StringClass texts;
    const QList<Case> cases = {{13, texts.recalibrateBoard}, {17, texts.programParametersOrReboot},
                               {4, texts.efuseIrreversible}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QMap<int, BinFileInfo> files;
        files.insert(0, Row(QStringLiteral("special"), c.type));
        model.SetFileInfoMap(files);
        // Starts each type unchecked, since a row that is already checked would ask nothing.
        model.SetCheckMap({{0, false}});
        // The fixture's prompt is shared by all three types, so its record is emptied to let the
        // counts of 1 and 2 start afresh.
        prompt.messages.clear();

        // Cancel leaves the row unchecked; the call still reports success.
        prompt.buttonAnswers = {1};
        EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        EXPECT_FALSE(model.IsRowChecked(0));
        // An ASSERT, because the lines below read message 0, which does not exist if no question
        // was asked.
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.messages.at(0).title, texts.information);
        EXPECT_EQ(prompt.messages.at(0).text, c.text);
        // The order matters: the scripted answers are positions in this list, so 0 means OK and 1
        // means Cancel.
        EXPECT_EQ(prompt.messages.at(0).buttons, (QStringList{texts.ok, texts.cancel}));
        EXPECT_EQ(prompt.messages.at(0).parent, nullptr);

        prompt.buttonAnswers = {0};
        // Cancelling is not remembered as an answer, so a second attempt asks again and brings the
        // count to 2.
        EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        EXPECT_TRUE(model.IsRowChecked(0));
        EXPECT_EQ(prompt.messages.size(), 2);

        // Checking it again or unchecking it asks nothing.
        EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_FALSE(model.IsRowChecked(0));
        EXPECT_EQ(prompt.messages.size(), 2);
    }
}

TEST_F(BinFileModelTest, CheckStateChangesAndTheirLimits)
{
    // QSignalSpy stores signal arguments as QVariant, so the orientation type has to be registered
    // for headerDataChanged to be recorded properly.
    qRegisterMetaType<Qt::Orientation>();
    Fill(model, QStringLiteral("00"));
    QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);

    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.IsRowChecked(1));
    EXPECT_TRUE(prompt.messages.isEmpty()) << "an ordinary image needs no question";
    ASSERT_EQ(cells.count(), 1);
    // One mark can change which icon the header shows, so the model also announces header section
    // 0. Without that signal the icon would stay out of date.
    ASSERT_EQ(header.count(), 1);
    EXPECT_EQ(header.at(0).at(0).toInt(), Qt::Horizontal);
    EXPECT_EQ(header.at(0).at(1).toInt(), 0);

    // Partially checked is stored as unchecked.
    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.IsRowChecked(1));

    // Only column 0 holds check boxes, so a valid index in column 3 is refused.
    EXPECT_FALSE(model.SetCheckState(model.index(1, 3), Qt::Checked));

    // While the boxes are locked, setData still returns true although the mark stays as it was.
    // Callers have to ask IsRowChecked to learn the outcome.
    model.SetCheckBoxEditable(false);
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.IsRowChecked(0));
    // A row that does not exist reads as unchecked.
    EXPECT_FALSE(model.IsRowChecked(42));
}

TEST_F(BinFileModelTest, HeaderIconOffersTheNextToggle)
{
    struct Case {
        const char* checks;
        const char* icon;
    };
    // The icon shows what a click would do next. With "111" it is the invert icon, while one
    // unchecked row, as in "101", is enough for the select-all icon. An empty table has no
    // unchecked row and counts as fully checked.
    const QList<Case> cases = {{"", BurnDlg::kInvertSelectionIcon},
                               {"111", BurnDlg::kInvertSelectionIcon},
                               {"101", BurnDlg::kSelectAllIcon},
                               {"000", BurnDlg::kSelectAllIcon}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checks);
        Fill(model, QLatin1String(c.checks));
        EXPECT_EQ(IconImage(model.headerData(0, Qt::Horizontal, Qt::DecorationRole)), Picture(c.icon));
        // Section 0 gives the same icon for the display role as for the decoration role; a role
        // such as the size hint gets no icon.
        EXPECT_EQ(IconImage(model.headerData(0, Qt::Horizontal, Qt::DisplayRole)), Picture(c.icon));
    }
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).canConvert<QIcon>());
}

TEST_F(BinFileModelTest, ClearingAndReplacingResetTheModel)
{
    Fill(model, QStringLiteral("11"));
    // Emptying the files and the marks takes two calls, which together are expected to give two
    // resets, so attached views drop their old rows and selection.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.ClearFileInfoMap();
    EXPECT_EQ(model.rowCount(), 0);
    model.SetCheckMap({});
    EXPECT_EQ(resets.count(), 2);
    EXPECT_TRUE(model.CopyFileInfoMap().isEmpty());
}

}  // namespace
