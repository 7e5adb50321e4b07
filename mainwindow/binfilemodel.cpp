/*
 * Table model behind the list of files to burn. Rows live in two maps keyed by row number, one for
 * the file details and one for the check marks; inserting, removing and dropping rows renumber
 * both together. The row count comes from the details map alone, so its keys must run from 0
 * without gaps. User edits enter through setData, which passes check marks to SetCheckState, where
 * some file types need a confirmation first. SetCheckMap and SetFileInfoMap each replace one map
 * whole, without asking.
 */
#include "mainwindow/binfilemodel.h"

#include "foundation/chiptype.h"
#include "mainwindow/tableicons.h"
#include "platform/prompt.h"

#include <QMimeData>

namespace BurnDlg {
namespace {

constexpr int kMcuChipType = 28;

}  // namespace

// A label's position is the column number that headerData looks up, so the order must follow the
// columns. The texts are translated once, here.
BinFileModel::BinFileModel(QObject* parent)
    : QAbstractTableModel(parent),
      headerLabels({QString(), tr("Name"), tr("Path"), tr("File Index"), tr("File Size"), tr("Burn Addr"),
                    tr("Burn Size"), tr("Type"), QString(), QString()})
{
}

BinFileModel::~BinFileModel() = default;

// The parent is ignored: the table is flat and has one row for each entry in the details map.
int BinFileModel::rowCount(const QModelIndex& /*parent*/) const
{
    return fileInfoMap.size();
}

int BinFileModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kBinFileColumnCount;
}

QVariant BinFileModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || index.model() == nullptr) {
        return QVariant();
    }
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // value() gives blank details for a missing row and, unlike operator[], adds no entry.
        const BinFileInfo info = fileInfoMap.value(index.row());
        switch (column) {
        case kColumnName: return info.fileName;
        case kColumnPath: return info.filePath;
        case kColumnFileIndex: return info.fileIndex;
        case kColumnFileSize: return info.fileSize;
        case kColumnBurnAddr: return info.burnAddr;
        case kColumnBurnSize: return info.burnSize;
        case kColumnType: return info.fileType;
        default: return QVariant();
        }
    }
    case Qt::DecorationRole:
        if (column == kColumnPlus) {
            return TableIcon(QLatin1String(kPlusIcon));
        }
        if (column == kColumnMinus) {
            return TableIcon(QLatin1String(kMinusIcon));
        }
        return QVariant();
    case Qt::CheckStateRole:
        if (column == kColumnCheck) {
            // A row without an entry in the check map counts as unchecked.
            return checkMap.value(index.row(), false) ? Qt::Checked : Qt::Unchecked;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool BinFileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) {
        return false;
    }
    if (role == Qt::CheckStateRole) {
        return SetCheckState(index, value);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return false;
    }
    // The row must already exist: operator[] would add a missing one and raise the row count
    // without the insert signals a view relies on.
    BinFileInfo& info = fileInfoMap[index.row()];
    switch (index.column()) {
    case kColumnName: info.fileName = value.toString(); break;
    case kColumnPath: info.filePath = value.toString(); break;
    case kColumnFileIndex: info.fileIndex = value.toString(); break;
    case kColumnFileSize: info.fileSize = value.toString(); break;
    case kColumnBurnAddr: info.burnAddr = value.toString(); break;
    case kColumnBurnSize: info.burnSize = value.toString(); break;
    case kColumnType: info.fileType = value.toInt(); break;
    // Other columns store nothing, yet the change is still announced and true returned.
    default: break;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant BinFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The size hint is left to the base class, since an icon is not a size.
    if (orientation == Qt::Horizontal && section == kColumnCheck && role != Qt::SizeHintRole) {
        // Clicking the header toggles all rows: offer to invert when all are checked, else to select all.
        return TableIcon(QLatin1String(AllRowsChecked() ? kInvertSelectionIcon : kSelectAllIcon));
    }
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headerLabels.size()) {
        return headerLabels.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags BinFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return QAbstractTableModel::flags(index);
    }
    const Qt::ItemFlags common =
        Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    switch (index.column()) {
    case kColumnCheck:
        return common | Qt::ItemIsUserCheckable;
    case kColumnBurnAddr:
    case kColumnType:
        return common | Qt::ItemIsEditable;
    case kColumnBurnSize:
        // The MCU window derives the burn size from the file.
        return g_currentChipTypeId == kMcuChipType ? common : (common | Qt::ItemIsEditable);
    default:
        return common;
    }
}

// New blank rows go after `row`, not before it as is usual in Qt; -1 puts them at the top and is
// the only value an empty table accepts. With 3 rows, insertRows(0, 2) keeps row 0, moves rows 1
// and 2 to 3 and 4, and makes 1 and 2 blank.
bool BinFileModel::insertRows(int row, int count, const QModelIndex& parent)
{
    const int rows = rowCount();
    if (count <= 0 || row < -1 || row >= rows) {
        return false;
    }
    beginInsertRows(parent, row + 1, row + count);
    QMap<int, BinFileInfo> files;
    QMap<int, bool> checks;
    for (int key = 0; key < rows; ++key) {
        const int newKey = key <= row ? key : key + count;
        files.insert(newKey, fileInfoMap.value(key));
        checks.insert(newKey, checkMap.value(key, false));
    }
    for (int key = row + 1; key <= row + count; ++key) {
        files.insert(key, BinFileInfo());
        checks.insert(key, false);
    }
    fileInfoMap = files;
    checkMap = checks;
    endInsertRows();
    return true;
}

bool BinFileModel::removeRows(int row, int count, const QModelIndex& parent)
{
    const int rows = rowCount();
    // Written as a subtraction so that a large row and count cannot overflow in a sum.
    if (count <= 0 || row < 0 || row > rows - count) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    QMap<int, BinFileInfo> files;
    QMap<int, bool> checks;
    for (int key = 0; key < rows; ++key) {
        if (key >= row && key < row + count) {
            continue;
        }
        // Rows below the gap close up: removing 2 rows at 1 from a table of 5 turns rows 3 and 4
        // into 1 and 2.
        const int newKey = key < row ? key : key - count;
        files.insert(newKey, fileInfoMap.value(key));
        checks.insert(newKey, checkMap.value(key, false));
    }
    fileInfoMap = files;
    checkMap = checks;
    endRemoveRows();
    return true;
}

QMimeData* BinFileModel::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* mime = QAbstractTableModel::mimeData(indexes);
    if (mime != nullptr && !indexes.isEmpty()) {
        // Adds the source row in the model's own format, the one dropMimeData reads. Only the
        // first index counts, so a drag moves one row.
        mime->setData(QLatin1String(kDraggedRowMime), QByteArray::number(indexes.first().row()));
    }
    return mime;
}

// Reorders by building both maps anew in the order the rows will have. With rows A B C D, dragging
// row 0 onto row 3 gives B C A D: A lands before the row it was dropped on.
bool BinFileModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int /*column*/,
                                const QModelIndex& parent)
{
    if (action != Qt::MoveAction || data == nullptr || !data->hasFormat(QLatin1String(kDraggedRowMime))) {
        return false;
    }
    const int rows = rowCount();
    bool ok = false;
    const int source = data->data(QLatin1String(kDraggedRowMime)).toInt(&ok);
    // The number comes from the drag data, so it is checked against the present rows before use.
    if (!ok || source < 0 || source >= rows) {
        return false;
    }
    // Dropped on a row: before that row. Dropped between rows: before `row`. Elsewhere: at the end.
    int target = parent.isValid() ? parent.row() : row;
    if (target < 0 || target > rows) {
        target = rows;
    }
    if (target == source) {
        return true;
    }
    QMap<int, BinFileInfo> files;
    QMap<int, bool> checks;
    auto place = [&](int oldKey) {
        // The size of the map so far is the next free key, which keeps the new keys running from 0
        // without gaps.
        const int newKey = files.size();
        files.insert(newKey, fileInfoMap.value(oldKey));
        checks.insert(newKey, checkMap.value(oldKey, false));
    };
    for (int j = 0; j < rows; ++j) {
        if (j == source) {
            continue;
        }
        if (j == target) {
            place(source);
        }
        place(j);
    }
    // The loop never reaches j == rows, so a move to the end is completed here.
    if (target == rows) {
        place(source);
    }
    // The reset also clears the view's selection, so the view's own clean-up after a move drag finds
    // nothing to remove.
    beginResetModel();
    fileInfoMap = files;
    checkMap = checks;
    endResetModel();
    return true;
}

// The base class offers only copying by default, while dropMimeData accepts only moves, so the
// move action is added here and in supportedDropActions.
Qt::DropActions BinFileModel::supportedDragActions() const
{
    return QAbstractTableModel::supportedDragActions() | Qt::MoveAction;
}

Qt::DropActions BinFileModel::supportedDropActions() const
{
    return QAbstractTableModel::supportedDropActions() | Qt::MoveAction;
}

bool BinFileModel::IsRowChecked(int row) const
{
    return checkMap.value(row, false);
}

// Only SetCheckState looks at this flag; SetCheckMap changes the marks whatever its value.
void BinFileModel::SetCheckBoxEditable(bool editable)
{
    checkBoxEditable = editable;
}

// A row out of range gives an invalid index, for which data returns nothing, and the result is 0.
int BinFileModel::GetFileType(int row) const
{
    return data(index(row, kColumnType)).toInt();
}

// The check and type columns give an empty text; the type is read as a number through GetFileType.
QString BinFileModel::GetCellText(int row, int column) const
{
    if (column == kColumnCheck || column == kColumnType) {
        return QString();
    }
    return data(index(row, column)).toString();
}

QMap<int, BinFileInfo> BinFileModel::GetFileInfoMap() const
{
    return fileInfoMap;
}

QMap<int, BinFileInfo> BinFileModel::CopyFileInfoMap() const
{
    return fileInfoMap;
}

QMap<int, bool> BinFileModel::GetCheckMap() const
{
    return checkMap;
}

// Takes the marks as given: no confirmation is asked, whatever the file types.
void BinFileModel::SetCheckMap(const QMap<int, bool>& map)
{
    beginResetModel();
    checkMap = map;
    endResetModel();
}

// The check marks are not touched and stay with their row numbers, so a new list of files needs
// its own SetCheckMap.
void BinFileModel::SetFileInfoMap(const QMap<int, BinFileInfo>& map)
{
    beginResetModel();
    fileInfoMap = map;
    endResetModel();
}

void BinFileModel::ClearFileInfoMap()
{
    beginResetModel();
    fileInfoMap.clear();
    endResetModel();
}

// True means the request was dealt with, not that the mark changed: a locked check box and a
// declined confirmation both return true and leave the mark as it was.
bool BinFileModel::SetCheckState(const QModelIndex& index, const QVariant& value)
{
    if (!checkBoxEditable) {
        return true;
    }
    if (index.column() != kColumnCheck) {
        return false;
    }
    const int row = index.row();
    const bool check = value.toInt() == Qt::Checked;
    // Only going from unchecked to checked asks; clearing a mark or setting it again does not.
    if (check && !IsRowChecked(row) && !ConfirmCheck(fileInfoMap.value(row).fileType)) {
        return true;
    }
    checkMap[row] = check;
    emit dataChanged(index, index);
    // The header icon depends on all the marks, so one change can alter it.
    emit headerDataChanged(Qt::Horizontal, kColumnCheck, kColumnCheck);
    return true;
}

// Goes by the check map and not the row count, and expects its keys to run from 0. An empty map
// counts as all checked.
bool BinFileModel::AllRowsChecked() const
{
    const int count = checkMap.size();
    for (int key = 0; key < count; ++key) {
        if (!checkMap.value(key, false)) {
            return false;
        }
    }
    return true;
}

// Asks before marking one of three file types and lets the others through unasked. Only result 0
// counts as consent, and the OK text stands first in the button list.
bool BinFileModel::ConfirmCheck(int fileType)
{
    QString text;
    switch (fileType) {
    case kFileTypeRadioConfig: text = stringClass.recalibrateBoard; break;
    case kFileTypeParameters: text = stringClass.programParametersOrReboot; break;
    case kFileTypeEfuse: text = stringClass.efuseIrreversible; break;
    default: return true;
    }
    platform::PromptRequest request;
    request.icon = platform::PromptIcon::Information;
    request.title = stringClass.information;
    request.text = text;
    request.buttons = QStringList{stringClass.ok, stringClass.cancel};
    return platform::Prompt().Message(request) == 0;
}

}  // namespace BurnDlg
