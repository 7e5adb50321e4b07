#include "app/startup.h"

#include "app/cmdctrl.h"
#include "foundation/chiptype.h"
#include "platform/processexit.h"
#include "platform/wintypes.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>
#include <QTranslator>

#include <cstdio>

namespace startup {

void EnableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

void UseOffscreenPlatformWithoutDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void LoadChipConfiguration()
{
    // This order means the first time-out load cannot see the chip's own overrides yet (the per-chip
    // folder is named from the table); the windows and the driver load the chip type again later.
    LoadCurrentChipType();
    LoadChipTypeTable();
}

bool IsTranslationRequested()
{
    const QSettings settings(GetChipTypeTablePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("ZOQCHIPTYPECONFIG/TRANSLATE"), 0).toInt() == 1;
}

std::unique_ptr<QTranslator> InstallTranslation(const QString& qmPath)
{
    if (!IsTranslationRequested()) {
        return nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(qmPath)) {
        qWarning() << "The Chinese translation could not be loaded from" << qmPath;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

std::optional<int> StartWindowMode()
{
    // No chip family has a window in this build yet; an invisible event loop would never end.
    std::fprintf(stderr, "Embervox: no window exists yet for chip type %d.\n", g_currentChipTypeId);
    std::fflush(stderr);
    return kNothingToRunStatus;
}

std::optional<int> StartCommandLineMode()
{
    std::fprintf(stderr, "Embervox: command-line burning does not exist yet in this build (chip type %d).\n",
                 g_currentChipTypeId);
    std::fflush(stderr);
    return kNothingToRunStatus;
}

int RunEventLoop()
{
    const int code = QCoreApplication::exec();
    if (code == platform::kRestartExitCode && !platform::LaunchRestartCopy()) {
        qWarning() << "A new copy of the program could not be started";
    }
    return code;
}

}  // namespace startup

int RunEmbervox(int argc, char* argv[])
{
    startup::EnableHighDpiScaling();
    startup::UseOffscreenPlatformWithoutDisplay();
    QApplication app(argc, argv);  // removes the options Qt handles itself from argc and argv
    platform::RegisterWinMetaTypes();
    CmdCtrl::RegisterInstanceProvider();
    startup::LoadChipConfiguration();
    // The application log file's message handler is installed here, before the translation and
    // anything else that may log; Qt messages until then go to standard error.
    const std::unique_ptr<QTranslator> translator = startup::InstallTranslation();

    const std::optional<int> endedEarly = (argc < 2) ? startup::StartWindowMode() : startup::StartCommandLineMode();
    if (endedEarly.has_value()) {
        return *endedEarly;
    }
    return startup::RunEventLoop();
}
