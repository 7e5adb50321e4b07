// Making the stations, the per-station USB lists, and laying them out with their settings and ports.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "multiburn/multipleburndlgforone.h"

#include <QAction>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <algorithm>

namespace BurnDlg {
namespace {
// Builds the window's stations and gives each the same settings. SetStationCount replaces the
// whole set and wires its signals; LayoutStations then places the stations in a grid, pushes the
// settings, fills in serial ports for the families that use them and starts a timer for the saved
// configuration. The count, the stations per line and the settings must therefore be in place
// before LayoutStations, which does its work once and ignores later calls. The other methods walk
// the shared stations list by index, so a station's position decides which port or USB location it
// gets.
Q_LOGGING_CATEGORY(lcMultiBurn, "embervox.multiburn", QtInfoMsg)

// These families keep their station settings elsewhere: no Setting menu.
bool HidesSettingMenu(int chipType)
{
    return chipType == 20 || IsComDfuChipType(chipType);
}

// Stations wait for their board without a connect time-out.
constexpr int kNoConnectTimeout = -1;
// The saved ports and arm settings are loaded once the window stands.
constexpr int kConfigLoadDelayMs = 100;
}  // namespace

// The member list is emptied before the stations are deleted, so code that runs during their
// destruction finds no pointer to a station that is half gone.
void MultipleBurnDlg::DeleteStations()
{
    const QVector<MultipleBurnDlgForOne*> old = stations;
    stations.clear();
    qDeleteAll(old);
}

// Replaces the stations rather than adding to them: the old ones are deleted even when the count
// is unchanged, and their settings and port choices go with them. The count is held between 0 and
// kMaxStationCount, so -3 gives no stations. New stations are bare until LayoutStations pushes the
// settings.
void MultipleBurnDlg::SetStationCount(int count)
{
    if (count > kMaxStationCount) {
        qCWarning(lcMultiBurn).noquote()
            << QStringLiteral("%1 stations asked for; the window makes at most %2.").arg(count).arg(kMaxStationCount);
        count = kMaxStationCount;
    }
    count = std::max(count, 0);
    DeleteStations();
    for (int i = 0; i < count; ++i) {
        auto* station = new MultipleBurnDlgForOne(nullptr);  // owned through `stations`
        connect(station, &MultipleBurnDlgForOne::SignalUpdateList, this, &MultipleBurnDlg::SignalUpdateList);
        connect(station, &MultipleBurnDlgForOne::SignalNotifyState, this, &MultipleBurnDlg::SlotNotifyState);
        // The signal carries only the text, so the lambda adds which station sent it; the message
        // needs that for the station's number and port.
        connect(station, &MultipleBurnDlgForOne::SignalBurnRecordFailed, this,
                [this, station](const QString& text) { ShowStationRecordFailure(station, text); });
        connect(station, &MultipleBurnDlgForOne::SignalBurnRecordWritten, this,
                &MultipleBurnDlg::ShowStationRecordWritten);
        stations.append(station);
    }
    // Both counts start at the number made. "Connect all" sets them to 0 and counts again only the
    // stations that accept.
    stationCount = count;
    batch.SetStationCount(static_cast<unsigned int>(count));
}

// Zero or less falls back to the default, which keeps the divisor in LayoutStations above zero.
void MultipleBurnDlg::SetNumPerLine(int count)
{
    numPerLine = count <= 0 ? kDefaultNumPerLine : count;
}

// Each station gets the full list and preselects the entry at its own index; a station beyond the
// end of the list has none selected.
void MultipleBurnDlg::SetStationUsbLocations(const QStringList& locations)
{
    for (int i = 0; i < stations.size(); ++i) {
        stations.at(i)->SetComboItems(locations, i);
    }
}

// Here the combo holds the COM ports and the line edit the USB location. The lists may differ in
// length: with 4 stations and 2 locations, stations 0 and 1 get a location and the others keep
// their text.
void MultipleBurnDlg::SetStationUsbLocationsAndComs(const QStringList& comTexts, const QStringList& locations)
{
    for (int i = 0; i < stations.size(); ++i) {
        stations.at(i)->SetComboItems(comTexts, i);
        if (i < locations.size()) {
            stations.at(i)->SetLineEditText(locations.at(i));
        }
    }
}

void MultipleBurnDlg::LayoutStations()
{
    // laidOut guards against a second pass, which would add the menu actions again and connect the
    // buttons twice, so that one click ran its slot twice.
    if (!form || numPerLine <= 0 || laidOut) {
        return;
    }
    laidOut = true;
    for (int j = 0; j < stations.size(); ++j) {
        // Filled row by row: with 8 per line, station 10 goes to row 1, column 2. For 20 stations
        // the stretch below goes to row (20 + 7) / 8 = 3, the first row after the used rows 0 to
        // 2.
        form->MultipleLayout->addWidget(stations.at(j), j / numPerLine, j % numPerLine);
    }
    // Room the stations do not need stays below them.
    form->MultipleLayout->setRowStretch((stations.size() + numPerLine - 1) / numPerLine, 1);
    BuildMenu();
    connect(form->btnConnectAll, &QPushButton::clicked, this, &MultipleBurnDlg::SlotBtnClickedButtonOneKeyConnect);
    connect(form->btnDisconnectAll, &QPushButton::clicked, this, &MultipleBurnDlg::SlotBnClickedButtonOneKeyDisconnect);
    for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
        // Comes before the ports are filled in and the saved configuration is loaded, so both meet
        // stations that know their chip type.
        PushSettings(*station, true);
    }
    // SetComboItems appends, so filling here for a DFU family would mix serial ports into its list
    // of USB locations.
    if (!IsDfuChipType(settings.chipType)) {
        FillStationPorts();
    }
    // Only the menu's entry in the bar is hidden; its actions exist for all families.
    form->menuSetting->menuAction()->setVisible(!HidesSettingMenu(settings.chipType));

    form->lineEditFilePath->setText(settings.burnFilePath);
    form->lineEditFilePath->setReadOnly(true);
    const QSettings chipSettings(GetChipSettingPath(), QSettings::IniFormat);
    const QString showKey = QStringLiteral("multipleBurn_config/SHOW_BURN_FILE_PATH");
    // The path stays hidden unless the setting is present and true.
    form->lineEditFilePath->setVisible(chipSettings.contains(showKey) && chipSettings.value(showKey).toBool());

    batch.SetDfuFamily(IsDfuChipType(settings.chipType));
    batch.SetIndependent(settings.independentBurn);
    configTimer = new QTimer(this);
    configTimer->setSingleShot(true);
    connect(configTimer, &QTimer::timeout, this, &MultipleBurnDlg::SlotConfigTimerTimeOut);
    // The delay also puts the loading after the combos are filled: a saved port can be selected
    // only if it is already in the list.
    configTimer->start(kConfigLoadDelayMs);
}

void MultipleBurnDlg::BuildMenu()
{
    auto* saveAction = new QAction(tr("Save config"), this);
    saveAction->setObjectName(QStringLiteral("actionSaveConfig"));
    auto* checkComAction = new QAction(tr("Check COM"), this);
    checkComAction->setObjectName(QStringLiteral("actionCheckCom"));
    armSettingAction = new QAction(tr("Robotic Arm Com Setting"), this);
    armSettingAction->setObjectName(QStringLiteral("actionRoboticArmSetting"));
    form->menuSetting->addAction(saveAction);
    form->menuSetting->addAction(checkComAction);
    form->menuSetting->addAction(armSettingAction);
    connect(saveAction, &QAction::triggered, this, &MultipleBurnDlg::SlotSaveConfigAction);
    connect(checkComAction, &QAction::triggered, this, &MultipleBurnDlg::SlotCheckComAction);
    connect(armSettingAction, &QAction::triggered, this, &MultipleBurnDlg::SlotSettingAction);
}

// Station i starts on the i-th present serial port; stations beyond the ports select none.
void MultipleBurnDlg::FillStationPorts()
{
    QStringList ports;
    GetComPortList(ports);
    for (int i = 0; i < stations.size(); ++i) {
        stations.at(i)->SetComboItems(ports, i);
    }
}

// Copies the window's settings into one station. The setters mostly just store, so
// ApplyStationSettings has to follow the last of them; a new setting belongs above that call.
void MultipleBurnDlg::PushSettings(MultipleBurnDlgForOne& station, bool timerHandlerMode) const
{
    const StationSettings& s = settings;
    station.SetChipType(s.chipType);
    station.SetBootMode(s.bootMode);
    station.SetAutoBurn(s.autoBurn);
    station.SetReopenCom(s.reopenCom);
    station.SetConnectInterval(s.connectInterval);
    station.SetBurnFilePath(s.burnFilePath);
    station.SetBinFileMap(s.binFileMap);
    station.SetPassiveConnect(s.passiveConnect);
    station.SetEraseMode(s.eraseMode);
    station.SetComParams(s.baudRate, s.dataBits, s.stopBits, s.parity, s.flowCtrl);
    station.SetForceReadFlag(s.forceReadFlag);
    station.SetForceReadTime(s.forceReadTime);
    station.SetResetAfterSuccess(s.resetAfterSuccess);
    station.SetYmodemPackageSize(s.ymodemPackageSize);
    station.SetSwitchBaudRateAfterLoader(s.switchBaudRateAfterLoader);
    station.SetConfirmConnectSleepTimeout(s.confirmConnectSleepTimeout);
    station.SetConfirmConnectWaitTimeout(s.confirmConnectWaitTimeout);
    station.SetHideWaitingResult(true);
    station.SetConnectTimeout(kNoConnectTimeout);
    station.SetTimerHandlerMode(timerHandlerMode);
    station.SetIndependentBurn(s.independentBurn);
    station.SetUseMemoryImage(s.useMemoryImage);
    station.SetMemoryImage(s.memoryImage);
    station.SetUsbDeviceInfo(s.usbDeviceInfo);
    station.SetMcuChipCode(s.mcuChipCode);
    station.SetMcuConnectParam(s.mcuConnectParam);
    station.SetJtagTargetInfo(s.jtagTargetInfo);
    station.SetMcuConnectType(s.mcuConnectType);
    station.SetChipIdAddrInfo(s.chipIdAddrInfo);
    station.SetExpectedChipIds(s.expectedChipIds);
    station.SetMcuLimitAddress(s.limitAddress);
    station.SetMcuProtectAreas(s.protectAreas);
    station.SetMcuInfoStartAddress(s.infoStartAddress);
    station.SetMainFlashInfo(s.mainFlashInfo);
    station.SetSramAddrInfo(s.sramAddrInfo);
    station.SetIsCheck(s.isCheck);
    station.SetIsRun(s.isRun);
    station.SetLoaderInfo(s.loaderPath, s.loaderAddress);
    station.SetParameterSaveInfo(s.parameterSavePath, s.parameterSaveValue);
    station.ApplyStationSettings();
    // Reads the chip type stored by SetChipType above, so it cannot come earlier.
    station.DisableComComboForDfu();
}

}  // namespace BurnDlg
