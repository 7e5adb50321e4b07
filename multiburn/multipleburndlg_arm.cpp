// The robotic arm: its port, opened by "Connect all", and one PASS or FAIL command per batch.
#include "multiburn/multipleburndlg.h"

#include "foundation/stringclass.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/roboticarmcommand.h"
#include "platform/prompt.h"

#include <QLoggingCategory>

namespace BurnDlg {
namespace {
Q_LOGGING_CATEGORY(lcRoboticArm, "embervox.roboticarm", QtInfoMsg)
}  // namespace

bool MultipleBurnDlg::OpenRoboticArmPort()
{
    const int comNumber = armDialog->GetComNum();
    if (comNumber <= 0) {
        platform::Warning(nullptr, QString(), tr("Please configure the serial port for the robotic arm first."));
        return false;
    }
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    int parity = 0;
    int flowCtrl = 0;
    armDialog->GetComSetting(baud, dataBits, stopBits, parity, flowCtrl);
    PortConfig config;
    config.useDefaultMsgId = 0;
    config.comNumber = comNumber;
    config.baudRate = baud;
    config.parity = parity;
    config.dataBits = dataBits;
    config.stopBits = stopBits;
    config.flowControl = flowCtrl;
    config.reservedValue = 11;
    config.bufferSize = 20000;
    config.msgId = 1037;
    config.context = this;
    config.readThreshold = 30;
    config.forceReadFlag = 0;
    config.forceReadTime = 10;
    armPort.SetPortType(0);
    // What the arm sends back is not listened to: the port frees the blocks nobody takes.
    if (armPort.Open(&config)) {
        armPort.StartRead();
        return true;
    }
    const MyStringClass::StringClass texts;
    platform::Warning(nullptr, QString(), texts.failedToOpenCom.arg(comNumber));
    return false;
}

void MultipleBurnDlg::SendRoboticArmResult()
{
    if (!batch.ReportDue()) {
        return;
    }
    const RoboticArmCommands commands = MakeRoboticArmCommands(armDialog->GetPassInfo(), armDialog->GetFailInfo());
    const bool allPassed = batch.BatchPassCount() >= batch.StationCount();
    const QByteArray& bytes = allPassed ? commands.pass : commands.fail;
    if (armPort.IsOpen()) {
        armPort.Write(bytes.constData(), bytes.size());
    } else {
        qCWarning(lcRoboticArm).noquote()
            << QStringLiteral("The robotic arm's port is not open: the %1 command of this batch is lost.")
                   .arg(allPassed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    }
    batch.ResetAfterReport();
}

bool MultipleBurnDlg::IsRoboticArmPortOpen() const
{
    return armPort.IsOpen();
}

void MultipleBurnDlg::CloseRoboticArmPort()
{
    if (armPort.IsOpen()) {
        armPort.Close();
    }
}

}  // namespace BurnDlg
