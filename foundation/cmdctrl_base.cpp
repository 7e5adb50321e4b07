/*
 * Holds a replaceable callback that Instance() runs on each call to get the driver, giving null
 * while none is set.
 */
#include "foundation/cmdctrl_base.h"

namespace {
std::function<CmdCtrlBase*()>& Provider()
{
    static std::function<CmdCtrlBase*()> provider;
    return provider;
}
}  // namespace

CmdCtrlBase* CmdCtrlBase::Instance()
{
    return Provider() ? Provider()() : nullptr;
}

void CmdCtrlBase::SetInstanceProvider(std::function<CmdCtrlBase*()> provider)
{
    Provider() = std::move(provider);
}
