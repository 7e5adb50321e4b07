#pragma once
// The log pane of a family window: a read-only text view that follows new text at its end unless the
// reader has scrolled up to read, and keeps the colour the controller merged for the next text.
#include <QString>

class QTextEdit;

namespace BurnDlg {
namespace LogPane {

// Read-only, selectable with the mouse, at most `blockLimit` lines.
void SetUp(QTextEdit* pane, int blockLimit);
// Appends `text` at the end. A reader scrolled up further than a little margin keeps his place;
// otherwise the view follows the end.
void Append(QTextEdit* pane, const QString& text);
// Replaces every `before` of the whole text by `after` (case-sensitive) and shows it again.
void Replace(QTextEdit* pane, const QString& before, const QString& after);

}  // namespace LogPane
}  // namespace BurnDlg
