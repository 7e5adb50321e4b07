// The inputs of a USB DFU burn: the file table's rows (types, sizes, addresses as the user or a
// package gave them) and the options, turned into the job list; then the image of a row loaded from a
// file at the offset and length the row names, and each job's frame placed in a download block.
#include "controllers/dfu/dfuimage.h"
#include "controllers/dfu/dfujoblist.h"
#include "controllers/wifi/wififrames.h"
#include "fuzz_common.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString NumberText(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return QString::number(in.ConsumeIntegral<uint32_t>());
    case 1: return QStringLiteral("0x") + QString::number(in.ConsumeIntegral<uint32_t>(), 16);
    case 2: return QString::number(in.ConsumeIntegral<int64_t>());
    default: return QString::fromLatin1(QByteArray::fromStdString(in.ConsumeRandomLengthString(12)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    FuzzedDataProvider in(data, size);
    DfuJobOptions o;
    o.chipType = in.PickValueInArray({10, 20, 36, 37, 41, 42, in.ConsumeIntegralInRange<int>(0, 60)});
    o.frameMagic = in.ConsumeBool() ? kDfuLoaderFrameMagic : in.ConsumeIntegral<uint32_t>();
    o.eraseMode = in.ConsumeIntegralInRange<int>(0, 3);
    o.onlyEraseAll = in.ConsumeBool();
    o.autoBurn = in.ConsumeBool();
    o.dfuMode = in.ConsumeIntegralInRange<int>(0, 2);
    o.multipleBurn = in.ConsumeBool();
    o.resetAfterBurn = in.ConsumeBool();

    const QString image = fuzzsupport::ScratchDir() + QStringLiteral("/row.bin");
    QMap<int, BinFileInfo> rows;
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        BinFileInfo row;
        row.fileType = in.PickValueInArray({0, 1, 2, 3, 4, 6, 7, 14, 15, 32, 33, in.ConsumeIntegral<int>()});
        row.filePath = image;
        row.fileName = QStringLiteral("row%1").arg(i);
        row.fileIndex = NumberText(in);
        row.fileSize = NumberText(in);
        row.burnAddr = NumberText(in);
        row.burnSize = NumberText(in);
        rows.insert(i, row);
    }
    const DfuJobList list = BuildDfuJobList(rows, o);

    // One kind per job, numbered as the jobs are; a loader row's job is a loader job.
    fuzzsupport::Require(list.kinds.size() == list.jobs.size());
    for (int j = 0; j < list.jobs.size(); ++j) {
        fuzzsupport::Require(list.kinds.contains(j));
    }
    if (!o.onlyEraseAll) {
        fuzzsupport::Require(list.jobs.size() == count + (o.autoBurn ? 1 : 0));
        for (int i = 0; i < count; ++i) {
            fuzzsupport::Require((rows[i].fileType == 0) == (list.kinds.value(i) == DfuJobKind::kLoader));
        }
    }
    for (const QString& job : list.jobs) {
        const QByteArray frame = WifiFrames::JobTextToBytes(job);
        fuzzsupport::Require(!job.isEmpty() == !frame.isEmpty() || job == WifiFrames::kNoCommandText);
        QByteArray block;
        const int transfer = in.ConsumeIntegralInRange<int>(-1, 4096);
        if (PlaceFrameInBlock(frame, transfer, block) == 0) {
            fuzzsupport::Require(block.size() == transfer && block.startsWith(frame));
        } else {
            fuzzsupport::Require(block.isEmpty());
        }
        IsNoReplyFrame(o.chipType, o.multipleBurn, reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
    }

    // A row's image: whatever the row says, never more than the file holds, never a crash.
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    fuzzsupport::WriteInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), QStringLiteral("row.bin"));
    DfuImageLoader loader([](const QString&) {});
    for (const BinFileInfo& row : qAsConst(list.images)) {
        const qint64 offset = row.GetFileIndex();
        const qint64 length = row.GetFileSize();
        const int r = loader.LoadFirmware(row.filePath, offset, length);
        if (r == 0) {
            fuzzsupport::Require(loader.File().loaded);
            fuzzsupport::Require(loader.File().buffer.size() <= static_cast<int>(bytes.size()));
        } else {
            fuzzsupport::Require(!loader.File().loaded && loader.File().buffer.isEmpty());
        }
        DfuPieceLength(length, in.ConsumeIntegralInRange<int>(0, 70000), o.dfuMode);
        loader.Reset();
    }
    return 0;
}
