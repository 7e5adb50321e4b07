/*
 * Models the flash as one byte array whose length is the flash size, with an optional mirror file.
 * Erase and Program change memory only, so the caller must call Save afterwards to bring the
 * mirror up to date.
 */
#include "core/flash_memory.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace boardsim {

FlashMemory::FlashMemory(uint32_t base, qint64 size) : base_(base), data_(static_cast<int>(size), '\xFF') {}

bool FlashMemory::Contains(uint32_t address, qint64 length) const
{
    const qint64 offset = OffsetOf(address);
    // The sum is taken in 64 bits, so a range near the top of the 32-bit address space cannot
    // wrap. An address below the base gives a negative offset and fails.
    return offset >= 0 && length >= 0 && offset + length <= size();
}

void FlashMemory::EraseAll()
{
    data_.fill('\xFF');
}

qint64 FlashMemory::Erase(qint64 offset, qint64 length)
{
    const qint64 begin = qBound<qint64>(0, offset, size());
    // In a 4096-byte flash, offset 4000 with length 200 ends at 4096, and 96 is returned.
    const qint64 end = qBound<qint64>(begin, offset + length, size());
    std::fill(data_.begin() + begin, data_.begin() + end, '\xFF');
    return end - begin;
}

void FlashMemory::Program(qint64 offset, const QByteArray& bytes)
{
    // Only the tail is clipped below; the offset must already lie within the flash.
    char* dst = data_.data() + offset;
    const qint64 n = qMin<qint64>(bytes.size(), size() - offset);
    for (qint64 i = 0; i < n; ++i) {
        // Programming 0x3C over 0xF0 leaves 0x30.
        dst[i] = static_cast<char>(dst[i] & bytes[static_cast<int>(i)]);
    }
}

QByteArray FlashMemory::Read(qint64 offset, qint64 length) const
{
    return data_.mid(static_cast<int>(offset), static_cast<int>(length));
}

bool FlashMemory::AttachFile(const QString& path, bool adoptSize, QString* error)
{
    // Set before the existence test because Save writes to this path when the file is new.
    filePath_ = path;
    QFile file(path);
    if (!file.exists()) {
        return Save(error);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read flash file %1: %2").arg(path, file.errorString());
        return false;
    }
    if (adoptSize && (file.size() < kMinFlashSize || file.size() > kMaxFlashSize)) {
        *error = QStringLiteral("flash file %1 holds %2 bytes; a flash has %3 to %4")
                     .arg(path)
                     .arg(file.size())
                     .arg(kMinFlashSize)
                     .arg(kMaxFlashSize);
        return false;
    }
    if (!adoptSize && file.size() != size()) {
        *error = QStringLiteral("flash file %1 holds %2 bytes, the flash has %3")
                     .arg(path)
                     .arg(file.size())
                     .arg(size());
        return false;
    }
    data_ = file.readAll();
    return true;
}

bool FlashMemory::Save(QString* error)
{
    if (filePath_.isEmpty()) {
        return true;
    }
    // The previous mirror stays in place until commit succeeds, so a reader does not meet a
    // half-written file.
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data_) != data_.size() || !file.commit()) {
        *error = QStringLiteral("cannot write flash file %1: %2").arg(filePath_, file.errorString());
        return false;
    }
    return true;
}

}  // namespace boardsim
