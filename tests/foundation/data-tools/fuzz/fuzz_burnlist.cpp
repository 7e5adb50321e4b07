// The XML burn list: any document, one record per element carrying "SelectFile".
#include "foundation/fwpkg_burnlist.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    QVector<BinFileInfo> images;
    ReadBurnFileXml(fuzzsupport::WriteInput(data, size, QStringLiteral("list.xml")), images);
    // The list is read in text mode, which drops every carriage return.
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).replace('\r', "");
    fuzzsupport::Require(images.size() <= text.count("SelectFile"));
    return 0;
}
