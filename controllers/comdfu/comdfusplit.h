#pragma once
// How a COM-then-DFU burn divides its image list: the loaders go over the serial port, everything else
// over USB DFU, and both stages count progress against the size of the whole burn. GUI-free.
#include "foundation/records.h"

#include <QMap>
#include <QtGlobal>

struct ComDfuImageSplit {
    QMap<int, BinFileInfo> serialImages;  // the loaders, numbered from 0 in row order
    QMap<int, BinFileInfo> dfuImages;     // the other rows, numbered from 0 in row order
    qint64 totalSize = 0;                 // the file sizes of every row
    qint64 loaderSize = 0;                // the last loader's size: what the serial stage has counted
};

// Looks rows 0 to n-1 up (n the number of entries): a missing row counts as an empty image row.
ComDfuImageSplit SplitComDfuImages(const QMap<int, BinFileInfo>& images);
