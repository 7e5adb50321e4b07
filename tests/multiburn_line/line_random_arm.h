#pragma once
// The robotic arm's link on the random line (line_random.h): its adapter hangs up after some plug-in
// and comes back 0.2-3 s later, in some plans twice, and now and then only once a batch has ended
// while it was away. Drawn from the plan's seed by a generator of their own, so the rest of every
// plan stays as it was.
//
// The judge counts every batch of a session against what the arm and the window show: the batch's
// command reached the arm ("P" or "F"), or the window's status bar names the batch as not sent
// ("Commands not sent: batch 2 (FAIL)."), never both and never neither, in batch order. A window that
// noticed the loss says so and, once the adapter is back, says it is back within its retries; a batch
// that ended while the link was away was said lost. No message box is raised meanwhile: the line goes
// on without the operator.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BurnDlg {
class MultipleBurnDlg;
}
namespace stationtest {
class PtyPeer;
}

namespace linerandom {

// One loss of the arm's link.
struct ArmOutage {
    int afterPlugIns = 0;         // the adapter hangs up once this many boards have gone in
    int awayMs = 0;               // and is back this long after it hung up (or after the batch below)
    bool acrossBatchEnd = false;  // it stays away until a batch has ended meanwhile, then awayMs more
};

// A plan's losses of the arm's link, in order (none in two plans out of three).
std::vector<ArmOutage> MakeArmOutages(quint32 seed, int stations, int plugIns);
// ", arm link lost 2 (1 across a batch's end)"; empty when there are none.
std::string ArmOutagesKinds(const std::vector<ArmOutage>& outages);
// One line per loss, for a plan's description.
std::string DescribeArmOutages(const std::vector<ArmOutage>& outages);

// Plays a plan's losses on the arm's pseudo-terminal and judges the arm's batches, session by session.
class RandomArm {
public:
    // The arm on COM<com> behind `peer` gets "P" for a batch that passed, "F" otherwise.
    RandomArm(stationtest::PtyPeer& peer, int com, std::vector<ArmOutage> outages);
    ~RandomArm();
    RandomArm(const RandomArm&) = delete;
    RandomArm& operator=(const RandomArm&) = delete;

    // "Connect all" was clicked on `window`: a session begins, its batches numbered from 1.
    void SessionBegins(BurnDlg::MultipleBurnDlg* window);
    // One look at the line: a loss due (`plugIns` boards have gone in) begins, one away long enough
    // ends. `noMoreBatches`: a window move waits or the line has ended, so a loss that waits for a
    // batch's end waits no more. False after a gtest failure.
    bool Step(int plugIns, bool noMoreBatches, const std::function<std::string()>& state);
    // No loss under way: "Connect all" can open the arm's port (a window move waits for it).
    bool Up() const { return !away; }
    // The line has ended: a loss still under way ends now.
    void BringBack();
    // The session's batches: `expected` holds their commands in order ('P' or 'F'). Waits (bounded) for
    // the last one to show, then judges.
    void JudgeSession(const QByteArray& expected, const char* when, const std::string& state);
    // "arm commands 5 (PASS 3), named not sent 1 (batches 6, passed 3), link lost 2 times".
    std::string Agreement() const;
    // The arm's side of the line, for a failure's message.
    std::string State() const;

private:
    class PromptTap;
    struct Named {
        int batch = 0;
        bool pass = false;
    };

    // What the window's status bar shows now.
    QString Status() const;
    // The batches the status bar names as not sent, in order; false when the text cannot be read.
    bool NamedNotSent(QList<Named>& named) const;
    QByteArray ReceivedThisSession() const;
    void HangUp();
    bool Restart(const std::function<std::string()>& state);
    // A window that said the link lost says it is back once the adapter is.
    bool BackSaid(const std::function<std::string()>& state, bool wait);

    stationtest::PtyPeer& peer;
    const int com;
    const std::vector<ArmOutage> outages;
    std::unique_ptr<PromptTap> prompts;
    BurnDlg::MultipleBurnDlg* window = nullptr;
    QMetaObject::Connection statusWatch;
    QStringList messages;  // the status bar's messages, in order (the last 20 kept)
    size_t next = 0;       // the next loss to play
    bool away = false;
    QElapsedTimer awayClock;     // since the adapter hung up, or since the batch it waited for ended
    int reportsAtHangUp = 0;     // the window's arm reports when it hung up
    bool batchWhileAway = false;  // a batch ended while the adapter was away
    bool waitingForBatch = false;  // the adapter stays away until a batch has ended
    bool lostSaid = false;        // the status bar said the link lost since the adapter hung up
    bool backPending = false;     // the adapter is back; the window has not yet said so
    QElapsedTimer backClock;
    int receivedAtSession = 0;
    int boxesAtSession = 0;
    int losses = 0;
    int lossesAcrossBatch = 0;
    // What the sessions before this one counted, and what this one counted when last judged.
    int sent = 0;
    int sentPass = 0;
    int notSent = 0;
    int batches = 0;
    int batchesPassed = 0;
    int sessionSent = 0;
    int sessionSentPass = 0;
    int sessionNotSent = 0;
    int sessionBatches = 0;
    int sessionBatchesPassed = 0;
};

}  // namespace linerandom
