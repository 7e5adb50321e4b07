// The Wi-Fi window's log lines; the log pane and progress bar themselves are the base window's.
#include "windows/wifi/wifiburndlg.h"

namespace BurnDlg {

void WifiBurnDlg::LogText(const QString& text)
{
    SlotInsertPlainText(text);
}

}  // namespace BurnDlg
