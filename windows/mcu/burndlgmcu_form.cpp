// The MCU window's form: chip and transfer settings on top, the burn options, the file row, the file
// table, progress and log, and the read-back and erase row at the bottom.
#include "windows/mcu/burndlgmcu.h"

#include "mainwindow/comboboxcom.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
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

// Creates the widget as a child of the given parent, which deletes it later, so the raw pointers
// kept by the window need no delete. The object name makes it reachable for findChild and style
// sheets.
template <typename T>
T* Named(QWidget* parent, const char* name)
{
    T* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    QPushButton* button = Named<QPushButton>(parent, name);
    button->setText(text);
    return button;
}

// Takes up all spare width of its row. In the last column it keeps the widgets before it together
// on the left. The layout it is added to owns it.
QSpacerItem* HorizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

}  // namespace

QLabel* BurnDlgMcu::AddLabel(QGridLayout* grid, const char* name, const QString& text, int row, int column)
{
    // The label is made a child of the central widget, so setCentralWidget must have been called
    // before the first label is added.
    QLabel* widget = Named<QLabel>(centralWidget(), name);
    widget->setText(text);
    widget->setMargin(3);
    grid->addWidget(widget, row, column);
    return widget;
}

// Builds the window in code, from top to bottom, in one outer grid: settings, options, file row,
// table, progress, log, read-back and erase. It makes no signal connections and fills no lists.
// Rows 3 and 5 of the outer grid stay empty and take no space.
void BurnDlgMcu::BuildForm()
{
    setObjectName(QStringLiteral("BurnDlgMcu"));
    setWindowTitle(QStringLiteral("MainWindow"));
    resize(644, 788);
    auto* central = Named<QWidget>(this, "centralwidget");
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout_2"));

    // Created without a parent; addLayout further down hands it to the outer grid. It is kept as a
    // member because SlotTransferMethodCurrentIndexChanged moves the protect button within it.
    glBurnConfig = new QGridLayout();
    glBurnConfig->setObjectName(QStringLiteral("glBurnConfig"));
    lbChipModel = AddLabel(glBurnConfig, "lbChipModel", tr("Chip model:"), 0, 0);
    // font() returns a copy, so the changed weight counts only once it is set back on the label.
    QFont font = lbChipModel->font();
    font.setWeight(QFont::Normal);
    lbChipModel->setFont(font);
    cbChipModel = Named<ComboBoxCom>(central, "cbChipModel");
    cbChipModel->setMinimumSize(110, 20);
    glBurnConfig->addWidget(cbChipModel, 0, 1);
    lbTransferMethod = AddLabel(glBurnConfig, "lbTransferMethod", tr("Transfer method:"), 0, 2);
    cbTransferMethod = Named<ComboBoxCom>(central, "cbTransferMethod");
    cbTransferMethod->setMinimumWidth(100);
    glBurnConfig->addWidget(cbTransferMethod, 0, 3);
    pbConnect = Button(central, "pbConnect", stringClass.connect);
    glBurnConfig->addWidget(pbConnect, 0, 5);
    pbParamSetting = Button(central, "pbParamSetting", tr("Param setting"));
    glBurnConfig->addWidget(pbParamSetting, 0, 6);
    // The spacer sits past the last button, so extra width gathers on the right and does not
    // stretch the combo boxes.
    glBurnConfig->addItem(HorizontalSpacer(), 0, 8);

    // Rows 1 to 6 each serve one way of connecting: UART, JTAG and SWD, USB, CAN, SPI and I2C. All
    // are built here, and SlotTransferMethodCurrentIndexChanged shows one row at a time. Hidden
    // rows collapse, so the form does not show gaps.
    lbCom = AddLabel(glBurnConfig, "lbCom", tr("Com: "), 1, 0);
    cbCom = Named<ComboBoxCom>(central, "cbCom");
    cbCom->setMinimumWidth(100);
    glBurnConfig->addWidget(cbCom, 1, 1);
    lbBaudrateUart = AddLabel(glBurnConfig, "lbBaudrateUart", tr("Baudrate:"), 1, 2);
    cbBaudrateUart = Named<QComboBox>(central, "cbBaudrateUart");
    cbBaudrateUart->setMinimumWidth(100);
    glBurnConfig->addWidget(cbBaudrateUart, 1, 3);
    pbProtectSetting = Button(central, "pbProtectSetting", tr("Protect setting"));
    // Starts in the UART row. Column 5 must match the column used when the button is moved to
    // another row, and it also lines the button up under the connect button.
    glBurnConfig->addWidget(pbProtectSetting, 1, 5);

    lbFreq = AddLabel(glBurnConfig, "lbFreq", tr("Freq:"), 2, 0);
    cbFreq = Named<QComboBox>(central, "cbFreq");
    cbFreq->setMinimumWidth(100);
    glBurnConfig->addWidget(cbFreq, 2, 1);
    lbDebugger = AddLabel(glBurnConfig, "lbDebugger", tr("Debugger model:"), 2, 2);
    cbDebugger = Named<QComboBox>(central, "cbDebugger");
    cbDebugger->setMinimumWidth(120);
    glBurnConfig->addWidget(cbDebugger, 2, 3);
    // USB has its own baud rate box although it offers the same list as UART, so each method keeps
    // its own selection.
    lbBaudrateUSB = AddLabel(glBurnConfig, "lbBaudrateUSB", tr("BaudRate:"), 3, 0);
    cbBaudrateUSB = Named<QComboBox>(central, "cbBaudrateUSB");
    glBurnConfig->addWidget(cbBaudrateUSB, 3, 1);
    lbBaudrateCan = AddLabel(glBurnConfig, "lbBaudrateCan", tr("BaudRate:"), 4, 0);
    cbBaudrateCan = Named<QComboBox>(central, "cbBaudrateCan");
    cbBaudrateCan->setMinimumWidth(100);
    glBurnConfig->addWidget(cbBaudrateCan, 4, 1);
    lbRateSPI = AddLabel(glBurnConfig, "lbRateSPI", tr("Rate:"), 5, 0);
    cbRateSPI = Named<QComboBox>(central, "cbRateSPI");
    cbRateSPI->setMinimumWidth(100);
    glBurnConfig->addWidget(cbRateSPI, 5, 1);
    lbRateI2C = AddLabel(glBurnConfig, "lbRateI2C", tr("Rate:"), 6, 0);
    cbRateI2C = Named<QComboBox>(central, "cbRateI2C");
    cbRateI2C->setMinimumWidth(100);
    glBurnConfig->addWidget(cbRateI2C, 6, 1);
    grid->addLayout(glBurnConfig, 0, 0);

    auto* options = new QGridLayout();
    options->setObjectName(QStringLiteral("gridLayout"));
    cbReadBack = Named<QCheckBox>(central, "cbReadBack");
    cbReadBack->setText(tr("Read back and verify after loader"));
    options->addWidget(cbReadBack, 0, 0);
    cbRunDirectly = Named<QCheckBox>(central, "cbRunDirectly");
    cbRunDirectly->setText(tr("Run directly after loading"));
    // The default for a model without a choices file; RestoreUiSelections replaces it when there
    // is one.
    cbRunDirectly->setChecked(true);
    options->addWidget(cbRunDirectly, 0, 1);
    options->addItem(HorizontalSpacer(), 0, 3);
    grid->addLayout(options, 1, 0);

    auto* fileRow = new QGridLayout();
    fileRow->setObjectName(QStringLiteral("gridLayout_5"));
    btnSelectFile = Button(central, "btnSelectFile", tr("Select file"));
    btnSelectFile->setMinimumSize(90, 23);
    fileRow->addWidget(btnSelectFile, 0, 0);
    lineEditSeleteFile = Named<QLineEdit>(central, "lineEditSeleteFile");
    lineEditSeleteFile->setMinimumSize(320, 18);
    // With at least 320 and at most 500 pixels the path field stays readable in a narrow window
    // and does not push the burn buttons away in a wide one.
    lineEditSeleteFile->setMaximumWidth(500);
    fileRow->addWidget(lineEditSeleteFile, 0, 1);
    btnStartBurn = Button(central, "btnStartBurn", stringClass.startBurn);
    fileRow->addWidget(btnStartBurn, 0, 2);
    pbMultipleBurn = Button(central, "pbMultipleBurn", tr("Multiple burn"));
    fileRow->addWidget(pbMultipleBurn, 0, 3);
    fileRow->addItem(HorizontalSpacer(), 0, 4);
    grid->addLayout(fileRow, 2, 0);

    tableView = Named<QTableView>(central, "tableView");
    grid->addWidget(tableView, 4, 0);
    progressBarReceive = Named<QProgressBar>(central, "progressBarReceive");
    grid->addWidget(progressBarReceive, 6, 0);
    textEditReceive = Named<QTextEdit>(central, "textEditReceive");
    grid->addWidget(textEditReceive, 7, 0);

    glExportErase = new QGridLayout();
    glExportErase->setObjectName(QStringLiteral("glExportErase"));
    pbSelectTarget = Button(central, "pbSelectTarget", tr("Select target"));
    glExportErase->addWidget(pbSelectTarget, 0, 0);
    leSelectTarget = Named<QLineEdit>(central, "leSelectTarget");
    leSelectTarget->setMinimumWidth(170);
    glExportErase->addWidget(leSelectTarget, 0, 1);
    label = Named<QLabel>(central, "label");
    // The prefix is part of the label because the field takes bare hexadecimal digits: "3000000"
    // there means 0x3000000. The size beside it is decimal.
    label->setText(tr("Addr:0x"));
    glExportErase->addWidget(label, 0, 2);
    leAddr = Named<QLineEdit>(central, "leAddr");
    glExportErase->addWidget(leAddr, 0, 3);
    label_2 = Named<QLabel>(central, "label_2");
    label_2->setText(tr("Size:"));
    glExportErase->addWidget(label_2, 0, 4);
    leSize = Named<QLineEdit>(central, "leSize");
    glExportErase->addWidget(leSize, 0, 5);
    // Column 7 leaves column 6 free between the size field and the spacer.
    glExportErase->addItem(HorizontalSpacer(), 0, 7);
    pbExport = Button(central, "pbExport", stringClass.exportText);
    pbErase = Button(central, "pbErase", tr("Erase"));
    pbEraseAll = Button(central, "pbEraseAll", tr("EraseAll"));
    grid->addLayout(glExportErase, 8, 0);

    // menuBar() creates the bar at its first call. The three menus are empty at this point, and
    // their order here is their order in the bar.
    menuSetting = menuBar()->addMenu(tr("Setting"));
    menuSetting->setObjectName(QStringLiteral("menuSetting"));
    menuOption = menuBar()->addMenu(tr("Option"));
    menuOption->setObjectName(QStringLiteral("menuOption"));
    menuHelp = menuBar()->addMenu(tr("Help"));
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    // The status bar is given to the main window, which owns it from then on.
    setStatusBar(Named<QStatusBar>(this, "statusbar"));
    // Must stay the last statement: the slots and getters test this flag before they use a widget.
    // Set earlier, a signal raised during the build could reach a pointer that has not been
    // assigned yet.
    formReady = true;
}

}  // namespace BurnDlg
