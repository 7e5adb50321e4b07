// The J-Link window's life: its form, the table, the connections and the run with its result.
#include "windows/jlink/burndlgjlink.h"

#include "controllers/jlink/burnctrljlink.h"
#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "engine/messageids.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/diaglogjlinksetting.h"
#include "platform/prompt.h"
#include "windows/common/familylog.h"
#include "windows/common/familytable.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>

namespace BurnDlg {
namespace {
// Controller progress is set on this scale without conversion, so a value of 16384 shows as about
// half.
constexpr int kProgressMax = 32767;
}  // namespace

// The order matters. The menus in BuildForm use the actions, CreateBurnCtrl takes no argument and
// so needs chipType set first, and InitConnections needs both the widgets and the controller. The
// worker thread starts last, when its signals already have receivers.
BurnDlgJLink::BurnDlgJLink(int chipTypeId, QWidget* parent) : BurnDlg(parent)
{
    actionJLinkSettings = new QAction(stringClass.jlinkSettings, this);
    actionChangeChip = new QAction(stringClass.changeChip, this);
    actionAbout = new QAction(stringClass.about, this);
    // The dialog and the model get no Qt parent, so this window must delete them itself; the
    // destructor does so.
    jlinkSettingDlg = std::make_unique<DiaglogJLinkSetting>(nullptr);
    binFileModel = new BinFileModel(nullptr);
    chipType = chipTypeId;
    CreateBurnCtrl();

    BuildForm();
    InitConnections();
    InitTableView();
    InitContextMenu();
    // Without a controller the window still opens with its form and table; loading and starting
    // then refuse.
    if (burnCtrl != nullptr) {
        burnCtrl->StartWorkerThread(true);
    }
}

BurnDlgJLink::~BurnDlgJLink()
{
    // The controller stops its commander and threads before the table and image it reads go.
    delete burnCtrl;
    burnCtrl = nullptr;
    // The base class's destructor runs after this body, so neither pointer may be left holding a
    // deleted controller.
    mainBurnCtrl = nullptr;
    jlinkSettingDlg.reset();
    // A view does not own its model, so deleting the form would leave this one behind.
    delete binFileModel;
    binFileModel = nullptr;
}

// Builds the form in code instead of loading it. The actions and the language menu must exist
// already, since the menu bar only takes them in. Grid rows 1, 3 and 5 stay empty.
void BurnDlgJLink::BuildForm()
{
    setObjectName(QStringLiteral("BurnDlgJLink"));
    setWindowTitle(QStringLiteral("MainWindow"));
    resize(589, 676);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);

    verson = new QLabel(central);
    verson->setObjectName(QStringLiteral("verson"));
    grid->addWidget(verson, 0, 0);

    auto* fileRow = new QHBoxLayout();
    btnSelectFile = new QPushButton(tr("Select file"), central);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setFixedHeight(23);
    btnSelectFile->setMaximumWidth(75);
    lineEditSeleteFile = new QLineEdit(central);
    lineEditSeleteFile->setObjectName(QStringLiteral("lineEditSeleteFile"));
    lineEditSeleteFile->setMinimumSize(320, 18);
    lineEditSeleteFile->setMaximumWidth(500);
    // The field shows the path but takes no typing: LoadBurnFileToTable sets it, and the package
    // menu and the run's log read it back.
    lineEditSeleteFile->setFocusPolicy(Qt::NoFocus);
    btnStartBurn = new QPushButton(stringClass.startBurn, central);
    btnStartBurn->setObjectName(QStringLiteral("btnStartBurn"));
    fileRow->addWidget(btnSelectFile);
    fileRow->addWidget(lineEditSeleteFile);
    fileRow->addWidget(btnStartBurn);
    fileRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(fileRow, 2, 0);

    tableView = new QTableView(central);
    tableView->setObjectName(QStringLiteral("tableView"));
    grid->addWidget(tableView, 4, 0);
    progressBarReceive = new QProgressBar(central);
    progressBarReceive->setObjectName(QStringLiteral("progressBarReceive"));
    // SlotBurnFileFinish fills the bar from this maximum, so the range can change here without
    // touching the run code.
    progressBarReceive->setRange(0, kProgressMax);
    progressBarReceive->setValue(0);
    grid->addWidget(progressBarReceive, 6, 0);
    textEditReceive = new QTextEdit(central);
    textEditReceive->setObjectName(QStringLiteral("textEditReceive"));
    familylog::SetUpLog(*textEditReceive);
    grid->addWidget(textEditReceive, 7, 0);
    setCentralWidget(central);

    QMenu* menuSetting = menuBar()->addMenu(tr("Setting"));
    menuSetting->setObjectName(QStringLiteral("menuSetting"));
    menuSetting->addAction(actionJLinkSettings);
    menuSetting->addMenu(languageMenu);
    QMenu* menuOption = menuBar()->addMenu(tr("Option"));
    menuOption->setObjectName(QStringLiteral("menuOption"));
    menuOption->addAction(actionChangeChip);
    QMenu* menuHelp = menuBar()->addMenu(tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->addAction(actionAbout);
    setStatusBar(new QStatusBar(this));
}

void BurnDlgJLink::InitConnections()
{
    connect(actionJLinkSettings, &QAction::triggered, this, &BurnDlgJLink::SlotShowMenuSettings);
    connect(actionChangeChip, &QAction::triggered, this, &BurnDlg::SlotShowChangeChip);
    connect(actionAbout, &QAction::triggered, this, &BurnDlg::SlotShowAbout);
    connect(btnSelectFile, &QPushButton::clicked, this, &BurnDlgJLink::SlotBnClickedButtonSelectfile);
    connect(btnStartBurn, &QPushButton::clicked, this, &BurnDlgJLink::SlotBnClickedButtonStartburn);
    connect(tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, &BurnDlg::SlotBnClickedTableHeader);
    connect(tableView, &QTableView::clicked, this, &BurnDlg::SlotBnClickedTableView);
    connect(tableView, &QTableView::doubleClicked, this, &BurnDlg::SlotBnDoubleClickedTableView);
    // The form's own signals are connected by now, so the menus and the table work even when there
    // is no controller.
    if (burnCtrl == nullptr) {
        return;
    }
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &BurnDlgJLink::SlotBurnFileFinish);
    connect(burnCtrl, &BurnCtrl::SignalInsertPlainText, this, &BurnDlgJLink::SlotInsertPlainText);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &BurnDlgJLink::SlotBurnFileFailed);
    // The lambda turns the signal's int into the slot's double. Passing this as context makes Qt
    // run it in the window's thread and drop the connection when the window goes.
    connect(burnCtrl, &BurnCtrl::SignalSetProgressValue, this, [this](int value) { SlotSetProgress(value); });
}

void BurnDlgJLink::InitTableView()
{
    tableView->setModel(binFileModel);
    tableView->setDragEnabled(true);
    SetUpFileTable(tableView);
}

void BurnDlgJLink::InitContextMenu()
{
    // A function is passed instead of the text because the path field is still empty here; the
    // path can then be asked for when it is needed.
    SetUpPackageMenu([this] { return lineEditSeleteFile->text(); });
}

void BurnDlgJLink::SlotShowMenuSettings()
{
    if (jlinkSettingDlg != nullptr) {
        // The same dialog object is shown each time and show() does not block, so the window stays
        // usable beside it.
        jlinkSettingDlg->show();
    }
}

void BurnDlgJLink::SlotInsertPlainText(const QString& text)
{
    // Each message ends its line: the controller's notes (a commander that does not start, a retry)
    // come without a line end, and one run may give a dozen of them.
    if (!text.isEmpty()) {
        familylog::Append(*textEditReceive, text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'), false);
    }
    // The log takes the focus even when the text was empty and nothing was added.
    textEditReceive->setFocus();
}

void BurnDlgJLink::SlotSetProgress(double value)
{
    qDebug() << "SlotSetProgress" << value;
    // The cast cuts the fraction off: 99.9 shows as 99.
    progressBarReceive->setValue(static_cast<int>(value));
}

void BurnDlgJLink::SetVersionLabel(const QString& packageName)
{
    // An empty name clears the label, so a plain image loaded after a package does not keep the
    // package's version.
    verson->setText(packageName.isEmpty() ? QString() : tr("Version ") + packageName);
}

void BurnDlgJLink::RemoveTempFileDir()
{
    // The folder of this window's run goes; other runs of the program may burn from folders of their
    // own in "tempFileJlink", so it goes only once it is empty.
    if (auto* jlink = dynamic_cast<BurnCtrlJLinkClass::BurnCtrlJLink*>(burnCtrl)) {
        // The cast gives null for a missing controller or one of another type; then only the
        // shared folder below is tried.
        jlink->RemoveRunFolder();
    }
    // rmdir removes a directory only when it is empty and otherwise just returns false. That is
    // what protects the folders of other runs, so it must not become a recursive removal.
    QDir().rmdir(BurnCtrlJLinkClass::BurnCtrlJLink::WorkFolder());
}

}  // namespace BurnDlg
