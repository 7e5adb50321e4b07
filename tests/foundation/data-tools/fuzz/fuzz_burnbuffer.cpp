// The package parse of bytes held in memory: every record must lie inside the held bytes.
#include "foundation/fwpkg_reader.h"
#include "fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    std::vector<uint8_t> held(data, data + size);
    MemoryImage image;
    image.length = static_cast<uint32_t>(size);
    image.data = size > 0 ? held.data() : nullptr;
    QVector<BinFileInfo> images;
    QString name;
    ParseBurnBuffer(QStringLiteral("held.fwpkg"), images, name, image);
    for (const BinFileInfo& i : images) {
        fuzzsupport::Require(i.GetFileIndex() + i.GetFileSize() <= static_cast<qint64>(size));
    }
    return 0;
}
