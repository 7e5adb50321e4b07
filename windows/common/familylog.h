#pragma once
// The log pane and result banner of the family windows.
#include <QString>

class QTextEdit;

namespace BurnDlg {
namespace familylog {

// The log keeps this many blocks; older lines drop off the top.
constexpr int kLogBlockLimit = 1000;

// Read-only, no selection or links, at most kLogBlockLimit blocks.
void SetUpLog(QTextEdit& log);
// Inserts at the end. With `keepReaderPlace`, a reader who scrolled up more than 50 pixels stays
// where he is; otherwise the log follows the new text.
void Append(QTextEdit& log, const QString& text, bool keepReaderPlace);
// The result banner: a rule of 54 "=", the text, the rule again, each on its own line.
QString Banner(const QString& text);
// `text` preceded by a line break when the log's last line is not complete (a progress line still
// being written), so it starts a line of its own.
QString OnNewLine(const QTextEdit& log, const QString& text);

}  // namespace familylog
}  // namespace BurnDlg
