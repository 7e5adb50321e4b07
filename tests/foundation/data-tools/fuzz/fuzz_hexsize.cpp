// The HEX data-byte counter: any file gives a non-negative decimal number.
#include "foundation/intelhex.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    bool ok = false;
    const QString path = fuzzsupport::WriteInput(data, size, QStringLiteral("input.hex"));
    const qlonglong n = GetHexDataSize(path).toLongLong(&ok);
    fuzzsupport::Require(ok && n >= 0);
    return 0;
}
