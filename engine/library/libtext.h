#pragma once
// Texts handed to the burn library: file paths and file specs go as GBK bytes, fields of a spec joined
// by '|'. A path that GBK cannot represent would reach the library as '?' and name another file, and a
// '|' inside a path would split its field: both are refused with a clear text instead.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace library {

// GBK bytes of `path`; false with a user text when GBK cannot represent it.
bool ToLibraryPath(const QString& path, QByteArray& bytes, QString& error);
// The fields (paths, or empty) joined by '|' as GBK bytes; false with a user text when a field cannot
// be represented or holds a '|'.
bool BuildLibrarySpec(const QStringList& fields, QByteArray& spec, QString& error);

}  // namespace library
