#pragma once
// The bytes of the commands the multi-station window sends its robotic arm after each batch: the PASS
// and FAIL texts of the arm's settings, trimmed, and in hexadecimal form ("0x5A 0xA5") when the PASS
// text starts with "0x".
#include <QByteArray>
#include <QString>

namespace BurnDlg {

struct RoboticArmCommands {
    QByteArray pass;
    QByteArray fail;
};

// Both texts are trimmed. When the PASS text starts with "0x" (case-sensitive) both are converted: every
// space and every "0x" removed, the rest read as hexadecimal digit pairs taken from the end (an odd
// leading digit is a byte of its own; other characters are skipped), cut before the first zero byte.
// Otherwise each character is one Latin-1 byte. Nothing is appended.
RoboticArmCommands MakeRoboticArmCommands(const QString& passText, const QString& failText);

}  // namespace BurnDlg
