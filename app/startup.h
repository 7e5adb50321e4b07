#pragma once

// The whole program: builds the application object, runs it, restarts on exit code 773.
// Returns the value of the event loop (the burn result in command-line mode).
int RunEmbervox(int argc, char* argv[]);
