#pragma once
// A simulated SLE dongle on the simulated HID bus. It puts the program's 64-byte output reports
// together into dongle messages, checking every report strictly (id, zero bytes, piece count and
// order, CRC, zero padding), and answers in 512-byte input reports: enable, search (with a search
// report per board of the bench), connect and disconnect by address, and the data message (3, 7),
// whose MUX frame it relays to the connected board and whose answers it relays back. Faults of its
// bench section act on its replies (see sim/README.md).
#include "sim/simbench.h"
#include "sim/simhid.h"
#include "sim/simjournal.h"
#include "sim/simotaboard.h"
#include "sim/simslefaults.h"
#include "sim/simslewire.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

namespace platform::sim {

class SimSleDongle : public SimHidDevice {
public:
    static constexpr uint16_t kDefaultVid = 0xFFF1;
    static constexpr uint16_t kDefaultPid = 0x5E1E;
    static constexpr uint16_t kDefaultUsagePage = 0xFF00;
    static constexpr uint16_t kDefaultUsage = 0x0001;

    SimSleDongle(const BenchBoard& section, const QList<std::shared_ptr<SimOtaBoard>>& boards);

    QString Name() const { return name_; }
    // Protocol violations seen in the program's reports and messages, this dongle's and its boards'.
    QStringList Violations() const;
    int MessageCount() const;
    QList<std::shared_ptr<SimOtaBoard>> Boards() const { return boards_; }

protected:
    void OnOutputReport(const QByteArray& report) override;

private:
    void HandleMessage(const QByteArray& message);
    void HandleLink(uint8_t code, const QList<slewire::Item>& items);
    void HandleData(const QList<slewire::Item>& items);
    void ReplyStatus(const QString& step, uint8_t group, uint8_t code, uint8_t okStatus = 0);
    void SendFrame(const QString& step, uint8_t group, uint8_t code, const QByteArray& items);
    void SendSearchReports();
    void Deliver(const QByteArray& frame, const QList<BenchFault>& striking);
    // True when an "unplug" fault strikes: the dongle has left the HID bus and answers nothing.
    bool Unplugged(const QString& step, const QList<BenchFault>& striking);
    // A "stuck" fault: once the arrival is dealt with, the dongle takes no more reports.
    void StuckAfter(const QString& step, const QList<BenchFault>& striking);
    void Violation(const QString& text);
    void DropMessage();

    mutable std::mutex stateMutex_;
    QString name_;
    SimJournal journal_;
    SleFaultPlan faults_;
    QList<std::shared_ptr<SimOtaBoard>> boards_;
    std::shared_ptr<SimOtaBoard> connected_;
    bool duplicateReport_ = false;
    bool anonymousReport_ = false;

    QByteArray message_;
    int pieceCount_ = 0;
    int nextPiece_ = 0;
    int messageCount_ = 0;
    QStringList violations_;
};

// The dongles of the bench in force (tests look at them).
QList<std::shared_ptr<SimSleDongle>> SimulatedSleDongles();
// The row of the simulator table: installs the dongles of "sle_dongle" sections, each with every
// "sle_board" section of the bench in its range, on the simulated HID bus.
bool InstallSleSimulators(const Bench& bench, QString& error);
void RemoveSleSimulators();

}  // namespace platform::sim
