/*
 * Serves one region of a file or of a memory buffer in successive blocks. Opening closes the
 * former source, clips the region to what the source holds and sets the cursor to its start; each
 * block read then seeks to region start plus cursor and moves the cursor by the bytes it got. Both
 * kinds of source share that cursor, so the memory reader's own position does not matter between
 * blocks.
 */
#include "engine/ymodem/ymodemimage.h"

#include <QDir>
#include <cstdio>
#include <cstring>

// Only the pointer is kept: the buffer must outlive the reader's use of it, and Reset drops the
// pointer without freeing anything.
void MemoryImageReader::Open(const uint8_t* imageData, uint32_t imageSize)
{
    data = imageData;
    size = imageSize;
    position = 0;
}

void MemoryImageReader::Reset()
{
    data = nullptr;
    size = 0;
    position = 0;
}

int64_t MemoryImageReader::Read(uint8_t* destination, int64_t n)
{
    if (n < 0) {
        return 0;
    }
    // Ending exactly at the end is not past it. With size 100 and position 90, reading 10 moves
    // the position to 100, while reading 20 copies 10 and leaves it at 90.
    const bool pastEnd = position + n > static_cast<int64_t>(size);
    const int64_t count = pastEnd ? static_cast<int64_t>(size) - position : n;
    if (count <= 0) {
        return 0;
    }
    if (destination == nullptr || data == nullptr) {
        std::fputs("Error memcpy\n", stdout);
        return count;
    }
    std::memcpy(destination, data + position, static_cast<size_t>(count));
    if (!pastEnd) {
        position += n;
    }
    return count;
}

bool MemoryImageReader::Seek(int64_t newPosition)
{
    if (newPosition < 0 || newPosition > static_cast<int64_t>(size)) {
        return false;
    }
    position = newPosition;
    return true;
}

bool YmodemImageReader::OpenFile(const QString& path, qint64 start, qint64 length)
{
    Close();
    if (path.isEmpty()) {
        return false;
    }
    file.setFileName(QDir::cleanPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    if (!SetRegion(file.size(), start, length)) {
        file.close();
        return false;
    }
    fromMemory = false;
    open = true;
    return true;
}

bool YmodemImageReader::OpenMemory(const uint8_t* data, uint32_t size, qint64 start, qint64 length)
{
    Close();
    if (data == nullptr || size == 0 || !SetRegion(size, start, length)) {
        return false;
    }
    memory.Open(data, size);
    fromMemory = true;
    open = true;
    return true;
}

// A start equal to the source size is accepted and gives an empty region, at its end from the
// outset. For a source of 1000 bytes and start 900, a length of 200 or -1 becomes 100.
bool YmodemImageReader::SetRegion(qint64 sourceSize, qint64 start, qint64 length)
{
    if (start < 0 || start > sourceSize) {
        return false;
    }
    const qint64 available = sourceSize - start;
    regionStart = start;
    regionLength = (length < 0 || length > available) ? available : length;
    cursor = 0;
    return true;
}

void YmodemImageReader::Close()
{
    if (file.isOpen()) {
        file.close();
    }
    memory.Reset();
    open = false;
    fromMemory = false;
    regionStart = 0;
    regionLength = 0;
    cursor = 0;
}

// A region of 2500 bytes read with maxBytes 1024 gives 1024, 1024, 452 and then 0. Since a failed
// read also gives 0, ask AtEnd to tell the two apart.
int YmodemImageReader::ReadBlock(char* destination, int maxBytes)
{
    if (!open || destination == nullptr || maxBytes <= 0) {
        return 0;
    }
    const qint64 wanted = qMin<qint64>(maxBytes, regionLength - cursor);
    if (wanted <= 0) {
        return 0;
    }
    qint64 got = 0;
    if (fromMemory) {
        if (memory.Seek(regionStart + cursor)) {
            got = memory.Read(reinterpret_cast<uint8_t*>(destination), wanted);
        }
    } else if (file.seek(regionStart + cursor)) {
        got = file.read(destination, wanted);
    }
    if (got <= 0) {
        return 0;
    }
    cursor += got;
    return static_cast<int>(got);
}
