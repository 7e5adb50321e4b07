/*
 * Builds the expected baud-switch frame independently, so tests can compare it with the product's
 * working copy, which they can also read and overwrite. The other helpers wait for the window's
 * start timer and catch exit requests through a process-wide hook.
 */
#include "config_fixtures.h"

#include "foundation/chiptype.h"
#include "platform/processexit.h"

#include <cstring>

namespace configtest {
namespace {
// Lowest byte first: 0xDEADBEEF becomes EF BE AD DE. The array must already be long enough.
void PutLe(QByteArray& bytes, int offset, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}
}  // namespace

uint16_t ReferenceCrc16(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021u) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

QByteArray ExpectedFrame(uint32_t baud, uint8_t dataBits, uint8_t stopBits, uint8_t parityByte, uint8_t flowCtrl)
{
    QByteArray frame(18, '\0');
    PutLe(frame, 0, 0xDEADBEEFu, 4);
    PutLe(frame, 4, 18, 2);
    PutLe(frame, 6, 0x0FF0, 2);
    PutLe(frame, 8, baud, 4);
    frame[12] = static_cast<char>(dataBits);
    frame[13] = static_cast<char>(stopBits);
    frame[14] = static_cast<char>(parityByte);
    frame[15] = static_cast<char>(flowCtrl);
    // The CRC covers the 16 bytes before it, so it has to be written last.
    PutLe(frame, 16, ReferenceCrc16(frame.left(16)), 2);
    return frame;
}

QByteArray WorkingFrame()
{
    // The explicit length matters because the frame can contain zero bytes.
    return QByteArray(reinterpret_cast<const char*>(g_baudSwitchFrames[1]), kBaudSwitchFrameSize);
}

void SetWorkingFrame(const QByteArray& frame)
{
    // `frame` must hold at least kBaudSwitchFrameSize bytes.
    std::memcpy(g_baudSwitchFrames[1], frame.constData(), kBaudSwitchFrameSize);
}

QString SavedConfigPath(const wifitest::WifiAppDir& appDir, int chip)
{
    return appDir.configureDir() + QStringLiteral("/config_wifi%1/Embervox_config.ini").arg(chip);
}

bool WaitForStartOffer(wifitest::Window& window)
{
    return testsupport::WaitFor([&window] { return window.configTimer.isNull(); }, 3000);
}

ExitRecorder::ExitRecorder()
{
    platform::SetExitHook([this](int code) {
        codes << code;
        return true;
    });
}

ExitRecorder::~ExitRecorder()
{
    // The hook holds `this`, so it must not outlive the recorder.
    platform::SetExitHook(nullptr);
}

}  // namespace configtest
