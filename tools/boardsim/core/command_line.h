#pragma once
// The simulator's command line.
#include "core/board_settings.h"

#include <QString>
#include <QStringList>

namespace boardsim {

struct ProgramOptions {
    BoardSettings board;
    QString ptyLink;          // --pty-link: create a pseudo-terminal and link its device here
    int tcpPort = -1;         // --tcp: serve one client at a time on 127.0.0.1 (0: any free port)
    qint64 rate = 0;          // --rate: bytes per second in each direction; 0 unlimited
    QString logPath;          // --log: the journal
    QString flashFile;        // --flash-file: the flash mirror
    qint64 flashSize = 16 * 1024 * 1024;
    bool flashSizeGiven = false;
    uint32_t flashBase = 0;
    bool once = false;        // --once: end when the first host goes away
    bool control = false;     // --control: board swaps ("unplug", "plug [FAULT ...]") read from stdin
};

enum class ParseOutcome { Run, Help, Error };

// `arguments` starts with the program name. On Help and Error `message` holds the text to print.
ParseOutcome ParseCommandLine(const QStringList& arguments, ProgramOptions* options, QString* message);

// The frame magic of a chip-type id: 0xDEADBEEF for the Wi-Fi family except chip 4, else 0xF5E6D7C8.
uint32_t MagicForChip(int chipType);

}  // namespace boardsim
