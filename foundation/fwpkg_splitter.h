#pragma once
// Splitting a firmware package into one file per image in a chosen folder.
#include "foundation/records.h"

#include <QString>

// Writes each image of the package list (see CollectFwpkgSources) to folder + "/" + its entry name; of two
// images with the same name the later one stays. Before anything is written, the operation is refused
// when a name could leave the folder or when an output would be the source package or an input image.
bool SplitFwpkg(const BinFileMap& tableImages, const QString& outputFolder, const QString& sourcePath);

// A name taken from a package that may become a file in the chosen folder: not empty, not "." or "..",
// no '/', '\\', ':' and no control characters.
bool IsSafeEntryFileName(const QString& name);
