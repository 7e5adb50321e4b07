#pragma once
#include <QLoggingCategory>

// Diagnostic lines of the port layer ("[COM<n>] ..." or "[ip:port] ..."); not shown to the user.
Q_DECLARE_LOGGING_CATEGORY(lcPort)
