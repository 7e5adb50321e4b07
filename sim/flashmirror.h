#pragma once
// The flash of a simulated board, mirrored to a file so that a test (or a user) can read what was
// burnt after the process has ended. Every change rewrites the mirror through a temporary file and a
// rename, so a reader never sees half a flash. Thread-safe.
#include <QByteArray>
#include <QString>

#include <mutex>

namespace platform::sim {

class FlashMirror {
public:
    // `size` bytes of erased flash (`erasedByte`, 0xFF for NOR); an existing mirror file of the same
    // size is taken as the flash's contents when `keepExisting` holds. An empty path keeps no mirror.
    FlashMirror(const QString& mirrorPath, qint64 size, bool keepExisting = false, char erasedByte = '\xFF');

    qint64 Size() const;
    QString MirrorPath() const { return path_; }

    // False when the range leaves the flash; nothing changes then.
    bool Erase(qint64 offset, qint64 length);
    // NOR programming: a bit can only go from 1 to 0 (the stored byte becomes old & new); with
    // `overwrite` the bytes are stored as given (for media that erase implicitly).
    bool Program(qint64 offset, const QByteArray& bytes, bool overwrite = false);
    bool EraseAll();
    QByteArray Read(qint64 offset, qint64 length) const;
    QByteArray Contents() const;

    // Rewrites the mirror file now; false when it cannot be written. The mutating calls save by
    // themselves unless a batch is open.
    bool Save();
    // Holds the saves of many small writes until the batch ends (one rewrite for a whole image).
    void BeginBatch();
    bool EndBatch();

private:
    bool InRange(qint64 offset, qint64 length) const;
    bool SaveLocked();

    mutable std::mutex mutex_;
    QString path_;
    QByteArray flash_;
    char erased_;
    int batchDepth_ = 0;
    bool dirty_ = false;
};

}  // namespace platform::sim
