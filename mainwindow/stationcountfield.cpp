/*
 * Checks the two counts as text and words the refusal. On OK a dialog passes the result of
 * StationCountRefusal to ShowStationCountRefusal even when it is empty, and takes the numbers only
 * in that case.
 */
#include "mainwindow/stationcountfield.h"

#include "foundation/globalhelpers.h"

#include <QCoreApplication>
#include <QLabel>

bool StationCountField::Holds(const QString& text) const
{
    // Not a number reads as 0, which no field takes.
    return Holds(StrToUInt(text.trimmed()));
}

// The fields are checked independently: with ranges 1 to 20 and 4 to 8, the texts "0" and "9" give
// two lines.
QString StationCountRefusal(const QString& totalText, const StationCountField& total, const QString& perLineText,
                            const StationCountField& perLine)
{
    QStringList lines;
    if (!total.Holds(totalText)) {
        lines.append(QCoreApplication::translate("StationCountField", "Total num must be a number from %1 to %2.")
                         .arg(total.min)
                         .arg(total.max));
    }
    if (!perLine.Holds(perLineText)) {
        lines.append(QCoreApplication::translate("StationCountField", "Num per line must be a number from %1 to %2.")
                         .arg(perLine.min)
                         .arg(perLine.max));
    }
    return lines.join(QLatin1Char('\n'));
}

void ShowStationCountRefusal(QLabel& line, const QString& refusal)
{
    // An empty refusal also wipes the message of an earlier attempt.
    line.setText(refusal);
    line.setVisible(!refusal.isEmpty());
}
