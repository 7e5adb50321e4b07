#pragma once
class QObject;

namespace BurnDlg {

// Stores the interface language (0 English, 1 Chinese) in the chip-type table file and restarts the
// program shortly after, without holding up the event loop; the choice is on disk before the delay.
void SaveLanguageChoiceAndRestart(int translate, QObject* context);

}  // namespace BurnDlg
