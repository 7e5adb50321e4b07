/*
 * Keeps two held counts and two text editors in step. SetMultipleConfig changes just the held
 * numbers, so the owner calls UpdateUi afterwards; otherwise the editors go on showing the old
 * counts and OK reads those. OK moves the texts back into the held numbers when both pass the
 * range check, then signals and closes, while Cancel puts the held numbers back into the editors.
 */
#include "mainwindow/diaglogusbsetting.h"

#include "ui_diaglogusbsetting.h"

#include "foundation/globalhelpers.h"
#include "mainwindow/stationcountfield.h"

#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace BurnDlg {

namespace {
// The three alternatives take 1 to 9, 10 to 19 and 20. The pattern limits typing and the two
// numbers limit OK, so a new range has to change both.
constexpr StationCountField kTotal{"^[1-9]{1}$|^1[0-9]$|^2[0]$", 1, 20};
// No end anchor is needed: the validator matches the whole text, so "45" is turned down although
// it starts with a 4.
constexpr StationCountField kPerLine{"^[4-8]{1}", 4, 8};
}  // namespace

DiaglogUSBSetting::DiaglogUSBSetting(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DiaglogUSBSetting>())
{
    ui_->setupUi(this);
    InitUi();
}

DiaglogUSBSetting::~DiaglogUSBSetting() = default;

void DiaglogUSBSetting::InitUi()
{
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(QObject::tr("USB Setting"));
    UpdateUi();
    totalNumValidator_ = new QRegularExpressionValidator(QRegularExpression(QLatin1String(kTotal.pattern)), this);
    numPerLineValidator_ = new QRegularExpressionValidator(QRegularExpression(QLatin1String(kPerLine.pattern)), this);
    ui_->lineEditTotleNum->setValidator(totalNumValidator_);
    ui_->lineEditNumPerLine->setValidator(numPerLineValidator_);
    connect(ui_->buttonOK, &QPushButton::clicked, this, &DiaglogUSBSetting::SlotOkButtonClick);
    connect(ui_->buttonCancel, &QPushButton::clicked, this, &DiaglogUSBSetting::SlotCancelButtonClick);
}

void DiaglogUSBSetting::SetMultipleConfig(int totalNum, int numPerLine)
{
    totalNum_ = static_cast<uint32_t>(totalNum);
    numPerLine_ = static_cast<uint32_t>(numPerLine);
}

void DiaglogUSBSetting::GetMultipleConfig(uint32_t& totalNum, uint32_t& numPerLine) const
{
    totalNum = totalNum_;
    numPerLine = numPerLine_;
}

void DiaglogUSBSetting::UpdateUi()
{
    ui_->lineEditTotleNum->setText(QString::number(totalNum_));
    ui_->lineEditNumPerLine->setText(QString::number(numPerLine_));
    ShowStationCountRefusal(*ui_->labelStationRange, QString());
}

void DiaglogUSBSetting::SlotOkButtonClick()
{
    // The validators cannot keep an emptied editor, or a loaded number, in range: such a count is
    // never taken; the dialog stays open and says the range.
    const QString refusal =
        StationCountRefusal(ui_->lineEditTotleNum->text(), kTotal, ui_->lineEditNumPerLine->text(), kPerLine);
    ShowStationCountRefusal(*ui_->labelStationRange, refusal);
    if (!refusal.isEmpty()) {
        return;
    }
    // Reached only when both texts fit, so the pair changes together: 12 with 9 leaves both old
    // numbers in place. They are stored before the signal, so a listener can already read them
    // through GetMultipleConfig.
    totalNum_ = StrToUInt(ui_->lineEditTotleNum->text());
    numPerLine_ = StrToUInt(ui_->lineEditNumPerLine->text());
    emit SignalSettingSuccess();
    close();
}

void DiaglogUSBSetting::SlotCancelButtonClick()
{
    // Drops what was typed, and an old refusal line with it, so the next showing starts from the
    // held numbers.
    UpdateUi();
    close();
}

}  // namespace BurnDlg
