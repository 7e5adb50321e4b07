// The file-table handlers every window inherits: the check-column header, the plus and minus icons and
// replacing a row's file by double click.
#include "mainwindow/burndlg.h"

namespace BurnDlg {

void BurnDlg::SlotBnClickedTableHeader(int /*section*/) {}

void BurnDlg::SlotBnClickedTableView(const QModelIndex& /*index*/) {}

void BurnDlg::SlotBnDoubleClickedTableView(const QModelIndex& /*index*/) {}

}  // namespace BurnDlg
