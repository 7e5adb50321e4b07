/*
 * Plays the robotic arm's part in a random run of the line: from a seed it plans link losses and
 * settings changes, carries them out between boards and checks the command bytes that reached the
 * arm. The plans go to the constructor; SetUp fills in the first settings, SessionBegins marks
 * where a session starts, and repeated Step calls start whatever is due. JudgeSession then matches
 * each batch with a received byte or a name in the status bar. Batches refer to the settings list
 * by index, so that list grows only when the dialog has taken a change.
 */
#include "line_random_arm.h"

#include "../multiburn/arm_settings.h"
#include "../multiburn/pty_peer.h"
#include "common/test_support.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"
#include "platform/prompt.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace linerandom {
namespace {

// The losses' own generator: seeded from the plan's seed, apart from the plan's main generator.
constexpr quint32 kSeedFactor = 2246822519U;
constexpr quint32 kSeedOffset = 0xA12BU;
// The settings changes' own generator, apart from both.
constexpr quint32 kSettingsSeedFactor = 3266489917U;
constexpr quint32 kSettingsSeedOffset = 0x5EA4U;
// The PASS and FAIL texts the operator types, and the byte each sends: as they are, trimmed, in the
// hexadecimal form.
struct ArmTexts {
    const char* pass;
    const char* fail;
    char passByte;
    char failByte;
};
// All six bytes differ, so a received byte shows both the outcome and the set of texts in use. In
// the last row 0x51 is the code of 'Q' and 0x47 that of 'G'.
constexpr ArmTexts kArmTexts[] = {{"P", "F", 'P', 'F'}, {" p ", "f ", 'p', 'f'}, {"0x51", "0x47", 'Q', 'G'}};
// Must equal the number of rows above: ChangeSettings takes its index modulo this.
constexpr int kArmTextSets = 3;
// A loss that waits for a batch's end waits at most this long (a board held long keeps every batch open).
constexpr int kBatchWaitMs = 30000;
// The window tries the port again every half second; on a loaded machine it may take a while longer
// to say the link is back.
constexpr int kBackSaidMs = 15000;
// A batch's command follows its last result through the event loop.
constexpr int kCommandsSettleMs = 10000;
constexpr int kMessagesKept = 20;
const QString kLostWords = QStringLiteral("the link is lost");

std::string Text(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// Counts the message boxes the window raises and answers them as the test's own prompt service does.
class RandomArm::PromptTap : public platform::IPromptService {
public:
    // The service in place is stored before this one replaces it, since calls are forwarded to it.
    // It has to outlive the tap, whose destructor puts it back.
    PromptTap() : inner(&platform::Prompt()) { platform::SetPrompt(this); }
    ~PromptTap() override { platform::SetPrompt(inner); }
    // A copy's destructor would put the old service back while the first tap is still in use.
    PromptTap(const PromptTap&) = delete;
    PromptTap& operator=(const PromptTap&) = delete;

    QStringList Boxes() const
    {
        QMutexLocker lock(&mutex);
        return boxes;
    }
    int Message(const platform::PromptRequest& request) override
    {
        {
            // The lock covers the list only and is released before the box is answered, so Boxes()
            // can be called, or another box raised, while the inner service is still busy with
            // this one.
            QMutexLocker lock(&mutex);
            boxes << request.title + QLatin1Char('|') + request.text;
        }
        return inner->Message(request);
    }
    // File and directory questions are passed on without being recorded; only message boxes count
    // against a session.
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return inner->OpenFileName(parent, caption, dir, filter);
    }
    QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return inner->OpenFileNames(parent, caption, dir, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         const platform::SaveFileOptions& options) override
    {
        return inner->SaveFileName(parent, caption, dir, filter, options);
    }
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override
    {
        return inner->ExistingDirectory(parent, caption, dir);
    }

private:
    platform::IPromptService* const inner;
    mutable QMutex mutex;
    QStringList boxes;
};

std::vector<ArmOutage> MakeArmOutages(quint32 seed, int stations, int plugIns)
{
    // The arithmetic is unsigned and wraps at 32 bits, so any seed will do and the same seed gives
    // the same plan. With a generator of its own, a change in the draws here leaves the settings
    // plan of that seed as it was.
    QRandomGenerator rng(seed * kSeedFactor + kSeedOffset);
    std::vector<ArmOutage> outages;
    // About two seeds in three get no loss. A run without more boards than stations gets none
    // either.
    if (rng.bounded(3) != 0 || plugIns <= stations) {
        return outages;
    }
    // Once or twice in a run of 14 boards; once more for every 20 boards of a soak's long run.
    const int count = (rng.bounded(3) == 0 ? 2 : 1) + (plugIns - 1) / 20;
    // The extra losses come from a whole division: up to 20 boards add none, 21 to 40 add one, 41
    // to 60 add two.
    for (int i = 0; i < count; ++i) {
        ArmOutage outage;
        // The upper bound is exclusive, so a loss falls after at least as many boards as there are
        // stations and at the latest after the last board.
        outage.afterPlugIns = rng.bounded(stations, plugIns + 1);
        outage.awayMs = rng.bounded(200, 3001);
        outage.acrossBatchEnd = rng.bounded(3) == 0;
        outages.push_back(outage);
    }
    // Step looks only at the next entry, so a loss out of order would hold up the ones behind it.
    // Entries due at the same board keep the order they were drawn in.
    std::stable_sort(outages.begin(), outages.end(),
                     [](const ArmOutage& a, const ArmOutage& b) { return a.afterPlugIns < b.afterPlugIns; });
    return outages;
}

const char* Name(ArmSettingsMove::Kind kind)
{
    switch (kind) {
    case ArmSettingsMove::Kind::Untick: return "unticked";
    case ArmSettingsMove::Kind::Tick: return "ticked";
    case ArmSettingsMove::Kind::Port: return "moved to its other port";
    case ArmSettingsMove::Kind::Texts: return "other texts";
    case ArmSettingsMove::Kind::StationPort: return "a station's port tried";
    }
    return "?";
}

std::vector<ArmSettingsMove> MakeArmSettingsMoves(quint32 seed, int plugIns)
{
    QRandomGenerator rng(seed * kSettingsSeedFactor + kSettingsSeedOffset);
    std::vector<ArmSettingsMove> moves;
    // About one seed in four leaves the settings alone; so does a run of fewer than two boards.
    if (rng.bounded(4) == 0 || plugIns < 2) {
        return moves;
    }
    // One to four in a run of 14 boards; once more for every 10 boards of a soak's long run. An untick
    // is mostly followed by a tick some boards later (a batch or two may end meanwhile), so batches in
    // use follow it.
    const int count = rng.bounded(1, 5) + (plugIns - 1) / 10;
    for (int i = 0; i < count; ++i) {
        ArmSettingsMove move;
        // Relies on the five kinds having the values 0 to 4, as do the counters in ChangeSettings
        // and the loop in Agreement.
        move.kind = static_cast<ArmSettingsMove::Kind>(rng.bounded(5));
        move.afterPlugIns = rng.bounded(1, plugIns + 1);
        move.pick = rng.bounded(1000);
        moves.push_back(move);
        // Two unticks in three get a tick of their own, 2 to 7 boards later but no later than the
        // last board. It comes on top of the count: an untick after board 12 of 14 with a draw of
        // 5 gives a tick after board 14.
        if (move.kind == ArmSettingsMove::Kind::Untick && rng.bounded(3) != 0) {
            ArmSettingsMove tick;
            tick.kind = ArmSettingsMove::Kind::Tick;
            tick.afterPlugIns = std::min(plugIns, move.afterPlugIns + rng.bounded(2, 8));
            moves.push_back(tick);
        }
    }
    // The added ticks can lie beyond moves drawn later, so the list is out of order until it is
    // sorted here. Step relies on ascending board counts.
    std::stable_sort(moves.begin(), moves.end(), [](const ArmSettingsMove& a, const ArmSettingsMove& b) {
        return a.afterPlugIns < b.afterPlugIns;
    });
    return moves;
}

std::string ArmSettingsKinds(const std::vector<ArmSettingsMove>& moves)
{
    if (moves.empty()) {
        return {};
    }
    return ", arm settings changed " + std::to_string(moves.size());
}

std::string DescribeArmSettingsMoves(const std::vector<ArmSettingsMove>& moves)
{
    std::ostringstream out;
    for (const ArmSettingsMove& move : moves) {
        out << "\n  after " << move.afterPlugIns << " boards: the arm's settings: " << Name(move.kind);
        // Only these two kinds use the pick, so only they print it.
        if (move.kind == ArmSettingsMove::Kind::Texts || move.kind == ArmSettingsMove::Kind::StationPort) {
            out << " (" << move.pick << ")";
        }
    }
    return out.str();
}

std::string ArmOutagesKinds(const std::vector<ArmOutage>& outages)
{
    if (outages.empty()) {
        return {};
    }
    const auto across = std::count_if(outages.cbegin(), outages.cend(), [](const ArmOutage& o) { return o.acrossBatchEnd; });
    return ", arm link lost " + std::to_string(outages.size()) + " (" + std::to_string(across) + " across a batch's end)";
}

std::string DescribeArmOutages(const std::vector<ArmOutage>& outages)
{
    std::ostringstream out;
    for (const ArmOutage& outage : outages) {
        out << "\n  after " << outage.afterPlugIns << " boards: the arm's link lost, back "
            << (outage.acrossBatchEnd ? "once a batch has ended and " : "") << outage.awayMs << " ms later";
    }
    return out.str();
}

// Both peers are kept by reference and must outlive this object. The prompt tap is in place from
// here until the object is destroyed.
RandomArm::RandomArm(stationtest::PtyPeer& peer, stationtest::PtyPeer& other, int com, std::vector<ArmOutage> outages,
                     std::vector<ArmSettingsMove> settingsMoves)
    : peer(peer),
      other(other),
      com(com),
      outages(std::move(outages)),
      settingsMoves(std::move(settingsMoves)),
      prompts(std::make_unique<PromptTap>())
{
}

// Has to run before Step: it adds entry 0 of the settings list, and both HangUp and ChangeSettings
// read the last entry.
void RandomArm::SetUp(BurnDlg::MultipleBurnDlg* line)
{
    DiaglogSerialSettingClass::DiaglogSerialSetting* dialog = line->RoboticArmDialog();
    dialog->SetUseRoboticArm(true);
    dialog->SetComNum(com);
    dialog->SetPassInfo(QString::fromLatin1(kArmTexts[0].pass));
    dialog->SetFailInfo(QString::fromLatin1(kArmTexts[0].fail));
    settings.push_back(ArmSettings{true, com, 0});
}

// The arm has two ports, com and com + 1; any number other than com means the second peer.
stationtest::PtyPeer& RandomArm::PeerOf(int arm) const
{
    return arm == com ? peer : other;
}

// Carries out the next planned move through the window's dialog and returns false once a failure
// has been recorded. The move counts as used up even when the dialog refuses it.
bool RandomArm::ChangeSettings(const std::function<std::string()>& state)
{
    using Kind = ArmSettingsMove::Kind;
    const ArmSettingsMove& move = settingsMoves[nextSettings++];
    ArmSettings now = settings.back();
    Kind kind = move.kind;
    // With the arm not in use, whatever was planned becomes a tick; with it in use, a planned tick
    // becomes an untick. So a tick or untick is a real change at the time it is made.
    if (!now.use) {
        kind = Kind::Tick;
    } else if (kind == Kind::Tick) {
        kind = Kind::Untick;
    }
    // Counts the kind carried out, which may differ from the planned one.
    ++moves[static_cast<int>(kind)];
    stationtest::ArmChange change;
    switch (kind) {
    case Kind::Untick:
    case Kind::Tick:
        now.use = kind == Kind::Tick;
        change.use = now.use;
        break;
    case Kind::Port:
        now.com = now.com == com ? com + 1 : com;
        change.com = now.com;
        break;
    case Kind::Texts:
        // Adds 1 or 2 modulo 3, so the texts do change. From set 2 with pick 7: 2 + 1 + 1 = 4,
        // which gives set 1.
        now.texts = (now.texts + 1 + move.pick % (kArmTextSets - 1)) % kArmTextSets;
        change.pass = QString::fromLatin1(kArmTexts[now.texts].pass);
        change.fail = QString::fromLatin1(kArmTexts[now.texts].fail);
        break;
    // The one move that is meant to be refused: it offers the arm a port that a station holds. No
    // settings entry is added, so batches go on referring to the entry before it.
    case Kind::StationPort: {
        // Needs at least one station, or the remainder would divide by zero.
        const int station = move.pick % window->Stations().size();
        const int taken = window->Stations().at(station)->GetComNumber();
        change.com = taken;
        // The number of boxes beforehand, so that only those raised by this attempt are compared
        // below.
        const int boxes = prompts->Boxes().size();
        if (stationtest::ChangeArmSettings(*window, change)) {
            ADD_FAILURE() << "the arm's dialog took COM" << taken << ", the port of station " << station + 1
                          << ", while the line runs\n" << state();
            return false;
        }
        const QStringList raised = prompts->Boxes().mid(boxes);
        // Kept so that JudgeSession can take these expected boxes out of the ones it objects to.
        refusedBoxes << raised;
        const QString refusal = QStringLiteral("|Station %1 has COM%2 while the line is connected. A port opens for one "
                                               "of them only: choose another port for the robotic arm.")
                                    .arg(station + 1)
                                    .arg(taken);
        stationtest::CancelArmSettings(*window);
        EXPECT_EQ(raised, QStringList{refusal}) << state();
        EXPECT_EQ(window->RoboticArmDialog()->GetComNum(), now.com) << "the arm's port after the refusal\n" << state();
        // HasFailure covers the whole current test, so a failure recorded earlier also gives false
        // here.
        return !::testing::Test::HasFailure();
    }
    }
    if (!stationtest::ChangeArmSettings(*window, change)) {
        ADD_FAILURE() << "the arm's dialog refused: " << Name(kind) << "\n" << state();
        return false;
    }
    // Added only after the dialog took the change, so an index in this list stands for settings
    // the window really had.
    settings.push_back(now);
    return true;
}

RandomArm::~RandomArm()
{
    // The slot captures this object, and the status bar may live on after it.
    QObject::disconnect(statusWatch);
}

void RandomArm::SessionBegins(BurnDlg::MultipleBurnDlg* line)
{
    // Drops the connection to the last session's window, whose messages would otherwise still be
    // taken in here.
    QObject::disconnect(statusWatch);
    window = line;
    statusWatch = QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [this](const QString& message) {
        // Qt also sends this signal, with an empty text, when a message is cleared.
        if (message.isEmpty()) {
            return;
        }
        // Counts only while the link is away, and stays set once seen, even if another message
        // replaces the words before BackSaid looks.
        lostSaid = lostSaid || (away && message.contains(kLostWords));
        messages << message;
        if (messages.size() > kMessagesKept) {
            messages.removeFirst();
        }
    });
    // What the peers have received runs on from session to session; these offsets cut off the
    // earlier part.
    receivedAtSession = peer.Received().size();
    otherReceivedAtSession = other.Received().size();
    refusedBoxes.clear();
    // A window closed by the operator asks first: what the line asks while it runs counts from here.
    boxesAtSession = prompts->Boxes().size();
    // Adds the session just over to the totals before its figures are cleared. JudgeSession
    // assigns those figures instead of adding to them, so judging a session twice does not count
    // it twice.
    sent += sessionSent;
    sentPass += sessionSentPass;
    notSent += sessionNotSent;
    batches += sessionBatches;
    batchesPassed += sessionBatchesPassed;
    unused += sessionUnused;
    sessionSent = sessionSentPass = sessionNotSent = sessionBatches = sessionBatchesPassed = sessionUnused = 0;
}

QString RandomArm::Status() const
{
    return window != nullptr ? window->statusBar()->currentMessage() : QString();
}

// Reads the batches the status bar lists as not sent. "Commands not sent: batch 2 (PASS), batch 5
// (FAIL)." gives 2 with true and 5 with false. No list at all is a valid, empty result; false
// means that a list is there but one of its items has another form.
bool RandomArm::NamedNotSent(QList<Named>& named) const
{
    named.clear();
    static const QRegularExpression kList(QStringLiteral("Commands not sent: (.+)\\.$"));
    static const QRegularExpression kItem(QStringLiteral("^batch (\\d+) \\((PASS|FAIL)\\)$"));
    const QRegularExpressionMatch list = kList.match(Status());
    if (!list.hasMatch()) {
        return true;
    }
    for (const QString& item : list.captured(1).split(QStringLiteral(", "))) {
        const QRegularExpressionMatch match = kItem.match(item);
        if (!match.hasMatch()) {
            return false;
        }
        named.append({match.captured(1).toInt(), match.captured(2) == QLatin1String("PASS")});
    }
    return true;
}

QByteArray RandomArm::ReceivedThisSession(int arm) const
{
    return PeerOf(arm).Received().mid(arm == com ? receivedAtSession : otherReceivedAtSession);
}

void RandomArm::HangUp()
{
    // The index moves on at once, so during the loss the current outage is outages[next - 1].
    const ArmOutage& outage = outages[next++];
    // The adapter of the port the arm has now.
    awayPeer = &PeerOf(settings.back().com);
    // A longer list of reports later on shows Step that a batch ended during the loss.
    reportsAtHangUp = window->RoboticArmReports().size();
    batchWhileAway = false;
    lostSaid = false;
    waitingForBatch = outage.acrossBatchEnd;
    // Set before the link drops, so that a message raised straight away already counts towards
    // lostSaid.
    away = true;
    ++losses;
    awayPeer->HangUp();
    awayClock.start();
}

// Makes the peer's terminal again and starts the time the window has to notice. If that fails, the
// loss still counts as over and is not tried again.
bool RandomArm::Restart(const std::function<std::string()>& state)
{
    away = false;
    // Goes by what happened, not by the plan: a batch may also end during a loss that was not
    // meant to span one.
    lossesAcrossBatch += batchWhileAway ? 1 : 0;
    if (!awayPeer->Restart()) {
        ADD_FAILURE() << "the arm's pseudo-terminal could not be made again\n" << state();
        return false;
    }
    backPending = true;
    backClock.start();
    return true;
}

// Checks that the window no longer says the link is lost. Without wait it looks once and returns
// true while there is time left; with wait it uses up what remains of the 15 seconds.
bool RandomArm::BackSaid(const std::function<std::string()>& state, bool wait)
{
    const auto said = [this] { return !Status().contains(kLostWords); };
    if (wait) {
        // After 4000 ms, 11000 ms remain; past the limit the wait is 0 instead of negative.
        testsupport::WaitFor(said, static_cast<int>(std::max<qint64>(0, kBackSaidMs - backClock.elapsed())));
    }
    if (said()) {
        backPending = false;
        // The words may be absent because the window did not notice a short loss. That is accepted
        // unless a batch ended in the meantime, when the window must have said so.
        if (batchWhileAway && !lostSaid) {
            ADD_FAILURE() << "a batch ended while the arm's link was away and the window never said the link lost\n"
                          << state();
            return false;
        }
        return true;
    }
    if (backClock.elapsed() > kBackSaidMs) {
        ADD_FAILURE() << "the arm's link is back for " << backClock.elapsed() << " ms and the window still says \""
                      << Text(Status()) << "\"\n"
                      << state();
        return false;
    }
    return true;
}

// Does at most one thing per call, in this order: confirm the last loss is over, see to the
// current one, start the next loss, change the settings. The settings therefore stay as they are
// while the link is away or its return is not yet confirmed. False means a failure was recorded.
bool RandomArm::Step(int plugIns, bool noMoreBatches, const std::function<std::string()>& state)
{
    if (window == nullptr) {
        return true;
    }
    if (backPending) {
        // The next loss waits until the window has said the last one is over.
        return BackSaid(state, false);
    }
    if (away) {
        if (window->RoboticArmReports().size() > reportsAtHangUp) {
            batchWhileAway = true;
        }
        if (waitingForBatch && (batchWhileAway || noMoreBatches || awayClock.elapsed() >= kBatchWaitMs)) {
            waitingForBatch = false;
            // The time away starts anew here: if a batch ends 5000 ms into a loss with awayMs at
            // 1200, the link returns about 6200 ms after it dropped.
            awayClock.start();
        }
        if (!waitingForBatch && awayClock.elapsed() >= outages[next - 1].awayMs) {
            return Restart(state);
        }
        return true;
    }
    // At least, not exactly: a loss that came due during an earlier one starts on a later call.
    if (next < outages.size() && plugIns >= outages[next].afterPlugIns) {
        HangUp();
        return true;
    }
    if (nextSettings < settingsMoves.size() && plugIns >= settingsMoves[nextSettings].afterPlugIns) {
        return ChangeSettings(state);
    }
    return true;
}

// For a run that ends in the middle of a loss. The confirmation stays pending, and JudgeSession
// waits for it.
void RandomArm::BringBack()
{
    if (away) {
        Restart([] { return std::string(); });
    }
}

// Gives one character per batch: the byte due under the settings it ended with, '-' if the arm was
// not in use, '?' if the settings index is out of range. A failed batch under text set 1 gives
// 'f'.
std::string RandomArm::Commands(const std::vector<ArmBatch>& batches) const
{
    std::string commands;
    for (const ArmBatch& batch : batches) {
        if (batch.settings < 0 || batch.settings >= static_cast<int>(settings.size())) {
            commands += '?';
            continue;
        }
        const ArmSettings& then = settings[static_cast<size_t>(batch.settings)];
        const ArmTexts& texts = kArmTexts[then.texts];
        commands += !then.use ? '-' : batch.pass ? texts.passByte : texts.failByte;
    }
    return commands;
}

void RandomArm::JudgeSession(const std::vector<ArmBatch>& batches, const char* when, const std::string& state)
{
    const std::string commands = Commands(batches);
    // Batches marked '?' are counted as due, since a command may have gone out for them.
    const int due = static_cast<int>(std::count_if(commands.cbegin(), commands.cend(), [](char c) { return c != '-'; }));
    // A command counts as settled once it has reached either port or its batch is named not sent.
    // Running out of time is no failure in itself; the comparison below reports what is absent.
    const auto shown = [&] {
        QList<Named> named;
        NamedNotSent(named);
        return ReceivedThisSession(com).size() + ReceivedThisSession(com + 1).size() + named.size() >= due;
    };
    testsupport::WaitFor(shown, kCommandsSettleMs);
    // While the link is still away the window is right to say so, and there is nothing to wait
    // for.
    if (backPending || !away) {
        BackSaid([&] { return state; }, true);
    }
    QList<Named> named;
    if (!NamedNotSent(named)) {
        ADD_FAILURE() << "the status bar names the batches not sent in words of its own: \"" << Text(Status())
                      << "\" " << when << "\n"
                      << state;
        return;
    }
    const QByteArray received[2] = {ReceivedThisSession(com), ReceivedThisSession(com + 1)};
    // One read position per port, since the commands of a session may be spread over both.
    int r[2] = {0, 0};
    // Batch by batch: one that ended with the arm not in use has nothing; any other's command is the
    // next one of the arm's port then, or the batch is the next one named not sent.
    QStringList problems;
    // Position in the named batches, which are expected in ascending order. With "PF" received on
    // one port and batch 2 named, batch 1 takes 'P', batch 2 its name and batch 3 'F'.
    int n = 0;
    for (int b = 1; b <= static_cast<int>(batches.size()); ++b) {
        const ArmBatch& batch = batches[static_cast<size_t>(b - 1)];
        const char command = commands[static_cast<size_t>(b - 1)];
        const bool isNamed = n < named.size() && named[n].batch == b;
        if (command == '?') {
            problems << QStringLiteral("batch %1: the driver did not see it end").arg(b);
            // Steps past the name, or it would block the match of every later one.
            n += isNamed ? 1 : 0;
            continue;
        }
        if (command == '-') {
            if (isNamed) {
                problems << QStringLiteral("batch %1 ended with the arm not in use and is named not sent").arg(b);
                ++n;
            }
            continue;
        }
        // A named batch takes no received byte, so the next byte belongs to a later batch.
        if (isNamed) {
            if (named[n].pass != batch.pass) {
                problems << QStringLiteral("batch %1 is named not sent as %2, its stations' outcomes make it %3")
                                .arg(b)
                                .arg(named[n].pass ? "PASS" : "FAIL", batch.pass ? "PASS" : "FAIL");
            }
            ++n;
            continue;
        }
        // The port at the time the batch ended, not the one the arm has now.
        const int arm = settings[static_cast<size_t>(batch.settings)].com;
        const int p = arm == com ? 0 : 1;
        if (r[p] >= received[p].size()) {
            problems << QStringLiteral("batch %1 (%2): its command never reached the arm on COM%3 and it is not named not sent")
                            .arg(b)
                            .arg(batch.pass ? "PASS" : "FAIL")
                            .arg(arm);
            continue;
        }
        if (received[p][r[p]] != command) {
            problems << QStringLiteral("batch %1: the arm on COM%2 got \"%3\" for a batch that %4 (\"%5\" then)")
                            .arg(b)
                            .arg(arm)
                            .arg(QChar::fromLatin1(received[p][r[p]]))
                            .arg(batch.pass ? "passed" : "failed")
                            .arg(QChar::fromLatin1(command));
        }
        // Moves on after a wrong byte too, so one wrong command is reported once and does not
        // shift the rest.
        ++r[p];
    }
    // What is left are names that matched no batch in turn; one name out of order also keeps those
    // after it from matching.
    for (; n < named.size(); ++n) {
        problems << QStringLiteral("batch %1 is named not sent, out of order or past the session's %2 batches")
                        .arg(named[n].batch)
                        .arg(batches.size());
    }
    for (int p = 0; p < 2; ++p) {
        if (r[p] < received[p].size()) {
            problems << QStringLiteral("the arm on COM%1 got %2 commands more than the batches sent to it (\"%3\")")
                            .arg(com + p)
                            .arg(received[p].size() - r[p])
                            .arg(QString::fromLatin1(received[p].mid(r[p])));
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << "the arm's commands against the batches " << when << ": "
                                    << Text(problems.join(QStringLiteral("; "))) << "\nexpected \"" << commands
                                    << "\", received \"" << received[0].toStdString() << "\" on COM" << com << " and \""
                                    << received[1].toStdString() << "\" on COM" << com + 1 << ", status bar \""
                                    << Text(Status()) << "\"\n"
                                    << state;
    QStringList boxes = prompts->Boxes().mid(boxesAtSession);
    // Takes out one box per expected refusal, so a second box with the same text would still be
    // reported.
    for (const QString& refusal : refusedBoxes) {
        boxes.removeOne(refusal);
    }
    EXPECT_TRUE(boxes.isEmpty()) << "the window raised message boxes while the line ran: "
                                 << Text(boxes.join(QStringLiteral("; "))) << "\n"
                                 << state;
    sessionSent = received[0].size() + received[1].size();
    sessionSentPass = 0;
    // Counts the PASS bytes of all the sets, as the texts may have changed during the session. No
    // PASS byte is also a FAIL byte, so none is counted wrongly.
    for (const ArmTexts& texts : kArmTexts) {
        sessionSentPass += received[0].count(texts.passByte) + received[1].count(texts.passByte);
    }
    sessionBatches = static_cast<int>(batches.size());
    sessionBatchesPassed = static_cast<int>(std::count_if(batches.cbegin(), batches.cend(), [](const ArmBatch& b) { return b.pass; }));
    sessionUnused = static_cast<int>(std::count(commands.cbegin(), commands.cend(), '-'));
    sessionNotSent = named.size();
}

// Adds the current session's figures to the totals, as those take in a session only when the next
// one begins.
std::string RandomArm::Agreement() const
{
    std::ostringstream out;
    out << "arm commands " << sent + sessionSent << " (PASS " << sentPass + sessionSentPass << "), named not sent "
        << notSent + sessionNotSent << " (batches " << batches + sessionBatches << ", passed "
        << batchesPassed + sessionBatchesPassed << ", not in use " << unused + sessionUnused << ")";
    if (!settingsMoves.empty()) {
        out << ", settings changed " << nextSettings << " of " << settingsMoves.size() << " times (";
        for (int kind = 0; kind < 5; ++kind) {
            out << (kind > 0 ? ", " : "") << Name(static_cast<ArmSettingsMove::Kind>(kind)) << " " << moves[kind];
        }
        out << ")";
    }
    if (!outages.empty()) {
        out << ", link lost " << losses << " of " << outages.size() << " times (" << lossesAcrossBatch
            << " with a batch ended meanwhile)";
    }
    return out.str();
}

std::string RandomArm::State() const
{
    std::ostringstream out;
    // The conditional yields a copy, which the reference keeps alive. The empty case lets this be
    // called before SetUp.
    const ArmSettings& now = settings.empty() ? ArmSettings{} : settings.back();
    out << "arm on COM" << now.com << (now.use ? "" : " (not in use)") << ", texts " << kArmTexts[now.texts].pass << "/"
        << kArmTexts[now.texts].fail << ", settings " << Settings() << ", change " << nextSettings << " of "
        << settingsMoves.size() << "; loss " << next << " of " << outages.size()
        << (away ? " under way" : backPending ? " over, not yet said" : "") << "; received \""
        << peer.Received().toStdString() << "\" on COM" << com << " (this session from byte " << receivedAtSession
        << "), \"" << other.Received().toStdString() << "\" on COM" << com + 1 << " (from byte "
        << otherReceivedAtSession << "); reports";
    if (window != nullptr) {
        for (const BurnDlg::MultipleBurnDlg::RoboticArmReport& report : window->RoboticArmReports()) {
            // A report reads as "3P" or, when its command was not sent, "3P-unsent".
            out << " " << report.batch << (report.pass ? "P" : "F") << (report.sent ? "" : "-unsent");
        }
    }
    out << "; status \"" << Text(Status()) << "\"; messages: " << Text(messages.join(QStringLiteral(" | ")));
    return out.str();
}

}  // namespace linerandom
