#pragma once
#include <QString>

namespace platform {

// The folder beside the executable that holds configure/, log.txt and optLog/.
// The environment variable EMBERVOX_APP_DIR, or SetApplicationDir (tests), takes its place.
QString ApplicationDir();
// Empty text restores the default.
void SetApplicationDir(const QString& dir);

// The separator that joins settings paths; the Windows program joined them with a backslash.
inline QChar PathSep() { return QLatin1Char('/'); }
// a + separator + b.
QString JoinPath(const QString& a, const QString& b);

}  // namespace platform
