#include "mainwindow/logpane.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace BurnDlg {
namespace LogPane {
namespace {
// A reader scrolled up further than this keeps his place while new text arrives.
constexpr int kFollowMargin = 50;
}  // namespace

void SetUp(QTextEdit* pane, int blockLimit)
{
    pane->setReadOnly(true);
    pane->document()->setMaximumBlockCount(blockLimit);
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void Append(QTextEdit* pane, const QString& text)
{
    QScrollBar* bar = pane->verticalScrollBar();
    const int value = bar->value();
    const int maximum = bar->maximum();
    // Moving the cursor drops the format merged for the next text (the coloured result line).
    const QTextCharFormat format = pane->currentCharFormat();
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    pane->setTextCursor(cursor);
    pane->setCurrentCharFormat(format);
    pane->insertPlainText(text);
    if (value < maximum - kFollowMargin) {
        bar->setValue(value);
    } else {
        pane->ensureCursorVisible();
    }
}

void Replace(QTextEdit* pane, const QString& before, const QString& after)
{
    QString text = pane->toPlainText();
    pane->clear();
    text.replace(before, after, Qt::CaseSensitive);
    Append(pane, text);
}

}  // namespace LogPane
}  // namespace BurnDlg
