#pragma once
// The layers above the family windows fill the registries of the layers below: start-up calls this
// once, after the application object exists and before any window is made.

namespace startup {

void RegisterUpperLayers();

}  // namespace startup
