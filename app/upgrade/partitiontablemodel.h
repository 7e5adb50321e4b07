#pragma once
// The upgrade window's table: one row per named partition, with a check box that marks it "cover".
// Same columns and row/check maps as the burn windows' file table, without editing or drag and drop.
#include "foundation/records.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>

namespace UpgradeDlgClass {

class PartitionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckColumn = 0, NameColumn, PathColumn, FileIndexColumn, FileSizeColumn, BurnAddrColumn,
                  BurnSizeColumn, TypeColumn, PlusColumn, MinusColumn, ColumnCount };

    explicit PartitionTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetCheckBoxEditable(bool editable) { checkBoxEditable_ = editable; }
    bool IsRowChecked(int row) const { return checkMap_.value(row, false); }
    BinFileMap CopyFileInfoMap() const { return fileInfoMap_; }
    QMap<int, bool> GetCheckMap() const { return checkMap_; }
    void SetFileInfoMap(const BinFileMap& map);
    void SetCheckMap(const QMap<int, bool>& map);

private:
    BinFileMap fileInfoMap_;
    QMap<int, bool> checkMap_;
    bool checkBoxEditable_ = true;
    QStringList headerLabels_;
};

}  // namespace UpgradeDlgClass
