/*
 * Simulates a microcontroller board that burn operations reach over serial, USB or JTAG. ReadKeys
 * turns the bench keys into memory areas and a protection state, on which the later calls rely.
 * Each operation passes Ready first, then checks its input and goes on to shared helpers, which
 * choose between SRAM and flash and enforce the protection. Operations return 1 for success and 0
 * for failure; Refuse journals the reason for those the board turns down. Once the board is set
 * up, stateMutex_ guards the SRAM image, the dead-link flag and the end of a rollback.
 */
#include "sim/simmcuboard.h"

#include "sim/simburnsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace platform::sim {

namespace {

constexpr uint32_t kDefaultSramStart = 0x20000000;
constexpr uint32_t kDefaultSramEnd = 0x2000FFFF;
constexpr uint32_t kDefaultChipIdAddress = 0x1FFFF7E0;
constexpr int kChipIdRegion = 16;  // bytes readable at the chip id address
// Four id bytes and a closing zero; SendCmd refuses a shorter reply buffer.
constexpr int kChipIdReplyLength = 5;

// The first byte of a command selects one of these in SendCmd, which also checks the exact length
// each one needs.
constexpr uint8_t kCmdReadChipId = 0xB7;
constexpr uint8_t kCmdRun = 0xBA;
constexpr uint8_t kCmdReset = 0x87;
constexpr uint8_t kCmdErase = 0xE4;
constexpr uint8_t kCmdUnprotect = 0xF6;
constexpr uint8_t kCmdUnprotectInfo = 0xF9;

// SendBytes compares the whole text, line ending included, so a bare "resume" is refused.
const QByteArray kResume = QByteArrayLiteral("resume\r\n");

// Reads four bytes, highest first: 08 00 10 00 gives 0x08001000. The caller must have checked that
// the bytes exist. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over
// the bits already collected.
uint32_t BigEndian32(const QByteArray& bytes, int at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    }
    return value;
}

// Pads to two upper-case digits, so 0x0A becomes "0A". SendCmd matches cmdfail faults and counts
// calls by this form.
QString HexByte(uint8_t byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// Widens to 64 bits, so that an address plus a length does not wrap at the top of the 32-bit
// range. It also gives QJsonObject a type it takes without ambiguity.
qint64 Address(uint32_t address)
{
    return static_cast<qint64>(address);
}

}  // namespace

SimMcuBoard::SimMcuBoard(const BenchBoard& bench) : SimBurnBoard(bench) {}

// Stops at the first bad key with `error` set and returns false. The order of the reads matters,
// since defaults build on earlier values: with a flash base of 0x08000000 and a main_size of
// 0x10000, info_start defaults to 0x08010000.
bool SimMcuBoard::ReadKeys(QString& error)
{
    const BenchBoard& b = Bench();
    if (b.Has(QStringLiteral("usb_modes"))) {
        // Empty parts are skipped and spaces trimmed, so "1, 3," gives modes 1 and 3, while "1,5"
        // is an error.
        for (const QString& part : b.Value(QStringLiteral("usb_modes")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int mode = part.trimmed().toInt(&ok);
            if (!ok || mode < 1 || mode > 4) {
                error = QStringLiteral("board [%1]: usb_modes holds modes 1 to 4, separated by ','").arg(Name());
                return false;
            }
            usbModes_.append(mode);
        }
    }
    for (const QString& part : b.Value(QStringLiteral("jtag_targets")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        jtagTargets_.append(part.trimmed());
    }
    if (!b.Has(QStringLiteral("com")) && usbModes_.isEmpty() && jtagTargets_.isEmpty()) {
        error = QStringLiteral("board [%1]: an mcu board needs \"com\", \"usb_modes\" or \"jtag_targets\"").arg(Name());
        return false;
    }
    const qint64 flashSize = Flash().Size();
    mainSize_ = static_cast<uint32_t>(b.Number(QStringLiteral("main_size"), flashSize));
    infoStart_ = static_cast<uint32_t>(b.Number(QStringLiteral("info_start"), FlashBase() + mainSize_));
    sramStart_ = static_cast<uint32_t>(b.Number(QStringLiteral("sram_start"), kDefaultSramStart));
    sramEnd_ = static_cast<uint32_t>(b.Number(QStringLiteral("sram_end"), kDefaultSramEnd));
    chipId_ = static_cast<uint32_t>(b.Number(QStringLiteral("chip_id"), ChipCode()));
    chipIdAddress_ = static_cast<uint32_t>(b.Number(QStringLiteral("chip_id_address"), kDefaultChipIdAddress));
    paramAddress_ = static_cast<uint32_t>(b.Number(QStringLiteral("param_address"), 0));
    paramSize_ = static_cast<uint32_t>(b.Number(QStringLiteral("param_size"), 0));
    // Without a key of its own, the protection byte is the first byte of the parameter area. With
    // no such area it is -1, which means the board has no protection at all.
    protectAddress_ = b.Number(QStringLiteral("protect_address"), paramSize_ > 0 ? Address(paramAddress_) : -1);
    unprotectedValue_ = static_cast<uint8_t>(b.Number(QStringLiteral("unprotected_value"), 0xA5));
    // Chip codes 0x40001 to 0x40003 need a loader by default; the bench can override this either
    // way.
    needLoader_ = b.Flag(QStringLiteral("need_loader"), ChipCode() >= 0x40001 && ChipCode() <= 0x40003);
    rollbackMs_ = b.Number(QStringLiteral("rollback_ms"), 1000);
    if (mainSize_ == 0 || mainSize_ > flashSize || sramEnd_ < sramStart_) {
        error = QStringLiteral("board [%1]: main_size must lie within the flash and sram_end not below sram_start")
                    .arg(Name());
        return false;
    }
    // Both ends belong to the range, hence the + 1: 0x20000000 to 0x2000FFFF makes 65536 bytes.
    // The 16 MiB cap limits what a very wide range allocates, which is why InSram also tests
    // against the buffer's size.
    sram_ = QByteArray(static_cast<int>(std::min<qint64>(Address(sramEnd_) - sramStart_ + 1, 16 * 1024 * 1024)), '\0');
    // The offset has to be checked before SetShippedProtection, which reads and programs it
    // without a check of its own.
    if (protectAddress_ >= 0) {
        const qint64 offset = protectAddress_ - FlashBase();
        if (offset < 0 || offset >= flashSize) {
            error = QStringLiteral("board [%1]: protect_address lies outside the flash").arg(Name());
            return false;
        }
        SetShippedProtection();
    }
    return true;
}

// Runs at setup and again for a fresh board. The byte is programmed only if the bench has a
// "protected" key or the byte still reads FF; any other content is left alone, so a flash that was
// kept does not lose its state.
void SimMcuBoard::SetShippedProtection()
{
    if (protectAddress_ < 0) {
        return;
    }
    // A fresh board ships unprotected unless the bench says otherwise; a kept flash keeps its state.
    const qint64 offset = protectAddress_ - FlashBase();
    const bool erased = Flash().Read(offset, 1) == QByteArray(1, '\xFF');
    if (Bench().Has(QStringLiteral("protected")) || erased) {
        const bool protect = Bench().Flag(QStringLiteral("protected"));
        Flash().Program(offset, QByteArray(1, static_cast<char>(protect ? 0x00 : unprotectedValue_)), true);
    }
}

// Looks for the first byte that is not FF outside the parameter area. Settings alone, or a
// protection byte that lies among them, therefore do not count as an application.
bool SimMcuBoard::HoldsApplication() const
{
    // The application lives in the main area; the parameter area holds settings, not code.
    const QByteArray main = Flash().Read(0, mainSize_);
    for (int i = 0; i < main.size(); ++i) {
        if (main.at(i) != '\xFF' && !InParameterArea(static_cast<uint32_t>(FlashBase() + i), 1)) {
            return true;
        }
    }
    return false;
}

// Clears what the previous board left behind: SRAM content, a dead link and a pending rollback.
// The flash is not erased here; SetShippedProtection only decides from its content whether to set
// the protection byte.
void SimMcuBoard::OnFreshBoard()
{
    SetShippedProtection();
    std::lock_guard<std::mutex> lock(stateMutex_);
    sram_.fill('\0');
    linkDead_ = false;
    rollbackUntilMs_ = 0;
}

// ---- Presence ------------------------------------------------------------------------------------------

bool SimMcuBoard::Matches(const SimOpenRequest& request) const
{
    // Each kind of link has its own test: serial is left to the base class, USB goes by the mode
    // list and JTAG by the target file. A request for USB and serial together does not match this
    // board.
    switch (request.kind) {
    case SimOpenRequest::Kind::Serial:
        return SimBurnBoard::Matches(request);
    case SimOpenRequest::Kind::Usb:
        return usbModes_.contains(request.mode);
    case SimOpenRequest::Kind::Jtag:
        // The file may be given with or without its folder: an entry "chip.cfg" matches both
        // "chip.cfg" and "target/chip.cfg".
        return jtagTargets_.contains(request.targetFile) ||
               jtagTargets_.contains(QFileInfo(request.targetFile).fileName());
    case SimOpenRequest::Kind::UsbAndSerial:
        return false;
    }
    return false;
}

qint64 SimMcuBoard::PresentAfterMs(const SimOpenRequest& request) const
{
    const qint64 base = SimBurnBoard::PresentAfterMs(request);
    // kNever is a marker, not a time, so it is passed on before the maximum below could mix it
    // with a rollback.
    if (base == SimBurnSession::kNever) {
        return base;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The longer wait wins. With a rollback ending at 5000 and the clock at 4200, 800 ms remain,
    // so a base of 300 gives 800. After the rollback the difference is negative and a base of 0 or
    // more stands.
    return std::max(base, rollbackUntilMs_ - SimBurnSession::NowMs());
}

// A new open ends the dead-link state that a rollback left; without this, Ready would go on
// refusing every call after the board came back.
void SimMcuBoard::OnOpen(SimBurnSession&, const SimOpenRequest& request)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    linkDead_ = false;
    openKind_ = request.kind;
}

// Checks what the request brings along before waiting for the board. A JTAG open needs both
// debugger files and both link settings, and only the first one missing is reported.
bool SimMcuBoard::AwaitOpen(SimBurnSession& session, const SimOpenRequest& request)
{
    if (request.kind == SimOpenRequest::Kind::Jtag) {
        const QDir folder(request.debuggerFolder);
        QString missing;
        if (request.configFile.isEmpty() || !folder.exists(request.configFile)) {
            // The configuration is looked up directly in the debugger folder, the target file
            // below its "target" folder.
            missing = QStringLiteral("debugger configuration %1").arg(request.configFile);
        } else if (request.targetFile.isEmpty() || !folder.exists(QStringLiteral("target/") + request.targetFile)) {
            missing = QStringLiteral("target file %1").arg(request.targetFile);
        } else if (!request.link.checkSumFileSet || !request.link.openocdParamFileSet) {
            missing = QStringLiteral("the checksum and parameter file settings");
        }
        if (!missing.isEmpty()) {
            Refuse(session, QStringLiteral("The debugger cannot start: no %1 in %2.").arg(missing, request.debuggerFolder));
            return false;
        }
    }
    if (request.kind == SimOpenRequest::Kind::Usb && request.timeoutMs > 0) {
        // The request can shorten the handshake timeout but not extend it: with 5000 in the
        // session, 2000 becomes the new value and 8000 changes nothing. Zero or less leaves the
        // session's value.
        session.SetHandshakeTimeout(std::min(session.HandshakeTimeout(), request.timeoutMs));
    }
    return AwaitBoard(session, QStringLiteral("open"));
}

// The gate at the start of each operation. A link ended by a rollback is refused first, even if
// the board is present again, because only a new open or a fresh board revives it. The inner block
// releases the lock before AwaitBoard is called.
bool SimMcuBoard::Ready(SimBurnSession& session)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (linkDead_) {
            // Refuse returns 0, so the comparison yields false.
            return Refuse(session, QStringLiteral("The device restarted; this link is gone.")) != 0;
        }
    }
    return AwaitBoard(session, session.CallOp());
}

// ---- Areas ---------------------------------------------------------------------------------------------

bool SimMcuBoard::InSram(uint32_t address, qint64 length) const
{
    // sramEnd_ is the last valid address, so the range's last byte is compared with it: in the
    // default range, 16 bytes at 0x2000FFF0 fit and 17 do not. The second test matters when the
    // buffer was capped below the configured range.
    return address >= sramStart_ && Address(address) + length - 1 <= Address(sramEnd_) &&
           Address(address) - sramStart_ + length <= sram_.size();
}

bool SimMcuBoard::InParameterArea(uint32_t address, qint64 length) const
{
    // The whole range must lie inside; touching the area is not enough. For an area of 0x1000
    // bytes at 0x0800F000, two bytes at 0x0800EFFF are outside.
    return paramSize_ > 0 && address >= paramAddress_ && Address(address) + length <= Address(paramAddress_) + paramSize_;
}

// Any value but unprotectedValue_ counts as protected. With the default of A5 that includes FF, so
// a protection byte that was erased and not programmed again locks the flash.
bool SimMcuBoard::Protected() const
{
    if (protectAddress_ < 0) {
        return false;
    }
    return Flash().Read(protectAddress_ - FlashBase(), 1) != QByteArray(1, static_cast<char>(unprotectedValue_));
}

// Tells whether protection blocks a range. One shared byte with the main area is enough, unless
// the whole range lies in the parameter area. A range that starts exactly at the end of the main
// area does not touch it and stays accessible.
bool SimMcuBoard::Guarded(uint32_t address, qint64 length) const
{
    const qint64 mainEnd = FlashBase() + mainSize_;
    const bool touchesMain = Address(address) < mainEnd && Address(address) + length > FlashBase();
    return touchesMain && !InParameterArea(address, length) && Protected();
}

// The copy is taken under the lock; QByteArray is copy-on-write, so later writes to the board do
// not change what the caller holds.
QByteArray SimMcuBoard::Sram() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return sram_;
}

QByteArray SimMcuBoard::ChipIdBytes() const
{
    uint32_t id = chipId_;
    // A "wrongid" fault supplies the id to report, in decimal or with an 0x prefix. If its
    // argument is no number, the lowest bit is flipped, so 0x40001 turns into 0x40000 and still
    // differs from the configured id.
    if (const std::optional<BenchFault> wrong = FirstFault(QStringLiteral("wrongid"))) {
        bool ok = false;
        id = wrong->argument.toUInt(&ok, 0);
        if (!ok) {
            id = chipId_ ^ 0x1;
        }
    }
    // The id fills the first four bytes and the rest stay FF: 0x00040001 is stored as 01 00 04 00.
    QByteArray bytes(kChipIdRegion, '\xFF');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((id >> (8 * i)) & 0xFF);  // little-endian in memory
    }
    return bytes;
}

// ---- Helpers -------------------------------------------------------------------------------------------

int SimMcuBoard::Refuse(SimBurnSession& session, const QString& reason)
{
    // Callers hand on the 0 returned below as their own result, so a refusal is journaled and
    // logged in one place.
    Record(QStringLiteral("refused"), QJsonObject{{QStringLiteral("op"), session.CallOp()}, {QStringLiteral("reason"), reason}});
    session.Log(reason.toLatin1(), QByteArrayLiteral("refused"));
    return 0;
}

// Refuses a spec that names no file. An empty file is not refused here: callers check for it, or
// leave it to Write.
bool SimMcuBoard::ReadFile(SimBurnSession& session, const SimSpec& spec, QByteArray& out)
{
    if (!spec.present || spec.text.isEmpty()) {
        return Refuse(session, QStringLiteral("No file given.")) != 0;
    }
    return ReadSpecFile(session, spec.text, out);
}

// Stores an image in SRAM or flash, depending on where the whole range lies. SRAM ignores both
// protection and `erase`. For flash, protection is checked before anything is erased, and the
// erasure precedes programming. "written" is journaled only after the data is stored, so a
// transfer that fails leaves no such entry.
int SimMcuBoard::Write(SimBurnSession& session, uint32_t address, const QByteArray& bytes, bool erase,
                       const QString& mode)
{
    if (bytes.isEmpty()) {
        return Refuse(session, QStringLiteral("The image is empty."));
    }
    QJsonObject fields{{QStringLiteral("address"), Address(address)}, {QStringLiteral("size"), bytes.size()},
                       {QStringLiteral("sha256"), QString::fromLatin1(Sha256(bytes).toHex())}};
    if (InSram(address, bytes.size())) {
        if (!TransferWithProgress(session, bytes.size())) {
            return 0;
        }
        {
            // Only the copy is locked, not the transfer before it. InSram has vouched for the
            // range, and as many bytes go in as come out, so the buffer keeps its size.
            std::lock_guard<std::mutex> lock(stateMutex_);
            sram_.replace(static_cast<int>(address - sramStart_), bytes.size(), bytes);
        }
        fields.insert(QStringLiteral("mode"), QStringLiteral("sram"));
        Record(QStringLiteral("written"), fields);
        return 1;
    }
    if (Guarded(address, bytes.size())) {
        return Refuse(session, QStringLiteral("The flash is read and write protected."));
    }
    if (erase && !EraseRange(address, static_cast<uint32_t>(bytes.size()))) {
        return Refuse(session, QStringLiteral("Address range outside the flash."));
    }
    if (!ProgramWithProgress(session, address, bytes)) {
        return 0;
    }
    fields.insert(QStringLiteral("mode"), mode);
    Record(QStringLiteral("written"), fields);
    return 1;
}

// Collects the bytes first and opens the file last, so a read that is refused or breaks off leaves
// an existing file untouched.
int SimMcuBoard::ReadToFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file)
{
    if (length == 0) {
        return Refuse(session, QStringLiteral("Nothing to read."));
    }
    QByteArray bytes;
    // The chip id region is tested before the other areas and skips the protection check, so the
    // id can be read from a protected board. Four bytes from offset 4 of the region are all FF.
    if (address >= chipIdAddress_ && Address(address) + length <= Address(chipIdAddress_) + kChipIdRegion) {
        if (!TransferWithProgress(session, length)) {
            return 0;
        }
        bytes = ChipIdBytes().mid(static_cast<int>(address - chipIdAddress_), static_cast<int>(length));
    } else if (InSram(address, length)) {
        if (!TransferWithProgress(session, length)) {
            return 0;
        }
        std::lock_guard<std::mutex> lock(stateMutex_);
        bytes = sram_.mid(static_cast<int>(address - sramStart_), static_cast<int>(length));
    } else {
        if (Guarded(address, length)) {
            return Refuse(session, QStringLiteral("The flash is read and write protected."));
        }
        if (!ReadWithProgress(session, address, length, bytes)) {
            return 0;
        }
    }
    if (const std::optional<BenchFault> corrupt = FaultAt(QStringLiteral("corrupt"), session.CallOp(), session.CallNumber())) {
        // The offset is clamped to the data: 100 in a 16-byte read hits byte 15, and text that is
        // no number hits byte 0. The XOR with a non-zero mask guarantees that the byte changes.
        const int at = qBound(0, corrupt->argument.toInt(), bytes.size() - 1);
        bytes[at] = static_cast<char>(bytes.at(at) ^ 0x5A);
        Record(QStringLiteral("corrupted"), QJsonObject{{QStringLiteral("op"), session.CallOp()}, {QStringLiteral("offset"), at}});
    }
    QFile out(file);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        return Refuse(session, QStringLiteral("Cannot write the read-back file."));
    }
    return 1;
}

// Shared by EraseFlash and the E4 command; `via` tells them apart in the journal. Protection is
// checked before EraseRange runs, so a refused call changes nothing.
int SimMcuBoard::EraseExact(SimBurnSession& session, uint32_t address, uint32_t length, const QString& via)
{
    if (length == 0) {
        return Refuse(session, QStringLiteral("Nothing to erase."));
    }
    if (Guarded(address, length)) {
        return Refuse(session, QStringLiteral("The flash is read and write protected."));
    }
    if (!EraseRange(address, length)) {
        return Refuse(session, QStringLiteral("Address range outside the flash."));
    }
    Record(QStringLiteral("erased"), QJsonObject{{QStringLiteral("address"), Address(address)},
                                                 {QStringLiteral("length"), Address(length)},
                                                 {QStringLiteral("via"), via}});
    return 1;
}

int SimMcuBoard::Unprotect(SimBurnSession& session, const QByteArray& command)
{
    // Lifting protection mass-erases the main area (the parameter area stays) and clears the
    // protection byte.
    const uint32_t mainEnd = static_cast<uint32_t>(FlashBase() + mainSize_);
    const uint32_t base = static_cast<uint32_t>(FlashBase());
    // The erasure is split around the parameter area. With a main area of 0x10000 bytes at
    // 0x08000000 and 0x1000 parameter bytes at 0x0800E000, it covers 0x08000000 to 0x0800DFFF and
    // 0x0800F000 to 0x0800FFFF. If the area reaches the end of the main area, the second part is
    // left out.
    if (paramSize_ > 0 && paramAddress_ >= base && paramAddress_ < mainEnd) {
        EraseRange(base, paramAddress_ - base);
        const uint32_t after = paramAddress_ + paramSize_;
        if (after < mainEnd) {
            EraseRange(after, mainEnd - after);
        }
    } else {
        EraseRange(base, mainSize_);
    }
    // This has to follow the erasure, which would otherwise wipe the byte again if it lies in the
    // erased range. If it lies in the parameter area, the erasure passed it by and it still holds
    // its old value.
    if (protectAddress_ >= 0) {
        Flash().Program(protectAddress_ - FlashBase(), QByteArray(1, static_cast<char>(unprotectedValue_)), true);
    }
    Record(QStringLiteral("unprotected"), QJsonObject{{QStringLiteral("command_hex"), QString::fromLatin1(command.toHex())}});
    if (ChipCode() == kRollbackChipCode) {
        // The chip rolls back: this link ends and the board answers no open until it is done.
        {
            // Both values change under one lock. The flag outlasts the wait: once the time is over
            // the board can be opened again, but this link stays dead. The command itself still
            // succeeds.
            std::lock_guard<std::mutex> lock(stateMutex_);
            linkDead_ = true;
            rollbackUntilMs_ = SimBurnSession::NowMs() + rollbackMs_;
        }
        session.BoardLeft();
        Record(QStringLiteral("rollback"), QJsonObject{{QStringLiteral("ms"), rollbackMs_}});
    }
    return 1;
}

// ---- Operations ----------------------------------------------------------------------------------------

int SimMcuBoard::BootDownload(SimBurnSession& session, const SimSpec& spec, int address)
{
    if (!Ready(session)) {
        return 0;
    }
    QByteArray loader;
    if (!ReadFile(session, spec, loader)) {
        return 0;
    }
    // The address arrives signed; the cast restores one of 0x80000000 or above.
    const uint32_t at = static_cast<uint32_t>(address);
    if (loader.isEmpty() || !InSram(at, loader.size())) {
        return Refuse(session, QStringLiteral("A loader runs from SRAM: 0x%1 is not in it.").arg(at, 0, 16));
    }
    if (!TransferWithProgress(session, loader.size())) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        sram_.replace(static_cast<int>(at - sramStart_), loader.size(), loader);
    }
    // Set only once the loader is in SRAM. DownloadToFlash reads this flag to decide whether it
    // may write and whether it erases first.
    session.SetLoaderRunning(true);
    Record(QStringLiteral("loader"), QJsonObject{{QStringLiteral("address"), Address(at)}, {QStringLiteral("size"), loader.size()}});
    return 1;
}

int SimMcuBoard::DownloadToFlash(SimBurnSession& session, const SimSpec& spec, uint32_t address, uint32_t length, int)
{
    if (!Ready(session)) {
        return 0;
    }
    QByteArray image;
    if (!ReadFile(session, spec, image)) {
        return 0;
    }
    // A length of 0 means the whole file and a smaller one its beginning: 1024 of a 4096-byte file
    // writes the first 1024 bytes. More than the file holds is refused, not padded.
    if (length > static_cast<uint32_t>(image.size())) {
        return Refuse(session, QStringLiteral("The file holds %1 bytes, %2 were asked for.").arg(image.size()).arg(length));
    }
    if (length != 0) {
        image.truncate(static_cast<int>(length));
    }
    const bool loader = session.LoaderRunning();
    if (needLoader_ && !loader) {
        return Refuse(session, QStringLiteral("No loader is running on the device."));
    }
    // The boot ROM only programs; a loader erases what it writes.
    return Write(session, address, image, loader, loader ? QStringLiteral("loader") : QStringLiteral("program"));
}

// Erases before programming whether or not a loader is running; needLoader_ is not consulted here.
int SimMcuBoard::DownloadAllinoneBin(SimBurnSession& session, const SimSpec& file, uint32_t address)
{
    if (!Ready(session)) {
        return 0;
    }
    QByteArray image;
    if (!ReadFile(session, file, image)) {
        return 0;
    }
    return Write(session, address, image, true, QStringLiteral("allinone"));
}

// The ELF file only has to be readable and not empty. Its content is not used: the target address
// comes from the caller.
int SimMcuBoard::DownloadTargetBinByElf(SimBurnSession& session, const SimSpec& imageFile, const SimSpec& elfFile,
                                        uint32_t address)
{
    if (!Ready(session)) {
        return 0;
    }
    QByteArray elf;
    if (!ReadFile(session, elfFile, elf)) {
        return 0;
    }
    if (elf.isEmpty()) {
        return Refuse(session, QStringLiteral("The ELF file is empty."));
    }
    QByteArray image;
    if (!ReadFile(session, imageFile, image)) {
        return 0;
    }
    return Write(session, address, image, true, QStringLiteral("elf"));
}

// Takes any length that fits the flash; the limit for one step applies only to the E4 command.
int SimMcuBoard::EraseFlash(SimBurnSession& session, uint32_t start, uint32_t length)
{
    if (!Ready(session)) {
        return 0;
    }
    return EraseExact(session, start, length, QStringLiteral("EraseFlash"));
}

int SimMcuBoard::EraseAllFlash(SimBurnSession& session, const SimSpec&, uint32_t length)
{
    if (!Ready(session)) {
        return 0;
    }
    if (Protected()) {
        return Refuse(session, QStringLiteral("The flash is read and write protected."));
    }
    // Progress counts units of 256 bytes, so 64 KiB make 256 of them. It runs before the erasure,
    // so a transfer that fails leaves the flash as it was.
    if (!TransferWithProgress(session, mainSize_ / 256)) {
        return 0;
    }
    // The whole main area goes, whatever length was given; the parameter area stays.
    const uint32_t base = static_cast<uint32_t>(FlashBase());
    // Split around the parameter area as in Unprotect. A protection byte inside that area keeps
    // its value, so the board stays unprotected.
    if (paramSize_ > 0 && paramAddress_ >= base && paramAddress_ < base + mainSize_) {
        EraseRange(base, paramAddress_ - base);
        const uint32_t after = paramAddress_ + paramSize_;
        if (after < base + mainSize_) {
            EraseRange(after, base + mainSize_ - after);
        }
    } else {
        EraseRange(base, mainSize_);
    }
    // "length" is the size of the main area even when the parameter area was left out; "asked"
    // keeps the caller's length, which had no effect.
    Record(QStringLiteral("erased"), QJsonObject{{QStringLiteral("address"), Address(base)},
                                                 {QStringLiteral("length"), Address(mainSize_)},
                                                 {QStringLiteral("asked"), Address(length)},
                                                 {QStringLiteral("via"), QStringLiteral("EraseAllFlash")}});
    return 1;
}

int SimMcuBoard::UploadFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file)
{
    if (!Ready(session)) {
        return 0;
    }
    return ReadToFile(session, address, length, file);
}

int SimMcuBoard::ReadFlashToFile(SimBurnSession& session, int area, const QString& file, uint32_t offset,
                                 uint32_t length)
{
    if (!Ready(session)) {
        return 0;
    }
    if (area != 0 && area != 1) {
        return Refuse(session, QStringLiteral("Area %1 does not exist.").arg(area));
    }
    // The area selects only the start address: with info_start at 0x08010000, offset 0x10 in area
    // 1 reads from 0x08010010.
    const qint64 base = area == 0 ? FlashBase() : Address(infoStart_);
    return ReadToFile(session, static_cast<uint32_t>(base + offset), length, file);
}

int SimMcuBoard::Reset(SimBurnSession& session)
{
    if (!Ready(session)) {
        return 0;
    }
    Restart(session, QStringLiteral("Reset"));
    return 1;
}

int SimMcuBoard::SendBytes(SimBurnSession& session, const QByteArray& bytes)
{
    if (!Ready(session)) {
        return 0;
    }
    if (bytes != kResume) {
        return Refuse(session, QStringLiteral("Unknown debugger command."));
    }
    Restart(session, QStringLiteral("resume"));
    return 1;
}

// The first byte selects the command and the rest are its arguments, whose size must match
// exactly. Only the chip id command fills `reply`; the others report through the return value
// alone.
int SimMcuBoard::SendCmd(SimBurnSession& session, const QByteArray& command, uint8_t* reply, int replyLength, int)
{
    if (!Ready(session)) {
        return 0;
    }
    if (command.isEmpty()) {
        return Refuse(session, QStringLiteral("Empty command."));
    }
    const uint8_t code = static_cast<uint8_t>(command.at(0));
    const QString name = HexByte(code);
    // Each command code has its own counter, such as "cmd:E4", so a fault can strike the second
    // erase command whatever was sent in between. The count goes up before the length check, so
    // malformed commands count too.
    if (FaultAt(QStringLiteral("cmdfail"), name, CountCall(QStringLiteral("cmd:") + name))) {
        Record(QStringLiteral("command-failed"), QJsonObject{{QStringLiteral("command"), name}});
        session.Log(QByteArrayLiteral("The device did not answer the command."), QByteArrayLiteral("no answer"));
        return 0;
    }
    switch (code) {
    case kCmdReadChipId: {
        if (command.size() != 1 || reply == nullptr || replyLength < kChipIdReplyLength) {
            return Refuse(session, QStringLiteral("The chip id command is one byte with a 5-byte reply."));
        }
        // The id is little-endian in memory and goes out highest byte first: 0x00040001 is
        // answered as 00 04 00 01 00. Both ways of reading it share ChipIdBytes, so a "wrongid"
        // fault shows in both.
        const QByteArray id = ChipIdBytes();
        reply[0] = static_cast<uint8_t>(id.at(3));
        reply[1] = static_cast<uint8_t>(id.at(2));
        reply[2] = static_cast<uint8_t>(id.at(1));
        reply[3] = static_cast<uint8_t>(id.at(0));
        reply[4] = 0;
        return 1;
    }
    case kCmdRun:
        if (command.size() != 5) {
            return Refuse(session, QStringLiteral("The run command takes a 4-byte address."));
        }
        // The address is only journaled; RunApplication is not given it.
        Record(QStringLiteral("run"), QJsonObject{{QStringLiteral("address"), Address(BigEndian32(command, 1))}});
        // The boot ROM jumps to the application and speaks no more on this link.
        RunApplication(session);
        return 1;
    case kCmdReset:
        if (command.size() != 1) {
            return Refuse(session, QStringLiteral("The reset command is one byte."));
        }
        Restart(session, QStringLiteral("87"));
        return 1;
    case kCmdErase: {
        if (command.size() != 9) {
            return Refuse(session, QStringLiteral("The erase command takes an address and a length."));
        }
        // E4 08 00 10 00 00 00 08 00 erases 2048 bytes at 0x08001000. A length of exactly
        // kMaxEraseStep still passes.
        const uint32_t length = BigEndian32(command, 5);
        if (length > kMaxEraseStep) {
            return Refuse(session, QStringLiteral("One erase command takes at most 64 KiB, not %1 bytes.").arg(length));
        }
        return EraseExact(session, BigEndian32(command, 1), length, QStringLiteral("E4"));
    }
    case kCmdUnprotect:
        if (command.size() != 1) {
            return Refuse(session, QStringLiteral("The unprotect command is one byte."));
        }
        return Unprotect(session, command);
    case kCmdUnprotectInfo:
        // The area byte may hold any value and reaches only the journal, as part of the command's
        // hex text; the effect is the same as that of F6.
        if (command.size() != 3 || static_cast<uint8_t>(command.at(2)) != 0xFF) {
            return Refuse(session, QStringLiteral("The info unprotect command is F9, the area and FF."));
        }
        return Unprotect(session, command);
    default:
        return Refuse(session, QStringLiteral("Unknown command %1.").arg(name));
    }
}

}  // namespace platform::sim
