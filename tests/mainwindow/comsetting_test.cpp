// The serial settings dialog: its item lists, the held values, OK and Cancel, the station validators
// and the chip-specific variants.
#include "mainwindow_fixtures.h"

#include "foundation/dataconvert.h"
#include "mainwindow/diaglogcomsetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

namespace {

// Provides an application directory for chip 3 and helpers that reach the widgets by object name.
// Without a call to WriteItemLists a dialog has no item file and shows its default lists.
class ComSettingTest : public ::testing::Test {
protected:
    mwtest::ChipTableAppDir appDir{3};

    // Call this before constructing the dialog that should use the lists. The directory name ends
    // in 3 to match the chip type given to appDir.
    void WriteItemLists(const QByteArray& body)
    {
        appDir.writeFile(QStringLiteral("configure/config_wifi3/SettingConfigValue.ini"), body);
    }

    // Finds a widget by type and object name. An unknown name records a failure but does not end
    // the test, and the null pointer is returned to the caller, so the names used must be ones the
    // form really has.
    template <typename T>
    static T* Child(const DiaglogComSetting& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Collects the texts in the order shown, so a comparison covers the order of the items as well
    // as their content.
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        return items;
    }

    // The validator may change the text and position it is given, so it works on a copy. Only
    // Acceptable counts: a text that could still become valid by more typing is treated as
    // refused, the same as an invalid one.
    static bool Accepts(QLineEdit* edit, const QString& text)
    {
        QString copy = text;
        int pos = 0;
        return edit->validator()->validate(copy, pos) == QValidator::Acceptable;
    }
};

TEST_F(ComSettingTest, FormCarriesTheNamedWidgets)
{
    DiaglogComSetting dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("MenuSettings"));
    for (const char* name : {"comboBoxBaud", "comboBoxDataBit", "comboBoxStopBit", "comboBoxParity",
                             "comboBoxFlowCtrl", "comboBoxPackageSize"}) {
        QComboBox* combo = Child<QComboBox>(dialog, name);
        // Stops here on a missing combo box, because the next checks use the pointer.
        ASSERT_NE(combo, nullptr);
        // In a combo box that is not editable, setting the current text just selects a matching
        // item. The other tests depend on this: a text that is not in the list leaves the
        // selection alone.
        EXPECT_FALSE(combo->isEditable()) << name;
        EXPECT_GE(combo->minimumWidth(), 158) << name;
    }
    for (const char* name : {"checkBoxReadTime", "cbSwitchAfterLoader", "checkBoxIndependent",
                             "checkBoxComEverytime", "checkBoxResetAfterSuccess"}) {
        EXPECT_NE(dialog.findChild<QCheckBox*>(QLatin1String(name)), nullptr) << name;
    }
    for (const char* name : {"lineEditReadTime", "lineEditTotleNum", "lineEditNumPerLine"}) {
        EXPECT_NE(dialog.findChild<QLineEdit*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_NE(dialog.findChild<QWidget*>(QStringLiteral("groupMutipleBurn")), nullptr);
    EXPECT_EQ(Child<QPushButton>(dialog, "buttonOK")->text(), QStringLiteral("OK"));
    EXPECT_EQ(Child<QCheckBox>(dialog, "cbSwitchAfterLoader")->text(), QStringLiteral("Switch baud rate after loader"));
}

TEST_F(ComSettingTest, WithoutItemFileTheDefaultListsAreOffered)
{
    DiaglogComSetting dialog;
    const QComboBox* baud = Child<QComboBox>(dialog, "comboBoxBaud");
    // The fixed count guards the shared list itself; comparing with GetBaudRateList alone would
    // still pass if an entry were lost from it.
    EXPECT_EQ(baud->count(), 21);
    EXPECT_EQ(Items(baud), GetBaudRateList());
    EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxParity")), GetParityList());
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxFlowCtrl")), GetFlowCtrlList());
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxPackageSize")->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxParity")->currentText(), ParityToText(0));
    // Without a file the baud switch is available; it takes an explicit 0 in the file to disable
    // it.
    EXPECT_TRUE(Child<QCheckBox>(dialog, "cbSwitchAfterLoader")->isEnabled());
}

TEST_F(ComSettingTest, ItemFileDecidesTheListsAndTheBaudSwitch)
{
    // The values cover different ways a list can be given: a blank after the comma that must be
    // trimmed, an empty value, a single item, and a parity list that is absent. The empty and the
    // absent list both fall back to the defaults.
    WriteItemLists("[SettingConfigValue]\n"
                   "BAUND_RATE=921600, 115200\n"
                   "DATA_BIT=\n"
                   "STOP_BIT=1\n"
                   "PACKAGE_SIZE=2048,1024\n"
                   "SWITCH_BAUD_RATE=0\n");
    DiaglogComSetting dialog;
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxBaud")), (QStringList{"921600", "115200"}));
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxDataBit")), GetDataBitList()) << "empty list: default";
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxStopBit")), QStringList{"1"});
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxPackageSize")), (QStringList{"2048", "1024"}));
    EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxParity")), GetParityList()) << "missing list: default";
    EXPECT_FALSE(Child<QCheckBox>(dialog, "cbSwitchAfterLoader")->isEnabled());

    // The new file has no lists, just the switch set to 1, and it is read by a second dialog
    // constructed after it was written.
    WriteItemLists("[SettingConfigValue]\nSWITCH_BAUD_RATE=1\n");
    DiaglogComSetting enabled;
    EXPECT_TRUE(Child<QCheckBox>(enabled, "cbSwitchAfterLoader")->isEnabled());
}

TEST_F(ComSettingTest, UpdateUiShowsTheHeldValuesAndForceReadStaysReadOnly)
{
    DiaglogComSetting dialog;
    // The arguments are baud rate, data bits, stop bits, parity and flow control. All but the data
    // bits differ from what the new dialog shows, so the checks below fail if a value is not
    // carried over.
    dialog.SetComSetting(921600, 8, 2, 3, 1);
    dialog.SetPackageSize(4096);
    dialog.SetForceRead(false);
    dialog.SetForceReadTime(25);
    dialog.SetMultipleBurnSetting(12, 6, true, true);
    dialog.SetResetAfterSuccess(true);
    dialog.SetSwitchBaudRate(true);
    // The setters store values in the dialog object and leave the widgets alone; UpdateUi is the
    // step that copies them over. A caller that forgets it shows old values.
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("115200"))
        << "the setters alone changed the widgets";
    dialog.UpdateUi();

    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("921600"));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxStopBit")->currentText(), QStringLiteral("2"));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxParity")->currentText(), ParityToText(3));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxFlowCtrl")->currentText(), FlowCtrlToText(1));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxPackageSize")->currentText(), QStringLiteral("4096"));
    EXPECT_FALSE(Child<QCheckBox>(dialog, "checkBoxReadTime")->isChecked());
    // The two force-read widgets display the held values but are disabled, so the user cannot
    // change them here.
    EXPECT_FALSE(Child<QCheckBox>(dialog, "checkBoxReadTime")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditReadTime")->text(), QStringLiteral("25"));
    EXPECT_FALSE(Child<QLineEdit>(dialog, "lineEditReadTime")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditTotleNum")->text(), QStringLiteral("12"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditNumPerLine")->text(), QStringLiteral("6"));
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxIndependent")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxComEverytime")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxResetAfterSuccess")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "cbSwitchAfterLoader")->isChecked());

    // A value no item offers leaves the selection as it was.
    dialog.SetComSetting(12345, 8, 1, 0, 0);
    // The held baud rate is now 12345 while the combo box still shows 921600 from the previous
    // update, since no item matches.
    dialog.UpdateUi();
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("921600"));
}

TEST_F(ComSettingTest, OkTakesTheWidgetsAndCancelRestoresTheHeldValues)
{
    DiaglogComSetting dialog;
    // Emitted by OK and not by Cancel, which is how the owner of the dialog learns that there are
    // new values to fetch.
    QSignalSpy success(&dialog, &DiaglogComSetting::SignalSettingSuccess);
    dialog.show();

    Child<QComboBox>(dialog, "comboBoxBaud")->setCurrentText(QStringLiteral("921600"));
    Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(QStringLiteral("7"));
    // Cancel throws away both edits: the widgets go back from 921600 and 7 to the held 115200 and
    // 20. Without that the next opening would show the abandoned input.
    Child<QPushButton>(dialog, "buttonCancel")->click();
    EXPECT_EQ(success.count(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditTotleNum")->text(), QStringLiteral("20"));
    // Parity and flow control start at -1 because 0 is a real value for them.
    int baud = 0, dataBits = 0, stopBits = 0, parity = -1, flow = -1;
    dialog.GetComSetting(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(baud, 115200);

    dialog.show();
    Child<QComboBox>(dialog, "comboBoxBaud")->setCurrentText(QStringLiteral("921600"));
    Child<QComboBox>(dialog, "comboBoxStopBit")->setCurrentText(QStringLiteral("2"));
    // The combo box holds texts while the dialog stores numbers, so OK has to turn this text back
    // into 2, which the comparison below checks.
    Child<QComboBox>(dialog, "comboBoxParity")->setCurrentText(ParityToText(2));
    Child<QComboBox>(dialog, "comboBoxFlowCtrl")->setCurrentText(FlowCtrlToText(3));
    Child<QComboBox>(dialog, "comboBoxPackageSize")->setCurrentText(QStringLiteral("8192"));
    // Both counts lie inside the plain ranges, 1 to 20 and 1 to 10; otherwise OK would refuse and
    // keep the dialog open.
    Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(QStringLiteral("12"));
    Child<QLineEdit>(dialog, "lineEditNumPerLine")->setText(QStringLiteral("5"));
    Child<QCheckBox>(dialog, "checkBoxIndependent")->setChecked(true);
    Child<QCheckBox>(dialog, "checkBoxResetAfterSuccess")->setChecked(true);
    Child<QCheckBox>(dialog, "cbSwitchAfterLoader")->setChecked(true);
    Child<QPushButton>(dialog, "buttonOK")->click();
    EXPECT_EQ(success.count(), 1);
    EXPECT_FALSE(dialog.isVisible());

    dialog.GetComSetting(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({921600, 8, 2, 2, 3}));
    EXPECT_EQ(dialog.GetPackageSize(), 8192);
    // Force read and its time were not touched, and OK returns them with their initial values,
    // true and 10.
    EXPECT_TRUE(dialog.GetForceRead());
    EXPECT_EQ(dialog.GetForceReadTime(), 10);
    int total = -1, perLine = -1;
    // The flags start as the opposite of what is expected, so a getter that wrote nothing would be
    // noticed.
    bool independent = false, reopen = true, reset = false, doSwitch = false;
    dialog.GetMultipleBurnSetting(total, perLine, independent, reopen);
    dialog.GetResetAfterSuccess(reset);
    dialog.GetSwitchBaudRate(doSwitch);
    EXPECT_EQ(total, 12);
    EXPECT_EQ(perLine, 5);
    EXPECT_TRUE(independent);
    EXPECT_FALSE(reopen);
    EXPECT_TRUE(reset);
    EXPECT_TRUE(doSwitch);
}

// OK never stores a station count outside its field's range: it stays open, stores nothing and says the
// range under the counts; once both fit, OK takes them and the line goes.
TEST_F(ComSettingTest, OkRefusesStationCountsOutsideTheirRangesWithALine)
{
    const QString totalTo20 = QStringLiteral("Total num must be a number from 1 to 20.");
    const QString totalTo32 = QStringLiteral("Total num must be a number from 1 to 32.");
    const QString perLineTo10 = QStringLiteral("Num per line must be a number from 1 to 10.");
    const QString perLine4To8 = QStringLiteral("Num per line must be a number from 4 to 8.");
    // The function adjust prepares the dialog, total and perLine are then typed into the fields,
    // and line is the exact message expected from the refused OK.
    struct Case {
        const char* what;
        std::function<void(DiaglogComSetting&)> adjust;
        QString total, perLine, line;
    };
    // The message names just the fields that fail, the total first, with a line break between the
    // two. For chip 16, 17 is above 16 and 3 is below 4, so both appear. In the last case a total
    // of 2 fits 1 to 32, but 2 in a line is below 4, so one line remains.
    const QList<Case> cases = {
        {"empty total", [](DiaglogComSetting&) {}, "", "5", totalTo20},
        {"both empty", [](DiaglogComSetting&) {}, "", "", totalTo20 + "\n" + perLineTo10},
        {"a held 0 shown as it is", [](DiaglogComSetting& d) { d.SetMultipleBurnSetting(0, 0, false, false); d.UpdateUi(); },
         "0", "0", totalTo20 + "\n" + perLineTo10},
        {"above the plain range", [](DiaglogComSetting&) {}, "21", "11", totalTo20 + "\n" + perLineTo10},
        {"not a number", [](DiaglogComSetting&) {}, "x", "3", totalTo20},
        {"chip 16 limits", [](DiaglogComSetting& d) { d.LimitMultipleBurnForChip(16); }, "17", "3",
         QStringLiteral("Total num must be a number from 1 to 16.\n") + perLine4To8},
        {"serial library variant, empty", [](DiaglogComSetting& d) { d.AdaptToZ9Chip(9); }, "", "", totalTo32 + "\n" + perLine4To8},
        {"serial library variant, 2 in a line", [](DiaglogComSetting& d) { d.AdaptToZ9Chip(9); }, "2", "2", perLine4To8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiaglogComSetting dialog;
        // These counts fit the ranges of all variants used here, so applying chip limits does not
        // alter them.
        dialog.SetMultipleBurnSetting(6, 4, false, false);
        c.adjust(dialog);
        // Read back after the adjustment because a case may change the held counts, as the one
        // with 0 and 0 does. The later comparison is then made with what the dialog really held.
        int heldTotal = -1, heldPerLine = -1;
        bool independent = false, reopen = false;
        dialog.GetMultipleBurnSetting(heldTotal, heldPerLine, independent, reopen);
        // Must come before the visibility checks: a child of a hidden dialog counts as not visible
        // whatever its own state is.
        dialog.show();
        QSignalSpy success(&dialog, &DiaglogComSetting::SignalSettingSuccess);
        QLabel* line = Child<QLabel>(dialog, "labelStationRange");
        EXPECT_FALSE(line->isVisible());
        // A valid edit made next to the invalid counts. It must not be stored either, which shows
        // that OK checks the counts before it takes over anything.
        Child<QComboBox>(dialog, "comboBoxBaud")->setCurrentText(QStringLiteral("921600"));
        // Setting the text from code is not filtered by the validator, so even "x" or 21 gets into
        // the field. OK therefore has to check the counts itself and cannot rely on the typing
        // filter.
        Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(c.total);
        Child<QLineEdit>(dialog, "lineEditNumPerLine")->setText(c.perLine);
        Child<QPushButton>(dialog, "buttonOK")->click();
        EXPECT_EQ(success.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), c.line);
        int total = -1, perLine = -1, baud = 0, dataBits = 0, stopBits = 0, parity = 0, flow = 0;
        dialog.GetMultipleBurnSetting(total, perLine, independent, reopen);
        dialog.GetComSetting(baud, dataBits, stopBits, parity, flow);
        // The baud rate is still 115200 although 921600 is selected in the combo box.
        EXPECT_EQ(QList<int>({total, perLine, baud}), QList<int>({heldTotal, heldPerLine, 115200}))
            << "a refused OK stores nothing";

        // The pair 8 and 4 is valid in all variants: 8 is below the smallest upper limit of 16,
        // and 4 is the least that the narrower range of 4 to 8 allows.
        Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(QStringLiteral("8"));
        Child<QLineEdit>(dialog, "lineEditNumPerLine")->setText(QStringLiteral("4"));
        Child<QPushButton>(dialog, "buttonOK")->click();
        EXPECT_EQ(success.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
        dialog.GetMultipleBurnSetting(total, perLine, independent, reopen);
        EXPECT_EQ(QList<int>({total, perLine}), QList<int>({8, 4}));
        // The dialog is shown again because the OK closed it, and a label in a closed dialog would
        // pass the next check without proving anything.
        dialog.show();
        EXPECT_FALSE(line->isVisible()) << "the line of a refusal outlives the OK that fixed it";
    }
}

TEST_F(ComSettingTest, StationValidatorsWithAndWithoutChipLimits)
{
    struct Case {
        const char* what;
        std::function<void(DiaglogComSetting&)> adjust;
        QStringList totalAccepted, totalRefused, perLineAccepted, perLineRefused;
    };
    // The values sit on both sides of the limits: 20 and 21 for the plain total, 16 and 17 for
    // chip 16, 32 and 33 for the serial library variant. Stations per line run from 1 to 10, or
    // from 4 to 8 where limits apply. Chip 41 keeps the plain ranges although the limiting method
    // was called.
    const QList<Case> cases = {
        {"plain", [](DiaglogComSetting&) {}, {"1", "9", "10", "20"}, {"0", "21", "25", "100"},
         {"1", "10"}, {"0", "11"}},
        {"chip 16 limits", [](DiaglogComSetting& d) { d.LimitMultipleBurnForChip(16); }, {"1", "16"},
         {"17", "20"}, {"4", "8"}, {"3", "9", "10"}},
        {"chip 41 has no limits", [](DiaglogComSetting& d) { d.LimitMultipleBurnForChip(41); }, {"20"}, {"21"},
         {"1", "10"}, {"11"}},
        {"serial library variant", [](DiaglogComSetting& d) { d.AdaptToZ9Chip(9); }, {"1", "21", "32"},
         {"33", "40"}, {"4", "8"}, {"3", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiaglogComSetting dialog;
        // The validators are changed by these calls, so the fields are tested after the
        // adjustment.
        c.adjust(dialog);
        QLineEdit* total = Child<QLineEdit>(dialog, "lineEditTotleNum");
        QLineEdit* perLine = Child<QLineEdit>(dialog, "lineEditNumPerLine");
        for (const QString& t : c.totalAccepted) {
            EXPECT_TRUE(Accepts(total, t)) << t.toStdString();
        }
        for (const QString& t : c.totalRefused) {
            EXPECT_FALSE(Accepts(total, t)) << t.toStdString();
        }
        for (const QString& t : c.perLineAccepted) {
            EXPECT_TRUE(Accepts(perLine, t)) << t.toStdString();
        }
        for (const QString& t : c.perLineRefused) {
            EXPECT_FALSE(Accepts(perLine, t)) << t.toStdString();
        }
    }

    // Typing is filtered by the validator: "25" ends as "2".
    DiaglogComSetting dialog;
    QLineEdit* total = Child<QLineEdit>(dialog, "lineEditTotleNum");
    // A new dialog already has 20 in this field, and the keys would be added to that text.
    total->clear();
    // Key events do pass the validator, unlike text set from code. The 2 is accepted, and the 5 is
    // dropped because it would make 25, which is above 20.
    QTest::keyClicks(total, QStringLiteral("25"));
    EXPECT_EQ(total->text(), QStringLiteral("2"));
}

TEST_F(ComSettingTest, ChipLimitsClampTheHeldStationCounts)
{
    struct Case {
        int chipType, total, perLine, shownTotal, shownPerLine;
    };
    // Chip 16 brings 20 and 10 down to 16 and 8. Chips 40 and 36 raise 3 and 0 in a line to the
    // minimum of 4. For chip 38 the counts 5 and 6 are both in range and stay, even though the
    // line is longer than the total. Chip 4 has no limits and changes nothing.
    for (const Case& c : {Case{16, 20, 10, 16, 8}, Case{40, 12, 3, 12, 4}, Case{36, 16, 0, 16, 4},
                          Case{38, 5, 6, 5, 6}, Case{4, 20, 10, 20, 10}}) {
        SCOPED_TRACE(c.chipType);
        DiaglogComSetting dialog;
        // The counts are set first because limiting works on the values held at that moment.
        dialog.SetMultipleBurnSetting(c.total, c.perLine, false, false);
        dialog.LimitMultipleBurnForChip(c.chipType);
        // Limiting changes the held counts, and this call brings them into the fields that are
        // checked.
        dialog.UpdateUi();
        EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditTotleNum")->text(), QString::number(c.shownTotal));
        EXPECT_EQ(Child<QLineEdit>(dialog, "lineEditNumPerLine")->text(), QString::number(c.shownPerLine));
    }
}

TEST_F(ComSettingTest, SerialLibraryVariant)
{
    struct Case {
        int chipType;
        int heldSize;
        QStringList items;
        int returned;
    };
    // Chip 9 offers a single size, so a held 1024 is replaced and OK returns 4096. Chip 6 also
    // offers 20480; that is the second item, so getting it back shows that the held size was
    // selected and not just the first entry.
    for (const Case& c : {Case{9, 1024, {"4096"}, 4096}, Case{6, 20480, {"4096", "20480"}, 20480}}) {
        SCOPED_TRACE(c.chipType);
        DiaglogComSetting dialog;
        dialog.SetPackageSize(c.heldSize);
        dialog.SetResetAfterSuccess(true);
        dialog.SetMultipleBurnSetting(12, 6, false, false);
        // The widgets already show the held values when the variant is applied, so adapting has to
        // keep what still fits, such as the reset box checked below.
        dialog.UpdateUi();
        dialog.AdaptToZ9Chip(c.chipType);
        dialog.show();
        EXPECT_EQ(Items(Child<QComboBox>(dialog, "comboBoxPackageSize")), c.items);
        EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBoxResetAfterSuccess")->isChecked());
        // The dialog is shown at this point, so a widget that is not visible has been hidden by
        // the variant itself.
        for (const char* hidden : {"cbSwitchAfterLoader", "checkBoxReadTime", "checkBoxComEverytime",
                                   "checkBoxIndependent"}) {
            EXPECT_FALSE(dialog.findChild<QWidget*>(QLatin1String(hidden))->isVisible()) << hidden;
        }
        EXPECT_FALSE(Child<QLineEdit>(dialog, "lineEditReadTime")->isVisible());
        // OK goes through because 12 and 6 lie within this variant's ranges, 1 to 32 and 4 to 8.
        Child<QPushButton>(dialog, "buttonOK")->click();
        EXPECT_EQ(dialog.GetPackageSize(), c.returned);
        int total = 0, perLine = 0;
        bool independent = false, reopen = false;
        dialog.GetMultipleBurnSetting(total, perLine, independent, reopen);
        // The flag was set to false above and its check box is hidden, so the true comes from the
        // variant and not from any input.
        EXPECT_TRUE(independent);
    }
}

TEST_F(ComSettingTest, SerialParameterCombosCanBeDisabled)
{
    DiaglogComSetting dialog;
    // Covers the five serial parameters; the package size is not one of them and stays usable, as
    // checked below.
    dialog.SetComSettingEnabled(false);
    for (const char* name : {"comboBoxBaud", "comboBoxDataBit", "comboBoxStopBit", "comboBoxParity",
                             "comboBoxFlowCtrl"}) {
        EXPECT_FALSE(Child<QComboBox>(dialog, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(Child<QComboBox>(dialog, "comboBoxPackageSize")->isEnabled());
    // The switch works both ways, so disabling the combo boxes is not final.
    dialog.SetComSettingEnabled(true);
    EXPECT_TRUE(Child<QComboBox>(dialog, "comboBoxBaud")->isEnabled());
}

// A left click pulls a line longer than the total back, never out of the line's own range: to the
// total, or to the least a line takes; a total out of its range (an emptied one) pulls nothing.
TEST_F(ComSettingTest, LeftClickPullsStationsPerLineDownWithinItsRange)
{
    // The fields total and perLine are the texts entered, and shown is the stations per line
    // expected after the left click.
    struct Case {
        const char* what;
        std::function<void(DiaglogComSetting&)> adjust;
        QString total, perLine, shown;
    };
    // The result is the total, but not less than the minimum for a line. A total of 3 pulls 10
    // down to 3, and 6 pulls 8 down to 6. With a minimum of 4, a total of 2 pulls 5 just to 4, and
    // a total of 1 pulls 8 to 4. An empty total or 25 is outside its range and leaves the 10
    // alone.
    const QList<Case> cases = {
        {"plain", [](DiaglogComSetting&) {}, "3", "10", "3"},
        {"plain, line within the total", [](DiaglogComSetting&) {}, "12", "10", "10"},
        {"emptied total", [](DiaglogComSetting&) {}, "", "10", "10"},
        {"total out of range", [](DiaglogComSetting&) {}, "25", "10", "10"},
        {"serial library variant", [](DiaglogComSetting& d) { d.AdaptToZ9Chip(9); }, "2", "5", "4"},
        {"serial library variant, total 6", [](DiaglogComSetting& d) { d.AdaptToZ9Chip(9); }, "6", "8", "6"},
        {"chip 16 limits", [](DiaglogComSetting& d) { d.LimitMultipleBurnForChip(16); }, "1", "8", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiaglogComSetting dialog;
        c.adjust(dialog);
        dialog.show();
        Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(c.total);
        QLineEdit* perLine = Child<QLineEdit>(dialog, "lineEditNumPerLine");
        perLine->setText(c.perLine);
        // The right click comes first, while the line may still be too long. After the left click
        // the value would already be corrected, and this check would show nothing.
        QTest::mousePress(&dialog, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_EQ(perLine->text(), c.perLine) << "a right click changes nothing";
        QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_EQ(perLine->text(), c.shown);
    }

    // What the click leaves is what OK stores.
    DiaglogComSetting dialog;
    // Chip 11 gets the same line minimum of 4 as chip 9 in the cases above.
    dialog.AdaptToZ9Chip(11);
    dialog.show();
    Child<QLineEdit>(dialog, "lineEditTotleNum")->setText(QStringLiteral("2"));
    Child<QLineEdit>(dialog, "lineEditNumPerLine")->setText(QStringLiteral("5"));
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // OK checks the two counts against their own ranges and not against each other, so 4 in a line
    // with a total of 2 is accepted and stored.
    Child<QPushButton>(dialog, "buttonOK")->click();
    int total = 0, perLine = 0;
    bool independent = false, reopen = false;
    dialog.GetMultipleBurnSetting(total, perLine, independent, reopen);
    EXPECT_EQ(QList<int>({total, perLine}), QList<int>({2, 4}));
}

}  // namespace
