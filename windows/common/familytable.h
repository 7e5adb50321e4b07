#pragma once
// Table work the single-file family windows (J-Link, SLE, network boot, serial library) share on top
// of the base window's rows: a loaded file fills the table with every row checked, and the checked
// files are listed to be read again from disk just before a run.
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
// The first row whose file does not exist, checked or not; -1 when all exist.
int FirstMissingFileRow(const BinFileModel& model);

}  // namespace familytable
}  // namespace BurnDlg
