#include "mainwindow/multiburnopener.h"

#include <utility>

namespace BurnDlg {
namespace {
// Windows are made and registered on the GUI thread only.
MultipleBurnDlgCreator& RegisteredCreator()
{
    static MultipleBurnDlgCreator creator;
    return creator;
}
}  // namespace

void RegisterMultipleBurnDlgCreator(MultipleBurnDlgCreator creator)
{
    RegisteredCreator() = std::move(creator);
}

bool IsMultipleBurnDlgAvailable()
{
    return static_cast<bool>(RegisteredCreator());
}

std::unique_ptr<MultipleBurnDlgInterface> CreateMultipleBurnDlg()
{
    const MultipleBurnDlgCreator& creator = RegisteredCreator();
    return creator ? creator() : nullptr;
}

}  // namespace BurnDlg
