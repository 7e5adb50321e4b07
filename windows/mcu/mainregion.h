#pragma once
// The main-flash regions that four info areas of a "7145Q" chip hold: region 1 in "info2", 2 in
// "info3", 3 in "info7" and 4 in "info8", stacked without gaps. Names and arithmetic, GUI-free; all
// numbers are unsigned 32-bit and wrap.
#include "engine/mcurecords.h"

#include <QList>
#include <QString>

namespace McuMainRegion {

// Start and end of a region that has not been laid out yet.
constexpr uint32_t kUnsetMark = 1023;

// An area and the area whose region follows its own.
struct AreaLink {
    QString area;
    QString ownEnd;      // name of this area's region end
    QString nextArea;
    QString nextStart;   // names of the next region's start and end
    QString nextEnd;
};

// The link of "info2", "info3" or "info7"; null for every other area ("info8" has no next region).
const AreaLink* LinkOf(const QString& area);

bool IsRegionChip(const QString& chipModelName);
// The size row is shown for a region chip with one of the four areas selected.
bool HasSizeRow(const QString& chipModelName, const QString& area);
// Names of the region's start and end parameters in a table.
bool IsRegionStart(const QString& name);
bool IsRegionEnd(const QString& name);
// Start and end editors are set through the size field on a region chip.
bool IsRegionEditorReadOnly(const QString& chipModelName, const QString& name);

// The value of the last entry whose name contains `part`; 0 when there is none.
uint32_t LastValueContaining(const QList<ParameterInfo>& entries, const QString& part);

// Where a region lies once its size is chosen.
struct Layout {
    uint32_t size = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};
// The region of `size` ending at `end`, or just before `nextStart` when the area has a next region and
// the size is not 0; a size at or above the end is cut to end - 1.
Layout LayOut(uint32_t ownEnd, bool hasNext, uint32_t nextStart, uint32_t size);

enum class Order { Joined, NextUnset, Gap };
// Whether a region ending at `ownEnd` joins the next region (start, end); a next region still at the
// unset mark must be laid out first.
Order CheckOrder(uint32_t ownEnd, uint32_t nextStart, uint32_t nextEnd);

}  // namespace McuMainRegion
