/*
 * Each builder starts from a zero-filled array with its three head bytes set and copies the
 * payload in behind them, so padding and separators are simply bytes left at zero. The header and
 * data blocks then get their CRC; the closing block needs none written. No state is kept here, so
 * the caller counts the block numbers.
 */
#include "engine/ymodem/ymodemblock.h"

#include "foundation/crc.h"
#include "foundation/framescanner.h"

#include <cstring>

namespace Ymodem {

namespace {

// The CRC covers the data and its padding, not the three head bytes, so call this only once the
// payload is in place. With 128 data bytes it lands at offsets 131 and 132.
void PutCrcBigEndian(QByteArray& block, int dataSize)
{
    const auto* data = reinterpret_cast<const uint8_t*>(block.constData()) + 3;
    const uint16_t crc = Crc16Xmodem(data, static_cast<unsigned int>(dataSize));
    block[3 + dataSize] = static_cast<char>(crc >> 8);
    block[4 + dataSize] = static_cast<char>(crc & 0xFF);
}

QByteArray EmptyBlock(uint8_t startCode, uint8_t number, int dataSize)
{
    QByteArray block(dataSize + kBlockOverhead, '\0');
    block[0] = static_cast<char>(startCode);
    block[1] = static_cast<char>(number);
    // The cast keeps the low byte of the int that ~ yields: number 1 gives 0xFE.
    block[2] = static_cast<char>(~number);
    return block;
}

}  // namespace

bool IsSendableBlockSize(int size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192;
}

int SendableBlockSize(int size)
{
    return IsSendableBlockSize(size) ? size : kDefaultBlockSize;
}

QByteArray BuildHeaderBlock(uint8_t number, const QByteArray& name, const QByteArray& sizeText)
{
    // A size text of 4 characters leaves 128 - 2 - 4 = 122 bytes for the name; 126 characters
    // leave an empty name, and 127 give -1 and no block.
    const int room = kHeaderDataSize - 2 - sizeText.size();  // two NULs
    if (room < 0) {
        return QByteArray();
    }
    const QByteArray shownName = name.left(room);
    QByteArray block = EmptyBlock(kSoh, number, kHeaderDataSize);
    char* data = block.data() + 3;
    std::memcpy(data, shownName.constData(), static_cast<size_t>(shownName.size()));
    std::memcpy(data + shownName.size() + 1, sizeText.constData(), static_cast<size_t>(sizeText.size()));
    PutCrcBigEndian(block, kHeaderDataSize);
    return block;
}

QByteArray BuildDataBlock(uint8_t number, const char* data, int count, int blockSize)
{
    const int size = SendableBlockSize(blockSize);
    QByteArray block = EmptyBlock(static_cast<uint8_t>(BlockSizeCode(size)), number, size);
    // A negative count copies nothing and one above the block size is cut, so the copy stays
    // inside the data area.
    const int copied = qBound(0, count, size);
    if (data != nullptr && copied > 0) {
        std::memcpy(block.data() + 3, data, static_cast<size_t>(copied));
    }
    PutCrcBigEndian(block, size);
    return block;
}

QByteArray BuildEndBlock()
{
    return EmptyBlock(kSoh, 0, kHeaderDataSize);  // the CRC of 128 zeros is 0
}

uint8_t* NewBlockCopy(const QByteArray& block)
{
    if (block.isEmpty()) {
        return nullptr;
    }
    auto* buffer = new uint8_t[static_cast<size_t>(block.size())];
    std::memcpy(buffer, block.constData(), static_cast<size_t>(block.size()));
    return buffer;
}

QByteArray NameBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (const QChar c : name) {
        bytes.append(c.unicode() > 0xFF ? '\0' : static_cast<char>(c.unicode()));
    }
    return bytes;
}

}  // namespace Ymodem
