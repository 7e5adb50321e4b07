/*
 * Keeps the whole flash image in memory and moves it to and from a file. The constructor makes an
 * erased image, Load replaces it with the file's content, and EraseAll and Program change memory
 * only, so Save must follow for a change to last. Program does no range check; Contains is there
 * to be asked first.
 */
#include "fakeflash.h"

#include <QFile>

#include <cstdio>

namespace fakejlink {

FakeFlash::FakeFlash(const QString& file, uint32_t base, uint32_t size)
    : file_(file), base_(base), size_(size), bytes_(static_cast<int>(size), '\xFF')
{
}

void FakeFlash::Load()
{
    QFile file(file_);
    if (file.open(QIODevice::ReadOnly) && file.size() == static_cast<qint64>(size_)) {
        bytes_ = file.readAll();
    }
}

bool FakeFlash::Save(QString& error) const
{
    // A temporary file and a rename keep readers from seeing half a flash; a test double needs no
    // flush to the disk, which would slow every run on a busy machine.
    const QString temporary = file_ + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes_) != bytes_.size()) {
        error = file.errorString();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file_).constData()) != 0) {
        error = QStringLiteral("cannot rename %1").arg(temporary);
        return false;
    }
    return true;
}

// The sums are 64-bit so that they cannot wrap: 0xFFFFF000 plus 0x2000 would become 0x1000 in 32
// bits and seem to end low.
bool FakeFlash::Contains(uint32_t address, uint32_t length) const
{
    const uint64_t start = address;
    const uint64_t end = start + length;
    return start >= base_ && end <= static_cast<uint64_t>(base_) + size_;
}

void FakeFlash::EraseAll()
{
    bytes_.fill('\xFF');
}

void FakeFlash::Program(uint32_t address, const QByteArray& bytes)
{
    const uint32_t offset = address - base_;
    // Sectors count from the flash base. Offset 0x1800 with 0x1000 bytes erases 0x1000 up to
    // 0x3000; the minimum stops at the flash's end when its size is no multiple of a sector.
    const uint32_t first = offset / kSectorSize * kSectorSize;
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint32_t>(bytes.size());
    const uint64_t last = qMin<uint64_t>((end + kSectorSize - 1) / kSectorSize * kSectorSize, size_);
    for (uint64_t i = first; i < last; ++i) {
        bytes_[static_cast<int>(i)] = '\xFF';
    }
    std::copy(bytes.cbegin(), bytes.cend(), bytes_.begin() + offset);
}

}  // namespace fakejlink
