#pragma once
// Reads the erasable flash areas of a chip from its "EraseConfig.xml":
//   <anything> ... <STRUCT> <AREA ID="1" NAME="boot"/> <AREA ID="2" NAME="kernel"/> </STRUCT> ... </anything>
// Every STRUCT element at any depth, in document order; every child node of it is one area, whatever
// its tag. ID is a decimal number (anything else reads as 0); a node without attributes (a comment,
// a text run) is an area with id 0 and no name.
#include "foundation/records.h"

#include <QString>
#include <QVector>

// The file's areas in file order; empty when the file is missing, unreadable or malformed.
QVector<EraseConfig> LoadEraseConfigXml(const QString& path);
