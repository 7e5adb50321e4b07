/*
 * Asks the controller whether the images can be burned and, when it names a problem, warns the
 * user, copies the text to reason and returns true. A null controller refuses nothing, and reason
 * stays untouched unless the list is refused.
 */
#include "mainwindow/burnlistrefusal.h"

#include "engine/burnctrl.h"
#include "platform/prompt.h"

bool RefuseBurnList(const BurnCtrl* ctrl, const BinFileMap& images, QWidget* parent, bool mustWrite, QString* reason)
{
    if (ctrl == nullptr) {
        return false;
    }
    const QString problem = ctrl->BurnListProblem(images, mustWrite);
    if (problem.isEmpty()) {
        return false;
    }
    platform::Warning(parent, QStringLiteral("Embervox"), problem);
    if (reason != nullptr) {
        *reason = problem;
    }
    return true;
}
