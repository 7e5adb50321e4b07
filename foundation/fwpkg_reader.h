#pragma once
// Turns a chosen burn file into the list of images to burn: a firmware package (version 1 or 2), an
// encrypted package (decrypted into memory), or any other file as one plain image. Problems are shown
// as "warning" boxes through the prompt service; a failed check appends nothing.
#include "foundation/records.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The entry point of windows and the command line. `images` is appended to. When the file is an
// encrypted package, `useMemoryImage` becomes true and `memoryImage` receives the decrypted bytes
// (allocated with malloc; the caller releases them with free()).
void LoadBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                  bool& useMemoryImage, MemoryImage& memoryImage);

// LoadBurnFile for a burn that must not go on without a reason: the same outputs, and why the file
// gave no images (empty when it was read; a package without entries gives an empty list and no
// reason). A file named "*.fwpkg" that is no package, and a file beside a key file that cannot be
// decrypted, are refused rather than taken as one plain image.
QString LoadBurnFileWithReason(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                               bool& useMemoryImage, MemoryImage& memoryImage);

// The same parse for a package already held in memory; no decryption step.
void ParseBurnBuffer(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                     const MemoryImage& memoryImage);

// The dispatch step of LoadBurnFile; false when the file cannot be opened.
bool ParseBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName,
                   qint64 fileLength, bool& useMemoryImage, MemoryImage& memoryImage);

// Validate a package whose first bytes (as many as could be read, ideally up to the table end) are in
// `headerAndTable`, and append its entries for burning. True when the entries were appended.
bool CheckFwpkgV1(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                  QVector<BinFileInfo>& images);
bool CheckFwpkgV2(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                  QVector<BinFileInfo>& images, QString& packageName);

// CheckFwpkgV1 or CheckFwpkgV2 as the magic says, with the refusal text (empty when the entries were
// appended). Besides the layout and CRC checks, an image larger than its burn size is refused.
QString CheckFwpkgWithReason(const QByteArray& headerAndTable, quint64 fileLength, const QString& path,
                             QVector<BinFileInfo>& images, QString& packageName);

// Append the entries of a table without any check. forBurning: drop type 16 and put loaders (type 0)
// in front; otherwise every entry in table order. Entries beyond the given bytes are not read.
void ParseFwpkgEntriesV1(const QString& path, QVector<BinFileInfo>& images, const QByteArray& headerAndTable,
                         bool forBurning);
void ParseFwpkgEntriesV2(const QString& path, QVector<BinFileInfo>& images, const QByteArray& headerAndTable,
                         bool forBurning);

// One record for a whole plain file, burnt at address 0. Its burn size is 2 MiB, or the file's size when
// the file is larger (the MCU family: always the file's size).
void MakeSingleFileInfo(const QString& path, qint64 fileLength, QVector<BinFileInfo>& images);
