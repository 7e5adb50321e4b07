#pragma once
// The MCU's one-byte device commands as the burn library's SendCmd takes them (numbers big-endian),
// and the chip id in the two forms the device gives it.
#include <QByteArray>

#include <cstdint>

namespace mcu {

constexpr int kCommandTimeoutMs = 10000;
constexpr int kChipIdReplyLength = 5;
// What resets the target through the debugger (SendBytes), Latin-1.
constexpr char kResumeCommand[] = "resume\r\n";
constexpr int kResumeCommandLength = 8;

QByteArray ReadChipIdCommand();                               // B7
QByteArray RunCommand(uint32_t address);                      // BA, address
QByteArray ResetCommand();                                    // 87
QByteArray EraseCommand(uint32_t address, uint32_t length);  // E4, address, length
QByteArray UnprotectCommand();                                // F6
QByteArray UnprotectInfoCommand(int area);                    // F9, area, FF

// The chip id of a B7 reply: its first four bytes, big-endian.
uint32_t ChipIdFromReply(const uint8_t* reply);
// The chip id read from the chip's memory (debugger): its first bytes (at most four), little-endian.
uint32_t ChipIdFromMemory(const QByteArray& bytes);

}  // namespace mcu
