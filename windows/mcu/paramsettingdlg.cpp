// The parameter dialog's window, the table built from the chip description, the info areas and the
// save path.
#include "windows/mcu/paramsettingdlg.h"

#include "ui_paramsettingdlg.h"

#include "controllers/mcu/mcuparampacker.h"
#include "engine/burnctrl.h"
#include "foundation/stringclass.h"
#include "platform/prompt.h"
#include "windows/mcu/mainregion.h"
#include "windows/mcu/paramkeys.h"
#include "windows/mcu/paramsavetarget.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <algorithm>

namespace BurnDlg {

namespace {

// Column 0 holds the row title, which leaves two columns for the cells of a description value.
constexpr int kColumnCount = 3;
// Four bytes make 32 bits, the width of the uint32_t that holds an unlock value.
constexpr int kMaxUnlockBytes = 4;
const QString kEditorCell = QStringLiteral("lineEdit16");
// A value containing this gets no table row, though its record is still kept.
const QString kHiddenCell = QStringLiteral("hide-");

}  // namespace

ParamSettingDlg::ParamSettingDlg(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::ParamSettingDlg>()), texts(new MyStringClass::StringClass(this))
{
    ui->setupUi(this);
    QTableWidget* table = ui->parameterTable;
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMouseTracking(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->hide();
    table->setRowCount(0);
    table->setColumnCount(kColumnCount);
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeRowsToContents();
    table->resizeColumnsToContents();

    connect(ui->pbRead, &QPushButton::clicked, this, &ParamSettingDlg::SlotGetParameterInfoClicked);
    connect(ui->pbWrite, &QPushButton::clicked, this, &ParamSettingDlg::SlotSetParameterInfoClicked);
    connect(ui->parameterSave, &QPushButton::clicked, this, &ParamSettingDlg::SlotParameterSave);
    connect(ui->parameterSavePathBut, &QPushButton::clicked, this, &ParamSettingDlg::SlotParameterSavePathButClicked);
    // textEdited fires only for typing, not for setText. Loading a group can therefore put the
    // description's path in the field without overwriting the remembered one.
    connect(ui->parameterSavePath, &QLineEdit::textEdited, this, &ParamSettingDlg::SlotParameterSavePathTextChange);
    connect(ui->infoArea, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { SlotSetInfoAreaValue(ui->infoArea->currentText()); });
    connect(ui->leMainRgnSize, &QLineEdit::textChanged, this, &ParamSettingDlg::SlotRgnSizeEditingFinished);
}

ParamSettingDlg::~ParamSettingDlg()
{
    // An attached spacer belongs to the layout and is deleted with it. Once removed from the
    // layout it has no other owner, so it is deleted here.
    if (!spacerAttached) {
        delete ui->infoAreaSpacer;
    }
}

void ParamSettingDlg::SetBurnCtrl(BurnCtrl* controller)
{
    burnCtrl = controller;
}

void ParamSettingDlg::SetSettings(QSettings* description)
{
    chipDescription = description;
}

// Taken from the list rather than from currentArea, because a switch loads its groups before
// currentArea is updated. An empty list gives an empty prefix, hence the unprefixed groups.
QString ParamSettingDlg::AreaPrefix() const
{
    return ui->infoArea->currentText();
}

// ---- Info areas ---------------------------------------------------------------------------------------

void ParamSettingDlg::SetInfoPartVisible(bool show)
{
    for (QWidget* w : {static_cast<QWidget*>(ui->infoAreaLabel), static_cast<QWidget*>(ui->infoArea),
                       static_cast<QWidget*>(ui->mainRgnSize), static_cast<QWidget*>(ui->leMainRgnSize),
                       static_cast<QWidget*>(ui->lbK)}) {
        w->setVisible(show);
    }
    if (burnCtrl) {
        burnCtrl->SetIsInfoPart(show);
    }
    AttachInfoAreaSpacer(show);
    if (show) {
        FillInfoAreaCombo();
    } else {
        // A chip without info areas reads the unprefixed groups; a list left from an earlier chip
        // would make them the wrong area's.
        const QSignalBlocker block(ui->infoArea);
        ui->infoArea->clear();
        currentArea.clear();
    }
    // Must come last: the loop above shows the size row along with the area row, and this hides it
    // again where the model or area has none.
    UpdateRegionWidgets();
}

void ParamSettingDlg::AttachInfoAreaSpacer(bool attach)
{
    // Keeps spacerAttached in step with the layout, so the spacer is not added twice and the
    // destructor knows who owns it.
    if (attach == spacerAttached) {
        return;
    }
    if (attach) {
        ui->infoAreaLayout->addItem(ui->infoAreaSpacer);
    } else {
        ui->infoAreaLayout->removeItem(ui->infoAreaSpacer);
    }
    spacerAttached = attach;
}

// The list is filled with its signals held back, so that neither the emptied list nor a passing
// first entry counts as a switch (a read of one area would else be decoded into another); then the
// area shown is loaded once, as a fresh switch.
void ParamSettingDlg::FillInfoAreaCombo()
{
    if (!chipDescription) {
        return;
    }
    {
        const QSignalBlocker block(ui->infoArea);
        ui->infoArea->clear();
        // A key "0-Main" with value "2" gives the entry "Main" carrying the number 2. The order is
        // by character, so "10-X" comes before "2-Y".
        for (const QString& key : McuParamKeys::SortedChildKeys(*chipDescription, QStringLiteral("infoPart"))) {
            const QString value = McuParamKeys::ReadText(*chipDescription, QStringLiteral("infoPart/") + key);
            ui->infoArea->addItem(McuParamKeys::AfterFirstDash(key), McuParamKeys::Decimal(value));
        }
    }
    // Without this, a new chip whose first area has the same name as the old one would be taken as
    // no change, and its data would not be loaded.
    currentArea.clear();
    SlotSetInfoAreaValue(ui->infoArea->currentText());
}

// Loads everything that belongs to an area, then reads it from the chip when connected. Nothing
// happens when the area is already current, which keeps a repeated signal from throwing away
// edited values.
void ParamSettingDlg::SlotSetInfoAreaValue(const QString& area)
{
    if (!chipDescription || area.isEmpty() || currentArea == ui->infoArea->currentText() || area == currentArea) {
        return;
    }
    parameterList.clear();
    firstRead = true;
    LoadAreaAddresses(area);
    LoadProtectionParam(area);
    // Has to run before the enable values, since it replaces the records that they are written
    // into.
    LoadParameterGroup(QStringLiteral("parameter"));
    LoadEnableValues(QStringLiteral("parameterEnableValue"));
    LoadUnlockList();
    currentArea = ui->infoArea->currentText();
    UpdateRegionWidgets();
    // Follows the group load, which put the description's own path in the field; the remembered
    // path takes its place here.
    ShowSavePath();
    // The read comes last because the address, the records and the current area must already be
    // those of the new area when its data arrives.
    if (connected) {
        SlotGetParameterInfoClicked();
    }
}

void ParamSettingDlg::SetChipModelName(const QString& name)
{
    chipModelName = name;
    // The window names the model after the table is built: the region editors and the size row
    // follow the model now rather than at the next area switch.
    UpdateRegionWidgets();
    for (auto it = valueEditors.cbegin(); it != valueEditors.cend(); ++it) {
        it.value()->setReadOnly(McuMainRegion::IsRegionEditorReadOnly(chipModelName, it.key()));
    }
}

void ParamSettingDlg::UpdateRegionWidgets()
{
    const bool sizeRow = McuMainRegion::HasSizeRow(chipModelName, currentArea);
    ui->mainRgnSize->setVisible(sizeRow);
    ui->leMainRgnSize->setVisible(sizeRow);
    ui->lbK->setVisible(sizeRow);
}

// Address and bit count are worked out from the description for each area, since parameterList and
// totalDigits describe only the area on screen. The area name goes along so that the answer can be
// matched to it.
void ParamSettingDlg::RequestInfoAreaParameters()
{
    if (!chipDescription) {
        return;
    }
    for (int i = 0; i < ui->infoArea->count(); ++i) {
        const QString area = ui->infoArea->itemText(i);
        const uint32_t address = McuParamKeys::HexUnsigned(
            McuParamKeys::ReadText(*chipDescription, area + QStringLiteral("parameterInfo/parameterStartAddress")));
        const int bits = McuParamArea::TotalBits(
            McuParamKeys::RecordsOfGroup(*chipDescription, area + QStringLiteral("parameter")));
        if (connected) {
            emit SignalGetParameter(address, area, bits);
        }
    }
}

// ---- Loading from the description ---------------------------------------------------------------------

void ParamSettingDlg::LoadParameterGroup(const QString& suffix)
{
    if (!chipDescription) {
        return;
    }
    const QString group = AreaPrefix() + suffix;
    ClearTable();
    // BuildTable adds to both the total and the list, so they start empty; otherwise a second load
    // would count the fields twice.
    totalDigits = 0;
    parameterList.clear();
    BuildTable(group);
    ui->parameterTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->parameterTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->parameterTable->horizontalHeader()->setStretchLastSection(true);
    ui->parameterSavePath->setText(
        McuParamKeys::ReadText(*chipDescription, QStringLiteral("config/parameterSavePath")));
    // Fresh records hold no chip values: the next read of the area is its first.
    firstRead = true;
}

// The editor map holds plain pointers to widgets the table owns. It is emptied before the rows go,
// so that no entry outlives its widget.
void ParamSettingDlg::ClearTable()
{
    valueEditors.clear();
    rowRecords.clear();
    ui->parameterTable->clearContents();
    ui->parameterTable->setRowCount(0);
}

void ParamSettingDlg::BuildTable(const QString& group)
{
    valueEditors.clear();
    rowRecords.clear();
    QTableWidget* table = ui->parameterTable;
    for (const QString& key : McuParamKeys::SortedChildKeys(*chipDescription, group)) {
        const QString cellText = McuParamKeys::ReadText(*chipDescription, group + QLatin1Char('/') + key);
        ParameterInfo record;
        int recordIndex = -1;
        if (McuParamKeys::ParseParameterKey(key, &record)) {
            // Hidden fields are counted and recorded before the row is skipped, because they still
            // take up bits in the area. Leaving them out would shift the fields that follow.
            totalDigits += record.bitWidth;
            parameterList.append(record);
            recordIndex = parameterList.size() - 1;
        }
        if (cellText.contains(kHiddenCell)) {
            continue;
        }
        const int row = table->rowCount();
        table->insertRow(row);
        // Appended exactly once per inserted row, so the position in rowRecords equals the table
        // row. A key that holds no parameter gets -1.
        rowRecords.append(recordIndex);
        table->setItem(row, 0, new QTableWidgetItem(McuParamKeys::DisplayText(McuParamKeys::RowTitle(key))));
        const QStringList cells = cellText.split(QLatin1Char('-'));
        // A value "lineEdit16-hex" puts an editor in column 1 and the text "hex" in column 2.
        // Further pieces have no column and are dropped.
        for (int i = 0; i < cells.size() && i + 1 < kColumnCount; ++i) {
            if (cells.at(i).contains(kEditorCell)) {
                table->setCellWidget(row, i + 1, MakeValueEditor(record));
            } else {
                table->setItem(row, i + 1, new QTableWidgetItem(McuParamKeys::DisplayText(cells.at(i))));
            }
        }
    }
}

QLineEdit* ParamSettingDlg::MakeValueEditor(const ParameterInfo& record)
{
    auto* editor = new QLineEdit;
    editor->setStyleSheet(QStringLiteral("border-width: 0; border-style: outset"));
    // Shown in hex without a prefix: 255 appears as "ff".
    editor->setText(QString::number(record.value, 16));
    editor->setReadOnly(McuMainRegion::IsRegionEditorReadOnly(chipModelName, record.name));
    // Keyed by record name so that SetChipModelName can set the read-only state again when the
    // model changes. The table takes ownership once the caller places the editor in a cell.
    valueEditors.insert(record.name, editor);
    return editor;
}

void ParamSettingDlg::LoadEnableValues(const QString& suffix)
{
    if (!chipDescription) {
        return;
    }
    const QString group = AreaPrefix() + suffix;
    const QStringList keys = McuParamKeys::SortedChildKeys(*chipDescription, group);
    // Records without a key in the group keep the enable value they had. The names must match
    // exactly, including case.
    for (ParameterInfo& record : parameterList) {
        if (keys.contains(record.name)) {
            record.enableValue = McuParamKeys::HexSigned(
                McuParamKeys::ReadText(*chipDescription, group + QLatin1Char('/') + record.name));
        }
    }
}

// Gathers every key containing the area's unlock marker. For "MainUnlock/0-KEY:2" with value
// "1234", the record is named KEY, is 16 bits wide and holds 1234 hex as both read and enable
// value.
void ParamSettingDlg::LoadUnlockList()
{
    if (!chipDescription) {
        return;
    }
    unlockList.clear();
    const QString marker = AreaPrefix() + QStringLiteral("Unlock");
    for (const QString& key : McuParamKeys::SortedAllKeys(*chipDescription)) {
        if (!key.contains(marker)) {
            continue;
        }
        const uint32_t value = McuParamKeys::HexUnsigned(McuParamKeys::ReadText(*chipDescription, key));
        const QString text = McuParamKeys::AfterFirstDash(key);
        ParameterInfo record;
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            record.name = text.left(colon);
            // A byte count of 6 is cut to 4, giving 32 bits; text that is not a number gives 0
            // bits.
            const int bytes = std::clamp(McuParamKeys::Decimal(text.mid(colon + 1)), 0, kMaxUnlockBytes);
            record.bitWidth = 8 * bytes;
            record.readValue = value;
            record.enableValue = static_cast<int>(value);
        }
        // A key without a colon still adds a record, left at its defaults.
        unlockList.append(record);
    }
}

void ParamSettingDlg::LoadAreaAddresses(const QString& area)
{
    if (!chipDescription) {
        return;
    }
    const QString prefix = area.isEmpty() ? AreaPrefix() : area;
    paramStartAddress = McuParamKeys::HexUnsigned(
        McuParamKeys::ReadText(*chipDescription, prefix + QStringLiteral("parameterInfo/parameterStartAddress")));
    // The erase base comes from the unprefixed group, so it is the same for all areas, unlike the
    // start address.
    const int base = McuParamKeys::Decimal(
        McuParamKeys::ReadText(*chipDescription, QStringLiteral("parameterInfo/eraseBaseNum")));
    // A missing, unreadable, zero or negative number becomes 1, so the erase base is at least 1.
    eraseBaseNum = base > 0 ? static_cast<uint32_t>(base) : 1U;
}

void ParamSettingDlg::LoadProtectionParam(const QString& area)
{
    if (!chipDescription) {
        return;
    }
    const QString prefix = area.isEmpty() ? AreaPrefix() : area;
    const QString text = McuParamKeys::ReadText(
        *chipDescription, prefix + QStringLiteral("parameterInfo/flashProtectionName"));
    // NAME-ENABLE; a text without its enable value names no usable protection and is passed over.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (text.isEmpty() || parts.size() < 2) {
        return;
    }
    // "RDP-aa" gives the name RDP and the enable value aa hex (170). Only these two fields are
    // set; the read and edited values are left as they are.
    protectionParam.name = parts.at(0);
    protectionParam.enableValue = McuParamKeys::HexSigned(parts.at(1));
}

// ---- Save path ------------------------------------------------------------------------------------------

void ParamSettingDlg::ShowSavePath()
{
    // The default is chosen, and its folder created, only while no path is remembered. A field the
    // user has emptied therefore returns to the default at the next call.
    if (rememberedSavePath.isEmpty()) {
        const QString path = McuParamSaveTarget::DefaultPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        rememberedSavePath = path;
    }
    ui->parameterSavePath->setText(rememberedSavePath);
}

void ParamSettingDlg::SlotParameterSavePathButClicked()
{
    const QString path = platform::Prompt().OpenFileName(this, tr("bin file"), ui->parameterSavePath->text(),
                                                         tr("bin File(*.bin)"));
    // A cancelled dialog returns an empty path and leaves the current choice alone.
    if (!path.isEmpty()) {
        ui->parameterSavePath->setText(path);
        // Stored explicitly, because setText does not trigger the textEdited slot that remembers
        // typed paths.
        rememberedSavePath = path;
    }
}

void ParamSettingDlg::SlotParameterSavePathTextChange(const QString& text)
{
    rememberedSavePath = text;
}

}  // namespace BurnDlg
