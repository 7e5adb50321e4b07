#pragma once
// The job list of a USB DFU burn: one job per image row, in row order, and a final job. A job is the
// command frame the board's loader gets before the image (as hexadecimal text), the no-frame text "\n"
// or an empty text, with a kind that says what follows the frame. GUI-free; the controller copies the
// result into its members.
#include "foundation/burnlistcheck.h"
#include "foundation/records.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace DfuJobKind {
constexpr int kImage = 0;            // the image is downloaded after the frame
constexpr int kFinal = 2;            // the end of the burn
constexpr int kLoader = 3;           // a loader: downloaded and reconnected to, or skipped
constexpr int kLongEraseImage = 9;   // an image whose download waits the long erase time-out per block
}  // namespace DfuJobKind

// The frame magic of the loader frame on every DFU chip type, also where the other frames carry another.
constexpr uint32_t kDfuLoaderFrameMagic = 0xF5E6D7C8;

struct DfuJobOptions {
    int chipType = 0;
    uint32_t frameMagic = 0;  // the current chip type's frame magic
    int eraseMode = 0;        // 0 normal, 1 erase all, 2 no erase, 3 maintenance
    bool onlyEraseAll = false;
    bool autoBurn = true;
    int dfuMode = 0;          // 0 plain DFU, 1 automatic DFU, 2 HID DFU
    bool multipleBurn = false;
    bool resetAfterBurn = true;
};

struct DfuJobList {
    QStringList jobs;               // one text per job
    QMap<int, int> kinds;           // job number -> DfuJobKind
    QMap<int, BinFileInfo> images;  // the image rows in job order
    QMap<int, QString> filePaths;   // the path of each job's file (the final job's is empty)
    // Set by a loader row (true on chip types that may not answer after a loader's completion packet);
    // without a loader row the controller keeps what it had.
    std::optional<bool> ignoreStatusErrorAfterCompletion;
    // What the board does with each row, in row order: what the burn-list check counts.
    QVector<ImageFlashWork> work;
};

// Builds the list from the rows numbered 0 to n-1 (a missing number counts as an empty row).
DfuJobList BuildDfuJobList(const QMap<int, BinFileInfo>& rows, const DfuJobOptions& options);

// The USB DFU chip types whose board takes a loader from the host before its images (20, 36, 37).
bool DfuChipTakesLoader(int chipType);
// Those and the COM-then-DFU chip types: the loader's frame goes out (over USB or the serial port).
bool SendsLoaderFrame(int chipType);

// The frame ResetDevice sends: 0x7887 with payload 0.
QByteArray DfuResetFrame(uint32_t frameMagic);

// True for the frames the board does not answer because it resets at once: the 12-byte reset frame on
// chip types 20, 36, 41 and 42, and on chip type 20 in multiple-burn mode the station's switch frame.
bool IsNoReplyFrame(int chipType, bool multipleBurn, const uint8_t* bytes, int length);

// True for the reset frame 0x7887: the board reboots into its application when it has it.
bool IsResetFrame(const uint8_t* bytes, int length);
// True for the frames that send the board away to enumerate again: the reset frame and the switch to
// DFU mode 0xE11E.
bool IsRebootFrame(const uint8_t* bytes, int length);

// The DFU_DNLOAD block that carries a frame: `transferSize` bytes, the frame at the start, zeros after
// it. -1 (and no block) when the frame is longer than the block or the size is outside 1 to 0x0FFFFFFF.
int PlaceFrameInBlock(const QByteArray& frame, int transferSize, QByteArray& block);
