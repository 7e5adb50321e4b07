// The network boot window's life: its form, the controller, the table and the connections.
#include "windows/ulvo/burndlgulvo.h"

#include "engine/burnctrl.h"
#include "engine/burnctrlfactory.h"
#include "foundation/chiptype.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/boardipsetting.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/eraseareasetting.h"
#include "platform/appdir.h"
#include "windows/common/familylog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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
#include <QSettings>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>

namespace BurnDlg {
namespace {
// For this chip type the constructor clears and disables "Empty flash", so emptyFlash stays false
// for the life of the window.
constexpr int kNoEmptyFlashChipType = 24;
// Chip types from this one up get a "USB" entry in the link combo. Lower types are serial only and
// never see the type, Vid and Pid widgets.
constexpr int kFirstUsbChipType = 26;

// Makes a label with a fixed margin of 3 and an object name. The parent owns the label, so callers
// may drop the pointer, as the "COM" and "File" rows do.
QLabel* MarginLabel(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setMargin(3);
    return label;
}
}  // namespace

// SlotBnClickedButtonStartburn refuses to start while a program of this name runs. The text of its
// message box spells the name out itself, so the two must be changed together.
const QString BurnDlgUlvo::kOutsideTftpServer = QStringLiteral("tftpd32.exe");

// The order of the steps matters. The two actions exist before BuildForm puts them into menus,
// chipType is set before InitLinkTypeCombo reads it, and the model exists before InitTableView and
// before any connected slot can reach MarkBootRows.
BurnDlgUlvo::BurnDlgUlvo(int chipTypeId, QWidget* parent) : BurnDlg(parent)
{
    // Both dialogs are created without a Qt parent, so the unique_ptr members are their only
    // owners and the destructor decides when they go.
    ipConfigDlg = std::make_unique<IPConfigSetting>(nullptr);
    actionChangeChip = new QAction(stringClass.changeChip, this);
    actionAbout = new QAction(stringClass.about, this);
    eraseConfigDlg = std::make_unique<EraseConfigSetting>(nullptr);
    chipType = chipTypeId;
    BuildForm();
    InitLinkTypeCombo();
    CreateBurnCtrl();
    // The window also opens without a controller: InitConnections then skips the controller's
    // signals, Start returns at once and loading a file shows the busy box.
    if (burnCtrl != nullptr) {
        burnCtrl->StartWorkerThread(true);
    }
    binFileModel = new BinFileModel(nullptr);
    // Without focus the path cannot be typed, so the text normally comes from LoadBurnFileToTable
    // and matches the rows in the table.
    lineEditSeleteFile->setFocusPolicy(Qt::NoFocus);
    progressBarReceive->hide();
    ReadUsbIds();
    // Both lists are otherwise refilled only when their combo is clicked, so they are filled once
    // here to offer a port and a host address from the beginning.
    SlotCbnSetfocusComboCom();
    SlotGetIpAddressList();
    InitTableView();
    InitContextMenu();
    // Connected only after the combos and id fields have their first contents. Adding the first
    // link type changes the combo's index, and that signal would otherwise run MarkBootRows before
    // the model was created.
    InitConnections();
    cbEmptyFlash->setChecked(true);
    // The box was ticked just above, so this type passes through ticked and ends cleared; each
    // change also runs MarkBootRows.
    if (chipType == kNoEmptyFlashChipType) {
        cbEmptyFlash->setChecked(false);
        cbEmptyFlash->setEnabled(false);
    }
    emptyFlash = cbEmptyFlash->isChecked();
}

// The cancel comes first, then the controller, then the dialogs and the model. The table view is a
// child widget and outlives the model here; Qt views drop a model that is destroyed under them.
BurnDlgUlvo::~BurnDlgUlvo()
{
    // A burn in progress is cancelled and the controller's threads end before the table goes.
    if (burnCtrl != nullptr && runInProgress) {
        burnCtrl->SetCancelFlag(1);
        burnCtrl->CancelBurn();
    }
    delete burnCtrl;
    burnCtrl = nullptr;
    // This second pointer is cleared as well, so that nothing later in the destruction can use the
    // deleted controller through it.
    mainBurnCtrl = nullptr;
    ipConfigDlg.reset();
    eraseConfigDlg.reset();
    delete binFileModel;
    binFileModel = nullptr;
}

// Creates the widgets, layouts and menus but connects nothing and fills no list; the constructor's
// later steps do that. The widgets are children of the central widget, which the main window owns,
// so the raw member pointers are never deleted by hand.
void BurnDlgUlvo::BuildForm()
{
    setObjectName(QStringLiteral("BurnDlgUlvo"));
    setWindowTitle(QStringLiteral("MainWindow"));
    resize(611, 698);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);

    auto* linkRow = new QHBoxLayout();
    lbType = MarginLabel(tr("Type:  "), central, "lbType");
    cbType = new QComboBox(central);
    cbType->setObjectName(QStringLiteral("cbType"));
    lbVid = MarginLabel(tr("Vid: 0x"), central, "lbVid");
    leVid = new QLineEdit(central);
    leVid->setObjectName(QStringLiteral("leVid"));
    leVid->setMinimumHeight(20);
    lbPid = new QLabel(tr("Pid: 0x"), central);
    lbPid->setObjectName(QStringLiteral("lbPid"));
    lePid = new QLineEdit(central);
    lePid->setObjectName(QStringLiteral("lePid"));
    lePid->setFixedHeight(20);
    // The element type is written out because the list mixes labels, line edits and a combo, from
    // which the compiler could not deduce one common pointer type.
    for (QWidget* widget : std::initializer_list<QWidget*>{lbType, cbType, lbVid, leVid, lbPid, lePid}) {
        linkRow->addWidget(widget);
    }
    linkRow->addStretch();
    grid->addLayout(linkRow, 0, 0);

    auto* portRow = new QHBoxLayout();
    portRow->addWidget(MarginLabel(tr("COM:   "), central, "label"));
    cbCom = new ComboBoxCom(central);
    cbCom->setObjectName(QStringLiteral("cbCom"));
    cbCom->setMinimumSize(100, 18);
    cbCom->setMaximumHeight(20);
    portRow->addWidget(cbCom);
    auto* ipLabel = new QLabel(tr("IP addr:"), central);
    ipLabel->setObjectName(QStringLiteral("label_3"));
    portRow->addWidget(ipLabel);
    cbIpAddr = new ComboBoxCom(central);
    cbIpAddr->setObjectName(QStringLiteral("cbIpAddr"));
    portRow->addWidget(cbIpAddr);
    pbIPConfig = new QPushButton(tr("IP config"), central);
    pbIPConfig->setObjectName(QStringLiteral("pbIPConfig"));
    portRow->addWidget(pbIPConfig);
    pbEraseConfig = new QPushButton(tr("Erase config"), central);
    pbEraseConfig->setObjectName(QStringLiteral("pbEraseConfig"));
    portRow->addWidget(pbEraseConfig);
    cbEmptyFlash = new QCheckBox(tr("Empty flash"), central);
    cbEmptyFlash->setObjectName(QStringLiteral("cbEmptyFlash"));
    portRow->addWidget(cbEmptyFlash);
    portRow->addStretch();
    grid->addLayout(portRow, 1, 0);

    auto* fileRow = new QHBoxLayout();
    // The label holds a non-ASCII character as UTF-8 bytes, so it must go through fromUtf8; read
    // as Latin-1 it would show three wrong characters. The space after the last escape also ends
    // it, since a hex digit there would be taken as part of the escape.
    fileRow->addWidget(MarginLabel(QString::fromUtf8("File\xEF\xBC\x9A "), central, "label_4"));
    lineEditSeleteFile = new QLineEdit(central);
    lineEditSeleteFile->setObjectName(QStringLiteral("lineEditSeleteFile"));
    lineEditSeleteFile->setMinimumSize(300, 18);
    lineEditSeleteFile->setMaximumWidth(500);
    fileRow->addWidget(lineEditSeleteFile);
    btnSelectFile = new QPushButton(tr("..."), central);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->setFixedHeight(23);
    btnSelectFile->setMaximumWidth(75);
    fileRow->addWidget(btnSelectFile);
    btnStart = new QPushButton(stringClass.start, central);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    fileRow->addWidget(btnStart);
    fileRow->addStretch();
    grid->addLayout(fileRow, 2, 0);

    tableView = new QTableView(central);
    tableView->setObjectName(QStringLiteral("tableView"));
    grid->addWidget(tableView, 4, 0);
    progressBarReceive = new QProgressBar(central);
    progressBarReceive->setObjectName(QStringLiteral("progressBarReceive"));
    grid->addWidget(progressBarReceive, 6, 0);
    textEditReceive = new QTextEdit(central);
    textEditReceive->setObjectName(QStringLiteral("textEditReceive"));
    familylog::SetUpLog(*textEditReceive);
    grid->addWidget(textEditReceive, 7, 0);
    setCentralWidget(central);

    QMenu* menuSetting = menuBar()->addMenu(tr("Setting"));
    menuSetting->setObjectName(QStringLiteral("menuSetting"));
    menuSetting->addMenu(languageMenu);
    QMenu* menuOption = menuBar()->addMenu(tr("Option"));
    menuOption->setObjectName(QStringLiteral("menuOption"));
    menuOption->addAction(actionChangeChip);
    QMenu* menuHelp = menuBar()->addMenu(tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuHelp->addAction(actionAbout);
    setStatusBar(new QStatusBar(this));
}

// "Serial" is always added first and so becomes the current entry. Types 26 and up also get "USB"
// and keep the row visible; for type 25, for example, the whole row is hidden.
void BurnDlgUlvo::InitLinkTypeCombo()
{
    // The shown text may be translated; the controller takes the item data.
    cbType->addItem(tr("Serial"), QStringLiteral("Serial"));
    if (chipType >= kFirstUsbChipType) {
        cbType->addItem(tr("USB"), QStringLiteral("USB"));
        return;
    }
    // Hidden widgets keep their contents: the combo still holds "Serial", so LinkType works for
    // these chip types without a special case.
    for (QWidget* widget : std::initializer_list<QWidget*>{lbType, cbType, lbVid, lbPid, lePid, leVid}) {
        widget->hide();
    }
}

// The comparisons in MarkBootRows and UsbIdsUsable rely on these exact untranslated strings, so an
// entry added to the combo must carry item data too.
QString BurnDlgUlvo::LinkType() const
{
    return cbType->currentData().toString();
}

void BurnDlgUlvo::InitTableView()
{
    binFileModel->SetCheckBoxEditable(checkBoxEditable);
    tableView->setModel(binFileModel);
    tableView->setDragEnabled(true);
    SetUpFileTable(tableView);
}

void BurnDlgUlvo::InitContextMenu()
{
    // The menu gets a function instead of the path itself, so it reads the file shown at the time
    // of the call and not the empty field of start-up.
    SetUpPackageMenu([this] { return lineEditSeleteFile->text(); });
}

// Runs once, from the constructor; a second run would double each connection and so each reaction
// to a click.
void BurnDlgUlvo::InitConnections()
{
    connect(actionChangeChip, &QAction::triggered, this, &BurnDlg::SlotShowChangeChip);
    connect(actionAbout, &QAction::triggered, this, &BurnDlg::SlotShowAbout);
    connect(cbCom, &ComboBoxCom::Clicked, this, &BurnDlgUlvo::SlotCbnSetfocusComboCom);
    connect(cbIpAddr, &ComboBoxCom::Clicked, this, &BurnDlgUlvo::SlotGetIpAddressList);
    connect(pbIPConfig, &QPushButton::clicked, this, &BurnDlgUlvo::SlotBtnClickIPConfig);
    connect(btnSelectFile, &QPushButton::clicked, this, &BurnDlgUlvo::SlotBnClickedButtonSelectfile);
    connect(btnStart, &QPushButton::clicked, this, &BurnDlgUlvo::SlotBnClickedButtonStartburn);
    connect(ipConfigDlg.get(), &IPConfigSetting::SignalSaveAddress, this, &BurnDlgUlvo::SlotSaveAddress);
    connect(tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, &BurnDlg::SlotBnClickedTableHeader);
    connect(tableView, &QTableView::clicked, this, &BurnDlg::SlotBnClickedTableView);
    connect(cbEmptyFlash, &QCheckBox::stateChanged, this, &BurnDlgUlvo::SlotEmptyFlashStateChanged);
    connect(pbEraseConfig, &QPushButton::clicked, this, &BurnDlgUlvo::SlotBtnClickEraseConfig);
    // In Qt 5 this signal also exists with a text argument, so the int form has to be picked
    // explicitly.
    connect(cbType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BurnDlgUlvo::SlotCurrentIndexChangedType);
    // textEdited fires only for the user's typing, not for setText, so loading the ids in
    // ReadUsbIds does not write them straight back.
    connect(lePid, &QLineEdit::textEdited, this, &BurnDlgUlvo::SlotVidPidTextEdited);
    connect(leVid, &QLineEdit::textEdited, this, &BurnDlgUlvo::SlotVidPidTextEdited);
    connect(eraseConfigDlg.get(), &EraseConfigSetting::SignalSetEraseConfig, this, &BurnDlgUlvo::SlotSetEraseConfig);
    // Everything above concerns the form alone and is connected in any case; the rest needs a
    // controller to listen to.
    if (burnCtrl == nullptr) {
        return;
    }
    connect(burnCtrl, &BurnCtrl::SignalInsertPlainText, this, &BurnDlgUlvo::SlotInsertPlainText);
    // These two signals lead to EndRun, the one place that gives the Start button back after a
    // burn.
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFailed, this, &BurnDlgUlvo::SlotBurnFileFailed);
    connect(burnCtrl, &BurnCtrl::SignalBurnFileFinish, this, &BurnDlgUlvo::SlotBurnFileFinish);
}

void BurnDlgUlvo::SlotInsertPlainText(const QString& text)
{
    familylog::Append(*textEditReceive, text, false);
}

// Shared by ReadUsbIds and SlotVidPidTextEdited, so the ids are read from the same file they are
// saved to.
QString BurnDlgUlvo::ChipSettingsPath() const
{
    return platform::JoinPath(GetChipConfigDir(), QStringLiteral("config.ini"));
}

// A missing file or key gives an empty field and no error. Over USB, UsbIdsUsable then refuses the
// start until the ids are filled in.
void BurnDlgUlvo::ReadUsbIds()
{
    const QSettings settings(ChipSettingsPath(), QSettings::IniFormat);
    lePid->setText(settings.value(QStringLiteral("USB_CONFIG/PID")).toString());
    leVid->setText(settings.value(QStringLiteral("USB_CONFIG/VID")).toString());
}

// Serves both fields and writes both ids at each edit, whichever one changed. The text is saved as
// typed, even half finished; its form is checked only at Start.
void BurnDlgUlvo::SlotVidPidTextEdited(const QString& text)
{
    Q_UNUSED(text)
    QSettings settings(ChipSettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("USB_CONFIG/PID"), lePid->text());
    settings.setValue(QStringLiteral("USB_CONFIG/VID"), leVid->text());
}

}  // namespace BurnDlg
