/*
 * Parses Intel HEX text in two independent ways. ReadIntelHex feeds each line to a HexReader,
 * which checks the record, tracks the upper address and copies data bytes into the caller's image,
 * relative to the first data record's address. The first error or a record with count 0 ends the
 * loop, and Finish hands out the results only if nothing failed. GetHexDataSize is far more
 * lenient: it merely adds up byte counts and checks neither the start character nor checksums.
 */
#include "foundation/intelhex.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cstdio>

namespace {

// The longest record, with 255 data bytes, has 11 + 510 = 521 characters, so it fits in one read
// together with its line end.
constexpr qint64 kLineBufferSize = 600;  // lines longer than 599 characters continue as a line of their own
constexpr int kRecordOverhead = 11;      // ':' + count + address + type + checksum

// kStartLinearAddress must stay the largest value, because ReadLine rejects every type above it.
enum RecordType {
    kData = 0,
    kEndOfFile = 1,
    kExtendedSegmentAddress = 2,
    kStartSegmentAddress = 3,
    kExtendedLinearAddress = 4,
    kStartLinearAddress = 5,
};

// -1 for a character that is no hexadecimal digit.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A bad digit of a record counts as 0 and is reported.
int HexDigit(char c)
{
    const int v = DigitValue(c);
    if (v < 0) {
        std::printf("Invalid hex character: %c\n", c);
        std::fflush(stdout);
        return 0;
    }
    return v;
}

// Reads two characters unchecked, so the caller must have tested the line length first. A bad
// digit keeps the other one: "1G" gives 0x10.
uint8_t HexPair(const char* p)
{
    return static_cast<uint8_t>((HexDigit(p[0]) << 4) | HexDigit(p[1]));
}

// One pass over the records; all state lives for one call.
class HexReader {
public:
    // Keeps a reference to the image, which must outlive the reader.
    HexReader(QByteArray& image, bool checkChecksums) : image_(image), checkChecksums_(checkChecksums) {}

    // Returns false with `error_` set on a format error; `done_` marks a count-0 record.
    bool ReadLine(const char* line, int size)
    {
        // Counted before any check, so error texts name lines starting from 1.
        ++lineNumber_;
        if (size < 1 || line[0] != ':') {
            return Fail(QStringLiteral("line does not start with ':'"));
        }
        if (size < 3) {
            return Fail(QStringLiteral("truncated record"));
        }
        const int count = HexPair(line + 1);
        // Ends the reading whatever the type field says, as with ":00000001FF"; the rest of this
        // record, its checksum included, is not looked at.
        if (count == 0) {
            done_ = true;
            return true;
        }
        // Makes every later HexPair call stay within the line: 16 data bytes need 11 + 32 = 43
        // characters. Extra characters at the end are ignored.
        if (size < kRecordOverhead + 2 * count) {
            return Fail(QStringLiteral("truncated record"));
        }
        const uint8_t addrHi = HexPair(line + 3);
        const uint8_t addrLo = HexPair(line + 5);
        const int type = HexPair(line + 7);
        if (type > kStartLinearAddress) {
            return Fail(QStringLiteral("unknown record type %1").arg(type));
        }
        // The count comes from a single byte, so 255 entries always suffice.
        uint8_t data[255];
        uint8_t sum = static_cast<uint8_t>(count + addrHi + addrLo + type);
        for (int i = 0; i < count; ++i) {
            data[i] = HexPair(line + 9 + 2 * i);
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        const uint8_t checksum = HexPair(line + 9 + 2 * count);
        // The checksum is the two's complement of the byte sum modulo 256. For ":020000040800F2"
        // the sum is 02 + 04 + 08 = 0x0E, and its negation is 0xF2.
        if (checkChecksums_ && static_cast<uint8_t>(-sum) != checksum) {
            return Fail(QStringLiteral("checksum mismatch"));
        }
        return Apply(type, (addrHi << 8) | addrLo, data, count);
    }

    bool Finish(qint64& length, qint64& startAddress)
    {
        // Without a data record the length is 0 and the start address -1.
        length = highestEnd_;
        startAddress = haveStart_ ? startAddress_ : -1;
        return true;
    }

    bool done() const { return done_; }
    QString error() const { return error_; }

private:
    bool Apply(int type, int address, const uint8_t* data, int count)
    {
        switch (type) {
        case kData:
            return StoreData(address, data, count);
        case kExtendedSegmentAddress:
            if (count < 2) {
                return Fail(QStringLiteral("short address record"));
            }
            // A segment other than 0 would move the data; placing it at segment 0 would be wrong.
            if (data[0] != 0 || data[1] != 0) {
                return Fail(QStringLiteral("extended segment addresses are not supported"));
            }
            return true;
        case kExtendedLinearAddress:
            if (count < 2) {
                return Fail(QStringLiteral("short address record"));
            }
            // Supplies the upper 16 address bits for all data records until the next record of
            // this type: bytes 08 00 give 0x08000000. The shift is done in 64 bits because
            // 0xFFFF0000 would not fit in an int.
            extendedLinear_ = static_cast<qint64>((data[0] << 8) | data[1]) << 16;
            return true;
        case kStartSegmentAddress:
        case kStartLinearAddress:
            // Entry points are not needed for a flat image.
            if (count < 4) {
                return Fail(QStringLiteral("short start address record"));
            }
            return true;
        default:  // end of file with a non-zero count carries nothing
            return true;
        }
    }

    // Refuses the record, naming its own bytes, when any of them falls outside the image.
    bool StoreData(int address, const uint8_t* data, int count)
    {
        // The first data record fixes the base for the whole file, even if a later record has a
        // lower address; that one then gets a negative offset and is refused.
        if (!haveStart_) {
            haveStart_ = true;
            startAddress_ = extendedLinear_ + address;
        }
        // With a start of 0x08000000, a record at 0x08000100 goes to offset 0x100.
        const qint64 first = extendedLinear_ + address - startAddress_;
        // All bytes are checked before any is stored, so a refused record changes nothing in the
        // image, though earlier records stay in it. For a 256-byte image, 16 bytes at offset 250
        // leave 10 outside.
        int outside = 0;
        for (int i = 0; i < count; ++i) {
            outside += first + i < 0 || first + i >= image_.size() ? 1 : 0;
        }
        if (outside > 0) {
            const QString which = outside == count ? QStringLiteral("its %1 data bytes").arg(count)
                                                   : QStringLiteral("%1 of its %2 data bytes").arg(outside).arg(count);
            return Fail(QStringLiteral("%1 at %2 lie outside the image %3 (from the first data record's address, %4 "
                                       "bytes at most)")
                            .arg(which, Span(startAddress_ + first, count), Span(startAddress_, image_.size()))
                            .arg(image_.size()));
        }
        for (int i = 0; i < count; ++i) {
            image_[static_cast<int>(first + i)] = static_cast<char>(data[i]);
        }
        // Records may come in any order, hence the maximum. This is an end offset, not a byte
        // count: 4 bytes at 0 and 4 at 0x10 give 20, and the gap keeps the caller's fill.
        highestEnd_ = std::max(highestEnd_, first + count);
        return true;
    }

    // [start, start + length) as its first and last byte.
    static QString Span(qint64 start, qint64 length)
    {
        const auto hex = [](qint64 value) { return QStringLiteral("0x") + QString::number(value, 16); };
        // Offset 0x100 with length 16 reads "0x100-0x10f"; an empty image shows just its start.
        return length > 0 ? hex(start) + QLatin1Char('-') + hex(start + length - 1) : hex(start);
    }

    bool Fail(const QString& why)
    {
        error_ = QStringLiteral("line %1: %2").arg(lineNumber_).arg(why);
        return false;
    }

    QByteArray& image_;
    const bool checkChecksums_;
    qint64 extendedLinear_ = 0;
    qint64 startAddress_ = -1;
    bool haveStart_ = false;
    qint64 highestEnd_ = 0;
    int lineNumber_ = 0;
    bool done_ = false;
    QString error_;
};

// Two hexadecimal digits and nothing else (no sign, no blanks); anything else is no number (0).
bool StrictHexPair(const char* p, int& value)
{
    // Uses DigitValue, not HexDigit, so that counting prints no message for a bad digit.
    const int hi = DigitValue(p[0]);
    const int lo = DigitValue(p[1]);
    value = (hi < 0 || lo < 0) ? 0 : hi * 16 + lo;
    return hi >= 0 && lo >= 0;
}

// Removes every trailing CR and LF, so both line-end styles work. A blank line becomes length 0,
// which ReadLine refuses.
int TrimLineEnd(const char* line, qint64 n)
{
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
        --n;
    }
    return static_cast<int>(n);
}

}  // namespace

bool ReadIntelHex(QIODevice& file, QByteArray& image, qint64& length, int checkChecksums, qint64& startAddress,
                  QString* error)
{
    HexReader reader(image, checkChecksums != 0);
    char line[kLineBufferSize];
    bool ok = true;
    while (ok && !reader.done() && !file.atEnd()) {
        const qint64 n = file.readLine(line, sizeof line);
        if (n <= 0) {
            break;
        }
        ok = reader.ReadLine(line, TrimLineEnd(line, n));
    }
    // Finish runs only after an error-free loop, which leaves the caller's outputs untouched on
    // failure. Reaching the end of the file without a count-0 record is no error.
    ok = ok && reader.Finish(length, startAddress);
    if (!ok && error != nullptr) {
        *error = reader.error();
    }
    return ok;
}

bool NamedAsHexFile(const QString& path)
{
    return QFileInfo(path).fileName().contains(QLatin1String(".hex"), Qt::CaseInsensitive);
}

QString GetHexDataSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QStringLiteral("0");
    }
    qint64 total = 0;
    char line[kLineBufferSize];
    while (!file.atEnd()) {
        const qint64 n = file.readLine(line, sizeof line);
        if (n <= 0) {
            break;
        }
        const int size = TrimLineEnd(line, n);
        bool endOfLine = n > 0 && line[n - 1] == '\n';
        // Only the first characters matter; skip the rest of an overlong line.
        while (!endOfLine && !file.atEnd()) {
            char rest[kLineBufferSize];
            const qint64 m = file.readLine(rest, sizeof rest);
            endOfLine = m <= 0 || rest[m - 1] == '\n';
        }
        // The type field sits at characters 7 and 8, so shorter lines have none that could be
        // read.
        if (size <= 9) {
            continue;
        }
        int type = 0;
        // An unreadable type is treated like type 0, and an unreadable count adds 0. A line
        // starting ":10010000" adds 16, while one starting ":02000004" adds nothing.
        if (!StrictHexPair(line + 7, type) || type == 0) {
            int count = 0;
            StrictHexPair(line + 1, count);
            total += count;
        }
    }
    return QString::number(total);
}
