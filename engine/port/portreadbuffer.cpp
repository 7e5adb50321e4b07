/*
 * Gathers bytes in a fixed array: the reader fills from WritePointer, reports the count through
 * Commit, then tests the threshold and cuts a block with TakeBlock.
 */
#include "engine/port/portreadbuffer.h"

#include <algorithm>
#include <cstring>

PortReadBuffer::PortReadBuffer()
{
    buffer_.fill(0);
}

void PortReadBuffer::Clear()
{
    buffer_.fill(0);
    length_ = 0;
}

void PortReadBuffer::Commit(int count)
{
    length_ = std::clamp(length_ + count, 0, kCapacity);
}

bool PortReadBuffer::ExceedsThreshold(int threshold) const
{
    // A threshold of -1 becomes 4294967295, which no length reaches; with 0, a single byte is
    // enough.
    return static_cast<unsigned>(length_) > static_cast<unsigned>(threshold);
}

char* PortReadBuffer::TakeBlock(int* blockLength)
{
    *blockLength = length_;
    if (length_ <= 0) {
        return nullptr;
    }
    // Ownership passes to the receiver of the message triple, which frees the block with delete[].
    char* block = new char[static_cast<size_t>(length_)];
    std::memcpy(block, buffer_.data(), static_cast<size_t>(length_));
    std::memset(buffer_.data(), 0, static_cast<size_t>(length_));
    length_ = 0;
    return block;
}
