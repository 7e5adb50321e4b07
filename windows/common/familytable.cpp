/*
 * Moves image rows into and out of the table model as whole maps keyed by row number. Filling
 * builds a row map and a check map with the same keys; the two queries walk the model's row map in
 * ascending key order.
 */
#include "windows/common/familytable.h"

#include "mainwindow/binfilemodel.h"

#include <QFileInfo>

namespace BurnDlg {
namespace familytable {
namespace {
constexpr int kHiddenLoaderTypeA = 28;
constexpr int kHiddenLoaderTypeB = 29;
}  // namespace

void FillAllChecked(BinFileModel& model, const QVector<BinFileInfo>& images)
{
    model.ClearFileInfoMap();
    QMap<int, BinFileInfo> rows;
    QMap<int, bool> checks;
    for (const BinFileInfo& image : images) {
        if (image.fileType == kHiddenLoaderTypeA || image.fileType == kHiddenLoaderTypeB) {
            continue;
        }
        // Counts the rows kept so far, not the position in the input: types 1, 28, 2 give rows 0
        // and 1, without a gap.
        const int row = rows.size();
        rows.insert(row, image);
        checks.insert(row, true);
    }
    model.SetCheckMap(checks);
    model.SetFileInfoMap(rows);
}

QStringList CheckedPaths(const BinFileModel& model)
{
    QStringList paths;
    if (model.rowCount() > kMaxReloadRows) {
        return paths;
    }
    const QMap<int, BinFileInfo> rows = model.GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (model.IsRowChecked(it.key()) && !paths.contains(it->filePath)) {
            paths.append(it->filePath);
        }
    }
    return paths;
}

int FirstMissingFileRow(const BinFileModel& model)
{
    const QMap<int, BinFileInfo> rows = model.GetFileInfoMap();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // isFile() is also false for a directory, so such a path counts as missing.
        if (!QFileInfo(it->filePath).isFile()) {
            return it.key();
        }
    }
    return -1;
}

}  // namespace familytable
}  // namespace BurnDlg
