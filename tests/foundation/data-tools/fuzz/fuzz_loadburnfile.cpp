// The burn-file reader on a file: package records lie inside the file; no key file, so no memory image.
#include "foundation/fwpkg_reader.h"
#include "fuzz_common.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QString path = fuzzsupport::WriteInput(data, size, QStringLiteral("input.fwpkg"));
    QVector<BinFileInfo> images;
    QString name;
    bool useMemoryImage = false;
    MemoryImage memory;
    LoadBurnFile(path, images, name, useMemoryImage, memory);
    fuzzsupport::Require(!useMemoryImage && memory.data == nullptr);
    for (const BinFileInfo& i : images) {
        fuzzsupport::Require(i.GetFileIndex() + i.GetFileSize() <= static_cast<qint64>(size));
    }
    std::free(memory.data);
    return 0;
}
