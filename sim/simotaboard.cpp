/*
 * Plays the receiving end of an upgrade: OnMuxFrame unpacks a frame, hands its data to the handler
 * for its command id and returns the frames that answer it. A start command empties the image
 * list, file info announces a size, and a transfer header sets up a buffer and a plan of block
 * requests. After that OnData drives the exchange: pieces fill the buffer until the current
 * request is complete, which sends the next request or, after the last, stores the image and
 * reports it done. The handlers share the board's fields and run with mutex_ held by OnMuxFrame.
 */
#include "sim/simotaboard.h"

#include "sim/simslewire.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QSaveFile>

#include <algorithm>

namespace platform::sim {

namespace {

using namespace slewire;

// Start and file info are answered under the id they came with, while a stop is answered with
// kStatus. The board sends kBlockRequest, kTransferDone and kStatus but has no handler for them,
// so receiving one counts as an unknown command.
constexpr uint16_t kStart = 0x0502;
constexpr uint16_t kFileInfo = 0x0102;
constexpr uint16_t kTransferStart = 0x0206;
constexpr uint16_t kBlockRequest = 0x0306;
constexpr uint16_t kData = 0x0406;
constexpr uint16_t kTransferDone = 0x0506;
constexpr uint16_t kStatus = 0x0202;
constexpr uint16_t kFinish = 0x0302;
constexpr uint16_t kStop = 0x0402;
constexpr uint32_t kBusyResult = 17;

// Takes six hexadecimal parts between colons, so "0A:1:ff:00:00:10" gives the bytes 0A 01 FF 00 00
// 10. Five parts, an empty part or a part such as "100" give an empty array, which AddressValid
// reports as false.
QByteArray ParseAddress(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6) {
        return {};
    }
    QByteArray bytes;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xFF) {
            return {};
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

}  // namespace

// The lower bound of 1 on request_size and pairs keeps the loops in PlanRequests moving: they step
// by these values, and a step of 0 would not end.
SimOtaBoard::SimOtaBoard(const BenchBoard& section)
    : name_(section.name),
      journal_(section.Path(QStringLiteral("journal"))),
      faults_(section.Faults()),
      addressType_(static_cast<uint8_t>(section.Number(QStringLiteral("address_type"), 0))),
      address_(ParseAddress(section.Value(QStringLiteral("address")))),
      imagePath_(section.Path(QStringLiteral("image"))),
      requestOrder_(section.Value(QStringLiteral("requests"), QStringLiteral("sequential")).toLower()),
      requestSize_(static_cast<uint32_t>(qMax<qint64>(1, section.Number(QStringLiteral("request_size"), 1024)))),
      pairsPerRequest_(static_cast<int>(qMax<qint64>(1, section.Number(QStringLiteral("pairs"), 1)))),
      pastEnd_(section.Flag(QStringLiteral("past_end"))),
      extraCount_(section.Flag(QStringLiteral("extra_count")))
{
}

QStringList SimOtaBoard::Violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

QList<QByteArray> SimOtaBoard::Images() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return images_;
}

bool SimOtaBoard::Finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

QString SimOtaBoard::ImagePath(int index) const
{
    if (imagePath_.isEmpty()) {
        return {};
    }
    return index == 0 ? imagePath_ : imagePath_ + QLatin1Char('.') + QString::number(index);
}

// Needs mutex_ held, since it changes the list that Violations copies under that lock. A new start
// command does not clear the list, so it covers the board's whole life.
void SimOtaBoard::Violation(const QString& text)
{
    violations_.append(text);
    Record(QStringLiteral("violation"), {{QStringLiteral("text"), text}});
}

QPair<QString, QJsonValue> SimOtaBoard::EpochField()
{
    return {QStringLiteral("epoch_ms"), QDateTime::currentMSecsSinceEpoch()};
}

void SimOtaBoard::Record(const QString& event, const QJsonObject& fields)
{
    journal_.Record(name_, event, fields);
}

// The lock lasts through the whole handler, so other threads see the state before or after a frame
// and not in between. std::mutex is not recursive: a handler that called Violations, Images or
// Finished would lock up, while ImagePath takes no lock and may be used.
QList<QByteArray> SimOtaBoard::OnMuxFrame(const QByteArray& frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uint16_t commandId = 0;
    QByteArray diagPayload;
    QString problem;
    if (!ParseMuxFrame(frame, commandId, diagPayload, problem)) {
        Violation(problem);
        return {};
    }
    QByteArray data;
    if (!DecodeCommandItem(diagPayload, data, problem)) {
        Violation(QStringLiteral("command 0x%1: %2").arg(commandId, 4, 16, QLatin1Char('0')).arg(problem));
        return {};
    }
    switch (commandId) {
    case kStart: return OnStart(data);
    case kFileInfo: return OnFileInfo(data);
    case kTransferStart: return OnTransferStart(data);
    case kData: return OnData(data);
    case kFinish: return OnFinish();
    case kStop: return OnStop();
    default:
        Violation(QStringLiteral("unknown command 0x%1").arg(commandId, 4, 16, QLatin1Char('0')));
        return {};
    }
}

// The handler has changed the board's state before it comes here, so a silent or damaged answer
// loses the answer and not the effect: after a silent start the old images are gone all the same.
QList<QByteArray> SimOtaBoard::Reply(const QString& step, uint16_t commandId, const QByteArray& data)
{
    const QList<BenchFault> striking = faults_.Arrive(step);
    if (SleFaultPlan::Has(striking, "silent")) {
        Record(QStringLiteral("silent"), {{QStringLiteral("step"), step}});
        return {};
    }
    const bool damage = SleFaultPlan::Has(striking, "badcrc");
    return {MuxFrame(commandId, EncodeCommandItem(data), damage)};
}

QList<QByteArray> SimOtaBoard::OnStart(const QByteArray& data)
{
    if (data.size() != 2 || Le16At(data, 0) != 1) {
        Violation(QStringLiteral("start command data %1").arg(QString::fromLatin1(data.toHex(' '))));
    }
    transferOpen_ = false;
    images_.clear();
    finished_ = false;
    Record(QStringLiteral("start"));
    const QList<BenchFault> striking = faults_.Arrive(QStringLiteral("start-reply"));
    uint16_t type = 1;
    uint32_t status = 0;
    BenchFault fault;
    if (SleFaultPlan::Has(striking, "type2")) {
        type = 2;
    }
    if (SleFaultPlan::Has(striking, "reject", &fault)) {
        status = fault.argument.isEmpty() ? 1u : fault.argument.toUInt();
    }
    QByteArray reply;
    AppendLe16(reply, type);
    AppendLe16(reply, 4);
    AppendLe32(reply, status);
    return Reply(QStringLiteral("start"), kStart, reply);
}

// The size is kept for the check in OnTransferStart. Clearing transferOpen_ means that data is
// turned down until a new transfer header comes. A refuse fault alters the status in the answer
// alone: a transfer header sent after it is still taken.
QList<QByteArray> SimOtaBoard::OnFileInfo(const QByteArray& data)
{
    if (data.size() != 4) {
        Violation(QStringLiteral("file info of %1 bytes").arg(data.size()));
        return {};
    }
    announcedSize_ = Le32At(data, 0);
    transferOpen_ = false;
    Record(QStringLiteral("file_info"), {{QStringLiteral("size"), static_cast<qint64>(announcedSize_)}});
    const QList<BenchFault> striking = faults_.Arrive(QStringLiteral("fileinfo-reply"));
    BenchFault fault;
    uint32_t status = 0;
    if (SleFaultPlan::Has(striking, "refuse", &fault)) {
        status = fault.argument.isEmpty() ? 1u : fault.argument.toUInt();
    }
    QByteArray reply;
    AppendLe32(reply, status);
    return Reply(QStringLiteral("fileinfo"), kFileInfo, reply);
}

// A header of the wrong length ends the call, as its fields cannot be relied on. Wrong values are
// recorded and the transfer goes on with the header's own numbers, so one run can show several
// violations.
QList<QByteArray> SimOtaBoard::OnTransferStart(const QByteArray& data)
{
    if (data.size() != 20) {
        Violation(QStringLiteral("transfer header of %1 bytes").arg(data.size()));
        return {};
    }
    transferId_ = Le32At(data, 0);
    const uint32_t version = Le32At(data, 4);
    const uint32_t size = Le32At(data, 8);
    const uint16_t blocks = Le16At(data, 12);
    packetSize_ = Le16At(data, 14);
    if (transferId_ < 2340 || transferId_ > 2439) {
        Violation(QStringLiteral("transfer id %1 outside 2340..2439").arg(transferId_));
    }
    if (version != 0x30001 || Le32At(data, 16) != 0) {
        Violation(QStringLiteral("transfer header %1").arg(QString::fromLatin1(data.toHex(' '))));
    }
    if (size != announcedSize_) {
        Violation(QStringLiteral("transfer of %1 bytes after announcing %2").arg(size).arg(announcedSize_));
    }
    if (packetSize_ < 1 || packetSize_ > 1997 || blocks < 1) {
        Violation(QStringLiteral("packet size %1, block count %2").arg(packetSize_).arg(blocks));
    }
    Record(QStringLiteral("transfer_start"), {{QStringLiteral("id"), static_cast<qint64>(transferId_)},
                                              {QStringLiteral("size"), static_cast<qint64>(size)},
                                              {QStringLiteral("packet"), static_cast<qint64>(packetSize_)},
                                              {QStringLiteral("blocks"), blocks}});
    // The buffer has to be sized first, because PlanRequests and SendRequest take the image size
    // from it. received_ has one flag for each byte and lasts for the whole transfer, unlike
    // currentSeen_, which starts over with each new request.
    image_ = QByteArray(static_cast<int>(size), '\0');
    received_.assign(size, false);
    transferOpen_ = true;
    PlanRequests();
    nextRequest_ = 0;
    return NextRequestOrDone();
}

// With an image of 2500 bytes and a request size of 1024 the ranges start out as (0,1024),
// (1024,1024) and (2048,452). An image of 0 bytes gives no ranges, so the plan is empty and
// NextRequestOrDone goes straight to the done answer.
void SimOtaBoard::PlanRequests()
{
    const uint32_t size = static_cast<uint32_t>(image_.size());
    QList<Range> chunks;
    for (uint32_t at = 0; at < size; at += requestSize_) {
        chunks.append({at, std::min(requestSize_, size - at)});
    }
    if (requestOrder_ == QLatin1String("overlap")) {
        // Each range but the first also asks again for half of the one before.
        for (int i = 1; i < chunks.size(); ++i) {
            // With a request size of 1024, (1024,1024) becomes (512,1536) and (2048,452) becomes
            // (1536,964): the start moves back and the end stays where it was.
            const uint32_t back = std::min(requestSize_ / 2, chunks[i].first);
            chunks[i] = {chunks[i].first - back, chunks[i].second + back};
        }
    } else if (requestOrder_ == QLatin1String("reverse")) {
        std::reverse(chunks.begin(), chunks.end());
    } else if (requestOrder_ == QLatin1String("repeat")) {
        QList<Range> twice;
        for (const Range& r : chunks) {
            twice.append(r);
            twice.append(r);
        }
        chunks = twice;
    }
    if (pastEnd_ && !chunks.isEmpty()) {
        chunks.last().second += requestSize_;  // the program must clip it
    }
    plan_.clear();
    for (int i = 0; i < chunks.size(); i += pairsPerRequest_) {
        plan_.append(chunks.mid(i, pairsPerRequest_));
    }
}

// A repeat request lists just the missing ranges but leaves current_ and currentSeen_ alone, so
// completeness is still judged against the request as first sent. A silent fault acts after the
// journal entry, so the journal shows requests that did not go out.
QList<QByteArray> SimOtaBoard::SendRequest(const QList<Range>& pairs, bool reRequest)
{
    if (!reRequest) {
        askedAgain_ = false;
        current_ = pairs;
        currentSeen_.assign(static_cast<size_t>(image_.size()), false);
    }
    const QList<BenchFault> striking = faults_.Arrive(QStringLiteral("request"));
    QByteArray data;
    AppendLe32(data, SleFaultPlan::Has(striking, "wrongid") ? transferId_ + 1 : transferId_);
    AppendLe32(data, static_cast<uint32_t>(pairs.size()) + (extraCount_ ? 1u : 0u));
    QJsonArray listed;
    for (const Range& r : pairs) {
        AppendLe32(data, r.first);
        AppendLe32(data, r.second);
        listed.append(QJsonArray{static_cast<qint64>(r.first), static_cast<qint64>(r.second)});
    }
    Record(QStringLiteral("request"), {{QStringLiteral("pairs"), listed}, {QStringLiteral("again"), reRequest}});
    if (SleFaultPlan::Has(striking, "silent")) {
        return {};
    }
    return {MuxFrame(kBlockRequest, EncodeCommandItem(data), SleFaultPlan::Has(striking, "badcrc"))};
}

bool SimOtaBoard::RequestComplete() const
{
    return MissingOfRequest().isEmpty();
}

// Walks the ranges of the current request and joins neighbouring unseen bytes into runs: in (0,10)
// with bytes 0-3 and 6-7 seen, it returns (4,2) and (8,2). Clipping to the image size keeps a
// range past the end from indexing beyond currentSeen_, and lets such a request complete.
QList<SimOtaBoard::Range> SimOtaBoard::MissingOfRequest() const
{
    QList<Range> missing;
    const uint32_t size = static_cast<uint32_t>(image_.size());
    for (const Range& r : current_) {
        const uint32_t end = std::min<uint64_t>(uint64_t{r.first} + r.second, size);
        uint32_t at = r.first;
        while (at < end) {
            if (currentSeen_[at]) {
                ++at;
                continue;
            }
            const uint32_t start = at;
            while (at < end && !currentSeen_[at]) {
                ++at;
            }
            missing.append({start, at - start});
        }
    }
    return missing;
}

QList<QByteArray> SimOtaBoard::NextRequestOrDone()
{
    if (nextRequest_ < plan_.size()) {
        return SendRequest(plan_[nextRequest_++], false);
    }
    if (std::find(received_.begin(), received_.end(), false) != received_.end()) {
        Violation(QStringLiteral("image incomplete after every request was served"));
    }
    const int index = images_.size();
    images_.append(image_);
    const QString path = ImagePath(index);
    if (!path.isEmpty()) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image_) != image_.size() || !file.commit()) {
            Violation(QStringLiteral("cannot write %1").arg(path));
        }
    }
    Record(QStringLiteral("image"),
           {{QStringLiteral("index"), index},
            {QStringLiteral("size"), image_.size()},
            {QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(image_, QCryptographicHash::Sha256).toHex())}});
    // An empty current_ is the mark that every request was served. transferOpen_ stays true, so a
    // piece repeated because the done answer was lost still gets through to the check in OnData.
    current_.clear();
    return DoneReplies(true);
}

// The transfer-done answer, first or repeated; each is an arrival at the "done" step.
QList<QByteArray> SimOtaBoard::DoneReplies(bool first)
{
    const QList<BenchFault> striking = faults_.Arrive(QStringLiteral("done"));
    QList<QByteArray> replies;
    const bool wrongId = SleFaultPlan::Has(striking, "wrongid");
    auto done = [&](uint32_t result) {
        QByteArray data;
        AppendLe32(data, wrongId ? transferId_ + 1 : transferId_);
        AppendLe32(data, result);
        AppendLe32(data, 0);
        replies.append(MuxFrame(kTransferDone, EncodeCommandItem(data), SleFaultPlan::Has(striking, "badcrc")));
    };
    if (SleFaultPlan::Has(striking, "silent")) {
        return {};
    }
    if (first && SleFaultPlan::Has(striking, "result17")) {
        done(kBusyResult);  // not yet: the program must wait for the next one
    }
    done(0);
    return replies;
}

QList<QByteArray> SimOtaBoard::OnData(const QByteArray& data)
{
    if (data.size() < 12) {
        Violation(QStringLiteral("data command of %1 bytes").arg(data.size()));
        return {};
    }
    const uint32_t id = Le32At(data, 0);
    const uint32_t offset = Le32At(data, 4);
    const uint32_t length = Le32At(data, 8);
    const QByteArray bytes = data.mid(12);
    if (!transferOpen_) {
        Violation(QStringLiteral("data without an open transfer"));
        return {};
    }
    if (id != transferId_) {
        Violation(QStringLiteral("data for transfer %1 during %2").arg(id).arg(transferId_));
        return {};
    }
    // The stated length must match the bytes that really follow the 12-byte header. The end is
    // worked out in 64 bits, as offset 4294967290 plus length 10 would wrap to 4 in 32 bits and
    // pass.
    if (length != static_cast<uint32_t>(bytes.size()) || length == 0 || length > packetSize_ ||
        uint64_t{offset} + length > static_cast<uint64_t>(image_.size())) {
        Violation(QStringLiteral("data piece at %1 of %2 bytes (%3 given) in an image of %4 with packets of %5")
                      .arg(offset).arg(length).arg(bytes.size()).arg(image_.size()).arg(packetSize_));
        return {};
    }
    if (SleFaultPlan::Has(faults_.Arrive(QStringLiteral("data")), "silent")) {
        return {};  // lost on the air
    }
    Record(QStringLiteral("data"), {{QStringLiteral("offset"), static_cast<qint64>(offset)},
                                    {QStringLiteral("length"), static_cast<qint64>(length)}});
    bool fresh = false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = offset + i;
        if (received_[at] && image_[static_cast<int>(at)] != bytes[static_cast<int>(i)]) {
            Violation(QStringLiteral("byte %1 sent twice with different values").arg(at));
            return {};
        }
        image_[static_cast<int>(at)] = bytes[static_cast<int>(i)];
        received_[at] = true;
        // Only bytes the open request asks for make a piece new; others are old pieces sent again.
        const bool asked = std::any_of(current_.begin(), current_.end(), [at](const Range& r) {
            return at >= r.first && uint64_t{at} < uint64_t{r.first} + r.second;
        });
        // A byte received for an earlier request still counts as new here if the present request
        // asks for it. With (0,1024) followed by (512,1536), bytes 512-1023 have to come again
        // before the second request is complete.
        if (asked && !currentSeen_[at]) {
            fresh = true;
            currentSeen_[at] = true;
        }
    }
    if (current_.isEmpty()) {
        // Every request was served: a piece sent again means the last answer was lost.
        if (!fresh && nextRequest_ >= plan_.size() && !images_.isEmpty()) {
            return DoneReplies(false);
        }
        return {};
    }
    if (RequestComplete()) {
        return NextRequestOrDone();
    }
    if (fresh) {
        askedAgain_ = false;
        return {};
    }
    Record(QStringLiteral("again"), {{QStringLiteral("offset"), static_cast<qint64>(offset)}});
    // A piece sent again while parts are missing: the request or some pieces were lost. Ask again,
    // once until new data comes, so a burst of repeated pieces does not multiply the requests; the
    // same piece sent yet again means that this request was lost too.
    if (askedAgain_ && offset != askedAgainAt_) {
        return {};
    }
    askedAgain_ = true;
    askedAgainAt_ = offset;
    // When a request was lost before any of its data came, the missing ranges are the whole
    // request, clipped to the image.
    return SendRequest(MissingOfRequest(), true);
}

QList<QByteArray> SimOtaBoard::OnFinish()
{
    finished_ = true;
    transferOpen_ = false;
    Record(QStringLiteral("finish"), {{QStringLiteral("images"), images_.size()}, EpochField()});
    return {};
}

// Closes the transfer, so later data is a violation, yet keeps the images already completed. The
// answer goes out as kStatus with value 0.
QList<QByteArray> SimOtaBoard::OnStop()
{
    transferOpen_ = false;
    current_.clear();
    Record(QStringLiteral("stop"), {EpochField()});
    QByteArray status;
    AppendLe32(status, 0);
    return Reply(QStringLiteral("stop"), kStatus, status);
}

}  // namespace platform::sim
