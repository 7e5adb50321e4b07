// The MCU window's file table: choosing files, HEX conversion, package and XML lists, a single image
// at its burn address split around the first protect area, rows refreshed before a burn, and the CPU
// start addresses of chips that burn several files at once.
#include "windows/mcu/burndlgmcu.h"

#include "foundation/fwpkg_burnlist.h"
#include "mainwindow/binfilemodel.h"
#include "platform/appdir.h"
#include "platform/prompt.h"
#include "windows/mcu/mcuranges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace BurnDlg {
namespace {
constexpr qint64 kCopyChunk = 64 * 1024;

QString HexAddress(uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}
}  // namespace

// The first chosen file replaces the table through AddFileToTable; when isMultiFileBurn is set,
// the others are added after it. A cancelled dialog leaves the table as it is.
void BurnDlgMcu::SlotBnClickedButtonSelectfile()
{
    if (!formReady) {
        return;
    }
    QStringList files;
    if (isMultiFileBurn) {
        files = platform::Prompt().OpenFileNames(nullptr, tr("Select File"), QStringLiteral("."),
                                                 stringClass.burnFilesFilterAll);
    } else {
        const QString file = platform::Prompt().OpenFileName(nullptr, tr("Select File"), QStringLiteral("."),
                                                             stringClass.burnFilesFilterAll);
        if (!file.isEmpty()) {
            files.append(file);
        }
    }
    if (files.isEmpty()) {
        return;
    }
    if (!files.first().isEmpty()) {
        AddFileToTable(files.first(), 0);
    }
    for (int i = 1; i < files.size(); ++i) {
        if (!files.at(i).isEmpty()) {
            AddBurnFileToTable(files.at(i), static_cast<unsigned>(binFileModel->rowCount() - 1));
        }
    }
    ApplyCpuStartAddresses();
}

// Lists one file from scratch: the old rows are cleared, HEX text is converted, then the images
// are read and listed either as a package or as one image at one burn address. A failed conversion
// returns early with the table cleared. An addressOverride of 0 or less means none.
void BurnDlgMcu::AddFileToTable(const QString& path, qint64 addressOverride)
{
    if (!formReady || RefuseWhileBusy()) {
        return;
    }
    lineEditSeleteFile->setText(path);
    binFileModel->ClearFileInfoMap();
    // -1 marks a list without a single address, which ReloadListedFile leaves alone; only the
    // single-image branch below sets a real one.
    listedAddressOverride = -1;
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> ticks;

    QString text = path;
    int hexStart = 0;
    if (!ConvertHexToBin(text, &hexStart, QString())) {
        return;
    }
    const bool converted = text != path;
    const bool fromXml = text.toLower().contains(QLatin1String(".xml"));
    QVector<BinFileInfo> images;
    if (fromXml) {
        ReadBurnFileXml(text, images);
    } else {
        QString packageName;
        LoadWindowBurnFile(text, images, packageName);
    }
    // Every XML list keeps its entries' own paths, even a list of one: its path is not an image.
    if (fromXml || images.size() > 1 || (images.size() == 1 && !images.first().fileName.isEmpty())) {
        AddPackageRows(images, rows, ticks, fromXml);
    } else if (images.size() == 1) {
        BinFileInfo row = images.first();
        // Later sources win: the window's target address, then a non-zero HEX start, then the
        // override. With a HEX start of 0x8000 and an override of 0x9000 the row gets 0x9000;
        // without the override, 0x8000.
        uint64_t address = targetAddress;
        // The start arrives in a signed int; going through quint32 keeps one such as 0x80000000
        // positive instead of sign-extending it to 64 bits.
        const auto start = static_cast<quint32>(hexStart);
        if (start > 0) {
            address = start;
        }
        if (addressOverride > 0) {
            address = static_cast<uint64_t>(addressOverride);
        }
        row.burnAddr = HexAddress(address);
        row.burnSize = row.fileSize;
        // A converted HEX file burns its image, never the text.
        row.filePath = converted ? text : lineEditSeleteFile->text();
        rows.insert(rows.size(), row);
        ticks.insert(0, true);
        listedAddressOverride = static_cast<qint64>(address);
        SplitImageAtProtectArea(rows, ticks);
    }
    binFileModel->SetCheckMap(ticks);
    binFileModel->SetFileInfoMap(rows);
}

// Lists every image ticked. Images out of a package take the selected package's path as their
// file, while XML entries keep the paths they name.
void BurnDlgMcu::AddPackageRows(const QVector<BinFileInfo>& images, QMap<int, BinFileInfo>& rows,
                                QMap<int, bool>& ticks, bool fromXml)
{
    for (BinFileInfo image : images) {
        if (!fromXml) {
            image.filePath = lineEditSeleteFile->text();
        }
        rows.insert(rows.size(), image);
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        ticks.insert(it.key(), true);
    }
}

// Replaces row 0 by one row for each unprotected piece, backed by a file of its own. Without a
// protect area, or when the image misses it, rows and ticks stay unchanged.
void BurnDlgMcu::SplitImageAtProtectArea(QMap<int, BinFileInfo>& rows, QMap<int, bool>& ticks)
{
    if (firstProtectAreaStartAddr.isEmpty() || !rows.contains(0)) {
        return;
    }
    const BinFileInfo image = rows.value(0);
    uint64_t address = 0;
    McuRanges::ParseHex(image.burnAddr, address);
    const qint64 size = image.GetFileSize();
    // An image of 0x3000 bytes at 0x1000 around a range from 0x2000 to 0x2800 gives 0x1000 bytes
    // at 0x1000 and 0x1800 bytes at 0x2800.
    const McuRanges::SplitPlan plan =
        McuRanges::PlanSplit(address, size > 0 ? static_cast<uint64_t>(size) : 0,
                             McuRanges::HexOrZero(firstProtectAreaStartAddr), McuRanges::HexOrZero(firstProtectAreaEndAddr));
    if (!plan.split) {
        return;
    }
    // The pieces the window burns are files of its own (RowFile); the user's copies go to temp/.
    const QString tempDir = platform::JoinPath(McuDir(), QStringLiteral("temp"));
    QDir().mkpath(tempDir);
    const QString fileName = QFileInfo(image.filePath).fileName();
    rows.clear();
    ticks.clear();
    const struct {
        const McuRanges::Piece& piece;
        const char* suffix;
    } pieces[] = {{plan.before, ".part0"}, {plan.after, ".part1"}};
    for (const auto& part : pieces) {
        if (part.piece.length == 0) {
            continue;
        }
        BinFileInfo row = image;
        // Only the first listed piece keeps the image's name and index; that is .part1 when
        // nothing lies below the range.
        if (!rows.isEmpty()) {
            row.fileName.clear();
            row.fileIndex = QStringLiteral("0");
        }
        row.filePath = RowFile(fileName + QLatin1String(part.suffix));
        row.burnAddr = HexAddress(part.piece.address);
        row.fileSize = QString::number(part.piece.length);
        row.burnSize = row.fileSize;
        row.listedFrom = ListedFrom();
        row.listedFrom.fileLength = static_cast<qint64>(part.piece.length);  // the piece's own file, whole
        if (CopyFilePart(image.filePath, row.filePath, static_cast<qint64>(part.piece.length),
                         static_cast<qint64>(part.piece.offset))) {
            RunScratch::PublishCopy(row.filePath, platform::JoinPath(tempDir, fileName + QLatin1String(part.suffix)));
        }
        // The tick goes in before the row, so that rows.size() is the same key for both.
        ticks.insert(rows.size(), true);
        rows.insert(rows.size(), row);
    }
    if (rows.isEmpty()) {
        SlotInsertPlainText(tr("The image lies entirely inside the protect area: nothing of it is burnt.\n"));
    }
}

// Writes length bytes of source, from offset on, into a fresh target. The source is opened first,
// so a missing one leaves an old target in place. After false the target may be absent, old or cut
// short.
bool BurnDlgMcu::CopyFilePart(const QString& source, const QString& target, qint64 length, qint64 offset)
{
    if (target.isEmpty()) {
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    QFile::remove(target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    if (length <= 0) {
        return true;
    }
    if (!in.seek(offset)) {
        return false;
    }
    qint64 left = length;
    while (left > 0) {
        // A length of 100000 goes as 65536 and then 34464 bytes. An empty read while bytes are
        // still due means the source is too short or unreadable, and fails the copy.
        const QByteArray chunk = in.read(std::min(left, kCopyChunk));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            return false;
        }
        left -= chunk.size();
    }
    return true;
}

// Lists the single image again at its remembered address; package and XML lists carry -1 and are
// skipped. During a run the wish is only noted in relistPending, so the rows do not change under
// the run.
void BurnDlgMcu::ReloadListedFile()
{
    if (!formReady || listedAddressOverride < 0 || lineEditSeleteFile->text().isEmpty() ||
        binFileModel->rowCount() == 0) {
        return;
    }
    if (RunInProgress()) {
        relistPending = true;
        return;
    }
    AddFileToTable(lineEditSeleteFile->text(), listedAddressOverride);
}

// Reacts only to a change that covers the burn address cell of row 0 while a protect area is set,
// because a new address moves the split. The flags keep out changes made while protect state is
// applied, and further ones while a reload waits.
void BurnDlgMcu::SlotBinTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QVector<int>& /*roles*/)
{
    if (!formReady || applyingProtectState || reloadQueued || firstProtectAreaStartAddr.isEmpty()) {
        return;
    }
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.model() != binFileModel ||
        bottomRight.model() != binFileModel) {
        return;
    }
    if (topLeft.row() > 0 || bottomRight.row() < 0 || topLeft.column() > kColumnBurnAddr ||
        bottomRight.column() < kColumnBurnAddr) {
        return;
    }
    bool ok = false;
    // Base 0 lets the prefix choose: 0x8000 is hexadecimal, 8000 decimal. Text that does not parse
    // gives 0, which AddFileToTable takes as no override.
    const qint64 address = binFileModel->GetCellText(0, kColumnBurnAddr).trimmed().toLongLong(&ok, 0);
    // The reload resets the model, which must not happen inside the edit that reported the change.
    reloadQueued = true;
    QTimer::singleShot(0, this, [this, address] {
        reloadQueued = false;
        AddFileToTable(lineEditSeleteFile->text(), address);
    });
}

// Loads the files of the ticked rows anew and hands their images to the row update. A path shared
// by several rows, as with a package, is loaded once.
void BurnDlgMcu::ReloadCheckedFiles()
{
    if (binFileModel == nullptr || binFileModel->rowCount() > kMaxTableRows) {
        return;
    }
    QStringList paths;
    for (int row = 0; row < binFileModel->rowCount(); ++row) {
        const QString path = binFileModel->GetCellText(row, kColumnPath);
        if (binFileModel->IsRowChecked(row) && !paths.contains(path)) {
            paths.append(path);
        }
    }
    for (const QString& path : paths) {
        QVector<BinFileInfo> images;
        QString packageName;
        LoadWindowBurnFile(path, images, packageName);
        ApplyFileInfoToRows(images);
    }
}

void BurnDlgMcu::ApplyFileInfoToRows(const QVector<BinFileInfo>& images)
{
    UpdateRowsFromImages(images);
}

// Gives rows 1 and 2 the start addresses of CPU 1 and CPU 2; row 0 is left alone. Only the exact
// text "0" counts as unset, so an address already given stays.
void BurnDlgMcu::ApplyCpuStartAddresses()
{
    QMap<int, BinFileInfo> rows = binFileModel->GetFileInfoMap();
    bool changed = false;
    const QString* starts[] = {&cpu1StartAddress, &cpu2StartAddress};
    for (int row = 1; row <= 2; ++row) {
        if (rows.contains(row) && rows[row].burnAddr == QLatin1String("0") && !starts[row - 1]->isEmpty()) {
            rows[row].burnAddr = *starts[row - 1];
            changed = true;
        }
    }
    if (changed) {
        binFileModel->SetFileInfoMap(rows);
    }
}

void BurnDlgMcu::SlotClickedTableView(const QModelIndex& index)
{
    SlotBnClickedTableView(index);
    if (index.column() == kColumnPlus) {
        ApplyCpuStartAddresses();
    }
}

}  // namespace BurnDlg
