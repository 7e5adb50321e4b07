// Reading a flash range back into a file, erasing a range and erasing the whole main area, with the
// protect areas cut out of every erase.
#include "windows/mcu/burndlgmcu.h"

#include "engine/burnctrl.h"
#include "engine/messageids.h"
#include "windows/mcu/mcuranges.h"

#include <QLineEdit>
#include <memory>

namespace BurnDlg {
namespace {
// Bytes in one erase step: start and length of a range must both be multiples of it. It also turns
// the main area's size in KiB into bytes.
constexpr uint64_t kEraseUnit = 1024;

// The address field is hexadecimal without prefix, the size field decimal; text that does not parse
// gives 0.
uint64_t AddressField(const QLineEdit* edit)
{
    return edit->text().trimmed().toULongLong(nullptr, 16);
}

uint64_t SizeField(const QLineEdit* edit)
{
    return edit->text().trimmed().toULongLong(nullptr, 10);
}

QString Hex(uint64_t value)
{
    return QString::number(value, 16);
}
}  // namespace

void BurnDlgMcu::Inform(const QString& text)
{
    ShowBox(platform::PromptIcon::Information, nullptr, stringClass.information, text, {stringClass.ok});
}

void BurnDlgMcu::SlotBnClickedSelectTarget()
{
    if (!formReady) {
        return;
    }
    const QString path =
        platform::Prompt().SaveFileName(this, tr("Select File"), QString(), stringClass.burnFilesFilterBin, {});
    if (!path.isEmpty()) {
        leSelectTarget->setText(path);
    }
}

// Checks path, address and length, then hands the read to the controller's side as a message. The
// controls stay locked until SlotExportFinish or SlotExportFail ends the run.
void BurnDlgMcu::SlotBnClickedExport()
{
    if (!formReady) {
        return;
    }
    const QString target = leSelectTarget->text();
    if (target.isEmpty()) {
        Inform(tr("The file saving path cannot be empty."));
        return;
    }
    if (leAddr->text().isEmpty()) {
        Inform(tr("The read address cannot be empty."));
        return;
    }
    if (leSize->text().isEmpty()) {
        Inform(tr("The read length cannot be empty."));
        return;
    }
    // Both are kept in 64 bits until the range check is done; cut to 32 bits earlier, an oversized
    // entry could wrap into the main area.
    const uint64_t address = AddressField(leAddr);
    const uint64_t length = SizeField(leSize);
    if (!McuRanges::WithinArea(address, length, mainStartAddress, MainAreaEnd())) {
        SlotInsertPlainText(
            tr("The read address must not be less than 0x%1, and the maximum read address must not exceed 0x%2.")
                .arg(Hex(mainStartAddress), Hex(MainAreaEnd())));
        return;
    }
    if (burnCtrl == nullptr) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    auto request = std::make_unique<McuRangeRequest>();
    request->address = static_cast<uint32_t>(address);
    request->length = static_cast<uint32_t>(length);
    request->text = target;
    burnCtrl->SetMcuInfoStartAddress(infoStartAddress);
    burnCtrl->SetMainFlashInfo(MainArea());
    // release() gives up ownership: the request travels as a bare pointer inside the message and
    // is not freed here. The tag goes with it as the last argument.
    emit SignalSendMsgInBurnDlg(MSG_EXPORT, reinterpret_cast<WPARAM>(request.release()), kRangeRequestTag);
    runActive = true;
    SetControlsEnabled(false);
}

void BurnDlgMcu::SlotExportFinish()
{
    EndRun();
}

void BurnDlgMcu::SlotExportFail()
{
    EndRun();
}

void BurnDlgMcu::SlotBnClickedErase()
{
    if (!formReady) {
        return;
    }
    if (leAddr->text().isEmpty()) {
        Inform(tr("Erase address cannot be empty."));
        return;
    }
    if (leSize->text().isEmpty()) {
        Inform(tr("Erase length cannot be empty."));
        return;
    }
    const uint64_t address = AddressField(leAddr);
    const uint64_t length = SizeField(leSize);
    // Address 0x3000400 passes, 0x3000200 does not, as 0x200 is half a unit. Nothing is rounded,
    // so the user always learns that the range would have been different.
    if (address % kEraseUnit != 0) {
        Inform(tr("The start address must be a multiple of %1.").arg(kEraseUnit));
        return;
    }
    // "4096" is accepted as four units, "1000" is refused.
    if (length % kEraseUnit != 0) {
        Inform(tr("The erase size must be a multiple of %1.").arg(kEraseUnit));
        return;
    }
    // Done here because SendEraseRanges does not check the range itself; it relies on its callers
    // for that.
    if (!McuRanges::WithinArea(address, length, mainStartAddress, MainAreaEnd())) {
        Inform(tr("The erase address must not be less than 0x%1, and the maximum erase address must not exceed 0x%2.")
                   .arg(Hex(mainStartAddress), Hex(MainAreaEnd())));
        return;
    }
    SaveUiSelections(CurrentModel());
    SendEraseRanges(address, length);
}

void BurnDlgMcu::SlotEraseAllMemory()
{
    if (!formReady) {
        return;
    }
    // The choices are saved before the erase is sent, as for a single range. The range needs no
    // check, since it is the main area itself.
    SaveUiSelections(CurrentModel());
    SendEraseRanges(mainStartAddress, static_cast<uint64_t>(mainSizeKiB) * kEraseUnit);
}

// Sends one message for each piece of the range that lies outside the protect areas. One protected
// block in the middle gives two messages, one before and one after it. If nothing is left, nothing
// is sent. Unlike a burn or an export, this neither locks the controls nor sets runActive.
void BurnDlgMcu::SendEraseRanges(uint64_t start, uint64_t length)
{
    if (burnCtrl == nullptr) {
        ShowBox(platform::PromptIcon::Critical, this, stringClass.error, stringClass.busy, {stringClass.yes});
        return;
    }
    const QList<AddrRange> protect = McuRanges::ProtectRanges(firstProtectAreaStartAddr, firstProtectAreaEndAddr,
                                                              secondProtectAreaStartAddr, secondProtectAreaEndAddr);
    for (const McuRanges::Range64& gap : McuRanges::EraseGaps(start, length, protect)) {
        auto request = std::make_unique<McuRangeRequest>();
        request->address = static_cast<uint32_t>(gap.start);
        // The end is exclusive: a gap from 0x3000000 to 0x3000400 is 0x400 bytes long.
        request->length = static_cast<uint32_t>(gap.end - gap.start);
        // Each gap has its own request, and ownership leaves with release(); a request shared
        // between messages would have two holders.
        emit SignalSendMsgInBurnDlg(MSG_ERASE, reinterpret_cast<WPARAM>(request.release()), kRangeRequestTag);
    }
}

}  // namespace BurnDlg
