/*
 * Presents a map of partition rows and a separate map of ticks to a Qt table view. Rows are looked
 * up by number in fileInfoMap_, and rowCount() is just that map's size, so callers must key it 0,
 * 1, 2 and on without gaps. User clicks enter through setData() and change only checkMap_, while
 * replacing either map resets the whole view.
 */
#include "app/upgrade/partitiontablemodel.h"

namespace UpgradeDlgClass {

PartitionTableModel::PartitionTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The position in this list is the column number, so it must keep the order of the Column
    // enum.
    headerLabels_ = QStringList{QString(),        tr("Name"),      tr("Path"),      tr("File Index"),
                                tr("File Size"),  tr("Burn Addr"), tr("Burn Size"), tr("Type"),
                                QString(),        QString()};
}

int PartitionTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : fileInfoMap_.size();
}

int PartitionTableModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant PartitionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !fileInfoMap_.contains(index.row())) {
        return {};
    }
    const BinFileInfo& info = fileInfoMap_[index.row()];
    if (index.column() == CheckColumn) {
        // The tick column answers only the check-state role; a row absent from checkMap_ shows as
        // unchecked.
        return role == Qt::CheckStateRole ? QVariant(IsRowChecked(index.row()) ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
    case NameColumn: return info.fileName;
    case PathColumn: return info.filePath;
    case FileIndexColumn: return info.fileIndex;
    case FileSizeColumn: return info.fileSize;
    case BurnAddrColumn: return info.burnAddr;
    case BurnSizeColumn: return info.burnSize;
    case TypeColumn: return info.fileType;
    default: return {};
    }
}

bool PartitionTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // checkBoxEditable_ is enforced here; flags() marks the column checkable either way.
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole || !checkBoxEditable_ ||
        !fileInfoMap_.contains(index.row())) {
        return false;
    }
    // A partially checked state counts as unchecked.
    checkMap_[index.row()] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant PartitionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headerLabels_.size()) {
        return headerLabels_.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags PartitionTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return QAbstractTableModel::flags(index);
    }
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == CheckColumn) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

void PartitionTableModel::SetFileInfoMap(const BinFileMap& map)
{
    // The reset pair makes attached views drop their cached indexes and read the row count again;
    // changing the map outside it would leave them with stale rows.
    beginResetModel();
    fileInfoMap_ = map;
    endResetModel();
}

void PartitionTableModel::SetCheckMap(const QMap<int, bool>& map)
{
    beginResetModel();
    checkMap_ = map;
    endResetModel();
}

}  // namespace UpgradeDlgClass
