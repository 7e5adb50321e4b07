/*
 * Checks how erase areas get from an XML file into a dialog and out again as a mask. The tests
 * write EraseConfig.xml below a temporary application folder, the reader turns it into ids and
 * names, and the dialog shows one check box per area. OK sends a mask made from the ids and box
 * states, together with the full area list. The file must be in place before the dialog is
 * constructed, because the boxes are built from it then.
 */
#include "common/test_support.h"
#include "foundation/chiptype.h"
#include "mainwindow/eraseareasetting.h"
#include "mainwindow/eraseareaxml.h"
#include "platform/appdir.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using BurnDlg::EraseConfigSetting;

namespace {

const char* const kFivePartitions = R"(<?xml version="1.0" encoding="UTF-8"?>
<EraseConfig>
  <STRUCT NAME="flash">
    <AREA ID="1" NAME="boot"/>
    <AREA ID="2" NAME="env"/>
    <AREA ID="4" NAME="kernel"/>
    <AREA ID="8" NAME="rootfs"/>
    <AREA ID="16" NAME="data"/>
  </STRUCT>
</EraseConfig>
)";

using Areas = QVector<QPair<uint32_t, QString>>;

// Pairs compare with ==, so one check covers ids, names and order of a whole list.
Areas Flatten(const QVector<EraseConfig>& list)
{
    Areas out;
    for (const EraseConfig& e : list) {
        out.append({e.id, e.name});
    }
    return out;
}

class EraseAreaFile : public ::testing::Test {
protected:
    QString XmlPath() const { return platform::JoinPath(GetChipConfigDir(), QStringLiteral("EraseConfig.xml")); }
    // Replaces the whole file, so a case sees nothing of the one before. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    void WriteXml(const QByteArray& content) const
    {
        QDir().mkpath(GetChipConfigDir());
        // Going out of scope closes the file and flushes it, so the content is on disk when the
        // caller reads it.
        QFile f(XmlPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    testsupport::TempAppDir app;
};

TEST_F(EraseAreaFile, ReaderTable)
{
    // An id that is missing or not a plain decimal within 32 bits reads as 0, but its area stays
    // in the list: 4294967295 is kept, 4294967296 gives 0. A nested STRUCT is an area of its
    // parent, here id 8, and also a group that adds its own child, id 1. A malformed file gives no
    // areas at all, even if one began before the error.
    const struct {
        const char* name;
        const char* xml;
        Areas expected;
    } cases[] = {
        {"five partitions", kFivePartitions,
         {{1, "boot"}, {2, "env"}, {4, "kernel"}, {8, "rootfs"}, {16, "data"}}},
        {"groups in document order at any depth",
         "<r><STRUCT><A ID='1' NAME='a'/></STRUCT><x><y><STRUCT><B ID='2' NAME='b'/><C ID='3'/></STRUCT></y></x>"
         "<STRUCT><D ID='4' NAME='d'/></STRUCT></r>",
         {{1, "a"}, {2, "b"}, {3, ""}, {4, "d"}}},
        {"ids are decimal only",
         "<r><STRUCT><A ID='0x10' NAME='hex'/><A ID='abc' NAME='word'/><A NAME='none'/><A ID='-1' NAME='neg'/>"
         "<A ID='4294967295' NAME='max'/><A ID='4294967296' NAME='over'/><A ID='007' NAME='zeros'/></STRUCT></r>",
         {{0, "hex"}, {0, "word"}, {0, "none"}, {0, "neg"}, {4294967295u, "max"}, {0, "over"}, {7, "zeros"}}},
        {"a comment and a text run are areas without id or name",
         "<r><STRUCT><A ID='1' NAME='a'/><!-- note --><A ID='2' NAME='b'/>text</STRUCT></r>",
         {{1, "a"}, {0, ""}, {2, "b"}, {0, ""}}},
        {"the tag of an area is not checked; nested STRUCT counts twice",
         "<r><STRUCT><STRUCT ID='8' NAME='outer'><Z ID='1' NAME='inner'/></STRUCT></STRUCT></r>",
         {{8, "outer"}, {1, "inner"}}},
        {"malformed", "<r><STRUCT><A ID='1' NAME='a'></STRUCT></r>", {}},
        {"empty file", "", {}},
        {"no STRUCT", "<r><A ID='1' NAME='a'/></r>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteXml(c.xml);
        EXPECT_EQ(Flatten(LoadEraseConfigXml(XmlPath())), c.expected);
    }
    QFile::remove(XmlPath());
    EXPECT_TRUE(LoadEraseConfigXml(XmlPath()).isEmpty());
}

class EraseAreaDialog : public EraseAreaFile {
protected:
    // The order is fixed: the constructor reads the file, and the spy needs a live dialog to
    // connect to.
    void Make(const QByteArray& xml)
    {
        WriteXml(xml);
        dialog = std::make_unique<EraseConfigSetting>();
        spy = std::make_unique<QSignalSpy>(dialog.get(), &EraseConfigSetting::SignalSetEraseConfig);
    }
    // Returns the boxes in layout order, which the tests use as the area order. Without the layout
    // the list is empty.
    QList<QCheckBox*> Boxes() const
    {
        auto* layout = dialog->findChild<QGridLayout*>(QStringLiteral("glEraseConfig"));
        QList<QCheckBox*> boxes;
        for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
            boxes.append(qobject_cast<QCheckBox*>(layout->itemAt(i)->widget()));
        }
        return boxes;
    }
    // Presses OK and returns the mask the signal carried.
    uint Ok()
    {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pbOk")), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        // last() needs an entry, so a missing signal is reported here. The value returned then has
        // all bits set, which no test in this file expects, so the caller's check fails too.
        if (spy->isEmpty()) {
            ADD_FAILURE() << "no signal";
            return 0xFFFFFFFF;
        }
        return spy->last().at(0).toUInt();
    }
    // Call this only after a signal has arrived, normally through Ok().
    QVector<EraseConfig> LastList() const { return spy->last().at(1).value<QVector<EraseConfig>>(); }

    // Members are destroyed in reverse order, so the spy goes before the dialog it watches.
    std::unique_ptr<EraseConfigSetting> dialog;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(EraseAreaDialog, MaskIsTheOrOfCheckedIdsAndTheListIsComplete)
{
    Make(kFivePartitions);
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Earse config"));
    QList<QCheckBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 5);
    EXPECT_EQ(boxes[2]->text(), QStringLiteral("kernel"));
    EXPECT_EQ(Ok(), 0u);
    boxes[1]->setChecked(true);
    boxes[3]->setChecked(true);
    // OK hid the dialog, so it is shown again before the next click. Boxes 1 and 3 have ids 2 and
    // 8, which gives 10.
    dialog->show();
    EXPECT_EQ(Ok(), 10u);
    EXPECT_EQ(dialog->GetEraseMask(), 10u);
    EXPECT_EQ(LastList().size(), 5);
    EXPECT_EQ(LastList().at(4).name, QStringLiteral("data"));
    boxes[3]->setChecked(false);
    EXPECT_EQ(Ok(), 2u);  // states kept, mask recomputed
}

TEST_F(EraseAreaDialog, FourBoxesToARow)
{
    QByteArray xml = "<r><STRUCT>";
    // Nine areas are enough to start a third row: index 8 belongs at row 2, column 0. The ids run
    // from 1 to 256, one bit each.
    for (int i = 0; i < 9; ++i) {
        xml += QStringLiteral("<A ID='%1' NAME='p%2'/>").arg(1u << i).arg(i).toUtf8();
    }
    Make(xml + "</STRUCT></r>");
    auto* layout = dialog->findChild<QGridLayout*>(QStringLiteral("glEraseConfig"));
    ASSERT_EQ(layout->count(), 9);
    for (int i = 0; i < 9; ++i) {
        int row = -1, column = -1, rs = 0, cs = 0;
        layout->getItemPosition(i, &row, &column, &rs, &cs);
        EXPECT_EQ(row, i / 4) << i;
        EXPECT_EQ(column, i % 4) << i;
        EXPECT_EQ(qobject_cast<QCheckBox*>(layout->itemAt(i)->widget())->text(), QStringLiteral("p%1").arg(i));
    }
}

TEST_F(EraseAreaDialog, SharedAndZeroIdsCountAsWritten)
{
    Make("<r><STRUCT><A ID='4' NAME='first'/><A ID='4' NAME='second'/><A ID='0x10' NAME='hex'/>"
         "<!-- c --></STRUCT></r>");
    QList<QCheckBox*> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[3]->text(), QString());
    boxes[0]->setChecked(true);
    boxes[2]->setChecked(true);
    boxes[3]->setChecked(true);
    // Box 0 is checked and has id 4, yet the mask is 0, because the later box with the same id is
    // unchecked. With the two states swapped the mask is 4, so for a shared id the later box
    // decides. The areas with id 0 add nothing either way.
    EXPECT_EQ(Ok(), 0u);
    boxes[0]->setChecked(false);
    boxes[1]->setChecked(true);
    EXPECT_EQ(Ok(), 4u);
}

TEST_F(EraseAreaDialog, MalformedOrMissingFileGivesNoAreas)
{
    Make("<r><STRUCT><A ID='1' NAME='a'></r>");
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(Ok(), 0u);
    EXPECT_TRUE(LastList().isEmpty());

    QFile::remove(XmlPath());
    // This dialog is built after the file was removed. Its slot is called directly because Ok()
    // works on the fixture's dialog.
    EraseConfigSetting missing;
    QSignalSpy spy2(&missing, &EraseConfigSetting::SignalSetEraseConfig);
    missing.SlotBnClickedOK();
    ASSERT_EQ(spy2.count(), 1);
    EXPECT_EQ(spy2.last().at(0).toUInt(), 0u);
    EXPECT_TRUE(missing.GetEraseConfigs().isEmpty());
}

}  // namespace
