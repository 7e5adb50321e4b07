/*
 * Puts a white-on-red warning on a station's tile while its link is held and takes it down
 * afterwards, with one flag making repeated calls harmless.
 */
#include "engine/library/heldlinknotice.h"

#include "engine/burnctrl.h"

#include <QCoreApplication>
#include <QTextCharFormat>

void HeldLinkNotice::Show(BurnCtrl& station, const QString& link)
{
    if (shown) {
        return;
    }
    // Set before the signals, so a directly connected slot that leads back here does not repeat
    // the warning.
    shown = true;
    QTextCharFormat format;
    format.setBackground(QBrush(QColor(255, 0, 0)));
    format.setForeground(QBrush(QColor(255, 255, 255)));
    emit station.SignalMergeCurrentCharFormat(format);
    emit station.SignalInsertPlainText(
        QCoreApplication::translate("BurnLibrary", "%1 is held by a burn library call that has not returned. "
                                                   "Restart the program if this stays.")
            .arg(link));
}

void HeldLinkNotice::Clear(BurnCtrl& station)
{
    if (shown) {
        shown = false;
        station.ShowResult();
    }
}
