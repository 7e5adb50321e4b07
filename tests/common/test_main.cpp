// Every test executable runs inside a QApplication on the offscreen platform, so widgets, timers and
// queued signals behave as in the program.
#include "foundation/startupleaks.h"
#include "platform/wintypes.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    StartedWithoutLeakChecks<QApplication> app(argc, argv);
    platform::RegisterWinMetaTypes();
    return RUN_ALL_TESTS();
}
