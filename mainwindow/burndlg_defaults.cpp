// What the base window does where a family window adds nothing: these operations do nothing.
#include "mainwindow/burndlg.h"

namespace BurnDlg {

void BurnDlg::ShowLogText(QString /*text*/) {}

void BurnDlg::PrepareConnect() {}

void BurnDlg::ReloadCheckedFiles() {}

void BurnDlg::SlotBnClickedButtonSelectfile() {}

void BurnDlg::SlotBnClickedButtonStartburn() {}

void BurnDlg::SlotAutoDisconnect(WPARAM /*wParam*/, LPARAM /*lParam*/) {}

void BurnDlg::SlotEarseModeCurrentIndexChanged(int /*index*/) {}


}  // namespace BurnDlg
