#pragma once
// The COM port combo box every serial family window has: refilled from the system when the user
// opens it, keeping the chosen port, and the port number of a "COM<n>" text.
#include <QString>

class QComboBox;

namespace BurnDlg {
namespace ComPortChoice {

// Refills `combo` from the system's port list. The chosen text stays chosen when it is listed again
// (exact, case-sensitive: "com3" is not "COM3").
void Refresh(QComboBox* combo);
// Chooses the entry whose text is exactly `text`; false (choice unchanged) when none is.
bool SelectExact(QComboBox* combo, const QString& text);
// The port number of "COM12": 12. A text without a number gives 0.
int ComNumber(const QString& portText);

}  // namespace ComPortChoice
}  // namespace BurnDlg
