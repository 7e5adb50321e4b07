#pragma once
// Where the data of a read-back go: a file, or memory (the version area, which is decoded and not kept).
//
// What a read-back does with an existing target follows what the target is:
// - a regular file is replaced only once the transfer has finished, by a temporary written beside it
//   (an earlier file of that name survives a failed read-back), and keeps its mode; one whose mode
//   allows no writing (0444) is refused before the board is asked, since its owner wants it kept;
// - anything else (a character device, a pipe) is written in place, never replaced: it is opened
//   without being created or truncated, and its write errors fail the read-back with their reason;
// - a symbolic link stays a link: what it points to is the target.
// The data come either through Write() or, for a burn library that writes a file of its own, in
// LibraryFile(), which Commit() puts in place the same way.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>
#include <memory>

class ReadBackTarget {
public:
    // Why `path` cannot take a read-back (a read-only file, a folder, a device or pipe this user may not
    // write), naming it; empty when it can. Asks nothing of the board and changes nothing on disk.
    static QString Refusal(const QString& path);

    // Opens the target for data given to Write(); false (with ErrorString) when it cannot take them.
    bool OpenFile(const QString& path);
    // Opens the target for data a library writes into LibraryFile(); false (with ErrorString) when it
    // cannot take them.
    bool OpenForLibrary(const QString& path);
    // The file the library is to write: a temporary beside a regular target, in the system's temporary
    // folder for one written in place.
    QString LibraryFile() const;
    void OpenMemory();
    bool IsOpen() const { return saveFile != nullptr || inPlace != nullptr || memory != nullptr; }
    bool Write(const char* data, qint64 length);
    // Puts the data in place; false (with ErrorString) when they could not be written.
    bool Commit();
    // Drops what was written; an earlier regular file of the name stays as it was.
    void Discard();
    // Everything written by the last transfer: the memory, or the committed regular file's content.
    QByteArray Content() const;
    QString Path() const { return path; }
    // A sentence naming the target and the reason.
    QString ErrorString() const { return error; }

private:
    // Forgets the last target and takes `target`; false (with ErrorString) when it is refused.
    bool Begin(const QString& target);
    bool OpenInPlace();
    bool CopyLibraryFileInPlace();
    bool ReplaceWithLibraryFile();
    void Fail(const QString& reason);

    std::unique_ptr<QSaveFile> saveFile;        // a regular target, written through Write()
    std::unique_ptr<QFile> inPlace;             // a device or pipe, written where it is
    std::unique_ptr<QTemporaryFile> libraryFile;
    std::unique_ptr<QBuffer> memory;
    QByteArray memoryData;
    QString path;
    QString replaced;  // the regular file the library's file replaces: the target, its links followed
    QString error;
};
