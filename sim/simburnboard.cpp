/*
 * Models one board behind the simulated burn library: its flash, its faults, and whether it is
 * there to answer. Init must succeed before anything else is used, since it creates the flash. A
 * session is attached while the library has the board open; operations wait for the board with
 * AwaitBoard and then move data through Transfer, which applies rate, cancellation and loss of the
 * board. TakeAway and PutFresh may swap the board during a transfer: `lifeMutex_` guards presence
 * and the life counter that tells one board from its successor, while `mutex_` guards the faults,
 * call counts and session pointer.
 */
#include "sim/simburnboard.h"

#include "sim/simburnsession.h"

#include <QFile>
#include <QJsonArray>

#include <openssl/evp.h>

#include <algorithm>

namespace platform::sim {

namespace {
constexpr qint64 kDefaultFlashSize = 0x400000;
// Also keeps the packet above zero, without which the loop in Transfer would not advance.
constexpr int kMinPacket = 64;

// A bench may write an operation name in any case.
bool SameOp(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

SimBurnBoard::SimBurnBoard(const BenchBoard& bench) : bench_(bench) {}

SimBurnBoard::~SimBurnBoard() = default;

// Sets the board up from its bench keys and stops at the first problem with a reason in `error`.
bool SimBurnBoard::Init(QString& error)
{
    const qint64 size = bench_.Number(QStringLiteral("flash_size"), kDefaultFlashSize);
    if (size <= 0 || size > (qint64(1) << 31)) {
        error = QStringLiteral("board [%1]: flash_size must be between 1 byte and 2 GiB").arg(bench_.name);
        return false;
    }
    flashBase_ = bench_.Number(QStringLiteral("flash_base"), 0);
    flash_ = std::make_unique<FlashMirror>(bench_.Path(QStringLiteral("flash")), size,
                                           bench_.Flag(QStringLiteral("keep_flash")));
    // Written once at the start, so an unwritable mirror path shows up here and not in the middle
    // of a burn.
    if (!flash_->Save()) {
        error = QStringLiteral("board [%1]: the flash mirror %2 cannot be written").arg(bench_.name, flash_->MirrorPath());
        return false;
    }
    journal_.SetPath(bench_.Path(QStringLiteral("journal")));
    // A chip code of 0 makes PresentAfterMs accept any chip.
    chipCode_ = static_cast<int>(bench_.Number(QStringLiteral("chip_code"), DefaultChipCode()));
    rateBytesPerSecond_ = bench_.Number(QStringLiteral("rate"), 0);
    strict_ = bench_.Flag(QStringLiteral("strict"), true);
    resetOnOpen_ = bench_.Flag(QStringLiteral("reset_on_open"));
    SetFaults(bench_.Faults());
    // Runs last, when flash, journal and faults are already in place.
    return ReadKeys(error);
}

// Takes `lifeMutex_` itself, and std::mutex is not recursive, so do not call it with that lock
// held.
quint64 SimBurnBoard::Life() const
{
    std::lock_guard<std::mutex> lock(lifeMutex_);
    return life_;
}

// Replaces the fault list as a whole. A "late" fault overrides the present_after_ms key, and with
// several of them the last one counts.
void SimBurnBoard::SetFaults(const QList<BenchFault>& faults)
{
    qint64 presentAfter = bench_.Number(QStringLiteral("present_after_ms"), 0);
    for (const BenchFault& fault : faults) {
        if (fault.kind == QLatin1String("late")) {
            presentAfter = fault.argument.toLongLong();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
    // Counting starts again with the new list, so #1 means the first call from now on.
    callCounts_.clear();
    presentAfterMs_ = presentAfter;
}

bool SimBurnBoard::ReadKeys(QString&)
{
    return true;
}

void SimBurnBoard::Record(const QString& event, const QJsonObject& fields)
{
    journal_.Record(bench_.name, event, fields);
}

// Counts per operation, ignoring case, and returns the number of this call, starting at 1. That
// number is what FaultAt compares with #N.
int SimBurnBoard::CountCall(const QString& op)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ++callCounts_[op.toLower()];
}

// Finds the first fault of this kind for the given call; one without a WHERE fits any operation.
// With "fail@Download#2", call 1 of Download finds nothing, call 2 gets the fault, and call 3
// finds nothing again. Returns a copy, so the result outlives a later SetFaults.
std::optional<BenchFault> SimBurnBoard::FaultAt(const QString& kind, const QString& op, int occurrence) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const BenchFault& fault : faults_) {
        if (fault.kind == kind && (fault.where.isEmpty() || SameOp(fault.where, op)) &&
            fault.occurrence == occurrence) {
            return fault;
        }
    }
    return std::nullopt;
}

// Ignores WHERE and #N, which suits faults that describe the board as a whole, such as "absent".
bool SimBurnBoard::HasFault(const QString& kind) const
{
    return FirstFault(kind).has_value();
}

std::optional<BenchFault> SimBurnBoard::FirstFault(const QString& kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const BenchFault& fault : faults_) {
        if (fault.kind == kind) {
            return fault;
        }
    }
    return std::nullopt;
}

// Serves serial opens only, and only with a "com" key: com=7 matches the port name "COM7" exactly.
bool SimBurnBoard::Matches(const SimOpenRequest& request) const
{
    if (request.kind != SimOpenRequest::Kind::Serial || !bench_.Has(QStringLiteral("com"))) {
        return false;
    }
    return request.portName == QStringLiteral("COM%1").arg(bench_.Number(QStringLiteral("com"), -1));
}

// Delay before the board answers this open, or kNever when it cannot: it is away, runs its
// application, is marked "absent", or has another chip.
qint64 SimBurnBoard::PresentAfterMs(const SimOpenRequest& request) const
{
    if (away_ || runsApplication_ || HasFault(QStringLiteral("absent"))) {
        return SimBurnSession::kNever;
    }
    // A board of another chip never understands the handshake.
    if (chipCode_ != 0 && request.chipCode != chipCode_) {
        return SimBurnSession::kNever;
    }
    return presentAfterMs_;
}

// Lets a waiting session see the board from this moment, whatever delay was set before; without an
// open session nothing happens.
void SimBurnBoard::Arrive()
{
    if (std::shared_ptr<SimBurnSession> session = OpenSession()) {
        session->SetPresentAt(SimBurnSession::NowMs());
    }
}

std::shared_ptr<SimBurnSession> SimBurnBoard::OpenSession() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Null once the session has been destroyed or detached. Callers keep the shared pointer while
    // they use it, so the session cannot vanish under them.
    return session_.lock();
}

void SimBurnBoard::Attach(const std::shared_ptr<SimBurnSession>& session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
}

void SimBurnBoard::Detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    session_.reset();
}

// Unplugs the board; false when it was away already, in which case nothing is recorded again.
bool SimBurnBoard::TakeAway()
{
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        // Set under `lifeMutex_`, so a piece being programmed is finished first and the next one
        // finds the board gone.
        if (away_.exchange(true)) {
            return false;
        }
        // The mirror shows the flash as the board left: a transfer under way writes its pieces with
        // the mirror's saves held until its end, which may come well after the board has gone.
        flash_->Save();
    }
    // Journal and session are called after `lifeMutex_` is released, so a running transfer is not
    // held up by them.
    Record(QStringLiteral("unplugged"));
    if (std::shared_ptr<SimBurnSession> session = OpenSession()) {
        session->BoardLeft();
    }
    return true;
}

// Puts a new board in place of the present one. The order matters: the old board leaves, the life
// counter moves on, and only then are faults and flash replaced, so a transfer still running for
// the old board cannot write into the fresh flash.
void SimBurnBoard::PutFresh(const QList<BenchFault>& faults, bool keepFlash)
{
    TakeAway();
    {
        // From here no transfer of the board before programs a byte (Transfer checks under this lock).
        std::lock_guard<std::mutex> lock(lifeMutex_);
        ++life_;
    }
    SetFaults(faults);
    unplugged_ = false;
    // Either the caller or the keep_flash key is enough to preserve the contents.
    if (!keepFlash && !bench_.Flag(QStringLiteral("keep_flash"))) {
        flash_->EraseAll();
    }
    OnFreshBoard();
    runsApplication_ = false;
    QJsonArray texts;
    for (const BenchFault& fault : faults) {
        texts.append(BenchFaultText(fault));
    }
    QJsonObject fields{{QStringLiteral("faults"), texts}};
    if (keepFlash) {
        fields.insert(QStringLiteral("kept_flash"), true);
    }
    Record(QStringLiteral("plugged"), fields);
    // Cleared only when the board is fully set up, yet before PresentAfterMs is asked below, which
    // would otherwise answer kNever.
    away_ = false;
    // Powered on in its boot ROM, the board answers a library that is waiting for it on an open.
    if (std::shared_ptr<SimBurnSession> session = OpenSession()) {
        const qint64 after = PresentAfterMs(session->OpenRequest());
        // PowerOn takes a point in time, not a delay: 200 ms becomes NowMs() + 200. kNever is
        // passed unchanged because adding to it would lose its meaning. The new life lets later
        // transfers of this session pass the check in Transfer.
        session->PowerOn(after == SimBurnSession::kNever ? SimBurnSession::kNever : SimBurnSession::NowMs() + after,
                         Life());
    }
}

bool SimBurnBoard::HoldsApplication() const
{
    const QByteArray flash = flash_->Contents();
    // Erased flash reads 0xFF, so a single other byte counts as an application. The char literal
    // keeps the comparison right where char is signed.
    return std::any_of(flash.cbegin(), flash.cend(), [](char byte) { return byte != '\xFF'; });
}

// What follows a reset depends on the flash: with anything programmed the application starts and
// the session loses the board; with blank flash the board is back in its boot ROM and can be
// reached again.
void SimBurnBoard::Restart(SimBurnSession& session, const QString& after)
{
    if (HoldsApplication()) {
        RunApplication(session);
        Record(QStringLiteral("reset"), QJsonObject{{QStringLiteral("after"), after},
                                                    {QStringLiteral("then"), QStringLiteral("application")}});
        return;
    }
    session.BoardReset();
    Record(QStringLiteral("reset"), QJsonObject{{QStringLiteral("after"), after},
                                                {QStringLiteral("then"), QStringLiteral("boot ROM")}});
}

void SimBurnBoard::RunApplication(SimBurnSession& session)
{
    runsApplication_ = true;
    session.BoardLeft();  // an application does not speak the boot ROM's protocol
}

void SimBurnBoard::OnOpenReset()
{
    // The order of the test matters: without reset_on_open the exchange is not reached, and the
    // application keeps running. With it, a reset is recorded only if an application was really
    // running.
    if (resetOnOpen_ && runsApplication_.exchange(false)) {
        Record(QStringLiteral("reset"), QJsonObject{{QStringLiteral("after"), QStringLiteral("open")},
                                                    {QStringLiteral("then"), QStringLiteral("boot ROM")}});
    }
}

void SimBurnBoard::OnOpen(SimBurnSession&, const SimOpenRequest&) {}
bool SimBurnBoard::AwaitOpen(SimBurnSession&, const SimOpenRequest&) { return true; }
void SimBurnBoard::OnClose(SimBurnSession&) {}

// Fallback for the operations below: leaves a "not-simulated" entry with the operation's name in
// the journal and returns 0, without touching flash or session.
int SimBurnBoard::NotSimulated(const QString& op)
{
    Record(QStringLiteral("not-simulated"), QJsonObject{{QStringLiteral("op"), op}});
    return 0;
}

int SimBurnBoard::BootDownload(SimBurnSession&, const SimSpec&, int) { return NotSimulated(QStringLiteral("BootDownload")); }
int SimBurnBoard::DownloadToFlash(SimBurnSession&, const SimSpec&, uint32_t, uint32_t, int)
{
    return NotSimulated(QStringLiteral("DownloadToFlash"));
}
int SimBurnBoard::EraseAllFlash(SimBurnSession&, const SimSpec&, uint32_t) { return NotSimulated(QStringLiteral("EraseAllFlash")); }
int SimBurnBoard::UploadFile(SimBurnSession&, uint32_t, uint32_t, const QString&) { return NotSimulated(QStringLiteral("UploadFile")); }
int SimBurnBoard::Reset(SimBurnSession&) { return NotSimulated(QStringLiteral("Reset")); }
int SimBurnBoard::DownloadSmartHomeBoot(SimBurnSession&, const SimSpec&, const SimSpec&, const SimSpec&)
{
    return NotSimulated(QStringLiteral("DownloadSmartHomeBoot"));
}
int SimBurnBoard::RefreshSmartHomeUboot(SimBurnSession&, const SimSpec&, int)
{
    return NotSimulated(QStringLiteral("RefreshSmartHomeUboot"));
}
int SimBurnBoard::StartTftpServer(SimBurnSession&, const QString&, int, int) { return NotSimulated(QStringLiteral("StartTftpServer")); }
int SimBurnBoard::CloseTftpServer(SimBurnSession&) { return NotSimulated(QStringLiteral("CloseTftpServer")); }
int SimBurnBoard::DownloadFileToFlashPartition(SimBurnSession&, const SimSpec&, int, uint32_t)
{
    return NotSimulated(QStringLiteral("DownloadFileToFlashPartition"));
}
int SimBurnBoard::SendBytes(SimBurnSession&, const QByteArray&) { return NotSimulated(QStringLiteral("SendBytes")); }
int SimBurnBoard::SendCmd(SimBurnSession&, const QByteArray&, uint8_t*, int, int) { return NotSimulated(QStringLiteral("SendCmd")); }
int SimBurnBoard::EraseFlash(SimBurnSession&, uint32_t, uint32_t) { return NotSimulated(QStringLiteral("EraseFlash")); }
int SimBurnBoard::ReadFlashToFile(SimBurnSession&, int, const QString&, uint32_t, uint32_t)
{
    return NotSimulated(QStringLiteral("ReadFlashToFile"));
}
int SimBurnBoard::DownloadTargetBinByElf(SimBurnSession&, const SimSpec&, const SimSpec&, uint32_t)
{
    return NotSimulated(QStringLiteral("DownloadTargetBinByElf"));
}
int SimBurnBoard::DownloadAllinoneBin(SimBurnSession&, const SimSpec&, uint32_t)
{
    return NotSimulated(QStringLiteral("DownloadAllinoneBin"));
}

bool SimBurnBoard::AwaitBoard(SimBurnSession& session, const QString& op)
{
    if (session.Handshake()) {
        return true;
    }
    // Read once, so the journal entry and the log line agree even if a cancel arrives in between.
    const bool cancelled = session.Cancelled();
    Record(QStringLiteral("handshake-failed"), QJsonObject{{QStringLiteral("op"), op},
                                                           {QStringLiteral("cancelled"), cancelled}});
    session.Log(cancelled ? QByteArrayLiteral("Cancelled while waiting for the device.")
                          : QByteArrayLiteral("Handshake timed out: no answer from the device."),
                QByteArrayLiteral("handshake failed"));
    return false;
}

// Whether the whole range lies in the flash. With base and size both 0x400000, address 0x7FF000
// and length 0x1000 end exactly at the limit and pass; one byte more fails. Length 0 is accepted
// up to and including the end.
bool SimBurnBoard::InFlash(uint32_t address, qint64 length) const
{
    // Widened before subtracting: an address below the base must give a negative offset, not wrap
    // around.
    const qint64 offset = static_cast<qint64>(address) - flashBase_;
    return offset >= 0 && length >= 0 && offset + length <= flash_->Size();
}

// Erases exactly the given bytes; EraseSectorsOf is the variant that widens to whole sectors.
bool SimBurnBoard::EraseRange(uint32_t address, uint32_t length)
{
    if (!InFlash(address, length)) {
        return false;
    }
    return flash_->Erase(static_cast<qint64>(address) - flashBase_, length);
}

// Erases each sector the range touches. With base 0 and sectors of 0x1000, address 0x1800 and
// length 0x1000 give first 0x1000 and last 0x3000, so two sectors go. The requested range must lie
// in the flash before rounding. `sector` must not be 0, as it is a divisor.
bool SimBurnBoard::EraseSectorsOf(uint32_t address, quint64 length, quint64 sector)
{
    if (length == 0) {
        return InFlash(address, 0);
    }
    const quint64 base = static_cast<quint64>(flashBase_);
    const quint64 end = base + static_cast<quint64>(flash_->Size());
    if (address < base || address + length > end) {
        return false;
    }
    // A flash whose size is no whole number of sectors ends in a part of one.
    const quint64 first = std::max<quint64>(address / sector * sector, base);
    const quint64 last = std::min<quint64>((address + length + sector - 1) / sector * sector, end);
    return flash_->Erase(static_cast<qint64>(first - base), static_cast<qint64>(last - first));
}

// Runs the timing, faults and progress of a transfer without changing the flash.
bool SimBurnBoard::TransferWithProgress(SimBurnSession& session, qint64 size)
{
    return Transfer(session, size, nullptr);
}

// Checks the whole range first, so a bad address programs nothing. A transfer that breaks off
// later leaves the pieces already written, as a real interrupted burn would.
bool SimBurnBoard::ProgramWithProgress(SimBurnSession& session, uint32_t address, const QByteArray& bytes)
{
    if (!InFlash(address, bytes.size())) {
        Record(QStringLiteral("range-error"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)},
                                                          {QStringLiteral("size"), bytes.size()}});
        session.Log(QByteArrayLiteral("Address range outside the flash."), QByteArrayLiteral("range error"));
        return false;
    }
    const qint64 offset = static_cast<qint64>(address) - flashBase_;
    flash_->BeginBatch();
    const bool ok = Transfer(session, bytes.size(), [&](qint64 done, qint64 piece) {
        flash_->Program(offset + done, bytes.mid(static_cast<int>(done), static_cast<int>(piece)));
    });
    // Reached on failure too, because Transfer reports by its return value; otherwise the mirror's
    // saves would stay held.
    flash_->EndBatch();
    return ok;
}

// Moves `size` bytes in packets and calls `program` for each piece, if given. Returns false on a
// "leave" fault, a cancel, or when the board is swapped or unplugged; pieces done until then stay
// done.
bool SimBurnBoard::Transfer(SimBurnSession& session, qint64 size,
                            const std::function<void(qint64 done, qint64 piece)>& program)
{
    int leaveAt = -1;
    if (const std::optional<BenchFault> leave = FaultAt(QStringLiteral("leave"), session.CallOp(), session.CallNumber())) {
        // Without an argument the board leaves at 50 percent; -1 above means no such fault.
        leaveAt = qBound(0, leave->argument.isEmpty() ? 50 : leave->argument.toInt(), 100);
    }
    const int packet = std::max(session.PacketSize(), kMinPacket);
    // A transfer talks to the board that was there when it started.
    const quint64 life = session.Life();
    int lastPercent = 0;
    session.Progress(0);
    qint64 done = 0;
    for (;;) {
        // An empty transfer counts as complete, which also avoids dividing by zero.
        const int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
        // Tested before the end of the loop, so leave=100 strikes after the last byte. With 1000
        // bytes in packets of 256, the steps are 0, 25 and 51 percent, so leave=50 strikes at 51
        // with 512 bytes written.
        if (leaveAt >= 0 && percent >= leaveAt) {
            session.BoardLeft();
            Record(QStringLiteral("board-left"),
                   QJsonObject{{QStringLiteral("op"), session.CallOp()}, {QStringLiteral("percent"), percent}});
            session.Log(QByteArrayLiteral("The device stopped answering."), QByteArrayLiteral("link lost"));
            return false;
        }
        if (done >= size) {
            break;
        }
        const qint64 piece = std::min<qint64>(packet, size - done);
        // Time per piece in ms, rounded down: 256 bytes at 10000 bytes per second take 25. A rate
        // of 0 means no delay.
        if (rateBytesPerSecond_ > 0 && !session.Pace(static_cast<int>(piece * 1000 / rateBytesPerSecond_))) {
            return false;
        }
        if (session.Cancelled()) {
            return false;
        }
        bool gone = false;
        {
            std::lock_guard<std::mutex> lock(lifeMutex_);
            // Presence alone is not enough: a board swapped between two pieces is present again,
            // and only the changed life shows that it is another one. The lock covers one piece,
            // so a swap can come in between pieces. `program` runs under it and must not call
            // Life().
            gone = away_ || life_ != life;
            if (!gone && program) {
                program(done, piece);
            }
        }
        if (gone) {
            // Swapped out under the call: as the board leaving, but for good on this board.
            if (session.Life() == life) {
                session.BoardLeft();
            }
            Record(QStringLiteral("board-left"), QJsonObject{{QStringLiteral("op"), session.CallOp()},
                                                             {QStringLiteral("percent"), percent},
                                                             {QStringLiteral("why"), QStringLiteral("unplugged")}});
            session.Log(QByteArrayLiteral("The device stopped answering."), QByteArrayLiteral("link lost"));
            return false;
        }
        done += piece;
        const int now = static_cast<int>(done * 100 / size);
        // Reports only when the whole percentage changes, not for each packet.
        if (now != lastPercent) {
            lastPercent = now;
            session.Progress(now);
        }
    }
    // Reached with less than 100 only by an empty transfer, whose loop ends before any piece is
    // counted.
    if (lastPercent != 100) {
        session.Progress(100);
    }
    return true;
}

// Unlike programming, reading refuses length 0. `out` is untouched on a range error and holds the
// part read so far when the transfer breaks off.
bool SimBurnBoard::ReadWithProgress(SimBurnSession& session, uint32_t address, uint32_t length, QByteArray& out)
{
    if (length == 0 || !InFlash(address, length)) {
        Record(QStringLiteral("range-error"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)},
                                                          {QStringLiteral("size"), static_cast<qint64>(length)}});
        session.Log(QByteArrayLiteral("Address range outside the flash."), QByteArrayLiteral("range error"));
        return false;
    }
    const qint64 offset = static_cast<qint64>(address) - flashBase_;
    out.clear();
    return Transfer(session, length, [&](qint64 done, qint64 piece) { out.append(flash_->Read(offset + done, piece)); });
}

// Reads a whole file into `out`, which stays unchanged when the path is empty or cannot be opened.
bool SimBurnBoard::ReadSpecFile(SimBurnSession& session, const QString& path, QByteArray& out)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Record(QStringLiteral("file-missing"), QJsonObject{{QStringLiteral("path"), path}});
        session.Log(QByteArrayLiteral("Cannot open file ") + path.toLocal8Bit(), QByteArrayLiteral("open failed"));
        return false;
    }
    out = file.readAll();
    return true;
}

// Compares the image with the digest stored beside it. The side file must hold the raw SHA-256
// bytes and nothing else; hex text or a trailing newline does not match. With strict=0 it is not
// even opened.
bool SimBurnBoard::CheckSideFile(SimBurnSession& session, const QString& sidePath, const QByteArray& image)
{
    if (!strict_) {
        return true;
    }
    QByteArray side;
    if (!ReadSpecFile(session, sidePath, side)) {
        return false;
    }
    if (side != Sha256(image)) {
        Record(QStringLiteral("hash-mismatch"), QJsonObject{{QStringLiteral("side"), sidePath}});
        session.Log(QByteArrayLiteral("SHA-256 check failed: ") + sidePath.toLocal8Bit(), QByteArrayLiteral("hash"));
        return false;
    }
    return true;
}

// Returns the 32 raw digest bytes, or an empty array when OpenSSL reports a failure.
QByteArray SimBurnBoard::Sha256(const QByteArray& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

}  // namespace platform::sim
