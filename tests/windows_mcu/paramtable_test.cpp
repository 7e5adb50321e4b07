// The parameter dialog's table and records, built from the shipped sample and from descriptions that
// exercise the key forms; the info areas and what a re-open reads.
#include "mcudlg_fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using mcutest::DialogRig;
using mcutest::McuAppDir;

// Renders name, width, value in hex and enable value in decimal, so A5 with enable value A5 reads
// "a5:165"; -1 marks a record without an enable value.
QString Record(const ParameterInfo& p)
{
    return QStringLiteral("%1:%2:%3:%4").arg(p.name).arg(p.bitWidth).arg(p.value, 0, 16).arg(p.enableValue);
}

QStringList Records(const QList<ParameterInfo>& list)
{
    QStringList out;
    for (const ParameterInfo& p : list) {
        out << Record(p);
    }
    return out;
}

TEST(ParamTable, BuiltFromTheShippedSample)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM2001.ini")));
    rig.Open();

    // Row 0 is the heading line, taken from the description like the rest. The reserved fields
    // have no title here because hidden parameters get no row, so a row number is not an index
    // into the parameter list.
    const QStringList titles = {QStringLiteral("Parameter"), QStringLiteral("rdp_level"), QStringLiteral("uart_access"),
                                QStringLiteral("usb_access"), QStringLiteral("wdt_enable"), QStringLiteral("boot_delay_ms"),
                                QStringLiteral("wdt_timeout"), QStringLiteral("wp_start_page"), QStringLiteral("wp_end_page"),
                                QStringLiteral("user_word")};
    ASSERT_EQ(rig.Rows(), titles.size());
    for (int row = 0; row < titles.size(); ++row) {
        EXPECT_EQ(rig.Cell(row, 0), titles.at(row)) << row;
        EXPECT_EQ(rig.Editor(row) != nullptr, row > 0) << row;
    }
    EXPECT_EQ(rig.Cell(0, 1), QStringLiteral("Value"));
    EXPECT_EQ(rig.Cell(0, 2), QStringLiteral("Description"));
    EXPECT_EQ(rig.Cell(1, 2), QStringLiteral("Read protection: A5 unprotected\nany other value protected"));
    EXPECT_EQ(rig.Shown(QStringLiteral("rdp_level")), QStringLiteral("a5"));
    EXPECT_EQ(rig.Shown(QStringLiteral("wdt_timeout")), QStringLiteral("14"));
    EXPECT_EQ(rig.Shown(QStringLiteral("wp_end_page")), QStringLiteral("ff"));

    // Hidden fields stay in the list with their bits; without them the fields that follow would be
    // decoded and packed at the wrong place.
    EXPECT_EQ(Records(rig.dlg.GetParameterList()),
              QStringList({"rdp_level:8:a5:165", "uart_access:1:1:1", "usb_access:1:1:1", "wdt_enable:1:0:-1",
                           "reserved0:5:0:-1", "boot_delay_ms:8:a:-1", "wdt_timeout:8:14:-1", "wp_start_page:8:0:-1",
                           "wp_end_page:8:ff:-1", "reserved1:16:0:-1", "user_word:32:0:-1"}));
    // 8+1+1+1+5 make the first 16 bits, four fields of 8 the next 32, then come 16 and 32: 96
    // bits, or 12 bytes.
    EXPECT_EQ(rig.dlg.GetTotalDigits(), 96);
    EXPECT_EQ(rig.dlg.GetParamStartAddress(), 0x0803F800U);
    EXPECT_EQ(rig.dlg.GetEraseBaseNum(), 1024U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().name, QStringLiteral("rdp_level"));
    EXPECT_EQ(rig.dlg.GetProtectionParam().enableValue, 0xA5);
    EXPECT_TRUE(rig.dlg.GetUnlockList().isEmpty());
    // Opening tells the controller just whether the chip has info areas; the bit count and start
    // address go out later, with a read.
    EXPECT_EQ(rig.ctrl.calls, QStringList{QStringLiteral("SetIsInfoPart 0")});
    EXPECT_TRUE(rig.reads.isEmpty()) << "nothing is read while not connected, and a chip without areas has none";
    EXPECT_FALSE(rig.Areas()->isVisible());
    EXPECT_FALSE(rig.SizeField()->isVisible());
    EXPECT_EQ(rig.dlg.windowTitle(), QStringLiteral("Paramter"));
}

// Order, number forms, hidden rows, names with "-", cells with "-", labels, "*" and wide fields.
TEST(ParamTable, KeyForms)
{
    McuAppDir app;
    // A key has the form order-name:bits:default and its value the form widget-description, with
    // "-" and ":" as separators. Keys are taken in text order, so "10" to "18" come before "2",
    // and "NoDash" comes after the digits.
    const QString path = app.WriteDescription(QStringLiteral("forms.ini"),
                                              "[parameter]\n"
                                              "0-Title=Value-Notes\n"
                                              "2-b:8:0=lineEdit16-second by text\n"
                                              "10-a:8:0=lineEdit16-first by text\n"
                                              "11-neg:8:ffffffff=lineEdit16-big default\n"
                                              "12-minus:8:-1=lineEdit16-minus one\n"  // "-" separates: the default is cut off
                                              "13-main-x:8:0=lineEdit16-dash in the name\n"
                                              "14-hidden:4:3=hide-lineEdit16\n"
                                              "15-wide:40:0x1=lineEdit16-wide\n"
                                              "16-note=just a label-and more-dropped\n"
                                              "17-split:8:0=lineEdit16-before-after\n"
                                              "18-two*lines:8:0=lineEdit16-one*two\n"
                                              "NoDash=plain\n"
                                              "[parameterInfo]\n"
                                              "parameterStartAddress=0xFFFFFFFF\n"
                                              "eraseBaseNum=0\n");
    DialogRig rig(path);
    rig.Open();

    // "main-x" has no record because the second "-" cuts the key to "main" before the width is
    // reached. The default ffffffff of "neg" comes out as 0, "wide" is limited from 40 to 32 bits,
    // and "note" and "NoDash" carry no width, so they give no record.
    EXPECT_EQ(Records(rig.dlg.GetParameterList()),
              QStringList({"a:8:0:-1", "neg:8:0:-1", "minus:8:0:-1", "hidden:4:3:-1", "wide:32:1:-1",
                           "split:8:0:-1", "two*lines:8:0:-1", "b:8:0:-1"}));
    EXPECT_EQ(rig.dlg.GetTotalDigits(), 84);
    EXPECT_EQ(rig.dlg.GetParamStartAddress(), 0xFFFFFFFFU);
    // An erase base of 0 is raised to 1, while the start address above keeps all its 32 bits.
    EXPECT_EQ(rig.dlg.GetEraseBaseNum(), 1U);

    QStringList rows;
    for (int row = 0; row < rig.Rows(); ++row) {
        rows << QStringLiteral("%1|%2|%3").arg(rig.Cell(row, 0), rig.Editor(row) ? QStringLiteral("<edit>") : rig.Cell(row, 1),
                                              rig.Cell(row, 2));
    }
    // "*" turns into a line break on screen but stays in the record's name. "main" has a row with
    // an editor though no record, "hidden" is the reverse, and description text after a second "-"
    // is dropped.
    EXPECT_EQ(rows, QStringList({"Title|Value|Notes", "a|<edit>|first by text", "neg|<edit>|big default",
                                 "minus|<edit>|minus one", "main|<edit>|dash in the name", "wide|<edit>|wide",
                                 "note|just a label|and more", "split|<edit>|before", "two\nlines|<edit>|one\ntwo",
                                 "b|<edit>|second by text", "NoDash|plain|"}))
        << rows.join(QLatin1Char(';')).toStdString();
}

TEST(ParamTable, EnableValuesUnlockEntriesAndProtection)
{
    McuAppDir app;
    const QString path = app.WriteDescription(QStringLiteral("unlock.ini"),
                                              "[parameter]\n"
                                              "0-T=V-D\n"
                                              "1-prot:8:0=lineEdit16-p\n"
                                              "2-key_a:16:0=lineEdit16-k\n"
                                              "3-m:8:0=lineEdit16-m\n"
                                              "4-n:8:0=lineEdit16-n\n"
                                              "[parameterEnableValue]\n"
                                              "prot=5A\n"
                                              "m=-1\n"
                                              "n=0x7F\n"
                                              "unknown=7\n"
                                              "key_a=ffffffff\n"
                                              "[parameterInfo]\n"
                                              "flashProtectionName=prot-5A\n"
                                              "eraseBaseNum=4096\n"
                                              "[Unlock]\n"
                                              "1-key_a:2=1234\n"
                                              "[info2Unlock]\n"
                                              "1-key_b:1=ff\n"
                                              "[other]\n"
                                              "xUnlockY=5\n");
    DialogRig rig(path);
    rig.Open();
    // Enable values are hex, with or without 0x: 5A is 90 and 0x7F is 127. A -1 stays -1, ffffffff
    // comes out as 0, and "unknown" matches no parameter and is ignored.
    EXPECT_EQ(Records(rig.dlg.GetParameterList()), QStringList({"prot:8:0:90", "key_a:16:0:0", "m:8:0:-1", "n:8:0:127"}));
    // Unlike the enable values, this number is read as decimal.
    EXPECT_EQ(rig.dlg.GetEraseBaseNum(), 4096U);
    // Without an area prefix every key containing "Unlock" counts, whatever area it names.
    QStringList unlock;
    for (const ParameterInfo& p : rig.dlg.GetUnlockList()) {
        unlock << QStringLiteral("%1:%2:%3:%4:%5").arg(p.name).arg(p.bitWidth).arg(p.value).arg(p.readValue, 0, 16).arg(p.enableValue);
    }
    // In an unlock key the number after the colon is a byte count, so 2 gives 16 bits, and the hex
    // value 1234 fills both the read value and the enable value, 4660. A key without that form,
    // such as xUnlockY, still adds an entry, with no name and no width.
    EXPECT_EQ(unlock, QStringList({"key_a:16:0:1234:4660", "key_b:8:0:ff:255", ":0:0:0:-1"}));
    EXPECT_EQ(rig.dlg.GetProtectionParam().name, QStringLiteral("prot"));
    EXPECT_EQ(rig.dlg.GetProtectionParam().enableValue, 0x5A);
}

TEST(ParamTable, DefaultSavePathIsOursAndAChosenOneIsRemembered)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM2001.ini")));
    rig.Open();
    auto* field = rig.dlg.findChild<QLineEdit*>(QStringLiteral("parameterSavePath"));
    const QString expected = app.McuDir() + QStringLiteral("/temp/parameter.bin");
    EXPECT_EQ(field->text(), expected);
    // The folder has to be there after opening, since saving into a missing folder fails.
    EXPECT_TRUE(QFileInfo(expected).absoluteDir().exists());

    rig.prompt.fileAnswers << app.path() + QStringLiteral("/chosen.bin");
    rig.dlg.findChild<QPushButton*>(QStringLiteral("parameterSavePathBut"))->click();
    EXPECT_EQ(rig.prompt.fileCaptions, QStringList{QStringLiteral("bin file")});
    EXPECT_EQ(field->text(), app.path() + QStringLiteral("/chosen.bin"));

    rig.dlg.hide();
    rig.Open();
    EXPECT_EQ(field->text(), app.path() + QStringLiteral("/chosen.bin")) << "kept across openings";

    // Typing goes through key events, which shows that a path entered by hand is kept across
    // hiding and opening just as a chosen one is.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("typed.bin"));
    rig.dlg.hide();
    rig.Open();
    EXPECT_EQ(field->text(), QStringLiteral("typed.bin"));
}

TEST(ParamInfoAreas, FilledFromTheSampleAndSwitched)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM7145Q.ini")));
    rig.Open(true, QStringLiteral("uart"), 0x40006, QStringLiteral("EVM7145Q"));

    QStringList areas;
    for (int i = 0; i < rig.Areas()->count(); ++i) {
        // The item data is the number the controller gets in SetInfoArea, so it must not be
        // confused with the position: info7 is at index 2 but carries 7.
        areas << QStringLiteral("%1=%2").arg(rig.Areas()->itemText(i)).arg(rig.Areas()->itemData(i).toInt());
    }
    EXPECT_EQ(areas, QStringList({"info2=2", "info3=3", "info7=7", "info8=8"}));
    EXPECT_EQ(rig.dlg.GetCurrentArea(), QStringLiteral("info2"));
    EXPECT_EQ(Records(rig.dlg.GetParameterList()),
              QStringList({"info2_protect:8:5a:90", "main_rgn0_1_start_addr:10:3ff:-1", "main_rgn0_1_end_addr:10:3ff:-1",
                           "reserved:4:0:-1"}));
    EXPECT_EQ(rig.dlg.GetParamStartAddress(), 0x08040000U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().name, QStringLiteral("info2_protect"));
    EXPECT_TRUE(rig.ctrl.calls.contains(QStringLiteral("SetIsInfoPart 1")));
    EXPECT_TRUE(rig.SizeField()->isVisible());
    // The region addresses follow from the size field and are locked against typing, while the
    // protection value stays editable.
    EXPECT_TRUE(rig.Editor(rig.RowOf(QStringLiteral("main_rgn0_1_start_addr")))->isReadOnly());
    EXPECT_FALSE(rig.Editor(rig.RowOf(QStringLiteral("info2_protect")))->isReadOnly());
    EXPECT_TRUE(rig.reads.isEmpty());

    // Connecting after opening leaves the area switch as the one cause of a read, so exactly one
    // request is expected.
    rig.dlg.SetConnected(true);
    rig.Areas()->setCurrentIndex(2);
    EXPECT_EQ(rig.dlg.GetCurrentArea(), QStringLiteral("info7"));
    EXPECT_EQ(rig.dlg.GetParameterList().at(1).name, QStringLiteral("main_rgn0_3_start_addr"));
    ASSERT_EQ(rig.reads.size(), 1);
    // The request carries address 0; the place and length to read were set on the controller
    // beforehand, here info7's address and 8+10+10+4 bits.
    EXPECT_EQ(rig.reads.at(0).address, 0UL);
    EXPECT_EQ(rig.reads.at(0).totalDigitsSet, 32);
    EXPECT_EQ(rig.reads.at(0).startAddressSet, 0x08040400UL);
    // Asking for a read does not end the first read; that takes data arriving through the slot.
    EXPECT_TRUE(rig.dlg.IsFirstRead());
}

// Opening again while connected loads the first area once and reads it, then every area by name; no
// read ever goes out for the emptied list (the unprefixed groups).
TEST(ParamInfoAreas, ReopenWhileConnectedReadsEachAreaOnce)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM7145Q.ini")));
    rig.Open(true, QStringLiteral("uart"), 0x40006, QStringLiteral("EVM7145Q"));
    rig.dlg.SetConnected(true);
    // info3 is shown before hiding, so the return to info2 at the end can be told from an area
    // left as it was. The switch itself causes a read, which is why the requests are cleared
    // before reopening.
    rig.Areas()->setCurrentIndex(1);
    rig.dlg.hide();
    rig.reads.clear();

    rig.Open(true, QStringLiteral("uart"), 0x40006, QStringLiteral("EVM7145Q"));
    QStringList reads;
    for (const mcutest::ReadRequest& r : rig.reads) {
        reads << QStringLiteral("%1 %2 %3 (set %4 %5)").arg(r.address, 0, 16).arg(r.area).arg(r.bits).arg(r.totalDigitsSet)
                     .arg(r.startAddressSet, 0, 16);
    }
    // The first request is the unnamed one for the area on screen and relies on the setters. The
    // four others carry their own address, name and length, and the setters stay on info2's values
    // throughout.
    EXPECT_EQ(reads, QStringList({"0  0 (set 32 8040000)", "8040000 info2 32 (set 32 8040000)",
                                  "8040200 info3 32 (set 32 8040000)", "8040400 info7 32 (set 32 8040000)",
                                  "8040600 info8 32 (set 32 8040000)"}))
        << reads.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(rig.dlg.GetCurrentArea(), QStringLiteral("info2"));
}

TEST(ParamInfoAreas, AreaWithoutProtectionKeepsThePreviousOne)
{
    McuAppDir app;
    // Group names are the area name put before "parameter" or "parameterInfo", and addresses are
    // hex even without 0x, so 200 means 0x200.
    const QString path = app.WriteDescription(QStringLiteral("areas.ini"),
                                              "[infoPart]\n1-infoA=1\n2-infoB=4\n"
                                              "[infoAparameterInfo]\nflashProtectionName=protA-11\nparameterStartAddress=100\n"
                                              "[infoBparameterInfo]\nparameterStartAddress=200\n"
                                              "[infoAparameter]\n0-T=V\n1-protA:8:0=lineEdit16\n"
                                              "[infoBparameter]\n0-T=V\n1-other:8:0=lineEdit16\n");
    DialogRig rig(path);
    rig.Open(true);
    EXPECT_EQ(rig.dlg.GetProtectionParam().name, QStringLiteral("protA"));
    // infoB's parameterInfo group has an address but no flashProtectionName, so the address
    // changes while the protection from infoA, protA with 0x11, stays.
    rig.Areas()->setCurrentIndex(1);
    EXPECT_EQ(rig.dlg.GetParamStartAddress(), 0x200U);
    EXPECT_EQ(rig.dlg.GetProtectionParam().name, QStringLiteral("protA"));
    EXPECT_EQ(rig.dlg.GetProtectionParam().enableValue, 0x11);
}

// A chip without info areas after one with them reads the unprefixed groups, not the old area's.
TEST(ParamInfoAreas, ChipWithoutAreasAfterOneWithThem)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM7145Q.ini")));
    rig.Open(true, QStringLiteral("uart"), 0x40006, QStringLiteral("EVM7145Q"));
    rig.dlg.hide();
    QSettings plain(app.SamplePath(QStringLiteral("chip/EVM2001.ini")), QSettings::IniFormat);
    // The new settings have to be in place before the group and the addresses are loaded, because
    // both loads take their entries from them.
    rig.dlg.SetSettings(&plain);
    rig.dlg.SetInfoPartVisible(false);
    rig.dlg.LoadParameterGroup(QStringLiteral("parameter"));
    rig.dlg.LoadAreaAddresses(QString());
    EXPECT_EQ(rig.Areas()->count(), 0);
    EXPECT_EQ(rig.dlg.GetTotalDigits(), 96);
    EXPECT_EQ(rig.dlg.GetParamStartAddress(), 0x0803F800U);
    // plain is destroyed before rig, so the dialog is given back settings that outlast it;
    // otherwise it would be left with a pointer to a dead object.
    rig.dlg.SetSettings(&rig.description);
}

TEST(ParamInfoAreas, NoAreasMeansNoNamedReads)
{
    McuAppDir app;
    DialogRig rig(app.SamplePath(QStringLiteral("chip/EVM2001.ini")));
    // Connecting before opening gives the opening itself the chance to read, so the empty list
    // comes from the missing areas and not from a missing connection.
    rig.dlg.SetConnected(true);
    rig.Open();
    EXPECT_TRUE(rig.reads.isEmpty());
}

}  // namespace
