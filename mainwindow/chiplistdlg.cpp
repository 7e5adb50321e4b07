/*
 * Offers the names in g_chipTypeTable, sorted, with the current chip preselected. OK emits
 * SignalChanceChipVersion just when the chosen name differs from the current chip's, then closes;
 * Cancel closes without a signal.
 */
#include "mainwindow/chiplistdlg.h"

#include "ui_chiplistdlg.h"

#include "foundation/chiptype.h"

#include <algorithm>

namespace BurnDlg {

ChangeChip::ChangeChip(QWidget* parent) : QWidget(parent), ui(std::make_unique<::Ui::ChangeChip>())
{
    ui->setupUi(this);
    setFixedSize(240, 110);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // Closing deletes the object, so it must be created with new, and a pointer kept past the
    // close dangles.
    setAttribute(Qt::WA_DeleteOnClose);

    QStringList names;
    for (const ChipTypeInfo& info : g_chipTypeTable) {
        names.append(info.chipName);
    }
    std::sort(names.begin(), names.end());
    ui->comboBoxChip->addItems(names);
    // Selected by text, because sorting has broken the link between position and table entry.
    ui->comboBoxChip->setCurrentText(ChipIdToName(g_currentChipTypeId));

    connect(ui->buttonOK, &QPushButton::clicked, this, &ChangeChip::SlotOKClick);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &ChangeChip::SlotCancelClick);
}

ChangeChip::~ChangeChip() = default;

MyComboBox* ChangeChip::ChipCombo() const
{
    return ui->comboBoxChip;
}

void ChangeChip::SlotOKClick()
{
    const QString chosen = ui->comboBoxChip->currentText();
    if (chosen != ChipIdToName(g_currentChipTypeId)) {
        emit SignalChanceChipVersion(chosen);
    }
    close();
}

void ChangeChip::SlotCancelClick()
{
    close();
}

}  // namespace BurnDlg
