#pragma once
// The operator changes the robotic arm's settings while the multi-station window is open: "Setting" >
// "Robotic Arm Com Setting", the dialog's widgets, OK.
#include "station_fixtures.h"

#include "mainwindow/comboboxcom.h"
#include "mainwindow/diaglogserialsetting.h"
#include "multiburn/multipleburndlg.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <optional>

namespace stationtest {

struct ArmChange {
    std::optional<bool> use;     // ticks or unticks "is use robotic arm serial port"
    int com = 0;                 // chooses COM<com> (0: the port stays)
    std::optional<QString> pass;  // the PASS and FAIL texts
    std::optional<QString> fail;
};

inline ArmChange ArmUse(bool use)
{
    ArmChange change;
    change.use = use;
    return change;
}

// COM<com>, with other texts when given.
inline ArmChange ArmPort(int com, const char* pass = nullptr, const char* fail = nullptr)
{
    ArmChange change;
    change.com = com;
    if (pass != nullptr) {
        change.pass = QString::fromLatin1(pass);
        change.fail = QString::fromLatin1(fail);
    }
    return change;
}

// Opens the dialog from the menu, makes the change in its widgets and clicks OK. True when the dialog
// took it (it closed); a dialog that refused it is left open with the change in its widgets.
inline bool ChangeArmSettings(BurnDlg::MultipleBurnDlg& window, const ArmChange& change)
{
    Child<QAction>(window, "actionRoboticArmSetting")->trigger();
    DiaglogSerialSettingClass::DiaglogSerialSetting* dialog = window.RoboticArmDialog();
    if (change.use) {
        Child<QCheckBox>(*dialog, "cbUseRoboticArmSerial")->setChecked(*change.use);
    }
    // The list as the ports are now (the arm's own may have come after the dialog was made), on the
    // port chosen or the one the arm has.
    auto* ports = Child<BurnDlg::ComboBoxCom>(*dialog, "comboBoxCom");
    emit ports->Clicked();
    ports->setCurrentText(QStringLiteral("COM%1").arg(change.com > 0 ? change.com : dialog->GetComNum()));
    if (change.pass) {
        Child<QLineEdit>(*dialog, "lineEditPassInfo")->setText(*change.pass);
    }
    if (change.fail) {
        Child<QLineEdit>(*dialog, "lineEditFailInfo")->setText(*change.fail);
    }
    Child<QPushButton>(*dialog, "buttonOK")->click();
    return !dialog->isVisible();
}

// Cancel on the dialog left open.
inline void CancelArmSettings(BurnDlg::MultipleBurnDlg& window)
{
    Child<QPushButton>(*window.RoboticArmDialog(), "buttonCancel")->click();
}

}  // namespace stationtest
