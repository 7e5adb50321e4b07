/*
 * Holds the robotic arm's link settings and command texts in members and shows a copy of them in
 * widgets. Construction fills the combos and loads the default commands; the owner may then
 * override them through the setters and must call UpdateUi before showing the dialog, because OK
 * takes whatever the widgets hold. SlotOkButtonClick first puts the chosen port to portRefusal,
 * then copies the widgets into the members and signals. The arm check box drives whether the other
 * widgets are enabled.
 */
#include "mainwindow/diaglogserialsetting.h"

#include "ui_diaglogserialsetting.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "platform/prompt.h"

#include <QSettings>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace DiaglogSerialSettingClass {
namespace {
const char* const kPassInfoKey = "setting_config/ROBOTIC_ARM_PASS_INFO";
const char* const kFailInfoKey = "setting_config/ROBOTIC_ARM_FAIL_INFO";
// Selected by its text, so it takes effect only if GetBaudRateList offers exactly this entry.
const char* const kDefaultBaudText = "115200";
// "COM12": the port number starts at the fourth character.
constexpr int kComNumberOffset = 3;

// A hand-written command with a comma reads back as a list; it is one text to the arm.
QString CommandText(const QSettings& settings, const char* key)
{
    // QSettings splits an unquoted INI value at commas: PASS,1 comes back as the two texts PASS
    // and 1, and the join makes PASS,1 of them again. A missing key gives an empty text.
    const QVariant value = settings.value(QLatin1String(key));
    if (value.type() == QVariant::StringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}
}  // namespace

DiaglogSerialSetting::DiaglogSerialSetting(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MenuSettingsSerial>())
{
    InitUi();
}

DiaglogSerialSetting::~DiaglogSerialSetting() = default;

void DiaglogSerialSetting::InitUi()
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(QObject::tr("Settings"));

    QStringList ports;
    GetComPortList(ports);
    ui->comboBoxCom->addItems(ports);
    ui->comboBoxBaud->addItems(GetBaudRateList());
    ui->comboBoxBaud->setCurrentText(QLatin1String(kDefaultBaudText));
    ui->comboBoxDataBit->addItems(GetDataBitList());
    ui->comboBoxStopBit->addItems(GetStopBitList());
    ui->comboBoxParity->addItems(GetParityList());
    ui->comboBoxParity->setCurrentText(ParityToText(parity));
    ui->comboBoxFlowCtrl->addItems(GetFlowCtrlList());

    // Before the connections below, so that this calls no slot.
    SetComSettingEnabled(useRoboticArm);
    ui->cbUseRoboticArmSerial->setChecked(useRoboticArm);
    // Fills the members alone; the two command line edits get their texts in UpdateUi.
    LoadDefaultCommands();

    connect(ui->buttonOK, &QPushButton::clicked, this, &DiaglogSerialSetting::SlotOkButtonClick);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &DiaglogSerialSetting::SlotCancelButtonClick);
    connect(ui->comboBoxCom, &BurnDlg::ComboBoxCom::Clicked, this, &DiaglogSerialSetting::SlotCbnSetfocusComboCom);
    connect(ui->cbUseRoboticArmSerial, &QCheckBox::stateChanged, this,
            &DiaglogSerialSetting::SlotCbUseRoboticArmSerial);
}

void DiaglogSerialSetting::LoadDefaultCommands()
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    // The PASS key decides for both commands: when it is missing, the FAIL entry is not read
    // either and both members stay as they were.
    if (!settings.contains(QLatin1String(kPassInfoKey))) {
        return;
    }
    passInfo = CommandText(settings, kPassInfoKey);
    failInfo = CommandText(settings, kFailInfoKey);
}

// Stored only; UpdateUi looks for the matching "COM" entry in the combo.
void DiaglogSerialSetting::SetComNum(int number)
{
    comNum = number;
}

int DiaglogSerialSetting::GetComNum() const
{
    return comNum;
}

void DiaglogSerialSetting::SetComSetting(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                                         int flowCtrlValue)
{
    baudRate = baud;
    dataBits = dataBitsValue;
    stopBits = stopBitsValue;
    parity = parityValue;
    flowCtrl = flowCtrlValue;
}

void DiaglogSerialSetting::GetComSetting(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                                         int& flowCtrlValue) const
{
    baud = baudRate;
    dataBitsValue = dataBits;
    stopBitsValue = stopBits;
    parityValue = parity;
    flowCtrlValue = flowCtrl;
}

void DiaglogSerialSetting::SetUseRoboticArm(bool use)
{
    useRoboticArm = use;
}

bool DiaglogSerialSetting::IsUseRoboticArm() const
{
    return useRoboticArm;
}

void DiaglogSerialSetting::SetPassInfo(const QString& text)
{
    if (!text.isEmpty()) {
        passInfo = text;
    }
}

void DiaglogSerialSetting::SetFailInfo(const QString& text)
{
    if (!text.isEmpty()) {
        failInfo = text;
    }
}

QString DiaglogSerialSetting::GetPassInfo() const
{
    return passInfo;
}

QString DiaglogSerialSetting::GetFailInfo() const
{
    return failInfo;
}

// Needs the port list to be filled already, since a held port is selected only if the combo lists
// it.
void DiaglogSerialSetting::UpdateUi()
{
    // The combos are not editable: a text no item offers changes nothing.
    ui->comboBoxCom->setCurrentText(QStringLiteral("COM%1").arg(comNum));
    ui->comboBoxBaud->setCurrentText(QString::number(baudRate));
    ui->comboBoxDataBit->setCurrentText(QString::number(dataBits));
    ui->comboBoxStopBit->setCurrentText(QString::number(stopBits));
    ui->comboBoxParity->setCurrentText(ParityToText(parity));
    ui->comboBoxFlowCtrl->setCurrentText(FlowCtrlToText(flowCtrl));
    // A change of state enables or disables the other widgets through SlotCbUseRoboticArmSerial.
    ui->cbUseRoboticArmSerial->setChecked(useRoboticArm);
    ui->lineEditPassInfo->setText(passInfo);
    ui->lineEditFailInfo->setText(failInfo);
}

// InitUi calls this directly, because the check box signals only a change of state and would stay
// silent if it already matched useRoboticArm. After that SlotCbUseRoboticArmSerial calls it on
// each change.
void DiaglogSerialSetting::SetComSettingEnabled(bool enabled)
{
    // The element type is spelled out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce one type.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->comboBoxCom, ui->comboBoxBaud, ui->comboBoxDataBit, ui->comboBoxStopBit, ui->comboBoxParity,
             ui->comboBoxFlowCtrl, ui->lineEditPassInfo, ui->lineEditFailInfo}) {
        widget->setEnabled(enabled);
    }
}

// An empty function switches the question off. Whatever the callable captures must stay valid for
// as long as OK can be pressed.
void DiaglogSerialSetting::SetPortRefusal(std::function<QString(int)> refusal)
{
    portRefusal = std::move(refusal);
}

void DiaglogSerialSetting::SlotOkButtonClick()
{
    const QString port = ui->comboBoxCom->currentText();
    // "COM12" gives 12. With no port listed the combo's text is empty, and the held number is kept
    // instead of turning into 0.
    const int chosenCom = port.isEmpty() ? comNum : port.mid(kComNumberOffset).toInt();
    // With the arm switched off the port is not asked about, so a port that would be refused can
    // still be stored.
    if (portRefusal && ui->cbUseRoboticArmSerial->isChecked()) {
        const QString refusal = portRefusal(chosenCom);
        if (!refusal.isEmpty()) {
            platform::Warning(this, QString(), refusal);
            return;
        }
    }
    // The choice stayed in a local variable until the refusal was ruled out, so a refused OK
    // changes no member.
    comNum = chosenCom;
    baudRate = ui->comboBoxBaud->currentText().toInt();
    dataBits = ui->comboBoxDataBit->currentText().toInt();
    stopBits = ui->comboBoxStopBit->currentText().toInt();
    parity = TextToParity(ui->comboBoxParity->currentText());
    flowCtrl = TextToFlowCtrl(ui->comboBoxFlowCtrl->currentText());
    useRoboticArm = ui->cbUseRoboticArmSerial->isChecked();
    // Assigned directly, not through SetPassInfo, so a field the user has emptied does clear the
    // held command; the same goes for the FAIL text.
    passInfo = ui->lineEditPassInfo->text();
    failInfo = ui->lineEditFailInfo->text();
    // Sent after all members are set, so that a directly connected slot reads the new values.
    emit SignalSettingSuccess();
    close();
}

void DiaglogSerialSetting::SlotCancelButtonClick()
{
    // Also puts the arm check box back, and with it the enabled state of the other widgets.
    UpdateUi();
    close();
}

void DiaglogSerialSetting::SlotCbnSetfocusComboCom()
{
    // The text is saved before clear, which drops the selection. If the port is no longer listed,
    // the combo stays on the first entry, or on none when the system reports no ports. The combo
    // emits Clicked before it opens, so the user sees the new list.
    const QString chosen = ui->comboBoxCom->currentText();
    ui->comboBoxCom->clear();
    QStringList ports;
    GetComPortList(ports);
    ui->comboBoxCom->addItems(ports);
    const int index = ui->comboBoxCom->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        ui->comboBoxCom->setCurrentIndex(index);
    }
}

void DiaglogSerialSetting::SlotCbUseRoboticArmSerial()
{
    // Reads the box itself, so the state number that stateChanged carries is not needed.
    SetComSettingEnabled(ui->cbUseRoboticArmSerial->isChecked());
}

}  // namespace DiaglogSerialSettingClass
