// The erasable flash areas of a chip ("EraseConfig.xml"): any document, one area per child node of
// each STRUCT element. A bad document reads as no areas; no input may crash, hang or eat memory.
#include "fuzz_common.h"
#include "mainwindow/eraseareaxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    LoadEraseConfigXml(fuzzsupport::WriteInput(data, size, QStringLiteral("EraseConfig.xml")));
    return 0;
}
