#pragma once
#include <QString>

// The settings folder: the application folder followed by "configure".
QString GetConfigureDir();

// Local date and time of program start, "_yyyyMMddhhmmss"; one definition for the whole program.
extern const QString g_startTimeStamp;
