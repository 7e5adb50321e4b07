#pragma once
// A burn list in the order given, keyed 0, 1, 2... as the windows and the command line hand it over.
#include "foundation/records.h"

#include <QList>

namespace testsupport {

inline BinFileMap BurnListOf(const QList<BinFileInfo>& images)
{
    BinFileMap map;
    for (const BinFileInfo& image : images) {
        map.insert(map.size(), image);
    }
    return map;
}

}  // namespace testsupport
