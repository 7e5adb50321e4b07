/*
 * Translates configuration codes into QSerialPort line settings through stateless switches, so the
 * functions can be called in any order and from any thread.
 */
#include "engine/port/serialsettings.h"

namespace serialsettings {

// Code 1 has no case, so it yields UnknownParity just as 6 or -1 would.
QSerialPort::Parity ToParity(int code)
{
    switch (code) {
    case 0: return QSerialPort::NoParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::OddParity;
    case 4: return QSerialPort::SpaceParity;
    case 5: return QSerialPort::MarkParity;
    default: return QSerialPort::UnknownParity;
    }
}

QSerialPort::StopBits ToStopBits(int code)
{
    switch (code) {
    case 1: return QSerialPort::OneStop;
    case 2: return QSerialPort::TwoStop;
    case 3: return QSerialPort::OneAndHalfStop;
    default: return QSerialPort::UnknownStopBits;
    }
}

QSerialPort::DataBits ToDataBits(int bits)
{
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    case 8: return QSerialPort::Data8;
    default: return QSerialPort::UnknownDataBits;
    }
}

// Writes through flow only for codes 0 and 1, so it must not be null then; on false, as for code
// 2, the caller's value stays untouched.
bool ToFlowControl(int code, QSerialPort::FlowControl* flow)
{
    switch (code) {
    case 0: *flow = QSerialPort::NoFlowControl; return true;
    case 1: *flow = QSerialPort::HardwareControl; return true;
    default: return false;
    }
}

}  // namespace serialsettings
