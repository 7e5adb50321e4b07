// The MCU window's life: construction, the wiring of the form, the dialogs and the controller, the log
// pane, the progress bar and the rules that enable and disable controls.
#include "windows/mcu/burndlgmcu.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodelmcu.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/comportchoice.h"
#include "mainwindow/logpane.h"
#include "platform/appdir.h"
#include "platform/localtime.h"
#include "windows/mcu/closewithwindow.h"
#include "windows/mcu/paramsettingdlg.h"
#include "windows/mcu/protectareasetting.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>

namespace BurnDlg {
namespace {
constexpr int kLogBlockLimit = 5000;
constexpr int kIconColumnWidth = 20;
constexpr int kNameColumnWidth = 100;
constexpr int kPathColumnWidth = 200;
constexpr int kTableMinHeight = 192;
// A message equal to this text is a progress mark; the log slots keep successive marks on one
// line.
const QString kHash = QStringLiteral("#");

// Fields are padded with zeros to a fixed width, so 7 March 2024, 9:05:02 gives "2024-03-07
// 09:05:02". When the clock cannot be read the result is empty, and the caller's line simply lacks
// the time.
QString LocalTimeStamp()
{
    platform::LocalTimeFields now;
    if (!platform::CurrentLocalTime(now)) {
        return QString();
    }
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(now.year, 4, 10, QLatin1Char('0'))
        .arg(now.month, 2, 10, QLatin1Char('0'))
        .arg(now.day, 2, 10, QLatin1Char('0'))
        .arg(now.hour, 2, 10, QLatin1Char('0'))
        .arg(now.minute, 2, 10, QLatin1Char('0'))
        .arg(now.second, 2, 10, QLatin1Char('0'));
}
}  // namespace

// One flag for all MCU windows, used by SlotShowLog. SlotInsertPlainText keeps its own flag,
// hashRunActive, so the two log paths track their marks separately.
bool BurnDlgMcu::sharedHashRun = false;

// The order matters: InitUi connects signals of the form, the dialogs, the model and the
// controller, so all of them must exist by then. The worker thread starts last, when its reports
// have receivers.
BurnDlgMcu::BurnDlgMcu(int chipTypeId, QWidget* parent) : BurnDlg(parent)
{
    aboutAction = new QAction(stringClass.about, this);
    changeChipAction = new QAction(stringClass.changeChip, this);
    // Both dialogs have no Qt parent, so the window closes them in closeEvent and deletes them in
    // its destructor.
    paramSettingDlg = std::make_unique<ParamSettingDlg>(nullptr);
    protectAreaSetting = std::make_unique<ProtectAreaSetting>(nullptr);
    CloseWithWindow(paramSettingDlg.get(), this);
    CloseWithWindow(protectAreaSetting.get(), this);
    chipType = chipTypeId;
    BuildForm();

    mcuModel = new BinFileModelMCU(nullptr);
    // Both pointers hold the same object: the base class works through binFileModel, and mcuModel
    // gives access to the MCU type. It must be deleted only once.
    binFileModel = mcuModel;
    connect(this, &BurnDlgMcu::ProtectAreaStateChanged, mcuModel, &BinFileModelMCU::SetBurnAddrReadOnly);

    CreateBurnCtrl();
    InitUi();
    InitTableView();
    if (burnCtrl != nullptr) {
        burnCtrl->StartWorkerThread(true);
    }
}

BurnDlgMcu::~BurnDlgMcu()
{
    // No worker may report into the form or the model once they go.
    DropBurnCtrls();
    delete multipleBurnDlg.data();
    // The controller sends parameter lists straight to this dialog, which is one more reason why
    // the controllers are dropped first.
    paramSettingDlg.reset();
    protectAreaSetting.reset();
    // This pointer is an alias of mcuModel, so it is cleared and not deleted.
    binFileModel = nullptr;
    delete mcuModel;
    mcuModel = nullptr;
}

void BurnDlgMcu::closeEvent(QCloseEvent* event)
{
    BurnDlg::closeEvent(event);
    // The base class may refuse to close by ignoring the event; the window then stays, and so do
    // its dialogs.
    if (event == nullptr || event->isAccepted()) {
        paramSettingDlg->close();
        protectAreaSetting->close();
    }
}

void BurnDlgMcu::InitUi()
{
    menuHelp->addAction(aboutAction);
    menuOption->addAction(changeChipAction);
    menuSetting->addMenu(languageMenu);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(pbExport);
    buttons->addWidget(pbErase);
    buttons->addWidget(pbEraseAll);
    // The three buttons share one layout that starts at row 1, column 3 and spans one row and
    // three columns.
    glExportErase->addLayout(buttons, 1, 3, 1, 3);

    LogPane::SetUp(textEditReceive, kLogBlockLimit);
    textEditReceive->setReadOnly(true);
    // SlotSetProgress sets its values unscaled, so the controller has to report percent here.
    progressBarReceive->setRange(0, 100);
    progressBarReceive->setValue(0);

    // The signals are connected only when the chip configuration could be opened. Otherwise the
    // form stays unconnected and the message names the file that was tried.
    if (OpenMcuConfigIni()) {
        // The chip list is filled before its change signal is connected, so filling it does not
        // run the slot. The slot is therefore called once by hand below to set up the first chip.
        FillChipModelCombo();
        ConnectSignals();
        SlotChipModeCurrentIndexChanged(QString());
        // Fills the port list once now; later it is refreshed by a click on the box.
        SlotCbnSetfocusComboCom();
        return;
    }
    ShowBox(platform::PromptIcon::Information, nullptr, stringClass.information,
            stringClass.failedToReadChipInfo.arg(platform::JoinPath(McuDir(), QStringLiteral("config/config.ini"))));
}

void BurnDlgMcu::InitTableView()
{
    binFileModel->SetCheckBoxEditable(checkBoxEditable);
    tableView->setModel(binFileModel);
    tableView->setDragEnabled(true);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setDefaultDropAction(Qt::MoveAction);
    // InternalMove limits dragging to moving rows within this table.
    tableView->setDragDropMode(QAbstractItemView::InternalMove);
    // These columns cannot be resized by the user. A header has sections only once its view has a
    // model, so setModel has to come first.
    for (const int column : {0, 8, 9}) {
        tableView->setColumnWidth(column, kIconColumnWidth);
        tableView->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    tableView->setColumnWidth(1, kNameColumnWidth);
    tableView->setColumnWidth(2, kPathColumnWidth);
    tableView->setMinimumHeight(kTableMinHeight);
}

// Call this once per window: a second call would connect everything twice, and each click would
// then act twice.
void BurnDlgMcu::ConnectSignals()
{
    connect(aboutAction, &QAction::triggered, this, &BurnDlg::SlotShowAbout);
    connect(changeChipAction, &QAction::triggered, this, &BurnDlg::SlotShowChangeChip);
    // The lambda drops the index, and the slot runs with its default argument and not with the
    // number.
    connect(cbChipModel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { SlotChipModeCurrentIndexChanged(); });
    connect(cbTransferMethod, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { SlotTransferMethodCurrentIndexChanged(); });
    connect(cbCom, &ComboBoxCom::Clicked, this, &BurnDlgMcu::SlotCbnSetfocusComboCom);
    connect(btnSelectFile, &QPushButton::clicked, this, [this] { SlotBnClickedButtonSelectfile(); });
    connect(pbConnect, &QPushButton::clicked, this, [this] { SlotConnectBtnClicked(); });
    connect(btnStartBurn, &QPushButton::clicked, this, [this] { SlotBnClickedButtonStartburn(); });
    connect(pbSelectTarget, &QPushButton::clicked, this, [this] { SlotBnClickedSelectTarget(); });
    connect(pbExport, &QPushButton::clicked, this, [this] { SlotBnClickedExport(); });
    connect(pbErase, &QPushButton::clicked, this, [this] { SlotBnClickedErase(); });
    connect(pbEraseAll, &QPushButton::clicked, this, [this] { SlotEraseAllMemory(); });
    connect(pbParamSetting, &QPushButton::clicked, this, [this] { SlotParamSetting(); });
    connect(pbMultipleBurn, &QPushButton::clicked, this, [this] { SlotBnClickedMultipleBurn(); });
    connect(pbProtectSetting, &QPushButton::clicked, this, [this] { SlotBnClickedProtectSetting(); });
    connect(protectAreaSetting.get(), &ProtectAreaSetting::SignalSaveProtectAreaAddr, this,
            &BurnDlgMcu::SlotSaveProtectAreaAddr);
    connect(paramSettingDlg.get(), &ParamSettingDlg::SignalSetLog, this, &BurnDlgMcu::SlotShowLog);
    // SlotGetParameter has overloads, so the one that matches the signal must be named here.
    connect(paramSettingDlg.get(), &ParamSettingDlg::SignalGetParameter, this,
            QOverload<ulong, const QString&, int>::of(&BurnDlgMcu::SlotGetParameter));
    connect(paramSettingDlg.get(), &ParamSettingDlg::SignalSetParameter, this, &BurnDlgMcu::SlotSetParameter);
    connect(binFileModel, &QAbstractItemModel::dataChanged, this, &BurnDlgMcu::SlotBinTableItemChanged);
    if (burnCtrl == nullptr) {
        return;
    }
    // The controller and the parameter dialog both log through SlotShowLog and so share its run of
    // marks.
    connect(burnCtrl, &BurnCtrl::SignalSetLog, this, &BurnDlgMcu::SlotShowLog);
    connect(burnCtrl, &BurnCtrl::SignalSetConnectStatus, this, &BurnDlgMcu::SlotSetConnectStatus);
    connect(burnCtrl, &BurnCtrl::SignalSetTips, this, &BurnDlgMcu::SlotSetTips);
    connect(burnCtrl, &BurnCtrl::SignalDisconnect, this, &BurnDlgMcu::SlotDisconnect);
    connect(burnCtrl, &BurnCtrl::SignalChangeChipModeByChipId, this, &BurnDlgMcu::SlotChangeChipModeByChipId);
    connect(burnCtrl, &BurnCtrl::SignalSetProgressValue, this, [this](int value) { SlotSetProgress(value); });
    connect(burnCtrl, &BurnCtrl::SignalInsertPlainText, this, &BurnDlgMcu::SlotInsertPlainText);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &BurnDlgMcu::SlotBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &BurnDlgMcu::SlotBurnFileFailed);
    connect(burnCtrl, &BurnCtrl::SignalExportSuccess, this, &BurnDlgMcu::SlotExportFinish);
    connect(burnCtrl, &BurnCtrl::SignalExportfail, this, &BurnDlgMcu::SlotExportFail);
    // The parameter lists go directly from the controller to the dialog; the window does not see
    // them.
    connect(burnCtrl, &BurnCtrl::SignalSetParameterInfoList, paramSettingDlg.get(),
            &ParamSettingDlg::SlotSetParameterInfoList);
    connect(burnCtrl, &BurnCtrl::SignalSetParameterInfoListString, paramSettingDlg.get(),
            &ParamSettingDlg::SlotSetParameterInfoListString);
}

void BurnDlgMcu::ResetSharedHashRun()
{
    // Makes the next mark in SlotShowLog start a new line, in whichever MCU window it arrives.
    sharedHashRun = false;
}

void BurnDlgMcu::AppendLog(const QString& text, const QColor& colour, bool scroll)
{
    // textCursor() returns a copy, which is moved to the end so that text is appended there even
    // if the user has clicked elsewhere in the log.
    QTextCursor cursor = textEditReceive->textCursor();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    // The word "error" in any case wins over the given colour, so "Error: timeout" is red; a text
    // such as "0 errors" is too.
    format.setForeground(text.toLower().contains(QLatin1String("error")) ? QColor(Qt::red) : colour);
    cursor.insertText(text, format);
    textEditReceive->setTextCursor(cursor);
    if (scroll) {
        textEditReceive->ensureCursorVisible();
    }
}

void BurnDlgMcu::SlotInsertPlainText(const QString& text)
{
    if (!formReady || text.isEmpty()) {
        return;
    }
    QString appended = text;
    // The first mark of a run begins a new line, further marks join it, and the next other text
    // begins a new line again. After "start", the messages "#", "#" and "done" give "start", "##"
    // and "done" on three lines.
    if (text == kHash) {
        if (!hashRunActive) {
            hashRunActive = true;
            appended = QLatin1Char('\n') + text;
        }
    } else if (hashRunActive) {
        hashRunActive = false;
        appended = QLatin1Char('\n') + text;
    }
    AppendLog(appended, QColor(Qt::black), true);
}

void BurnDlgMcu::SlotShowLog(const QString& text, bool withTime, const QColor& colour)
{
    if (!formReady || text.isEmpty()) {
        return;
    }
    QString appended = text;
    if (text == kHash) {
        if (!sharedHashRun) {
            sharedHashRun = true;
            appended = QLatin1Char('\n') + text;
        }
    } else if (sharedHashRun) {
        sharedHashRun = false;
        // The first text after a run of marks gets its own line, with the time in front when asked
        // for, as in "2024-03-07 09:05:02: Done".
        appended = QLatin1Char('\n') + (withTime ? LocalTimeStamp() + QStringLiteral(": ") : QString()) + text;
    }
    AppendLog(appended, colour, false);
}

void BurnDlgMcu::SlotSetProgress(double value)
{
    if (formReady) {
        progressBarReceive->setValue(static_cast<int>(value));
    }
}

void BurnDlgMcu::SlotSetTips(const QString& title, const QString& text)
{
    ShowBox(platform::PromptIcon::Information, nullptr, title, text, {stringClass.ok});
}

void BurnDlgMcu::SlotCbnSetfocusComboCom()
{
    // With transport kind 1 the list is left as it is.
    if (formReady && transportKind != 1) {
        ComPortChoice::Refresh(cbCom);
    }
}

// Later steps override earlier ones, so their order counts: first the general state, then the
// exceptions for Connect, the multi-station window and the chip.
void BurnDlgMcu::SetControlsEnabled(bool on)
{
    if (!formReady) {
        return;
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             btnStartBurn, pbExport, pbErase, pbEraseAll, pbParamSetting, cbReadBack, cbChipModel, cbTransferMethod,
             cbCom, cbBaudrateCan, cbBaudrateUSB, cbBaudrateUart, cbDebugger, cbFreq, cbRateI2C, cbRateSPI}) {
        widget->setEnabled(on);
    }
    // Connect stays usable during a run: disconnecting is how a burn or a read-back is stopped.
    pbConnect->setEnabled(true);
    // While the multi-station window has the setup, this window does not burn by itself.
    if (multipleBurnOpen) {
        btnStartBurn->setEnabled(false);
        pbConnect->setEnabled(false);
    }
    // For a loader chip this box stays disabled even when the other controls are enabled.
    cbRunDirectly->setEnabled(on && !IsLoaderChip(GetChipCode()));
    if (GetChipCode() == kAllInOneChip) {
        // This has to come last. For this chip it disables export, erase, read-back and parameter
        // setting again, although the loop above may just have enabled them.
        SetReadEraseControlsEnabled(false);
    }
}

// The target, address, size and multi-station controls are switched here and not in the list of
// SetControlsEnabled, which leaves them alone except for kAllInOneChip.
void BurnDlgMcu::SetReadEraseControlsEnabled(bool on)
{
    if (!formReady) {
        return;
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{pbParamSetting, cbReadBack, pbMultipleBurn, pbSelectTarget,
                                                          leSelectTarget, label, leAddr, label_2, leSize, pbExport,
                                                          pbErase}) {
        widget->setEnabled(on);
    }
    cbRunDirectly->setEnabled(on && !IsLoaderChip(GetChipCode()));
    // Full erase has a rule of its own: for kAllInOneChip over kMcuI2c it is enabled even with on
    // false, while in other cases it follows on.
    pbEraseAll->setEnabled(on || (GetTransferMethod() == kMcuI2c && GetChipCode() == kAllInOneChip));
}

}  // namespace BurnDlg
