/*
 * Writes the language key into the table file, then leaves it to a one-shot timer to exit with the
 * restart code.
 */
#include "mainwindow/languagerestart.h"

#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/burndlg.h"
#include "platform/processexit.h"

#include <QSettings>
#include <QTimer>

namespace BurnDlg {

void SaveLanguageChoiceAndRestart(int translate, QObject* context)
{
    {
        QSettings table(GetChipTypeTablePath(), QSettings::IniFormat);
        table.setValue(QLatin1String(kTranslateKey), translate);
        table.sync();
    }
    // If `context` is destroyed before the delay ends, the timer's call is dropped and no restart
    // follows.
    QTimer::singleShot(kRestartDelayMs, context, [] { ExitApp(platform::kRestartExitCode); });
}

}  // namespace BurnDlg
