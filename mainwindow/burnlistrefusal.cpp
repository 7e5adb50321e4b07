#include "mainwindow/burnlistrefusal.h"

#include "engine/burnctrl.h"
#include "platform/prompt.h"

bool RefuseBurnList(const BurnCtrl* ctrl, const BinFileMap& images, QWidget* parent, bool mustWrite)
{
    if (ctrl == nullptr) {
        return false;
    }
    const QString reason = ctrl->BurnListProblem(images, mustWrite);
    if (reason.isEmpty()) {
        return false;
    }
    platform::Warning(parent, QStringLiteral("Embervox"), reason);
    return true;
}
