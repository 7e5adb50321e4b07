/*
 * Plays the board's end of the serial protocol as a state machine driven by times handed in from
 * outside. Feed queues received bytes in rx_, and Process passes them to Step, which treats them
 * as reset text, frames or YMODEM data according to phase_ and the active transfer. Answers go
 * through Hit, which picks a fault, and Respond, which applies it and runs the callback that moves
 * the board on. busy_, answerLate_ and holdUntil_ pause this path until a timer or Tick resumes
 * it. The calls that take a time set now_ first, because journal entries and timers are based on
 * it.
 */
#include "core/board_engine.h"

#include "core/flash_memory.h"
#include "core/journal.h"
#include "core/ymodem_blocks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

namespace boardsim {

namespace {

const QByteArray kBootBanner("\r\nboot rom\r\n");
const QByteArray kConsolePrompt("\r\n# \xEF\xBE\xAD\xDE", 8);

// Bytes the host sends that mean nothing to the board: the end job's 0x00, console breaks, NAKs
// of a finished read-back, the ROM fillers and the flash-boot heartbeat (all 0x00 and 0xFF).
bool IsFiller(uint8_t byte)
{
    // 0x03 gets this far only when OnLooseByte has not already taken it as a console break.
    return byte == 0x00 || byte == 0x03 || byte == 0x15 || byte == 0xFF;
}

// Tells Emit which answers to journal. Block points are matched by prefix, so any suffix after
// "blk" or "rb-blk" is covered; "hs", "end" and "beacon" pass as replies.
bool IsReplyPoint(const QString& where)
{
    return !where.startsWith(QLatin1String("blk")) && !where.startsWith(QLatin1String("rb-blk")) &&
           where != QLatin1String("c") && where != QLatin1String("loader") && where != QLatin1String("eot") &&
           where != QLatin1String("final") && where != QLatin1String("rb-eot") && where != QLatin1String("rb-final");
}

}  // namespace

// commandLineBootMs_ keeps the initial boot time, because Control overwrites settings_.bootMs for
// each board plugged in later.
BoardEngine::BoardEngine(const BoardSettings& settings, FlashMemory& flash, DeviceLink& link, Journal& journal)
    : settings_(settings),
      flash_(flash),
      link_(link),
      journal_(journal),
      receiver_(*this, YmodemReceiver::Options{settings.cIntervalMs, settings.retryCMs, settings.standardYmodem,
                                               settings.eotAck}),
      sender_(*this),
      commandLineBootMs_(settings.bootMs)
{
    for (const Fault& f : settings_.faults) {
        faults_.Add(f);
    }
}

QString BoardEngine::PhaseName() const
{
    switch (phase_) {
    case Phase::Off: return QStringLiteral("off");
    case Phase::Application: return QStringLiteral("application");
    case Phase::Boot: return QStringLiteral("boot");
    case Phase::Loader: return QStringLiteral("loader");
    case Phase::Agent: return QStringLiteral("agent");
    case Phase::Dfu: return QStringLiteral("dfu");
    }
    return QString();
}

void BoardEngine::HostConnected(qint64 now)
{
    now_ = now;
    hostPresent_ = true;
    Log(QStringLiteral("host-open"));
    // With the board unplugged only the host's presence is recorded; Plug powers the board on
    // later.
    if (!unplugged_) {
        muted_ = false;
        PowerOn(settings_.start);
    }
}

void BoardEngine::HostDisconnected(qint64 now)
{
    now_ = now;
    hostPresent_ = false;
    FlushStray();
    Log(QStringLiteral("host-closed"));
    PowerOff();
}

// Clearing the scheduler also drops delayed answers together with their callbacks, so nothing from
// before can change the phase afterwards. The stray bytes are left alone, which is why both
// callers flush them to the journal first.
void BoardEngine::PowerOff()
{
    beaconing_ = false;
    receiver_.Abort();
    sender_.Abort();
    scheduler_.Clear();
    rx_.clear();
    busy_ = false;
    holdUntil_ = 0;
    answerLate_ = false;
    phase_ = Phase::Off;
}

void BoardEngine::PowerOn(StartPhase start)
{
    receiver_.Abort();
    sender_.Abort();
    scheduler_.Clear();
    rx_.clear();
    stray_.clear();
    atWindow_.clear();
    busy_ = false;
    holdUntil_ = 0;
    answerLate_ = false;
    expected_ = LineSettings();
    // The first beacon must follow scheduler_.Clear(), which would otherwise delete the timer for
    // the next one. A negative station turns beacons off.
    beaconing_ = settings_.beaconStation >= 0;
    if (beaconing_) {
        SendBeacon();
    }
    if (settings_.bootMs > 0) {
        // Still starting: what the host sends meanwhile is lost.
        holdUntil_ = now_ + settings_.bootMs;
        Log(QStringLiteral("booting"), QJsonObject{{QStringLiteral("ms"), settings_.bootMs}});
    }
    switch (start) {
    case StartPhase::Boot:
        // A configured reset text means the board starts in its application and reaches the ROM
        // only once StepApplication has seen that text.
        EnterPhase(settings_.atResetText.isEmpty() ? Phase::Boot : Phase::Application);
        break;
    case StartPhase::Loader:
        EnterPhase(Phase::Loader);
        StartLoaderReception();
        break;
    case StartPhase::Agent:
        EnterPhase(Phase::Agent);
        break;
    }
}

void BoardEngine::EnterPhase(Phase phase)
{
    // Set before logging, since PhaseName reads phase_. Every phase other than Dfu removes the USB
    // marker file.
    phase_ = phase;
    Log(QStringLiteral("phase"), QJsonObject{{QStringLiteral("phase"), PhaseName()}});
    MarkUsbPresence(phase == Phase::Dfu);
}

// The board's USB side, played by another simulator, is there while this file exists.
void BoardEngine::MarkUsbPresence(bool present)
{
    if (settings_.usbFile.isEmpty()) {
        return;
    }
    QFile file(settings_.usbFile);
    if (present) {
        if (!file.open(QIODevice::WriteOnly)) {
            Log(QStringLiteral("io-error"), QJsonObject{{QStringLiteral("what"), file.errorString()},
                                                        {QStringLiteral("file"), file.fileName()}});
        }
    } else if (file.exists()) {
        file.remove();
    }
}

// The host's line stays open and hostPresent_ is untouched, so a following Plug can power the
// board on without a new connection.
void BoardEngine::Unplug(qint64 now)
{
    now_ = now;
    FlushStray();
    Log(QStringLiteral("unplug"));
    unplugged_ = true;
    PowerOff();
}

// Plays either a new board, whose flash is erased and saved, or with `back` the same one returning
// with its flash kept. The fault plan is replaced in both cases, so an empty list leaves no
// faults, not even those from the start settings.
void BoardEngine::Plug(qint64 now, const QList<Fault>& faults, bool back)
{
    now_ = now;
    QStringList specs;
    faults_ = FaultPlan();
    for (const Fault& f : faults) {
        faults_.Add(f);
        specs << f.spec;
    }
    if (!back) {
        flash_.EraseAll();
        SaveFlash();
    }
    unplugged_ = false;
    QJsonObject fields{{QStringLiteral("faults"), QJsonArray::fromStringList(specs)}};
    if (back) {
        fields.insert(QStringLiteral("back"), true);
    }
    if (settings_.bootMs > 0) {
        fields.insert(QStringLiteral("bootMs"), settings_.bootMs);
    }
    Log(QStringLiteral("plug"), fields);
    // Without a host the board stays off, and HostConnected powers it on, now that unplugged_ is
    // false.
    if (hostPresent_) {
        muted_ = false;
        PowerOn(settings_.start);
    }
}

// Parses the whole line before touching the board, so a bad word leaves its state, faults and boot
// time as they were. A blank line is accepted and does nothing, while "unplug" followed by further
// words is an error.
bool BoardEngine::Control(qint64 now, const QString& line, QString* error)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return true;
    }
    if (words.first() == QLatin1String("unplug") && words.size() == 1) {
        Unplug(now);
        return true;
    }
    const bool back = words.first() == QLatin1String("back");
    if (words.first() != QLatin1String("plug") && !back) {
        *error = QStringLiteral("control \"%1\": expected \"unplug\", \"plug [boot=MS] [FAULT ...]\" or \"back [boot=MS] [FAULT ...]\"").arg(line);
        return false;
    }
    QList<Fault> faults;
    int bootMs = commandLineBootMs_;  // each board its own: the command line's unless it says
    for (int i = 1; i < words.size(); ++i) {
        if (words.at(i).startsWith(QLatin1String("boot="))) {
            bool ok = false;
            bootMs = words.at(i).mid(5).toInt(&ok);
            if (!ok || bootMs < 0 || bootMs > 600000) {
                *error = QStringLiteral("control \"%1\": boot=MS, MS from 0 to 600000").arg(line);
                return false;
            }
            continue;
        }
        Fault f;
        if (!Fault::Parse(words.at(i), &f, error)) {
            return false;
        }
        faults.append(f);
    }
    // After "back boot=1500" the boot time is 1500, and a later plain "plug" returns to the
    // command line's value.
    settings_.bootMs = bootMs;
    Plug(now, faults, back);
    return true;
}

// The station frame a board sends to be located: magic, length 12, command 0, station, 0, CRC.
void BoardEngine::SendBeacon()
{
    // When the host has spoken, the timer still pending ends here and sets no new one.
    if (!beaconing_) {
        return;
    }
    const Fault* fault = Hit(QStringLiteral("beacon"));
    QByteArray payload(2, '\0');
    payload[0] = static_cast<char>(settings_.beaconStation);
    QByteArray frame = BuildFrame(settings_.magic, 0, payload);
    if (fault && fault->kind == FaultKind::BadCrc) {
        // Flipping every bit of the last byte guarantees a wrong checksum, for example 0x3C
        // becomes 0xC3.
        frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xFF);
    }
    Respond(QStringLiteral("beacon"), fault, frame);
    if (settings_.beaconIntervalMs > 0) {
        After(settings_.beaconIntervalMs, [this] { SendBeacon(); });
    }
}

void BoardEngine::Feed(qint64 now, const QByteArray& bytes)
{
    now_ = now;
    if (phase_ == Phase::Off || bytes.isEmpty()) {
        return;
    }
    // Comes before the boot hold check, so even bytes that are then dropped end the beacon.
    if (beaconing_) {
        beaconing_ = false;  // the host has spoken: the board is found
        Log(QStringLiteral("beacon-end"));
    }
    if (now_ < holdUntil_) {
        Log(QStringLiteral("dropped"), QJsonObject{{QStringLiteral("bytes"), bytes.size()},
                                                   {QStringLiteral("hex"), HexText(bytes, 24)}});
        return;
    }
    // Echoing before Process puts the echo on the line ahead of any answer these bytes cause.
    if (settings_.echo && phase_ != Phase::Dfu) {
        Send(bytes);
    }
    rx_.append(bytes);
    Process();
}

void BoardEngine::Tick(qint64 now)
{
    now_ = now;
    scheduler_.RunDue(now);
    // Needed even when no timer ran, because bytes may still be queued in rx_ when a hold runs
    // out.
    Process();
}

void BoardEngine::Process()
{
    // A nested call would find the bytes of the current step still at the front of rx_ and handle
    // them twice, since they are removed only after Step returns.
    if (processing_) {
        return;
    }
    processing_ = true;
    while (!rx_.isEmpty() && !busy_ && !answerLate_ && phase_ != Phase::Off && now_ >= holdUntil_) {
        const int used = Step();
        // Zero means that the bytes so far are incomplete; they stay queued until Feed appends
        // more.
        if (used <= 0) {
            break;
        }
        rx_.remove(0, used);
    }
    processing_ = false;
}

int BoardEngine::Step()
{
    switch (phase_) {
    case Phase::Application:
        return StepApplication();
    case Phase::Boot:
        return StepFrames();
    case Phase::Loader:
    case Phase::Agent: {
        if (receiver_.Active()) {
            const int used = receiver_.Consume(rx_);
            // A negative result means the transfer does not claim these bytes, so they are offered
            // to the sender and then read as frames. That is how a handshake can still reach the
            // board during a transfer. Zero counts as claimed and waits for more input.
            if (used >= 0) {
                return used;
            }
        }
        if (sender_.Active()) {
            const int used = sender_.Consume(rx_);
            if (used >= 0) {
                return used;
            }
        }
        return StepFrames();
    }
    case Phase::Off:
    case Phase::Dfu:
        break;
    }
    // In Dfu the serial input is discarded whole.
    return rx_.size();
}

// The application ignores everything until the chip's AT reset text arrives, then reboots into ROM.
int BoardEngine::StepApplication()
{
    const QByteArray text = settings_.atResetText;
    const QByteArray seen = atWindow_ + rx_;
    const int at = seen.indexOf(text);
    if (at < 0) {
        // Keeps one byte less than the text, enough to find a match split across two reads but
        // never a complete one.
        atWindow_ = seen.right(text.size() - 1);
        return rx_.size();
    }
    // Converts the match end from `seen` to a count in rx_. With a 6-byte text, 5 bytes in the
    // window and a match at 2, 2 + 6 - 5 = 3 bytes of rx_ are used, and what follows them is left
    // for the Boot phase.
    const int usedOfRx = at + text.size() - atWindow_.size();
    atWindow_.clear();
    Log(QStringLiteral("at-reset"), QJsonObject{{QStringLiteral("text"), QString::fromLatin1(text)}});
    EnterPhase(Phase::Boot);
    return qMax(1, usedOfRx);
}

int BoardEngine::StepFrames()
{
    const FrameScan scan = ScanFrameAt(rx_, settings_.magic);
    switch (scan.kind) {
    case FrameScan::NeedMore:
        return 0;
    case FrameScan::NotAFrame:
        OnLooseByte(static_cast<uint8_t>(rx_[0]));
        return 1;
    case FrameScan::BadLength:
        FlushStray();
        ProtocolError(QStringLiteral("frame length %1 outside 12..64: %2").arg(ReadLe16(rx_, 4)).arg(HexText(rx_, 16)));
        // Only one byte is dropped, since a damaged length or checksum says nothing reliable about
        // where the next frame starts. A frame under a foreign magic is skipped whole.
        return 1;
    case FrameScan::BadCrc:
        FlushStray();
        ProtocolError(QStringLiteral("frame CRC mismatch: %1").arg(HexText(rx_.left(ReadLe16(rx_, 4)))));
        return 1;
    case FrameScan::ForeignMagic:
        FlushStray();
        ProtocolError(QStringLiteral("frame under magic 0x%1, this board answers 0x%2: %3")
                          .arg(ReadLe32(rx_, 0), 8, 16, QLatin1Char('0'))
                          .arg(settings_.magic, 8, 16, QLatin1Char('0'))
                          .arg(HexText(scan.frame.bytes)));
        return scan.consumed;
    case FrameScan::Found:
        FlushStray();
        OnFrame(scan.frame);
        return scan.consumed;
    }
    return 1;
}

void BoardEngine::OnLooseByte(uint8_t byte)
{
    // A console prints its prompt for every break, not only the first: the host may have missed it.
    if (byte == 0x03 && (phase_ == Phase::Boot || phase_ == Phase::Agent) && settings_.console) {
        FlushStray();
        OnConsoleBreak();
        return;
    }
    if (IsFiller(byte)) {
        return;
    }
    stray_.append(static_cast<char>(byte));
    // Caps one journal entry at 64 bytes; shorter runs are written when a frame, a console break,
    // an unplug or a disconnect flushes them.
    if (stray_.size() >= 64) {
        FlushStray();
    }
}

void BoardEngine::FlushStray()
{
    if (!stray_.isEmpty()) {
        Log(QStringLiteral("stray"), QJsonObject{{QStringLiteral("hex"), HexText(stray_)}});
        stray_.clear();
    }
}

void BoardEngine::OnFrame(const Frame& frame)
{
    Log(QStringLiteral("frame"), QJsonObject{{QStringLiteral("phase"), PhaseName()},
                                             {QStringLiteral("cmd"), CommandText(frame.command)},
                                             {QStringLiteral("len"), frame.length()},
                                             {QStringLiteral("hex"), HexText(frame.bytes)}});
    // Handshakes work in each phase that reads frames, other commands only in the agent. Elsewhere
    // those are journaled and get no answer.
    if (IsHandshakeCommand(frame.command)) {
        OnHandshake(frame);
    } else if (phase_ == Phase::Agent) {
        OnAgentCommand(frame);
    }
}

// Every handshake gets the boot banner and the reply, in whichever phase it finds the board: the
// host keeps sending it until it has seen the reply, a station confirms its board with it, and a
// host that reopened the port may find the board still in its loader or agent.
void BoardEngine::OnHandshake(const Frame& frame)
{
    if (!HasLength(frame, 18)) {
        return;
    }
    const LineSettings requested = RequestedSettings(frame);
    const Fault* fault = Hit(QStringLiteral("hs"));
    QByteArray answer = fault && fault->kind == FaultKind::BareHandshake ? QByteArray() : kBootBanner;
    answer += ReplyFor(fault, settings_.product);
    const bool rom = frame.command == cmd::kRomHandshake;
    // The answer may go out later from a timer, when `frame` no longer exists, so the callback
    // takes copies of the settings and the command kind. Settings and phase change only after the
    // answer has been sent, and a rejecting fault leaves both as they were.
    Respond(QStringLiteral("hs"), fault, answer, [this, fault, requested, rom] {
        if (fault && fault->Rejects()) {
            return;
        }
        AdoptSettings(requested, CommandText(rom ? cmd::kRomHandshake : cmd::kFlashHandshake));
        if (rom && phase_ == Phase::Loader && receiver_.AwaitingFirstBlock()) {
            return;  // already asking for the loader
        }
        // Running transfers are stopped before the phase changes, so that they cannot claim bytes
        // meant for the new one. A flash handshake in the agent phase therefore also ends a
        // transfer.
        AbortTransfers(QStringLiteral("handshake"));
        if (rom) {
            EnterPhase(Phase::Loader);
            StartLoaderReception();
        } else if (phase_ != Phase::Agent) {
            EnterPhase(Phase::Agent);
        }
    });
}

void BoardEngine::OnConsoleBreak()
{
    // Shares the "hs" point with frame handshakes, so both advance the same count. Unlike a
    // handshake, a break adopts no line settings and aborts no transfer.
    const Fault* fault = Hit(QStringLiteral("hs"));
    Log(QStringLiteral("console"));
    Respond(QStringLiteral("hs"), fault, kConsolePrompt, [this, fault] {
        if (!(fault && fault->Rejects()) && phase_ != Phase::Agent) {
            EnterPhase(Phase::Agent);
        }
    });
}

void BoardEngine::StartLoaderReception()
{
    // The host's settings are checked at block 0, by which time it should have switched to those
    // adopted from its handshake.
    receiver_.Begin(
        QStringLiteral("loader"), [this](const YmodemReceiver::Received&) { CheckHostSettings(QStringLiteral("loader block 0")); },
        [this](const YmodemReceiver::Received& received) { FinishLoader(received); });
}

void BoardEngine::FinishLoader(const YmodemReceiver::Received& received)
{
    // An empty batch, a missing or zero size, or a different byte count all fail: 3072 bytes for
    // an announced 4096 give a length mismatch refusal and send the board back to Boot. The data
    // is journaled and saved either way.
    const bool ok = !received.emptyBatch && received.announcedSize && *received.announcedSize > 0 &&
                    static_cast<uint64_t>(received.data.size()) == *received.announcedSize;
    if (!ok) {
        ProtocolError(QStringLiteral("loader transfer incomplete: %1 bytes for announced \"%2\"")
                          .arg(received.data.size())
                          .arg(QString::fromLatin1(received.sizeText)));
    }
    LogReceivedFile(QStringLiteral("loader"), received, ok);
    SaveRamImage(received.name, received.data, QStringLiteral("loader.bin"));
    RunBusy(settings_.writeMs, [this, ok] {
        const Fault* fault = Hit(QStringLiteral("end"));
        Respond(QStringLiteral("end"), fault, ReplyFor(fault, ok ? 0 : refusal::kLengthMismatch, ok),
                [this, ok, fault] {
                    const bool accepted = ok && !(fault && fault->Rejects());
                    EnterPhase(accepted ? Phase::Agent : Phase::Boot);
                });
    });
}

void BoardEngine::Send(const QByteArray& bytes)
{
    if (!muted_ && !bytes.isEmpty()) {
        link_.Send(bytes);
    }
}

void BoardEngine::Emit(const QString& where, const QByteArray& bytes)
{
    // Muted answers are not journaled, so "answer" entries show only what was handed to the line.
    if (IsReplyPoint(where) && !muted_) {
        Log(QStringLiteral("answer"), QJsonObject{{QStringLiteral("where"), where}, {QStringLiteral("hex"), HexText(bytes)}});
    }
    Send(bytes);
}

const Fault* BoardEngine::Hit(const QString& where)
{
    const Fault* fault = faults_.Hit(where);
    if (fault) {
        Log(QStringLiteral("fault"), QJsonObject{{QStringLiteral("spec"), fault->spec}, {QStringLiteral("where"), where}});
    }
    return fault;
}

// The fault is passed in, not looked up here, because each Hit counts an arrival and the caller
// needs the fault earlier to build the bytes. `then` also runs after a NAK or a refusal, so
// callbacks test Rejects() themselves.
void BoardEngine::Respond(const QString& where, const Fault* fault, const QByteArray& bytes, std::function<void()> then)
{
    if (fault) {
        switch (fault->kind) {
        case FaultKind::Silent:
            muted_ = true;
            break;
        case FaultKind::Disconnect:
            // Muting keeps later output off the line while the cut is pending. HostConnected and
            // Plug lift it again.
            muted_ = true;
            link_.Disconnect();
            return;
        case FaultKind::Stall:
        case FaultKind::Slow: {
            const int ms = fault->NumberArg(-1);
            // Input arriving during this hold is lost in Feed. With now_ at 5000 and an argument
            // of 300 the answer goes out at 5300; without an argument the hold has no end, no
            // timer is set and `then` is dropped.
            holdUntil_ = ms < 0 ? kForever : now_ + ms;
            if (ms >= 0) {
                After(ms, [this, where, bytes, then] {
                    holdUntil_ = 0;
                    Emit(where, bytes);
                    if (then) {
                        then();
                    }
                    Process();
                });
            }
            return;
        }
        case FaultKind::Late:
            // Unlike a stall, this only pauses Process: Feed keeps queueing, and the bytes are
            // handled once the late answer is out.
            answerLate_ = true;
            After(fault->NumberArg(0), [this, where, bytes, then] {
                answerLate_ = false;
                Emit(where, bytes);
                if (then) {
                    then();
                }
                Process();
            });
            return;
        case FaultKind::Nak:
            Emit(where, QByteArray(1, kNak));
            break;
        case FaultKind::Dup:
            Emit(where, bytes + bytes);
            break;
        case FaultKind::Garbage:
            Emit(where, fault->arg + bytes);
            break;
        default:
            Emit(where, bytes);
            break;
        }
    } else {
        Emit(where, bytes);
    }
    if (then) {
        then();
    }
}

int BoardEngine::After(int delayMs, std::function<void()> action)
{
    // The delay counts from now_, the time of the current call, so actions set within one Tick
    // share the same base.
    return scheduler_.After(now_, delayMs, std::move(action));
}

void BoardEngine::ProtocolError(const QString& what)
{
    // Only counts and journals; the caller decides whether the board carries on.
    ++protocolErrors_;
    Log(QStringLiteral("error"), QJsonObject{{QStringLiteral("what"), what}});
}

void BoardEngine::Log(const QString& event, const QJsonObject& fields)
{
    journal_.Write(now_, event, fields);
}

QByteArray BoardEngine::ReplyFor(const Fault* fault, uint8_t code, bool accepted) const
{
    uint8_t status = accepted ? kStatusAccepted : kStatusRefused;
    if (fault && fault->kind == FaultKind::Refuse) {
        // Overrides an accepted result too, with the fault's own code or the generic one. Status0
        // changes just the status and keeps the code.
        status = kStatusRefused;
        code = static_cast<uint8_t>(fault->NumberArg(refusal::kGeneric));
    } else if (fault && fault->kind == FaultKind::Status0) {
        status = 0;
    }
    QByteArray reply = BuildReply(settings_.magic, status, code);
    // Done last, on the finished reply, so that the checksum alone is wrong.
    if (fault && fault->kind == FaultKind::BadCrc) {
        reply[kReplyLength - 1] = static_cast<char>(reply[kReplyLength - 1] ^ 0xFF);
    }
    return reply;
}

LineSettings BoardEngine::RequestedSettings(const Frame& frame)
{
    const LineSettings requested = LineSettings::FromFramePayload(frame.payload());
    const QString problem = requested.Problem();
    // Settings the board cannot agree with are reported but still returned, and the handshake goes
    // on with them.
    if (!problem.isEmpty()) {
        ProtocolError(QStringLiteral("%1 asks for %2").arg(CommandText(frame.command), problem));
    }
    return requested;
}

void BoardEngine::AdoptSettings(const LineSettings& settings, const QString& from)
{
    expected_ = settings;
    QJsonObject fields = settings.ToJson();
    fields.insert(QStringLiteral("from"), from);
    Log(QStringLiteral("settings"), fields);
}

void BoardEngine::CheckHostSettings(const QString& when)
{
    if (!settings_.strictBaud) {
        return;
    }
    // A line that cannot show the host's settings, such as TCP, is skipped and not counted as a
    // mismatch.
    const std::optional<LineSettings> host = link_.HostLineSettings();
    if (!host) {
        return;
    }
    const QString mismatch = VisibleMismatch(expected_, *host);
    if (!mismatch.isEmpty()) {
        ProtocolError(QStringLiteral("%1: %2").arg(when, mismatch));
    }
}

void BoardEngine::RunBusy(int delayMs, std::function<void()> action)
{
    // Without a delay the action runs inside the current step, and the loop in Process simply
    // continues afterwards.
    if (delayMs <= 0) {
        action();
        return;
    }
    busy_ = true;
    After(delayMs, [this, action] {
        // Cleared before the action, which may itself start another busy period. Process follows
        // the action so that bytes queued meanwhile meet the new phase.
        busy_ = false;
        action();
        Process();
    });
}

void BoardEngine::LogReceivedFile(const QString& target, const YmodemReceiver::Received& received, bool ok,
                                  QJsonObject extra)
{
    QJsonArray sizes;
    for (int s : received.blockSizes) {
        sizes.append(s);
    }
    // insert replaces an existing key, so these fields win over equally named ones in `extra`.
    extra.insert(QStringLiteral("target"), target);
    extra.insert(QStringLiteral("name"), QString::fromLatin1(received.name));
    extra.insert(QStringLiteral("sizeText"), QString::fromLatin1(received.sizeText));
    extra.insert(QStringLiteral("received"), received.data.size());
    extra.insert(QStringLiteral("blocks"), received.blocks);
    extra.insert(QStringLiteral("blockSizes"), sizes);
    extra.insert(QStringLiteral("sha256"),
                 QString::fromLatin1(QCryptographicHash::hash(received.data, QCryptographicHash::Sha256).toHex()));
    extra.insert(QStringLiteral("ok"), ok);
    Log(QStringLiteral("file"), extra);
}

void BoardEngine::SaveRamImage(const QByteArray& name, const QByteArray& data, const QString& fallback)
{
    if (settings_.ramDir.isEmpty()) {
        return;
    }
    // Names come from the host: keep only a plain file name inside the folder.
    QString safe = QFileInfo(QString::fromLatin1(name)).fileName();
    for (QChar& c : safe) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-'))) {
            c = QLatin1Char('_');
        }
    }
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.'))) {
        safe = fallback;
    }
    // QSaveFile puts the target in place only at commit, so a failed write leaves an earlier image
    // intact.
    QSaveFile file(QDir(settings_.ramDir).filePath(safe));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        Log(QStringLiteral("io-error"), QJsonObject{{QStringLiteral("what"), file.errorString()},
                                                    {QStringLiteral("file"), file.fileName()}});
        return;
    }
    Log(QStringLiteral("saved"), QJsonObject{{QStringLiteral("file"), file.fileName()}});
}

void BoardEngine::SaveFlash()
{
    QString error;
    if (!flash_.Save(&error)) {
        // A failed save is journaled without raising the protocol error count, and the board runs
        // on.
        Log(QStringLiteral("io-error"), QJsonObject{{QStringLiteral("what"), error}});
    }
}

}  // namespace boardsim
