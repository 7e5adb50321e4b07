#pragma once

namespace platform {

// True when the program runs with administrator rights (root here).
bool IsElevated();
// Tests fix the answer: 1 elevated, 0 not, -1 ask the system again.
void SetElevatedOverride(int value);

}  // namespace platform
