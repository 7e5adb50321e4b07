#include "controllers/dfu/dfuimage.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr qint64 kStdinPiece = 65536;
constexpr qint64 kLargestRead = 0x7ffff000;
constexpr int kSuffixLength = 16;
constexpr qint64 kPieceLimit = 0x8000000;  // 128 MiB

// Reads until `length` bytes came, the device ends or fails: a pipe hands out what it has, so one
// read may come back short long before the end.
qint64 ReadFully(QIODevice& device, char* into, qint64 length)
{
    qint64 got = 0;
    while (got < length) {
        const qint64 n = device.read(into + got, length - got);
        if (n <= 0) {
            break;
        }
        got += n;
    }
    return got;
}

}  // namespace

DfuImageLoader::DfuImageLoader(PrintFn print) : print_(std::move(print))
{
}

void DfuImageLoader::SetStandardInput(QIODevice* input)
{
    standardInput_ = input;
}

void DfuImageLoader::SetMemoryImage(const uint8_t* data, qint64 size)
{
    memory_ = data;
    memorySize_ = data != nullptr ? size : 0;
}

void DfuImageLoader::Reset()
{
    file_ = DfuFile();
}

int DfuImageLoader::Fail(int code, const QString& text)
{
    file_.buffer.clear();
    file_.loaded = false;
    file_.totalSize = 0;
    if (!text.isEmpty()) {
        print_(text);
    }
    return code;
}

int DfuImageLoader::LoadFirmware(const QString& path, qint64 offset, qint64 length)
{
    file_.name = path.toUtf8();
    return LoadDfuFile(offset, length);
}

int DfuImageLoader::LoadDfuFile(qint64 offset, qint64 length)
{
    file_.bcdDFU = 0;
    file_.idVendor = 0xFFFF;
    file_.idProduct = 0xFFFF;
    file_.bcdDevice = 0xFFFF;
    file_.buffer = QByteArray();
    file_.loaded = false;
    file_.totalSize = 0;
    const int r = file_.name == "-" ? LoadStandardInput() : LoadFirmwareFile(offset, length);
    if (r != 0) {
        return r;
    }
    return CheckDfuSuffix();
}

int DfuImageLoader::LoadStandardInput()
{
    QFile process;
    QIODevice* input = standardInput_;
    if (input == nullptr) {
        if (!process.open(0, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            return Fail(70, QStringLiteral("Could not allocate firmware buffer."));
        }
        input = &process;
    }
    // Pieces of 64 KiB into a buffer that grows by as much after every full piece; a short piece ends it.
    QByteArray buffer;
    qint64 total = 0;
    try {
        buffer.resize(static_cast<int>(kStdinPiece));
        for (;;) {
            const qint64 n = ReadFully(*input, buffer.data() + total, kStdinPiece);
            total += n;
            if (n < kStdinPiece) {
                break;
            }
            if (buffer.size() + kStdinPiece > INT_MAX - 64) {
                return Fail(70, QStringLiteral("File size too big."));
            }
            buffer.resize(static_cast<int>(buffer.size() + kStdinPiece));
        }
    } catch (const std::bad_alloc&) {
        return Fail(70, QStringLiteral("Could not allocate firmware buffer."));
    }
    buffer.resize(static_cast<int>(total));
    file_.buffer = buffer;
    file_.totalSize = static_cast<int>(total);
    file_.loaded = true;
    return 0;
}

int DfuImageLoader::LoadFirmwareFile(qint64 offset, qint64 length)
{
    const QString name = QString::fromUtf8(file_.name);
    const QString path = QDir::cleanPath(name);
    if (path.isEmpty()) {
        return Fail(70, QString());
    }
    QFile f(path);
    qint64 available = 0;
    if (memory_ != nullptr) {
        available = memorySize_;
    } else {
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return Fail(66, QStringLiteral("Could not open file %1 for reading.").arg(name));
        }
        available = f.size();
    }
    // A length of 0 takes the file's whole size, from whatever offset.
    const qint64 total = length != 0 ? length : available;
    if (offset < 0 || total < 0 || total > INT_MAX - 64) {
        return Fail(70, QStringLiteral("File size too big."));
    }
    // A row may claim up to 2 GiB of a file of a few bytes: what the file or the package cannot hold
    // from the offset fails here, before a buffer of the claimed size is made and filled.
    if (memory_ != nullptr || !f.isSequential()) {
        const qint64 readable = qBound<qint64>(0, available - offset, total);
        if (readable < total) {
            return Fail(74, QStringLiteral("Could only read %1 of %2 bytes from %3.").arg(readable).arg(total).arg(name));
        }
    }
    try {
        file_.buffer.resize(static_cast<int>(total));
    } catch (const std::bad_alloc&) {
        return Fail(70, QStringLiteral("Could not allocate firmware buffer."));
    }
    qint64 got = 0;
    if (memory_ != nullptr) {
        got = qBound<qint64>(0, available - offset, total);
        if (got > 0) {
            std::memcpy(file_.buffer.data(), memory_ + offset, static_cast<size_t>(got));
        }
    } else if (offset == 0 || f.seek(offset)) {
        while (got < total) {
            const qint64 n = f.read(file_.buffer.data() + got, qMin(total - got, kLargestRead));
            if (n <= 0) {
                break;
            }
            got += n;
        }
    }
    if (got != total) {
        return Fail(74, QStringLiteral("Could only read %1 of %2 bytes from %3.").arg(got).arg(total).arg(name));
    }
    file_.totalSize = static_cast<int>(total);
    file_.loaded = true;
    return 0;
}

int DfuImageLoader::CheckDfuSuffix()
{
    if (!file_.loaded) {
        return 65;
    }
    if (file_.totalSize < kSuffixLength) {
        print_(QStringLiteral("A valid DFU suffix will be required in a future dfu-util release."));
    }
    // No suffix is read: the whole image, as the caller sized it, is downloaded.
    return 0;
}

int DfuPieceLength(qint64 rowLength, int transferSize, int dfuMode)
{
    if (rowLength <= kPieceLimit || dfuMode == 2 || transferSize <= 0) {
        return 0;
    }
    return static_cast<int>(transferSize * (kPieceLimit / transferSize));
}
