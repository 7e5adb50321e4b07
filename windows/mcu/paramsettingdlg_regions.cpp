// The parameter dialog's main-region size field: region start and end derived from a size and the
// next region's start, and the check that a written region joins the next one.
#include "windows/mcu/paramsettingdlg.h"

#include "ui_paramsettingdlg.h"

#include "windows/mcu/mainregion.h"
#include "windows/mcu/paramkeys.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace BurnDlg {

// The editors are found by asking McuMainRegion about each parameter name rather than by fixed
// keys. If several names match, the last in map order counts, and a bound with no editor stays 0.
// The figures come from the editors' text, so they must be filled before this runs.
void ParamSettingDlg::RefreshRegionSize()
{
    uint32_t start = 0;
    uint32_t end = 0;
    for (auto it = valueEditors.cbegin(); it != valueEditors.cend(); ++it) {
        if (McuMainRegion::IsRegionStart(it.key())) {
            start = McuParamKeys::HexUnsigned(it.value()->text());
        }
        if (McuMainRegion::IsRegionEnd(it.key())) {
            end = McuParamKeys::HexUnsigned(it.value()->text());
        }
    }
    // Both bounds are inclusive, hence the plus one: start 0x1000 and end 0x1fff give 4096. The
    // size is shown in decimal, while the address fields are read as hexadecimal. The subtraction
    // is unsigned and wraps when the end lies below the start.
    ui->leMainRgnSize->setText(QString::number(end - start + 1U));
}

void ParamSettingDlg::SlotRgnSizeEditingFinished(const QString& text)
{
    const QString area = AreaPrefix();
    const QList<ParameterInfo> entries = areaLists.value(area);
    uint32_t end = 0;
    QLineEdit* startEditor = nullptr;
    QLineEdit* endEditor = nullptr;
    for (const ParameterInfo& entry : entries) {
        if (McuMainRegion::IsRegionStart(entry.name)) {
            if (QLineEdit* editor = valueEditors.value(entry.name)) {
                startEditor = editor;
            }
        }
        if (McuMainRegion::IsRegionEnd(entry.name)) {
            // The end comes from the record held for the area, not from the editor's text, so what
            // this slot wrote into the end editor earlier does not feed into the next layout.
            end = entry.value;
            if (QLineEdit* editor = valueEditors.value(entry.name)) {
                endEditor = editor;
            }
        }
    }
    const McuMainRegion::AreaLink* link = McuMainRegion::LinkOf(area);
    const uint32_t nextStart =
        link != nullptr ? McuMainRegion::LastValueContaining(areaLists.value(link->nextArea), link->nextStart) : 0;
    bool ok = false;
    uint32_t size = text.toUInt(&ok, 10);
    // An empty field, "0x10" or a number beyond 32 bits fails the decimal conversion and is laid
    // out as size 0.
    if (!ok) {
        size = 0;
    }
    const McuMainRegion::Layout layout = McuMainRegion::LayOut(end, link != nullptr, nextStart, size);
    if (layout.size != size) {
        // The corrected size is final; laying it out again would change nothing.
        const QSignalBlocker block(ui->leMainRgnSize);
        ui->leMainRgnSize->setText(QString::number(layout.size));
    }
    // Start and end are written as a pair or not at all, so a missing editor cannot leave one new
    // bound beside an old one.
    if (startEditor != nullptr && endEditor != nullptr) {
        startEditor->setText(QString::number(layout.start, 16));
        endEditor->setText(QString::number(layout.end, 16));
    }
}

bool ParamSettingDlg::CheckAreaOrder(const QString& area)
{
    const McuMainRegion::AreaLink* link = McuMainRegion::LinkOf(area);
    if (link == nullptr) {
        return true;
    }
    // The two sides come from different places: this area's end is what the editor shows now, the
    // next area's bounds are the records last stored in areaLists. A missing end editor counts as
    // 0.
    const QLineEdit* ownEndEditor = valueEditors.value(link->ownEnd);
    const uint32_t ownEnd = ownEndEditor != nullptr ? McuParamKeys::HexUnsigned(ownEndEditor->text()) : 0;
    const QList<ParameterInfo> next = areaLists.value(link->nextArea);
    switch (McuMainRegion::CheckOrder(ownEnd, McuMainRegion::LastValueContaining(next, link->nextStart),
                                      McuMainRegion::LastValueContaining(next, link->nextEnd))) {
    case McuMainRegion::Order::Joined:
        return true;
    case McuMainRegion::Order::NextUnset:
        Warn(tr("Please use in the order of INFO8->INFO7->INFO3->INFO2."));
        return false;
    case McuMainRegion::Order::Gap:
        break;
    }
    Warn(tr("IDH space needs to be continuous."));
    return false;
}

}  // namespace BurnDlg
