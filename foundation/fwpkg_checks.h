#pragma once
// Checks on burn files that windows and controllers share before a burn.
#include "foundation/records.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

// True when every path exists; each missing one is appended to `missing`.
bool CheckFilesExist(const QStringList& paths, QStringList& missing);

// Whether a loader image (type 0) was built for `expectedType`: a 28-byte head at fileIndex whose bytes
// 24-27 give the offset of a 48-byte extension (0: none), whose byte 44 is the product type. A loader
// without an extension fits the types 0 and 66 only.
bool CheckFileProductType(const BinFileInfo& image, int expectedType);
// The same test on a loader whose image starts at `start` of `source` (open for reading): the file, or
// bytes a burn holds in memory.
bool CheckLoaderProductType(QIODevice& source, qint64 start, int expectedType);
