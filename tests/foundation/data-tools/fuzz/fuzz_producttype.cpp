// The loader product-type check: 4 bytes of image offset, 1 byte of expected type, then the file.
#include "foundation/fwpkg_checks.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    if (size < 5) {
        return 0;
    }
    BinFileInfo loader;
    loader.fileType = 0;
    const uint32_t index = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    loader.fileIndex = QStringLiteral("0x") + QString::number(index, 16);
    loader.filePath = fuzzsupport::WriteInput(data + 5, size - 5, QStringLiteral("loader.bin"));
    CheckFileProductType(loader, data[4]);
    return 0;
}
