// The Wi-Fi window's life: construction, its controllers, the form set-up, the connections and the
// destruction.
#include "windows/wifi/wifiburndlg.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/diaglogcomsetting.h"
#include "ui_wifiburndlg.h"

#include <QAction>
#include <QDebug>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTimer>
#include <QWidgetAction>

namespace BurnDlg {
namespace {
// Read-back address and length: lower-case hexadecimal after "0x", else decimal, 8 digits at most.
const char* const kAddressPattern = "^0x[0-9a-f]{1,8}|^[0-9]{1,8}";
// The address a TCP board of chip type 31 is reached at until the user types another.
const char* const kDefaultTcpAddress = "0.0.0.0:10001";
const char* const kSwitchableTransportBorder = "\nborder: 1px solid rgb(160, 160, 160);\nborder-radius: 2px;";
const char* const kCaptionBorder = "\nborder: none;";
constexpr int kTcpOnlyChipType = 31;
constexpr int kDfuSwitchChipType = 4;
constexpr int kConfigDelayMs = 100;
constexpr int kLogBlockLimit = 1000;
constexpr int kProgressMax = 0x7fff;
constexpr int kBurnIntervalMinWidth = 60;
}  // namespace

// The order matters: the actions and the chip type come first, then the form, then the menus and
// the model, because SetUpForm picks the controller by chipType and connects signals of the menu's
// combo box and of the model.
WifiBurnDlg::WifiBurnDlg(int chipTypeId, QWidget* parent) : BurnDlg(parent), ui(std::make_unique<::Ui::WifiBurnDlg>())
{
    actionImportConfig = new QAction(stringClass.importConfig, this);
    actionSaveConfig = new QAction(stringClass.saveConfig, this);
    actionSettings = new QAction(stringClass.settings, this);
    actionChangeChip = new QAction(stringClass.changeChip, this);
    actionAbout = new QAction(stringClass.about, this);

    chipType = chipTypeId;
    // This window answers the Settings action itself.
    settingDlgMode = 0;

    ui->setupUi(this);
    BuildMenus();
    // Made without a parent, and a view does not own its model, so the destructor deletes it.
    binFileModel = new BinFileModel(nullptr);
    ui->tableView->setModel(binFileModel);
    SetUpForm();
    ui->lineEditSeleteFile->setFocusPolicy(Qt::NoFocus);

    // Comes after SetUpForm, which may have set transportKind to TCP; then the baud-switch frame
    // is left as it is.
    LoadBaudFromChipSetting();
    BuildTableMenu();
}

WifiBurnDlg::~WifiBurnDlg()
{
    // The controllers may still read the in-memory image; they stop before it is freed.
    ShutdownCtrls();
    // The QPointers are null if the dialogs were never opened or are already gone, and deleting
    // null does nothing.
    delete comSettingDlg.data();
    delete multipleBurnDlg.data();
    delete binFileModel;
    binFileModel = nullptr;
    ReleaseMemoryImage();
    // Still set only if the window goes before the first timeout; SlotConfigTimerTimeOut clears it
    // otherwise.
    delete configTimer.data();
    // Frees only the struct of widget pointers; the widgets are children of the window and go with
    // it in the base destructor.
    ui.reset();
}

// Each controller is made only if its pointer is still null, so a second call fills gaps and does
// not replace one. It also makes the main controller the active one again, even after a switch to
// DFU.
void WifiBurnDlg::CreateBurnCtrl()
{
    BurnCtrlFactory factory;
    if (mainBurnCtrl == nullptr) {
        mainBurnCtrl = factory.CreateBurnCtrl(chipType);
        if (mainBurnCtrl != nullptr) {
            mainBurnCtrl->SetBurnDlg(this);
        } else {
            // burnCtrl is then null as well, and SetUpForm stops at once.
            qWarning().noquote() << UnsupportedChipTypeText(chipType);
        }
    }
    if (secondBurnCtrl == nullptr) {
        secondBurnCtrl = factory.CreateBurnCtrl(kDfuCtrlChipType);
        if (secondBurnCtrl != nullptr) {
            secondBurnCtrl->SetBurnDlg(this);
        }
    }
    burnCtrl = mainBurnCtrl;
}

void WifiBurnDlg::BuildMenus()
{
    comboBurnInterval = new QComboBox;
    comboBurnInterval->addItems({QStringLiteral("2"), QStringLiteral("10")});
    // lineEdit() is null until the combo is editable, so this must come before the validator is
    // set.
    comboBurnInterval->setEditable(true);
    comboBurnInterval->setCurrentIndex(1);
    // Takes whole numbers only and sets no limits of its own: 500 passes here just as 10 does, so
    // the range kMinBurnInterval to kMaxBurnInterval is not applied at this point.
    comboBurnInterval->lineEdit()->setValidator(new QIntValidator(comboBurnInterval));
    comboBurnInterval->setMinimumWidth(kBurnIntervalMinWidth);
    auto* intervalMenu = new QMenu(stringClass.burnIntervalMs, this);
    auto* intervalAction = new QWidgetAction(intervalMenu);
    intervalAction->setDefaultWidget(comboBurnInterval);  // the action owns the combo from here on
    intervalMenu->addAction(intervalAction);

    ui->menuSetting->addAction(actionSettings);
    ui->menuSetting->addMenu(intervalMenu);
    ui->menuSetting->addAction(actionImportConfig);
    ui->menuSetting->addAction(actionSaveConfig);
    ui->menuSetting->addMenu(languageMenu);
    ui->menuOption->addAction(actionChangeChip);
    ui->menuHelp->addAction(actionAbout);
}

void WifiBurnDlg::BuildTableMenu()
{
    tableMenu = new QMenu(this);
    actionSyncAddress = new QAction(tr("Sync address..."), this);
    tableMenu->addAction(actionSyncAddress);
    QAction* createAction = tableMenu->addAction(stringClass.createNewFile);
    QAction* splitAction = tableMenu->addAction(stringClass.saveSplitFile);
    connect(actionSyncAddress, &QAction::triggered, this, &WifiBurnDlg::SlotSyncAddress);
    connect(createAction, &QAction::triggered, this, &WifiBurnDlg::SlotCreateNewFwpkgFile);
    connect(splitAction, &QAction::triggered, this, &WifiBurnDlg::SlotSaveSpiltFwpkgFile);

    // Case-sensitive on purpose: hexadecimal digits are lower case only.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kAddressPattern)), this);
    // Both fields share one validator. "0x1000" and "4096" pass; "0X1000", "0x1F" and the nine
    // digits of "123456789" do not.
    ui->lineEditAddr->setValidator(validator);
    ui->lineEditSize->setValidator(validator);
}

void WifiBurnDlg::SetUpForm()
{
    // Called during construction, so this virtual call reaches this class's version even if a
    // derived class overrides it.
    CreateBurnCtrl();
    // Without a controller the form stays unconnected: no port list, no log set-up, no button
    // handlers and no offer of the saved configuration.
    if (burnCtrl == nullptr) {
        return;
    }
    const bool transportSwitchable = g_currentChipTypeId == kDfuSwitchChipType;
    ui->btnCom->setEnabled(transportSwitchable);
    // Without a border rule this style paints a button with a transparent background as a black box;
    // the caption gets a button's outline only where it can be pressed.
    ui->btnCom->setStyleSheet(ui->btnCom->styleSheet() +
                              QLatin1String(transportSwitchable ? kSwitchableTransportBorder : kCaptionBorder));
    // Lets a TCP address be typed, and setEditText below needs the combo's line edit.
    ui->comboBoxCom->setEditable(true);
    ui->comBoxEfuse->setEditable(true);
    ui->comBoxEarseMode->setEditable(true);
    // A typed text never becomes an erase mode of its own.
    ui->comBoxEarseMode->setInsertPolicy(QComboBox::NoInsert);

    // Filled before ConnectWidgets: the first entry added moves the index from -1 to 0, which
    // would otherwise already run SlotEarseModeCurrentIndexChanged.
    FillEraseModeCombo(ui->comBoxEarseMode);
    ApplyEraseModeVisibility(ui->comBoxEarseMode);
    RefreshComList();

    SetUpLogPane(ui->textEditReceive, ui->progressBarReceive, kLogBlockLimit);
    ui->progressBarReceive->setRange(0, kProgressMax);
    ui->progressBarReceive->setValue(0);

    ActivateCtrl(burnCtrl);
    ConnectWidgets();
    SetUpTableView();

    // The delay lets the constructor return first, so the question about a saved configuration
    // appears from the event loop. The timer repeats by default; its handler stops it.
    configTimer = new QTimer(this);
    connect(configTimer.data(), &QTimer::timeout, this, &WifiBurnDlg::SlotConfigTimerTimeOut);
    configTimer->start(kConfigDelayMs);
    ReadTableLockSwitch();
    ReadCompareAllSwitch();

    // Must follow RefreshComList, whose ports are dropped here. The address is put in after
    // clear(), so that it is not wiped with the list.
    if (g_currentChipTypeId == kTcpOnlyChipType) {
        ui->btnCom->setText(QStringLiteral("TCP"));
        ui->comboBoxCom->clear();
        ui->comboBoxCom->setEditText(QString::fromLatin1(kDefaultTcpAddress));
        transportKind = kTransportTcp;
        ui->btnMultipleBurn->setEnabled(false);
    }
}

// Called once per window: these connections are not unique, so a second call would run each
// handler twice per signal.
void WifiBurnDlg::ConnectWidgets()
{
    // Sent on Return or loss of focus, and only when the validator accepts the text, so the
    // handler does not run on each keystroke.
    connect(comboBurnInterval->lineEdit(), &QLineEdit::editingFinished, this,
            &WifiBurnDlg::SlotBurnIntervalEditingFinished);
    connect(actionSettings, &QAction::triggered, this, &WifiBurnDlg::SlotShowMenuSettings);
    connect(actionSaveConfig, &QAction::triggered, this, &WifiBurnDlg::SlotSaveConfig);
    connect(actionImportConfig, &QAction::triggered, this, &WifiBurnDlg::SlotImportConfig);
    connect(actionChangeChip, &QAction::triggered, this, &WifiBurnDlg::SlotShowChangeChip);
    connect(ui->menuOption, &QMenu::aboutToShow, this, &WifiBurnDlg::SlotMenuAboutToShow);
    connect(ui->menuSetting, &QMenu::aboutToShow, this, &WifiBurnDlg::SlotMenuAboutToShow);
    connect(actionAbout, &QAction::triggered, this, &WifiBurnDlg::SlotShowAbout);

    connect(ui->btnSelectFile, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedButtonSelectfile);
    connect(ui->btnCom, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedTransport);
    connect(ui->btnConnect, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedButtonConn);
    connect(ui->btnImportEfuse, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedImportEfuse);
    connect(ui->btnReadEfuse, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedReadEfuse);
    connect(ui->btnSendFile, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedButtonStartburn);
    connect(ui->btnSelectTarget, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedSelectTarget);
    connect(ui->btnReset, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedReset);
    connect(ui->btnEraseAll, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedEraseAll);
    connect(ui->btnExport, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedExport);
    connect(ui->btnMultipleBurn, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedMultipleBurn);
    connect(ui->tableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &WifiBurnDlg::SlotBnClickedTableHeader);
    // A double click sends clicked first, so SlotBnClickedTableView has already run when
    // SlotBnDoubleClickedTableView is called.
    connect(ui->tableView, &QTableView::clicked, this, &WifiBurnDlg::SlotBnClickedTableView);
    connect(ui->tableView, &QTableView::doubleClicked, this, &WifiBurnDlg::SlotBnDoubleClickedTableView);
    connect(ui->btnCompareAll, &QPushButton::clicked, this, &WifiBurnDlg::SlotBnClickedCompareAll);
    connect(ui->comboBoxCom, &ComboBoxCom::Clicked, this, &WifiBurnDlg::RefreshComList);
    // clicked comes only from the user, stateChanged also when code changes the box; a user's
    // click sends both.
    connect(ui->checkBoxAutoBurn, &QCheckBox::clicked, this, &WifiBurnDlg::SlotBnClickedAutoBurn);
    connect(ui->checkBoxAutoBurn, &QCheckBox::stateChanged, this, &WifiBurnDlg::SlotAutoBurnStateChanged);
    connect(ui->checkBoxAutoDisconnect, &QCheckBox::stateChanged, this,
            &WifiBurnDlg::SlotAutoDisconnectStateChanged);
    connect(ui->comBoxEarseMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WifiBurnDlg::SlotEarseModeCurrentIndexChanged);
    connect(binFileModel, &QAbstractItemModel::dataChanged, this, &WifiBurnDlg::SlotModelDataChanged);
    connect(binFileModel, &QAbstractItemModel::modelReset, this, &WifiBurnDlg::SlotModelReset);
}

void WifiBurnDlg::SetUpTableView()
{
    ui->checkBoxAutoDisconnect->setChecked(autoDisconnect);
    SetUpFileTable(ui->tableView);
}

void WifiBurnDlg::ReadTableLockSwitch()
{
    if (!TableLockedBySettings()) {
        return;
    }
    LockFileTable(ui->comBoxEarseMode);
    ui->lineEditSeleteFile->setEnabled(false);
}

// The button is hidden by default: a missing settings file or key gives false, as do 0 and false;
// 1 or true keeps it visible.
void WifiBurnDlg::ReadCompareAllSwitch()
{
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    if (!settings.value(QStringLiteral("upload_config/SHOW_COMPARE_ALL"), false).toBool()) {
        ui->btnCompareAll->hide();
    }
}

}  // namespace BurnDlg
