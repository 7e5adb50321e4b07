// Filling the file table from burn files: adding a file's images after a row, replacing the file of a
// row, and keeping the decrypted image of an encrypted package valid for everyone who holds it.
#include "mainwindow/burndlg.h"

#include "engine/burnctrl.h"
#include "foundation/chiptype.h"
#include "foundation/fwpkg_reader.h"
#include "mainwindow/binfilemodel.h"
#include "mainwindow/multiburnopener.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace BurnDlg {
namespace {

constexpr int kMcuChipType = 28;

// The HEX conversion of a row writes "hexToBin" + suffix + ".bin". The row number alone could name a
// file that another row of the table still burns (two HEX files added at the same row), so a suffix
// already in use gets "_1", "_2" ... appended.
QString FreeHexSuffix(const QMap<int, BinFileInfo>& rows, unsigned row, int replacedRow)
{
    const QString base = QString::number(row);
    QString suffix = base;
    for (int n = 1;; ++n) {
        const QString output = QStringLiteral("hexToBin") + suffix + QStringLiteral(".bin");
        const bool inUse = std::any_of(rows.keyBegin(), rows.keyEnd(), [&](int key) {
            return key != replacedRow && rows.value(key).filePath.endsWith(QLatin1Char('/') + output);
        });
        if (!inUse) {
            return suffix;
        }
        suffix = base + QLatin1Char('_') + QString::number(n);
    }
}

}  // namespace

QString BurnDlg::HexStartAddressText(int startAddress)
{
    const auto address = static_cast<quint32>(startAddress);
    return address > 0 ? QStringLiteral("0x") + QString::number(address, 16) : QString();
}

void BurnDlg::AddBurnFileToTable(QString path, unsigned row)
{
    if (RefuseWhileBusy() || binFileModel == nullptr) {
        return;
    }
    int startAddress = 0;
    if (!ConvertHexToBin(path, &startAddress, FreeHexSuffix(binFileModel->GetFileInfoMap(), row, -1))) {
        return;
    }
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    if (images.isEmpty()) {
        return;
    }
    const QString burnAddr = HexStartAddressText(startAddress);
    if (!burnAddr.isEmpty()) {
        images.first().burnAddr = burnAddr;
    }
    // A row beyond the table (also -1 passed as unsigned) appends.
    const int rows = binFileModel->rowCount();
    const int after = row < static_cast<unsigned>(rows) ? static_cast<int>(row) : rows - 1;
    if (!binFileModel->insertRows(after, images.size())) {
        return;
    }
    QMap<int, BinFileInfo> files = binFileModel->GetFileInfoMap();
    QMap<int, bool> checks = binFileModel->GetCheckMap();
    for (int i = 0; i < images.size(); ++i) {
        files[after + 1 + i] = images.at(i);
        checks[after + 1 + i] = true;
    }
    binFileModel->SetCheckMap(checks);
    binFileModel->SetFileInfoMap(files);
}

void BurnDlg::ReplaceRowFile(int row, QString path)
{
    if (binFileModel == nullptr) {
        return;
    }
    QMap<int, BinFileInfo> files = binFileModel->GetFileInfoMap();
    if (!files.contains(row)) {
        return;
    }
    int startAddress = 0;
    if (!ConvertHexToBin(path, &startAddress, FreeHexSuffix(files, static_cast<unsigned>(row), row))) {
        return;
    }
    QVector<BinFileInfo> images;
    QString packageName;
    LoadWindowBurnFile(path, images, packageName);
    if (images.size() != 1) {
        return;
    }
    // The row keeps its name, type and check mark.
    BinFileInfo& info = files[row];
    const BinFileInfo& image = images.first();
    info.filePath = image.filePath;
    info.fileIndex = image.fileIndex;
    info.fileSize = image.fileSize;
    info.listedFrom = image.listedFrom;
    const QString burnAddr = HexStartAddressText(startAddress);
    if (!burnAddr.isEmpty()) {
        info.burnAddr = burnAddr;
    }
    if (g_currentChipTypeId == kMcuChipType) {
        info.burnSize = image.fileSize;
    }
    binFileModel->SetFileInfoMap(files);
}

void BurnDlg::LoadWindowBurnFile(const QString& path, QVector<BinFileInfo>& images, QString& packageName)
{
    bool decrypted = false;
    MemoryImage loaded;
    LoadBurnFile(path, images, packageName, decrypted, loaded);
    if (decrypted && loaded.data != nullptr && !AcceptsEncryptedPackages()) {
        // This family's controllers read the rows' files: they would burn the ciphertext as firmware.
        std::memset(loaded.data, 0, loaded.length);
        std::free(loaded.data);
        images.clear();
        packageName.clear();
        ShowBox(platform::PromptIcon::Warning, this, stringClass.error,
                tr("Encrypted packages cannot be burned with this chip family."), {stringClass.ok});
        return;
    }
    useMemoryImage = decrypted;
    if (loaded.data == nullptr) {
        // A plain file: the held image stays, a connected controller may still burn from it.
        return;
    }
    RepointMemoryImage(loaded);
    ReleaseMemoryImage();
    memoryImage = loaded;
    memoryImagePath = path;
}

void BurnDlg::RepointMemoryImage(const MemoryImage& image)
{
    const int size = static_cast<int>(std::min<quint64>(image.length, INT_MAX));
    for (BurnCtrl* ctrl : {mainBurnCtrl, secondBurnCtrl}) {
        if (ctrl != nullptr) {
            ctrl->SetMemoryImageData(image.data);
            ctrl->SetMemoryImageSize(size);
        }
    }
    if (MultipleBurnDlgInterface* window = ActiveMultipleBurnDlg()) {
        window->SetMemoryImage(image);
    }
}

bool BurnDlg::TableUsesMemoryImage() const
{
    if (useMemoryImage) {
        return true;
    }
    if (memoryImage.data == nullptr || binFileModel == nullptr || memoryImagePath.isEmpty()) {
        return false;
    }
    const QMap<int, BinFileInfo> files = binFileModel->GetFileInfoMap();
    return std::any_of(files.cbegin(), files.cend(),
                       [this](const BinFileInfo& info) { return info.filePath == memoryImagePath; });
}

}  // namespace BurnDlg
