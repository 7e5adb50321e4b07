/*
 * Keeps the settings twice, in members and in widgets, and copies between them at fixed points.
 * The setters and getters touch the members alone; UpdateUi carries members to widgets, and
 * SlotOkButtonClick carries widgets to members once the station counts pass their check. An owner
 * therefore sets the values, applies the chip's limits, calls UpdateUi before showing the dialog,
 * and reads the members back on SignalSettingSuccess. totalField and perLineField hold the limits
 * in force, which the check on OK and the correction in mousePressEvent both use.
 */
#include "mainwindow/diaglogcomsetting.h"

#include "ui_diaglogcomsetting.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"
#include "platform/appdir.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>

#include <algorithm>

namespace {

// Each field pairs a pattern, which the validator applies to typing, with the least and greatest
// count. The two must describe the same numbers: here 1 to 9, 10 to 19, or 20, against 1 and 20.
constexpr StationCountField kPlainTotal{"^[1-9]{1}$|^1[0-9]$|^2[0]$", 1, 20};
constexpr StationCountField kPlainPerLine{"^[1-9]{1}$|^1[0]$", 1, 10};
constexpr StationCountField kLimitedTotal{"^[1-9]{1}$|^1[0-6]$", 1, 16};
// The three alternatives cover 1 to 9, 10 to 29 and 30 to 32.
constexpr StationCountField kZ9Total{"^[1-9]{1}$|^[12][0-9]$|^3[012]$", 1, 32};
constexpr StationCountField kFourToEight{"^[4-8]{1}$", 4, 8};

// The one chip type for which AdaptToZ9Chip offers GetPackageSizeListZ9; another type gets 4096
// alone.
constexpr int kZ9PackageChipType = 6;

// For a type not listed here LimitMultipleBurnForChip does nothing, and the fields set before stay
// in force.
bool HasStationLimits(int chipType)
{
    return chipType == 16 || chipType == 20 || chipType == 36 || chipType == 38 || chipType == 40;
}

// The list under `key`, or `fallback` when the key is missing or lists nothing.
QStringList ItemList(const QSettings& settings, const QString& key, const QStringList& fallback)
{
    QStringList items;
    for (const QString& item : settings.value(key).toStringList()) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty()) {
            items.append(trimmed);
        }
    }
    return items.isEmpty() ? fallback : items;
}

}  // namespace

DiaglogComSetting::DiaglogComSetting(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MenuSettings>())
{
    InitUi();
}

DiaglogComSetting::~DiaglogComSetting() = default;

void DiaglogComSetting::InitUi()
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(QObject::tr("Settings"));
    // The lists must be filled before UpdateUi, which selects entries by their text and would find
    // none in an empty combo.
    LoadItemLists();
    UpdateUi();
    ui->labelStationRange->hide();
    SetStationFields(kPlainTotal, kPlainPerLine);
    connect(ui->buttonOK, &QPushButton::clicked, this, &DiaglogComSetting::SlotOkButtonClick);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &DiaglogComSetting::SlotCancelButtonClick);
}

void DiaglogComSetting::LoadItemLists()
{
    const QSettings settings(platform::JoinPath(GetChipConfigDir(), QStringLiteral("SettingConfigValue.ini")),
                             QSettings::IniFormat);
    const QString group = QStringLiteral("SettingConfigValue/");
    // QSettings splits an unquoted INI value at its commas, so 9600,,115200 comes back as three
    // texts, and ItemList drops the blank one and offers two entries. A key with blank entries
    // alone counts as missing and brings the built-in list.
    ui->comboBoxBaud->addItems(ItemList(settings, group + QStringLiteral("BAUND_RATE"), GetBaudRateList()));
    ui->comboBoxDataBit->addItems(ItemList(settings, group + QStringLiteral("DATA_BIT"), GetDataBitList()));
    ui->comboBoxStopBit->addItems(ItemList(settings, group + QStringLiteral("STOP_BIT"), GetStopBitList()));
    ui->comboBoxParity->addItems(ItemList(settings, group + QStringLiteral("PARITY"), GetParityList()));
    ui->comboBoxFlowCtrl->addItems(ItemList(settings, group + QStringLiteral("FLOW_CTRL"), GetFlowCtrlList()));
    ui->comboBoxPackageSize->addItems(
        ItemList(settings, group + QStringLiteral("PACKAGE_SIZE"), GetPackageSizeList()));

    // Without the key the check box keeps its state. A value of 0, or one that is no number, greys
    // it out; greying does not clear the tick, and SlotOkButtonClick still reads it.
    const QString switchKey = group + QStringLiteral("SWITCH_BAUD_RATE");
    if (settings.contains(switchKey)) {
        ui->cbSwitchAfterLoader->setEnabled(settings.value(switchKey).toInt() != 0);
    }
}

// Puts a new pair of limits in force for typing and for later checks. The texts already in the two
// line edits are not rewritten.
void DiaglogComSetting::SetStationFields(const StationCountField& total, const StationCountField& perLine)
{
    totalField = total;
    perLineField = perLine;
    // A line edit does not own its validator, so the replaced pair is deleted here; otherwise each
    // change of limits would leave two more children on the dialog until it is destroyed. On the
    // first call both pointers are null and delete does nothing.
    delete totalNumValidator;
    delete numPerLineValidator;
    totalNumValidator = new QRegularExpressionValidator(QRegularExpression(QLatin1String(total.pattern)), this);
    numPerLineValidator = new QRegularExpressionValidator(QRegularExpression(QLatin1String(perLine.pattern)), this);
    ui->lineEditTotleNum->setValidator(totalNumValidator);
    ui->lineEditNumPerLine->setValidator(numPerLineValidator);
}

// Changes the members only; the combos follow at the next UpdateUi.
void DiaglogComSetting::SetComSetting(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                                      int flowCtrlValue)
{
    baudRate = baud;
    dataBits = dataBitsValue;
    stopBits = stopBitsValue;
    parity = parityValue;
    flowCtrl = flowCtrlValue;
}

void DiaglogComSetting::GetComSetting(int& baud, int& dataBitsValue, int& stopBitsValue, int& parityValue,
                                      int& flowCtrlValue) const
{
    baud = baudRate;
    dataBitsValue = dataBits;
    stopBitsValue = stopBits;
    parityValue = parity;
    flowCtrlValue = flowCtrl;
}

void DiaglogComSetting::SetForceRead(bool value)
{
    forceRead = value;
}

bool DiaglogComSetting::GetForceRead() const
{
    return forceRead;
}

// Held unsigned, so the time must not be negative: -1 would show as 4294967295.
void DiaglogComSetting::SetForceReadTime(int time)
{
    forceReadTime = static_cast<uint32_t>(time);
}

int DiaglogComSetting::GetForceReadTime() const
{
    return static_cast<int>(forceReadTime);
}

void DiaglogComSetting::SetPackageSize(int size)
{
    packageSize = size;
}

int DiaglogComSetting::GetPackageSize() const
{
    return packageSize;
}

// Takes the counts unchecked, and neither may be negative. LimitMultipleBurnForChip corrects only
// what is held when it runs, so call it after this.
void DiaglogComSetting::SetMultipleBurnSetting(int total, int perLine, bool independent, bool reopenCom)
{
    totalNum = static_cast<uint32_t>(total);
    numPerLine = static_cast<uint32_t>(perLine);
    independentBurn = independent;
    reopenComEverytime = reopenCom;
}

void DiaglogComSetting::GetMultipleBurnSetting(int& total, int& perLine, bool& independent, bool& reopenCom) const
{
    total = static_cast<int>(totalNum);
    perLine = static_cast<int>(numPerLine);
    independent = independentBurn;
    reopenCom = reopenComEverytime;
}

void DiaglogComSetting::SetResetAfterSuccess(bool reset)
{
    resetAfterSuccess = reset;
}

void DiaglogComSetting::GetResetAfterSuccess(bool& reset) const
{
    reset = resetAfterSuccess;
}

void DiaglogComSetting::SetSwitchBaudRate(bool doSwitch)
{
    switchBaudRateAfterLoader = doSwitch;
}

void DiaglogComSetting::GetSwitchBaudRate(bool& doSwitch) const
{
    doSwitch = switchBaudRateAfterLoader;
}

void DiaglogComSetting::UpdateUi()
{
    // A held value that no item offers leaves the combo's selection as it is.
    ui->comboBoxBaud->setCurrentText(QString::number(baudRate));
    ui->comboBoxDataBit->setCurrentText(QString::number(dataBits));
    ui->comboBoxStopBit->setCurrentText(QString::number(stopBits));
    ui->comboBoxPackageSize->setCurrentText(QString::number(packageSize));
    ui->comboBoxParity->setCurrentText(ParityToText(parity));
    ui->comboBoxFlowCtrl->setCurrentText(FlowCtrlToText(flowCtrl));

    // Force read is shown, never edited here.
    ui->checkBoxReadTime->setChecked(forceRead);
    ui->checkBoxReadTime->setEnabled(false);
    ui->lineEditReadTime->setText(QString::number(forceReadTime));
    ui->lineEditReadTime->setEnabled(false);

    ui->checkBoxIndependent->setChecked(independentBurn);
    ui->checkBoxComEverytime->setChecked(reopenComEverytime);
    ui->checkBoxResetAfterSuccess->setChecked(resetAfterSuccess);
    ui->cbSwitchAfterLoader->setChecked(switchBaudRateAfterLoader);
    ui->lineEditTotleNum->setText(QString::number(totalNum));
    ui->lineEditNumPerLine->setText(QString::number(numPerLine));
    // The empty text stands for no refusal, as it does in SlotOkButtonClick.
    ShowStationCountRefusal(*ui->labelStationRange, QString());
}

void DiaglogComSetting::SetComSettingEnabled(bool enabled)
{
    // The package size combo is not in this list and keeps its state.
    for (QComboBox* combo : {ui->comboBoxBaud, ui->comboBoxDataBit, ui->comboBoxStopBit, ui->comboBoxParity,
                             ui->comboBoxFlowCtrl}) {
        combo->setEnabled(enabled);
    }
}

// Narrows the fields and pulls the held counts into them. With the initial 20 stations and 10 in a
// line the members become 16 and 8; a line of 2 would become 4. The line edits show the new counts
// only after UpdateUi.
void DiaglogComSetting::LimitMultipleBurnForChip(int chipType)
{
    if (!HasStationLimits(chipType)) {
        return;
    }
    SetStationFields(kLimitedTotal, kFourToEight);
    if (totalNum > kLimitedTotal.max) {
        totalNum = kLimitedTotal.max;
    }
    if (numPerLine > kFourToEight.max) {
        numPerLine = kFourToEight.max;
    } else if (numPerLine < kFourToEight.min) {
        numPerLine = kFourToEight.min;
    }
}

void DiaglogComSetting::AdaptToZ9Chip(int chipType)
{
    ui->comboBoxPackageSize->clear();
    ui->comboBoxPackageSize->addItems(chipType == kZ9PackageChipType ? GetPackageSizeListZ9()
                                                                     : QStringList{QStringLiteral("4096")});
    // Clearing the list lost the selection, so the held size is looked up again. If the new list
    // lacks it, the first entry stays selected: with 1024 held and only 4096 offered, 4096 is
    // shown, while packageSize remains 1024 until OK takes the combo's text.
    ui->comboBoxPackageSize->setCurrentText(QString::number(packageSize));
    ui->checkBoxResetAfterSuccess->setChecked(resetAfterSuccess);

    // Hidden widgets keep their values, and SlotOkButtonClick goes on reading them.
    ui->cbSwitchAfterLoader->hide();
    ui->lineEditReadTime->hide();
    ui->checkBoxReadTime->hide();
    ui->checkBoxComEverytime->hide();

    // Both copies are set: the member for an owner that reads it without an OK, the box because OK
    // copies it back into the member. A later SetMultipleBurnSetting with independent false,
    // followed by UpdateUi, would undo this.
    independentBurn = true;
    ui->checkBoxIndependent->setChecked(true);
    ui->checkBoxIndependent->hide();
    ui->gridLayoutParameters->invalidate();

    SetStationFields(kZ9Total, kFourToEight);
}

void DiaglogComSetting::SlotOkButtonClick()
{
    // A count out of its field's range is never taken: the dialog stays open and says the range.
    const QString refusal = StationCountRefusal(ui->lineEditTotleNum->text(), totalField,
                                                ui->lineEditNumPerLine->text(), perLineField);
    ShowStationCountRefusal(*ui->labelStationRange, refusal);
    if (!refusal.isEmpty()) {
        return;
    }
    // The members change only from here on, so a refused OK leaves every held value as it was.
    baudRate = ui->comboBoxBaud->currentText().toInt();
    dataBits = ui->comboBoxDataBit->currentText().toInt();
    stopBits = ui->comboBoxStopBit->currentText().toInt();
    parity = TextToParity(ui->comboBoxParity->currentText());
    flowCtrl = TextToFlowCtrl(ui->comboBoxFlowCtrl->currentText());
    packageSize = ui->comboBoxPackageSize->currentText().toInt();
    forceRead = ui->checkBoxReadTime->isChecked();
    forceReadTime = StrToUInt(ui->lineEditReadTime->text());
    totalNum = StrToUInt(ui->lineEditTotleNum->text());
    numPerLine = StrToUInt(ui->lineEditNumPerLine->text());
    independentBurn = ui->checkBoxIndependent->isChecked();
    reopenComEverytime = ui->checkBoxComEverytime->isChecked();
    resetAfterSuccess = ui->checkBoxResetAfterSuccess->isChecked();
    switchBaudRateAfterLoader = ui->cbSwitchAfterLoader->isChecked();
    // Emitted after the last member is set, because a directly connected owner reads them back
    // inside its slot.
    emit SignalSettingSuccess();
    close();
}

void DiaglogComSetting::SlotCancelButtonClick()
{
    // Closing only hides this dialog, so edits left in the widgets would reappear the next time it
    // is shown.
    UpdateUi();
    close();
}

// Reached by presses that no child widget has consumed, such as those on the dialog's free area.
void DiaglogComSetting::mousePressEvent(QMouseEvent* event)
{
    if (event != nullptr && event->button() == Qt::LeftButton) {
        // More stations in a line than in all makes no grid; a click on the dialog pulls it back to
        // the total, or to the least a line takes. A total out of its range pulls nothing.
        const uint32_t total = StrToUInt(ui->lineEditTotleNum->text());
        // With a line field of 1 to 10, a total of 5 and 8 in a line give 5. With a field of 4 to
        // 8, a total of 3 and 6 in a line give 4, since the clamp keeps the field's minimum even
        // above the total.
        const uint32_t perLine = StrToUInt(ui->lineEditNumPerLine->text());
        if (totalField.Holds(total) && perLine > total) {
            ui->lineEditNumPerLine->setText(QString::number(std::clamp(total, perLineField.min, perLineField.max)));
        }
    }
    QWidget::mousePressEvent(event);
}
