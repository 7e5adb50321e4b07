#pragma once
// Small helpers many parts share: number texts with the "0x" convention, exit requests, serial codes
// for the closed burn library, GBK text, whole-file reads and the die-id logging switch.
#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <cstdint>

class QComboBox;

qlonglong StrToLongLong(const QString& text);
uint32_t StrToUInt(const QString& text);
// Ends the event loop with `code` from any thread; 773 makes main start a fresh copy of the program.
void ExitApp(int code);
int ToLibParity(int parity);
int ToLibStopBits(int stopBits);
QByteArray ToGbkBytes(const QString& text);
void ReverseBytes(uint8_t* buffer, unsigned int length);
// Reads the whole file into a new zero-filled buffer of size + 1 bytes (caller frees with delete[]).
// Returns size + 1, or -1; files of 2 GiB or more are refused before anything is allocated.
int ReadWholeFile(const QString& path, uint8_t*& buffer, int& length);
void FitComboWidth(QComboBox* combo);
QString MakeEmptyString();
bool IsSaveDieIdEnabled();
