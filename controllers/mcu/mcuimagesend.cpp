#include "controllers/mcu/mcuimagesend.h"

#include "controllers/mcu/mcuaddress.h"
#include "controllers/mcu/mcuerase.h"

#include <QFileInfo>

#include <algorithm>

namespace mcu {

namespace {

constexpr int kLoaderType = 0;

}  // namespace

ImageSendPlan PlanImageSend(int fileType, uint32_t address, const SendSettings& s)
{
    ImageSendPlan plan;
    if (s.debugger && fileType == kLoaderType) {
        plan.send = ImageSend::Skipped;
    } else if (s.loaderChip) {
        plan.send = s.listHasLoader || s.debugger ? ImageSend::ByElf : ImageSend::BehindLoader;
    } else if (s.allInOne) {
        plan.send = ImageSend::AllInOne;
    } else if (s.debugger) {
        plan.send = ImageSend::ByElf;
    } else {
        plan.send = ImageSend::BootRom;
        plan.hostErases = !InSram(address, s.sram);
    }
    return plan;
}

bool HostEraseSpan(uint32_t start, qint64 length, int base, EraseSpan& span)
{
    if (length < 1) {
        return false;
    }
    const qint64 rounded = RoundedEraseLength(length, base);
    if (rounded < 0 || static_cast<qint64>(start) + rounded > (qint64(1) << 32)) {
        return false;
    }
    span.start = start;
    span.length = rounded;
    return true;
}

EntryProblem EntryBytesOf(const BinFileInfo& entry, qint64 fileLength, EntryBytes& bytes)
{
    uint32_t offset = 0;
    uint32_t size = 0;
    const bool sized = !entry.fileSize.trimmed().isEmpty();
    if ((!entry.fileIndex.trimmed().isEmpty() && !ParseNumberText(entry.fileIndex, offset)) ||
        (sized && !ParseNumberText(entry.fileSize, size))) {
        return EntryProblem::NotANumber;
    }
    bytes.offset = offset;
    if (offset == 0 && (!sized || size >= fileLength)) {
        bytes.length = fileLength;
    } else if (static_cast<qint64>(offset) + size > fileLength) {
        return EntryProblem::PastFileEnd;
    } else {
        bytes.length = size;
    }
    return EntryProblem::None;
}

bool ListHasLoader(const QVector<BinFileInfo>& images)
{
    return std::any_of(images.cbegin(), images.cend(),
                       [](const BinFileInfo& image) { return image.fileType == kLoaderType; });
}

bool SentRangeOf(const BinFileInfo& image, const SendSettings& settings, uint32_t& address, quint64& length)
{
    if (!ParseNumberText(image.burnAddr, address) ||
        PlanImageSend(image.fileType, address, settings).send == ImageSend::Skipped) {
        return false;
    }
    // What the burn takes of the file as it is now. An entry it cannot take (its file unreadable, its
    // numbers garbage, its range past the file's end) is refused before anything is sent: its listed
    // bytes are counted.
    length = FlashBytesOf(image).size;
    const QFileInfo file(image.filePath);
    EntryBytes bytes;
    if (file.isFile() && EntryBytesOf(image, file.size(), bytes) == EntryProblem::None) {
        length = static_cast<quint64>(bytes.length);
    }
    return true;
}

ImageFlashWork FlashWorkOf(const BinFileInfo& image, const SendSettings& settings)
{
    ImageFlashWork work = FlashBytesOf(image);
    uint32_t address = 0;
    if (!ParseNumberText(image.burnAddr, address)) {
        return work;  // the burn refuses the list before it sends anything
    }
    quint64 length = 0;
    if (!SentRangeOf(image, settings, address, length)) {
        return ImageFlashWork();  // skipped
    }
    work.address = address;
    work.size = length;
    const ImageSendPlan plan = PlanImageSend(image.fileType, address, settings);
    if (InSram(address, settings.sram)) {
        return KeptOutsideFlash(work.size);
    }
    EraseSpan span;
    if (plan.hostErases && HostEraseSpan(address, static_cast<qint64>(work.size), settings.eraseBase, span)) {
        work.EraseRange(span.start, static_cast<quint64>(span.length));
        work.eraseWhy = QStringLiteral("its length, rounded up to the model's erase unit");
    } else {
        // The other downloads erase what they write; an erase that cannot be made fails the burn before
        // the image is written.
        work.EraseRange(address, work.size);
    }
    return work;
}

BurnListRule BurnListRuleFor(const SendSettings& settings)
{
    BurnListRule rule;
    rule.plan = [settings](const QVector<BinFileInfo>& images) {
        SendSettings s = settings;
        s.listHasLoader = ListHasLoader(images);
        QVector<ImageFlashWork> work;
        work.reserve(images.size());
        for (const BinFileInfo& image : images) {
            work.append(FlashWorkOf(image, s));
        }
        return work;
    };
    // Over the boot ROM and the other links but a debugger, a loader entry is burnt like any image.
    rule.writtenTypes = settings.debugger ? QString() : QStringLiteral("0 (a loader) and every other");
    return rule;
}

}  // namespace mcu
