// The COM-then-DFU window's life: construction, menus, the form's set-up, its connections, the file
// table's context menu and destruction.
#include "windows/comdfu/burndlgcomdfu.h"

#include "engine/burnctrl.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/diaglogusbsetting.h"
#include "ui_burndlgcomdfu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kLogBlockLimit = 1000;
}  // namespace

// The order matters: the actions and the USB dialog must exist before the menus and connections
// use them, setupUi must create the widgets first, and InitMenus creates the table model whose
// signals InitUi connects.
BurnDlgComDfu::BurnDlgComDfu(int chipTypeId, QWidget* parent)
    : BurnDlg(parent), ui(std::make_unique<::Ui::BurnDlgComDfu>())
{
    importConfigAction = new QAction(stringClass.importConfig, this);
    saveConfigAction = new QAction(stringClass.saveConfig, this);
    saveAsConfigAction = new QAction(stringClass.saveAsConfig, this);
    usbSettingsAction = new QAction(stringClass.usbSettings, this);
    changeChipAction = new QAction(stringClass.changeChip, this);
    aboutAction = new QAction(stringClass.about, this);
    // Created without a parent, so the unique_ptr is its only owner and the destructor decides
    // when it goes.
    usbSettingDlg = std::make_unique<DiaglogUSBSetting>(nullptr);
    chipType = chipTypeId;

    ui->setupUi(this);
    StartConfigQuestion();
    InitMenus();
    InitUi();
}

BurnDlgComDfu::~BurnDlgComDfu()
{
    // The stages report to the form: they stop before it goes.
    DropBurnCtrls();
    // Deleting a null pointer does nothing, so this also holds when no such window is open.
    delete multipleBurnDlg.data();
    usbSettingDlg.reset();
    // The model was created without a parent and setModel does not take ownership, so it must be
    // deleted here.
    delete binFileModel;
    binFileModel = nullptr;
    ui.reset();
}

void BurnDlgComDfu::InitMenus()
{
    ui->menuSetting->addAction(usbSettingsAction);
    ui->menuSetting->addAction(importConfigAction);
    ui->menuSetting->addAction(saveConfigAction);
    ui->menuSetting->addAction(saveAsConfigAction);
    ui->menuSetting->addMenu(languageMenu);
    ui->menuOption->addAction(changeChipAction);
    binFileModel = new BinFileModel(nullptr);
    ui->tableView->setModel(binFileModel);
    ui->menuHelp->addAction(aboutAction);
}

// The erase mode box is filled before InitConnections, so filling it does not call the slot for a
// changed index. The port list is read last, when the form is otherwise set up.
void BurnDlgComDfu::InitUi()
{
    ui->comboBoxCom->setEditable(true);
    SetUpLogPane(ui->textEditReceive, ui->progressBarReceive, kLogBlockLimit);
    // The user can neither select nor copy text in the log.
    ui->textEditReceive->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->progressBarReceive->setRange(0, kProgressMax);
    ui->progressBarReceive->setValue(0);
    CreateBurnCtrl();
    InitEraseModeCombo();
    ConnectMenuActions();
    InitConnections();
    SetUpFileTable(ui->tableView);
    InitContextMenu();
    RefreshComList();
}

void BurnDlgComDfu::InitEraseModeCombo()
{
    // The mode is kept as an index, so the order of these entries matters to whatever reads it.
    // The starting index is stored by hand because the change slot is not connected yet.
    ui->cbEarseMode->setEditable(true);
    ui->cbEarseMode->addItems({stringClass.normal, stringClass.eraseAll, stringClass.noErase});
    eraseModeIndex = ui->cbEarseMode->currentIndex();
}

void BurnDlgComDfu::ConnectMenuActions()
{
    connect(usbSettingsAction, &QAction::triggered, this, &BurnDlgComDfu::SlotShowMenuSettings);
    connect(changeChipAction, &QAction::triggered, this, &BurnDlgComDfu::SlotShowChangeChip);
    connect(aboutAction, &QAction::triggered, this, &BurnDlgComDfu::SlotShowAbout);
    connect(saveConfigAction, &QAction::triggered, this, &BurnDlgComDfu::SlotSaveConfig);
    connect(saveAsConfigAction, &QAction::triggered, this, &BurnDlgComDfu::SlotSaveAsConfig);
    connect(importConfigAction, &QAction::triggered, this, &BurnDlgComDfu::SlotImportConfig);
    // UniqueConnection refuses a second identical connection, which would otherwise run the slot
    // twice for one signal.
    connect(usbSettingDlg.get(), &DiaglogUSBSetting::SignalSettingSuccess, this, &BurnDlgComDfu::SlotSettingSuccess,
            Qt::UniqueConnection);
}

void BurnDlgComDfu::InitConnections()
{
    connect(ui->btnSelectFile, &QPushButton::clicked, this, &BurnDlgComDfu::SlotBnClickedButtonSelectfile);
    connect(ui->btnStartBurn, &QPushButton::clicked, this, &BurnDlgComDfu::SlotBnClickedButtonConn);
    connect(ui->btnMultipleBurn, &QPushButton::clicked, this, &BurnDlgComDfu::SlotBnClickedMultipleBurn);
    connect(ui->tableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &BurnDlgComDfu::SlotBnClickedTableHeader);
    connect(ui->tableView, &QTableView::clicked, this, &BurnDlgComDfu::SlotBnClickedTableView);
    connect(ui->tableView, &QTableView::doubleClicked, this, &BurnDlgComDfu::SlotBnDoubleClickedTableView);
    // QOverload picks the int version of the signal, which has a QString overload too in Qt 5.
    connect(ui->cbEarseMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BurnDlgComDfu::SlotEarseModeCurrentIndexChanged);
    // The port list is read again at each click, so a port that appeared after the window opened
    // can be chosen.
    connect(ui->comboBoxCom, &ComboBoxCom::Clicked, this, &BurnDlgComDfu::RefreshComList);
    connect(binFileModel, &QAbstractItemModel::dataChanged, this, &BurnDlgComDfu::OnModelDataChanged);
    connect(binFileModel, &QAbstractItemModel::modelReset, this, &BurnDlgComDfu::OnModelReset);
}

void BurnDlgComDfu::InitContextMenu()
{
    // The lambda reads the line edit when it is called, so the menu works with the path shown
    // then, not the one at set-up.
    SetUpPackageMenu([this] { return ui->lineEditSeleteFile->text(); });
}

// show does not wait for the user; accepted settings come back later through SlotSettingSuccess.
void BurnDlgComDfu::SlotShowMenuSettings()
{
    usbSettingDlg->UpdateUi();
    usbSettingDlg->show();
}

// Copies the dialog's two numbers to the current burn controller. With no controller, nothing is
// passed on or kept here.
void BurnDlgComDfu::SlotSettingSuccess()
{
    if (burnCtrl == nullptr) {
        return;
    }
    uint32_t total = 0;
    uint32_t perLine = 0;
    usbSettingDlg->GetMultipleConfig(total, perLine);
    burnCtrl->SetBurnNum(static_cast<int>(total));
    burnCtrl->SetOneLineNum(static_cast<int>(perLine));
}

}  // namespace BurnDlg
