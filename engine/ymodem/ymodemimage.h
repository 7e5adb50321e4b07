#pragma once
// Where the YMODEM sender takes an image's bytes from: a file, or a decrypted package held in memory,
// read block by block over one region (a whole file, or one image inside a package).
#include <QFile>
#include <QString>
#include <cstdint>

// Reads an in-memory image the window owns. A read that would run past the end copies what is left
// and leaves the position where it was.
class MemoryImageReader {
public:
    void Open(const uint8_t* data, uint32_t size);
    void Reset();
    int64_t Read(uint8_t* destination, int64_t n);
    bool Seek(int64_t position);
    int64_t Position() const { return position; }
    bool IsOpen() const { return data != nullptr; }

private:
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int64_t position = 0;
};

// The region [start, start + length) of a file or memory image, read one block at a time.
class YmodemImageReader {
public:
    // A negative length means "to the end of the source". False when the file does not open or the
    // region starts beyond the end of the source.
    bool OpenFile(const QString& path, qint64 start, qint64 length);
    bool OpenMemory(const uint8_t* data, uint32_t size, qint64 start, qint64 length);
    void Close();
    bool IsOpen() const { return open; }

    // Up to maxBytes of the region from the cursor; fewer at the region's end or on a read error.
    int ReadBlock(char* destination, int maxBytes);
    bool AtEnd() const { return cursor >= regionLength; }
    // Bytes of the region the source really holds (the region is clipped to the source).
    qint64 RegionLength() const { return regionLength; }

private:
    bool SetRegion(qint64 sourceSize, qint64 start, qint64 length);

    QFile file;
    MemoryImageReader memory;
    bool fromMemory = false;
    bool open = false;
    qint64 regionStart = 0;
    qint64 regionLength = 0;
    qint64 cursor = 0;
};
