#pragma once
// A reader that goes away (`embervox ... | head`) must not end the run: the burn goes on to its end,
// writes its record and ends with its own status, as with a closed standard output.

namespace platform {

// Makes a write into a pipe without a reader fail with EPIPE instead of ending the process. Call it
// first thing in main(); programs this one starts keep the default behaviour.
void SurviveBrokenPipes();

}  // namespace platform
