// What the window says when a station's burn record could not be written, and once records are written again.
#include "multiburn/multipleburndlg.h"

#include "ui_multipleburndlg.h"

#include "multiburn/multipleburndlgforone.h"

#include <QStatusBar>

namespace BurnDlg {

void MultipleBurnDlg::ShowStationRecordFailure(const MultipleBurnDlgForOne* station, const QString& text)
{
    if (!form) {
        return;
    }
    const int index = stations.indexOf(const_cast<MultipleBurnDlgForOne*>(station));
    const QString place = station->GetComboText();
    const QString who = place.isEmpty() ? tr("Station %1").arg(index + 1)
                                        : tr("Station %1 (%2)").arg(index + 1).arg(place);
    // Kept until a record is written again or the next such message: the board's record is missing for
    // good (the station's tile keeps saying so until its next board).
    recordFailureShown = who + QStringLiteral(": ") + text;
    form->statusBar->showMessage(recordFailureShown);
}

void MultipleBurnDlg::ShowStationRecordWritten()
{
    // Only a failure still on show: the bar may have moved on to the robotic arm since.
    if (!form || recordFailureShown.isEmpty() || form->statusBar->currentMessage() != recordFailureShown) {
        return;
    }
    recordFailureShown.clear();
    form->statusBar->showMessage(tr("Burn records are written again."));
}

}  // namespace BurnDlg
