/*
 * Simulates a board that is booted into U-Boot, configured over its console and then told to fetch
 * an image by TFTP and write it to flash. A boot call must succeed before console lines or
 * downloads have an effect, and a download also needs a TFTP server and matching network variables
 * in the running environment. stateMutex_ guards the console, the running flag and the server
 * fields; file work, flash work and the running of commands happen outside it. Most steps leave a
 * record, and a refused call returns 0 with its reason logged.
 */
#include "sim/simubootboard.h"

#include "sim/simburnsession.h"
#include "sim/simtftpclient.h"
#include "sim/simtftpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

namespace platform::sim {

namespace {

QJsonObject EnvironmentJson(const SimUbootConsole::Environment& environment)
{
    QJsonObject object;
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

// Gives the hash as lowercase hex, 64 characters, ready for a JSON record.
QString Sha256Text(const QByteArray& bytes)
{
    return QString::fromLatin1(SimBurnBoard::Sha256(bytes).toHex());
}

QString CommandKindName(SimUbootCommand::Kind kind)
{
    // The switch has no default, so a compiler can warn when a new kind is added without a name
    // here.
    switch (kind) {
    case SimUbootCommand::Kind::SetEnv: return QStringLiteral("setenv");
    case SimUbootCommand::Kind::SaveEnv: return QStringLiteral("saveenv");
    case SimUbootCommand::Kind::MtdErase: return QStringLiteral("mtd erase");
    case SimUbootCommand::Kind::Reset: return QStringLiteral("reset");
    case SimUbootCommand::Kind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

}  // namespace

SimUbootBoard::SimUbootBoard(const BenchBoard& bench) : SimBurnBoard(bench) {}

// Covers a board destroyed while a server is still held; after OnClose or CloseTftpServer the
// pointer is empty and nothing is left to stop.
SimUbootBoard::~SimUbootBoard()
{
    if (server_) {
        server_->Stop();
    }
}

// "boot@0x0+0x80000, env@0x80000+0x20000" gives two partitions. An empty text is a valid empty
// list. Parsing stops at the first bad entry and leaves the earlier ones in `partitions`, so the
// caller must heed the result.
bool SimUbootBoard::ParsePartitions(const QString& text, QList<Partition>& partitions, QString& error)
{
    partitions.clear();
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        const int at = item.indexOf(QLatin1Char('@'));
        // The search starts after the @, so a plus sign inside a name is not taken for the
        // separator.
        const int plus = item.indexOf(QLatin1Char('+'), at + 1);
        Partition partition;
        bool offsetOk = false;
        bool sizeOk = false;
        if (at > 0 && plus > at) {
            partition.name = item.left(at).trimmed();
            // Base 0 lets the text choose: 0x80000 is read as hexadecimal and 524288 as decimal,
            // both the same offset.
            partition.offset = item.mid(at + 1, plus - at - 1).trimmed().toLongLong(&offsetOk, 0);
            partition.size = item.mid(plus + 1).trimmed().toLongLong(&sizeOk, 0);
        }
        if (partition.name.isEmpty() || !offsetOk || !sizeOk || partition.offset < 0 || partition.size <= 0) {
            error = QStringLiteral("\"%1\" is not name@offset+size").arg(item);
            return false;
        }
        partitions.append(partition);
    }
    return true;
}

// Checks the bench's keys one by one and stops at the first bad one with a text that names the
// board. It also sets up the saved environment, so the console is filled before the board is first
// used.
bool SimUbootBoard::ReadKeys(QString& error)
{
    if (Bench().Number(QStringLiteral("com"), 0) < 1) {
        error = QStringLiteral("board [%1]: a uboot board needs \"com\" (its console's COM number, from 1)").arg(Name());
        return false;
    }
    ubootInFlash_ = Bench().Flag(QStringLiteral("uboot"), true);
    const QString tftp = Bench().Value(QStringLiteral("tftp"), QStringLiteral("model")).toLower();
    if (tftp != QLatin1String("model") && tftp != QLatin1String("udp")) {
        error = QStringLiteral("board [%1]: tftp is \"model\" or \"udp\"").arg(Name());
        return false;
    }
    udp_ = tftp == QLatin1String("udp");
    // -1 means that the key is absent; StartTftpServer then keeps the port given in its call.
    udpPort_ = Bench().Number(QStringLiteral("tftp_port"), -1);
    if (udpPort_ > 65535) {
        error = QStringLiteral("board [%1]: tftp_port must be a UDP port").arg(Name());
        return false;
    }
    QString reason;
    if (!ParsePartitions(Bench().Value(QStringLiteral("partitions")), partitions_, reason)) {
        error = QStringLiteral("board [%1]: partitions: %2").arg(Name(), reason);
        return false;
    }
    for (const Partition& partition : qAsConst(partitions_)) {
        // Offsets count from the start of the flash. A partition may end exactly at the flash size
        // but not one byte beyond it.
        if (partition.offset + partition.size > Flash().Size()) {
            error = QStringLiteral("board [%1]: partition %2 leaves the flash").arg(Name(), partition.name);
            return false;
        }
    }
    envFile_ = Bench().Path(QStringLiteral("env"));
    // Earlier variables are taken over only when the flash is kept too. A file that cannot be
    // opened is no error: the console then keeps the environment it has.
    if (!envFile_.isEmpty() && Bench().Flag(QStringLiteral("keep_flash"))) {
        QFile file(envFile_);
        if (file.open(QIODevice::ReadOnly)) {
            console_.SetSaved(SimUbootConsole::Parse(file.readAll()));
        }
    }
    // Writing the file back at once shows a bad path here, not at the first saveenv during a run.
    if (!SaveEnvironmentFile(console_.Saved())) {
        error = QStringLiteral("board [%1]: the environment file %2 cannot be written").arg(Name(), envFile_);
        return false;
    }
    return true;
}

// Brings the board back to its starting state; with keep_flash the console object, and so its
// saved variables, stays. The saved set is copied under the lock and written after its release, so
// slow file work does not block other threads.
void SimUbootBoard::OnFreshBoard()
{
    SimUbootConsole::Environment saved;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ubootRunning_ = false;
        if (!Bench().Flag(QStringLiteral("keep_flash"))) {
            console_ = SimUbootConsole();  // a new board: nothing saved yet
        }
        console_.Restart();
        saved = console_.Saved();
    }
    SaveEnvironmentFile(saved);
}

// A serial request needs only the right COM name, while a combined one must also carry the board's
// USB ids.
bool SimUbootBoard::Matches(const SimOpenRequest& request) const
{
    const QString port = QStringLiteral("COM%1").arg(Bench().Number(QStringLiteral("com"), -1));
    switch (request.kind) {
    case SimOpenRequest::Kind::Serial:
        return request.portName == port;
    case SimOpenRequest::Kind::UsbAndSerial:
        // Has() is asked first so that the -1 returned for a missing key is not compared as if it
        // were an id.
        return request.portName == port && Bench().Has(QStringLiteral("vid")) && Bench().Has(QStringLiteral("pid")) &&
               request.vid == Bench().Number(QStringLiteral("vid"), -1) &&
               request.pid == Bench().Number(QStringLiteral("pid"), -1);
    default:
        return false;
    }
}

qint64 SimUbootBoard::PresentAfterMs(const SimOpenRequest& request) const
{
    // Without a "chip_code" key the board understands every chip code of the family, and only those.
    if (ChipCode() == 0 && (request.chipCode < kFirstChipCode || request.chipCode > kLastChipCode)) {
        return SimBurnSession::kNever;
    }
    // A board with its own chip code skips the range test above and leaves the decision to the
    // base class.
    return SimBurnBoard::PresentAfterMs(request);
}

// A new session starts with U-Boot not running and with no memory of a foreign server, so a boot
// call has to come first again.
void SimUbootBoard::OnOpen(SimBurnSession&, const SimOpenRequest&)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    ubootRunning_ = false;
    outsideServer_ = false;
    console_.Restart();
}

// The server is moved out under the lock and then stopped and recorded outside it. Since server_
// is empty afterwards, a later close or the destructor cannot stop it a second time.
void SimUbootBoard::OnClose(SimBurnSession&)
{
    std::shared_ptr<ITftpServer> left;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ubootRunning_ = false;
        outsideServer_ = false;
        left = std::move(server_);
    }
    if (left && left->IsRunning()) {
        // The library keeps no server without a device: a run that forgot to close it shows here.
        Record(QStringLiteral("server-left-running"), QJsonObject{{QStringLiteral("host"), left->HostAddress()}});
        left->Stop();
    }
}

// Returns the failure code 0 so that a caller can write `return Refuse(...)`. The reason goes both
// into the board's record and into the session's log.
int SimUbootBoard::Refuse(SimBurnSession& session, const QString& reason)
{
    Record(QStringLiteral("refused"), QJsonObject{{QStringLiteral("op"), session.CallOp()}, {QStringLiteral("reason"), reason}});
    session.Log(reason.toUtf8() + '\n', QByteArrayLiteral("refused"));
    return 0;
}

// U-Boot stays down after this until DownloadSmartHomeBoot runs again. A TFTP server that was
// started is untouched, because it belongs to the host and not to the board.
int SimUbootBoard::Reset(SimBurnSession& session)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ubootRunning_ = false;
        console_.Restart();
    }
    session.BoardReset();
    Record(QStringLiteral("reset"), QJsonObject{{QStringLiteral("after"), QStringLiteral("Reset")}});
    return 1;
}

// With all three specs absent the board boots from flash; as soon as one is present it boots from
// files. The first file is then required, and in strict mode the boot spec and the second file are
// too.
int SimUbootBoard::DownloadSmartHomeBoot(SimBurnSession& session, const SimSpec& bootSpec, const SimSpec& firstFile,
                                         const SimSpec& secondFile)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Cleared before anything can fail, so a boot that is refused or breaks off leaves no
        // U-Boot running from before.
        ubootRunning_ = false;
    }
    QJsonObject boot;
    if (!bootSpec.present && !firstFile.present && !secondFile.present) {
        if (!ubootInFlash_) {
            return Refuse(session, QStringLiteral("No U-Boot in flash: the board waits for its boot files."));
        }
        boot.insert(QStringLiteral("from"), QStringLiteral("flash"));
    } else {
        if (!firstFile.present || (Strict() && (!bootSpec.present || !secondFile.present))) {
            return Refuse(session, QStringLiteral("Booting from files needs the boot spec and both boot files."));
        }
        QByteArray spec;
        QByteArray first;
        QByteArray second;
        if ((bootSpec.present && !ReadSpecFile(session, bootSpec.text, spec)) ||
            !ReadSpecFile(session, firstFile.text, first) ||
            (secondFile.present && !ReadSpecFile(session, secondFile.text, second))) {
            return 0;
        }
        // The progress total counts the two boot files but not the spec: files of 1000 and 3000
        // bytes run to 4000.
        if (!TransferWithProgress(session, first.size() + second.size())) {
            return 0;
        }
        boot.insert(QStringLiteral("from"), QStringLiteral("files"));
        // An absent spec is recorded as an empty string, which keeps it apart from a file that is
        // present but has no bytes, since that one still has a hash.
        boot.insert(QStringLiteral("spec_sha256"), bootSpec.present ? Sha256Text(spec) : QString());
        boot.insert(QStringLiteral("first_sha256"), Sha256Text(first));
        boot.insert(QStringLiteral("second_sha256"), secondFile.present ? Sha256Text(second) : QString());
    }
    {
        // Only a completed transfer gets here. Console and flag change under one lock, so no other
        // thread sees U-Boot running with the old console state.
        std::lock_guard<std::mutex> lock(stateMutex_);
        console_.Restart();
        ubootRunning_ = true;
    }
    Record(QStringLiteral("boot"), boot);
    session.Log(QByteArrayLiteral("U-Boot (simulated)\nHit any key to stop autoboot: 0\n=> "), QByteArrayLiteral("uboot"));
    return 1;
}

// Restarts the console while the running flag stays set. A U-Boot that was booted from files is
// not enough: the board must also have one in flash. `transport` is only recorded and changes
// nothing.
int SimUbootBoard::RefreshSmartHomeUboot(SimBurnSession& session, const SimSpec& bootSpec, int transport)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    if (!UbootRunning()) {
        return Refuse(session, QStringLiteral("U-Boot is not running."));
    }
    if (!ubootInFlash_) {
        return Refuse(session, QStringLiteral("No U-Boot in flash to restart."));
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        console_.Restart();
    }
    Record(QStringLiteral("uboot-refreshed"),
           QJsonObject{{QStringLiteral("transport"), transport},
                       {QStringLiteral("boot_spec"), bootSpec.present ? QJsonValue(bootSpec.text) : QJsonValue()}});
    session.Log(QByteArrayLiteral("U-Boot (simulated)\n=> "), QByteArrayLiteral("uboot"));
    return 1;
}

// Returns 1 once the bytes have reached the board, even when U-Boot is down or a command fails;
// the outcome of a command shows only in the record and the log.
int SimUbootBoard::SendBytes(SimBurnSession& session, const QByteArray& bytes)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    QList<SimUbootCommand> commands;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (ubootRunning_) {
            commands = console_.Feed(bytes);
        }
    }
    if (!UbootRunning()) {
        // The line reaches the board, but nothing there reads it.
        Record(QStringLiteral("console-ignored"), QJsonObject{{QStringLiteral("text"), QString::fromLatin1(bytes)}});
        return 1;
    }
    // Commands run after the lock is released because RunCommand takes stateMutex_ itself for
    // saveenv and reset, and a std::mutex must not be locked twice by one thread.
    for (const SimUbootCommand& command : qAsConst(commands)) {
        RunCommand(session, command);
    }
    return 1;
}

// Records each command and prints the console's answer. It changes no variable itself: setenv is
// only noted here, and saveenv works on what console_ already holds as saved.
void SimUbootBoard::RunCommand(SimBurnSession& session, const SimUbootCommand& command)
{
    QJsonObject fields{{QStringLiteral("kind"), CommandKindName(command.kind)}, {QStringLiteral("text"), command.text}};
    switch (command.kind) {
    case SimUbootCommand::Kind::SetEnv:
        fields.insert(QStringLiteral("name"), command.name);
        fields.insert(QStringLiteral("value"), command.value);
        Record(QStringLiteral("command"), fields);
        return;
    case SimUbootCommand::Kind::SaveEnv: {
        const SimUbootConsole::Environment saved = SavedEnvironment();
        // A failed write does not stop the session. It is recorded as ok = false and the console
        // prints FAILED.
        const bool ok = SaveEnvironmentFile(saved);
        fields.insert(QStringLiteral("env"), EnvironmentJson(saved));
        fields.insert(QStringLiteral("ok"), ok);
        Record(QStringLiteral("command"), fields);
        session.Log(ok ? QByteArrayLiteral("Saving Environment to Flash... OK\n=> ")
                       : QByteArrayLiteral("Saving Environment to Flash... FAILED\n=> "),
                    QByteArrayLiteral("saveenv"));
        return;
    }
    case SimUbootCommand::Kind::MtdErase: {
        const Partition* partition = FindPartition(command.name);
        fields.insert(QStringLiteral("name"), command.name);
        if (partition == nullptr) {
            fields.insert(QStringLiteral("ok"), false);
            Record(QStringLiteral("command"), fields);
            session.Log(QStringLiteral("Partition %1 not found on device!\n=> ").arg(command.name).toUtf8(),
                        QByteArrayLiteral("mtd"));
            return;
        }
        // The offset is handed over relative to the start of the flash, as in the partition list,
        // without FlashBase. ReadKeys has already made sure that the range fits.
        Flash().Erase(partition->offset, partition->size);
        fields.insert(QStringLiteral("ok"), true);
        fields.insert(QStringLiteral("offset"), partition->offset);
        fields.insert(QStringLiteral("size"), partition->size);
        Record(QStringLiteral("command"), fields);
        // The second address is the last byte erased, hence the -1: offset 0x80000 with size
        // 0x20000 prints 0x00080000 ... 0x0009ffff.
        session.Log(QStringLiteral("Erasing 0x%1 ... 0x%2 (%3 eraseblock(s))\n=> ")
                        .arg(partition->offset, 8, 16, QLatin1Char('0'))
                        .arg(partition->offset + partition->size - 1, 8, 16, QLatin1Char('0'))
                        .arg(partition->size / kSectorSize)
                        .toUtf8(),
                    QByteArrayLiteral("mtd"));
        return;
    }
    case SimUbootCommand::Kind::Reset:
        // The command is recorded before the reset it causes, so the record keeps cause and effect
        // in order. The later "reset" entry says "console", which tells it apart from a reset
        // through Reset().
        Record(QStringLiteral("command"), fields);
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            ubootRunning_ = false;
            console_.Restart();
        }
        session.BoardReset();
        Record(QStringLiteral("reset"), QJsonObject{{QStringLiteral("after"), QStringLiteral("console")}});
        session.Log(QByteArrayLiteral("resetting ...\n"), QByteArrayLiteral("reset"));
        return;
    case SimUbootCommand::Kind::Unknown:
        Record(QStringLiteral("command"), fields);
        session.Log(QStringLiteral("Unknown command '%1' - try 'help'\n=> ").arg(command.words.value(0)).toUtf8(),
                    QByteArrayLiteral("unknown"));
        return;
    }
}

// Without an environment file there is nothing to write, and that counts as success. QSaveFile
// replaces the old file only on commit, so a failed write leaves the earlier contents in place.
bool SimUbootBoard::SaveEnvironmentFile(const SimUbootConsole::Environment& environment)
{
    if (envFile_.isEmpty()) {
        return true;
    }
    QSaveFile file(envFile_);
    return file.open(QIODevice::WriteOnly) && file.write(SimUbootConsole::Serialize(environment)) >= 0 && file.commit();
}

// The name must match exactly, including case, and the first match wins. The pointer refers into
// partitions_, so it holds only while that list is unchanged.
const SimUbootBoard::Partition* SimUbootBoard::FindPartition(const QString& name) const
{
    for (const Partition& partition : partitions_) {
        if (partition.name == name) {
            return &partition;
        }
    }
    return nullptr;
}

// Returns 1 when a server was started, 2 when the port is taken and 0 when the start was refused.
// After a 2 from a foreign server, downloads still work, because the host address is remembered
// for CheckNetwork.
int SimUbootBoard::StartTftpServer(SimBurnSession& session, const QString& hostAddress, int port, int blockSize)
{
    // A scripted fault replaces the whole call and no server is created. Its argument is the
    // result to return; an empty or non-numeric one gives 0.
    if (const std::optional<BenchFault> scripted = FaultAt(QStringLiteral("tftp"), session.CallOp(), session.CallNumber())) {
        const int code = scripted->argument.isEmpty() ? 0 : scripted->argument.toInt();
        if (code == 2) {
            // Another server holds the port; the board fetches from it all the same.
            std::lock_guard<std::mutex> lock(stateMutex_);
            outsideServer_ = true;
            outsideHost_ = hostAddress;
        }
        Record(QStringLiteral("tftp-scripted"), QJsonObject{{QStringLiteral("result"), code}});
        return code;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (server_ && server_->IsRunning()) {
            Record(QStringLiteral("tftp-busy"), QJsonObject{{QStringLiteral("host"), server_->HostAddress()}});
            return 2;  // the library's own server holds the port already
        }
    }
    std::shared_ptr<ITftpServer> server;
    quint16 bindPort = static_cast<quint16>(port);
    if (udp_) {
        server = MakeUdpTftpServer();
        // The bench's port replaces the one in the call only for the real UDP server; the modelled
        // one keeps the call's port.
        if (udpPort_ >= 0) {
            bindPort = static_cast<quint16>(udpPort_);
        }
    } else {
        server = std::make_shared<SimTftpServer>();
    }
    QString error;
    switch (server->Start(hostAddress, bindPort, blockSize, error)) {
    case ITftpServer::StartResult::Started: {
        // Recorded before the move below, which empties `server`. Port() is asked because the port
        // in use can differ from the one requested, as with port 0.
        Record(QStringLiteral("tftp-server"), QJsonObject{{QStringLiteral("host"), hostAddress},
                                                         {QStringLiteral("port"), server->Port()},
                                                         {QStringLiteral("udp"), udp_}});
        std::lock_guard<std::mutex> lock(stateMutex_);
        server_ = std::move(server);
        return 1;
    }
    case ITftpServer::StartResult::PortBusy: {
        Record(QStringLiteral("tftp-busy"), QJsonObject{{QStringLiteral("host"), hostAddress}, {QStringLiteral("reason"), error}});
        std::lock_guard<std::mutex> lock(stateMutex_);
        outsideServer_ = true;
        outsideHost_ = hostAddress;
        return 2;
    }
    case ITftpServer::StartResult::Failed:
        break;
    }
    // Reached only for Failed, with the server's own text as the reason. The unused server goes
    // away with the local pointer.
    return Refuse(session, error);
}

// Closes only the server that this board started; a foreign one noted by StartTftpServer stays
// known. Taking the pointer out under the lock means that of two closing calls only one gets the
// server.
int SimUbootBoard::CloseTftpServer(SimBurnSession& session)
{
    std::shared_ptr<ITftpServer> server;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        server = std::move(server_);
    }
    if (!server || !server->IsRunning()) {
        return Refuse(session, QStringLiteral("No TFTP server of this library runs."));
    }
    server->Stop();
    Record(QStringLiteral("tftp-closed"), QJsonObject{{QStringLiteral("host"), server->HostAddress()}});
    return 1;
}

// Decides whether the board could reach the TFTP server and gives its address in `host`. The
// board's own server goes before a foreign one. The lock is held to the end because `env` is a
// reference into console_.
bool SimUbootBoard::CheckNetwork(QString& host, QString& reason) const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (server_ && server_->IsRunning()) {
        host = server_->HostAddress();
    } else if (outsideServer_) {
        host = outsideHost_;
    } else {
        reason = QStringLiteral("No TFTP server runs on the host.");
        return false;
    }
    // The running environment counts, not the saved one, so variables set with setenv apply
    // without a saveenv.
    const SimUbootConsole::Environment& env = console_.Running();
    const QString serverIp = env.value(QStringLiteral("serverip"));
    // Compared as text, so the same address written with leading zeros does not match.
    if (serverIp != host) {
        reason = QStringLiteral("serverip \"%1\" is not the TFTP server's address %2.").arg(serverIp, host);
        return false;
    }
    quint32 server = 0;
    quint32 board = 0;
    quint32 mask = 0;
    const QString ip = env.value(QStringLiteral("ipaddr"));
    const QString netmask = env.value(QStringLiteral("netmask"));
    if (!ParseIpv4(host, server) || !ParseIpv4(ip, board) || !ParseIpv4(netmask, mask)) {
        reason = QStringLiteral("ipaddr \"%1\" or netmask \"%2\" is not an IPv4 address.").arg(ip, netmask);
        return false;
    }
    if ((board & mask) != (server & mask) || board == server) {
        reason = QStringLiteral("ipaddr %1 cannot reach the TFTP server %2 (netmask %3).").arg(ip, host, netmask);
        return false;
    }
    return true;
}

// Gets the image over the path that fits the server: straight from disk, over real UDP or from the
// model. Only the file name is used as the TFTP name, so a later file of the same name in another
// folder takes its place.
bool SimUbootBoard::Fetch(SimBurnSession& session, const QString& path, QByteArray& bytes, QString& error)
{
    const QString name = QFileInfo(path).fileName();
    std::shared_ptr<ITftpServer> server;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The copied pointer keeps the server object alive during the transfer, even if another
        // thread closes it meanwhile.
        server = server_;
    }
    if (!server) {
        // A server the library did not start: it serves the copies all the same (the user pointed it
        // at them).
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("TFTP error: 'File not found' (1)");
            return false;
        }
        bytes = file.readAll();
        return true;
    }
    if (!server->Offer(name, path)) {
        error = QStringLiteral("\"%1\" cannot be served by TFTP.").arg(name);
        return false;
    }
    if (udp_) {
        // Passing the session's cancel state as `stop` lets the user break off a transfer that is
        // waiting for packets.
        return TftpRead(server->HostAddress(), server->Port(), name, bytes, error,
                        [&session] { return session.Cancelled(); });
    }
    // The cast holds because StartTftpServer creates a SimTftpServer whenever udp_ is false.
    return static_cast<SimTftpServer&>(*server).Fetch(name, bytes, error);
}

// All checks and the whole fetch come before the erase, so a refused call or a failed transfer
// leaves the flash as it was. A failure after that can leave erased or partly written sectors.
int SimUbootBoard::DownloadFileToFlashPartition(SimBurnSession& session, const SimSpec& file, int partitionCode,
                                                uint32_t address)
{
    if (!AwaitBoard(session, session.CallOp())) {
        return 0;
    }
    if (!UbootRunning()) {
        return Refuse(session, QStringLiteral("U-Boot is not running."));
    }
    QString host;
    QString reason;
    if (!CheckNetwork(host, reason)) {
        return Refuse(session, reason);
    }
    if (!file.present || file.text.isEmpty()) {
        return Refuse(session, QStringLiteral("No file given."));
    }
    QByteArray image;
    QString error;
    if (!Fetch(session, file.text, image, error)) {
        Record(QStringLiteral("tftp-failed"), QJsonObject{{QStringLiteral("file"), file.text}, {QStringLiteral("reason"), error}});
        session.Log(error.toUtf8() + '\n', QByteArrayLiteral("tftp"));
        return 0;
    }
    // The block count includes the short closing block: 1000 bytes take 2 blocks and 1024 bytes
    // take 3.
    Record(QStringLiteral("tftp-fetch"), QJsonObject{{QStringLiteral("name"), QFileInfo(file.text).fileName()},
                                                    {QStringLiteral("size"), image.size()},
                                                    {QStringLiteral("blocks"), SimTftpServer::BlockCount(image.size())}});
    // The whole sectors that hold the image's bytes are erased before it is programmed.
    if (!EraseSectorsOf(address, static_cast<quint64>(image.size()), kSectorSize) ||
        !ProgramWithProgress(session, address, image)) {
        // A cancelled write also returns 0 but is not recorded as a failed one.
        if (!session.Cancelled()) {
            Record(QStringLiteral("write-failed"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)}});
        }
        return 0;
    }
    // Names the partition in which the image starts; it stays empty when there is none, and the
    // last match wins if partitions overlap. The address is absolute, so FlashBase is taken off
    // first. For a partition at 0x80000 of size 0x20000, offset 0x9FFFF is inside and 0xA0000 is
    // not.
    QString within;
    const qint64 offset = static_cast<qint64>(address) - FlashBase();
    for (const Partition& partition : qAsConst(partitions_)) {
        if (offset >= partition.offset && offset < partition.offset + partition.size) {
            within = partition.name;
        }
    }
    // partitionCode goes only into this record; the address alone decides where the image lands.
    Record(QStringLiteral("written"), QJsonObject{{QStringLiteral("address"), static_cast<qint64>(address)},
                                                  {QStringLiteral("size"), image.size()},
                                                  {QStringLiteral("partition"), partitionCode},
                                                  {QStringLiteral("mtd"), within},
                                                  {QStringLiteral("sha256"), Sha256Text(image)}});
    return 1;
}

// Returns a copy made under the lock, so the caller can read it while the console goes on
// changing.
SimUbootConsole::Environment SimUbootBoard::RunningEnvironment() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return console_.Running();
}

SimUbootConsole::Environment SimUbootBoard::SavedEnvironment() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return console_.Saved();
}

// The answer is a snapshot: another thread may reset the board right after it. It takes
// stateMutex_, so it must not be called with that lock held.
bool SimUbootBoard::UbootRunning() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return ubootRunning_;
}

// Speaks only of the board's own server; a foreign one that holds the port gives false.
bool SimUbootBoard::ServerRunning() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return server_ && server_->IsRunning();
}

}  // namespace platform::sim
