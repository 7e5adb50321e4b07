#include "app/startup.h"

#include "foundation/chiptype.h"
#include "platform/processexit.h"
#include "platform/wintypes.h"

#include <QApplication>
#include <QTextStream>

int RunEmbervox(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    platform::RegisterWinMetaTypes();
    LoadCurrentChipType();
    LoadChipTypeTable();

    QTextStream(stderr) << "Embervox: no window exists yet for chip type " << g_currentChipTypeId << "\n";
    const int code = 2;
    if (code == platform::kRestartExitCode) {
        platform::LaunchRestartCopy();
    }
    return code;
}
