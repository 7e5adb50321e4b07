// The Wi-Fi window's log pane and progress bar, fed by the active controller's signals.
#include "mainwindow/wifi/wifiburndlg.h"

#include "ui_wifiburndlg.h"

#include <QScrollBar>
#include <QTextCursor>

namespace BurnDlg {
namespace {
// A reader scrolled up further than this keeps his place while new text arrives.
constexpr int kFollowMargin = 50;
}  // namespace

void WifiBurnDlg::LogText(const QString& text)
{
    SlotInsertPlainText(text);
}

void WifiBurnDlg::SlotInsertPlainText(const QString& text)
{
    QTextEdit* pane = ui->textEditReceive;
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

void WifiBurnDlg::SlotClearPlainText()
{
    ui->textEditReceive->clear();
}

void WifiBurnDlg::SlotReplacePlainText(const QString& before, const QString& after)
{
    QString text = ui->textEditReceive->toPlainText();
    ui->textEditReceive->clear();
    text.replace(before, after, Qt::CaseSensitive);
    SlotInsertPlainText(text);
}

void WifiBurnDlg::SlotMergeCurrentCharFormat(const QTextCharFormat& format)
{
    ui->textEditReceive->mergeCurrentCharFormat(format);
}

void WifiBurnDlg::SlotSetProgressValue(uint value)
{
    ui->progressBarReceive->setValue(static_cast<int>(value));
}

void WifiBurnDlg::SlotSetProgressRange(int minimum, int maximum)
{
    ui->progressBarReceive->setRange(minimum, maximum);
}

}  // namespace BurnDlg
