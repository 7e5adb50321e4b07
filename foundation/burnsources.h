#pragma once
// The bytes a burn sends, taken once as it begins: every file its images come from is read whole into
// memory, so a file rebuilt, replaced, truncated or deleted while the burn runs changes nothing the
// board gets, and a pass never leaves a flash that is half one package and half another.
//
// A source must still be what its images were listed from (BinFileInfo::listedFrom): a package whose
// CRC holds and whose table still has each listed image's entry in its place, saying the same name,
// offset, size, address, burn size and type; a plain file listed whole still of the length it had. A
// package rebuilt with the same table is taken with its new bytes. A source that fails the check
// changed since it was listed and is refused, with a text naming the file and why: a burn sends the
// version it was checked with or nothing.
#include "foundation/records.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

class BurnSources {
public:
    enum class Failure {
        None,
        Gone,        // the file does not exist (deleted, moved, its share gone)
        Unreadable,  // it exists but cannot be opened or read through
        Short,       // it ends before a listed image does
        Changed,     // a package whose table no longer lists the images as they were, a plain file resized
        TooLarge,    // larger than the program can hold (kLargestFile)
    };

    // The largest file the program takes: it holds a file it burns whole in memory, in one block, and
    // one block holds just under 2 GiB.
    static constexpr qint64 kLargestFile = 0x7FFFF000;
    // Why a file of `size` bytes, named as `shown`, cannot be burnt for its size; empty when it can.
    static QString TooLargeText(const QString& shown, qint64 size);

    // Reads the sources of `images` (entries with an empty path are left out). On failure nothing is
    // kept, and `error` says which file and why, in the user's words.
    bool Take(const QMap<int, BinFileInfo>& images, QString& error);
    void Clear();
    bool IsEmpty() const { return sources.isEmpty(); }
    Failure LastFailure() const { return lastFailure; }

    // The whole content of `path` as taken; null when it was not taken.
    const QByteArray* Source(const QString& path) const;
    // The image's bytes, [fileIndex, fileIndex + fileSize) of its source, sharing the snapshot's memory:
    // valid while this object lives and is not taken again. Empty when its source was not taken.
    QByteArray ImageBytes(const BinFileInfo& image) const;

    // Reads one file whole; false with the failure and a user text.
    static bool ReadWhole(const QString& path, QByteArray& bytes, Failure& failure, QString& error);
    // Whether `bytes` still hold `listed` (images of one source) as they were listed; false with the
    // failure and a user text naming `path`.
    static bool StillHolds(const QString& path, const QByteArray& bytes, const QList<BinFileInfo>& listed,
                           Failure& failure, QString& error);

private:
    QHash<QString, QByteArray> sources;  // keyed by the path as listed
    Failure lastFailure = Failure::None;
};
