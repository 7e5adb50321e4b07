#pragma once
// The MCU's fixed-width help blocks, one log line each (every line ends in a line feed).
#include <QString>
#include <QStringList>

namespace mcu {

// After a serial port did not open: the reason line, then a box 147 columns wide.
QStringList SerialOpenHelpLines(const QString& comName);
// After the debugger did not start: the heading, then a box 74 columns wide.
QStringList DebuggerHelpLines();

}  // namespace mcu
