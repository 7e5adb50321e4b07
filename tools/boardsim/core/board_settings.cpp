#include "core/board_settings.h"

namespace boardsim {

QByteArray DefaultEfuse()
{
    // 32 bytes that differ from each other, so a wrong bit range shows in a test.
    QByteArray efuse;
    for (int i = 0; i < 32; ++i) {
        efuse.append(static_cast<char>((i * 0x25 + 0x13) & 0xFF));
    }
    return efuse;
}

}  // namespace boardsim
