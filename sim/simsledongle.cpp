/*
 * Plays a dongle that is driven by the output reports it receives. Pieces of up to 57 bytes are
 * joined into a message, which is split into items and handled by its group and code: a plain
 * status, a link change, or data relayed to the connected board. Every answer passes through
 * SendFrame, which applies the bench's faults before the frame is cut into 512-byte input reports.
 * OnOutputReport takes the state mutex once for the whole path, so the private steps below it run
 * with the lock held.
 */
#include "sim/simsledongle.h"

#include "sim/simbenchhid.h"

#include <QJsonObject>

namespace platform::sim {

namespace {

using namespace slewire;

constexpr int kReportSize = 64;
// A report has 5 head bytes, up to 57 message bytes and 2 CRC bytes, which makes 64.
constexpr int kPieceSize = 57;
constexpr int kInputSize = 512;
constexpr uint8_t kStatusType = 0x7F;
constexpr uint8_t kMuxItem = 6;

QList<std::shared_ptr<SimSleDongle>>& Dongles()
{
    static QList<std::shared_ptr<SimSleDongle>> dongles;
    return dongles;
}

QByteArray StatusItems(uint8_t status)
{
    return JoinItems({Item{kStatusType, QByteArray(1, static_cast<char>(status))}});
}

}  // namespace

// The base class is built before the members, so its arguments read `section.name` and not
// `name_`. The default path contains the section name, which keeps dongles with different names
// apart on the bus.
SimSleDongle::SimSleDongle(const BenchBoard& section, const QList<std::shared_ptr<SimOtaBoard>>& boards)
    : SimHidDevice(section.Value(QStringLiteral("path"), QStringLiteral("sim:") + section.name).toUtf8(),
                   static_cast<uint16_t>(section.Number(QStringLiteral("vid"), kDefaultVid)),
                   static_cast<uint16_t>(section.Number(QStringLiteral("pid"), kDefaultPid)),
                   static_cast<uint16_t>(section.Number(QStringLiteral("usage_page"), kDefaultUsagePage)),
                   static_cast<uint16_t>(section.Number(QStringLiteral("usage"), kDefaultUsage)),
                   section.Value(QStringLiteral("product"), QStringLiteral("Simulated SLE dongle"))),
      name_(section.name),
      journal_(section.Path(QStringLiteral("journal"))),
      faults_(section.Faults()),
      boards_(boards),
      duplicateReport_(section.Flag(QStringLiteral("duplicate_report"))),
      anonymousReport_(section.Flag(QStringLiteral("anonymous_report")))
{
}

QStringList SimSleDongle::Violations() const
{
    QStringList all;
    {
        // Held just for the copy, so the boards are asked without this dongle's lock.
        std::lock_guard<std::mutex> lock(stateMutex_);
        all = violations_;
    }
    for (const auto& board : boards_) {
        for (const QString& v : board->Violations()) {
            all.append(board->Name() + QStringLiteral(": ") + v);
        }
    }
    return all;
}

int SimSleDongle::MessageCount() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return messageCount_;
}

// Called with stateMutex_ held; locking it here would deadlock.
void SimSleDongle::Violation(const QString& text)
{
    violations_.append(text);
    journal_.Record(name_, QStringLiteral("violation"), {{QStringLiteral("text"), text}});
}

// Afterwards a report must carry piece 0. If piece 1 of 3 is rejected, piece 2 is therefore a
// violation too, and the next message starts clean.
void SimSleDongle::DropMessage()
{
    message_.clear();
    pieceCount_ = 0;
    nextPiece_ = 0;
}

// The head is 0x1F, zero, piece count, piece index, zero. Checks run in order and the first
// failure ends the report, except for bad padding, which is noted while the piece still counts. A
// report of the wrong size is noted without dropping the pieces collected so far.
void SimSleDongle::OnOutputReport(const QByteArray& report)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (report.size() != kReportSize) {
        Violation(QStringLiteral("output report of %1 bytes").arg(report.size()));
        return;
    }
    const uint8_t count = static_cast<uint8_t>(report.at(2));
    const uint8_t index = static_cast<uint8_t>(report.at(3));
    if (static_cast<uint8_t>(report.at(0)) != 0x1F || report.at(1) != 0 || report.at(4) != 0 || count == 0) {
        Violation(QStringLiteral("report head %1").arg(QString::fromLatin1(report.left(5).toHex(' '))));
        DropMessage();
        return;
    }
    // For piece 0 the count is still free, as it is stored below. A piece 0 in the middle of a
    // message is rejected along with the message it interrupts.
    if (index != nextPiece_ || (index > 0 && count != pieceCount_)) {
        Violation(QStringLiteral("piece %1 of %2 while piece %3 of %4 was due").arg(index).arg(count).arg(nextPiece_).arg(pieceCount_));
        DropMessage();
        return;
    }
    // The piece length follows from the message length, known from the first piece's header.
    int pieceLength = kPieceSize;
    if (index == 0) {
        const int total = 4 + Le16At(report, 5 + 2);
        // Rounds up. With 60 bytes of items the message has 64 bytes, and (64 + 56) / 57 gives 2
        // pieces, of 57 and 7 bytes.
        if ((total + kPieceSize - 1) / kPieceSize != count) {
            Violation(QStringLiteral("message of %1 bytes announced as %2 pieces").arg(total).arg(count));
            DropMessage();
            return;
        }
        pieceCount_ = count;
        message_.clear();
        message_.reserve(total);
        pieceLength = qMin(kPieceSize, total);
    } else {
        const int total = 4 + Le16At(message_, 2);
        // Stays above zero, because the count was matched to the total at piece 0 and the index is
        // below that count.
        pieceLength = qMin(kPieceSize, total - index * kPieceSize);
    }
    // The CRC covers head and piece and follows them directly. A 7-byte piece is covered over 12
    // bytes, has its CRC at offset 12 and needs 50 zero bytes from offset 14; a full piece leaves
    // no padding.
    const QByteArray covered = report.left(5 + pieceLength);
    if (Le16At(report, 5 + pieceLength) != Crc16Xmodem(covered)) {
        Violation(QStringLiteral("report CRC wrong in piece %1 of %2").arg(index).arg(count));
        DropMessage();
        return;
    }
    if (report.mid(7 + pieceLength) != QByteArray(kReportSize - 7 - pieceLength, '\0')) {
        Violation(QStringLiteral("report padding not zero in piece %1 of %2").arg(index).arg(count));
    }
    message_.append(report.mid(5, pieceLength));
    ++nextPiece_;
    if (nextPiece_ < pieceCount_) {
        return;
    }
    // Copied first because DropMessage clears the buffer. The reset comes before the handling, so
    // the next report can start a new message whatever becomes of this one.
    const QByteArray message = message_;
    DropMessage();
    ++messageCount_;
    HandleMessage(message);
}

// Needs the 4 header bytes, which the reassembly guarantees. A message with broken items or an
// unknown code is noted as a violation and gets no answer.
void SimSleDongle::HandleMessage(const QByteArray& message)
{
    const uint8_t group = static_cast<uint8_t>(message.at(0));
    const uint8_t code = static_cast<uint8_t>(message.at(1));
    QList<Item> items;
    if (!SplitItems(message.mid(4), items)) {
        Violation(QStringLiteral("message (%1, %2) with broken items").arg(group).arg(code));
        return;
    }
    if (!(group == 3 && code == 7)) {
        journal_.Record(name_, QStringLiteral("message"),
                        {{QStringLiteral("group"), group}, {QStringLiteral("code"), code},
                         {QStringLiteral("items"), QString::fromLatin1(message.mid(4).toHex())}});
    }
    const bool noItems = items.isEmpty();
    if (group == 1 && (code == 1 || code == 2 || code == 13 || code == 14)) {
        if (!noItems) {
            Violation(QStringLiteral("dongle command (1, %1) with items").arg(code));
        }
        // Indexed by the message code, so a code added to the condition above needs its own entry
        // here. The empty entries are not reached with the codes let in now.
        static const char* const steps[] = {"", "enable", "command12", "", "", "", "", "", "", "", "", "", "", "search", "stopsearch"};
        const QString step = QString::fromLatin1(steps[code]);
        ReplyStatus(step, group, code);
        // The status goes out before the reports, so the program sees its search accepted first.
        if (code == 13) {
            SendSearchReports();
        }
        return;
    }
    if (group == 2 && (code == 1 || code == 2)) {
        HandleLink(code, items);
        return;
    }
    if (group == 3 && code == 7) {
        HandleData(items);
        return;
    }
    Violation(QStringLiteral("unknown dongle message (%1, %2)").arg(group).arg(code));
}

void SimSleDongle::ReplyStatus(const QString& step, uint8_t group, uint8_t code, uint8_t okStatus)
{
    SendFrame(step, group, code, StatusItems(okStatus));
}

// The faults are asked for once per frame and the result is handed to the helpers. Unplugging wins
// over everything; a refusal replaces the items; silence drops the frame; "stuck" comes last, so
// an answer that is due is still queued.
void SimSleDongle::SendFrame(const QString& step, uint8_t group, uint8_t code, const QByteArray& items)
{
    const QList<BenchFault> striking = faults_.Arrive(step);
    if (Unplugged(step, striking)) {
        return;
    }
    BenchFault refuse;
    QByteArray body = items;
    if (SleFaultPlan::Has(striking, "refuse", &refuse)) {
        // Without an argument the status is 1. Just the low byte is kept, so 300 would become 44.
        body = StatusItems(static_cast<uint8_t>(refuse.argument.isEmpty() ? 1 : refuse.argument.toUInt()));
    }
    if (SleFaultPlan::Has(striking, "silent")) {
        journal_.Record(name_, QStringLiteral("silent"), {{QStringLiteral("step"), step}});
        StuckAfter(step, striking);
        return;
    }
    Deliver(DongleFrame(group, code, body), striking);
    StuckAfter(step, striking);
}

void SimSleDongle::StuckAfter(const QString& step, const QList<BenchFault>& striking)
{
    if (!SleFaultPlan::Has(striking, "stuck")) {
        return;
    }
    // Hung: still listed and open, it answers what it has and takes no report from now on.
    journal_.Record(name_, QStringLiteral("stuck"), {{QStringLiteral("step"), step}});
    StopTakingReports();
}

// Callers must return at once when this is true, since the device has already left the bus.
bool SimSleDongle::Unplugged(const QString& step, const QList<BenchFault>& striking)
{
    if (!SleFaultPlan::Has(striking, "unplug")) {
        return false;
    }
    // Pulled out: it leaves the HID bus, and every open handle fails from now on.
    journal_.Record(name_, QStringLiteral("unplugged"), {{QStringLiteral("step"), step}});
    Vanish();
    return true;
}

void SimSleDongle::Deliver(const QByteArray& frame, const QList<BenchFault>& striking)
{
    // Junk never holds 0x1F: a frame starts only where the dongle starts one.
    const QByteArray junk = QByteArray::fromHex("a55a0000c3e1ff");
    QByteArray stream;
    if (SleFaultPlan::Has(striking, "junk") || SleFaultPlan::Has(striking, "split")) {
        stream.append(junk);
    }
    if (SleFaultPlan::Has(striking, "split")) {
        // The frame's start ends one input report; the rest comes in the next.
        const int cut = qMin(6, frame.size() - 1);
        // Starts the stream anew, so the junk appended above is not doubled. For a longer frame,
        // 506 filler bytes put its first 6 bytes at the end of one report; of a 13-byte frame, 7
        // bytes then open the next.
        stream = QByteArray(kInputSize - cut, '\x5a');
        stream.replace(0, junk.size(), junk);
        stream.append(frame);
    } else if (SleFaultPlan::Has(striking, "incomplete")) {
        // The start of a frame at the very end of a report whose rest never comes.
        QByteArray cutShort = frame.left(qMin(frame.size() - 1, 12));
        // At least one byte of the frame is held back. The two writes below reach index 8, so the
        // frame must have ten bytes or more.
        QByteArray lengthened = cutShort;
        lengthened[7] = static_cast<char>(0xF0);  // declares more than any report holds
        lengthened[8] = static_cast<char>(0x01);
        stream = QByteArray(kInputSize - lengthened.size(), '\0');
        stream.append(lengthened);
        QueueInputReport(stream);
        journal_.Record(name_, QStringLiteral("incomplete"));
        return;
    } else {
        stream.append(frame);
    }
    // Repeats the whole stream, with its junk or split. An "incomplete" frame has returned before
    // this and is sent once.
    const int copies = SleFaultPlan::Has(striking, "duplicate") ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        for (int at = 0; at < stream.size(); at += kInputSize) {
            QByteArray block = stream.mid(at, kInputSize);
            // Fills the last block up to the fixed report size: a stream of 600 bytes gives one
            // full report and one of 88 bytes and 424 zeros.
            block.append(QByteArray(kInputSize - block.size(), '\0'));
            QueueInputReport(block);
        }
    }
}

// Each report is a frame of its own under the step "report", so a fault can strike a single one.
// The duplicate repeats the first board's report after the others, and the anonymous one has an
// address type but neither address nor name.
void SimSleDongle::SendSearchReports()
{
    QList<QByteArray> reports;
    for (const auto& board : boards_) {
        if (!board->AddressValid()) {
            continue;
        }
        reports.append(JoinItems({Item{2, QByteArray(1, static_cast<char>(board->AddressType()))},
                                  Item{3, board->Address()},
                                  Item{4, board->Name().toUtf8()}}));
    }
    if (duplicateReport_ && !reports.isEmpty()) {
        reports.append(reports.first());
    }
    if (anonymousReport_) {
        reports.append(JoinItems({Item{2, QByteArray(1, '\x01')}}));
    }
    for (const QByteArray& items : reports) {
        SendFrame(QStringLiteral("report"), 1, 12, items);
    }
}

// Answers 2 for malformed items, 1 when no board matches or the one named is not connected, and 0
// on success. The link changes before the answer is sent, so a fault that swallows the answer does
// not undo it.
void SimSleDongle::HandleLink(uint8_t code, const QList<Item>& items)
{
    const QString step = code == 1 ? QStringLiteral("connect") : QStringLiteral("disconnect");
    // The item count is tested first, which protects the indexing that follows.
    if (items.size() != 2 || items[0].type != 1 || items[0].value.size() != 1 || items[1].type != 2 ||
        items[1].value.size() < 6) {
        Violation(QStringLiteral("%1 command with items %2").arg(step).arg(items.size()));
        ReplyStatus(step, 2, code, 2);
        return;
    }
    // Longer address items are accepted: in one of 8 bytes, the last two should be zero, and if
    // not, that is noted and the command still runs.
    if (items[1].value.mid(6) != QByteArray(items[1].value.size() - 6, '\0')) {
        Violation(QStringLiteral("%1 address item carries bytes after the address").arg(step));
    }
    const uint8_t type = static_cast<uint8_t>(items[0].value.at(0));
    const QByteArray address = items[1].value.left(6);
    std::shared_ptr<SimOtaBoard> board;
    // Runs to the end, so of two boards with the same address and type the later one is taken.
    for (const auto& b : boards_) {
        if (b->Address() == address && b->AddressType() == type) {
            board = b;
        }
    }
    journal_.Record(name_, step, {{QStringLiteral("address"), QString::fromLatin1(address.toHex(':'))},
                                  {QStringLiteral("found"), board != nullptr}});
    if (code == 1) {
        // A connect to an unknown address leaves the existing link in place; one to another board
        // replaces it.
        if (board) {
            connected_ = board;
        }
        ReplyStatus(step, 2, code, board ? 0 : 1);
        return;
    }
    const bool ours = board && board == connected_;
    if (ours) {
        connected_.reset();
    }
    ReplyStatus(step, 2, code, ours ? 0 : 1);
}

// Expects items of types 1 to 5 with the lengths below, the first four all zero, and then the MUX
// frame as the sixth. The fifth holds that frame's length in little-endian order: 300 bytes are
// announced as 2C 01.
void SimSleDongle::HandleData(const QList<Item>& items)
{
    static const int lengths[] = {1, 2, 2, 1, 2};
    bool ok = items.size() == 6;
    // Stops at the first mismatch, so no item is read when the count is wrong.
    for (int i = 0; ok && i < 5; ++i) {
        ok = items[i].type == i + 1 && items[i].value.size() == lengths[i];
        if (ok && i < 4) {
            ok = items[i].value == QByteArray(lengths[i], '\0');
        }
    }
    ok = ok && items[5].type == kMuxItem && Le16At(items[4].value, 0) == items[5].value.size();
    if (!ok) {
        Violation(QStringLiteral("data message whose items are not the six expected"));
        return;
    }
    // Separate from the "reply" step below: a fault here strikes on the way to the board, one
    // there on the way back.
    const QList<BenchFault> relay = faults_.Arrive(QStringLiteral("relay"));
    if (Unplugged(QStringLiteral("relay"), relay)) {
        return;
    }
    if (SleFaultPlan::Has(relay, "silent")) {
        StuckAfter(QStringLiteral("relay"), relay);
        return;  // lost between the dongle and the board
    }
    // The refusal uses the data message's own group and code, with a status item in place of a MUX
    // item.
    if (!connected_) {
        ReplyStatus(QStringLiteral("data"), 3, 7, 1);
        StuckAfter(QStringLiteral("relay"), relay);
        return;
    }
    // One data frame goes out per board reply, and none when the board has nothing to say. A
    // "stuck" fault on the relay takes effect after these are queued.
    for (const QByteArray& reply : connected_->OnMuxFrame(items[5].value)) {
        SendFrame(QStringLiteral("reply"), 3, 7, JoinItems({Item{kMuxItem, reply}}));
    }
    StuckAfter(QStringLiteral("relay"), relay);
}

QList<std::shared_ptr<SimSleDongle>> SimulatedSleDongles()
{
    return Dongles();
}

// Boards are built and checked first, so a bad address fails before a dongle is listed or put on
// the bus. All dongles share the same board objects, while each keeps its own connection.
bool InstallSleSimulators(const Bench& bench, QString& error)
{
    QList<std::shared_ptr<SimOtaBoard>> boards;
    for (const BenchBoard& section : bench.BoardsOfType(QStringLiteral("sle_board"))) {
        auto board = std::make_shared<SimOtaBoard>(section);
        if (!board->AddressValid()) {
            error = QStringLiteral("%1: board [%2] needs an address of six hex bytes joined by ':'")
                        .arg(bench.file, section.name);
            return false;
        }
        boards.append(board);
    }
    for (const BenchBoard& section : bench.BoardsOfType(QStringLiteral("sle_dongle"))) {
        auto dongle = std::make_shared<SimSleDongle>(section, boards);
        Dongles().append(dongle);
        BenchHidBackend().Add(dongle);
    }
    return true;
}

// Gives up this list's references. A dongle lives on while a caller of SimulatedSleDongles still
// holds it.
void RemoveSleSimulators()
{
    // The bus itself goes with the bench's other simulated services.
    Dongles().clear();
}

}  // namespace platform::sim
