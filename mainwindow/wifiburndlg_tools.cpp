// The Wi-Fi window's tools on a connected board and on the image list: read-back, eFuse fields, erase
// all, reset, the comparison run, the package actions of the table menu and multi-station burning.
// The buttons and actions are connected; the tools themselves come with the next part of the window.
#include "mainwindow/wifiburndlg.h"

namespace BurnDlg {

void WifiBurnDlg::SlotBnClickedSelectTarget() {}

void WifiBurnDlg::SlotSyncAddress() {}

void WifiBurnDlg::SlotBnClickedExport() {}

void WifiBurnDlg::SlotBnClickedImportEfuse() {}

void WifiBurnDlg::SlotBnClickedReadEfuse() {}

void WifiBurnDlg::SlotBnClickedEraseAll() {}

void WifiBurnDlg::SlotBnClickedReset() {}

void WifiBurnDlg::SlotBnClickedCompareAll() {}

void WifiBurnDlg::SlotCreateNewFwpkgFile() {}

void WifiBurnDlg::SlotSaveSpiltFwpkgFile() {}

void WifiBurnDlg::SlotBnClickedMultipleBurn() {}

}  // namespace BurnDlg
