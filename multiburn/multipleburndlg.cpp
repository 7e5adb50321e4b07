#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "foundation/chiptype.h"
#include "mainwindow/diaglogserialsetting.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPalette>
#include <QSettings>

namespace BurnDlg {
namespace {
const QColor kPassColour(0, 176, 80);
const QColor kFailColour(255, 0, 0);

// Batch timing is not shown for the library-driven families.
bool HidesElapsedTime(int chipType)
{
    return chipType == 6 || chipType == 9 || chipType == 11 || chipType == 28;
}

// These families keep their station settings elsewhere: no Setting menu.
bool HidesSettingMenu(int chipType)
{
    return chipType == 20 || chipType == 41 || chipType == 42;
}

void SetBaseColour(QLineEdit* edit, const QColor& colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::All, QPalette::Base, colour);
    edit->setPalette(palette);
}
}  // namespace

MultipleBurnDlg::MultipleBurnDlg(QWidget* parent)
    : MultipleBurnDlgInterface(parent),
      armDialog(new DiaglogSerialSettingClass::DiaglogSerialSetting(this)),
      form(std::make_unique<Ui::MultipleBurn>())
{
    platform::RegisterWinMetaTypes();
    form->setupUi(this);
    ShowBatchFigures();
    SetBaseColour(form->lineEditSuccess, kPassColour);
    SetBaseColour(form->lineEditFail, kFailColour);
    // Nothing here can connect a board yet.
    form->btnConnectAll->setEnabled(false);
    form->btnDisconnectAll->setEnabled(false);
    setWindowModality(Qt::ApplicationModal);
}

MultipleBurnDlg::~MultipleBurnDlg() = default;

void MultipleBurnDlg::SetChipType(int chipTypeId)
{
    chipType = chipTypeId;
    if (HidesElapsedTime(chipTypeId)) {
        form->lineEditTime->hide();
    }
}

void MultipleBurnDlg::SetContinuousBurn()
{
    autoBurn = true;
}

void MultipleBurnDlg::SetReopenCom(bool reopen)
{
    reopenCom = reopen;
}

void MultipleBurnDlg::SetResetAfterSuccess(bool reset)
{
    resetAfterSuccess = reset;
}

void MultipleBurnDlg::SetForceReadFlag(bool flag)
{
    forceReadFlag = flag;
}

void MultipleBurnDlg::SetIndependentBurn(bool independent)
{
    independentBurn = independent;
}

void MultipleBurnDlg::SetImageInMemory(bool inMemory)
{
    useMemoryImage = inMemory;
}

void MultipleBurnDlg::SetFlashBoot(int mode)
{
    bootMode = mode;
}

void MultipleBurnDlg::SetEraseMode(int mode)
{
    eraseMode = mode;
}

void MultipleBurnDlg::SetConnectModeFlag(bool passive)
{
    passiveConnect = passive;
}

void MultipleBurnDlg::SetBurnInterval(int intervalMs)
{
    connectInterval = intervalMs;
}

void MultipleBurnDlg::SetForceReadTime(int time)
{
    forceReadTime = time;
}

void MultipleBurnDlg::SetConfirmConnectSleepTimeout(int ms)
{
    confirmConnectSleepTimeout = ms;
}

void MultipleBurnDlg::SetConfirmConnectWaitTimeout(int ms)
{
    confirmConnectWaitTimeout = ms;
}

void MultipleBurnDlg::SetYmodemPackageSize(int size)
{
    ymodemPackageSize = size;
}

void MultipleBurnDlg::SetSwitchBaudRateAfterLoader(bool doSwitch)
{
    switchBaudRateAfterLoader = doSwitch;
}

void MultipleBurnDlg::SetComParams(int baud, int dataBitsValue, int stopBitsValue, int parityValue,
                                   int flowCtrlValue)
{
    baudRate = baud;
    dataBits = dataBitsValue;
    stopBits = stopBitsValue;
    parity = parityValue;
    flowCtrl = flowCtrlValue;
}

void MultipleBurnDlg::SetBinFileMap(const QMap<int, BinFileInfo>& files)
{
    binFileMap = files;
}

void MultipleBurnDlg::SetBurnFilePath(const QString& path)
{
    burnFilePath = path;
}

void MultipleBurnDlg::SetStationCount(int count)
{
    if (count > kMaxStationCount) {
        return;
    }
    requestedStationCount = count;
    stationCount = 0;
}

void MultipleBurnDlg::SetNumPerLine(int count)
{
    numPerLine = count <= 0 ? kDefaultNumPerLine : count;
}

void MultipleBurnDlg::SetMemoryImage(const MemoryImage& image)
{
    memoryImage = image;
}

void MultipleBurnDlg::LayoutStations()
{
    if (form == nullptr || armSettingAction != nullptr) {
        return;
    }
    noStationsNotice = new QLabel(
        tr("No stations: burning several boards at once is not available in this build yet."), this);
    noStationsNotice->setObjectName(QStringLiteral("labelNoStations"));
    noStationsNotice->setAlignment(Qt::AlignCenter);
    form->MultipleLayout->addWidget(noStationsNotice, 0, 0);

    armSettingAction = new QAction(tr("Robotic Arm Com Setting"), this);
    form->menuSetting->addAction(armSettingAction);
    connect(armSettingAction, &QAction::triggered, this, &MultipleBurnDlg::SlotSettingAction);
    form->menuSetting->menuAction()->setVisible(!HidesSettingMenu(chipType));

    form->lineEditFilePath->setText(burnFilePath);
    form->lineEditFilePath->setReadOnly(true);
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    const QString showKey = QStringLiteral("multipleBurn_config/SHOW_BURN_FILE_PATH");
    form->lineEditFilePath->setVisible(settings.contains(showKey) && settings.value(showKey).toBool());
}

void MultipleBurnDlg::SetDlgConfigSaved(bool saved)
{
    dlgConfigSaved = saved;
}

DiaglogSerialSettingClass::DiaglogSerialSetting* MultipleBurnDlg::RoboticArmDialog() const
{
    return armDialog;
}

void MultipleBurnDlg::ShowBatchFigures()
{
    form->lineEditSuccess->setText(QString::number(batchPassCount));
    form->lineEditFail->setText(QString::number(batchFailCount));
    form->lineEditRate->setText(QStringLiteral("0%"));
}

void MultipleBurnDlg::SlotBnClickedButtonOneKeyDisconnect()
{
    batchPassCount = 0;
    batchFailCount = 0;
    form->lineEditTime->clear();
    ShowBatchFigures();
}

void MultipleBurnDlg::SlotSettingAction()
{
    armDialog->UpdateUi();
    armDialog->show();
}

void MultipleBurnDlg::closeEvent(QCloseEvent* event)
{
    SlotBnClickedButtonOneKeyDisconnect();
    emit SignalClose();
    MultipleBurnDlgInterface::closeEvent(event);
}

}  // namespace BurnDlg
