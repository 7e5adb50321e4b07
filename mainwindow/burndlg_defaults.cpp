// What the base window does where a family window adds nothing: these operations do nothing.
#include "mainwindow/burndlg.h"

namespace BurnDlg {

void BurnDlg::ShowLogText(QString /*text*/) {}

void BurnDlg::PrepareConnect() {}

void BurnDlg::ReloadCheckedFiles() {}

void BurnDlg::SlotBnClickedButtonSelectfile() {}

void BurnDlg::SlotBnClickedButtonStartburn() {}

void BurnDlg::SlotAutoDisconnect(WPARAM /*wParam*/, LPARAM /*lParam*/) {}

void BurnDlg::SlotInsertPlainText(const QString& /*text*/) {}

void BurnDlg::SlotClearPlainText() {}

void BurnDlg::SlotReplacePlainText(const QString& /*before*/, const QString& /*after*/) {}

void BurnDlg::SlotMergeCurrentCharFormat(const QTextCharFormat& /*format*/) {}

void BurnDlg::SlotEarseModeCurrentIndexChanged(int /*index*/) {}

void BurnDlg::SlotSetProgressValue(uint /*value*/) {}

void BurnDlg::SlotSetProgressRange(int /*minimum*/, int /*maximum*/) {}

}  // namespace BurnDlg
