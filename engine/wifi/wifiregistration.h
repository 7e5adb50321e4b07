#pragma once
// The controller families the engine builds itself. The factory falls back to these when no creator
// has been registered for a family, so no upper layer has to remember to register them.
#include "engine/burnctrlfactory.h"

// The engine's own creator for `kind` (the Wi-Fi family), or an empty creator.
BurnCtrlFactory::Creator EngineCreatorFor(ControllerKind kind);
