#include "app/startup.h"

#include "app/cmdarguments.h"
#include "app/cmdctrl.h"
#include "app/logfile.h"
#include "app/mainwindowchoice.h"
#include "app/registrations.h"
#include "app/settingsfiles.h"
#include "foundation/chiptype.h"
#include "foundation/optlog.h"
#include "foundation/startupleaks.h"
#include "mainwindow/burndlg.h"
#include "platform/admin.h"
#include "platform/burnlibbound.h"
#include "platform/processexit.h"
#include "platform/prompt.h"
#include "platform/wintypes.h"
#include "sim/simservices.h"

#include <QApplication>
#include <QPointer>
#include <QDebug>
#include <QSettings>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace startup {

namespace {

constexpr int kSleChipTypeA = 21;
constexpr int kSleChipTypeB = 34;
constexpr int kAnswerNo = 1;

bool IsSleChipType(int chipType)
{
    return chipType == kSleChipTypeA || chipType == kSleChipTypeB;
}

void SayOnStderr(const QString& text)
{
    std::fprintf(stderr, "Embervox: %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// The log file's problem goes to the window's log pane (posted: it may be found on any thread), or to
// standard error for a window without one.
void ReportLogProblemsIn(QWidget* window)
{
    auto* burnWindow = qobject_cast<BurnDlg::BurnDlg*>(window);
    if (burnWindow == nullptr) {
        SetLogProblemReporter([](const QString& text) { SayOnStderr(text); });
        return;
    }
    // The run clears the reporter before the window goes; the guard covers a window closed before that.
    SetLogProblemReporter([guard = QPointer<BurnDlg::BurnDlg>(burnWindow)](const QString& text) {
        if (BurnDlg::BurnDlg* shown = guard.data()) {
            QMetaObject::invokeMethod(
                shown, [shown, text] { shown->SlotInsertPlainText(text + QLatin1Char('\n')); }, Qt::QueuedConnection);
        }
    });
}

}  // namespace

void EnableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

bool UseOffscreenPlatformWithoutDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return false;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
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

bool ConfirmRunWithoutAdministrator(int chipType)
{
    if ((chipType != 20 && chipType != 36) || platform::IsElevated()) {
        return true;
    }
    platform::PromptRequest request;
    request.icon = platform::PromptIcon::Information;
    request.title = QCoreApplication::translate("QObject", "Important Notice");
    request.text = QCoreApplication::translate(
        "QObject",
        "The current program is not running with administrator privileges, so some features may not be "
        "available. Do you want to continue? Click Yes to ignore this warning. Click No to exit the "
        "program, you will need to restart it with administrator privileges.");
    request.buttons = QStringList{QCoreApplication::translate("QObject", "Yes"),
                                  QCoreApplication::translate("QObject", "No")};
    request.defaultButton = -1;
    // Closing the box without an answer goes on like Yes.
    return platform::Prompt().Message(request) != kAnswerNo;
}

std::optional<int> StartWindowMode(std::unique_ptr<QWidget>& window)
{
    const int chipType = g_currentChipTypeId;
    QString problems;
    if (const QString tableProblem = ChipTypeTableProblem(); !tableProblem.isEmpty()) {
        problems += tableProblem +
                    QStringLiteral(" The chip types have no names and no settings folders without it; the window "
                                   "of the stored chip type %1 opens with default settings.\n")
                        .arg(chipType);
    }
    if (const QStringList unreadable = UnreadableSettingsFiles(); !unreadable.isEmpty()) {
        problems += UnreadableSettingsText(unreadable);
    }
    if (!problems.isEmpty()) {
        platform::Warning(nullptr, QStringLiteral("warning"), problems.trimmed());
    }
    if (!ConfirmRunWithoutAdministrator(chipType)) {
        return 0;
    }
    window = CreateMainWindow(chipType);
    if (!window) {
        // An event loop without a window would run invisibly for ever.
        SayOnStderr(IsSleChipType(chipType)
                        ? QStringLiteral("the SLE window does not exist in this build (chip type %1).").arg(chipType)
                        : QStringLiteral("no window exists yet for chip type %1.").arg(chipType));
        return kNothingToRunStatus;
    }
    window->show();
    window->setWindowTitle(MainWindowTitle(chipType));
    ReportLogProblemsIn(window.get());
    OptLog log;
    log.WriteText(QByteArrayLiteral("软件启动。。。"));
    log.CloseFile();
    return std::nullopt;
}

std::optional<int> StartCommandLineMode(const QStringList& arguments)
{
    // A headless run must never wait on a box nobody sees.
    platform::SetPromptMode(platform::PromptMode::Console);
    CmdCtrl* driver = CmdCtrl::GetInstance();
    const int configuredAtStart = g_currentChipTypeId;

    const CmdLineParse parse = ParseCommandLine(arguments, driver->Options());
    if (parse.console) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);  // every write reaches a pipe at once
    }
    SetLogProblemReporter([driver](const QString& text) { driver->Print(text + QLatin1Char('\n')); });
    // The parent's console is where standard output already goes on this system: nothing to attach.
    driver->Print(parse.printed);
    if (driver->Options().jlinkPathGiven) {
        driver->SetJLinkPath(driver->Options().jlinkPath);
    }
    if (!parse.recognised) {
        driver->ReportInvalidArguments();
    } else if (const QString tableProblem = ChipTypeTableProblem(); !tableProblem.isEmpty()) {
        driver->ReportUnusableChipTable(tableProblem);
    } else if (IsSleChipType(configuredAtStart) && !driver->GetSleAddress().isEmpty()) {
        driver->RunSleCommandLine();
    } else if (driver->RunCommandLine() == 0) {
        driver->StartBurn();
    }
    return std::nullopt;
}

bool InstallSimulatedServices()
{
    QString error;
    if (platform::sim::InstallSimulatedServicesFromEnvironment(error)) {
        return true;
    }
    SayOnStderr(error);
    return false;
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
    const bool offscreenChosen = startup::UseOffscreenPlatformWithoutDisplay();
    // Removes the options Qt handles itself from argc and argv.
    StartedWithoutLeakChecks<QApplication> app(argc, argv);
    platform::RegisterWinMetaTypes();
    CmdCtrl::RegisterInstanceProvider();
    startup::RegisterUpperLayers();
    startup::LoadChipConfiguration();
    InstallLogMessageHandler();
    const std::unique_ptr<QTranslator> translator = startup::InstallTranslation();
    if (!startup::InstallSimulatedServices()) {
        return startup::kSimulatedBenchErrorStatus;
    }

    std::unique_ptr<QWidget> window;
    std::optional<int> endedEarly;
    CmdArguments arguments;  // keeps the links it may make for the run
    if (argc >= 2) {
        endedEarly = startup::StartCommandLineMode(arguments.Convert(argc, argv));
    } else if (offscreenChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        startup::SayOnStderr(QStringLiteral("no display is available for the window; set DISPLAY, or give "
                                            "command-line options for a headless run."));
        endedEarly = startup::kNothingToRunStatus;
    } else {
        endedEarly = startup::StartWindowMode(window);
    }
    const int code = endedEarly.has_value() ? *endedEarly : startup::RunEventLoop();
    // The outcome is a run's last word, and the window goes now.
    SetLogProblemReporter(nullptr);
    window.reset();
    // The run's controller stops its threads while the application object still exists; texts it
    // sent just before the loop ended are still printed.
    CmdCtrl* driver = CmdCtrl::GetInstance();
    driver->DeleteCtrl();
    QCoreApplication::sendPostedEvents(driver, QEvent::MetaCall);
    driver->FinishRun(code);
    // A burn-library call that was given up may still be inside the library: its thread is never
    // joined, and the process ends without the destructors it might still run into.
    if (!platform::WaitForStuckBurnCalls(startup::kStuckLibraryCallWaitMs)) {
        std::fflush(nullptr);
        std::_Exit(platform::ProcessStatusForResult(code));
    }
    return code;
}
