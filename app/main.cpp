// The program: the headless burner when given arguments, otherwise the main window of the chip type.
#include "app/startup.h"
#include "platform/brokenpipe.h"
#include "platform/processexit.h"

int main(int argc, char* argv[])
{
    platform::SurviveBrokenPipes();
    // A result's low byte is what the system keeps; a failure never reads as 0.
    return platform::ProcessStatusForResult(RunEmbervox(argc, argv));
}
