/*
 * Writes each image of a collected list to its own file. All output names are checked in a first
 * pass and the copying happens in a second, each image being read from its original file at its
 * recorded offset. The first failure shows a warning and ends the run.
 */
#include "foundation/fwpkg_splitter.h"

#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_output.h"
#include "foundation/fwpkg_sources.h"
#include "foundation/globalhelpers.h"
#include "foundation/stringclass.h"

#include <QFile>

namespace {

bool IsControl(QChar c)
{
    // Covers the range below space, and DEL together with the block 0x80 to 0x9F.
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString OutputPathOf(const QString& folder, const BinFileInfo& image)
{
    return folder + QLatin1Char('/') + FwpkgEntryName(image);
}

// Every output is checked before the first one is written, so a refusal leaves the folder untouched.
bool OutputsAreSafe(const BinFileMap& list, const QString& folder, const QString& sourcePath)
{
    for (const BinFileInfo& image : list) {
        const QString output = OutputPathOf(folder, image);
        // An empty folder would turn "a.bin" into "/a.bin", at the root. Each output is compared
        // with the inputs of the whole list, not just its own, because an early output could
        // otherwise replace a file that a later image is still to be read from.
        if (folder.isEmpty() || !IsSafeEntryFileName(FwpkgEntryName(image)) ||
            IsAnyFwpkgInput(output, list, sourcePath)) {
            fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(output));
            return false;
        }
    }
    return true;
}

bool WriteOneImage(const BinFileInfo& image, const QString& output)
{
    QFile source(image.filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(image.filePath));
        return false;
    }
    fwpkg::OutputFile out(output);
    if (!out.Open()) {
        fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(output));
        return false;
    }
    // The list is not renumbered for a split, so fileIndex is still the image's offset inside its
    // own source file.
    const qint64 offset = StrToLongLong(image.fileIndex);
    const qint64 size = StrToLongLong(image.fileSize);
    // Commit runs only after a complete copy; a failed copy returns without it.
    if (fwpkg::CopyRange(source, offset, size, out) != fwpkg::CopyResult::Ok || !out.Commit()) {
        fwpkg::ShowWarning(g_stringClass->failedToWriteFile.arg(output));
        return false;
    }
    return true;
}

}  // namespace

bool IsSafeEntryFileName(const QString& name)
{
    // Only the whole names "." and ".." are refused; "a..b" passes, since without a separator it
    // cannot climb out of the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || IsControl(c)) {
            return false;
        }
    }
    return true;
}

bool SplitFwpkg(const BinFileMap& tableImages, const QString& outputFolder, const QString& sourcePath)
{
    BinFileMap list;
    bool isV2 = true;
    if (!CollectFwpkgSources(tableImages, list, isV2, sourcePath)) {
        return false;
    }
    if (!OutputsAreSafe(list, outputFolder, sourcePath)) {
        return false;
    }
    for (const BinFileInfo& image : list) {
        // Images committed before a failure stay in the folder; nothing here removes them.
        if (!WriteOneImage(image, OutputPathOf(outputFolder, image))) {
            return false;
        }
    }
    return true;
}
