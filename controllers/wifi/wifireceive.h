#pragma once
// Plain edits and tests on the Wi-Fi controller's receive buffer: cutting frames out, removing the
// echo some boards send back, picking the device's printable output, and telling a receiver's 'C'
// from a 'C' inside device text.
#include <QByteArray>
#include <cstdint>

namespace WifiReceive {

constexpr int kEchoPatternSize = 5;

// Removes `count` bytes at `pos`: the bytes behind move down and the freed tail is zeroed.
// False (nothing changed) when the range is not inside [0, length).
bool CutBytes(uint8_t* buffer, int& length, int pos, int count);

enum class EchoResult {
    None,        // no echo found
    Removed,     // the echo was cut out
    Incomplete,  // an echo starts but has not fully arrived; keep the bytes and wait
};
// Looks for the echo of the last frame sent (its first five bytes and its length): the first exact
// copy of the pattern, else the first place where at least 3 of the 5 pattern bytes match or, in the
// last 1-4 bytes, at least half of them (rounded up).
EchoResult RemoveEcho(uint8_t* buffer, int& length, const uint8_t* pattern, int echoLength);

// The printable bytes (32-127, backspace, tab, line feed, carriage return) without ACK bytes.
QByteArray PrintableOutput(const uint8_t* buffer, int length);

// After EOT the device answers 'C', but its text may contain the letter too. A 'C' is the
// receiver's request when it is the first byte, or when neither a digit 1-8 or a letter B-Y/b-y
// stands before it nor an ACK after it. True when some 'C' of the buffer is a request.
bool HasReadyRequest(const uint8_t* buffer, int length);

// The boot console's prompt carries 0xDEADBEEF, least significant byte first.
bool ContainsConsoleMark(const uint8_t* buffer, int length);

}  // namespace WifiReceive
