#pragma once
// The robotic arm on the random line (line_random.h). Its link: the adapter hangs up after some
// plug-in and comes back 0.2-3 s later, in some plans twice, and now and then only once a batch has
// ended while it was away. Its settings, changed by the operator in "Setting" > "Robotic Arm Com
// Setting" while the line runs: "use" unticked and ticked again, the arm moved to the line's other arm
// port and back, other PASS and FAIL texts (trimmed, or in the hexadecimal form), and a station's port
// tried (refused with a box; the arm keeps its port). Both drawn from the plan's seed by generators of
// their own, so the rest of every plan stays as it was.
//
// The judge counts every batch of a session against what the arms and the window show. A batch that
// ended with the arm not in use gets nothing, then or later. Any other batch's command (its texts as
// they were when it ended) reached the arm on the port it had then, or the window's status bar names
// the batch as not sent ("Commands not sent: batch 2 (FAIL)."), never both and never neither, in batch
// order. A batch ends as the last of its stations' outcomes reaches the window. A window that noticed
// the loss says so and, once the adapter is back, says it is back within its retries; a batch that
// ended while the link was away was said lost. No message box is raised meanwhile but the refusals of
// a station's port: the line goes on without the operator.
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

// One change of the arm's settings. One that does not fit the settings it finds is played as the one
// that does: with the arm not in use, every change ticks "use" (the other widgets are disabled); with
// the arm in use, a tick unticks.
struct ArmSettingsMove {
    enum class Kind { Untick, Tick, Port, Texts, StationPort };
    Kind kind = Kind::Untick;
    int afterPlugIns = 0;  // made once this many boards have gone in (no loss of the link under way)
    int pick = 0;          // Texts: which other texts; StationPort: which station's port
};
const char* Name(ArmSettingsMove::Kind kind);
// A plan's changes of the arm's settings, in order (none in one plan out of four).
std::vector<ArmSettingsMove> MakeArmSettingsMoves(quint32 seed, int plugIns);
std::string ArmSettingsKinds(const std::vector<ArmSettingsMove>& moves);
std::string DescribeArmSettingsMoves(const std::vector<ArmSettingsMove>& moves);

// What the arm's settings were when a batch ended.
struct ArmBatch {
    bool pass = false;
    int settings = -1;  // RandomArm::Settings() then; -1: its end was not seen
};
// ", arm link lost 2 (1 across a batch's end)"; empty when there are none.
std::string ArmOutagesKinds(const std::vector<ArmOutage>& outages);
// One line per loss, for a plan's description.
std::string DescribeArmOutages(const std::vector<ArmOutage>& outages);

// Plays a plan's losses on the arm's pseudo-terminals and its settings changes on the window, and
// judges the arm's batches, session by session.
class RandomArm {
public:
    // The arm on COM<com> behind `peer`, or on COM<com + 1> behind `other` once moved there, gets "P"
    // for a batch that passed, "F" otherwise (with other texts: "p" and "f", or "Q" and "G").
    RandomArm(stationtest::PtyPeer& peer, stationtest::PtyPeer& other, int com, std::vector<ArmOutage> outages,
              std::vector<ArmSettingsMove> settingsMoves);
    ~RandomArm();
    RandomArm(const RandomArm&) = delete;
    RandomArm& operator=(const RandomArm&) = delete;

    // The window (just opened) gets the arm's first settings: in use on COM<com>, "P" and "F".
    void SetUp(BurnDlg::MultipleBurnDlg* window);
    // "Connect all" was clicked on `window`: a session begins, its batches numbered from 1.
    void SessionBegins(BurnDlg::MultipleBurnDlg* window);
    // The number of the settings as they are now (each change makes a new one).
    int Settings() const { return static_cast<int>(settings.size()) - 1; }
    // One look at the line: a loss due (`plugIns` boards have gone in) begins, one away long enough
    // ends; with no loss under way, a settings change due is made. `noMoreBatches`: a window move waits
    // or the line has ended, so a loss that waits for a batch's end waits no more. False after a gtest
    // failure.
    bool Step(int plugIns, bool noMoreBatches, const std::function<std::string()>& state);
    // No loss under way: "Connect all" can open the arm's port (a window move waits for it).
    bool Up() const { return !away; }
    // The line has ended: a loss still under way ends now.
    void BringBack();
    // The session's batches, in order. Waits (bounded) for the last one to show, then judges.
    void JudgeSession(const std::vector<ArmBatch>& batches, const char* when, const std::string& state);
    // "PpF-G": the batches' commands as judged, '-' for a batch that ended with the arm not in use.
    std::string Commands(const std::vector<ArmBatch>& batches) const;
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
    // The arm's settings as the window holds them.
    struct ArmSettings {
        bool use = true;
        int com = 0;
        int texts = 0;  // which PASS and FAIL texts
    };

    // What the window's status bar shows now.
    QString Status() const;
    // The batches the status bar names as not sent, in order; false when the text cannot be read.
    bool NamedNotSent(QList<Named>& named) const;
    // What the arm's pseudo-terminal for COM`arm` received this session.
    QByteArray ReceivedThisSession(int arm) const;
    stationtest::PtyPeer& PeerOf(int arm) const;
    void HangUp();
    // Makes the next settings change; false after a gtest failure.
    bool ChangeSettings(const std::function<std::string()>& state);
    bool Restart(const std::function<std::string()>& state);
    // A window that said the link lost says it is back once the adapter is.
    bool BackSaid(const std::function<std::string()>& state, bool wait);

    stationtest::PtyPeer& peer;
    stationtest::PtyPeer& other;
    const int com;
    const std::vector<ArmOutage> outages;
    const std::vector<ArmSettingsMove> settingsMoves;
    std::vector<ArmSettings> settings;  // every settings the window has held, the current last
    size_t nextSettings = 0;            // the next settings change to make
    stationtest::PtyPeer* awayPeer = nullptr;  // the pseudo-terminal hung up by the loss under way
    int moves[5] = {};                  // the settings changes made, by kind
    QStringList refusedBoxes;           // the boxes the refusals of a station's port raised this session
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
    int otherReceivedAtSession = 0;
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
    int unused = 0;  // batches that ended with the arm not in use (the sessions before this one)
    int sessionUnused = 0;
};

}  // namespace linerandom
