#pragma once
// Loading the image a DFU download sends: the current row's bytes (or a piece of them when the row is
// large) from its file, from a decrypted package held in memory, or from standard input for the name
// "-". GUI-free: texts go to a print function, failure codes to a result function.
//
// Codes: 0 loaded; 65 no image to check; 66 the file cannot be opened; 70 a bad size or no memory;
// 74 fewer bytes than asked for (a range that runs past the end of the file among them). The texts
// that go with 66, 70 and 74 are printed and the code is set as the result; an empty path (70) and a
// missing image (65) are silent. After a failure no image is held, so nothing can be sent from it.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

struct DfuFile {
    QByteArray name;    // UTF-8; "-" is standard input
    QByteArray buffer;  // the image, or the piece of it, that was loaded
    bool loaded = false;
    int totalSize = 0;
    // The ids of a DFU suffix: never read from the image, so they keep these values.
    uint16_t bcdDFU = 0;
    uint16_t idVendor = 0xFFFF;
    uint16_t idProduct = 0xFFFF;
    uint16_t bcdDevice = 0xFFFF;
};

class DfuImageLoader {
public:
    using PrintFn = std::function<void(const QString&)>;

    // A failed load prints why and returns its code; the burn that asked for it sets the result (and
    // with it the board's one record).
    explicit DfuImageLoader(PrintFn print);

    // What the name "-" reads (tests); by default the process's standard input. Not owned.
    void SetStandardInput(QIODevice* input);
    // A decrypted package in memory, read in place of the file of every path (null: files again).
    // The caller keeps the bytes alive while loads run.
    void SetMemoryImage(const uint8_t* data, qint64 size);

    // Loads `length` bytes from `offset` of the file (a length of 0: the whole file from the offset).
    int LoadFirmware(const QString& path, qint64 offset, qint64 length);
    const DfuFile& File() const { return file_; }
    // Frees the name and the image and sets the record back to its start values.
    void Reset();

private:
    int LoadDfuFile(qint64 offset, qint64 length);
    int LoadFirmwareFile(qint64 offset, qint64 length);
    int LoadStandardInput();
    int CheckDfuSuffix();
    int Fail(int code, const QString& text);

    PrintFn print_;
    QIODevice* standardInput_ = nullptr;
    const uint8_t* memory_ = nullptr;
    qint64 memorySize_ = 0;
    DfuFile file_;
};

// The piece length of a row's download: a row above 128 MiB (outside HID DFU) is loaded and sent in
// pieces of the largest multiple of the transfer size within 128 MiB; 0 means the row loads whole.
int DfuPieceLength(qint64 rowLength, int transferSize, int dfuMode);
