// The HEX reader into a 4 KiB image; the first byte chooses checksum checking.
#include "foundation/intelhex.h"
#include "fuzz_common.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    if (size == 0) {
        return 0;
    }
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    buffer.open(QIODevice::ReadOnly);
    QByteArray image(4096, '\xFF');
    // A successful read can give neither output the value -5, since length is at least 0 and start
    // at least -1, so a failed read that touched them shows.
    qint64 length = -5;
    qint64 start = -5;
    if (ReadIntelHex(buffer, image, length, data[0] & 1, start)) {
        fuzzsupport::Require(length >= 0 && length <= image.size() && start >= -1);
        // The reader must not grow or shrink the image.
        fuzzsupport::Require(image.size() == 4096);
    } else {
        fuzzsupport::Require(length == -5 && start == -5);
    }
    return 0;
}
