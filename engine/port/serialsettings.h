#pragma once
// Line-setting codes of the port configuration mapped to the serial library's values. Codes outside the
// known set map to the library's "unknown" value, which it may accept or refuse.
#include <QSerialPort>

namespace serialsettings {

QSerialPort::Parity ToParity(int code);          // 0 none, 2 even, 3 odd, 4 space, 5 mark
QSerialPort::StopBits ToStopBits(int code);      // 1 one, 2 two, 3 one and a half
QSerialPort::DataBits ToDataBits(int bits);      // 5..8
// 0 none, 1 hardware (RTS/CTS); false for any other code.
bool ToFlowControl(int code, QSerialPort::FlowControl* flow);

}  // namespace serialsettings
