/*
 * One pass over the rows routes each by its file type and adds up sizes for progress.
 */
#include "controllers/comdfu/comdfusplit.h"

#include "foundation/globalhelpers.h"

ComDfuImageSplit SplitComDfuImages(const QMap<int, BinFileInfo>& images)
{
    ComDfuImageSplit split;
    const int count = images.size();
    for (int i = 0; i < count; ++i) {
        const BinFileInfo row = images.value(i);
        QMap<int, BinFileInfo>& stage = row.fileType == 0 ? split.serialImages : split.dfuImages;
        // The map's size is its next free key, so loaders at rows 1 and 3 become 0 and 1.
        stage.insert(stage.size(), row);
        const qint64 size = StrToUInt(row.fileSize);
        split.totalSize += size;
        if (row.fileType == 0) {
            split.loaderSize = size;
        }
    }
    return split;
}
