/*
 * Keeps a capped log pane. New text goes in at the document's end, where the view either follows
 * it or is put back for a reader further up; the two string helpers only return shaped text and
 * leave the pane alone.
 */
#include "windows/common/familylog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace BurnDlg {
namespace familylog {
namespace {
constexpr int kFollowSlack = 50;
constexpr int kRuleLength = 54;
}  // namespace

void SetUpLog(QTextEdit& log)
{
    log.setReadOnly(true);
    log.document()->setMaximumBlockCount(kLogBlockLimit);
    log.setTextInteractionFlags(Qt::NoTextInteraction);
}

void Append(QTextEdit& log, const QString& text, bool keepReaderPlace)
{
    QScrollBar* bar = log.verticalScrollBar();
    const int value = bar->value();
    // Worked out before the insertion, which can move the range: with a maximum of 400, a value of
    // 349 counts as scrolled up and 350 does not.
    const bool readerScrolledUp = keepReaderPlace && value < bar->maximum() - kFollowSlack;
    QTextCursor cursor = log.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    log.setTextCursor(cursor);
    if (readerScrolledUp) {
        bar->setValue(value);
    } else {
        log.ensureCursorVisible();
    }
}

QString Banner(const QString& text)
{
    const QString rule = QString(kRuleLength, QLatin1Char('=')) + QLatin1Char('\n');
    QString line = text;
    if (!line.endsWith(QLatin1Char('\n'))) {
        line += QLatin1Char('\n');
    }
    return rule + line + rule;
}

QString OnNewLine(const QTextEdit& log, const QString& text)
{
    // An empty log has one empty last block, so its first text gets no break.
    return log.document()->lastBlock().text().isEmpty() ? text : QLatin1Char('\n') + text;
}

}  // namespace familylog
}  // namespace BurnDlg
