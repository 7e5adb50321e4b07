/*
 * Turns a parameter list into the packed bits of its area and back, and saves the packed bytes to
 * disk. Pack and Decode both walk the list with a running bit offset that grows by each entry's
 * WidthOf, so the order and widths of the entries alone decide where a field sits. Reading an area
 * therefore needs the same list layout that packed it. No state is kept between calls.
 */
#include "controllers/mcu/mcuparampacker.h"

#include <QSaveFile>

#include <cstdint>

namespace McuParamArea {

namespace {

constexpr int kWordBits = 32;

int WidthOf(const ParameterInfo& entry)
{
    return entry.bitWidth > 0 ? entry.bitWidth : 0;
}

bool TestStreamBit(const QByteArray& bytes, qint64 bit)
{
    return (static_cast<uint8_t>(bytes.at(static_cast<int>(bit / 8))) >> (bit % 8)) & 1U;
}

}  // namespace

int TotalBits(const QList<ParameterInfo>& entries)
{
    // Summed in 64 bits, so a long list of wide entries is capped at INT32_MAX instead of
    // overflowing.
    qint64 total = 0;
    for (const ParameterInfo& entry : entries) {
        total += WidthOf(entry);
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

int ImageSize(int totalBits)
{
    // Rounds up to whole bytes, widened first so that adding 7 cannot overflow: 33 bits give 40 /
    // 8 = 5 bytes.
    return totalBits > 0 ? static_cast<int>((static_cast<qint64>(totalBits) + 7) / 8) : 0;
}

QByteArray Pack(const QList<ParameterInfo>& entries, int totalBits)
{
    QByteArray image(ImageSize(totalBits), '\0');
    qint64 offset = 0;
    for (const ParameterInfo& entry : entries) {
        const int width = WidthOf(entry);
        for (int i = 0; i < width && offset + i < totalBits; ++i) {
            // A field wider than 32 bits repeats the value from bit 0; Decode reads its first 32
            // bits and skips the rest.
            if ((entry.value >> (i % kWordBits)) & 1U) {
                const qint64 bit = offset + i;
                const int byte = static_cast<int>(bit / 8);
                image[byte] = static_cast<char>(static_cast<uint8_t>(image.at(byte)) | (1U << (bit % 8)));
            }
        }
        offset += width;
        if (offset >= totalBits) {
            break;
        }
    }
    return image;
}

int Decode(const QByteArray& data, QList<ParameterInfo>& entries, bool alsoReadValue)
{
    const qint64 receivedBits = static_cast<qint64>(data.size()) * 8;
    qint64 offset = 0;
    int decoded = 0;
    for (ParameterInfo& entry : entries) {
        const int width = WidthOf(entry);
        // With 2 bytes received and widths 10 and 8, the first entry is decoded; the second would
        // end at bit 18, past 16, and stops the loop.
        if (offset + width > receivedBits) {
            break;
        }
        uint32_t value = 0;
        for (int i = 0; i < width && i < kWordBits; ++i) {
            if (TestStreamBit(data, offset + i)) {
                value |= 1U << i;
            }
        }
        entry.value = value;
        if (alsoReadValue) {
            entry.readValue = value;
        }
        offset += width;
        ++decoded;
    }
    return decoded;
}

bool WriteImageFile(const QString& path, const QByteArray& image, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(image) != image.size() ||
        !file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace McuParamArea
