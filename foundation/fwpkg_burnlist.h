#pragma once
// The XML burn list of the MCU window: every element with a "SelectFile" attribute is one image.
#include "foundation/records.h"

#include <QString>
#include <QVector>

// Inserts the file's images, in document order, ahead of what `images` already holds. "FileSize" becomes
// the decimal fileSize and burnSize ("0x" values converted), "Start" the burnAddr as written.
void ReadBurnFileXml(const QString& path, QVector<BinFileInfo>& images);
