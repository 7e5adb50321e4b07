/*
 * Simulates a burn library in process: opens give out made-up handles, and each handle leads to a
 * session tied to one simulated board. Calls on a handle go mostly through Run, which finds the
 * session, applies the bench's faults, lets the board do the work and journals the outcome. The
 * maps of sessions, retired handles and boards and the link settings are shared under one mutex,
 * which is released before a board is called to work or record. Install puts the library in
 * service together with its COM ports, and Remove takes both back before destroying it.
 */
#include "sim/simburnlib.h"

#include "platform/commap.h"
#include "sim/simburnkinds.h"
#include "sim/simburnsession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace platform::sim {

namespace {

// Handshake time in milliseconds for a session whose board section gives no
// "handshake_default_ms"; SetHandshakeTimeout can change it later for that session.
constexpr int kDefaultHandshakeMs = 30000;
// How long a "deaf" fault blocks when it carries no argument: 60000 ms, one minute.
constexpr int kDeafDefaultMs = 60000;

quintptr HandleId(BurnHandle handle)
{
    return reinterpret_cast<quintptr>(handle);
}

QString HandleText(BurnHandle handle)
{
    return QStringLiteral("0x") + QString::number(HandleId(handle), 16);
}

// A short label for the calling thread, at most five digits, so that journal entries show which
// calls shared a thread. It is a hash cut by the remainder, so equal labels do not prove that the
// threads are the same.
QString ThreadText()
{
    return QString::number(static_cast<qulonglong>(std::hash<std::thread::id>()(std::this_thread::get_id())) % 100000);
}

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

SimBurnLibrary::SimBurnLibrary() = default;

// Ends the waits of sessions still open when the library goes. The map is swapped out under the
// lock, so Find already answers null for those handles while they are cancelled, and Cancel runs
// without the mutex held.
SimBurnLibrary::~SimBurnLibrary()
{
    std::map<quintptr, std::shared_ptr<SimBurnSession>> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open.swap(sessions_);
    }
    for (auto& entry : open) {
        entry.second->Cancel();
    }
}

// Makes a board for each section of a burn-library type and passes over the sections of other
// services. The first bad section stops the loop with its reason in `error`; boards added before
// it stay in this library, so the caller has to drop the library as a whole, as
// InstallSimBurnLibrary does.
bool SimBurnLibrary::AddBoards(const Bench& bench, QString& error)
{
    const QStringList types = SimBurnBoardTypes();
    for (const BenchBoard& section : bench.boards) {
        if (!types.contains(section.type)) {
            continue;
        }
        std::unique_ptr<SimBurnBoard> board = MakeSimBurnBoard(section, error);
        if (!board) {
            return false;
        }
        AddBoard(std::move(board));
    }
    return true;
}

void SimBurnLibrary::AddBoard(std::unique_ptr<SimBurnBoard> board)
{
    std::lock_guard<std::mutex> lock(mutex_);
    boards_.push_back(std::move(board));
}

// The pointer stays owned by the library and is good as long as the library lives. With two boards
// of one name, the one added first is found.
SimBurnBoard* SimBurnLibrary::Board(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& board : boards_) {
        if (board->Name() == name) {
            return board.get();
        }
    }
    return nullptr;
}

// A snapshot of the pointers, taken so that callers can loop over the boards and call them without
// holding mutex_. It locks the mutex itself, and std::mutex is not recursive, so it must not be
// called with mutex_ held.
QList<SimBurnBoard*> SimBurnLibrary::Boards() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QList<SimBurnBoard*> list;
    for (const auto& board : boards_) {
        list.append(board.get());
    }
    return list;
}

int SimBurnLibrary::OpenHandleCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(sessions_.size());
}

int SimBurnLibrary::MisuseCount() const
{
    return misuse_;
}

SimLinkSettings SimBurnLibrary::LinkSettings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return linkSettings_;
}

// A text that is the same for the same board, whichever process asks, so that users of one board
// can recognise each other. A mirrored board is named by its mirror file, which processes can
// share; a board without one is named by its address and the process id, which no other running
// process repeats. A port that matches no board falls to the base class.
QString SimBurnLibrary::PortIdentity(const QString& portName) const
{
    SimOpenRequest request;
    request.kind = SimOpenRequest::Kind::Serial;
    request.portName = portName;
    for (SimBurnBoard* board : Boards()) {
        if (!board->Matches(request)) {
            continue;
        }
        const QString mirror = board->Flash().MirrorPath();
        if (mirror.isEmpty()) {
            // Nothing outside this process reaches a board without a mirror.
            return QStringLiteral("simulated board %1 of process %2")
                .arg(reinterpret_cast<quintptr>(board))
                .arg(QCoreApplication::applicationPid());
        }
        // The file may not be there yet: its folder names it the same way in every process.
        const QFileInfo file(mirror);
        // canonicalFilePath resolves links, so two routes to one folder give one identity. It
        // returns an empty text for a folder that does not exist, and then the plain absolute path
        // of the file is used.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        return QStringLiteral("simulated board:") +
               (folder.isEmpty() ? file.absoluteFilePath() : QDir(folder).filePath(file.fileName()));
    }
    return IBurnLibrary::PortIdentity(portName);
}

// The COM numbers of the boards that have one, for the port lists. A section without "com", or
// with a number below 1, adds nothing.
QList<int> SimBurnLibrary::ComNumbers() const
{
    const QString key = QStringLiteral("com");
    QList<int> numbers;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<SimBurnBoard>& board : boards_) {
        const qint64 number = board->Bench().Has(key) ? board->Bench().Number(key, 0) : 0;
        // The upper bound is checked before the cast, since a 64-bit number beyond int would
        // change its value when narrowed and list a wrong port.
        if (number >= 1 && number <= std::numeric_limits<int>::max()) {
            numbers.append(static_cast<int>(number));
        }
    }
    return numbers;
}

// ---- Texts ------------------------------------------------------------------------------------------

SimSpec SimBurnLibrary::DecodeSpec(const char* text)
{
    // A null pointer and an empty text stay distinct: null leaves `present` false with no fields,
    // while "" gives `present` true and one empty field. Empty parts are kept, so "a||b" has three
    // fields and the positions after a gap do not shift.
    SimSpec spec;
    if (text == nullptr) {
        return spec;
    }
    spec.present = true;
    spec.raw = QByteArray(text);
    // Decoding must come before the split: the second byte of a GBK character can be 0x7C, the
    // code of '|', and splitting the raw bytes would cut such a character in two. Latin-1 stands
    // in when Qt has no GBK codec. The lookup runs once for the process.
    static QTextCodec* const gbk = QTextCodec::codecForName("GBK");
    spec.text = gbk != nullptr ? gbk->toUnicode(spec.raw) : QString::fromLatin1(spec.raw);
    spec.fields = spec.text.split(QLatin1Char('|'));
    return spec;
}

// For texts that are not file paths, such as port names, USB serials and host addresses. A null
// pointer becomes a null QString, not an error.
QString SimBurnLibrary::DecodeLatin1(const char* text)
{
    return text == nullptr ? QString() : QString::fromLatin1(text);
}

// ---- Plumbing ---------------------------------------------------------------------------------------

std::shared_ptr<SimBurnSession> SimBurnLibrary::Find(BurnHandle handle) const
{
    // The shared pointer is copied under the lock, so the session outlives a DestroyDevice on
    // another thread while the caller is still using it.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(HandleId(handle));
    return it == sessions_.end() ? nullptr : it->second;
}

// Counts and journals a call on a handle that is not open. A handle that was destroyed earlier
// still leads to its board through retired_, so the entry lands in that board's journal; a handle
// that was never given out belongs to no board and is entered in the journals of all.
void SimBurnLibrary::Misuse(BurnHandle handle, const QString& op)
{
    ++misuse_;
    SimBurnBoard* board = nullptr;
    {
        // The lock covers the lookup only: RecordOnAll below takes the same mutex through
        // Boards(), and holding it here would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = retired_.find(HandleId(handle));
        if (it != retired_.end()) {
            board = it->second;
        }
    }
    const QJsonObject fields{{QStringLiteral("op"), op}, {QStringLiteral("handle"), HandleText(handle)},
                             {QStringLiteral("thread"), ThreadText()}};
    if (board != nullptr) {
        board->Record(QStringLiteral("misuse"), fields);
    } else {
        RecordOnAll(QStringLiteral("misuse"), fields);
    }
}

// Locks mutex_ through Boards(), so callers must have released it. The setters below close their
// lock scope before they journal for this reason.
void SimBurnLibrary::RecordOnAll(const QString& event, const QJsonObject& fields)
{
    for (SimBurnBoard* board : Boards()) {
        board->Record(event, fields);
    }
}

// The common path of a call on a handle: find the session, wait if the board was taken away, count
// the call, apply the faults, run `body`, flush the callbacks and journal. The faults go in a
// fixed order: unplug, stall, deaf, then fail in place of the body. Wait::Transfer marks calls
// that talk to the board; they alone wait for an absent board, stop on a cancelled session and log
// the "#" line. Wait::Setting calls skip all three. An unknown handle gives 0 and counts as
// misuse.
int SimBurnLibrary::Run(BurnHandle handle, const QString& op, QJsonObject args, Wait wait,
                        const std::function<int(SimBurnSession&)>& body)
{
    const std::shared_ptr<SimBurnSession> session = Find(handle);
    if (!session) {
        Misuse(handle, op);
        return 0;
    }
    SimBurnBoard& board = session->Board();
    const qint64 started = SimBurnSession::NowMs();
    // A call made while the place is empty (the board taken out) talks to no board: it waits for one,
    // and only a fresh board put in meanwhile makes it that board's call. So a board's faults and counts
    // start with its own first call, never with one made before it was there.
    if (wait == Wait::Transfer && board.Away() && !board.Unplugged() && !board.AwaitBoard(*session, op)) {
        // The call ends uncounted, so this entry has "away" and no "call" number. If a fresh board
        // arrives during the wait, AwaitBoard returns true and the code goes on to the count
        // below, which then starts from that board's own faults.
        callbacks_.Flush();
        args.insert(QStringLiteral("handle"), HandleText(handle));
        args.insert(QStringLiteral("result"), 0);
        args.insert(QStringLiteral("took_ms"), SimBurnSession::NowMs() - started);
        args.insert(QStringLiteral("thread"), ThreadText());
        args.insert(QStringLiteral("away"), true);
        if (session->Cancelled()) {
            args.insert(QStringLiteral("cancelled"), true);
        }
        board.Record(op, args);
        return 0;
    }
    // The number is per operation and starts at 1. It is taken before the faults are looked up,
    // since a fault names the call it strikes: one set for the second EraseFlash lets the first
    // through, whatever other operations ran between them.
    const int number = board.CountCall(op);
    session->SetCall(op, number);
    QString fault;
    int result = 0;
    // Unplugged() is asked first, so "port-gone" is journaled once, at the call that pulls the
    // port. From here on the checks below see an unplugged board, and neither stall nor deaf
    // delays the call.
    if (!board.Unplugged() && board.FaultAt(QStringLiteral("unplug"), op, number)) {
        fault = QStringLiteral("unplug");
        board.Unplug();
        board.Record(QStringLiteral("port-gone"), QJsonObject{{QStringLiteral("op"), op}});
    }
    if (const std::optional<BenchFault> stall =
            board.Unplugged() ? std::nullopt : board.FaultAt(QStringLiteral("stall"), op, number)) {
        // Stall and deaf can both strike one call; both waits then run, and the journal names the
        // later one. A "fail" further down replaces either name in the same way.
        fault = QStringLiteral("stall");
        // Unlike deaf, this waits through the session. Without an argument it passes -1 instead of
        // a length; "500" passes 500 ms.
        session->Sleep(stall->argument.isEmpty() ? -1 : stall->argument.toInt());
    }
    if (const std::optional<BenchFault> deaf =
            board.Unplugged() ? std::nullopt : board.FaultAt(QStringLiteral("deaf"), op, number)) {
        // A library that does not let go: Cancel does not end this wait.
        fault = QStringLiteral("deaf");
        // The plain thread sleep knows nothing of the session, which is what makes Cancel useless
        // here. An argument that is no number reads as 0 and does not wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(deaf->argument.isEmpty() ? kDeafDefaultMs : deaf->argument.toInt()));
    }
    if (board.Unplugged()) {
        // The port is gone: the library finds out at the first write and says so.
        session->Log(QByteArrayLiteral("The port is gone."), QByteArrayLiteral("port gone"));
        result = 0;
    } else if (wait == Wait::Transfer && session->Cancelled()) {
        // The cancel may have come before this call or during a stall or deaf wait above. The body
        // is not run, so the board's operation does not start, and the entry below carries
        // "cancelled".
        result = 0;
    } else if (board.FaultAt(QStringLiteral("fail"), op, number)) {
        fault = QStringLiteral("fail");
        // A board that refuses a transfer has answered first: the refusal comes after the handshake
        // (or the handshake runs out, and the call fails for that).
        if (wait != Wait::Transfer || board.AwaitBoard(*session, op)) {
            session->Log(QByteArrayLiteral("Operation failed: ") + op.toLatin1(), QByteArrayLiteral("injected failure"));
        }
        result = 0;
    } else {
        if (wait == Wait::Transfer) {
            // The real library keeps its log alive with bare "#" lines; callers must skip them.
            session->Log(QByteArrayLiteral("#"), QByteArrayLiteral("#"));
        }
        // The body runs on the caller's thread and ends before Run returns. That is why the
        // operations below can capture their decoded specs and parameters by reference.
        result = body(*session);
    }
    // Flushed before the entry is written and the result returned, so "took_ms" includes the time
    // the flush takes.
    callbacks_.Flush();
    args.insert(QStringLiteral("handle"), HandleText(handle));
    args.insert(QStringLiteral("call"), number);
    args.insert(QStringLiteral("result"), result);
    args.insert(QStringLiteral("took_ms"), SimBurnSession::NowMs() - started);
    args.insert(QStringLiteral("thread"), ThreadText());
    // Asked again after the work, so a cancel that came while the body ran is journaled too,
    // together with whatever result the body gave.
    if (session->Cancelled()) {
        args.insert(QStringLiteral("cancelled"), true);
    }
    if (!fault.isEmpty()) {
        args.insert(QStringLiteral("fault"), fault);
    }
    board.Record(op, args);
    return result;
}

// The common path of the four opens: copy the settings in force, pick a board, apply its faults,
// make the session, then let the board answer. Null means failure. The order of the checks decides
// what is counted: an open on an unplugged port takes no call number, while one that meets a busy
// board does. Only the unplug and fail faults are applied here.
BurnHandle SimBurnLibrary::Open(SimOpenRequest request, const QString& op, QJsonObject args)
{
    // The chip code and the link settings are copied into the request, so setters called later
    // affect the next open and not the session made here.
    request.chipCode = chipCode_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request.link = linkSettings_;
        // Only the flags are cleared; the paths stay as last set. It happens before a board is
        // looked for, so a debugger open that finds none uses the settings up as well.
        if (request.kind == SimOpenRequest::Kind::Jtag) {
            // The file settings serve one debugger open each.
            linkSettings_.checkSumFileSet = false;
            linkSettings_.openocdParamFileSet = false;
        }
    }
    SimBurnBoard* board = nullptr;
    // The boards are asked in the order they were added and the first match wins, so with two
    // sections on one port the later one is not reached.
    for (SimBurnBoard* candidate : Boards()) {
        if (candidate->Matches(request)) {
            board = candidate;
            break;
        }
    }
    if (board == nullptr) {
        // With no board there is no journal to write to, so a warning in the program's log is the
        // only trace. For USB and debugger opens the port name in it is empty.
        qWarning().noquote() << "simulated burn library:" << op << "finds no board for" << request.portName;
        return nullptr;
    }
    // Checked before CountCall: attempts on a port that is gone do not use up the call numbers
    // that faults refer to.
    if (board->Unplugged()) {
        board->Record(QStringLiteral("refused"), QJsonObject{{QStringLiteral("op"), op},
                                                             {QStringLiteral("reason"), QStringLiteral("port gone")}});
        return nullptr;  // a port that was pulled out cannot be opened
    }
    // Counted under the name of the open, so OpenSerialPort and OpenUsb on one board have separate
    // numbers.
    const int number = board->CountCall(op);
    args.insert(QStringLiteral("call"), number);
    args.insert(QStringLiteral("chip_code"), request.chipCode);
    args.insert(QStringLiteral("thread"), ThreadText());
    if (board->FaultAt(QStringLiteral("unplug"), op, number)) {
        board->Unplug();
        board->Record(QStringLiteral("port-gone"), QJsonObject{{QStringLiteral("op"), op}});
        args.insert(QStringLiteral("result"), 0);
        args.insert(QStringLiteral("fault"), QStringLiteral("unplug"));
        board->Record(op, args);
        return nullptr;
    }
    if (board->FaultAt(QStringLiteral("fail"), op, number)) {
        args.insert(QStringLiteral("result"), 0);
        args.insert(QStringLiteral("fault"), QStringLiteral("fail"));
        board->Record(op, args);
        return nullptr;
    }
    // A board serves one session at a time. A second open fails with "busy" in the journal until
    // DestroyDevice, or a failed AwaitOpen, detaches the first.
    if (board->OpenSession()) {
        args.insert(QStringLiteral("result"), 0);
        args.insert(QStringLiteral("busy"), true);
        board->Record(op, args);
        return nullptr;
    }
    const int handshakeMs = static_cast<int>(board->Bench().Number(QStringLiteral("handshake_default_ms"),
                                                                   kDefaultHandshakeMs));
    std::shared_ptr<SimBurnSession> session;
    BurnHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handles are made-up numbers that are not dereferenced here, only compared as map keys.
        // Each session takes the next one, 0x10 higher, and none is given out again, so a stale
        // handle cannot reach a newer session and retired_ can name its board for good.
        handle = reinterpret_cast<BurnHandle>(nextHandle_);
        nextHandle_ += 0x10;
        session = std::make_shared<SimBurnSession>(*this, *board, handle, handshakeMs);
        sessions_[HandleId(handle)] = session;
    }
    session->SetOpenRequest(request);
    // The session is tied to the board in place now, by its life number. OnOpenReset comes before
    // the question when the board answers, because it can put a board that runs its application
    // back into its boot ROM.
    session->SetLife(board->Life());
    board->OnOpenReset();
    const qint64 after = board->PresentAfterMs(request);
    // The delay becomes a point in time: 500 ms asked at 12000 gives 12500. kNever is passed on as
    // it is, since adding the clock to it would turn the marker into some other number.
    session->SetPresentAt(after == SimBurnSession::kNever ? SimBurnSession::kNever : SimBurnSession::NowMs() + after);
    // Attached before AwaitOpen, so that while the open waits, OpenSession() already finds this
    // session and another open on the board is refused as busy.
    board->Attach(session);
    board->OnOpen(*session, request);
    if (!board->AwaitOpen(*session, request)) {
        {
            // Undoes the registration of an open that failed. The handle was not given to the
            // caller, so it is not entered in retired_.
            std::lock_guard<std::mutex> lock(mutex_);
            sessions_.erase(HandleId(handle));
        }
        board->Detach();
        args.insert(QStringLiteral("result"), 0);
        // Written as true or false here, which tells a cancelled wait from a board that did not
        // answer; Run writes the key only when it is true.
        args.insert(QStringLiteral("cancelled"), session->Cancelled());
        board->Record(op, args);
        return nullptr;
    }
    args.insert(QStringLiteral("result"), 1);
    args.insert(QStringLiteral("handle"), HandleText(handle));
    board->Record(op, args);
    return handle;
}

// Asks the program whether to stop. The pointer is loaded once, so the one tested is the one
// called even if RegisterCallback changes it meanwhile. With no query registered the answer is no.
bool SimBurnLibrary::AskCancelQuery()
{
    const BurnCancelQuery query = cancelQuery_.load();
    return query != nullptr && query();
}

// Queues the callback with a copy of the function pointer. One already queued goes to the function
// registered when it was posted, not to a later one. With none registered nothing is queued.
void SimBurnLibrary::PostProgress(BurnHandle handle, int percent)
{
    if (const BurnProgressCallback fn = progress_.load()) {
        callbacks_.Post([fn, handle, percent] { fn(handle, percent); });
    }
}

void SimBurnLibrary::PostLog(BurnHandle handle, const QByteArray& info, const QByteArray& debug)
{
    if (const BurnLogCallback fn = log_.load()) {
        // The byte arrays are captured by value to keep the texts alive until the callback runs.
        // The pointers handed to it are good only during that call, so a receiver has to copy what
        // it wants to keep.
        callbacks_.Post([fn, handle, info, debug] { fn(handle, 0, info.constData(), debug.constData()); });
    }
}

// ---- Process-wide calls -----------------------------------------------------------------------------

void SimBurnLibrary::RegisterCallback(BurnLogCallback log, BurnCancelQuery cancelQuery, BurnProgressCallback progress)
{
    log_ = log;
    cancelQuery_ = cancelQuery;
    progress_ = progress;
    RecordOnAll(QStringLiteral("RegisterCallback"),
                QJsonObject{{QStringLiteral("log"), log != nullptr}, {QStringLiteral("cancel_query"), cancelQuery != nullptr},
                            {QStringLiteral("progress"), progress != nullptr}, {QStringLiteral("thread"), ThreadText()}});
}

// Applies to opens made from now on, since Open copies the code into its request. Being
// process-wide, it is journaled on every board.
int SimBurnLibrary::SetChipType(int chipCode)
{
    chipCode_ = chipCode;
    RecordOnAll(QStringLiteral("SetChipType"), QJsonObject{{QStringLiteral("chip_code"), chipCode}});
    return 1;
}

// Stored as a set under the lock, so an open on another thread copies either the old five values
// or the new five, not a mixture.
int SimBurnLibrary::SetLinkParameters(int baudRate, int i2cRate, int i2cParam, int spiRate, int canBaudRate)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkSettings_.baudRate = baudRate;
        linkSettings_.i2cRate = i2cRate;
        linkSettings_.i2cParam = i2cParam;
        linkSettings_.spiRate = spiRate;
        linkSettings_.canBaudRate = canBaudRate;
    }
    RecordOnAll(QStringLiteral("SetLinkParameters"),
                QJsonObject{{QStringLiteral("baud"), baudRate}, {QStringLiteral("i2c_rate"), i2cRate},
                            {QStringLiteral("i2c_param"), i2cParam}, {QStringLiteral("spi_rate"), spiRate},
                            {QStringLiteral("can_baud"), canBaudRate}});
    return 1;
}

// A null pointer stores an empty path but still sets the flag, so the next debugger open can tell
// "set to nothing" from "not set".
int SimBurnLibrary::SetCalcCheckSumFile(const char* file)
{
    const QString path = DecodeSpec(file).text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkSettings_.checkSumFile = path;
        linkSettings_.checkSumFileSet = true;
    }
    RecordOnAll(QStringLiteral("SetCalcCheckSumFile"), QJsonObject{{QStringLiteral("file"), path}});
    return 1;
}

// Works as the checksum file does: null gives an empty path with the flag set, and the next
// OpenJtag takes path and flag and clears the flag.
int SimBurnLibrary::SetOpenocdParamTxtFile(const char* file)
{
    const QString path = DecodeSpec(file).text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        linkSettings_.openocdParamFile = path;
        linkSettings_.openocdParamFileSet = true;
    }
    RecordOnAll(QStringLiteral("SetOpenocdParamTxtFile"), QJsonObject{{QStringLiteral("file"), path}});
    return 1;
}

// ---- Opens and the handle's life --------------------------------------------------------------------

BurnHandle SimBurnLibrary::OpenSerialPort(const char* portName, int baudRate, int stopCode, int parityCode)
{
    SimOpenRequest request;
    request.kind = SimOpenRequest::Kind::Serial;
    request.portName = DecodeLatin1(portName);
    request.baudRate = baudRate;
    request.stopCode = stopCode;
    request.parityCode = parityCode;
    return Open(request, QStringLiteral("OpenSerialPort"),
                QJsonObject{{QStringLiteral("port"), request.portName}, {QStringLiteral("baud"), baudRate},
                            {QStringLiteral("stop"), stopCode}, {QStringLiteral("parity"), parityCode}});
}

BurnHandle SimBurnLibrary::OpenUsbAndSerialPort(int vid, int pid, const char* serial, const char* portName, int timeoutMs)
{
    SimOpenRequest request;
    request.kind = SimOpenRequest::Kind::UsbAndSerial;
    request.vid = vid;
    request.pid = pid;
    request.serial = DecodeLatin1(serial);
    request.portName = DecodeLatin1(portName);
    request.timeoutMs = timeoutMs;
    return Open(request, QStringLiteral("OpenUsbAndSerialPort"),
                QJsonObject{{QStringLiteral("vid"), vid}, {QStringLiteral("pid"), pid},
                            {QStringLiteral("serial"), request.serial}, {QStringLiteral("port"), request.portName},
                            {QStringLiteral("timeout_ms"), timeoutMs}});
}

BurnHandle SimBurnLibrary::OpenUsb(int vid, int pid, const char* serial, int mode, int timeoutMs)
{
    SimOpenRequest request;
    request.kind = SimOpenRequest::Kind::Usb;
    request.vid = vid;
    request.pid = pid;
    request.serial = DecodeLatin1(serial);
    request.mode = mode;
    request.timeoutMs = timeoutMs;
    return Open(request, QStringLiteral("OpenUsb"),
                QJsonObject{{QStringLiteral("vid"), vid}, {QStringLiteral("pid"), pid},
                            {QStringLiteral("serial"), request.serial}, {QStringLiteral("mode"), mode},
                            {QStringLiteral("timeout_ms"), timeoutMs}});
}

// The two unnamed parameters are ignored. The port goes to the journal only, not into the request,
// so a board cannot match on it. The three paths are decoded as GBK, unlike the port names of the
// other opens.
BurnHandle SimBurnLibrary::OpenJtag(int, const char* targetFile, const char* configFile, int, int frequency, int port,
                                    const char* debuggerFolder)
{
    SimOpenRequest request;
    request.kind = SimOpenRequest::Kind::Jtag;
    request.targetFile = DecodeSpec(targetFile).text;
    request.configFile = DecodeSpec(configFile).text;
    request.debuggerFolder = DecodeSpec(debuggerFolder).text;
    request.frequency = frequency;
    return Open(request, QStringLiteral("OpenJtag"),
                QJsonObject{{QStringLiteral("target"), request.targetFile}, {QStringLiteral("config"), request.configFile},
                            {QStringLiteral("frequency"), frequency}, {QStringLiteral("port"), port},
                            {QStringLiteral("folder"), request.debuggerFolder}});
}

// Closes a handle in steps whose order matters: the handle leaves the map first, so new calls on
// it count as misuse; then the running call is cancelled; then the board closes and is detached,
// which lets it be opened again. It does not go through Run, so of the faults only "fail" and
// "latecallback" apply.
int SimBurnLibrary::DestroyDevice(BurnHandle handle)
{
    const std::shared_ptr<SimBurnSession> session = Find(handle);
    if (!session) {
        Misuse(handle, QStringLiteral("DestroyDevice"));
        return 0;
    }
    SimBurnBoard& board = session->Board();
    const int number = board.CountCall(QStringLiteral("DestroyDevice"));
    QJsonObject fields{{QStringLiteral("handle"), HandleText(handle)}, {QStringLiteral("call"), number},
                       {QStringLiteral("result"), 1}, {QStringLiteral("thread"), ThreadText()}};
    if (board.FaultAt(QStringLiteral("fail"), QStringLiteral("DestroyDevice"), number)) {
        // The link stays open and the handle stays good.
        fields.insert(QStringLiteral("result"), 0);
        fields.insert(QStringLiteral("fault"), QStringLiteral("fail"));
        board.Record(QStringLiteral("DestroyDevice"), fields);
        return 0;
    }
    bool destroyedHere = false;
    {
        // Two threads can both get past Find with one handle. Only the one whose erase removes the
        // entry goes on, so the board is closed once. The board is remembered in the same locked
        // step, which lets a repeated destroy be journaled on the right board.
        std::lock_guard<std::mutex> lock(mutex_);
        destroyedHere = sessions_.erase(HandleId(handle)) != 0;
        retired_[HandleId(handle)] = &board;
    }
    if (!destroyedHere) {
        Misuse(handle, QStringLiteral("DestroyDevice"));  // destroyed by another thread meanwhile
        return 0;
    }
    // A call still running on the handle ends now.
    session->Cancel();
    board.OnClose(*session);
    board.Detach();
    // This fault plays a library that still calls back after its handle is gone. The destroy
    // itself succeeds with result 1.
    if (const std::optional<BenchFault> late = board.FaultAt(QStringLiteral("latecallback"), QStringLiteral("DestroyDevice"), number)) {
        fields.insert(QStringLiteral("fault"), QStringLiteral("latecallback"));
        // 20 ms unless the fault gives its own delay. The callback pointers are copied now, so a
        // RegisterCallback made in the meantime does not change whom the late calls reach.
        const int delay = late->argument.isEmpty() ? 20 : late->argument.toInt();
        const BurnProgressCallback progress = progress_.load();
        const BurnLogCallback log = log_.load();
        callbacks_.PostDelayed([progress, log, handle] {
            if (progress != nullptr) {
                progress(handle, 50);
            }
            if (log != nullptr) {
                log(handle, 0, "late log line", "late");
            }
        }, delay);
    }
    board.Record(QStringLiteral("DestroyDevice"), fields);
    return 1;
}

// Goes around Run, so it takes no call number, meets no faults and does not wait for the board. It
// is meant to be called from another thread while an operation is running on the handle. The
// handle stays open, but later transfers on this session see the flag in Run.
int SimBurnLibrary::Cancel(BurnHandle handle)
{
    const std::shared_ptr<SimBurnSession> session = Find(handle);
    if (!session) {
        Misuse(handle, QStringLiteral("Cancel"));
        return 0;
    }
    session->Cancel();
    session->Board().Record(QStringLiteral("Cancel"), QJsonObject{{QStringLiteral("handle"), HandleText(handle)},
                                                                  {QStringLiteral("thread"), ThreadText()}});
    return 1;
}

// A setting changes the session only. As Wait::Setting it works with the board taken away and also
// after a cancel, but it is counted, so a fault can name it like any other operation.
int SimBurnLibrary::SetHandshakeTimeout(BurnHandle handle, int ms)
{
    return Run(handle, QStringLiteral("SetHandshakeTimeout"), QJsonObject{{QStringLiteral("timeout_ms"), ms}}, Wait::Setting,
               [ms](SimBurnSession& s) { s.SetHandshakeTimeout(ms); return 1; });
}

int SimBurnLibrary::SetPerPacketSize(BurnHandle handle, int bytes)
{
    return Run(handle, QStringLiteral("SetPerPacketSize"), QJsonObject{{QStringLiteral("bytes"), bytes}}, Wait::Setting,
               [bytes](SimBurnSession& s) { s.SetPacketSize(bytes); return 1; });
}

int SimBurnLibrary::SetIsReady(BurnHandle handle, int ready)
{
    return Run(handle, QStringLiteral("SetIsReady"), QJsonObject{{QStringLiteral("ready"), ready}}, Wait::Setting,
               [ready](SimBurnSession& s) { s.SetReady(ready); return 1; });
}

// Only the value 1 turns the reset after a download on; 0, 2 or -1 turn it off.
int SimBurnLibrary::SetIsReset(BurnHandle handle, int reset)
{
    return Run(handle, QStringLiteral("SetIsReset"), QJsonObject{{QStringLiteral("reset"), reset}}, Wait::Setting,
               [reset](SimBurnSession& s) { s.SetResetAfterDownload(reset == 1); return 1; });
}

// ---- Per-device operations: the board does the work -------------------------------------------------

int SimBurnLibrary::BootDownload(BurnHandle handle, const char* spec, int address, int reserved, const char* extra1,
                                 const char* extra2)
{
    // The journal keeps the spec both as decoded text and as hex of the raw bytes, so a path sent
    // in the wrong encoding shows. The two extra pointers are not read; only whether they were
    // given is noted.
    const SimSpec s = DecodeSpec(spec);
    return Run(handle, QStringLiteral("BootDownload"),
               QJsonObject{{QStringLiteral("spec"), s.text}, {QStringLiteral("spec_hex"), Hex(s.raw)},
                           {QStringLiteral("address"), address}, {QStringLiteral("reserved"), reserved},
                           {QStringLiteral("extra1"), extra1 != nullptr}, {QStringLiteral("extra2"), extra2 != nullptr}},
               Wait::Transfer, [&](SimBurnSession& session) { return session.Board().BootDownload(session, s, address); });
}

int SimBurnLibrary::DownloadToFlash(BurnHandle handle, const char* spec, int reserved1, int reserved2, uint32_t address,
                                    uint32_t length, int reserved3, int areaCode)
{
    // Addresses and lengths are widened to qint64 for the journal: QJsonValue has no unsigned
    // constructor, and as an int an address such as 0x90000000 would turn negative. This way it
    // reads 2415919104.
    const SimSpec s = DecodeSpec(spec);
    return Run(handle, QStringLiteral("DownloadToFlash"),
               QJsonObject{{QStringLiteral("spec"), s.text}, {QStringLiteral("spec_hex"), Hex(s.raw)},
                           {QStringLiteral("address"), static_cast<qint64>(address)},
                           {QStringLiteral("length"), static_cast<qint64>(length)}, {QStringLiteral("area"), areaCode},
                           {QStringLiteral("reserved"), QStringLiteral("%1,%2,%3").arg(reserved1).arg(reserved2).arg(reserved3)}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().DownloadToFlash(session, s, address, length, areaCode);
               });
}

int SimBurnLibrary::EraseAllFlash(BurnHandle handle, const char* spec, uint32_t length)
{
    // A null spec is journaled as JSON null and an empty one as "", since a caller may pass either
    // and the board can tell them apart by `present`.
    const SimSpec s = DecodeSpec(spec);
    return Run(handle, QStringLiteral("EraseAllFlash"),
               QJsonObject{{QStringLiteral("spec"), s.present ? QJsonValue(s.text) : QJsonValue()},
                           {QStringLiteral("length"), static_cast<qint64>(length)}},
               Wait::Transfer, [&](SimBurnSession& session) { return session.Board().EraseAllFlash(session, s, length); });
}

int SimBurnLibrary::UploadFile(BurnHandle handle, uint32_t address, uint32_t length, const char* file)
{
    const SimSpec s = DecodeSpec(file);
    return Run(handle, QStringLiteral("UploadFile"),
               QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)},
                           {QStringLiteral("length"), static_cast<qint64>(length)}, {QStringLiteral("file"), s.text},
                           {QStringLiteral("file_hex"), Hex(s.raw)}},
               Wait::Transfer,
               [&](SimBurnSession& session) { return session.Board().UploadFile(session, address, length, s.text); });
}

// Runs as a setting: Run neither waits for an absent board first nor refuses after a cancel. What
// a reset does is left to the board.
int SimBurnLibrary::Reset(BurnHandle handle)
{
    return Run(handle, QStringLiteral("Reset"), QJsonObject(), Wait::Setting,
               [](SimBurnSession& session) { return session.Board().Reset(session); });
}

int SimBurnLibrary::DownloadSmartHomeBoot(BurnHandle handle, const char* bootSpec, const char* firstFile,
                                          const char* secondFile)
{
    // Each of the three texts may be null on its own, and the journal keeps that apart from an
    // empty text.
    const SimSpec boot = DecodeSpec(bootSpec);
    const SimSpec first = DecodeSpec(firstFile);
    const SimSpec second = DecodeSpec(secondFile);
    return Run(handle, QStringLiteral("DownloadSmartHomeBoot"),
               QJsonObject{{QStringLiteral("boot_spec"), boot.present ? QJsonValue(boot.text) : QJsonValue()},
                           {QStringLiteral("first"), first.present ? QJsonValue(first.text) : QJsonValue()},
                           {QStringLiteral("second"), second.present ? QJsonValue(second.text) : QJsonValue()}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().DownloadSmartHomeBoot(session, boot, first, second);
               });
}

int SimBurnLibrary::RefreshSmartHomeUboot(BurnHandle handle, const char* bootSpec, int transport)
{
    const SimSpec boot = DecodeSpec(bootSpec);
    return Run(handle, QStringLiteral("RefreshSmartHomeUboot"),
               QJsonObject{{QStringLiteral("boot_spec"), boot.present ? QJsonValue(boot.text) : QJsonValue()},
                           {QStringLiteral("transport"), transport}},
               Wait::Transfer,
               [&](SimBurnSession& session) { return session.Board().RefreshSmartHomeUboot(session, boot, transport); });
}

// Treated as a setting because it concerns a server on the host's side: Run starts it without
// first waiting for the board.
int SimBurnLibrary::StartTftpServer(BurnHandle handle, const char* hostAddress, int port, int blockSize)
{
    const QString host = DecodeLatin1(hostAddress);
    return Run(handle, QStringLiteral("StartTftpServer"),
               QJsonObject{{QStringLiteral("host"), host}, {QStringLiteral("port"), port},
                           {QStringLiteral("block_size"), blockSize}},
               Wait::Setting,
               [&](SimBurnSession& session) { return session.Board().StartTftpServer(session, host, port, blockSize); });
}

int SimBurnLibrary::CloseTftpServer(BurnHandle handle)
{
    return Run(handle, QStringLiteral("CloseTftpServer"), QJsonObject(), Wait::Setting,
               [](SimBurnSession& session) { return session.Board().CloseTftpServer(session); });
}

int SimBurnLibrary::DownloadFileToFlashPartition(BurnHandle handle, const char* file, int partitionCode, uint32_t address)
{
    const SimSpec s = DecodeSpec(file);
    return Run(handle, QStringLiteral("DownloadFileToFlashPartition"),
               QJsonObject{{QStringLiteral("file"), s.text}, {QStringLiteral("partition"), partitionCode},
                           {QStringLiteral("address"), static_cast<qint64>(address)}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().DownloadFileToFlashPartition(session, s, partitionCode, address);
               });
}

int SimBurnLibrary::SendBytes(BurnHandle handle, const char* bytes, int length)
{
    // The length is checked first because QByteArray takes a negative size to mean "up to the zero
    // byte". A null pointer or a length of 0 or less gives empty data, while the journal keeps the
    // length as passed. Zero bytes inside the data are kept.
    const QByteArray data = (bytes != nullptr && length > 0) ? QByteArray(bytes, length) : QByteArray();
    return Run(handle, QStringLiteral("SendBytes"),
               QJsonObject{{QStringLiteral("text"), QString::fromLatin1(data)}, {QStringLiteral("length"), length}},
               Wait::Transfer, [&](SimBurnSession& session) { return session.Board().SendBytes(session, data); });
}

// `reply` is the caller's buffer and is handed to the board as it is. When Run ends the call early
// (unknown handle, unplugged, cancelled or failed by a fault), the body does not run and the
// buffer is left untouched, so the result must be checked before reading it.
int SimBurnLibrary::SendCmd(BurnHandle handle, const uint8_t* command, int commandLength, uint8_t* reply,
                            int replyLength, int timeoutMs)
{
    const QByteArray data = (command != nullptr && commandLength > 0)
                                ? QByteArray(reinterpret_cast<const char*>(command), commandLength)
                                : QByteArray();
    return Run(handle, QStringLiteral("SendCmd"),
               QJsonObject{{QStringLiteral("command_hex"), Hex(data)}, {QStringLiteral("reply_length"), replyLength},
                           {QStringLiteral("timeout_ms"), timeoutMs}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().SendCmd(session, data, reply, replyLength, timeoutMs);
               });
}

int SimBurnLibrary::EraseFlash(BurnHandle handle, uint32_t start, uint32_t length)
{
    return Run(handle, QStringLiteral("EraseFlash"),
               QJsonObject{{QStringLiteral("start"), static_cast<qint64>(start)},
                           {QStringLiteral("length"), static_cast<qint64>(length)}},
               Wait::Transfer,
               [&](SimBurnSession& session) { return session.Board().EraseFlash(session, start, length); });
}

// The decoded path goes to the board as plain text, so a null file name arrives there as an empty
// one.
int SimBurnLibrary::ReadFlashToFile(BurnHandle handle, int area, const char* file, uint32_t offset, uint32_t length)
{
    const SimSpec s = DecodeSpec(file);
    return Run(handle, QStringLiteral("ReadFlashToFile"),
               QJsonObject{{QStringLiteral("area"), area}, {QStringLiteral("file"), s.text},
                           {QStringLiteral("offset"), static_cast<qint64>(offset)},
                           {QStringLiteral("length"), static_cast<qint64>(length)}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().ReadFlashToFile(session, area, s.text, offset, length);
               });
}

// Image and ELF file are passed as whole specs, which lets the board see a null pointer through
// `present`; the journal shows null and empty alike here.
int SimBurnLibrary::DownloadTargetBinByElf(BurnHandle handle, const char* imageFile, const char* elfFile,
                                           uint32_t address)
{
    const SimSpec image = DecodeSpec(imageFile);
    const SimSpec elf = DecodeSpec(elfFile);
    return Run(handle, QStringLiteral("DownloadTargetBinByElf"),
               QJsonObject{{QStringLiteral("image"), image.text}, {QStringLiteral("elf"), elf.text},
                           {QStringLiteral("address"), static_cast<qint64>(address)}},
               Wait::Transfer, [&](SimBurnSession& session) {
                   return session.Board().DownloadTargetBinByElf(session, image, elf, address);
               });
}

int SimBurnLibrary::DownloadAllinoneBin(BurnHandle handle, const char* file, uint32_t address)
{
    const SimSpec s = DecodeSpec(file);
    return Run(handle, QStringLiteral("DownloadAllinoneBin"),
               QJsonObject{{QStringLiteral("file"), s.text}, {QStringLiteral("address"), static_cast<qint64>(address)}},
               Wait::Transfer,
               [&](SimBurnSession& session) { return session.Board().DownloadAllinoneBin(session, s, address); });
}

// ---- The simulator row ------------------------------------------------------------------------------

namespace {
// The owner of the library in service, empty when none is installed. It is a local static, so it
// is made at its first use and does not depend on the order in which other globals start. It
// returns a reference so that install and remove can replace the content.
std::unique_ptr<SimBurnLibrary>& Installed()
{
    static std::unique_ptr<SimBurnLibrary> library;
    return library;
}
}  // namespace

// Null when no simulated library is in service. The pointer is not owned by the caller and dies
// with RemoveSimBurnLibrary or the next install.
SimBurnLibrary* ActiveSimBurnLibrary()
{
    return Installed().get();
}

// Replaces the library in service with one made from `bench`. The old one goes first, so after a
// false return none is installed. A bench without burn-library boards is a success that installs
// nothing.
bool InstallSimBurnLibrary(const Bench& bench, QString& error)
{
    RemoveSimBurnLibrary();
    auto library = std::make_unique<SimBurnLibrary>();
    if (!library->AddBoards(bench, error)) {
        return false;
    }
    if (library->Boards().isEmpty()) {
        return true;  // the bench simulates other services only
    }
    // Ownership moves to the static before the pointer is published, so what SetBurnLibrary
    // receives is already held for the time it is in service.
    Installed() = std::move(library);
    SetBurnLibrary(Installed().get());
    // The boards sit on their COM ports as a plugged adapter would: every port list offers them.
    SetServiceComNumbers(Installed()->ComNumbers());
    return true;
}

void RemoveSimBurnLibrary()
{
    if (!Installed()) {
        return;
    }
    // The reverse of the install: the ports are withdrawn, then the pointer, and the object is
    // destroyed last. Destroying it earlier would leave SetBurnLibrary's pointer aimed at freed
    // memory. Calling this with nothing installed does nothing.
    SetServiceComNumbers({});
    SetBurnLibrary(nullptr);
    Installed().reset();
}

}  // namespace platform::sim
