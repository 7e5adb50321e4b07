// The robotic-arm serial settings dialog: configured default commands, held values against widgets,
// OK and Cancel, the use switch and the port list.
#include "tools_fixtures.h"

#include "foundation/dataconvert.h"
#include "mainwindow/comboboxcom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <ostream>

namespace {

using toolstest::Named;
using DiaglogSerialSettingClass::DiaglogSerialSetting;
using wifitest::WifiAppDir;

// Looks up the eight widgets that follow the use switch. The check box itself is left out because
// it stays enabled when they are not, and the OK and Cancel buttons are left out too. Tests walk
// this list to check the enabled state, printing the object name of a widget that fails.
QList<QWidget*> PortAndTextWidgets(const DiaglogSerialSetting& dialog)
{
    QList<QWidget*> widgets;
    for (const char* name : {"comboBoxCom", "comboBoxBaud", "comboBoxDataBit", "comboBoxStopBit", "comboBoxParity",
                             "comboBoxFlowCtrl", "lineEditPassInfo", "lineEditFailInfo"}) {
        widgets << Named<QWidget>(dialog, name);
    }
    return widgets;
}

// One row of the table: the INI text written as the chip's settings, and the two command texts the
// dialog must then report. Both are decoded as UTF-8 before the comparison.
struct DefaultsCase {
    const char* settings;
    const char* pass;
    const char* fail;
};

// Cases are shown by their settings text, not by their pointers' bytes (which change run to run).
void PrintTo(const DefaultsCase& c, std::ostream* os)
{
    *os << '"' << QString::fromUtf8(c.settings).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed().toStdString() << '"';
}

class ArmDialogDefaults : public ::testing::TestWithParam<DefaultsCase> {};

// The pass key acts as the gate for both texts: with only ROBOTIC_ARM_FAIL_INFO=NG in the settings
// both stay empty, while a pass text alone is taken and leaves the fail text empty.
TEST_P(ArmDialogDefaults, CommandsComeFromTheChipSettingsOnlyWithThePassKey)
{
    // The settings must be in place before the dialog is built, since nothing later in the test
    // hands them to it.
    WifiAppDir app(3, GetParam().settings);
    DiaglogSerialSetting dialog;
    EXPECT_EQ(dialog.GetPassInfo(), QString::fromUtf8(GetParam().pass));
    EXPECT_EQ(dialog.GetFailInfo(), QString::fromUtf8(GetParam().fail));
    // A saved empty text leaves the default in place.
    dialog.SetPassInfo(QString());
    dialog.SetFailInfo(QString());
    // The setters were given null strings, so a row such as "0x5A 0xA5" with "NG" must still
    // report both. In the rows with empty defaults this holds either way.
    EXPECT_EQ(dialog.GetPassInfo(), QString::fromUtf8(GetParam().pass));
    EXPECT_EQ(dialog.GetFailInfo(), QString::fromUtf8(GetParam().fail));
}

// QSettings takes an unquoted comma in an INI value as a list separator, so a value like NG,2,3
// can come back as three strings; the last row expects the text whole.
INSTANTIATE_TEST_SUITE_P(
    Settings, ArmDialogDefaults,
    ::testing::Values(DefaultsCase{"", "", ""},
                      DefaultsCase{"[setting_config]\nROBOTIC_ARM_FAIL_INFO=NG\n", "", ""},
                      DefaultsCase{"[setting_config]\nROBOTIC_ARM_PASS_INFO=OK\n", "OK", ""},
                      DefaultsCase{"[setting_config]\nROBOTIC_ARM_PASS_INFO=0x5A 0xA5\nROBOTIC_ARM_FAIL_INFO=NG\n",
                                   "0x5A 0xA5", "NG"},
                      // Hand-written texts with a comma are one command, not a list.
                      DefaultsCase{"[setting_config]\nROBOTIC_ARM_PASS_INFO=OK,1\nROBOTIC_ARM_FAIL_INFO=NG,2,3\n",
                                   "OK,1", "NG,2,3"}));

TEST(ArmDialog, StartsUnusedWithThePortAndTextWidgetsDisabled)
{
    WifiAppDir app(3);
    DiaglogSerialSetting dialog;
    EXPECT_FALSE(dialog.IsUseRoboticArm());
    EXPECT_FALSE(Named<QCheckBox>(dialog, "cbUseRoboticArmSerial")->isChecked());
    // The switch has to stay usable here, as ticking it is how the user gets the disabled widgets
    // back.
    EXPECT_TRUE(Named<QCheckBox>(dialog, "cbUseRoboticArmSerial")->isEnabled());
    for (QWidget* widget : PortAndTextWidgets(dialog)) {
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    }
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    // Parity and flow control start at -1 because 0 is the expected answer: a getter that left
    // them untouched would otherwise pass.
    int baud = 0, dataBits = 0, stopBits = 0, parity = -1, flow = -1;
    dialog.GetComSetting(baud, dataBits, stopBits, parity, flow);
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({115200, 8, 1, 0, 0}));
    // No port was added to the folder, so the held number is 0.
    EXPECT_EQ(dialog.GetComNum(), 0);
}

TEST(ArmDialog, OkTakesTheWidgetsAndUpdateUiShowsTheHeldValues)
{
    WifiAppDir app(3);
    app.AddComPort(3);
    app.AddComPort(12);
    DiaglogSerialSetting dialog;
    // The setter changes the held value; UpdateUi then carries it to the check box and the widgets
    // that depend on it.
    dialog.SetUseRoboticArm(true);
    dialog.UpdateUi();
    for (QWidget* widget : PortAndTextWidgets(dialog)) {
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    }
    Named<QComboBox>(dialog, "comboBoxCom")->setCurrentText(QStringLiteral("COM12"));
    Named<QComboBox>(dialog, "comboBoxBaud")->setCurrentText(QStringLiteral("921600"));
    Named<QComboBox>(dialog, "comboBoxStopBit")->setCurrentText(QStringLiteral("2"));
    // The combo is chosen by its text, while the dialog holds the number: the entry for 3 must
    // come back as 3 from GetComSetting.
    Named<QComboBox>(dialog, "comboBoxParity")->setCurrentText(ParityToText(3));
    Named<QComboBox>(dialog, "comboBoxFlowCtrl")->setCurrentText(FlowCtrlToText(1));
    Named<QLineEdit>(dialog, "lineEditPassInfo")->setText(QStringLiteral("  OK  "));
    Named<QLineEdit>(dialog, "lineEditFailInfo")->setText(QStringLiteral("0x55 0x66"));

    // The spy counts only emissions after it is created, so it has to precede the click.
    QSignalSpy success(&dialog, &DiaglogSerialSetting::SignalSettingSuccess);
    Named<QPushButton>(dialog, "buttonOK")->click();
    EXPECT_EQ(success.count(), 1);
    EXPECT_EQ(dialog.GetComNum(), 12);
    int baud = 0, dataBits = 0, stopBits = 0, parity = 0, flow = 0;
    dialog.GetComSetting(baud, dataBits, stopBits, parity, flow);
    // The data bits combo was not touched, so 8 is the starting value carried through OK.
    EXPECT_EQ(QList<int>({baud, dataBits, stopBits, parity, flow}), QList<int>({921600, 8, 2, 3, 1}));
    EXPECT_TRUE(dialog.IsUseRoboticArm());
    EXPECT_EQ(dialog.GetPassInfo(), QStringLiteral("  OK  "));  // exactly as typed
    EXPECT_EQ(dialog.GetFailInfo(), QStringLiteral("0x55 0x66"));

    // From here the direction is reversed: held values are set in code and UpdateUi must move the
    // widgets, with no click on OK between.
    dialog.SetComNum(3);
    dialog.UpdateUi();
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxCom")->currentText(), QStringLiteral("COM3"));
    dialog.SetComNum(12);
    dialog.SetComSetting(57600, 8, 1, 0, 0);
    dialog.UpdateUi();
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxCom")->currentText(), QStringLiteral("COM12"));
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxBaud")->currentText(), QStringLiteral("57600"));
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxParity")->currentText(), ParityToText(0));
    // A port that is not offered leaves the combo where it is; OK then takes that port.
    dialog.SetComNum(40);
    dialog.UpdateUi();
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxCom")->currentText(), QStringLiteral("COM12"));
    Named<QPushButton>(dialog, "buttonOK")->click();
    EXPECT_EQ(dialog.GetComNum(), 12);
}

TEST(ArmDialog, UntickingDisablesTheWidgetsButOkStillTakesThem)
{
    WifiAppDir app(3);
    app.AddComPort(4);
    DiaglogSerialSetting dialog;
    dialog.SetUseRoboticArm(true);
    dialog.UpdateUi();
    Named<QLineEdit>(dialog, "lineEditPassInfo")->setText(QStringLiteral("PASS"));
    // No UpdateUi follows, so the toggle itself has to disable the widgets.
    Named<QCheckBox>(dialog, "cbUseRoboticArmSerial")->setChecked(false);
    for (QWidget* widget : PortAndTextWidgets(dialog)) {
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    }
    Named<QPushButton>(dialog, "buttonOK")->click();
    EXPECT_FALSE(dialog.IsUseRoboticArm());
    EXPECT_EQ(dialog.GetPassInfo(), QStringLiteral("PASS"));
    // The test never sets a port number; 4 comes from the combo, where COM4 is the one port on
    // offer, even though the combo is disabled.
    EXPECT_EQ(dialog.GetComNum(), 4);
}

TEST(ArmDialog, CancelPutsTheHeldValuesBackWithoutSignal)
{
    WifiAppDir app(3);
    app.AddComPort(2);
    app.AddComPort(9);
    DiaglogSerialSetting dialog;
    // These held values, port 2, "OK" and in use, are what Cancel must return to after each has
    // been changed in its widget below.
    dialog.SetComNum(2);
    dialog.SetPassInfo(QStringLiteral("OK"));
    dialog.SetUseRoboticArm(true);
    dialog.UpdateUi();
    QSignalSpy success(&dialog, &DiaglogSerialSetting::SignalSettingSuccess);
    Named<QComboBox>(dialog, "comboBoxCom")->setCurrentText(QStringLiteral("COM9"));
    Named<QLineEdit>(dialog, "lineEditPassInfo")->setText(QStringLiteral("changed"));
    Named<QCheckBox>(dialog, "cbUseRoboticArmSerial")->setChecked(false);
    Named<QPushButton>(dialog, "buttonCancel")->click();
    EXPECT_EQ(success.count(), 0);
    EXPECT_EQ(dialog.GetComNum(), 2);
    EXPECT_EQ(dialog.GetPassInfo(), QStringLiteral("OK"));
    // Cancel refills the widgets during the click, without a call to UpdateUi from the test.
    EXPECT_EQ(Named<QComboBox>(dialog, "comboBoxCom")->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(Named<QLineEdit>(dialog, "lineEditPassInfo")->text(), QStringLiteral("OK"));
    EXPECT_TRUE(Named<QCheckBox>(dialog, "cbUseRoboticArmSerial")->isChecked());
    // Unticking had disabled the combo, so restoring the tick must enable it again as well.
    EXPECT_TRUE(Named<QComboBox>(dialog, "comboBoxCom")->isEnabled());
}

TEST(ArmDialog, AClickOnThePortListDropsAnUnpluggedAdapter)
{
    WifiAppDir app(3);
    app.AddComPort(3);
    app.AddComPort(12);
    DiaglogSerialSetting dialog;
    auto* ports = Named<BurnDlg::ComboBoxCom>(dialog, "comboBoxCom");
    ports->setCurrentText(QStringLiteral("COM12"));
    // Removing the entry from the port folder plays the part of unplugging. The checks below mean
    // nothing if it is still there, hence the assert.
    ASSERT_TRUE(QFile::remove(app.ComDir() + QStringLiteral("/COM12")));
    app.AddComPort(7);
    // The signal is emitted directly, so the refresh runs without a popup or mouse event.
    emit ports->Clicked();
    // COM12 went and COM7 came, which leaves COM3 and COM7; with its choice gone, the combo falls
    // back to COM3.
    EXPECT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM3"));
    // The chosen port survives a refresh while it is there.
    ports->setCurrentText(QStringLiteral("COM7"));
    emit ports->Clicked();
    // A refresh that simply reset the choice would show COM3 again, as it did above.
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM7"));
}

}  // namespace
