// The station's form, its stored settings, the result display and the port combo.
#include "multiburn/multipleburndlgforone.h"

#include "ui_multipleburndlgforone.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/comboboxcom.h"
#include "platform/prompt.h"

#include <QEvent>
#include <QPalette>
#include <algorithm>
#include <climits>

namespace BurnDlg {
namespace {
// Keeps one station's settings and shows its progress, result and port. Setters store into
// settings, and a few also pass the value to the controller if there is one. Result words arrive
// through two slots, the character format first and the text after it, and the text picks the
// background colour. Two pieces of state steer the display: showingStop holds back words until
// ShowConnecting, and recordFailure keeps a note under the word until the next board. Most methods
// accept a missing form or controller, but the Show methods and SetTextBase need the form.
constexpr int kProgressMaximum = 32767;
constexpr int kComPrefixLength = 3;  // "COM"

int ImageSize(const MemoryImage& image)
{
    // Limits the length before narrowing it: 3,000,000,000 bytes becomes 2,147,483,647 instead of
    // a negative number.
    return static_cast<int>(std::min<quint64>(image.length, INT_MAX));
}
}  // namespace

MultipleBurnDlgForOne::MultipleBurnDlgForOne(QWidget* parent)
    : QWidget(parent), form(std::make_unique<Ui::MultipleBurnDlgForOne>())
{
    form->setupUi(this);
    form->progressBar->setRange(0, kProgressMaximum);
    form->progressBar->setValue(0);
    // Without this, eventFilter below would not see the combo's wheel events.
    form->comCombo->installEventFilter(this);
}

MultipleBurnDlgForOne::~MultipleBurnDlgForOne()
{
    // The controller goes first, while the form still exists, so whatever reaches the display
    // slots during its destruction still finds the widgets.
    controller.reset();
    form.reset();
}

// This setter and the other one-line setters only store; they do not touch the controller. The
// chip type is also read by DisableComComboForDfu and SlotCbnSetfocusComboCom, so it has to be set
// before they run.
void MultipleBurnDlgForOne::SetChipType(int chipType) { settings.chipType = chipType; }
void MultipleBurnDlgForOne::SetBootMode(int mode) { settings.bootMode = mode; }
void MultipleBurnDlgForOne::SetAutoBurn(bool autoBurn) { settings.autoBurn = autoBurn; }
void MultipleBurnDlgForOne::SetReopenCom(bool reopen) { settings.reopenCom = reopen; }
void MultipleBurnDlgForOne::SetConnectInterval(int ms) { settings.connectInterval = ms; }

// The new path reaches an existing controller at once, even one that has started, unlike the file
// list in SetBinFileMap.
void MultipleBurnDlgForOne::SetBurnFilePath(const QString& path)
{
    settings.burnFilePath = path;
    if (controller) {
        controller->SetCurrentFile(path);
    }
}

void MultipleBurnDlgForOne::SetBinFileMap(const QMap<int, BinFileInfo>& files)
{
    settings.binFileMap = files;
    // A started controller keeps the list it has, so the files do not change in the middle of a
    // burn. The stored copy is updated either way.
    if (controller && !controller->IsStarted()) {
        HandListToController();
    }
}

void MultipleBurnDlgForOne::SetPassiveConnect(bool passive) { settings.passiveConnect = passive; }
void MultipleBurnDlgForOne::SetEraseMode(int mode) { settings.eraseMode = mode; }

void MultipleBurnDlgForOne::SetComParams(int baud, int dataBits, int stopBits, int parity, int flowCtrl)
{
    settings.baudRate = baud;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    settings.parity = parity;
    settings.flowCtrl = flowCtrl;
}

void MultipleBurnDlgForOne::SetForceReadFlag(bool flag) { settings.forceReadFlag = flag; }
void MultipleBurnDlgForOne::SetForceReadTime(int time) { settings.forceReadTime = time; }
void MultipleBurnDlgForOne::SetResetAfterSuccess(bool reset) { settings.resetAfterSuccess = reset; }
void MultipleBurnDlgForOne::SetYmodemPackageSize(int size) { settings.ymodemPackageSize = size; }
void MultipleBurnDlgForOne::SetSwitchBaudRateAfterLoader(bool doSwitch) { settings.switchBaudRateAfterLoader = doSwitch; }
void MultipleBurnDlgForOne::SetConfirmConnectSleepTimeout(int ms) { settings.confirmConnectSleepTimeout = ms; }
void MultipleBurnDlgForOne::SetConfirmConnectWaitTimeout(int ms) { settings.confirmConnectWaitTimeout = ms; }
void MultipleBurnDlgForOne::SetHideWaitingResult(bool hide) { settings.hideWaitingResult = hide; }
void MultipleBurnDlgForOne::SetConnectTimeout(int ms) { settings.connectTimeout = ms; }
void MultipleBurnDlgForOne::SetTimerHandlerMode(bool mode) { settings.timerHandlerMode = mode; }
void MultipleBurnDlgForOne::SetIndependentBurn(bool independent) { settings.independentBurn = independent; }
void MultipleBurnDlgForOne::SetUseMemoryImage(bool use) { settings.useMemoryImage = use; }

void MultipleBurnDlgForOne::SetMemoryImage(const MemoryImage& image)
{
    settings.memoryImage = image;
    if (controller) {
        // Data and size are passed on together, so the controller does not pair a new image with
        // the old length. The size is the one limited by ImageSize.
        controller->SetMemoryImageData(image.data);
        controller->SetMemoryImageSize(ImageSize(image));
    }
}

void MultipleBurnDlgForOne::SetUsbDeviceInfo(const UsbDeviceInfo& info) { settings.usbDeviceInfo = info; }
void MultipleBurnDlgForOne::SetMcuChipCode(int code) { settings.mcuChipCode = code; }
void MultipleBurnDlgForOne::SetMcuConnectParam(const McuConnectParam& param) { settings.mcuConnectParam = param; }
void MultipleBurnDlgForOne::SetJtagTargetInfo(const JtagTargetInfo& info) { settings.jtagTargetInfo = info; }
void MultipleBurnDlgForOne::SetMcuConnectType(int type) { settings.mcuConnectType = type; }
void MultipleBurnDlgForOne::SetChipIdAddrInfo(const ChipIdAddrInfo& info) { settings.chipIdAddrInfo = info; }
void MultipleBurnDlgForOne::SetExpectedChipIds(const QList<uint32_t>& ids) { settings.expectedChipIds = ids; }
void MultipleBurnDlgForOne::SetMcuLimitAddress(uint32_t address) { settings.limitAddress = address; }
void MultipleBurnDlgForOne::SetMcuProtectAreas(const QList<AddrRange>& areas) { settings.protectAreas = areas; }
void MultipleBurnDlgForOne::SetMcuInfoStartAddress(uint32_t address) { settings.infoStartAddress = address; }
void MultipleBurnDlgForOne::SetMainFlashInfo(const MainAreaInfo& info) { settings.mainFlashInfo = info; }
void MultipleBurnDlgForOne::SetSramAddrInfo(const SramAddrInfo& info) { settings.sramAddrInfo = info; }
void MultipleBurnDlgForOne::SetIsCheck(bool check) { settings.isCheck = check; }
void MultipleBurnDlgForOne::SetIsRun(bool run) { settings.isRun = run; }

void MultipleBurnDlgForOne::SetLoaderInfo(const QString& path, int address)
{
    settings.loaderPath = path;
    settings.loaderAddress = address;
}

void MultipleBurnDlgForOne::SetParameterSaveInfo(const QString& path, int value)
{
    settings.parameterSavePath = path;
    settings.parameterSaveValue = value;
}

int MultipleBurnDlgForOne::GetResult() const
{
    return controller ? controller->GetResult() : 0;
}

// Returns the controller's state, not a plain flag: callers test for non-zero. Without a
// controller it is 0, which counts as idle.
int MultipleBurnDlgForOne::IsBusy() const
{
    return controller ? controller->GetState() : 0;
}

bool MultipleBurnDlgForOne::IsStarted() const
{
    return controller && controller->IsStarted();
}

// Drops the first three characters and reads the rest as a whole number: "COM12" gives 12. An
// empty combo, or text with anything more after the number, gives 0, so 0 means no usable port.
int MultipleBurnDlgForOne::GetComNumber() const
{
    if (!form) {
        return 0;
    }
    bool ok = false;
    const int number = form->comCombo->currentText().mid(kComPrefixLength).toInt(&ok);
    return ok ? number : 0;
}

// Empty when nothing is selected; the search for shared ports skips such stations.
QString MultipleBurnDlgForOne::GetComboText() const
{
    return form ? form->comCombo->currentText() : QString();
}

void MultipleBurnDlgForOne::SelectComboText(const QString& text)
{
    if (form) {
        // A text that is not in the list gives -1, which clears the selection rather than leaving
        // the former port chosen.
        form->comCombo->setCurrentIndex(form->comCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

void MultipleBurnDlgForOne::SetLineEditText(const QString& text)
{
    if (form) {
        form->lineEdit->setText(text);
    }
}

// Appends to what the combo already holds, and the index counts over the whole list. With 3
// entries, station index 2 selects the last one and index 3 selects none, so surplus stations do
// not share a port.
void MultipleBurnDlgForOne::SetComboItems(const QStringList& items, int index)
{
    if (form) {
        form->comCombo->addItems(items);
        form->comCombo->setCurrentIndex(index < form->comCombo->count() ? index : -1);
    }
}

// Only disables: a later change to a serial chip type does not enable the combo again.
void MultipleBurnDlgForOne::DisableComComboForDfu()
{
    if (form && IsDfuChipType(settings.chipType)) {
        form->comCombo->setEnabled(false);
    }
}

void MultipleBurnDlgForOne::SetTextBase(const QColor& colour)
{
    QPalette palette = form->textEdit->palette();
    // Set for all colour groups, so the tile keeps its colour when the window loses focus or is
    // disabled.
    palette.setColor(QPalette::All, QPalette::Base, colour);
    form->textEdit->setPalette(palette);
}

// Shows a result word in place of the last one. Words are compared in translated form, so the
// sender must use the same translation; any other text is shown but leaves the background as it
// was. While "Stop" is on show, words are dropped, so a late result cannot replace it.
void MultipleBurnDlgForOne::SlotInsertPlainText(const QString& text)
{
    if (!form || showingStop) {
        return;
    }
    // The word's colours arrive just before it; clearing must not drop them.
    const QTextCharFormat format = form->textEdit->currentCharFormat();
    form->textEdit->clear();
    form->textEdit->setCurrentCharFormat(format);
    if (text == tr("Doing")) {
        recordFailure.clear();  // a new board: the note was about the one before
    }
    form->textEdit->insertPlainText(text);
    // Clearing the text removed the note too, so it is put back under the new word. After "Doing"
    // the failure is empty and this just clears the tool tip.
    ShowRecordNote();
    if (text == tr("Pass")) {
        SetTextBase(QColor(0, 176, 80));
    } else if (text == tr("Doing")) {
        SetTextBase(QColor(245, 249, 69));
    } else if (text == tr("Waiting")) {
        SetTextBase(QColor(255, 255, 255));
        // The station has no board: the bar of the board before (a pass's full bar) goes with it.
        form->progressBar->setValue(0);
    } else if (text == tr("Fail")) {
        SetTextBase(QColor(255, 0, 0));
    }
}

void MultipleBurnDlgForOne::SlotMergeCurrentCharFormat(const QTextCharFormat& format)
{
    if (form && !showingStop) {
        form->textEdit->mergeCurrentCharFormat(format);
    }
}

void MultipleBurnDlgForOne::SlotSetProgressValue(uint value)
{
    if (form) {
        // Limited first, since a larger uint would turn negative in the cast. The bar itself
        // ignores values outside its range: 40000 leaves it where it was.
        form->progressBar->setValue(static_cast<int>(std::min<uint>(value, INT_MAX)));
    }
}

void MultipleBurnDlgForOne::SlotOpenComFail()
{
    if (!form) {
        return;
    }
    // Enabled again so that the user can choose another port. The message gets only the part after
    // "COM", so "COM5" is reported as 5.
    form->comCombo->setEnabled(true);
    platform::Warning(nullptr, QString(), texts.failedToOpenCom.arg(form->comCombo->currentText().mid(kComPrefixLength)));
}

void MultipleBurnDlgForOne::SlotBurnRecordFailed(const QString& text)
{
    if (!form) {
        return;
    }
    // The record is written just before the result goes out: the word may come after this note, and
    // the note stays under it.
    recordFailure = text;
    ShowRecordNote();
    // Sent on so that the window can name the station in its status bar.
    emit SignalBurnRecordFailed(text);
}

// Callers check the form first. The tool tip carries the full reason even while "Stop" is shown;
// the short note is left out then.
void MultipleBurnDlgForOne::ShowRecordNote()
{
    form->textEdit->setToolTip(recordFailure);
    if (recordFailure.isEmpty() || showingStop) {
        return;
    }
    const QString note = tr("No burn record");
    // Both the result word and the failure call this, in either order, so the ending is checked to
    // add the note once: "Pass" becomes "Pass" with "No burn record" on the next line, and a
    // second call changes nothing.
    if (!form->textEdit->toPlainText().endsWith(note)) {
        form->textEdit->insertPlainText(QLatin1Char('\n') + note);
    }
}

// For serial families this reads the present ports again, so a port plugged in since then can be
// chosen. DFU families keep their list; for chip type 20 the selected text is also stored as the
// USB location.
void MultipleBurnDlgForOne::SlotCbnSetfocusComboCom()
{
    if (!form) {
        return;
    }
    if (IsDfuChipType(settings.chipType)) {
        if (settings.chipType == 20) {
            settings.usbDeviceInfo.usbLocation = form->comCombo->currentText();
        }
        return;
    }
    // Taken before clear(), which would lose it.
    const QString current = form->comCombo->currentText();
    QStringList ports;
    GetComPortList(ports);
    form->comCombo->clear();
    form->comCombo->addItems(ports);
    const int index = form->comCombo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The former port stays selected if it is still present. If COM5 is gone and COM3 and COM7
    // remain, COM3 is selected; with no ports, nothing is.
    form->comCombo->setCurrentIndex(index >= 0 ? index : (ports.isEmpty() ? -1 : 0));
}

// Ends the "Stop" display and forgets the last board's record failure. Until showingStop is reset
// here, the word and format slots show nothing.
void MultipleBurnDlgForOne::ShowConnecting()
{
    showingStop = false;
    recordFailure.clear();
    form->textEdit->setToolTip(QString());
    form->textEdit->clear();
    form->textEdit->insertPlainText(texts.connectingLine);
}

void MultipleBurnDlgForOne::ShowStop()
{
    showingStop = true;
    SetTextBase(QColor(255, 255, 255));
    form->textEdit->clear();
    // The colours of the last word would otherwise carry over to "Stop"; they are set after
    // clear() and before the insert, so that they apply to it.
    form->textEdit->setTextColor(QColor(0, 0, 0));
    form->textEdit->setTextBackgroundColor(QColor(255, 255, 255));
    form->textEdit->insertPlainText(tr("Stop"));
}

bool MultipleBurnDlgForOne::eventFilter(QObject* watched, QEvent* event)
{
    // Swallows the wheel over the port combo, so scrolling through the stations does not change a
    // port by accident. Other events take the normal way.
    if (form && watched == form->comCombo && event != nullptr && event->type() == QEvent::Wheel) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace BurnDlg
