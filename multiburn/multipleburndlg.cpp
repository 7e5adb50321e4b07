// The window's construction and the values its opener hands it.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/checkcom.h"
#include "multiburn/multipleburndlgforone.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>

namespace BurnDlg {
namespace {
// Batch timing is not shown for the library-driven families.
bool HidesElapsedTime(int chipType)
{
    return chipType == 6 || chipType == 9 || chipType == 11 || chipType == 28;
}

// Base is the background of an entry field. QPalette::All covers the active, inactive and disabled
// groups, so the colour stays when the window loses focus. The palette is copied and set again
// because the widget hands out a read-only one.
void SetBaseColour(QLineEdit* edit, const QColor& colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::All, QPalette::Base, colour);
    edit->setPalette(palette);
}
}  // namespace

// The arm dialog is a child of the window, so Qt deletes it with its parent; the form belongs to
// the unique_ptr. The prober starts last, when the fields and connections it may lead back to are
// in place.
MultipleBurnDlg::MultipleBurnDlg(QWidget* parent)
    : MultipleBurnDlgInterface(parent),
      armDialog(new DiaglogSerialSettingClass::DiaglogSerialSetting(this)),
      form(std::make_unique<Ui::MultipleBurn>())
{
    // Has to precede StartProber: the messages queued to the prober's thread carry WPARAM and
    // LPARAM, which Qt can queue only as registered types.
    platform::RegisterWinMetaTypes();
    form->setupUi(this);
    // Needs the fields made by setupUi. Nothing is counted yet, so it shows 0, 0 and 0%.
    ShowBatchFigures();
    SetBaseColour(form->lineEditSuccess, QColor(0, 176, 80));
    SetBaseColour(form->lineEditFail, QColor(255, 0, 0));
    setWindowModality(Qt::ApplicationModal);
    connect(&armLink, &RoboticArmLink::SignalLost, this, &MultipleBurnDlg::OnRoboticArmLinkLost);
    connect(&armLink, &RoboticArmLink::SignalBack, this, &MultipleBurnDlg::OnRoboticArmLinkBack);
    connect(armDialog, &DiaglogSerialSettingClass::DiaglogSerialSetting::SignalSettingSuccess, this,
            &MultipleBurnDlg::OnRoboticArmSettingsChanged);
    // The dialog asks the window through this callback whether a COM number may be used, so the
    // check stays with the window's own state.
    armDialog->SetPortRefusal([this](int comNumber) { return RoboticArmPortRefusal(comNumber); });
    StartProber();
}

// Timers and clock stop first, so that no tick arrives while the stations are being deleted. Both
// timers may still be null here if they were not needed.
MultipleBurnDlg::~MultipleBurnDlg()
{
    if (stopPollTimer != nullptr) {
        stopPollTimer->stop();
    }
    if (configTimer != nullptr) {
        configTimer->stop();
    }
    StopClock();
    CloseProbeWaitBox();
    DeleteStations();
    StopProber();
    CloseRoboticArmPort();
}

// Hiding goes one way: a later call with another type leaves the time field hidden.
void MultipleBurnDlg::SetChipType(int chipTypeId)
{
    settings.chipType = chipTypeId;
    if (HidesElapsedTime(chipTypeId)) {
        form->lineEditTime->hide();
    }
}

// Before the stations are laid out the files are just kept in settings; afterwards they are also
// passed to every existing station, so a file changed while the window is open reaches them.
// qAsConst keeps the loop from detaching, and so copying, the shared list.
void MultipleBurnDlg::SetBinFileMap(const QMap<int, BinFileInfo>& files)
{
    settings.binFileMap = files;
    if (laidOut) {
        for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
            station->SetBinFileMap(files);
        }
    }
}

// Works as SetBinFileMap does. It does not select the image as the source: that flag is set apart,
// by SetImageInMemory.
void MultipleBurnDlg::SetMemoryImage(const MemoryImage& image)
{
    settings.memoryImage = image;
    if (laidOut) {
        for (MultipleBurnDlgForOne* station : qAsConst(stations)) {
            station->SetMemoryImage(image);
        }
    }
}

// This setter and the plain ones after it only store a value. Unlike the two above, they pass
// nothing on to stations that already exist, so a value belongs here before the stations are laid
// out.
void MultipleBurnDlg::SetIndependentBurn(bool independent) { settings.independentBurn = independent; }
// Can only switch continuous burning on; no argument turns it off again.
void MultipleBurnDlg::SetContinuousBurn() { settings.autoBurn = true; }
void MultipleBurnDlg::SetReopenCom(bool reopen) { settings.reopenCom = reopen; }
void MultipleBurnDlg::SetResetAfterSuccess(bool reset) { settings.resetAfterSuccess = reset; }
void MultipleBurnDlg::SetForceReadFlag(bool flag) { settings.forceReadFlag = flag; }
void MultipleBurnDlg::SetFlashBoot(int mode) { settings.bootMode = mode; }
void MultipleBurnDlg::SetEraseMode(int mode) { settings.eraseMode = mode; }
void MultipleBurnDlg::SetConnectModeFlag(bool passive) { settings.passiveConnect = passive; }
void MultipleBurnDlg::SetBurnInterval(int intervalMs) { settings.connectInterval = intervalMs; }
void MultipleBurnDlg::SetForceReadTime(int time) { settings.forceReadTime = time; }
void MultipleBurnDlg::SetConfirmConnectSleepTimeout(int ms) { settings.confirmConnectSleepTimeout = ms; }
void MultipleBurnDlg::SetConfirmConnectWaitTimeout(int ms) { settings.confirmConnectWaitTimeout = ms; }
void MultipleBurnDlg::SetYmodemPackageSize(int size) { settings.ymodemPackageSize = size; }
void MultipleBurnDlg::SetSwitchBaudRateAfterLoader(bool doSwitch) { settings.switchBaudRateAfterLoader = doSwitch; }

// All five are plain ints, so the compiler does not notice swapped arguments: stop bits come
// before parity here.
void MultipleBurnDlg::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    settings.baudRate = baud;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    settings.parity = parity;
    settings.flowCtrl = flowCtrl;
}

void MultipleBurnDlg::SetBurnFilePath(const QString& path) { settings.burnFilePath = path; }
// Says which source counts, the image in memory or the file path; the image itself comes through
// SetMemoryImage, and neither call implies the other.
void MultipleBurnDlg::SetImageInMemory(bool inMemory) { settings.useMemoryImage = inMemory; }
void MultipleBurnDlg::SetUsbDeviceInfo(const UsbDeviceInfo& info) { settings.usbDeviceInfo = info; }
void MultipleBurnDlg::SetMcuChipCode(int chipCode) { settings.mcuChipCode = chipCode; }
void MultipleBurnDlg::SetMcuTransferSettings(const McuConnectParam& param) { settings.mcuConnectParam = param; }
void MultipleBurnDlg::SetJtagTargetInfo(const JtagTargetInfo& info) { settings.jtagTargetInfo = info; }
void MultipleBurnDlg::SetMcuConnectType(int type) { settings.mcuConnectType = type; }
void MultipleBurnDlg::SetChipIdAddrInfo(const ChipIdAddrInfo& info) { settings.chipIdAddrInfo = info; }
void MultipleBurnDlg::SetMcuExpectedChipIds(const QList<uint32_t>& ids) { settings.expectedChipIds = ids; }
void MultipleBurnDlg::SetMcuLimitAddress(uint32_t address) { settings.limitAddress = address; }
void MultipleBurnDlg::SetMcuProtectAreas(const QList<AddrRange>& areas) { settings.protectAreas = areas; }
void MultipleBurnDlg::SetMcuInfoStartAddress(uint32_t address) { settings.infoStartAddress = address; }
void MultipleBurnDlg::SetMcuMainFlashArea(const MainAreaInfo& area) { settings.mainFlashInfo = area; }
void MultipleBurnDlg::SetSramAddrInfo(const SramAddrInfo& info) { settings.sramAddrInfo = info; }
void MultipleBurnDlg::SetReadBack(bool readBack) { settings.isCheck = readBack; }
void MultipleBurnDlg::SetRunDirectly(bool run) { settings.isRun = run; }

// Path and address describe one loader and are replaced together, so a new path cannot be left
// with the former address.
void MultipleBurnDlg::SetMcuLoaderInfo(const QString& path, int address)
{
    settings.loaderPath = path;
    settings.loaderAddress = address;
}

void MultipleBurnDlg::SetParameterSaveInfo(const QString& path, int value)
{
    settings.parameterSavePath = path;
    settings.parameterSaveValue = value;
}

// Kept in the window itself and not in settings, unlike the values above.
void MultipleBurnDlg::SetDlgConfigSaved(bool saved)
{
    dlgConfigSaved = saved;
}

// The window keeps ownership: callers must not delete the dialog, nor use it after the window is
// gone.
DiaglogSerialSettingClass::DiaglogSerialSetting* MultipleBurnDlg::RoboticArmDialog() const
{
    return armDialog;
}

// Reads every figure afresh from the counter, so it has to be called after each change of the
// counts. The rate text is empty until something has been counted and is then shown as 0%; two
// passes out of three give 66.6667%.
void MultipleBurnDlg::ShowBatchFigures()
{
    form->lineEditSuccess->setText(QString::number(batch.SuccessCount()));
    form->lineEditFail->setText(QString::number(batch.FailCount()));
    const QString rate = batch.PassRateText();
    form->lineEditRate->setText(rate.isEmpty() ? QStringLiteral("0%") : rate);
}

void MultipleBurnDlg::SlotSettingAction()
{
    // Refreshed before it is shown, so the dialog does not open with outdated entries. show()
    // returns at once; accepted settings come back later through SignalSettingSuccess, connected
    // in the constructor.
    armDialog->UpdateUi();
    armDialog->show();
}

}  // namespace BurnDlg
