// boardsim: a board of the Wi-Fi family on a pseudo-terminal or TCP, for the controller's tests.
#include "app/pty_endpoint.h"
#include "app/run_loop.h"
#include "app/tcp_endpoint.h"
#include "core/board_engine.h"
#include "core/command_line.h"
#include "core/flash_memory.h"
#include "core/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns the command line into a running board: it opens the log, flash and endpoint, announces the
// address, then hands control to the run loop until a stop signal, a lost host or a cut ends it.
// Stop signals reach the loop as a byte in a pipe whose write end is kept here, because a signal
// handler gets no context argument. The exit status is 1 when setup fails, 2 when the engine
// counted protocol errors and 0 otherwise.
int g_wakeWrite = -1;

// Does nothing but write(), which is async-signal-safe; the loop sees the read end become readable
// and returns.
void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wakeWrite, &byte, 1);
}

int InstallStopSignals()
{
    int fds[2];
    // Non-blocking, so a full pipe makes the handler's write fail at once instead of hanging it;
    // one unread byte is enough to wake the loop.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    // Set before the handlers are installed, so none of them can run with -1.
    g_wakeWrite = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed host fails with an error that RunLoop::FlushOutput
    // handles, instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    return fds[0];
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "boardsim: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace boardsim;
    QCoreApplication app(argc, argv);  // no event loop: the help text needs the application object
    QCoreApplication::setApplicationName(QStringLiteral("boardsim"));
    ProgramOptions options;
    QString message;
    switch (ParseCommandLine(QCoreApplication::arguments(), &options, &message)) {
    case ParseOutcome::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case ParseOutcome::Error:
        return Fail(message + QStringLiteral(" (see --help)"));
    case ParseOutcome::Run:
        break;
    }

    QFile errors;
    errors.open(stderr, QIODevice::WriteOnly);
    QFile log(options.logPath);
    Journal journal;
    journal.SetErrorOutput(&errors);
    if (!options.logPath.isEmpty()) {
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return Fail(QStringLiteral("cannot write %1: %2").arg(options.logPath, log.errorString()));
        }
        journal.SetOutput(&log);
    }
    FlashMemory flash(options.flashBase, options.flashSize);
    if (!options.flashFile.isEmpty()) {
        QString error;
        if (!flash.AttachFile(options.flashFile, !options.flashSizeGiven, &error)) {
            return Fail(error);
        }
    }
    if (!options.board.ramDir.isEmpty() && !QDir().mkpath(options.board.ramDir)) {
        return Fail(QStringLiteral("cannot create %1").arg(options.board.ramDir));
    }

    QString error;
    std::unique_ptr<Endpoint> endpoint;
    if (!options.ptyLink.isEmpty()) {
        endpoint = PtyEndpoint::Open(options.ptyLink, &error);
    } else {
        endpoint = TcpEndpoint::Open(options.tcpPort, &error);
    }
    if (!endpoint) {
        return Fail(error);
    }
    const int wakeFd = InstallStopSignals();
    if (wakeFd < 0) {
        return Fail(QStringLiteral("cannot create the signal pipe"));
    }

    RunLoop loop(*endpoint, options.rate, options.once);
    if (options.control) {
        loop.SetControlFd(STDIN_FILENO);
    }
    // The engine takes the loop and the loop calls the engine, so the loop is built first and gets
    // its engine through Attach, which must come before Run.
    BoardEngine engine(options.board, flash, loop, journal);
    loop.Attach(&engine);
    journal.Write(0, QStringLiteral("ready"),
                  QJsonObject{{options.ptyLink.isEmpty() ? QStringLiteral("port") : QStringLiteral("link"),
                               endpoint->Address()},
                              {QStringLiteral("magic"), QStringLiteral("0x%1").arg(options.board.magic, 8, 16, QLatin1Char('0'))},
                              {QStringLiteral("flashSize"), flash.size()}});
    std::printf("READY %s\n", qPrintable(endpoint->Address()));
    // A piped stdout is fully buffered; without the flush a controller waiting for READY would not
    // see it.
    std::fflush(stdout);

    loop.Run(wakeFd);
    // Closes the endpoint now; for a pseudo-terminal this also removes the link if it still names
    // this run's device.
    endpoint.reset();
    return engine.ProtocolErrorCount() > 0 ? 2 : 0;
}
