#pragma once
// What the port selector and the chip combo share: a list view of their own as drop-down, widened so
// that the longest entry fits.
class QComboBox;

namespace BurnDlg {

// A new list view (owned by the combo) that shows its scroll bar only when needed and elides nothing.
void InstallPopupListView(QComboBox* combo);
// Point size x length of the longest item x 0.75, but never narrower than the combo itself. A font set in
// pixels has no point size, so the combo's width is kept.
int PopupWidthFor(const QComboBox& combo);
void FitComboPopupWidth(QComboBox* combo);

}  // namespace BurnDlg
