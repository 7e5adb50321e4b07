#pragma once
#include <array>

// Collects received bytes of one port and cuts them into blocks for the owner. Used by one thread at a
// time (the port's reading thread, or the opener while that thread is idle).
class PortReadBuffer {
public:
    static constexpr int kCapacity = 10240;

    PortReadBuffer();

    // Drops everything collected (also the length, so no stale bytes follow a reopen).
    void Clear();
    int Length() const { return length_; }
    int FreeSpace() const { return kCapacity - length_; }
    bool IsFull() const { return length_ >= kCapacity; }
    char* WritePointer() { return buffer_.data() + length_; }
    void Commit(int count);
    // Blocks are handed on once more than `threshold` bytes are collected, compared unsigned, so a
    // negative threshold holds bytes until the buffer is full.
    bool ExceedsThreshold(int threshold) const;
    // Moves the collected bytes into a new[] block of exactly their length, which the caller hands to
    // the receiver (who frees it with delete[]). Returns null when nothing is collected.
    char* TakeBlock(int* blockLength);

private:
    std::array<char, kCapacity> buffer_;
    int length_ = 0;
};
