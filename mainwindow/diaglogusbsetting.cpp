#include "mainwindow/diaglogusbsetting.h"

#include "ui_diaglogusbsetting.h"

#include "foundation/globalhelpers.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace BurnDlg {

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
    // 1 to 20 stations in all, 4 to 8 in a line.
    totalNumValidator_ = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[1-9]{1}$|^1[0-9]$|^2[0]$")), this);
    numPerLineValidator_ = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[4-8]{1}")), this);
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
}

void DiaglogUSBSetting::SlotOkButtonClick()
{
    // An emptied editor reads as 0; the validators let nothing else out of range be typed.
    totalNum_ = StrToUInt(ui_->lineEditTotleNum->text());
    numPerLine_ = StrToUInt(ui_->lineEditNumPerLine->text());
    emit SignalSettingSuccess();
    close();
}

void DiaglogUSBSetting::SlotCancelButtonClick()
{
    UpdateUi();
    close();
}

}  // namespace BurnDlg
