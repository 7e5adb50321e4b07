#pragma once
// The message triples of the controllers carry Win32-shaped parameters; on this platform they are
// plain fixed-width integers so that pointers and negative result codes both fit.
#include <QMetaType>
#include <QtGlobal>

using WPARAM = quint64;
using LPARAM = qint64;
using LPVOID = void*;

namespace platform {
// Registers WPARAM, LPARAM, LPVOID and "long int" for queued connections. Safe to call repeatedly.
void RegisterWinMetaTypes();
}  // namespace platform
