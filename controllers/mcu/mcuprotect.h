#pragma once
// The protect areas of an MCU model are ranges a burn leaves as they are. What the board erases for an
// image is judged, not only the image's bytes: over the boot ROM the host erases the image's length
// rounded up to the model's erase unit, so a short image just below an area would wipe the area's
// start while every byte the image writes lies outside it.
#include "controllers/mcu/mcuimagesend.h"
#include "engine/mcurecords.h"
#include "foundation/records.h"

#include <QList>
#include <QString>
#include <QVector>

namespace mcu {

// The first image of `images` (the rows as they are burnt, in order) whose erase or bytes reach into
// one of `areas`, named with the range the board would erase and the area; empty when none does.
QString ProtectAreaProblem(const QVector<BinFileInfo>& images, const SendSettings& settings,
                           const QList<AddrRange>& areas);

// A burn writes [mainStart, limit) only: the part of the main flash area below the limit (the second
// protect area's start, where one is set). The first image of `images` the burn would write anywhere
// else, its SRAM included, named with its range; empty when none would. Empty images are left to the
// burn-list check, which names them as such.
QString BurnWindowProblem(const QVector<BinFileInfo>& images, const SendSettings& settings, uint32_t mainStart,
                          qint64 limit);
// Why `name`, `length` bytes at `address`, is not burnt where it lies outside [mainStart, limit).
QString OutsideBurnWindowText(const QString& name, uint32_t address, quint64 length, const SramAddrInfo& sram,
                              uint32_t mainStart, qint64 limit);

// Why a list burns nothing when every image the burn file lists lies inside `area` (the first protect
// area, which a listed image is cut around); empty when any image reaches outside it.
QString InsideProtectAreaProblem(const QList<BinFileInfo>& sources, const AddrRange& area);

}  // namespace mcu
