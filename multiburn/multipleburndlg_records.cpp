// What the window says when a station's burn record could not be written.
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
    // Kept until the next such message: the board's record is missing for good.
    form->statusBar->showMessage(who + QStringLiteral(": ") + text);
}

}  // namespace BurnDlg
