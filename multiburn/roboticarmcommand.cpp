/*
 * Turns the arm's two texts into bytes; the PASS text alone picks the form, so a FAIL text without
 * "0x" is then read as hexadecimal too.
 */
#include "multiburn/roboticarmcommand.h"

namespace BurnDlg {
namespace {
QByteArray FromHexText(QString text)
{
    text.remove(QLatin1Char(' '));
    text.remove(QStringLiteral("0x"));
    QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // "0x5A 0x00 0xA5" becomes "5A00A5" and ends as the single byte 5A.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0) {
        bytes.truncate(zero);
    }
    return bytes;
}
}  // namespace

RoboticArmCommands MakeRoboticArmCommands(const QString& passText, const QString& failText)
{
    const QString pass = passText.trimmed();
    const QString fail = failText.trimmed();
    if (pass.startsWith(QStringLiteral("0x"))) {
        return {FromHexText(pass), FromHexText(fail)};
    }
    return {pass.toLatin1(), fail.toLatin1()};
}

}  // namespace BurnDlg
