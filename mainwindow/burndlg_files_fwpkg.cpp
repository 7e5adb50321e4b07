// Building a new firmware package from the table and splitting a package into files, from the table's
// context menu.
#include "mainwindow/burndlg.h"

#include "foundation/fwpkg_format.h"
#include "foundation/fwpkg_splitter.h"
#include "foundation/fwpkg_writer.h"
#include "mainwindow/binfilemodel.h"
#include "platform/prompt.h"

#include <algorithm>

namespace BurnDlg {
namespace {

const QString kProductTitle = QStringLiteral("Embervox");

// A split writes every image under its entry name. Names come from package bytes, so only their
// file-name part is used; a name without one ("dir/", ".", "..") is refused before anything is written.
bool KeepFileNamePartOnly(BinFileMap& images, const QString& folder)
{
    for (BinFileInfo& image : images) {
        if (image.fileName.isEmpty()) {
            continue;  // the writer names it after its file
        }
        const int cut = std::max(image.fileName.lastIndexOf(QLatin1Char('/')),
                                 image.fileName.lastIndexOf(QLatin1Char('\\')));
        const QString name = image.fileName.mid(cut + 1);
        if (!IsSafeEntryFileName(name)) {
            fwpkg::ShowWarning(g_stringClass->failedToOpenFileWrite.arg(folder + QLatin1Char('/') + image.fileName));
            return false;
        }
        image.fileName = name;
    }
    return true;
}

// Images of an encrypted package exist only decrypted in memory; their file holds ciphertext.
void WarnEncryptedImages(QWidget* parent)
{
    platform::Warning(parent, QStringLiteral("warning"), BurnDlg::tr("Images of an encrypted package cannot be saved."));
}

}  // namespace

void BurnDlg::SplitFwpkgFile(QString packagePath)
{
    if (binFileModel == nullptr) {
        return;
    }
    if (TableUsesMemoryImage()) {
        WarnEncryptedImages(this);
        return;
    }
    const QString folder =
        platform::Prompt().ExistingDirectory(this, tr("Select save file directory"), QString());
    if (folder.isEmpty()) {
        return;
    }
    BinFileMap images = binFileModel->GetFileInfoMap();
    if (!KeepFileNamePartOnly(images, folder)) {
        return;
    }
    if (SplitFwpkg(images, folder, packagePath)) {
        platform::Information(this, kProductTitle, tr("Save spilt file success."));
    }
}

void BurnDlg::CreateNewFwpkgFile(QString packagePath)
{
    if (binFileModel == nullptr) {
        return;
    }
    if (TableUsesMemoryImage()) {
        WarnEncryptedImages(this);
        return;
    }
    const QString target = platform::Prompt().SaveFileName(this, stringClass.createNewFile, QString(),
                                                           QStringLiteral("*.fwpkg;;*.*"), {});
    if (target.isEmpty()) {
        return;
    }
    if (CreateFwpkg(binFileModel->GetFileInfoMap(), target, packagePath)) {
        platform::Information(this, kProductTitle, tr("Create new fwpkg file success."));
    }
}

}  // namespace BurnDlg
