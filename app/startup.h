#pragma once
// Start-up of the program, split into its steps so that each can be exercised on its own.
#include <QString>
#include <memory>
#include <optional>

class QTranslator;

namespace startup {

// Status of a run that ends before the event loop because nothing exists to run for it yet.
constexpr int kNothingToRunStatus = 2;
// The Chinese translation compiled into the program.
constexpr char kEmbeddedTranslation[] = ":/CNEmbervox.qm";

// Both must run before the application object exists.
void EnableHighDpiScaling();
// Without any display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) Qt would abort at start; the
// offscreen platform lets the program run and report instead.
void UseOffscreenPlatformWithoutDisplay();
// The current chip type, then the chip-type table.
void LoadChipConfiguration();
// True when ZOQCHIPTYPECONFIG/TRANSLATE of "config_all_chip_type.ini" is 1.
bool IsTranslationRequested();
// When requested, loads the translation from `qmPath` and installs it in the application, even when
// the load failed (it then translates nothing). Null when not requested. Keep it for the whole run.
std::unique_ptr<QTranslator> InstallTranslation(const QString& qmPath = QString::fromLatin1(kEmbeddedTranslation));
// Start the run for no arguments (a window) or for some (the headless burner). A value means the
// program ends now with that status; no value means the run has started and the event loop follows.
std::optional<int> StartWindowMode();
std::optional<int> StartCommandLineMode();
// Runs the application's event loop; on the exit code 773 starts a detached copy of the program with
// no arguments. Returns the exit code of the loop.
int RunEventLoop();

}  // namespace startup

// The whole program: builds the application object, runs it, restarts on exit code 773.
// Returns the value of the event loop (the burn result in command-line mode).
int RunEmbervox(int argc, char* argv[]);
