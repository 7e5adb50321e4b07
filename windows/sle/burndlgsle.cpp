// The SLE window's life: its form, its controller and thread, the table and the connections.
#include "windows/sle/burndlgsle.h"

#include "controllers/sle/burnctrlsle.h"
#include "foundation/mythread.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/comboboxcom.h"
#include "windows/common/familylog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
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
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr int kProgressMax = 100;
constexpr int kLabelWidth = 60;

// The shared minimum width lines up the fields that follow the labels in the USB, address and file
// rows. The parent given here owns the label.
QLabel* RowLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(kLabelWidth);
    label->setMargin(3);
    return label;
}

ComboBoxCom* DeviceCombo(QWidget* parent, const char* name)
{
    auto* combo = new ComboBoxCom(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setMinimumSize(250, 20);
    combo->setFixedHeight(20);
    return combo;
}
}  // namespace

// Builds the window on the GUI thread and starts the controller's thread last. The order matters:
// the actions exist before BuildForm puts them into menus, the widgets exist before the table
// setup and the connections use them, and the connections are made before the controller's thread
// begins to run.
BurnDlgSle::BurnDlgSle(QWidget* parent)
    : BurnDlg(parent),
      sleThread(std::make_unique<MyThreadClass::MyThread>()),
      sleCtrl(std::make_unique<BurnCtrlSleClass::BurnCtrlSle>())
{
    aboutAction = new QAction(stringClass.about, this);
    changeChipAction = new QAction(stringClass.changeChip, this);
    // Signals between the controller's thread and the window are queued, and Qt can queue an
    // argument only if its type is registered. Without this, a queued signal carrying the device
    // list would not be delivered.
    qRegisterMetaType<QVector<SleDeviceInfo>>("QVector<SleDeviceInfo>");
    // Created without a parent, so no Qt object frees it; the destructor deletes it.
    binFileModel = new BinFileModel(nullptr);
    // A time limit for waiting on a stop: its timeout also calls RunAfterStop, so a postponed
    // action, such as the close in closeEvent, does not have to wait without end.
    stopLeaveBound = new QTimer(this);
    stopLeaveBound->setSingleShot(true);
    connect(stopLeaveBound, &QTimer::timeout, this, &BurnDlgSle::RunAfterStop);

    BuildForm();
    // Runs once what a click on the USB box runs later. It has to follow BuildForm, which creates
    // the box.
    SlotCbnSetfocusComboCom();
    // Qt refuses to move an object that has a parent, which is why the controller is created
    // without one. After the move, slots called through queued connections run on sleThread.
    sleCtrl->moveToThread(sleThread.get());
    InitTableView();
    InitContextMenu();
    ConnectSignals();
    sleThread->start();
}

BurnDlgSle::~BurnDlgSle()
{
    // An upgrade still running is stopped first (its stop command leaves within a short bound); the
    // controller stops its timers and dongle on its own thread, the thread ends, and only then is the
    // controller freed, once.
    sleCtrl->Shutdown();
    sleThread->quit();
    // quit() only asks the event loop to end; wait() blocks until the thread has really finished.
    // Without it the controller could be freed while its thread still runs its code.
    sleThread->wait();
    // Freed by hand in this order, controller before thread, so that the result does not depend on
    // the order in which the members are declared.
    sleCtrl.reset();
    sleThread.reset();
    delete binFileModel;
    // Cleared so that code running later in the destruction, the base class part included, does
    // not meet a dangling pointer. The table view is a child widget and still exists at this
    // point; Qt views let go of a model that is destroyed.
    binFileModel = nullptr;
}

// Every widget ends up under the window or its central widget, so Qt frees them with the window.
// Grid rows 2 and 5 stay empty and take no space.
void BurnDlgSle::BuildForm()
{
    setObjectName(QStringLiteral("BurnDlgSle"));
    setWindowTitle(tr("MainWindow"));
    resize(600, 698);
    setMinimumSize(80, 0);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout_2"));

    auto* usbRow = new QHBoxLayout();
    usbRow->addWidget(RowLabel(tr("USB:"), central, "label_2"));
    comboBoxUsb = DeviceCombo(central, "comboBoxUsb");
    usbRow->addWidget(comboBoxUsb);
    btnOpen = new QPushButton(stringClass.open, central);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    usbRow->addWidget(btnOpen);
    // The expanding spacer takes the spare width, so the controls keep to the left when the window
    // is widened.
    usbRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(usbRow, 0, 0);

    auto* addressRow = new QHBoxLayout();
    addressRow->addWidget(RowLabel(tr("Address:"), central, "label"));
    cbAddress = DeviceCombo(central, "cbAddress");
    addressRow->addWidget(cbAddress);
    btnConnect = new QPushButton(stringClass.connect, central);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setMinimumWidth(80);
    addressRow->addWidget(btnConnect);
    addressRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(addressRow, 1, 0);

    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(RowLabel(tr("File:"), central, "label_4"));
    lineEditSeleteFile = new QLineEdit(central);
    lineEditSeleteFile->setObjectName(QStringLiteral("lineEditSeleteFile"));
    lineEditSeleteFile->setMinimumWidth(300);
    lineEditSeleteFile->setMaximumWidth(500);
    fileRow->addWidget(lineEditSeleteFile);
    btnSelectFile = new QPushButton(tr("..."), central);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setMinimumSize(40, 23);
    btnSelectFile->setFixedHeight(23);
    fileRow->addWidget(btnSelectFile);
    btnStart = new QPushButton(stringClass.start, central);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    fileRow->addWidget(btnStart);
    fileRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(fileRow, 3, 0);

    tableView = new QTableView(central);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(tableView, 4, 0);
    progressBarReceive = new QProgressBar(central);
    progressBarReceive->setObjectName(QStringLiteral("progressBarReceive"));
    // The range is 0 to 100 because SlotSetProgress puts the reported value in unscaled.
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
    // Adding an existing menu does not hand over its ownership, unlike addMenu with a title, which
    // creates a menu owned by the bar. languageMenu must already exist here.
    menuSetting->addMenu(languageMenu);
    QMenu* menuOption = menuBar()->addMenu(tr("Option"));
    menuOption->setObjectName(QStringLiteral("menuOption"));
    menuOption->addAction(changeChipAction);
    QMenu* menuHelp = menuBar()->addMenu(tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->addAction(aboutAction);
    setStatusBar(new QStatusBar(this));
}

void BurnDlgSle::InitTableView()
{
    // The model goes in before the table setup because a header has no columns to adjust until the
    // view has a model.
    tableView->setModel(binFileModel);
    tableView->setDragEnabled(true);
    SetUpFileTable(tableView);
}

void BurnDlgSle::InitContextMenu()
{
    // Passes a function instead of the text, because the path box is still empty at this moment;
    // the path is read when the function is called.
    SetUpPackageMenu([this] { return lineEditSeleteFile->text(); });
}

// The controller lives on sleThread, so its signals are queued to the GUI thread and the slots
// here may touch widgets. Connecting a signal directly to a lambda without a receiver object would
// lose that.
void BurnDlgSle::ConnectSignals()
{
    using Ctrl = BurnCtrlSleClass::BurnCtrlSle;
    connect(sleCtrl.get(), &Ctrl::SignalInsertPlainText, this, &BurnDlgSle::SlotInsertPlainText);
    connect(comboBoxUsb, &ComboBoxCom::Clicked, this, &BurnDlgSle::SlotCbnSetfocusComboCom);
    connect(btnConnect, &QPushButton::clicked, this, &BurnDlgSle::SlotBtnClickedConnect);
    connect(btnStart, &QPushButton::clicked, this, &BurnDlgSle::SlotBtnClickedStart);
    connect(btnSelectFile, &QPushButton::clicked, this, &BurnDlgSle::SlotBtnClickedSelectfile);
    connect(sleCtrl.get(), &Ctrl::SignalSetAddress, this, &BurnDlgSle::SlotSetAddress);
    connect(btnOpen, &QPushButton::clicked, this, &BurnDlgSle::SlotBtnClickedOpen);
    connect(sleCtrl.get(), &Ctrl::SignalOpenDeviceFail, this, &BurnDlgSle::SlotOpenDeviceFail);
    connect(sleCtrl.get(), &Ctrl::SignalConnectResult, this, &BurnDlgSle::SlotConnectResult);
    connect(sleCtrl.get(), &Ctrl::SignalSetProgress, this, &BurnDlgSle::SlotSetProgress);
    connect(sleCtrl.get(), &Ctrl::SignalUpgradeEnded, this, &BurnDlgSle::SlotUpgradeEnded);
    connect(sleCtrl.get(), &Ctrl::SignalUpgradeStopped, this, &BurnDlgSle::SlotUpgradeStopped);
    connect(sleCtrl.get(), &Ctrl::SignalDongleLost, this, &BurnDlgSle::SlotDongleLost);
    connect(changeChipAction, &QAction::triggered, this, &BurnDlg::SlotShowChangeChip);
    connect(aboutAction, &QAction::triggered, this, &BurnDlg::SlotShowAbout);
    connect(tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, &BurnDlg::SlotBnClickedTableHeader);
    connect(tableView, &QTableView::clicked, this, &BurnDlg::SlotBnClickedTableView);
    connect(tableView, &QTableView::doubleClicked, this, &BurnDlg::SlotBnDoubleClickedTableView);
    // The way back: requests leave as a signal, so SlotSendMsg runs on the controller's thread in
    // the order they were emitted, and the window does not block on them.
    connect(this, &BurnDlgSle::SignalSendMsg, sleCtrl.get(), &Ctrl::SlotSendMsg);
}

void BurnDlgSle::SlotInsertPlainText(const QString& text)
{
    familylog::Append(*textEditReceive, text, true);
}

// Reports are queued, so one can still arrive after the upgrade has ended; the flag drops it and
// the bar keeps its state. The cast cuts off the fraction: 99.9 shows as 99, and only 100 fills
// the bar.
void BurnDlgSle::SlotSetProgress(double value)
{
    if (upgrading) {
        progressBarReceive->setValue(static_cast<int>(value));
    }
}

// A direct call on the caller's thread, not a queued message, so it has finished before any
// message emitted after it is handled.
void BurnDlgSle::RepointMemoryImage(const MemoryImage& image)
{
    // The controller reads an encrypted package's images from the decrypted bytes in memory.
    sleCtrl->SetMemoryImage(image.data, static_cast<qint64>(image.length));
}

void BurnDlgSle::closeEvent(QCloseEvent* event)
{
    // The board is told to stop before the window goes: the window closes once the stop has left.
    if (StopUpgradeFirst(tr("The upgrade is stopped before the window closes.\n"))) {
        // The first close is refused and a second one is left for later. When that close() comes
        // back through here with no upgrade left to stop, it falls through to the base class,
        // which handles the event as usual.
        AfterStopLeft([this] { close(); });
        event->ignore();
        return;
    }
    BurnDlg::closeEvent(event);
}

}  // namespace BurnDlg
