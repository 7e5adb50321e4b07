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

// Makes the folder `path` and every missing folder above it; true when it is a folder at the end.
// Otherwise `reason` is the system's text for what the failed mkdir itself reported (a read-only file
// system, no permission, a file in a folder's place): a later open of a file inside would only say the
// folder is missing, hiding why.
bool MakeFolder(const QString& path, QString& reason);

}  // namespace platform
