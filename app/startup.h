#pragma once
// Start-up of the program, split into its steps so that each can be exercised on its own.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QTranslator;

namespace startup {

// Status of a run that ends before the event loop because there is nothing it could show.
constexpr int kNothingToRunStatus = 2;
// Status of a run whose EMBERVOX_SIM bench cannot be used (nothing is touched then).
constexpr int kSimulatedBenchErrorStatus = 3;
// How long the end of the program waits for burn-library calls that were given up to come back before
// it ends without them.
constexpr int kStuckLibraryCallWaitMs = 2000;
// The Chinese translation compiled into the program.
constexpr char kEmbeddedTranslation[] = ":/CNEmbervox.qm";

// Both must run before the application object exists.
void EnableHighDpiScaling();
// Without any display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) Qt would abort at start; the
// offscreen platform lets the program run and report instead. True when it chose offscreen.
bool UseOffscreenPlatformWithoutDisplay();
// The current chip type, then the chip-type table.
void LoadChipConfiguration();
// True when ZOQCHIPTYPECONFIG/TRANSLATE of "config_all_chip_type.ini" is 1.
bool IsTranslationRequested();
// When requested, loads the translation from `qmPath` and installs it in the application, even when
// the load failed (it then translates nothing). Null when not requested. Keep it for the whole run.
std::unique_ptr<QTranslator> InstallTranslation(const QString& qmPath = QString::fromLatin1(kEmbeddedTranslation));

// Chip types 20 and 36 need administrator rights for some features: without them the user is asked
// whether to go on. False when the user chose to end the program.
bool ConfirmRunWithoutAdministrator(int chipType);
// Window mode: the administrator question, then the window for the configured chip type, shown and
// titled, into `window`. A value means the program ends now with that status; no value means the
// window is up and the event loop follows.
std::optional<int> StartWindowMode(std::unique_ptr<QWidget>& window);
// Command-line mode: the options into the driver, then the headless run. Prompts print their text and
// take their default answer. The run always ends the event loop itself, so no value is returned
// unless nothing was started.
std::optional<int> StartCommandLineMode(const QStringList& arguments);
// When EMBERVOX_SIM names a bench file, replaces the device services by the simulated boards it
// declares. False, with the reason on standard error, when the bench cannot be used.
bool InstallSimulatedServices();
// Runs the application's event loop; on the exit code 773 starts a detached copy of the program with
// no arguments. Returns the exit code of the loop.
int RunEventLoop();

}  // namespace startup

// The whole program: builds the application object, runs it, restarts on exit code 773.
// Returns the value of the event loop (the burn result in command-line mode).
int RunEmbervox(int argc, char* argv[]);
