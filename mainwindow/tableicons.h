#pragma once
// The pictures of the file table: plus and minus in the row, select-all and invert-selection in the
// header of the check column.
#include <QIcon>
#include <QString>

namespace BurnDlg {

inline const char* const kPlusIcon = "ic_plus_lined.png";
inline const char* const kMinusIcon = "ic_minus_lined.png";
inline const char* const kSelectAllIcon = "ic_select_all_lined.png";
inline const char* const kInvertSelectionIcon = "ic_invert_selection_lined.png";

// The embedded picture ":/icons/<name>", scaled to 120 x 120 keeping its aspect ratio, as an icon for
// the normal mode and the off state. Built once per name; GUI thread only.
QIcon TableIcon(const QString& pictureName);

}  // namespace BurnDlg
