#pragma once
// Start-up registers the J-Link family's controller with the controller factory.

namespace BurnCtrlJLinkClass {

void RegisterJLinkFamily();

}  // namespace BurnCtrlJLinkClass
