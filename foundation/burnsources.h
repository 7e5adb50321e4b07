#pragma once
// The bytes a burn sends, taken once as it begins: every file its images come from is read whole into
// memory, so a file rebuilt, replaced, truncated or deleted while the burn runs changes nothing the
// board gets, and a pass never leaves a flash that is half one package and half another.
//
// A firmware package is checked against the images it was listed with: it must still be a package
// whose CRC holds, and its entry table must still hold every listed image at the same place with the
// same size. A plain file must still hold every listed image's bytes. A source that fails either
// check changed since it was listed and is refused, with a text naming the file and why.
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
        Changed,     // a package whose table no longer lists the images where they were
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
