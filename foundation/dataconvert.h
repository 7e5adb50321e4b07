#pragma once
// Small conversions shared by windows, dialogs and controllers: serial parity and flow-control codes
// and their texts, number texts, hexadecimal text and bytes, code-page text, bit arrays, the value
// lists of the serial settings dialogs, the system's serial ports and a chip's saved configuration.
#include "foundation/globalhelpers.h"  // StrToUInt: the one rule for number texts

#include <QBitArray>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Holds nothing; the conversions are the free functions below.
class DataConvertor {
public:
    virtual ~DataConvertor();
};

// Parity codes: 0 none, 2 even, 3 odd. Flow-control codes: 0 none, 1 hardware, 2 RTS only, 3 CTS only.
// The texts are translated; the text-to-code functions compare exactly with the translated texts.
QString ParityToText(int parity);
int TextToParity(const QString& text);
QString FlowCtrlToText(int flowCtrl);
int TextToFlowCtrl(const QString& text);

// Value of `text` in `base`; 0 when it does not convert.
uint32_t StrToUIntBase(const QString& text, int base);

// Parses hexadecimal text ("A1 b2 C3"; blanks ignored, an odd count makes the first digit a byte of
// its own) into `output`, which holds `capacity` bytes. `count` gets the number of bytes the text
// describes once its length is accepted. Returns 0, or -1 for an empty or too long text (more than
// 65538 characters, more than 2048 bytes or more than `capacity`), no output, or a bad digit pair
// (bytes before it are already written).
int HexTextToBytes(const QString& text, uint8_t* output, int capacity, int& count);
// Appends "0F A0 ..." (upper case, one blank between bytes) to `text`; the text is not cleared.
// Returns 0, or -1 when there are no bytes.
int BytesToHexText(const uint8_t* bytes, int count, QString& text);
// Printable device output: 32 to 127, and backspace, tab, line feed and carriage return.
bool IsPrintableChar(uint8_t c);
// False for missing bytes, a length of 0 or a length above 0x0FFFFFFF.
bool ContainsByte(const uint8_t* bytes, uint32_t length, uint8_t value);
// `text` in the code page named `codecName` ("gbk", "UTF-8"), cut at its first zero byte; empty
// (with a warning) when the system does not know the code page.
QByteArray EncodeWithCodec(const QString& text, const QString& codecName);
// Bit i goes to bit (i mod 8) of byte i / 8; the last byte is padded with zeros.
QByteArray BitArrayToBytes(const QBitArray& bits);
// The value's bytes, lowest first, appended to `out`.
void AppendLe16(QByteArray& out, uint16_t v);
void AppendLe32(QByteArray& out, uint32_t v);

QStringList GetBaudRateList();
QStringList GetPackageSizeList();
QStringList GetPackageSizeListZ9();
QStringList GetDataBitList();
QStringList GetStopBitList();
QStringList GetParityList();
QStringList GetFlowCtrlList();

// "COM<n>" for every serial port of the system, ascending by number (duplicates kept).
void GetComPortList(QStringList& list);
// <configure>/config_<chip name>/Embervox_config.ini; creates the chip's folder when missing.
QString GetProductConfigPath(int chipTypeId);
