/*
 * Keeps a flash image in memory and copies it to a file. Changes take the mutex, check the range,
 * alter the bytes and mark them dirty; the save follows at once or, inside a batch, when the
 * outermost batch ends.
 */
#include "sim/flashmirror.h"

#include <QFile>
#include <QSaveFile>

namespace platform::sim {

// A negative size becomes 0. An existing file of another size is not loaded, and the save below
// replaces it with erased flash.
FlashMirror::FlashMirror(const QString& mirrorPath, qint64 size, bool keepExisting, char erasedByte)
    : path_(mirrorPath), flash_(int(qMax<qint64>(0, size)), erasedByte), erased_(erasedByte)
{
    if (keepExisting && !path_.isEmpty()) {
        QFile existing(path_);
        if (existing.open(QIODevice::ReadOnly) && existing.size() == size) {
            flash_ = existing.readAll();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    SaveLocked();
}

qint64 FlashMirror::Size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_.size();
}

bool FlashMirror::InRange(qint64 offset, qint64 length) const
{
    // Subtracting instead of adding offset and length avoids overflow. With 1024 bytes, offset
    // 1000 allows length 24 but not 25.
    return offset >= 0 && length >= 0 && offset <= flash_.size() && length <= flash_.size() - offset;
}

bool FlashMirror::Erase(qint64 offset, qint64 length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!InRange(offset, length)) {
        return false;
    }
    std::fill(flash_.begin() + offset, flash_.begin() + offset + length, erased_);
    dirty_ = true;
    // When this save fails the result is false, yet the bytes in memory are already erased.
    return batchDepth_ > 0 || SaveLocked();
}

bool FlashMirror::Program(qint64 offset, const QByteArray& bytes, bool overwrite)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!InRange(offset, bytes.size())) {
        return false;
    }
    char* target = flash_.data() + offset;
    for (int i = 0; i < bytes.size(); ++i) {
        // Stored 0xF0 programmed with 0x3C becomes 0x30.
        target[i] = overwrite ? bytes[i] : char(target[i] & bytes[i]);
    }
    dirty_ = true;
    return batchDepth_ > 0 || SaveLocked();
}

bool FlashMirror::EraseAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    flash_.fill(erased_);
    dirty_ = true;
    return batchDepth_ > 0 || SaveLocked();
}

QByteArray FlashMirror::Read(qint64 offset, qint64 length) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!InRange(offset, length)) {
        return QByteArray();
    }
    return flash_.mid(int(offset), int(length));
}

QByteArray FlashMirror::Contents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_;
}

bool FlashMirror::Save()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return SaveLocked();
}

void FlashMirror::BeginBatch()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++batchDepth_;
}

bool FlashMirror::EndBatch()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (batchDepth_ > 0) {
        --batchDepth_;
    }
    // Batches nest: going from depth 2 to 1 returns true without saving.
    return batchDepth_ > 0 || !dirty_ || SaveLocked();
}

// The caller must hold mutex_, which is not recursive. After a failure dirty_ stays set where it
// was, so a later EndBatch tries again.
bool FlashMirror::SaveLocked()
{
    if (path_.isEmpty()) {
        dirty_ = false;
        return true;
    }
    QSaveFile out(path_);
    // Until commit() renames the temporary file, the previous mirror stays in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(flash_) != flash_.size() || !out.commit()) {
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace platform::sim
