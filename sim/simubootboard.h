#pragma once
// A board of the network boot family ("type = uboot"): U-Boot behind a serial console (opened alone,
// or with USB for the boot download), flash partitions by name, and the host's TFTP server the board
// fetches its partition images from.
//
// - DownloadSmartHomeBoot boots U-Boot: from the boot spec and both boot files (any board), or from
//   flash with three nulls (only a board with U-Boot in flash). The console then takes commands.
// - RefreshSmartHomeUboot restarts U-Boot from flash: what was not saved is gone.
// - SendBytes feeds the console: setenv, saveenv (the saved environment survives resets and is
//   mirrored to the "env" file), mtd erase <partition>, reset; anything else is an unknown command.
// - StartTftpServer starts the library's server for a host address (the simulated server, or with
//   "tftp = udp" the real UDP server); CloseTftpServer stops it.
// - DownloadFileToFlashPartition fetches the file through that server by its name, but only when the
//   board's serverip is the server's address and its ipaddr lies in the server's subnet by netmask,
//   and writes it into flash at the address.
#include "platform/tftpserver.h"
#include "sim/simburnboard.h"
#include "sim/simubootconsole.h"

#include <QList>

#include <memory>
#include <mutex>

namespace platform::sim {

class SimUbootBoard : public SimBurnBoard {
public:
    static constexpr int kFirstChipCode = 0x30005;
    static constexpr int kLastChipCode = 0x3000A;
    static constexpr int kSectorSize = 4096;

    struct Partition {
        QString name;
        qint64 offset = 0;  // from the flash's first byte
        qint64 size = 0;
    };

    explicit SimUbootBoard(const BenchBoard& bench);
    ~SimUbootBoard() override;

    bool Matches(const SimOpenRequest& request) const override;
    qint64 PresentAfterMs(const SimOpenRequest& request) const override;
    void OnOpen(SimBurnSession& session, const SimOpenRequest& request) override;
    void OnClose(SimBurnSession& session) override;
    int Reset(SimBurnSession& session) override;
    int DownloadSmartHomeBoot(SimBurnSession& session, const SimSpec& bootSpec, const SimSpec& firstFile,
                              const SimSpec& secondFile) override;
    int RefreshSmartHomeUboot(SimBurnSession& session, const SimSpec& bootSpec, int transport) override;
    int StartTftpServer(SimBurnSession& session, const QString& hostAddress, int port, int blockSize) override;
    int CloseTftpServer(SimBurnSession& session) override;
    int DownloadFileToFlashPartition(SimBurnSession& session, const SimSpec& file, int partitionCode,
                                     uint32_t address) override;
    int SendBytes(SimBurnSession& session, const QByteArray& bytes) override;

    // For tests: the environment as U-Boot holds it now, and as saved.
    SimUbootConsole::Environment RunningEnvironment() const;
    SimUbootConsole::Environment SavedEnvironment() const;
    bool UbootRunning() const;
    bool ServerRunning() const;

    // "name@offset+size" items separated by ','; false with a reason.
    static bool ParsePartitions(const QString& text, QList<Partition>& partitions, QString& error);

protected:
    bool ReadKeys(QString& error) override;
    void OnFreshBoard() override;

private:
    int Refuse(SimBurnSession& session, const QString& reason);
    void RunCommand(SimBurnSession& session, const SimUbootCommand& command);
    bool SaveEnvironmentFile(const SimUbootConsole::Environment& environment);
    const Partition* FindPartition(const QString& name) const;
    // Where the board finds the server it was told about: false with a reason.
    bool CheckNetwork(QString& host, QString& reason) const;
    bool Fetch(SimBurnSession& session, const QString& path, QByteArray& bytes, QString& error);

    bool ubootInFlash_ = true;
    bool udp_ = false;
    qint64 udpPort_ = -1;  // the port the real server binds in place of the one asked; -1: as asked
    QString envFile_;
    QList<Partition> partitions_;

    mutable std::mutex stateMutex_;
    SimUbootConsole console_;
    bool ubootRunning_ = false;
    std::shared_ptr<ITftpServer> server_;  // the library's own server, while it runs
    bool outsideServer_ = false;           // a server that the library did not start holds the port
    QString outsideHost_;
};

}  // namespace platform::sim
