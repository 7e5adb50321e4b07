/*
 * Stateless helpers that work on a byte buffer the caller owns. CutBytes is the one that shortens
 * it: RemoveEcho finds where an echo begins and hands that span to CutBytes, while the remaining
 * functions just read. The length is passed by reference and shrinks with a cut, so offsets a
 * caller took behind the cut are stale afterwards.
 */
#include "controllers/wifi/wifireceive.h"

#include "foundation/dataconvert.h"

#include <cstring>

namespace WifiReceive {

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kReady = 0x43;
constexpr uint8_t kConsoleMark[4] = {0xEF, 0xBE, 0xAD, 0xDE};

int MatchingBytes(const uint8_t* bytes, const uint8_t* pattern, int count)
{
    int same = 0;
    for (int k = 0; k < count; ++k) {
        same += bytes[k] == pattern[k] ? 1 : 0;
    }
    return same;
}

// In a short tail the threshold works out to 1 of 1, 1 of 2, 2 of 3 and 2 of 4 bytes, so one match
// within the last two bytes already counts as the start of an echo.
bool LooksLikeEcho(const uint8_t* bytes, int left, const uint8_t* pattern)
{
    if (left >= kEchoPatternSize) {
        return MatchingBytes(bytes, pattern, kEchoPatternSize) >= 3;
    }
    return MatchingBytes(bytes, pattern, left) >= (left + 1) / 2;
}

bool IsTextBeforeReady(uint8_t c)
{
    return (c >= '1' && c <= '8') || (c >= 'B' && c <= 'Y') || (c >= 'b' && c <= 'y');
}

}  // namespace

bool CutBytes(uint8_t* buffer, int& length, int pos, int count)
{
    if (buffer == nullptr || pos < 0 || count <= 0 || pos + count > length) {
        return false;
    }
    const int tail = length - pos - count;
    // Source and target may overlap, hence memmove. With length 10, pos 2 and count 3, bytes 5-9
    // move to 2-6, bytes 7-9 are zeroed and the length becomes 7.
    std::memmove(buffer + pos, buffer + pos + count, static_cast<size_t>(tail));
    std::memset(buffer + length - count, 0, static_cast<size_t>(count));
    length -= count;
    return true;
}

EchoResult RemoveEcho(uint8_t* buffer, int& length, const uint8_t* pattern, int echoLength)
{
    if (buffer == nullptr || pattern == nullptr || echoLength <= 0) {
        return EchoResult::None;
    }
    // An exact copy of the pattern wins over a similar place before it: text that happens to end in
    // a byte of the pattern would otherwise lose its last character and leave a byte of the echo.
    int at = -1;
    for (int i = 0; i + kEchoPatternSize <= length && at < 0; ++i) {
        if (std::memcmp(buffer + i, pattern, kEchoPatternSize) == 0) {
            at = i;
        }
    }
    for (int i = 0; i < length && at < 0; ++i) {
        if (LooksLikeEcho(buffer + i, length - i, pattern)) {
            at = i;
        }
    }
    if (at < 0) {
        return EchoResult::None;
    }
    if (length - at < echoLength) {
        return EchoResult::Incomplete;
    }
    CutBytes(buffer, length, at, echoLength);
    return EchoResult::Removed;
}

QByteArray PrintableOutput(const uint8_t* buffer, int length)
{
    QByteArray text;
    for (int i = 0; i < length; ++i) {
        if (buffer[i] != kAck && IsPrintableChar(buffer[i])) {
            text.append(static_cast<char>(buffer[i]));
        }
    }
    return text;
}

bool HasReadyRequest(const uint8_t* buffer, int length)
{
    if (buffer == nullptr) {
        return false;
    }
    for (int at = 0; at < length; ++at) {
        if (buffer[at] != kReady) {
            continue;
        }
        if (at == 0) {
            return true;
        }
        // A 'C' in the last place has no byte after it, so the byte before decides alone.
        const bool inText = IsTextBeforeReady(buffer[at - 1]) || (at + 1 < length && buffer[at + 1] == kAck);
        if (!inText) {
            return true;
        }
    }
    return false;
}

bool ContainsConsoleMark(const uint8_t* buffer, int length)
{
    if (buffer == nullptr || length < 4) {
        return false;
    }
    // fromRawData wraps the bytes without copying them, which holds here because neither array
    // outlives the call.
    const QByteArray haystack = QByteArray::fromRawData(reinterpret_cast<const char*>(buffer), length);
    return haystack.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(kConsoleMark), 4));
}

}  // namespace WifiReceive
