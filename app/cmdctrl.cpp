#include "app/cmdctrl.h"

CmdCtrl* CmdCtrl::GetInstance()
{
    static CmdCtrl instance;
    return &instance;
}

void CmdCtrl::RegisterInstanceProvider()
{
    CmdCtrlBase::SetInstanceProvider([]() -> CmdCtrlBase* { return CmdCtrl::GetInstance(); });
}

CmdCtrl::CmdCtrl() : CmdCtrlBase(nullptr)
{
    RegisterInstanceProvider();
}

CmdCtrl::~CmdCtrl() = default;
