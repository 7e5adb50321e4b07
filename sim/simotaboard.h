#pragma once
// A simulated board behind the SLE dongle that takes an over-the-air upgrade: it answers the upgrade
// commands that the dongle relays as MUX frames, asks for each image in block requests (in order,
// reversed, overlapping or repeated, as its bench section says), puts the data it receives together by
// offset and writes each finished image to the file its section names. Violations of the protocol by
// the program are recorded (and journaled) for tests to check.
#include "sim/simbench.h"
#include "sim/simjournal.h"
#include "sim/simslefaults.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::sim {

class SimOtaBoard {
public:
    explicit SimOtaBoard(const BenchBoard& section);

    QString Name() const { return name_; }
    uint8_t AddressType() const { return addressType_; }
    QByteArray Address() const { return address_; }  // six bytes
    bool AddressValid() const { return address_.size() == 6; }

    // A MUX frame relayed by the dongle; returns the MUX frames the board answers with.
    QList<QByteArray> OnMuxFrame(const QByteArray& frame);

    QStringList Violations() const;
    // Images received whole so far, in order, and whether the finish command came.
    QList<QByteArray> Images() const;
    bool Finished() const;
    // Where image k is written: the "image" key, with ".k" appended for k > 0.
    QString ImagePath(int index) const;

private:
    using Range = std::pair<uint32_t, uint32_t>;  // offset, length

    QList<QByteArray> Reply(const QString& step, uint16_t commandId, const QByteArray& data);
    QList<QByteArray> OnStart(const QByteArray& data);
    QList<QByteArray> OnFileInfo(const QByteArray& data);
    QList<QByteArray> OnTransferStart(const QByteArray& data);
    QList<QByteArray> OnData(const QByteArray& data);
    QList<QByteArray> OnFinish();
    QList<QByteArray> OnStop();
    QList<QByteArray> SendRequest(const QList<Range>& pairs, bool reRequest);
    QList<QByteArray> NextRequestOrDone();
    QList<QByteArray> DoneReplies(bool first);
    void PlanRequests();
    bool RequestComplete() const;
    QList<Range> MissingOfRequest() const;
    void Violation(const QString& text);
    void Record(const QString& event, const QJsonObject& fields = QJsonObject());
    // The wall clock, for events that tests hold against their own clock (finish, stop).
    static QPair<QString, QJsonValue> EpochField();

    mutable std::mutex mutex_;
    QString name_;
    SimJournal journal_;
    SleFaultPlan faults_;
    uint8_t addressType_ = 0;
    QByteArray address_;
    QString imagePath_;
    QString requestOrder_;
    uint32_t requestSize_ = 1024;
    int pairsPerRequest_ = 1;
    bool pastEnd_ = false;
    bool extraCount_ = false;

    uint32_t announcedSize_ = 0;
    uint32_t transferId_ = 0;
    uint32_t packetSize_ = 0;
    QByteArray image_;
    std::vector<bool> received_;
    QList<QList<Range>> plan_;
    int nextRequest_ = 0;
    QList<Range> current_;
    std::vector<bool> currentSeen_;
    bool transferOpen_ = false;
    bool askedAgain_ = false;
    uint32_t askedAgainAt_ = 0;
    QList<QByteArray> images_;
    bool finished_ = false;
    QStringList violations_;
};

}  // namespace platform::sim
