/*
 * Builds the boxed help texts for a serial port that does not open and for a debugger that does
 * not connect. Both come back as lines that already end in a newline, so they can be written out
 * one after another as they are.
 */
#include "controllers/mcu/mcutexts.h"

#include <QCoreApplication>

namespace mcu {

namespace {

constexpr int kSerialBoxWidth = 147;

QString Text(const char* source)
{
    return QCoreApplication::translate("BurnCtrlMcu", source);
}

}  // namespace

QStringList SerialOpenHelpLines(const QString& comName)
{
    const QString rule = QString(kSerialBoxWidth, QLatin1Char('*')) + QLatin1Char('\n');
    QStringList lines;
    lines << Text("Error: Open serial %1 failed, It may be caused by the following reasons:\n").arg(comName) << rule;
    const QStringList reasons = {
        Text("1. The baud rate of the serial port on the mainboard cannot be greater than 115200. This restriction "
             "does not apply to the USB serial port."),
        Text("2. check baud rate is correct."),
        Text("3. Check whether the port is occupied by other devices or programs."),
        Text("4. Check whether the target board is correctly connected to the selected port."),
        Text("5. Check whether the target board is powered on."),
    };
    for (const QString& reason : reasons) {
        // Two characters, the reason padded to 144 and the closing star make 147, the width of the
        // rule. Padding follows translation, so a translated reason keeps the box closed up to 144
        // characters; a longer one pushes the star out, as leftJustified does not cut.
        lines << QStringLiteral("* ") + reason.leftJustified(kSerialBoxWidth - 3) + QStringLiteral("*\n");
    }
    lines << rule;
    return lines;
}

QStringList DebuggerHelpLines()
{
    // The rows below are padded by hand to these 74 columns and are not translated, so a changed
    // row must keep that length.
    const QString rule = QString(74, QLatin1Char('*')) + QLatin1Char('\n');
    return {
        Text("Connecting to Debugger failed. Please check:\n"),
        rule,
        QStringLiteral("* 1.Debugger's Settings, such as debugger model, frequency.              *\n"),
        QStringLiteral("* 2.Debugger is connected to PC by USB cable.                            *\n"),
        QStringLiteral("* 3.Debugger is connected to Target board by JTAG/SWD cable.             *\n"),
        QStringLiteral("* 4.Target Board is powered on.                                          *\n"),
        QStringLiteral("* 5.All other Debugging and Variable Trace services have been shutdown.  *\n"),
        rule,
    };
}

}  // namespace mcu
