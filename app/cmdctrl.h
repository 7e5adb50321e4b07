#pragma once
// The headless driver of the command line. There is one per process: it is made on the first
// GetInstance, has no parent and lives until the program ends. The command-line run extends it.
#include "foundation/cmdctrl_base.h"

class CmdCtrl : public CmdCtrlBase {
    Q_OBJECT
public:
    static CmdCtrl* GetInstance();
    // Lets the lower layers reach this driver through CmdCtrlBase::Instance() before it is made.
    static void RegisterInstanceProvider();

    ~CmdCtrl() override;

private:
    CmdCtrl();
};
