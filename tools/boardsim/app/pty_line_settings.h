#pragma once
#include "core/line_settings.h"

#include <optional>

namespace boardsim {

// The settings the slave side of the pseudo-terminal `masterFd` was given (speed, stop bits, flow
// control; a pseudo-terminal keeps no parity and forces 8 data bits).
std::optional<LineSettings> ReadPtyLineSettings(int masterFd);

}  // namespace boardsim
