// The parameter dialog's actions: read, decode and show; collect, check, write and save.
#include "windows/mcu/paramsettingdlg.h"

#include "ui_paramsettingdlg.h"

#include "controllers/mcu/mcuparampacker.h"
#include "engine/burnctrl.h"
#include "foundation/stringclass.h"
#include "platform/prompt.h"
#include "windows/mcu/mainregion.h"
#include "windows/mcu/paramkeys.h"
#include "windows/mcu/paramrules.h"
#include "windows/mcu/paramsavetarget.h"

#include <QLineEdit>

namespace BurnDlg {

// ---- Reading --------------------------------------------------------------------------------------------

void ParamSettingDlg::SlotGetParameterInfoClicked()
{
    if (!burnCtrl) {
        return;
    }
    // Both values are handed over before the signal, so that whoever handles the read request
    // finds them already set.
    burnCtrl->SetTotalDigits(totalDigits);
    burnCtrl->SetParamStartAddress(paramStartAddress);
    emit SignalGetParameter();
}

// Copies one decoded record into protectionParam when the names match; an empty protection name
// means there is nothing to track. The readValue part is replaced on the first read or for
// kChipCodeRollback, otherwise later reads leave it as it was. The write checks and the lift
// question later judge protectionParam as a whole.
void ParamSettingDlg::UpdateProtectionFrom(const ParameterInfo& entry)
{
    if (protectionParam.name.isEmpty() || entry.name != protectionParam.name) {
        return;
    }
    protectionParam.value = entry.readValue;
    if (firstRead || chipCode == kChipCodeRollback) {
        protectionParam.readValue = entry.value;
    }
}

// Decodes the answer into parameterList, then brings protectionParam, areaLists, the table and the
// size field up to date, in that order.
void ParamSettingDlg::SlotSetParameterInfoList(const QByteArray& data)
{
    const int decoded = McuParamArea::Decode(data, parameterList, firstRead);
    // Decode returns how many records it filled, and the rest are not looked at: a result of 3
    // with 5 records visits indexes 0 to 2.
    for (int i = 0; i < decoded; ++i) {
        UpdateProtectionFrom(parameterList.at(i));
    }
    // Cleared only now because both Decode and UpdateProtectionFrom depend on it for this same
    // answer.
    firstRead = false;
    areaLists.insert(AreaPrefix(), parameterList);
    ShowValues();
    // isVisibleTo asks whether the field would show once the dialog does, so the test also works
    // while the dialog itself is hidden. The refresh follows ShowValues because it reads the
    // editors' text.
    if (ui->leMainRgnSize->isVisibleTo(this)) {
        RefreshRegionSize();
    }
}

// Decodes an area other than through the table: the records are built afresh from the chip
// description, where area "info7" uses the group "info7parameter". Only areaLists changes;
// parameterList, the editors and firstRead stay as they are. CheckAreaOrder and the size slot find
// a neighbouring area's bounds here, so the area text must be spelled like the keys they look up.
void ParamSettingDlg::SlotSetParameterInfoListString(const QByteArray& data, const QString& area)
{
    if (!chipDescription) {
        return;
    }
    QList<ParameterInfo> list = McuParamKeys::RecordsOfGroup(*chipDescription, area + QStringLiteral("parameter"));
    McuParamArea::Decode(data, list, firstRead);
    areaLists.insert(area, list);
}

// Each row shows the record it was built from, so names the display changes ("*", UTF-8) still match;
// rows without a record are passed over.
void ParamSettingDlg::ShowValues()
{
    QTableWidget* table = ui->parameterTable;
    bool complete = true;
    // Row 0 holds no value and is skipped, here and in CollectValues. rowRecords maps a table row
    // to its index in parameterList, with -1 standing for no record.
    for (int row = 1; row < table->rowCount(); ++row) {
        const int index = rowRecords.value(row, -1);
        if (index < 0 || index >= parameterList.size()) {
            continue;
        }
        auto* editor = qobject_cast<QLineEdit*>(table->cellWidget(row, 1));
        if (editor == nullptr) {
            emit SignalSetLog(tr("widget is null row: %1 valCol: %2.\n").arg(row).arg(1), false, QColor(Qt::red));
            // One missing editor withholds the success message but does not stop the loop, so the
            // remaining rows are still filled.
            complete = false;
            continue;
        }
        editor->setText(QString::number(parameterList.at(index).value, 16));
    }
    if (complete) {
        emit SignalSetLog(tr("Get parameter successfully.\n"), false, QColor(Qt::green));
    }
}

// ---- Collecting and checking ----------------------------------------------------------------------------

void ParamSettingDlg::CollectValues()
{
    QTableWidget* table = ui->parameterTable;
    for (int row = 1; row < table->rowCount(); ++row) {
        const int index = rowRecords.value(row, -1);
        auto* editor = qobject_cast<QLineEdit*>(table->cellWidget(row, 1));
        if (index < 0 || index >= parameterList.size() || editor == nullptr) {
            continue;
        }
        const uint32_t value = McuParamKeys::HexUnsigned(editor->text());
        ParameterInfo& record = parameterList[index];
        record.value = value;
        // protectionParam is a separate copy of its record and has to follow the edit, or the
        // protection checks would judge the old value.
        if (!protectionParam.name.isEmpty() && record.name == protectionParam.name) {
            protectionParam.value = value;
        }
    }
    // This runs after the table loop so the unlock entries receive the edited values. An entry
    // without a record of the same name keeps what it had.
    for (ParameterInfo& unlock : unlockList) {
        for (const ParameterInfo& record : parameterList) {
            if (record.name == unlock.name) {
                unlock.readValue = record.readValue;
                unlock.value = record.value;
            }
        }
    }
}

// Stops at the first failure, maximum before minimum, and reports it with the bound in
// hexadecimal: 255 appears as 0xff. It dereferences chipDescription, so callers must have checked
// that pointer, as both action slots do.
bool ParamSettingDlg::PassesBoundChecks()
{
    using McuParamRules::RuleFailure;
    RuleFailure failure = McuParamRules::CheckMaximum(*chipDescription, AreaPrefix(), parameterList);
    if (failure.Failed()) {
        Warn(tr("%1 cannot be greater than 0x%2.").arg(failure.name).arg(failure.bound, 0, 16));
        return false;
    }
    failure = McuParamRules::CheckMinimum(*chipDescription, AreaPrefix(), parameterList);
    if (failure.Failed()) {
        Warn(tr("%1 cannot be less than 0x%2.").arg(failure.name).arg(failure.bound, 0, 16));
        return false;
    }
    return true;
}

// Adds to the bound checks the comparison between parameters and the protection state. Saving to a
// file uses only PassesBoundChecks, so a set of values may be saved and still be refused for
// writing.
bool ParamSettingDlg::PassesWriteChecks()
{
    if (!PassesBoundChecks()) {
        return false;
    }
    if (const auto failure = McuParamRules::CheckCompare(*chipDescription, AreaPrefix(), parameterList);
        failure.Failed()) {
        Warn(tr("%1 cannot be greater than %2.").arg(failure.name, failure.other));
        return false;
    }
    if (McuParamRules::CheckProtectionState(protectionParam).Failed()) {
        Warn(tr("The chip is in protection state, please configure the deprotection parameters."));
        return false;
    }
    return true;
}

bool ParamSettingDlg::Ask(const QString& text)
{
    platform::PromptRequest request;
    request.icon = platform::PromptIcon::Question;
    request.title = tr("warning");
    request.text = text;
    // The answer is the index of the chosen button, so OK has to stay first: the comparison with 0
    // below depends on this order.
    request.buttons = QStringList{texts->ok, texts->cancel};
    request.defaultButton = 0;
    request.parent = this;
    return platform::Prompt().Message(request) == 0;
}

// Asks up to two independent questions, and a refusal of either one cancels the write. It reads
// protectionParam and parameterList, so CollectValues must have run.
bool ParamSettingDlg::ConfirmChanges()
{
    if (McuParamRules::LiftsProtection(protectionParam)) {
        QString note;
        const QString area = AreaPrefix();
        // info2 comes first in the unprotecting order and has no area before it, so it gets no
        // note. With "info7" both %1 marks in the note become info7.
        if (McuMainRegion::IsRegionChip(chipModelName) &&
            (area == QStringLiteral("info3") || area == QStringLiteral("info7") || area == QStringLiteral("info8"))) {
            note = tr("The current area is %1, the order of unprotecting is info2->info3->info7->info8. Please "
                      "unprotect the areas before %1 in sequence.")
                       .arg(area);
        }
        if (!Ask(tr("Lifting the protection will erase the contents of eflash in sequence. %1 Do you confirm to "
                    "lift the protection?")
                     .arg(note))) {
            return false;
        }
    }
    // The question is asked only when the first condition holds, because && stops at a false left
    // side.
    if (McuParamRules::ChangesConnectionAccess(parameterList, transferMethod) &&
        !Ask(tr("Turn off the read and write permissions of the current connection method. You may not be able "
                "to access the chip through this connection method. Do you want to continue setting up?"))) {
        return false;
    }
    return true;
}

// The image replaces its target whole: files the tool itself reads or keeps are never targets.
bool ParamSettingDlg::RefusesSaveTarget(const QString& path)
{
    // Without a chip description an empty name goes to ReservedFiles, and the check is still made
    // with the chip model name.
    const QString description = chipDescription ? chipDescription->fileName() : QString();
    if (!McuParamSaveTarget::IsReserved(path, McuParamSaveTarget::ReservedFiles(description, chipModelName))) {
        return false;
    }
    Warn(tr("%1 is a file the tool uses itself and cannot hold the parameters. Please choose another file.")
             .arg(path));
    return true;
}

// ---- Write and save -------------------------------------------------------------------------------------

void ParamSettingDlg::SlotSetParameterInfoClicked()
{
    if (!burnCtrl || !chipDescription) {
        return;
    }
    savePath = ui->parameterSavePath->text();
    if (savePath.isEmpty()) {
        Warn(tr("The save path cannot be empty."));
        return;
    }
    // The path is lowered first, so "DUMP.BIN" is accepted too. SlotParameterSave does not ask for
    // this ending.
    if (!savePath.toLower().contains(QStringLiteral(".bin"))) {
        Warn(tr("Please select bin file for storage."));
        return;
    }
    if (RefusesSaveTarget(savePath)) {
        return;
    }
    // The checks below read parameterList and protectionParam, not the editors, so the typed
    // values must be collected first.
    CollectValues();
    if (!PassesWriteChecks()) {
        return;
    }
    if (McuMainRegion::IsRegionChip(chipModelName) && !CheckAreaOrder(AreaPrefix())) {
        return;
    }
    if (!ConfirmChanges()) {
        return;
    }
    // The lock is judged on the records stored in areaLists, not on the edited parameterList, so a
    // lock value typed just now does not block the write that would set it.
    if (chipCode == kChipCodeRollback && McuParamRules::IsAreaLocked(areaLists.value(AreaPrefix()))) {
        Warn(tr("%1 is locked and cannot be written to.").arg(AreaPrefix()));
        return;
    }
    burnCtrl->SetChipModeName(chipModelName);
    burnCtrl->SetProtectionPara(protectionParam);
    // An empty combo box has index -1 and is sent as area 0.
    burnCtrl->SetInfoArea(ui->infoArea->currentIndex() < 0 ? 0 : ui->infoArea->currentData().toInt());
    burnCtrl->SetParameterInfoList(parameterList, unlockList, bufferList);
    burnCtrl->SetParameterSaveInfo(savePath, eraseBaseNum);
    burnCtrl->SetIsParameterReset(ui->cbParameterReset->isChecked());
    burnCtrl->SetParamStartAddress(paramStartAddress);
    // Emitted last, since the request carries no data itself and relies on the setters above.
    emit SignalSetParameter();
}

// Writes the edited values to a file without involving the controller, so only the chip
// description is required. Protection, area order and locks are not checked here.
void ParamSettingDlg::SlotParameterSave()
{
    if (!chipDescription) {
        return;
    }
    savePath = ui->parameterSavePath->text();
    if (savePath.isEmpty()) {
        Warn(tr("The save path cannot be empty."));
        return;
    }
    if (RefusesSaveTarget(savePath)) {
        return;
    }
    CollectValues();
    if (!PassesBoundChecks()) {
        return;
    }
    // Pack turns the records into an image using totalDigits, the same figure the read request
    // hands to the controller.
    if (!McuParamArea::WriteImageFile(savePath, McuParamArea::Pack(parameterList, totalDigits))) {
        Inform(texts->failedToOpenFileWrite.arg(savePath));
        return;
    }
    Inform(tr("Saved successfully."));
}

void ParamSettingDlg::Warn(const QString& text)
{
    platform::Warning(nullptr, texts->information, text);
}

void ParamSettingDlg::Inform(const QString& text)
{
    platform::Information(nullptr, texts->information, text);
}

}  // namespace BurnDlg
