/*
 * Makes one chosen change to a file on disk and lists the changes for tests to walk through. Apply
 * does the work: each case either edits the existing file, replaces it by rename, or removes it,
 * and returns true only when its steps succeeded. A step that fails goes through Fail, which
 * records a test failure naming the path and gives back false.
 */
#include "common/packagechange.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>

namespace packagechange {

const QList<Case>& AllChanges()
{
    static const QList<Case> all{
        {Change::OverwrittenInPlace, "overwritten in place with other bytes"},
        {Change::ByteFlipped, "one byte flipped"},
        {Change::OtherPackageRenamedOver, "another package renamed over it"},
        {Change::Deleted, "deleted"},
        {Change::TruncatedTo1000, "truncated to 1000 bytes"},
    };
    return all;
}

const QList<Refusal>& ChangesRefusedAtTheStart()
{
    // The texts are parts of the refusal, not whole messages. ByteFlipped has no entry, so a test
    // that walks this list does not cover it.
    static const QList<Refusal> all{
        {Change::Deleted, "the file is gone."},
        {Change::TruncatedTo1000, "is shorter than"},
        {Change::OverwrittenInPlace, "has changed since it was loaded"},
        {Change::OtherPackageRenamedOver, "has changed since it was loaded"},
    };
    return all;
}

namespace {

// Returns false so that a caller can write "step || Fail(...)" and get both the report and the
// result.
bool Fail(const QString& path, const char* what)
{
    ADD_FAILURE() << "cannot " << what << " " << path.toStdString();
    return false;
}

}  // namespace

bool Apply(Change change, const QString& path, qint64 flipAt, const QByteArray& other)
{
    QFile file(path);
    switch (change) {
    case Change::OverwrittenInPlace: {
        if (!file.open(QIODevice::ReadWrite)) {
            return Fail(path, "open");
        }
        QByteArray bytes = file.readAll();
        for (int i = 0; i < bytes.size(); ++i) {
            // The mask runs from 0x5A to 0x60 and is never zero, so every byte changes while the
            // size stays the same.
            bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(0x5A + i % 7));
        }
        return (file.seek(0) && file.write(bytes) == bytes.size() && file.flush()) || Fail(path, "overwrite");
    }
    case Change::ByteFlipped: {
        if (!file.open(QIODevice::ReadWrite) || !file.seek(flipAt)) {
            return Fail(path, "open");
        }
        char byte = 0;
        // Reading the byte moved the position on by one; without seeking back, the inverted byte
        // would overwrite its neighbour.
        if (!file.getChar(&byte) || !file.seek(flipAt)) {
            return Fail(path, "read");
        }
        return (file.putChar(static_cast<char>(~byte)) && file.flush()) || Fail(path, "flip a byte of");
    }
    case Change::OtherPackageRenamedOver: {
        // Written beside the target so that the rename stays within one file system, where it can
        // replace the path in one step.
        const QString fresh = path + QStringLiteral(".new");
        QFile next(fresh);
        if (!next.open(QIODevice::WriteOnly | QIODevice::Truncate) || next.write(other) != other.size()) {
            return Fail(fresh, "write");
        }
        // Closing flushes the buffered bytes, so the new content is complete before it appears
        // under the path.
        next.close();
        // rename(2) replaces the path at once, as a build tool's final step does.
        return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0 ||
               Fail(path, "rename over");
    }
    case Change::Deleted:
        return file.remove() || Fail(path, "delete");
    case Change::TruncatedTo1000:
        // resize() would lengthen a shorter file, so the file must be over 1000 bytes for this to
        // cut it.
        return file.resize(1000) || Fail(path, "truncate");
    }
    return false;
}

}  // namespace packagechange
