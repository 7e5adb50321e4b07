// The USB DFU window's form, construction, menus and connections.
#include "windows/dfu/burndlgdfu.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/diaglogusbsetting.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kLogBlockLimit = 1000;
// The one chip type whose erase combo can get the maintenance entry, and then only if its settings
// file turns it on.
constexpr int kMaintenanceChipType = 20;
constexpr int kHidOnlyChipType = 37;
}  // namespace

// The order of the steps matters. The form comes before whatever fills or connects its widgets,
// and both combos are filled before InitConnections, so filling them runs no handler. The
// configuration question comes last, when widgets, model and connections are in place.
BurnDlgDfu::BurnDlgDfu(int chipTypeId, QWidget* parent) : BurnDlg(parent)
{
    // Set first because HasStations reads it, and the menus, the erase combo and the table lock
    // depend on that answer.
    chipType = chipTypeId;
    importConfigAction = new QAction(stringClass.importConfig, this);
    saveConfigAction = new QAction(stringClass.saveConfig, this);
    saveAsConfigAction = new QAction(stringClass.saveAsConfig, this);
    usbSettingsAction = new QAction(stringClass.usbSettings, this);
    changeChipAction = new QAction(stringClass.changeChip, this);
    aboutAction = new QAction(stringClass.about, this);
    usbSettingDlg = std::make_unique<DiaglogUSBSetting>(nullptr);
    // Created without a parent, so no Qt parent deletes it; the destructor does.
    binFileModel = new BinFileModel(nullptr);

    BuildForm();
    BuildMenus();
    SetUpLogPane(textEditReceive, progressBarReceive, kLogBlockLimit);
    progressBarReceive->setRange(0, kProgressMax);
    progressBarReceive->setValue(0);
    // The item data, not the position, is the mode: here index 0 stands for mode 2, while in the
    // other branch index and mode happen to agree. Code that reads the combo must go through
    // itemData.
    if (chipType == kHidOnlyChipType) {
        cbDfuMode->addItem(tr("Hid dfu"), kModeHidDfu);
    } else {
        cbDfuMode->addItem(tr("Dfu"), kModeDfu);
        cbDfuMode->addItem(tr("Auto dfu"), kModeAutoDfu);
        cbDfuMode->addItem(tr("Hid dfu"), kModeHidDfu);
    }
    // During construction a virtual call resolves to this class's own version, so the connections
    // made there are in place from the start.
    CreateBurnCtrl();
    InitEraseModeCombo();
    InitConnections();
    tableView->setModel(binFileModel);
    SetUpFileTable(tableView);
    // HasStations is asked first because the lock hangs on the erase mode; on the other chip types
    // that combo is hidden and empty.
    if (HasStations() && TableLockedBySettings()) {
        lineEditSeleteFile->setEnabled(false);
        LockFileTable(cbEarseMode);
    }
    labelCom->setText(tr("USB: "));
    RefreshHidDeviceList();
    // The combo got its entries and index before its signal was connected, so no handler has seen
    // the first mode yet and it is applied by hand. For the station types the index passed is that
    // of Auto dfu.
    UpdateDfuMode(cbDfuMode->currentIndex());

    StartConfigQuestion();
}

BurnDlgDfu::~BurnDlgDfu()
{
    // The controller may still read the rows and the in-memory image: it stops before they go.
    DropBurnCtrls();
    // Goes after the controllers and before the model. Deleting a null pointer does nothing, so
    // this also holds when no multi-station window exists.
    delete multipleBurnDlg.data();
    delete binFileModel;
    // Cleared because the field is inherited, and the base class destructor runs after this one.
    binFileModel = nullptr;
    ReleaseMemoryImage();
}

// The single test that splits the window into its two variants. True brings the USB settings
// entry, the erase combo and the multi-station button, and fixes the mode to Auto dfu; a new
// station chip type has to be added here.
bool BurnDlgDfu::HasStations() const
{
    return chipType == 20 || chipType == 36;
}

// LoadDlgConfig compares the stored text with these strings, so after a change to one of them,
// older files no longer match and the combo keeps its current mode. A number outside the three
// gives an empty string.
QString BurnDlgDfu::ModeName(int mode)
{
    switch (mode) {
    case kModeDfu: return QStringLiteral("Dfu");
    case kModeAutoDfu: return QStringLiteral("Auto dfu");
    case kModeHidDfu: return QStringLiteral("Hid dfu");
    default: return QString();
    }
}

// Only creates and places widgets; signals are connected later. The widgets belong to the central
// widget, so Qt deletes them with the window and the pointer fields own nothing.
void BurnDlgDfu::BuildForm()
{
    setObjectName(QStringLiteral("BurnDlgDfu"));
    setWindowTitle(QStringLiteral("MainWindow"));
    resize(600, 698);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout_4"));

    modeRow = new QGridLayout();
    modeRow->setObjectName(QStringLiteral("gridLayout_2"));
    lbDfuMode = new QLabel(tr("Dfu mode:"), central);
    lbDfuMode->setObjectName(QStringLiteral("lbDfuMode"));
    lbDfuMode->setMargin(3);
    cbDfuMode = new QComboBox(central);
    cbDfuMode->setObjectName(QStringLiteral("cbDfuMode"));
    modeRow->addWidget(lbDfuMode, 0, 0);
    modeRow->addWidget(cbDfuMode, 0, 1);
    // InitEraseModeCombo looks this spacer up at row 0, column 2 in order to shrink it, so the two
    // places must change together.
    modeRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    grid->addLayout(modeRow, 0, 0, 1, 2);

    auto* deviceRow = new QGridLayout();
    deviceRow->setObjectName(QStringLiteral("gridLayout_6"));
    labelCom = new QLabel(tr("USB:"), central);
    labelCom->setObjectName(QStringLiteral("labelCom"));
    labelCom->setMargin(3);
    comboBoxCom = new ComboBoxCom(central);
    comboBoxCom->setObjectName(QStringLiteral("comboBoxCom"));
    comboBoxCom->setMaximumHeight(20);
    comboBoxCom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    laVid = new QLabel(tr("Vid: 0x"), central);
    laVid->setObjectName(QStringLiteral("laVid"));
    laVid->setMargin(3);
    leVid = new QLineEdit(central);
    leVid->setObjectName(QStringLiteral("leVid"));
    laPid = new QLabel(tr("Pid: 0x"), central);
    laPid->setObjectName(QStringLiteral("laPid"));
    laPid->setMargin(3);
    lePid = new QLineEdit(central);
    lePid->setObjectName(QStringLiteral("lePid"));
    lbEraseMode = new QLabel(tr("Erase mode:"), central);
    lbEraseMode->setObjectName(QStringLiteral("lbEraseMode"));
    lbEraseMode->setMargin(3);
    cbEarseMode = new QComboBox(central);
    cbEarseMode->setObjectName(QStringLiteral("cbEarseMode"));
    deviceRow->addWidget(labelCom, 0, 0);
    deviceRow->addWidget(comboBoxCom, 0, 1);
    deviceRow->addWidget(laVid, 0, 2);
    deviceRow->addWidget(leVid, 0, 3);
    deviceRow->addWidget(laPid, 0, 4);
    deviceRow->addWidget(lePid, 0, 5);
    deviceRow->addWidget(lbEraseMode, 0, 7);
    deviceRow->addWidget(cbEarseMode, 0, 8);
    deviceRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 9);
    grid->addLayout(deviceRow, 1, 0, 1, 2);

    auto* fileRow = new QGridLayout();
    fileRow->setObjectName(QStringLiteral("gridLayout_5"));
    btnSelectFile = new QPushButton(tr("Select file"), central);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setMinimumHeight(23);
    btnSelectFile->setMaximumSize(75, 23);
    lineEditSeleteFile = new QLineEdit(central);
    lineEditSeleteFile->setObjectName(QStringLiteral("lineEditSeleteFile"));
    lineEditSeleteFile->setMinimumSize(320, 18);
    lineEditSeleteFile->setMaximumWidth(500);
    btnStartBurn = new QPushButton(stringClass.startBurn, central);
    btnStartBurn->setObjectName(QStringLiteral("btnStartBurn"));
    fileRow->addWidget(btnSelectFile, 0, 0);
    fileRow->addWidget(lineEditSeleteFile, 0, 1);
    fileRow->addWidget(btnStartBurn, 0, 2);
    fileRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    grid->addLayout(fileRow, 2, 0, 1, 2);

    tableView = new QTableView(central);
    tableView->setObjectName(QStringLiteral("tableView"));
    grid->addWidget(tableView, 4, 0, 1, 2);
    progressBarReceive = new QProgressBar(central);
    progressBarReceive->setObjectName(QStringLiteral("progressBarReceive"));
    grid->addWidget(progressBarReceive, 5, 0, 1, 2);
    textEditReceive = new QTextEdit(central);
    textEditReceive->setObjectName(QStringLiteral("textEditReceive"));
    grid->addWidget(textEditReceive, 6, 0, 1, 2);

    auto* stationRow = new QGridLayout();
    stationRow->setObjectName(QStringLiteral("gridLayout_3"));
    stationRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    btnMultipleBurn = new QPushButton(tr("Multiple burn"), central);
    btnMultipleBurn->setObjectName(QStringLiteral("btnMultipleBurn"));
    stationRow->addWidget(btnMultipleBurn, 0, 1);
    grid->addLayout(stationRow, 7, 1);
    setCentralWidget(central);
    setStatusBar(new QStatusBar(this));
}

void BurnDlgDfu::BuildMenus()
{
    menuSetting = menuBar()->addMenu(tr("Setting"));
    menuSetting->setObjectName(QStringLiteral("menuSetting"));
    menuOption = menuBar()->addMenu(tr("Option"));
    menuOption->setObjectName(QStringLiteral("menuOption"));
    menuHelp = menuBar()->addMenu(tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    // Only the menu entry depends on the chip type. The action itself exists on each of them,
    // which lets InitConnections connect it without asking.
    if (HasStations()) {
        menuSetting->addAction(usbSettingsAction);
    }
    menuSetting->addAction(importConfigAction);
    menuSetting->addAction(saveConfigAction);
    menuSetting->addAction(saveAsConfigAction);
    menuSetting->addMenu(languageMenu);
    menuOption->addAction(changeChipAction);
    menuHelp->addAction(aboutAction);

    // The lambda reads the path field when it is called, not now, so it gives the file named there
    // at that moment. The field must already exist, which is why BuildForm runs first.
    SetUpPackageMenu([this] { return lineEditSeleteFile->text(); });
}

void BurnDlgDfu::InitEraseModeCombo()
{
    // The widgets are hidden, not left out, because other code uses them without asking:
    // SaveDlgConfig writes the erase combo's text, which is empty for these chip types.
    if (!HasStations()) {
        cbEarseMode->hide();
        lbEraseMode->hide();
        btnMultipleBurn->hide();
        return;
    }
    FillEraseModeCombo(cbEarseMode);
    const QSettings settings(GetChipSettingPath(), QSettings::IniFormat);
    // A missing file or key reads as 0, and a value such as 2 does not count either: the entry
    // needs exactly 1.
    if (chipType == kMaintenanceChipType &&
        settings.value(QStringLiteral("maintenance/MAINTENANCE_ENABLE"), 0).toInt() == 1) {
        cbEarseMode->addItem(stringClass.maintenance);
    }
    // These chip types always find their board by its ids: the mode row takes no room.
    cbDfuMode->setCurrentIndex(cbDfuMode->findData(kModeAutoDfu));
    // Hidden but still in use: LoadDlgConfig selects Auto dfu in this combo again, whatever mode
    // the file names.
    cbDfuMode->hide();
    lbDfuMode->hide();
    // Hiding the label and combo does not shrink the spacer, which would still ask for 40 by 20
    // pixels, so its size is set to zero.
    if (QLayoutItem* spacer = modeRow->itemAtPosition(0, 2); spacer != nullptr && spacer->spacerItem() != nullptr) {
        spacer->spacerItem()->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    }
    // Qt takes over a spacer's new size only after its layout has been invalidated.
    modeRow->invalidate();
    modeRow->setEnabled(false);
    btnMultipleBurn->show();
}

// Must run once, after the form, the model and the actions exist. The connections are not unique
// ones, so a second call would make a single click run its slot twice.
void BurnDlgDfu::InitConnections()
{
    connect(btnSelectFile, &QPushButton::clicked, this, &BurnDlgDfu::SlotBnClickedButtonSelectfile);
    connect(btnStartBurn, &QPushButton::clicked, this, &BurnDlgDfu::SlotBnClickedButtonConn);
    connect(tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, &BurnDlgDfu::SlotBnClickedTableHeader);
    connect(tableView, &QTableView::clicked, this, &BurnDlg::SlotBnClickedTableView);
    connect(tableView, &QTableView::doubleClicked, this, &BurnDlg::SlotBnDoubleClickedTableView);
    // The signal is overloaded on int and QString in Qt 5; QOverload picks the one that carries
    // the index.
    connect(cbDfuMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BurnDlgDfu::UpdateDfuMode);
    connect(btnMultipleBurn, &QPushButton::clicked, this, &BurnDlgDfu::SlotBnClickedMultipleBurn);
    connect(cbEarseMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BurnDlgDfu::SlotEarseModeCurrentIndexChanged);
    connect(comboBoxCom, &ComboBoxCom::Clicked, this, &BurnDlgDfu::RefreshHidDeviceList);
    // Qt models announce edits in place through dataChanged and a wholesale change through
    // modelReset, so listening to one alone would miss the other.
    connect(binFileModel, &QAbstractItemModel::dataChanged, this, &BurnDlgDfu::OnModelDataChanged);
    connect(binFileModel, &QAbstractItemModel::modelReset, this, &BurnDlgDfu::OnModelReset);
    connect(usbSettingsAction, &QAction::triggered, this, &BurnDlgDfu::SlotShowMenuSettings);
    connect(changeChipAction, &QAction::triggered, this, &BurnDlg::SlotShowChangeChip);
    connect(aboutAction, &QAction::triggered, this, &BurnDlg::SlotShowAbout);
    connect(saveConfigAction, &QAction::triggered, this, &BurnDlgDfu::SlotSaveConfig);
    connect(saveAsConfigAction, &QAction::triggered, this, &BurnDlgDfu::SlotSaveAsConfig);
    connect(importConfigAction, &QAction::triggered, this, &BurnDlgDfu::SlotImportConfig);
}

void BurnDlgDfu::CreateBurnCtrl()
{
    // Returning here also keeps the connections below from being made twice, which would handle
    // the end of one run two times.
    if (mainBurnCtrl != nullptr) {
        return;
    }
    BurnDlg::CreateBurnCtrl();
    // Without a controller the window still opens; LoadUsbConfig, LoadDlgConfig and
    // SlotSettingSuccess test for null themselves and then do nothing.
    if (burnCtrl == nullptr) {
        return;
    }
    ActivateCtrl(burnCtrl);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &BurnDlgDfu::OnBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &BurnDlgDfu::OnBurnFileFailed);
    connect(burnCtrl, &BurnCtrl::SignalNotifyState, this, &BurnDlgDfu::OnResult);
}

}  // namespace BurnDlg
