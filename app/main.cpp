// Start-up: chip type and its table first, then logging, translation and the window or headless run.
#include "app/startup.h"

int main(int argc, char* argv[])
{
    return RunEmbervox(argc, argv);
}
