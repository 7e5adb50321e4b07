#pragma once
// Table work the single-file family windows (J-Link, SLE, network boot) share: a loaded file fills the
// table with every row checked, the checked files are read again from disk just before a run, and the
// checked rows become the list handed to the controller.
#include "foundation/records.h"

#include <QMap>
#include <QStringList>
#include <QVector>

namespace BurnDlg {

class BinFileModel;

namespace familytable {

// Above this many rows the re-read before a run is skipped.
constexpr int kMaxReloadRows = 4096;

// Replaces the table by the images, numbered from 0, every row checked; loader types 28 and 29 never
// show.
void FillAllChecked(BinFileModel& model, const QVector<BinFileInfo>& images);
// The Path column of the checked rows in row order, each path once.
QStringList CheckedPaths(const BinFileModel& model);
// Takes file index, size and burn fields of re-read images into the checked rows of the same file:
// a package entry (with a name) of the same type copies all four, a plain image only its size.
void MergeReloadedImages(BinFileModel& model, const QVector<BinFileInfo>& images);
// The checked rows in row order, renumbered from 0; a row without a check entry is unchecked.
QMap<int, BinFileInfo> CheckedRows(const BinFileModel& model);
// The first row whose file does not exist, checked or not; -1 when all exist.
int FirstMissingFileRow(const BinFileModel& model);

}  // namespace familytable
}  // namespace BurnDlg
