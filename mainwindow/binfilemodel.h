#pragma once
// The file table of the burn windows: one row per image (a BinFileInfo), a check box per row that
// decides whether the image is burned, plus and minus icons, and drag-and-drop reordering. Rows are
// keyed 0 .. n-1 in both maps at all times. Checking a calibration, parameter or eFuse row asks first.
#include "foundation/records.h"
#include "foundation/stringclass.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>

namespace BurnDlg {

enum BinFileColumn {
    kColumnCheck = 0,
    kColumnName = 1,
    kColumnPath = 2,
    kColumnFileIndex = 3,
    kColumnFileSize = 4,
    kColumnBurnAddr = 5,
    kColumnBurnSize = 6,
    kColumnType = 7,
    kColumnPlus = 8,
    kColumnMinus = 9,
    kBinFileColumnCount = 10,
};

// Image types whose rows ask before they are checked.
constexpr int kFileTypeEfuse = 4;
constexpr int kFileTypeRadioConfig = 13;
constexpr int kFileTypeParameters = 17;

// The mime entry that carries the dragged row.
inline const char* const kDraggedRowMime = "row";

class BinFileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BinFileModel(QObject* parent = nullptr);
    ~BinFileModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Adds `count` empty, unchecked rows directly after `row` (-1 puts them first); later rows move down.
    // Refused when `row` is not -1 or an existing row.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Removes rows row .. row+count-1; later rows move up. Refused unless all of them exist.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Moves the dragged row directly before the row it was dropped on (or to the end when it landed on
    // no row), keeping its check state.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    bool IsRowChecked(int row) const;
    void SetCheckBoxEditable(bool editable);
    int GetFileType(int row) const;
    // The cell's display text; empty for the check and type columns.
    QString GetCellText(int row, int column) const;
    QMap<int, BinFileInfo> GetFileInfoMap() const;
    QMap<int, BinFileInfo> CopyFileInfoMap() const;
    QMap<int, bool> GetCheckMap() const;
    void SetCheckMap(const QMap<int, bool>& map);
    void SetFileInfoMap(const QMap<int, BinFileInfo>& map);
    void ClearFileInfoMap();
    // The check-box change of column 0, asking first before a confirming row is checked.
    bool SetCheckState(const QModelIndex& index, const QVariant& value);

protected:
    QMap<int, BinFileInfo> fileInfoMap;
    QMap<int, bool> checkMap;
    bool checkBoxEditable = true;
    QStringList headerLabels;
    MyStringClass::StringClass stringClass;

private:
    bool AllRowsChecked() const;
    // The question before a row of `fileType` is checked; true when the user agrees or none is needed.
    bool ConfirmCheck(int fileType);
};

}  // namespace BurnDlg
