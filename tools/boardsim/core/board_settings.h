#pragma once
// How the simulated board behaves (everything but the transport).
#include "core/fault_plan.h"
#include "core/frames.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace boardsim {

enum class StartPhase {
    Boot,    // boot ROM waiting for the handshake
    Loader,  // as just after a ROM handshake: 'C' at once, a loader is expected (plain YMODEM senders)
    Agent,   // the flash agent, as after a flash-boot handshake
};

QByteArray DefaultEfuse();

struct BoardSettings {
    uint32_t magic = kDeadbeefMagic;
    uint8_t product = 0;                 // code byte of the handshake reply
    QByteArray efuse = DefaultEfuse();   // eFuse bytes, bit n = bit n%8 of byte n/8
    QString ramDir;                      // where images received into RAM (loader, 0x3CC3, 0x9669) are saved
    QString usbFile;                     // exists while the board is in USB DFU mode (a simulated USB board's present_file)
    int cIntervalMs = 1000;              // 'C' repeat while a transfer has not started
    int retryCMs = 500;                  // 'C' repeat after a damaged block
    int writeMs = 0;                     // programming time before the end reply
    int eraseMsPer64k = 0;               // erase time per started 64 KiB
    int readBackBlockSize = 1024;        // 128, 1024 or 8192
    QByteArray readBackSizeText;         // replaces the decimal size in read-back block 0
    bool echo = false;                   // echo every received byte (chip 29)
    bool console = false;                // answer 0x03 with the boot console prompt
    bool strictBaud = false;             // the host's line settings must match the adopted ones
    bool standardYmodem = false;         // 'C' after the block-0 ACK and ACK+'C' after EOT (standard senders)
    bool eotAck = false;                 // answer EOT with ACK+'C' instead of 'C'
    QByteArray atResetText;              // stay in the application until this text arrives
    StartPhase start = StartPhase::Boot;
    QList<Fault> faults;
    int beaconStation = -1;              // 0..255: the station frame is sent from power-on until the host speaks
    int beaconIntervalMs = 100;          // its repeat; 0 sends it once
    int bootMs = 0;                      // after each power-on the board takes no input for this long
};

}  // namespace boardsim
