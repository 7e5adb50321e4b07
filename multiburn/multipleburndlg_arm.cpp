// The robotic arm: its link, opened by "Connect all" and kept until "Disconnect all" (or until its
// settings name another port), and one PASS or FAIL command per batch that ends with the arm in use.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "foundation/stringclass.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/roboticarmcommand.h"
#include "platform/prompt.h"

#include <QLoggingCategory>
#include <QStatusBar>

namespace BurnDlg {
namespace {
Q_LOGGING_CATEGORY(lcRoboticArm, "embervox.roboticarm", QtInfoMsg)

PortConfig RoboticArmPortConfig(const DiaglogSerialSettingClass::DiaglogSerialSetting& dialog)
{
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    dialog.GetComSetting(baud, dataBits, stopBits, parity, flowCtrl);
    PortConfig config;
    config.useDefaultMsgId = 0;
    config.comNumber = dialog.GetComNum();
    config.baudRate = baud;
    config.parity = parity;
    config.dataBits = dataBits;
    config.stopBits = stopBits;
    config.flowControl = flowCtrl;
    config.reservedValue = 11;
    config.bufferSize = 20000;
    config.msgId = 1037;
    config.readThreshold = 30;
    config.forceReadFlag = 0;
    config.forceReadTime = 10;
    return config;
}

// The port and its line settings; the rest is the same for every arm link.
bool SamePortSettings(const PortConfig& a, const PortConfig& b)
{
    return a.comNumber == b.comNumber && a.baudRate == b.baudRate && a.parity == b.parity
           && a.dataBits == b.dataBits && a.stopBits == b.stopBits && a.flowControl == b.flowControl;
}

QString CommandName(bool pass)
{
    return pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}
}  // namespace

bool MultipleBurnDlg::OpenRoboticArmPort()
{
    const int comNumber = armDialog->GetComNum();
    if (comNumber <= 0) {
        platform::Warning(nullptr, QString(), tr("Please configure the serial port for the robotic arm first."));
        return false;
    }
    if (OpenRoboticArmLink()) {
        return true;
    }
    const MyStringClass::StringClass texts;
    platform::Warning(nullptr, QString(), texts.failedToOpenCom.arg(comNumber));
    return false;
}

bool MultipleBurnDlg::OpenRoboticArmLink()
{
    return armDialog->GetComNum() > 0 && armLink.Open(RoboticArmPortConfig(*armDialog));
}

int MultipleBurnDlg::RoboticArmCom() const
{
    return armLink.IsKept() ? armLink.ComNumber() : armDialog->GetComNum();
}

// The arm's use is read as each batch ends: a batch that ended before the arm was ticked is not sent
// once it is, and one that ends while it is unticked is never sent.
void MultipleBurnDlg::ReportEndedBatches()
{
    while (batch.ReportDue()) {
        ++endedBatches;
        if (armDialog->IsUseRoboticArm()) {
            SendRoboticArmResult(batch.ReportPasses());
        }
        batch.ReportDone();
    }
}

void MultipleBurnDlg::SendRoboticArmResult(bool allPassed)
{
    const RoboticArmCommands commands = MakeRoboticArmCommands(armDialog->GetPassInfo(), armDialog->GetFailInfo());
    // An arm ticked after "Connect all", or given another port since, has its port opened by its first
    // report.
    bool kept = armLink.IsKept();
    if (!kept && OpenRoboticArmLink()) {
        kept = true;
        armLinkStatus.clear();
        ShowRoboticArmStatus();
    }
    RoboticArmReport report;
    report.batch = endedBatches;
    report.pass = allPassed;
    report.sent = kept && armLink.Send(allPassed ? commands.pass : commands.fail);
    armReports.append(report);
    if (!report.sent) {
        qCWarning(lcRoboticArm).noquote()
            << QStringLiteral("Robotic arm COM%1: the %2 command of batch %3 was not sent.")
                   .arg(RoboticArmCom())
                   .arg(CommandName(allPassed))
                   .arg(report.batch);
        if (!kept) {
            armLinkStatus = tr("Robotic arm COM%1: the port does not open.").arg(RoboticArmCom());
        }
        ShowRoboticArmStatus();
    }
}

void MultipleBurnDlg::OnRoboticArmSettingsChanged()
{
    if (armLink.IsKept() && !SamePortSettings(armLink.Config(), RoboticArmPortConfig(*armDialog))) {
        CloseRoboticArmPort();
    }
}

void MultipleBurnDlg::OnRoboticArmLinkLost()
{
    qCWarning(lcRoboticArm).noquote()
        << QStringLiteral("Robotic arm COM%1: the link is lost; connecting again.").arg(RoboticArmCom());
    armLinkStatus = tr("Robotic arm COM%1: the link is lost; connecting again.").arg(RoboticArmCom());
    ShowRoboticArmStatus();
}

void MultipleBurnDlg::OnRoboticArmLinkBack()
{
    qCWarning(lcRoboticArm).noquote() << QStringLiteral("Robotic arm COM%1: the link is back.").arg(RoboticArmCom());
    armLinkStatus = tr("Robotic arm COM%1: the link is back.").arg(RoboticArmCom());
    ShowRoboticArmStatus();
}

void MultipleBurnDlg::ShowRoboticArmStatus()
{
    QStringList notSent;
    for (const RoboticArmReport& report : qAsConst(armReports)) {
        if (!report.sent) {
            notSent << tr("batch %1 (%2)").arg(report.batch).arg(CommandName(report.pass));
        }
    }
    QStringList parts;
    if (!armLinkStatus.isEmpty()) {
        parts << armLinkStatus;
    }
    if (!notSent.isEmpty()) {
        parts << tr("Commands not sent: %1.").arg(notSent.join(QStringLiteral(", ")));
    }
    // Kept until the next change: an operator who looks up later still sees which batches to sort.
    form->statusBar->showMessage(parts.join(QLatin1Char(' ')));
}

bool MultipleBurnDlg::IsRoboticArmPortOpen() const
{
    return armLink.IsOpen();
}

void MultipleBurnDlg::CloseRoboticArmPort()
{
    armLink.Close();
    if (!armLinkStatus.isEmpty() && form) {
        armLinkStatus.clear();
        ShowRoboticArmStatus();
    }
}

}  // namespace BurnDlg
