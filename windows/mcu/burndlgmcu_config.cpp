// The MCU window's configuration tree: the chip list, the model's description, its protect areas,
// the user's last choices, the transfer method's widgets and the automatic chip recognition.
#include "windows/mcu/burndlgmcu.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "foundation/configure_dir.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/comboboxcom.h"
#include "mainwindow/comportchoice.h"
#include "platform/appdir.h"
#include "windows/mcu/mcuranges.h"

#include <QCheckBox>
#include <QCompleter>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>

namespace BurnDlg {
namespace {

// A value as text; an unquoted "a, b" is read by QSettings as a list and joined back.
QString TextValue(QSettings* settings, const QString& key)
{
    // The list comes back joined with a comma and one space, so "a,b" in the file reads as "a, b".
    // A key that is absent gives an empty text, which the callers treat as not set.
    const QVariant value = settings->value(key);
    if (value.type() == QVariant::StringList) {
        return value.toStringList().join(QStringLiteral(", "));
    }
    return value.toString();
}

// Addresses in the description are hexadecimal text. An absent key reaches HexOrZero as an empty
// text, and the cast keeps the low 32 bits of what it returns.
uint32_t HexValue(QSettings* settings, const QString& key)
{
    return static_cast<uint32_t>(McuRanges::HexOrZero(TextValue(settings, key)));
}

// Strictly decimal: "512" gives 512, while "0x200", a negative number or an empty text fails to
// parse and gives 0.
uint32_t DecValue(QSettings* settings, const QString& key)
{
    return TextValue(settings, key).trimmed().toUInt();
}

// Relative paths of the configuration files may be written with backslashes.
QString RelativePath(const QString& text)
{
    QString path = text.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// The order is a contract: LoadProtectAreaInfo and SlotSaveProtectAreaAddr pair these keys by
// index with their own arrays of four texts. Moving an entry here without moving it there would
// swap a start with an end.
const char* const kProtectKeys[] = {"protectAreaInfo/firstProtectAreaStartAddr",
                                    "protectAreaInfo/firstProtectAreaEndAddr",
                                    "protectAreaInfo/secondProtectAreaStartAddr",
                                    "protectAreaInfo/secondProtectAreaEndAddr"};

}  // namespace

QString BurnDlgMcu::McuDir() const
{
    return platform::JoinPath(GetConfigureDir(), QStringLiteral("config_mcu"));
}

// The name becomes part of a file name in OpenChipSaveIni and ChoicesFilePath, so a blank name, a
// slash of either kind and ".." are refused. "A.B" passes, "A..B" and "A/B" do not.
bool BurnDlgMcu::IsSafeModelName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

// 0 stands for no model, and SlotConnectBtnClicked relies on that to refuse. formReady is tested
// first because the combo box pointer can only be used once BuildForm has run.
int BurnDlgMcu::GetChipCode() const
{
    return formReady && cbChipModel->currentIndex() >= 0 ? cbChipModel->currentData().toInt() : 0;
}

// Nothing selected is -1 here, unlike the 0 of GetChipCode.
int BurnDlgMcu::GetTransferMethod() const
{
    return formReady && cbTransferMethod->currentIndex() >= 0 ? cbTransferMethod->currentData().toInt() : -1;
}

// Takes the text of the selected entry and not currentText(), because the box is editable and
// currentText() would return a half-typed search. With no entry selected the result is empty,
// which IsSafeModelName refuses.
QString BurnDlgMcu::CurrentModel() const
{
    return formReady ? cbChipModel->itemText(cbChipModel->currentIndex()) : QString();
}

QStringList BurnDlgMcu::ProtectAreaTexts() const
{
    return {firstProtectAreaStartAddr, firstProtectAreaEndAddr, secondProtectAreaStartAddr, secondProtectAreaEndAddr};
}

bool BurnDlgMcu::OpenMcuConfigIni()
{
    const QString path = platform::JoinPath(McuDir(), QStringLiteral("config/config.ini"));
    // QSettings opens a path that does not exist without complaint and simply holds no keys, so
    // the file is looked for first. On false, mcuConfig stays as it was.
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    mcuConfig = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return true;
}

// Each key of the group becomes one entry: the text is what follows the first dash of the key, the
// item data is the value read in the given base. With base 16, "2-ABC=1A" is shown as "ABC" and
// carries 26, and "1-X-Y" is shown as "X-Y". A value that does not parse carries 0.
void BurnDlgMcu::FillComboFromIniGroup(QSettings* settings, const QString& group, QComboBox* combo, int base)
{
    if (settings == nullptr || combo == nullptr) {
        return;
    }
    settings->beginGroup(group);
    const QStringList keys = settings->childKeys();
    // The group is closed before the values are read, since TextValue gets the full "group/key"
    // path and an open group would be put in front of it a second time.
    settings->endGroup();
    for (const QString& key : keys) {
        const QString value = TextValue(settings, group + QLatin1Char('/') + key);
        const int dash = key.indexOf(QLatin1Char('-'));
        const QString text = dash >= 0 ? key.mid(dash + 1) : key;
        combo->addItem(QIcon(), text, static_cast<int>(value.trimmed().toUInt(nullptr, base)));
    }
}

void BurnDlgMcu::FillChipModelCombo()
{
    // Clearing and filling move the current index. Blocked signals keep the selection slots from
    // running on a half-built list, so nobody is told of the new selection from here.
    const QSignalBlocker block(cbChipModel);
    cbChipModel->clear();
    MakeModelComboSearchable();
    // The model's name names its files: names that could lead out of the configuration folder are not
    // offered.
    FillComboFromIniGroup(mcuConfig.get(), QStringLiteral("chipName"), cbChipModel, 16);
    // Runs from the end because removeItem shifts the later rows down; counting upwards would skip
    // the entry after a removed one.
    for (int i = cbChipModel->count() - 1; i >= 0; --i) {
        if (!IsSafeModelName(cbChipModel->itemText(i))) {
            qWarning().noquote() << "MCU model name refused:" << cbChipModel->itemText(i);
            cbChipModel->removeItem(i);
        }
    }
}

void BurnDlgMcu::MakeModelComboSearchable()
{
    // FillChipModelCombo comes here at each fill. Going on when the box is already editable would
    // connect editingFinished once more and build another completer.
    if (cbChipModel->isEditable()) {
        return;
    }
    // Typing searches the list: every model whose name holds the typed text is offered. What is typed
    // is never added to the list.
    cbChipModel->setEditable(true);
    cbChipModel->setInsertPolicy(QComboBox::NoInsert);
    // The completer works on the combo box's own model, so a refilled list is searched without
    // building it again. setEditable has to come first: without it there is no line edit to take
    // the completer or the connection below.
    auto* completer = new QCompleter(cbChipModel->model(), cbChipModel);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    cbChipModel->setCompleter(completer);
    // Queued: an entry picked from the completer's list is selected first.
    connect(cbChipModel->lineEdit(), &QLineEdit::editingFinished, this, &BurnDlgMcu::SettleTypedModel,
            Qt::QueuedConnection);
}

void BurnDlgMcu::SettleTypedModel()
{
    if (!formReady || !cbChipModel->isEditable()) {
        return;
    }
    // The model is always a listed entry (its name names the model's files): a typed name of one
    // selects it, any other text gives way to the current entry's name.
    const QString current = cbChipModel->itemText(cbChipModel->currentIndex());
    const QString typed = cbChipModel->currentText();
    if (typed == current) {
        return;
    }
    // The whole text must match, with case: "A2" selects the entry "A2", while "a2" or "A" is not
    // found and the current entry's name is put back. Selecting goes through setCurrentIndex, so
    // it raises the same signals as a pick from the list.
    const int listed = cbChipModel->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (listed >= 0) {
        cbChipModel->setCurrentIndex(listed);
        return;
    }
    cbChipModel->setEditText(current);
}

// Loads everything that hangs on the model, in a fixed order: the description, the user's save
// file, then the values and combo boxes drawn from both. The table's click handling comes last
// because isMultiFileBurn is only known after ReloadChipConfig.
void BurnDlgMcu::SlotChipModeCurrentIndexChanged(const QString& /*text*/)
{
    if (!formReady) {
        return;
    }
    if (IsLoaderChip(GetChipCode())) {
        cbRunDirectly->setChecked(true);
        cbRunDirectly->setEnabled(false);
    } else {
        cbRunDirectly->setEnabled(true);
    }
    if (!OpenChipDescription()) {
        ReloadChipConfig();
        return;
    }
    // Must come before ReloadChipConfig, which reads the user's protect areas through chipSave;
    // with the old object still in place the previous model's areas would be applied.
    OpenChipSaveIni();
    ReloadChipConfig();
    if (isMultiFileBurn) {
        // Choosing two multi-file models in a row passes here twice; the unique connection keeps
        // one click from calling the slot twice.
        connect(tableView, &QTableView::clicked, this, &BurnDlgMcu::SlotClickedTableView, Qt::UniqueConnection);
        connect(tableView, &QTableView::doubleClicked, this, &BurnDlg::SlotBnDoubleClickedTableView,
                Qt::UniqueConnection);
    } else {
        disconnect(tableView, &QTableView::clicked, this, &BurnDlgMcu::SlotClickedTableView);
        disconnect(tableView, &QTableView::doubleClicked, this, &BurnDlg::SlotBnDoubleClickedTableView);
    }
    FitComboWidth(cbChipModel);
    FitComboWidth(cbDebugger);
}

// Finds the model's description file through the "path" group of the main configuration and opens
// it. True means the file exists and holds at least one key; a missing or empty file is reported
// to the user.
bool BurnDlgMcu::OpenChipDescription()
{
    if (mcuConfig == nullptr) {
        return false;
    }
    const QString model = CurrentModel();
    if (!IsSafeModelName(model)) {
        return false;
    }
    // All models whose name contains "auto" share the one entry "path/auto"; the test is
    // case-sensitive.
    const QString key = model.contains(QLatin1String("auto")) ? QStringLiteral("auto") : model;
    const QString relative = RelativePath(TextValue(mcuConfig.get(), QStringLiteral("path/") + key));
    const QString path = platform::JoinPath(McuDir(), relative);
    if (relative.isEmpty() || !QFileInfo(path).isFile()) {
        ShowBox(platform::PromptIcon::Information, nullptr, stringClass.information,
                stringClass.fileMissingChipInfo.arg(path));
        return false;
    }
    chipDescription = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // QSettings raises no error of its own here, so a file without a single key is taken as one
    // that could not be read.
    if (!chipDescription->allKeys().isEmpty()) {
        return true;
    }
    ShowBox(platform::PromptIcon::Information, nullptr, stringClass.information,
            stringClass.failedToReadChipInfo.arg(path));
    return false;
}

void BurnDlgMcu::OpenChipSaveIni()
{
    // For a model "X1" this is config/X1_save.ini. The file need not exist: QSettings then holds
    // no keys, LoadProtectAreaInfo passes over it, and it is created when protect areas are first
    // saved.
    const QString path =
        platform::JoinPath(McuDir(), QStringLiteral("config/") + CurrentModel().trimmed() + QStringLiteral("_save.ini"));
    chipSave = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void BurnDlgMcu::ReloadChipConfig()
{
    LoadChipDescription();
    QSettings* description = chipDescription.get();
    // Pairs each combo box with its group in the description. UART and USB are both filled from
    // "baudRate" but keep separate selections.
    const struct {
        QComboBox* combo;
        const char* group;
    } fills[] = {{cbTransferMethod, "transmissionMode"}, {cbBaudrateUart, "baudRate"}, {cbBaudrateUSB, "baudRate"},
                 {cbBaudrateCan, "canbaudRate"},         {cbRateSPI, "SPIBaudRate"},   {cbRateI2C, "I2CBaudRate"},
                 {cbFreq, "frequencies"},                {cbDebugger, "debugMode"}};
    // Without a description the boxes are only emptied, as FillComboFromIniGroup returns at once
    // on a null pointer.
    for (const auto& fill : fills) {
        fill.combo->clear();
        FillComboFromIniGroup(description, QLatin1String(fill.group), fill.combo, 10);
    }
    // The saved choices are list positions, so they can only be put back after the lists are
    // filled.
    RestoreUiSelections();
    SetReadEraseControlsEnabled(GetChipCode() != kAllInOneChip);
}

void BurnDlgMcu::LoadChipDescription()
{
    // Cleared before the null check, so that a model without a description does not keep the
    // previous model's loader, JTAG files or chip id addresses.
    loaderPath.clear();
    loaderAddress = 0;
    jtagTargetFiles = JtagTargetInfo();
    chipIdAddrInfo = ChipIdAddrInfo();
    QSettings* d = chipDescription.get();
    if (d == nullptr) {
        return;
    }
    const QString loader = RelativePath(TextValue(d, QStringLiteral("loaderInfo/path")));
    // An empty entry leaves loaderPath empty; joined regardless, it would name the configuration
    // folder.
    if (!loader.isEmpty()) {
        loaderPath = platform::JoinPath(McuDir(), loader);
    }
    loaderAddress = HexValue(d, QStringLiteral("loaderInfo/address"));
    sramAddrInfo.startAddress = HexValue(d, QStringLiteral("loaderInfo/sram_start_address"));
    sramAddrInfo.endAddress = HexValue(d, QStringLiteral("loaderInfo/sram_end_address"));
    targetAddress = HexValue(d, QStringLiteral("targetInfo/address"));
    mainStartAddress = HexValue(d, QStringLiteral("mainInfo/startAddress"));
    // The size is decimal and in KiB while the addresses around it are hexadecimal: "size=512"
    // means 512 * 1024 = 0x80000 bytes in MainAreaEnd.
    mainSizeKiB = DecValue(d, QStringLiteral("mainInfo/size"));
    infoStartAddress = HexValue(d, QStringLiteral("mainInfo/infoStartAddress"));
    isMultiFileBurn = d->value(QStringLiteral("mainInfo/isMultiFileBurn")).toBool();
    cpu1StartAddress = TextValue(d, QStringLiteral("mainInfo/cpu1StartAddress"));
    cpu2StartAddress = TextValue(d, QStringLiteral("mainInfo/cpu2StartAddress"));
    LoadJtagAndChipIdInfo();
}

void BurnDlgMcu::LoadJtagAndChipIdInfo()
{
    QSettings* d = chipDescription.get();
    // The names are kept as written in the file; BuildJtagTargetInfo puts the folders in front of
    // three of them when the controller is set up.
    jtagTargetFiles.targetFileJTAG = TextValue(d, QStringLiteral("JTAGInfo/targetFileJTAG"));
    jtagTargetFiles.targetFileSWD = TextValue(d, QStringLiteral("JTAGInfo/targetFileSWD"));
    jtagTargetFiles.targetFileInfoJTAG = TextValue(d, QStringLiteral("JTAGInfo/targetFileInfoJTAG"));
    jtagTargetFiles.targetFileInfoSWD = TextValue(d, QStringLiteral("JTAGInfo/targetFileInfoSWD"));
    jtagTargetFiles.targetTxtFile = TextValue(d, QStringLiteral("JTAGInfo/targetTxtFile"));
    jtagTargetFiles.targetElfFile = TextValue(d, QStringLiteral("JTAGInfo/targetElfFile"));
    jtagTargetFiles.targetInfoElfFile = TextValue(d, QStringLiteral("JTAGInfo/targetInfoElfFile"));
    chipIdAddrInfo.chipIdAddress = HexValue(d, QStringLiteral("parameterInfo/chipIdAddress"));
    chipIdAddrInfo.chipIdSize = DecValue(d, QStringLiteral("parameterInfo/chipIdSize"));
    const int base = static_cast<int>(DecValue(d, QStringLiteral("parameterInfo/eraseBaseNum")));
    // A missing, unreadable or zero entry becomes 1, so the burn is not handed an erase base of 0.
    eraseBaseNum = base > 0 ? base : 1;
    // The description's areas, then the user's: a save file with any key decides.
    LoadProtectAreaInfo(d);
    LoadProtectAreaInfo(chipSave.get());
    ApplyProtectAreas();
}

// Overwrites all four texts or none. A settings object that is null or has no keys leaves them
// alone; otherwise a key that is absent empties its text, so areas from two sources are not mixed.
bool BurnDlgMcu::LoadProtectAreaInfo(QSettings* settings)
{
    if (settings == nullptr || settings->allKeys().isEmpty()) {
        return false;
    }
    QString* texts[] = {&firstProtectAreaStartAddr, &firstProtectAreaEndAddr, &secondProtectAreaStartAddr,
                        &secondProtectAreaEndAddr};
    for (int i = 0; i < 4; ++i) {
        *texts[i] = TextValue(settings, QLatin1String(kProtectKeys[i])).trimmed();
    }
    return true;
}

void BurnDlgMcu::ApplyProtectAreas()
{
    // The start of the first area alone decides whether areas count as set; it drives both the
    // signal and the button.
    const bool set = !firstProtectAreaStartAddr.isEmpty();
    // The flag is up only while the signal is emitted, so a slot called directly by it can tell
    // this change from one made by the user.
    applyingProtectState = true;
    emit ProtectAreaStateChanged(set);
    applyingProtectState = false;
    pbProtectSetting->setVisible(set);
    // A listed image was split around the areas in force when it was loaded.
    ReloadListedFile();
}

void BurnDlgMcu::SlotSaveProtectAreaAddr(const QString& firstStart, const QString& firstEnd,
                                         const QString& secondStart, const QString& secondEnd)
{
    firstProtectAreaStartAddr = firstStart;
    firstProtectAreaEndAddr = firstEnd;
    secondProtectAreaStartAddr = secondStart;
    secondProtectAreaEndAddr = secondEnd;
    // Without an open save file the new areas still hold in memory, until the next description is
    // loaded. Empty texts are written too: the keys then exist, so cleared areas win over the
    // description's at the next load.
    if (chipSave != nullptr) {
        const QString texts[] = {firstStart, firstEnd, secondStart, secondEnd};
        for (int i = 0; i < 4; ++i) {
            chipSave->setValue(QLatin1String(kProtectKeys[i]), texts[i]);
        }
        chipSave->sync();
    }
    ReloadListedFile();
}

void BurnDlgMcu::SlotTransferMethodCurrentIndexChanged(const QString& /*text*/)
{
    if (!formReady || chipDescription == nullptr) {
        return;
    }
    // Everything is hidden first and only the chosen method's widgets are shown again, so no trace
    // of the earlier method is left. With no method selected all of them stay hidden.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             lbCom, cbCom, lbBaudrateUart, cbBaudrateUart, lbBaudrateUSB, cbBaudrateUSB, lbFreq, cbFreq, lbDebugger,
             cbDebugger, lbBaudrateCan, cbBaudrateCan, lbRateI2C, cbRateI2C, lbRateSPI, cbRateSPI}) {
        widget->setVisible(false);
    }
    const int method = GetTransferMethod();
    QList<QWidget*> shown;
    switch (method) {
    case kMcuUart:
        shown = {lbCom, cbCom, lbBaudrateUart, cbBaudrateUart};
        break;
    case kMcuUsb:
        shown = {lbBaudrateUSB, cbBaudrateUSB};
        break;
    case kMcuJtag:
    case kMcuSwd:
        shown = {lbFreq, cbFreq, lbDebugger, cbDebugger};
        break;
    case kMcuSpi:
        shown = {lbRateSPI, cbRateSPI};
        break;
    case kMcuI2c:
        shown = {lbRateI2C, cbRateI2C};
        break;
    case kMcuCan:
        shown = {lbBaudrateCan, cbBaudrateCan};
        break;
    default:
        return;
    }
    for (QWidget* widget : shown) {
        widget->setVisible(true);
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    glBurnConfig->getItemPosition(glBurnConfig->indexOf(shown.first()), &row, &column, &rowSpan, &columnSpan);
    // isHidden() reports the button's own flag. isVisible() would also be false while the window
    // itself is not yet on screen, and the button would then be lost by the move.
    const bool visible = !pbProtectSetting->isHidden();
    glBurnConfig->removeWidget(pbProtectSetting);
    // The button follows the row in use, next to the first widget shown: row 1 for UART, row 2 for
    // JTAG and SWD, row 3 for USB.
    glBurnConfig->addWidget(pbProtectSetting, row, 5);
    pbProtectSetting->setVisible(visible);
    glBurnConfig->update();
    // On this chip, methods other than JTAG, SWD and I2C leave the button as the last change set
    // it.
    if (GetChipCode() == kAllInOneChip) {
        if (method == kMcuJtag || method == kMcuSwd) {
            pbEraseAll->setEnabled(false);
        } else if (method == kMcuI2c) {
            pbEraseAll->setEnabled(true);
        }
    }
}

QString BurnDlgMcu::ChoicesFilePath(const QString& model) const
{
    return platform::JoinPath(McuDir(), QStringLiteral("temp/") + model + QStringLiteral("Config.ini"));
}

// Without a choices file the widgets keep what the fill gave them. Once the file exists, a missing
// key means the first entry or an unticked box.
void BurnDlgMcu::RestoreUiSelections()
{
    const QString model = CurrentModel();
    if (!IsSafeModelName(model) || !QFileInfo(ChoicesFilePath(model)).isFile()) {
        return;
    }
    QSettings choices(ChoicesFilePath(model), QSettings::IniFormat);
    // These are positions and not values, so reordering a group in the description changes what a
    // saved choice points at. A position past the end of the list leaves nothing selected.
    cbTransferMethod->setCurrentIndex(choices.value(QStringLiteral("config/transmissionMode"), 0).toInt());
    // The port is remembered by name, since its place in the list depends on which ports are
    // present.
    ComPortChoice::SelectExact(cbCom, choices.value(QStringLiteral("config/comboBox")).toString());
    cbBaudrateUart->setCurrentIndex(choices.value(QStringLiteral("config/baudRateList"), 0).toInt());
    cbBaudrateUSB->setCurrentIndex(choices.value(QStringLiteral("config/baudRateUsb"), 0).toInt());
    cbFreq->setCurrentIndex(choices.value(QStringLiteral("config/frequencies"), 0).toInt());
    cbDebugger->setCurrentIndex(choices.value(QStringLiteral("config/debugMode"), 0).toInt());
    cbBaudrateCan->setCurrentIndex(choices.value(QStringLiteral("config/canBaudRateList"), 0).toInt());
    cbRateI2C->setCurrentIndex(choices.value(QStringLiteral("config/I2CBaudRate"), 0).toInt());
    cbRateSPI->setCurrentIndex(choices.value(QStringLiteral("config/SPIBaudRate"), 0).toInt());
    cbReadBack->setChecked(choices.value(QStringLiteral("config/isCheck"), false).toBool());
    cbRunDirectly->setChecked(choices.value(QStringLiteral("config/isRun"), false).toBool());
}

// Writes only to a file that is already there: a model without one in temp is not remembered, and
// false is returned. The keys must stay the same as in RestoreUiSelections.
bool BurnDlgMcu::SaveUiSelections(const QString& model)
{
    if (!formReady || !IsSafeModelName(model) || !QFileInfo(ChoicesFilePath(model)).isFile()) {
        return false;
    }
    QSettings choices(ChoicesFilePath(model), QSettings::IniFormat);
    choices.setValue(QStringLiteral("config/transmissionMode"), cbTransferMethod->currentIndex());
    choices.setValue(QStringLiteral("config/comboBox"), cbCom->currentText());
    choices.setValue(QStringLiteral("config/baudRateList"), cbBaudrateUart->currentIndex());
    choices.setValue(QStringLiteral("config/baudRateUsb"), cbBaudrateUSB->currentIndex());
    choices.setValue(QStringLiteral("config/frequencies"), cbFreq->currentIndex());
    choices.setValue(QStringLiteral("config/debugMode"), cbDebugger->currentIndex());
    choices.setValue(QStringLiteral("config/canBaudRateList"), cbBaudrateCan->currentIndex());
    choices.setValue(QStringLiteral("config/I2CBaudRate"), cbRateI2C->currentIndex());
    choices.setValue(QStringLiteral("config/SPIBaudRate"), cbRateSPI->currentIndex());
    choices.setValue(QStringLiteral("config/isCheck"), cbReadBack->isChecked());
    choices.setValue(QStringLiteral("config/isRun"), cbRunDirectly->isChecked());
    choices.sync();
    return choices.status() == QSettings::NoError;
}

void BurnDlgMcu::SlotChangeChipModeByChipId(QString modelName, uint chipId)
{
    if (mcuConfig == nullptr || !formReady) {
        return;
    }
    QString name = modelName;
    // Lower-case hexadecimal without prefix, so 0x1A2B looks for the key "1a2b". The comparison is
    // case-sensitive, and a key written as "1A2B" would not match.
    const QString idKey = QString::number(chipId, 16);
    mcuConfig->beginGroup(QStringLiteral("chipIdToChipName"));
    const QStringList keys = mcuConfig->childKeys();
    mcuConfig->endGroup();
    for (const QString& key : keys) {
        if (key != idKey) {
            continue;
        }
        const QStringList names =
            TextValue(mcuConfig.get(), QStringLiteral("chipIdToChipName/") + key).split(QLatin1Char('|'));
        // One id may stand for several models, as in "A|B". With B selected the choice stays B;
        // with C selected it becomes A, the first name. An id that is not listed leaves the name
        // passed in.
        name = names.contains(CurrentModel()) ? CurrentModel() : names.first();
        break;
    }
    // Stored under the recognised model's name before the switch, so that RestoreUiSelections
    // brings back the transfer method and rates now on screen.
    SaveUiSelections(name);
    if (name != CurrentModel()) {
        SelectChipModelAndReopen(name);
    }
}

bool BurnDlgMcu::SelectChipModelAndReopen(const QString& name)
{
    const int index = cbChipModel->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    // The recognised model first, so the controller reopens with its chip code and settings.
    cbChipModel->setCurrentIndex(index);
    PushConnectConfig();
    if (burnCtrl != nullptr) {
        // PushConnectConfig does not carry the chip id addresses, so they are handed over
        // separately, as in SlotConnectBtnClicked.
        burnCtrl->SetChipIdAddrInfo(chipIdAddrInfo);
    }
    emit SignalSendMsgInBurnDlg(MSG_MCU_REOPEN, 0, 0);
    return true;
}

}  // namespace BurnDlg
