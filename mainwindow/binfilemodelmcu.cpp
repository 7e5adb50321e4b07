/*
 * Narrows the base model's item flags: while the read-only switch is on, burn address cells below
 * row 0 lose their editable flag.
 */
#include "mainwindow/binfilemodelmcu.h"

namespace BurnDlg {

BinFileModelMCU::BinFileModelMCU(QObject* parent) : BinFileModel(parent) {}

BinFileModelMCU::~BinFileModelMCU() = default;

Qt::ItemFlags BinFileModelMCU::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = BinFileModel::flags(index);
    if (burnAddrReadOnly && index.isValid() && index.column() == kColumnBurnAddr && index.row() != 0) {
        result &= ~Qt::ItemIsEditable;
    }
    return result;
}

void BinFileModelMCU::SetBurnAddrReadOnly(bool readOnly)
{
    burnAddrReadOnly = readOnly;
    const int rows = rowCount();
    // An empty table would give rows - 1 = -1, which names no cell, so nothing is signalled.
    if (rows > 0) {
        emit dataChanged(index(0, kColumnBurnAddr), index(rows - 1, kColumnBurnAddr));
    }
}

}  // namespace BurnDlg
