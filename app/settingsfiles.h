#pragma once
// The settings files the program reads at start and for a run. One that exists but cannot be read (a
// folder in its place, no read permission) would silently give defaults: the wrong frame magic for
// the chip, say, and then a connection that only times out. Such files are reported instead.
#include <QStringList>

// The settings files of the current chip type that exist but cannot be read as files.
QStringList UnreadableSettingsFiles();
// "The settings file <path> cannot be read." for each.
QString UnreadableSettingsText(const QStringList& paths);
