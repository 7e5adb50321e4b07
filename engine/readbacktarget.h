#pragma once
// Where the data of a read-back go: a file, written to a temporary beside it and put in place only
// once the transfer has finished (an earlier file of that name survives a failed read-back), or
// memory (the version area, which is decoded and not kept).
#include <QBuffer>
#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <memory>

class ReadBackTarget {
public:
    // Opens a new target file; false (with ErrorString) when it cannot be created.
    bool OpenFile(const QString& path);
    void OpenMemory();
    bool IsOpen() const { return file != nullptr || memory != nullptr; }
    bool Write(const char* data, qint64 length);
    // The file replaces any earlier one of its name; false when it could not be written.
    bool Commit();
    // Drops what was written; an earlier file of the name stays as it was.
    void Discard();
    // Everything written by the last transfer: the memory, or the committed file's content.
    QByteArray Content() const;
    QString Path() const { return path; }
    QString ErrorString() const { return error; }

private:
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<QBuffer> memory;
    QByteArray memoryData;
    QString path;
    QString error;
};
