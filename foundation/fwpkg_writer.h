#pragma once
// Building a firmware package from the images of a file table, in the version of the source package.
#include "foundation/records.h"

#include <QByteArray>
#include <QString>

namespace fwpkg {
class OutputFile;
}

// Writes the package list (see CollectFwpkgSources) to `outputPath`. The file appears only when it is
// complete; an output that is the source package or one of the images is refused before anything is
// written, as are lists of more than 255 images or packages of 4 GiB or more, and lists whose flash
// images overlap (the warning names both and the range). Warnings name the file.
bool CreateFwpkg(const BinFileMap& tableImages, const QString& outputPath, const QString& sourcePath);

// True when the list fits the format: at most 255 images, sizes and the whole package below 4 GiB.
bool FwpkgListFits(const BinFileMap& packageList, bool isV2, quint64& totalSize);

// Renumbers fileIndex (decimal texts) to the images' positions in the new package.
void UpdateFileIndexes(BinFileMap& packageList, bool isV2);

// The header and entry table of a renumbered list, CRC included.
QByteArray WriteFwpkgEntries(const BinFileMap& packageList, bool isV2);
void WriteFwpkgHeader(QByteArray& headerAndTable, int count, bool isV2, quint32 totalSize);

// Copies each image from its original place (fileIndex, fileSize) to `package`, 16 zero bytes after each.
bool WriteFwpkgImages(const BinFileMap& packageList, fwpkg::OutputFile& package, const QString& packagePath);
