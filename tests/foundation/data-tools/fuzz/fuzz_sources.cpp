// Reading a source package's table for a new package: bounded, at most 255 entries plus the table.
#include "foundation/fwpkg_sources.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    BinFileMap table;
    BinFileInfo plain;
    plain.filePath = QStringLiteral("/nonexistent/a.bin");
    table.insert(0, plain);
    BinFileMap list;
    bool isV2 = true;
    if (CollectFwpkgSources(table, list, isV2, fuzzsupport::WriteInput(data, size, QStringLiteral("source.fwpkg")))) {
        fuzzsupport::Require(list.size() >= 1 && list.size() <= 256);
    }
    return 0;
}
