// The base window's log pane and progress bar, fed by the active controller's signals. A window that
// registered none (SetUpLogPane) ignores them.
#include "mainwindow/burndlg.h"

#include "mainwindow/logpane.h"

#include <QProgressBar>
#include <QTextEdit>

namespace BurnDlg {

// Either pointer may be null: the slots below test the one they use, so a window can have a bar
// without a pane. blockLimit is ignored when there is no pane.
void BurnDlg::SetUpLogPane(QTextEdit* pane, QProgressBar* progress, int blockLimit)
{
    logPane = pane;
    progressBar = progress;
    if (pane != nullptr) {
        LogPane::SetUp(pane, blockLimit);
    }
}

void BurnDlg::SlotInsertPlainText(const QString& text)
{
    if (logPane != nullptr) {
        LogPane::Append(logPane, text);
    }
}

void BurnDlg::SlotClearPlainText()
{
    if (logPane != nullptr) {
        logPane->clear();
    }
}

void BurnDlg::SlotReplacePlainText(const QString& before, const QString& after)
{
    if (logPane != nullptr) {
        LogPane::Replace(logPane, before, after);
    }
}

void BurnDlg::SlotMergeCurrentCharFormat(const QTextCharFormat& format)
{
    if (logPane != nullptr) {
        // Changes just the properties set in format and keeps the cursor's others.
        logPane->mergeCurrentCharFormat(format);
    }
}

void BurnDlg::SlotSetProgressValue(uint value)
{
    if (progressBar != nullptr) {
        // QProgressBar ignores a value outside its range, so a new run's range has to arrive
        // before its values.
        progressBar->setValue(static_cast<int>(value));
    }
}

void BurnDlg::SlotSetProgressRange(int minimum, int maximum)
{
    if (progressBar != nullptr) {
        // A range of 0 to 0 turns the bar into Qt's moving busy indicator.
        progressBar->setRange(minimum, maximum);
    }
}

}  // namespace BurnDlg
