/*
 * Connects a fixed-size form of three address editors to its caller: SetAddress fills them, Save
 * emits their texts in the order address, mask, gateway and then closes. Cancel closes without
 * emitting, so the caller hears nothing.
 */
#include "mainwindow/boardipsetting.h"

#include "ui_boardipsetting.h"

namespace BurnDlg {

IPConfigSetting::IPConfigSetting(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::BoardIPConfig>())
{
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setFixedSize(310, 125);
    connect(ui_->pbSave, &QPushButton::clicked, this, &IPConfigSetting::SlotSaveClicked);
    connect(ui_->pbCancel, &QPushButton::clicked, this, &QWidget::close);
}

IPConfigSetting::~IPConfigSetting() = default;

void IPConfigSetting::SetAddress(const QString& ip, const QString& mask, const QString& gateway)
{
    // Each editor is set on its own, so one rejected address does not keep the other two from
    // being shown.
    ui_->widgetIPAddress->SetText(ip);
    ui_->widgetSubnetMask->SetText(mask);
    ui_->widgetGateway->SetText(gateway);
}

void IPConfigSetting::SlotSaveClicked(bool checked)
{
    Q_UNUSED(checked);
    // Sent as composed: an incomplete address goes out with its empty parts.
    emit SignalSaveAddress(ui_->widgetIPAddress->text(), ui_->widgetSubnetMask->text(),
                           ui_->widgetGateway->text());
    close();
}

}  // namespace BurnDlg
