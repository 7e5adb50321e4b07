#pragma once
// Runs the reference packer (param_pack_oracle.py) on a batch of layouts and returns its images.
#include "engine/mcurecords.h"

#include <QByteArray>
#include <QList>

namespace mcutest {

struct PackCase {
    int totalBits = 0;
    QList<ParameterInfo> entries;
};

// One image per case, in order; an empty list when python cannot be run or answers badly.
QList<QByteArray> OraclePack(const QList<PackCase>& cases);

}  // namespace mcutest
