// The serial library window's life: construction, its controller, the form, the connections, the file
// table's set-up and context menu, the window-state geometry and destruction.
#include "windows/seriallib/burndlgz9.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "ui_burndlgz9.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTimer>

namespace BurnDlg {
namespace {
// The one chip type for which the constructor shows the Erase all button.
constexpr int kEraseAllChipType = 6;
}  // namespace

// The order of the steps matters. chipType is set before the controller is created from it, the
// actions exist before they enter the menus, and setupUi comes before anything that touches a
// widget. The editable flag is read before the table is set up with it, and the connections are
// made before the worker starts.
BurnDlgZ9::BurnDlgZ9(int chipTypeId, QWidget* parent) : BurnDlg(parent), ui(std::make_unique<::Ui::BurnDlgZ9>())
{
    settingsAction = new QAction(stringClass.settings, this);
    importConfigAction = new QAction(stringClass.importConfig, this);
    saveConfigAction = new QAction(stringClass.saveConfig, this);
    changeChipAction = new QAction(stringClass.changeChip, this);
    aboutAction = new QAction(stringClass.about, this);
    chipType = chipTypeId;
    // The model has no parent, so the destructor has to delete it.
    binFileModel = new BinFileModel(nullptr);

    ui->setupUi(this);
    CreateBurnCtrl();
    ui->menuSetting->addAction(settingsAction);
    ui->menuSetting->addAction(importConfigAction);
    ui->menuSetting->addAction(saveConfigAction);
    ui->menuSetting->addMenu(languageMenu);
    ui->menuOption->addAction(changeChipAction);
    ui->menuHelp->addAction(aboutAction);
    ui->progressBarReceive->setRange(0, kProgressMax);
    ui->progressBarReceive->setValue(0);
    ui->textEditReceive->setReadOnly(true);
    // The user can neither select text nor move the cursor in the log; inserting from code still
    // works.
    ui->textEditReceive->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->lineEditSeleteFile->setFocusPolicy(Qt::NoFocus);

    const QSettings chipSettings(GetChipSettingPath(), QSettings::IniFormat);
    const QString editableKey = QStringLiteral("editable_checkbox/EDITABLE");
    // If the chip's settings lack the key, checkBoxEditable keeps the value it already had.
    if (chipSettings.contains(editableKey)) {
        checkBoxEditable = chipSettings.value(editableKey).toBool();
    }

    InitConnections();
    InitTableView();
    InitContextMenu();
    // Fills the port list once at start; after that it is refreshed when the combo box is clicked.
    SlotCbnSetfocusComboCom();
    if (burnCtrl != nullptr) {
        // Started after InitConnections, so a signal from the worker already finds its slots
        // connected.
        burnCtrl->StartWorkerThread(true);
    }
    // With editable check boxes the start goes through StartConfigQuestion; otherwise the saved
    // configuration is loaded at once.
    if (checkBoxEditable) {
        StartConfigQuestion();
    } else {
        LoadConfig();
    }
    ui->btnEraseAll->setVisible(chipType == kEraseAllChipType);
    ui->verson->hide();
}

BurnDlgZ9::~BurnDlgZ9()
{
    // The worker stops before the form and the model go, so no late signal reaches freed widgets; it may
    // still hold the decrypted image, which is freed after it stopped.
    if (burnCtrl != nullptr) {
        burnCtrl->Shutdown();
        burnCtrl->SetMemoryImageData(nullptr);
        burnCtrl->SetMemoryImageSize(0);
    }
    // The table view still exists at this point; Qt's item views let go of a model when it is
    // destroyed.
    delete binFileModel;
    binFileModel = nullptr;
    // The controller's pointer to the image was cleared above, so freeing it here leaves no
    // dangling pointer there.
    ReleaseMemoryImage();
    ui.reset();
}

// Keeps an existing controller, so a second call changes nothing. For a chip type the factory does
// not know, burnCtrl stays null and the window still opens with a logged warning; code using the
// controller must therefore test it first.
void BurnDlgZ9::CreateBurnCtrl()
{
    if (mainBurnCtrl != nullptr) {
        return;
    }
    mainBurnCtrl = BurnCtrlFactory().CreateBurnCtrl(chipType);
    burnCtrl = mainBurnCtrl;
    if (burnCtrl != nullptr) {
        burnCtrl->SetBurnDlg(this);
    } else {
        qWarning().noquote() << UnsupportedChipTypeText(chipType);
    }
}

// Connects the window's own controls first and the controller's signals after them, so without a
// controller the menus and buttons still respond. It must run once only, since a repeated connect
// would make each slot run twice.
void BurnDlgZ9::InitConnections()
{
    connect(settingsAction, &QAction::triggered, this, &BurnDlgZ9::SlotShowMenuSettings);
    connect(saveConfigAction, &QAction::triggered, this, &BurnDlgZ9::SlotSaveConfig);
    connect(importConfigAction, &QAction::triggered, this, &BurnDlgZ9::SlotImportConfig);
    connect(changeChipAction, &QAction::triggered, this, &BurnDlgZ9::SlotShowChangeChip);
    connect(aboutAction, &QAction::triggered, this, &BurnDlgZ9::SlotShowAbout);
    connect(ui->btnSelectFile, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedButtonSelectfile);
    connect(ui->btnStartBurn, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedButtonStartburn);
    connect(ui->btnMultipleBurn, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedMultipleBurn);
    connect(ui->btnSelectTarget, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedSelectTarget);
    connect(ui->btnExport, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedExport);
    connect(ui->btnEraseAll, &QPushButton::clicked, this, &BurnDlgZ9::SlotBnClickedEraseAll);
    connect(ui->tableView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &BurnDlgZ9::SlotBnClickedTableHeader);
    connect(ui->tableView, &QTableView::clicked, this, &BurnDlgZ9::SlotBnClickedTableView);
    connect(ui->tableView, &QTableView::doubleClicked, this, &BurnDlgZ9::SlotBnDoubleClickedTableView);
    connect(ui->comboBoxCom, &ComboBoxCom::Clicked, this, &BurnDlgZ9::SlotCbnSetfocusComboCom);
    if (burnCtrl == nullptr) {
        return;
    }
    connect(burnCtrl, &BurnCtrl::SignalOpenComFail, this, &BurnDlgZ9::SlotOpenComFail);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &BurnDlgZ9::SlotBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalInsertPlainText, this, &BurnDlgZ9::SlotInsertPlainText);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &BurnDlgZ9::SlotBurnFileFailed);
    // Passing the window as context ties the lambda to its lifetime: the connection ends with the
    // window, and a signal from another thread is queued to the window's thread.
    connect(burnCtrl, &BurnCtrl::SignalSetProgressValue, this, [this](int value) { SlotSetProgress(value); });
    connect(burnCtrl, &BurnCtrl::SignalShowQMessageBox, this, &BurnDlgZ9::SlotShowQMessageBox);
    connect(burnCtrl, &BurnCtrl::SignalExportfail, this, &BurnDlgZ9::SlotExportFail);
    connect(burnCtrl, &BurnCtrl::SignalExportSuccess, this, &BurnDlgZ9::SlotExportSuccess);
    connect(burnCtrl, &BurnCtrl::SignalEraseSuccess, this, &BurnDlgZ9::SlotEraseSuccess);
    connect(burnCtrl, &BurnCtrl::SignalEraseFail, this, &BurnDlgZ9::SlotEraseFail);
}

void BurnDlgZ9::InitTableView()
{
    binFileModel->SetCheckBoxEditable(checkBoxEditable);
    ui->tableView->setModel(binFileModel);
    ui->tableView->setDragEnabled(true);
    SetUpFileTable(ui->tableView);
}

void BurnDlgZ9::InitContextMenu()
{
    // The path is given as a function, so it is read from the field when the function is called,
    // not now.
    SetUpPackageMenu([this] { return ui->lineEditSeleteFile->text(); });
}

}  // namespace BurnDlg
