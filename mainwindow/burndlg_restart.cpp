// The base window's chip and language changes (both restart the program) and its About window.
#include "mainwindow/burndlg.h"
#include "mainwindow/languagerestart.h"

#include "foundation/chiptype.h"
#include "foundation/globalhelpers.h"
#include "mainwindow/aboutdlg.h"
#include "mainwindow/chiplistdlg.h"
#include "platform/processexit.h"

#include <QSettings>
#include <QTimer>

namespace BurnDlg {

void BurnDlg::SlotShowChangeChip()
{
    changeChipDlg = new ChangeChip(this);
    connect(changeChipDlg.data(), &ChangeChip::SignalChanceChipVersion, this, &BurnDlg::SlotChanceChipVersion);
    // show() returns at once; the choice comes back later through the signal connected above.
    changeChipDlg->show();
}

void BurnDlg::SlotChanceChipVersion(QString chipName)
{
    // The id must be stored before SaveCurrentChipType, which takes no argument, and both must be
    // done before the exit, since the restarted program starts with fresh memory.
    g_currentChipTypeId = ChipNameToId(chipName);
    SaveCurrentChipType();
    ExitApp(platform::kRestartExitCode);
}

void BurnDlg::SlotSetEnglish()
{
    StoreLanguageAndRestart(0);
}

void BurnDlg::SlotSetChinese()
{
    StoreLanguageAndRestart(1);
}

void BurnDlg::StoreLanguageAndRestart(int translate)
{
    SaveLanguageChoiceAndRestart(translate, this);
}

void BurnDlg::SlotShowAbout()
{
    if (aboutWindow == nullptr) {
        // Built on first use and kept, so later calls show the same window.
        aboutWindow = new AboutWindow(nullptr);
    }
    aboutWindow->show();
}

}  // namespace BurnDlg
