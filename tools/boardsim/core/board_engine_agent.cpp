// The flash agent's commands: what the loader (ROM boot) or the flash agent (flash boot) does
// with each command frame of the host.
#include "core/board_engine.h"

#include "core/flash_memory.h"
#include "core/journal.h"
#include "core/ymodem_blocks.h"

#include <QCryptographicHash>

namespace boardsim {

namespace {

// This value lies above kUnroundedEraseLimit as well, so code that tells the two cases apart must
// test for kEraseAll first, as EraseFor does.
constexpr uint32_t kEraseAll = 0xFFFFFFFF;
// The host rounds erase sizes up to 4096 only below this value.
constexpr uint32_t kUnroundedEraseLimit = 0xF0FFFFFF;
constexpr int kResetDelayMs = 100;

// Pads to eight digits and upper-cases the whole text, which also turns the prefix into "0X"; the
// final replace puts the lower-case x back. 0x1a000 becomes "0x0001A000".
QString Hex32(uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace(0, 2, QStringLiteral("0x"));
}

// "Start bit 0x<start>" and one "0x%08X" line per byte of the range, bit 0 first.
QByteArray EfuseText(const QByteArray& efuse, int start, int width)
{
    QByteArray text = "Start bit 0x" + QByteArray::number(start, 16).toUpper() + "\r\n";
    // The width is rounded up to whole lines: start 4 and width 12 give two, the first with bits 4
    // to 11, the second with bits 12 to 15 in its low four places. A width of 0 leaves just the
    // heading.
    for (int i = 0; i * 8 < width; ++i) {
        unsigned value = 0;
        for (int b = 0; b < 8; ++b) {
            const int bit = start + 8 * i + b;
            // The limit is tested before the byte is read, so a partly filled last line keeps its
            // upper bits 0 and nothing beyond the range is indexed. That start + width fits the
            // eFuse is the caller's check, made in OnReadEfuse.
            if (bit < start + width && (static_cast<uint8_t>(efuse[bit / 8]) >> (bit % 8)) & 1) {
                value |= 1u << b;
            }
        }
        text += QString::asprintf("0x%08X\r\n", value).toLatin1();
    }
    return text;
}

}  // namespace

void BoardEngine::OnAgentCommand(const Frame& frame)
{
    // A command ends whatever transfer is running before it is looked at, so even an unknown or
    // malformed one stops it. The line settings are checked ahead of the handlers, so a 0xA55A
    // frame is judged by the settings in force before the switch it asks for.
    AbortTransfers(QStringLiteral("command %1").arg(CommandText(frame.command)));
    CheckHostSettings(QStringLiteral("command %1").arg(CommandText(frame.command)));
    switch (frame.command) {
    case cmd::kBaudSwitch: OnBaudSwitch(frame); break;
    case cmd::kBurn:
    case cmd::kBurnWithEraseFlag:
    case cmd::kBurnType6:
    case cmd::kRamImage:
    case cmd::kRamImageType7: OnBurnCommand(frame); break;
    case cmd::kReadBack: OnReadBack(frame); break;
    case cmd::kHashCheck: OnHashCheck(frame); break;
    case cmd::kReadEfuse: OnReadEfuse(frame); break;
    case cmd::kReset: OnReset(frame); break;
    case cmd::kSwitchToDfu: OnSwitchToDfu(frame); break;
    default:
        ProtocolError(QStringLiteral("unknown command %1").arg(CommandText(frame.command)));
        Emit(QStringLiteral("unknown"), ReplyFor(nullptr, refusal::kUnknownCommand, false));
        break;
    }
}

// On a mismatch the error is reported and the refusal sent here, so a handler that gets false must
// simply return; another reply would be one too many for the host. The expected value covers more
// than the fields: a hash check of 22 bytes carries 12 bytes of them. Call this before reading the
// payload, whose offsets are fixed.
bool BoardEngine::HasLength(const Frame& frame, int expected)
{
    if (frame.length() == expected) {
        return true;
    }
    ProtocolError(QStringLiteral("command %1 of %2 bytes, expected %3")
                      .arg(CommandText(frame.command))
                      .arg(frame.length())
                      .arg(expected));
    Emit(QStringLiteral("layout"), ReplyFor(nullptr, refusal::kBadLayout, false));
    return false;
}

void BoardEngine::AbortTransfers(const QString& why)
{
    // With both sides idle nothing is logged, so an "aborted" entry means that a transfer was
    // really cut short.
    if (receiver_.Active() || sender_.Active()) {
        Log(QStringLiteral("aborted"), QJsonObject{{QStringLiteral("why"), why}});
        receiver_.Abort();
        sender_.Abort();
    }
}

void BoardEngine::OnBaudSwitch(const Frame& frame)
{
    if (!HasLength(frame, 18)) {
        return;
    }
    const LineSettings requested = RequestedSettings(frame);
    const Fault* fault = Hit(QStringLiteral("a55a"));
    // The switch is left to the continuation so that the reply can go out at the old settings, at
    // which the host asked. The continuation tests the fault again because a rejected switch must
    // leave the settings as they were.
    Respond(QStringLiteral("a55a"), fault, ReplyFor(fault, 0), [this, fault, requested] {
        if (!(fault && fault->Rejects())) {
            AdoptSettings(requested, QStringLiteral("0xA55A"));
        }
    });
}

// Returns false just for a wrong length, which HasLength has already answered. Other odd field
// values are reported as protocol errors and the request still goes ahead. Fields that a command
// does not carry keep their BurnRequest defaults.
bool BoardEngine::ParseBurnRequest(const Frame& frame, BurnRequest* request)
{
    const QByteArray p = frame.payload();
    request->command = frame.command;
    // RAM images carry a size and nothing else. Address, erase size and area stay 0, and toRam
    // makes ToFlash() false, so OnBurnCommand skips the range check and the erase.
    if (frame.command == cmd::kRamImage || frame.command == cmd::kRamImageType7) {
        if (!HasLength(frame, 14)) {
            return false;
        }
        request->toRam = true;
        request->size = ReadLe32(p, 0);
        return true;
    }
    // Both layouts begin with address, size and erase size, 12 bytes in all. 0xB44B then has two
    // 16-bit fields and the others two single bytes, hence 26 against 24.
    const int expected = frame.command == cmd::kBurnWithEraseFlag ? 26 : 24;
    if (!HasLength(frame, expected)) {
        return false;
    }
    request->address = ReadLe32(p, 0);
    request->size = ReadLe32(p, 4);
    request->eraseSize = ReadLe32(p, 8);
    if (frame.command == cmd::kBurnWithEraseFlag) {
        const uint16_t zero = ReadLe16(p, 12);
        const uint16_t flag = ReadLe16(p, 14);
        if (zero != 0 || (flag != 0 && flag != 2)) {
            ProtocolError(QStringLiteral("0xB44B with field %1 and erase flag %2").arg(zero).arg(flag));
        }
    } else {
        const auto kind = static_cast<uint8_t>(p[12]);
        const auto complement = static_cast<uint8_t>(p[13]);
        // The kind travels with its bitwise complement: kind 1 needs 0xFE, since 0x01 ^ 0xFE is
        // 0xFF. After a mismatch the kind byte is still the one taken as the area.
        if (static_cast<uint8_t>(kind ^ complement) != 0xFF) {
            ProtocolError(QStringLiteral("%1 kind %2 with complement %3")
                              .arg(CommandText(frame.command))
                              .arg(kind)
                              .arg(complement));
        }
        if (frame.command == cmd::kBurnType6 && kind != 0) {
            ProtocolError(QStringLiteral("0x8778 with kind %1").arg(kind));
        }
        request->area = kind;
    }
    const uint32_t erase = request->eraseSize;
    // An erase size of 0 passes as a multiple of 4096. 0x1800 is reported, as 6144 leaves a
    // remainder of 2048, while 0x2000 is not.
    if (erase != kEraseAll && erase % 4096 != 0 && erase < kUnroundedEraseLimit) {
        ProtocolError(QStringLiteral("erase size %1 is not a multiple of 4096").arg(Hex32(erase)));
    }
    return true;
}

void BoardEngine::OnBurnCommand(const Frame& frame)
{
    BurnRequest request;
    if (!ParseBurnRequest(frame, &request)) {
        return;
    }
    Log(QStringLiteral("burn"), QJsonObject{{QStringLiteral("cmd"), CommandText(request.command)},
                                            {QStringLiteral("addr"), Hex32(request.address)},
                                            {QStringLiteral("size"), static_cast<qint64>(request.size)},
                                            {QStringLiteral("erase"), Hex32(request.eraseSize)},
                                            {QStringLiteral("ram"), request.toRam},
                                            {QStringLiteral("area"), request.area}});
    const Fault* fault = Hit(QStringLiteral("cmd"));
    // A rejected command has to be answered before EraseFor runs, or the flash would lose content
    // to a burn the host was told had failed.
    if (fault && fault->Rejects()) {
        Respond(QStringLiteral("cmd"), fault, ReplyFor(fault, 0));
        return;
    }
    const bool eraseOnly = request.size == 0;
    const bool chipErase = request.eraseSize == kEraseAll;
    // For a full erase without an image the address plays no part, so it is not checked. Other
    // flash burns, erase-only ones included, need address and size inside the flash, because
    // EraseFor and FinishImage work from the offset of that address.
    if (request.ToFlash() && !(chipErase && eraseOnly) && !flash_.Contains(request.address, request.size)) {
        Log(QStringLiteral("out-of-range"), QJsonObject{{QStringLiteral("addr"), Hex32(request.address)},
                                                        {QStringLiteral("size"), static_cast<qint64>(request.size)}});
        Respond(QStringLiteral("cmd"), fault, ReplyFor(fault, refusal::kOutOfRange, false));
        return;
    }
    const qint64 erased = request.ToFlash() ? EraseFor(request) : 0;
    // Rounds up to started 64 KiB blocks: 65537 bytes give (65537 + 65535) / 65536 = 2, so twice
    // eraseMsPer64k, and 0 bytes cost no time. The flash is already erased here; RunBusy just
    // plays out the duration.
    const int eraseMs = static_cast<int>((erased + 0xFFFF) / 0x10000) * settings_.eraseMsPer64k;
    RunBusy(eraseMs, [this, request, fault] {
        // Reception starts from the continuation of the reply, so the invitation to send block 0
        // comes after the command is accepted. With size 0 the command was a mere erase and ends
        // with this reply.
        Respond(QStringLiteral("cmd"), fault, ReplyFor(fault, 0), [this, request] {
            if (request.size > 0) {
                StartImageReception(request);
            }
        });
    });
}

// Erases what the command asks for and returns the bytes erased.
qint64 BoardEngine::EraseFor(const BurnRequest& request)
{
    qint64 erased = 0;
    const qint64 offset = flash_.OffsetOf(request.address);
    // A full erase ignores the address. Sizes from kUnroundedEraseLimit up mean from the address
    // to the end of the flash: at offset 0x10000 of 16 MiB that is 0xFF0000 bytes. Smaller sizes
    // are passed on as they are, and 0 erases nothing. The caller must have made sure that the
    // request is for the flash.
    if (request.eraseSize == kEraseAll) {
        flash_.EraseAll();
        erased = flash_.size();
    } else if (request.eraseSize >= kUnroundedEraseLimit) {
        erased = flash_.Erase(offset, flash_.size() - offset);
    } else if (request.eraseSize > 0) {
        erased = flash_.Erase(offset, request.eraseSize);
    }
    if (erased > 0) {
        Log(QStringLiteral("erase"), QJsonObject{{QStringLiteral("addr"), Hex32(request.eraseSize == kEraseAll
                                                                                     ? flash_.base()
                                                                                     : request.address)},
                                                 {QStringLiteral("bytes"), erased}});
        SaveFlash();
    }
    return erased;
}

void BoardEngine::StartImageReception(const BurnRequest& request)
{
    // Both callbacks hold their own copy of the request, since the caller's local one is gone when
    // the blocks arrive. A block 0 without a size is accepted. A differing size is reported but
    // does not stop the reception; FinishImage judges by the bytes received.
    receiver_.Begin(
        QStringLiteral("c"),
        [this, request](const YmodemReceiver::Received& received) {
            CheckHostSettings(QStringLiteral("block 0"));
            if (received.announcedSize && *received.announcedSize != request.size) {
                ProtocolError(QStringLiteral("block 0 announces %1 bytes, the command %2")
                                  .arg(*received.announcedSize)
                                  .arg(request.size));
            }
        },
        [this, request](const YmodemReceiver::Received& received) { FinishImage(request, received); });
}

void BoardEngine::FinishImage(const BurnRequest& request, const YmodemReceiver::Received& received)
{
    // Too few and too many bytes fail alike, and so does an empty batch.
    const bool ok = !received.emptyBatch && static_cast<uint64_t>(received.data.size()) == request.size;
    if (!ok) {
        ProtocolError(QStringLiteral("image of %1 bytes received, the command announced %2")
                          .arg(received.data.size())
                          .arg(request.size));
    }
    QJsonObject extra{{QStringLiteral("size"), static_cast<qint64>(request.size)}};
    if (request.toRam) {
        SaveRamImage(received.name, received.data, QStringLiteral("ram-%1.bin").arg(CommandText(request.command)));
    } else if (request.area != 0) {
        extra.insert(QStringLiteral("addr"), Hex32(request.address));
        extra.insert(QStringLiteral("area"), request.area);
        SaveRamImage(received.name, received.data, QStringLiteral("area%1.bin").arg(request.area));
    } else {
        extra.insert(QStringLiteral("addr"), Hex32(request.address));
        // An image of the wrong length is not programmed, so the flash stays as the erase left it.
        // RAM and area images are saved in either case.
        if (ok) {
            flash_.Program(flash_.OffsetOf(request.address), received.data);
            SaveFlash();
        }
    }
    LogReceivedFile(request.toRam ? QStringLiteral("ram")
                    : request.area != 0 ? QStringLiteral("area")
                                        : QStringLiteral("flash"),
                    received, ok, extra);
    // The fault for the end reply is looked up after the write time, when the reply is due, not
    // when the image arrives.
    RunBusy(settings_.writeMs, [this, ok] {
        const Fault* fault = Hit(QStringLiteral("end"));
        Respond(QStringLiteral("end"), fault, ReplyFor(fault, ok ? 0 : refusal::kLengthMismatch, ok));
    });
}

void BoardEngine::OnReadBack(const Frame& frame)
{
    if (!HasLength(frame, 18)) {
        return;
    }
    const QByteArray p = frame.payload();
    const uint32_t size = ReadLe32(p, 0);
    const uint32_t address = ReadLe32(p, 4);
    Log(QStringLiteral("readback"), QJsonObject{{QStringLiteral("addr"), Hex32(address)},
                                                {QStringLiteral("size"), static_cast<qint64>(size)}});
    const Fault* fault = Hit(QStringLiteral("rb"));
    if (fault && fault->Rejects()) {
        Respond(QStringLiteral("rb"), fault, ReplyFor(fault, 0));
        return;
    }
    if (!flash_.Contains(address, size)) {
        Respond(QStringLiteral("rb"), fault, ReplyFor(fault, refusal::kOutOfRange, false));
        return;
    }
    // The bytes are copied out before the reply, and the sender works from this copy.
    const QByteArray data = flash_.Read(flash_.OffsetOf(address), size);
    // The override changes just the text in block 0, not the data, so the announced size can
    // differ from what is sent.
    const QByteArray sizeText =
        settings_.readBackSizeText.isEmpty() ? QByteArray::number(size) : settings_.readBackSizeText;
    const QByteArray name = "flash-" + Hex32(address).toLatin1() + ".bin";
    // Acceptance, transfer and end reply form a chain, each begun from the completion of the one
    // before. The end reply has its own fault point, so a fault meant for "rb" does not reach it.
    Respond(QStringLiteral("rb"), fault, ReplyFor(fault, 0), [this, name, data, sizeText] {
        sender_.Begin(name, data, settings_.readBackBlockSize, sizeText, [this] {
            Log(QStringLiteral("readback-done"));
            const Fault* endFault = Hit(QStringLiteral("rb-end"));
            Respond(QStringLiteral("rb-end"), endFault, ReplyFor(endFault, 0));
        });
    });
}

void BoardEngine::OnHashCheck(const Frame& frame)
{
    if (!HasLength(frame, 22)) {
        return;
    }
    const QByteArray p = frame.payload();
    if (ReadLe32(p, 0) != 0) {
        ProtocolError(QStringLiteral("0x4AB5 with %1 in its first field").arg(Hex32(ReadLe32(p, 0))));
    }
    const uint32_t size = ReadLe32(p, 4);
    const uint32_t address = ReadLe32(p, 8);
    const Fault* fault = Hit(QStringLiteral("hash"));
    // Size 0 needs no valid address: the digest is then the SHA-256 of empty input. Read-back, by
    // contrast, checks the address for size 0 too.
    if (size > 0 && !flash_.Contains(address, size)) {
        Respond(QStringLiteral("hash"), fault, ReplyFor(fault, refusal::kOutOfRange, false));
        return;
    }
    QByteArray digest = QCryptographicHash::hash(size > 0 ? flash_.Read(flash_.OffsetOf(address), size) : QByteArray(),
                                                 QCryptographicHash::Sha256);
    // XOR with 0xFF changes the byte whatever its value. It must happen before BuildHashReply, so
    // that the frame is built around the altered digest; BadCrc instead damages the finished
    // frame. The journal shows the altered digest.
    if (fault && fault->kind == FaultKind::WrongHash) {
        digest[0] = static_cast<char>(digest[0] ^ 0xFF);
    }
    Log(QStringLiteral("hash"), QJsonObject{{QStringLiteral("addr"), Hex32(address)},
                                            {QStringLiteral("size"), static_cast<qint64>(size)},
                                            {QStringLiteral("sha256"), QString::fromLatin1(digest.toHex())}});
    QByteArray answer;
    // BuildHashReply is not given the fault, so Refuse and BadCrc have to be handled here.
    if (fault && fault->kind == FaultKind::Refuse) {
        answer = ReplyFor(fault, 0);
    } else {
        answer = BuildHashReply(settings_.magic, digest);
        if (fault && fault->kind == FaultKind::BadCrc) {
            answer[44] = static_cast<char>(answer[44] ^ 0xFF);
        }
    }
    Respond(QStringLiteral("hash"), fault, answer);
}

void BoardEngine::OnReadEfuse(const Frame& frame)
{
    if (!HasLength(frame, 14)) {
        return;
    }
    const QByteArray p = frame.payload();
    const int start = ReadLe16(p, 0);
    const int width = ReadLe16(p, 2);
    const Fault* fault = Hit(QStringLiteral("efuse"));
    // Both values are 16 bits wide and held in int, so the sum cannot wrap. With 32 eFuse bytes
    // the limit is 256: start 248 with width 8 passes, width 9 is refused.
    if (start + width > settings_.efuse.size() * 8) {
        Respond(QStringLiteral("efuse"), fault, ReplyFor(fault, refusal::kOutOfRange, false));
        return;
    }
    const QByteArray text = EfuseText(settings_.efuse, start, width);
    Log(QStringLiteral("efuse"), QJsonObject{{QStringLiteral("start"), start},
                                             {QStringLiteral("width"), width},
                                             {QStringLiteral("text"), QString::fromLatin1(text)}});
    const QByteArray reply = ReplyFor(fault, 0);
    // The text goes out ahead of the reply frame in a single Respond, so one fault covers both. A
    // refusal is sent without the text.
    Respond(QStringLiteral("efuse"), fault, fault && fault->kind == FaultKind::Refuse ? reply : text + reply);
}

void BoardEngine::OnReset(const Frame& frame)
{
    if (!HasLength(frame, 12)) {
        return;
    }
    const Fault* fault = Hit(QStringLiteral("reset"));
    // The restart comes kResetDelayMs after the continuation runs, which gives the host time to
    // take the reply. It leads into the boot ROM whatever start phase the settings name. A
    // rejected reset schedules nothing.
    Respond(QStringLiteral("reset"), fault, ReplyFor(fault, 0), [this, fault] {
        if (fault && fault->Rejects()) {
            return;
        }
        After(kResetDelayMs, [this] {
            Log(QStringLiteral("reset"));
            PowerOn(StartPhase::Boot);
        });
    });
}

void BoardEngine::OnSwitchToDfu(const Frame& frame)
{
    if (!HasLength(frame, 12)) {
        return;
    }
    const Fault* fault = Hit(QStringLiteral("dfu"));
    // The phase changes in the continuation because the reply still belongs to the agent phase.
    // After a rejection the board stays in that phase.
    Respond(QStringLiteral("dfu"), fault, ReplyFor(fault, 0), [this, fault] {
        if (!(fault && fault->Rejects())) {
            EnterPhase(Phase::Dfu);
        }
    });
}

}  // namespace boardsim
