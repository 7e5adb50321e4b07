#pragma once
// The list of images a new package (or a split) is made of: the source package's entries of types 28
// and 29, then the table images, then the source package's entries of type 16.
#include "foundation/records.h"

#include <QString>

// `isV2` comes in true and is cleared when the source is a version-1 package. A source that is no
// package contributes no entries; a package whose table runs past its end is refused with a warning.
bool CollectFwpkgSources(const BinFileMap& tableImages, BinFileMap& packageList, bool& isV2,
                         const QString& sourcePath);

// The name an image gets in a package and when split: its fileName, else the file-name part of its path.
QString FwpkgEntryName(const BinFileInfo& image);

// True when `path` names the source package or the file of any image of the list.
bool IsAnyFwpkgInput(const QString& path, const BinFileMap& packageList, const QString& sourcePath);
