/*
 * Tells which areas of a region chip hold a main-flash region and works out where such a region
 * lies. LinkOf searches a fixed chain from info2 over info3 and info7 to info8, and the name tests
 * pick out region starts and ends among table parameters. LayOut and CheckOrder work on plain
 * numbers, with a region's end counted as part of it.
 */
#include "windows/mcu/mainregion.h"

namespace McuMainRegion {

namespace {

const QString kStartPart = QStringLiteral("_start_addr");
const QString kEndPart = QStringLiteral("_end_addr");
const QString kRegionPart = QStringLiteral("main_rgn0_");

const QList<AreaLink>& Links()
{
    // Each link's next end is the following link's own end. The list is static, so the pointers
    // LinkOf hands out stay valid.
    static const QList<AreaLink> links = {
        {QStringLiteral("info2"), QStringLiteral("main_rgn0_1_end_addr"), QStringLiteral("info3"),
         QStringLiteral("main_rgn0_2_start_addr"), QStringLiteral("main_rgn0_2_end_addr")},
        {QStringLiteral("info3"), QStringLiteral("main_rgn0_2_end_addr"), QStringLiteral("info7"),
         QStringLiteral("main_rgn0_3_start_addr"), QStringLiteral("main_rgn0_3_end_addr")},
        {QStringLiteral("info7"), QStringLiteral("main_rgn0_3_end_addr"), QStringLiteral("info8"),
         QStringLiteral("main_rgn0_4_start_addr"), QStringLiteral("main_rgn0_4_end_addr")},
    };
    return links;
}

}  // namespace

const AreaLink* LinkOf(const QString& area)
{
    for (const AreaLink& link : Links()) {
        if (link.area == area) {
            return &link;
        }
    }
    return nullptr;
}

bool IsRegionChip(const QString& chipModelName)
{
    return chipModelName.contains(QStringLiteral("7145Q"));
}

bool HasSizeRow(const QString& chipModelName, const QString& area)
{
    return IsRegionChip(chipModelName) &&
           (LinkOf(area) != nullptr || area == QStringLiteral("info8"));
}

bool IsRegionStart(const QString& name)
{
    return name.contains(kRegionPart) && name.contains(kStartPart);
}

bool IsRegionEnd(const QString& name)
{
    return name.contains(kRegionPart) && name.contains(kEndPart);
}

bool IsRegionEditorReadOnly(const QString& chipModelName, const QString& name)
{
    return IsRegionChip(chipModelName) && (IsRegionStart(name) || IsRegionEnd(name));
}

uint32_t LastValueContaining(const QList<ParameterInfo>& entries, const QString& part)
{
    uint32_t value = 0;
    for (const ParameterInfo& entry : entries) {
        if (entry.name.contains(part)) {
            value = entry.value;
        }
    }
    return value;
}

Layout LayOut(uint32_t ownEnd, bool hasNext, uint32_t nextStart, uint32_t size)
{
    // With nextStart 301 and size 100 the region is 201 to 300. A size of 300 or more then becomes
    // 299 and starts at 2; a size of 0 keeps ownEnd and starts just after it.
    Layout layout;
    layout.end = ownEnd;
    if (hasNext && size != 0) {
        layout.end = nextStart - 1U;
    }
    layout.size = size >= layout.end ? layout.end - 1U : size;
    layout.start = layout.end - layout.size + 1U;
    return layout;
}

Order CheckOrder(uint32_t ownEnd, uint32_t nextStart, uint32_t nextEnd)
{
    // Tested first: with an own end of 1022, the unset start 1023 would otherwise count as joined.
    if (nextStart == kUnsetMark && nextEnd == kUnsetMark) {
        return Order::NextUnset;
    }
    return nextStart - 1U == ownEnd ? Order::Joined : Order::Gap;
}

}  // namespace McuMainRegion
