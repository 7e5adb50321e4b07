/*
 * Turns the rows of a burn list into numbered jobs, and builds, recognises and pads the command
 * frames that go with them. BuildDfuJobList walks the rows in ascending order with one Builder,
 * which gives each job its text, kind and path under the same number. The final job has to be
 * added last, because its keys come from how many entries the maps already hold. The frame tests
 * keep no state and look only at raw bytes.
 */
#include "controllers/dfu/dfujoblist.h"

#include "controllers/wifi/wififrames.h"
#include "foundation/chiptype.h"
#include "foundation/dataconvert.h"
#include "foundation/globalhelpers.h"

namespace {

constexpr uint16_t kLoaderCommand = 0x1EE1;
constexpr uint16_t kBurn = 0x2DD2;
constexpr uint16_t kSwitchDfu = 0xE11E;
constexpr uint16_t kReset = 0x7887;
constexpr uint32_t kEraseEverything = 0xFFFFFFFF;
constexpr int kMaxBlock = 0x0FFFFFFF;

QByteArray U32Payload(uint32_t v)
{
    QByteArray p;
    AppendLe32(p, v);
    return p;
}

QByteArray U16Payload(uint16_t v)
{
    QByteArray p;
    AppendLe16(p, v);
    return p;
}

uint8_t AreaCodeOf(int fileType)
{
    switch (fileType) {
    case 14: return 2;
    case 15: return 3;
    case 32: return 4;
    default: return 0;
    }
}

class Builder {
public:
    explicit Builder(const DfuJobOptions& options) : o_(options) {}

    void AddLoaderJob(const BinFileInfo& row)
    {
        if (SendsLoaderFrame(o_.chipType)) {
            list_.ignoreStatusErrorAfterCompletion = true;
            Append(WifiFrames::BuildFrame(kDfuLoaderFrameMagic, kLoaderCommand, U32Payload(StrToUInt(row.fileSize))));
        } else {
            list_.ignoreStatusErrorAfterCompletion = false;
            list_.jobs.append(WifiFrames::kNoCommandText);
        }
        // Keyed by the job's own number, which is the row number unless image rows were left out (only
        // erase all): the controller looks the kind, path and row up by the job it runs.
        const int job = list_.jobs.size() - 1;
        list_.kinds[job] = DfuJobKind::kLoader;
        list_.filePaths[job] = row.filePath;
        list_.images[job] = row;
    }

    void AddImageJob(const BinFileInfo& row)
    {
        // The map's size serves as the next job number. This holds because every job before the
        // final one, loader or image, stores exactly one row here.
        list_.images[list_.images.size()] = row;
        const WifiFrames::ImagePlan plan = WifiFrames::PlanImageCommand(row, o_.eraseMode, wholeErases_, AreaCodeOf);
        int kind = DfuJobKind::kImage;
        if (plan.jobType == 9) {
            kind = DfuJobKind::kLongEraseImage;
        }
        AddKind(WifiFrames::EncodeImageCommand(o_.frameMagic, plan), kind);
        list_.work.append(WifiFrames::FlashWorkOf(plan));
    }

    // Keeps the work list indexed by row even where a row writes nothing or gets no job; without
    // the entry, later rows would move up by one.
    void AddUnwrittenRow() { list_.work.append(ImageFlashWork()); }

    // The order of the tests decides: erase-only wins even in plain DFU, and multiple burn wins
    // over the reset. If none applies, the job stays with an empty text.
    void AddFinalJob()
    {
        QString text;
        if (o_.onlyEraseAll) {
            text = WifiFrames::FrameToJobText(EraseAllFrame());
        } else if (o_.dfuMode == 0) {
            text = WifiFrames::kNoCommandText;
        } else if (o_.multipleBurn) {
            text = WifiFrames::FrameToJobText(Frame(kSwitchDfu, U16Payload(1)));
        } else if (o_.resetAfterBurn) {
            text = WifiFrames::FrameToJobText(Frame(kReset, U16Payload(0)));
        }
        list_.kinds[list_.kinds.size()] = DfuJobKind::kFinal;
        list_.jobs.append(text);
        list_.filePaths[list_.filePaths.size()] = QString();
    }

    DfuJobList& List() { return list_; }

private:
    QByteArray Frame(uint16_t command, const QByteArray& payload) const
    {
        return WifiFrames::BuildFrame(o_.frameMagic, command, payload);
    }

    QByteArray EraseAllFrame() const
    {
        QByteArray payload = U32Payload(0) + U32Payload(0) + U32Payload(kEraseEverything);
        payload.append('\x00').append('\xFF');
        return Frame(kBurn, payload);
    }

    void Append(const QByteArray& frame) { list_.jobs.append(WifiFrames::FrameToJobText(frame)); }

    void AddKind(const QByteArray& frame, int kind)
    {
        Append(frame);
        list_.kinds[list_.kinds.size()] = kind;
    }

    const DfuJobOptions& o_;
    DfuJobList list_;
    // Shared by all image rows of one list and new for each list, so plans must be made in row
    // order.
    WifiFrames::WholeErases wholeErases_;
};

}  // namespace

DfuJobList BuildDfuJobList(const QMap<int, BinFileInfo>& rows, const DfuJobOptions& options)
{
    Builder builder(options);
    const int count = rows.size();
    for (int i = 0; i < count; ++i) {
        // A missing number yields a default row, and numbers beyond the count are not reached:
        // keys 0 and 2 would give row 0 and an empty row 1.
        const BinFileInfo row = rows.value(i);
        if (row.fileType == 0) {
            builder.AddLoaderJob(row);
            builder.AddUnwrittenRow();
        } else if (options.onlyEraseAll) {
            builder.AddUnwrittenRow();
        } else {
            builder.AddImageJob(row);
            // The row number equals the job number here, since without erase-only every earlier
            // row has made a job.
            builder.List().filePaths[i] = row.filePath;
        }
    }
    if (options.autoBurn) {
        builder.AddFinalJob();
    }
    return builder.List();
}

bool DfuChipTakesLoader(int chipType)
{
    return chipType == 20 || chipType == 36 || chipType == 37;
}

bool SendsLoaderFrame(int chipType)
{
    return DfuChipTakesLoader(chipType) || IsComDfuChipType(chipType);
}

QByteArray DfuResetFrame(uint32_t frameMagic)
{
    return WifiFrames::BuildFrame(frameMagic, kReset, U16Payload(0));
}

bool IsNoReplyFrame(int chipType, bool multipleBurn, const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length != 12 || !(chipType == 20 || chipType == 36 || IsComDfuChipType(chipType))) {
        return false;
    }
    // Commands are stored low byte first from offset 6, so 0x7887 shows 0x87 here. The payload
    // follows at offset 8, where 1 marks the multiple-burn switch; a switch with payload 0 still
    // expects a reply.
    const uint8_t commandLow = bytes[6];
    if (commandLow == 0x87) {
        return true;
    }
    return chipType == 20 && multipleBurn && commandLow == 0x1E && bytes[8] == 1;
}

bool IsResetFrame(const uint8_t* bytes, int length)
{
    return bytes != nullptr && length == 12 && bytes[6] == (kReset & 0xFF) && bytes[7] == (kReset >> 8);
}

bool IsRebootFrame(const uint8_t* bytes, int length)
{
    return IsResetFrame(bytes, length)
           || (bytes != nullptr && length == 12 && bytes[6] == (kSwitchDfu & 0xFF) && bytes[7] == (kSwitchDfu >> 8));
}

// The block is emptied before the checks, so it must not be the same object as the frame. A
// 12-byte frame with a transfer size of 1024 gets 1012 zeros; a frame that fills the block exactly
// gets none.
int PlaceFrameInBlock(const QByteArray& frame, int transferSize, QByteArray& block)
{
    block.clear();
    if (transferSize < 1 || transferSize > kMaxBlock || frame.size() > transferSize) {
        return -1;
    }
    block = frame;
    block.append(QByteArray(transferSize - frame.size(), '\0'));
    return 0;
}
