// "Connect all", "Disconnect all" and closing the window.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "foundation/chiptype.h"
#include "foundation/dfuclaims.h"
#include "mainwindow/burnlistrefusal.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/prompt.h"

#include <QCloseEvent>
#include <QMap>
#include <QThread>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kMcuChipType = 28;
// Between stopping the stations and disconnecting them, so that their workers have taken the stop.
constexpr unsigned long kStopSettleMs = 100;

bool UsesUsbDisconnect(int chipType)
{
    return chipType == 20 || chipType == 36 || IsComDfuChipType(chipType);
}
}  // namespace

bool MultipleBurnDlg::FindSharedLocation(int& first, int& second, const QString& armPort) const
{
    QMap<QString, int> firstAt;
    if (!armPort.isEmpty()) {
        firstAt.insert(armPort, kArmIndex);
    }
    for (int i = 0; i < stations.size(); ++i) {
        const QString location = stations.at(i)->GetComboText();
        if (location.isEmpty()) {
            continue;
        }
        const auto seen = firstAt.constFind(location);
        if (seen != firstAt.constEnd()) {
            first = seen.value();
            second = i;
            return true;
        }
        firstAt.insert(location, i);
    }
    return false;
}

QString MultipleBurnDlg::RoboticArmPortInUse() const
{
    return armDialog->IsUseRoboticArm() ? QStringLiteral("COM%1").arg(armDialog->GetComNum()) : QString();
}

QString MultipleBurnDlg::SharedPortProblem() const
{
    int first = 0;
    int second = 0;
    if (!FindSharedLocation(first, second, RoboticArmPortInUse())) {
        return QString();
    }
    if (first == kArmIndex) {
        return tr("Station %1 and the robotic arm both have %2. A port opens for one of them only: give the "
                  "robotic arm a port of its own, then connect again.")
            .arg(second + 1)
            .arg(stations.at(second)->GetComboText());
    }
    return tr("Station %1 and station %2 both have %3. A port opens for one station only: give each "
              "station a port of its own, then connect again.")
        .arg(first + 1)
        .arg(second + 1)
        .arg(stations.at(second)->GetComboText());
}

QString MultipleBurnDlg::RoboticArmPortRefusal(int comNumber) const
{
    int first = 0;
    int second = 0;
    const QString port = QStringLiteral("COM%1").arg(comNumber);
    if (!stationsConnected || !FindSharedLocation(first, second, port) || first != kArmIndex) {
        return QString();
    }
    return tr("Station %1 has %2 while the line is connected. A port opens for one of them only: choose "
              "another port for the robotic arm.")
        .arg(second + 1)
        .arg(port);
}

void MultipleBurnDlg::SlotBtnClickedButtonOneKeyConnect()
{
    if (!form) {
        return;
    }
    // Until stations have connected, none counts.
    stationCount = 0;
    batch.SetStationCount(0);
    // A station whose port another station (or the arm) has would wait for ever on a port that never
    // opens for it, while the other burns the board: the line is not connected until each has its own.
    // A COM-then-DFU station has a COM port as the serial families' do; the USB families' stations have
    // a USB location in its place, which no arm can share.
    const int chip = settings.chipType;
    if (!IsDfuChipType(chip) || IsComDfuChipType(chip)) {
        if (const QString shared = SharedPortProblem(); !shared.isEmpty()) {
            platform::Warning(this, QString(), shared);
            return;
        }
    } else if (int first = 0, second = 0; FindSharedLocation(first, second)) {
        platform::Warning(this, QString(), tr("The current location has duplicate values"));
        return;
    }
    // Every station burns this list: one that writes nothing or burns an image over another is refused
    // once, here, before any station takes a board. The opener hands over its rows as they are now.
    if (!stations.isEmpty()) {
        emit SignalUpdateList();
        if (RefuseBurnList(stations.first()->Controller(), settings.binFileMap, this)) {
            return;
        }
    }
    if (armDialog->IsUseRoboticArm() && !OpenRoboticArmPort()) {
        return;
    }
    // A new session: the arm's batches are numbered from 1 again.
    armReports.clear();
    endedBatches = 0;
    ShowRoboticArmStatus();
    stationsConnected = true;
    if (IsDfuChipType(chip)) {
        ClearDfuDeviceClaims();
        for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
            stationCount += station->ConnectUsb() == 0 ? 1 : 0;
            batch.SetStationCount(static_cast<unsigned int>(stationCount));
        }
    } else {
        for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
            const int accepted = chip == kMcuChipType ? station->ConnectMcu() : station->ConnectCom();
            stationCount += accepted == 0 ? 1 : 0;
            batch.SetStationCount(static_cast<unsigned int>(stationCount));
        }
    }
    // While stations run, a second "Connect all" has nothing to connect: "Disconnect all" comes first.
    form->btnConnectAll->setEnabled(stationCount == 0);
}

void MultipleBurnDlg::SlotBnClickedButtonOneKeyDisconnect()
{
    DisconnectAll(true);
}

void MultipleBurnDlg::DisconnectAll(bool keepHeldBoards)
{
    if (!form) {
        return;
    }
    // A station that can go on telling its ended board is in place keeps watching it (it shows
    // "Stop"), so that the next "Connect all" does not burn that board again.
    QVector<MultipleBurnDlgForOne*> stopping;
    for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
        if (keepHeldBoards && station->ParkHeldBoard()) {
            continue;
        }
        stopping << station;
        station->KillAllTimer();
        station->RequestStop();
    }
    if (!stopping.isEmpty()) {
        QThread::msleep(kStopSettleMs);
    }
    const int chip = settings.chipType;
    for (MultipleBurnDlgForOne* station : qAsConst(stopping)) {
        if (chip == kMcuChipType) {
            station->DisconnectMcu();
        } else if (UsesUsbDisconnect(chip)) {
            station->DisconnectUsb();
        } else {
            station->DisconnectCom();
        }
    }
    stationsConnected = false;
    batch.Reset();
    StopClock();
    form->lineEditTime->clear();
    ShowBatchFigures();
    CloseRoboticArmPort();
    WaitForStationsToStop();
}

void MultipleBurnDlg::WaitForStationsToStop()
{
    form->btnConnectAll->setEnabled(false);
    if (stopPollTimer == nullptr) {
        stopPollTimer = new QTimer(this);
        stopPollTimer->setInterval(kStopPollMs);
        connect(stopPollTimer, &QTimer::timeout, this, &MultipleBurnDlg::SlotStopPoll);
    }
    stopPollTimer->start();
    SlotStopPoll();
}

void MultipleBurnDlg::SlotStopPoll()
{
    for (const MultipleBurnDlgForOne* station : qAsConst(stations)) {
        if (station->IsStarted() && !station->IsParked()) {
            return;
        }
    }
    stopPollTimer->stop();
    form->btnConnectAll->setEnabled(true);
}

void MultipleBurnDlg::closeEvent(QCloseEvent* event)
{
    DisconnectAll(false);  // the window goes: every station lets its port go
    emit SignalClose();
    MultipleBurnDlgInterface::closeEvent(event);
}

}  // namespace BurnDlg
