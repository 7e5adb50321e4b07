#include "platform/brokenpipe.h"

#include <csignal>

namespace platform {
namespace {

// A handler, not SIG_IGN: an ignored signal stays ignored across exec, so every program started from
// here would inherit it; a handler is reset to the default there.
void IgnoreSignal(int /*signal*/) {}

}  // namespace

void SurviveBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
