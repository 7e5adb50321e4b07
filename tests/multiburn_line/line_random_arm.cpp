#include "line_random_arm.h"

#include "../multiburn/pty_peer.h"
#include "common/test_support.h"
#include "multiburn/multipleburndlg.h"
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
    PromptTap() : inner(&platform::Prompt()) { platform::SetPrompt(this); }
    ~PromptTap() override { platform::SetPrompt(inner); }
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
            QMutexLocker lock(&mutex);
            boxes << request.title + QLatin1Char('|') + request.text;
        }
        return inner->Message(request);
    }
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
    QRandomGenerator rng(seed * kSeedFactor + kSeedOffset);
    std::vector<ArmOutage> outages;
    if (rng.bounded(3) != 0 || plugIns <= stations) {
        return outages;
    }
    // Once or twice in a run of 14 boards; once more for every 20 boards of a soak's long run.
    const int count = (rng.bounded(3) == 0 ? 2 : 1) + (plugIns - 1) / 20;
    for (int i = 0; i < count; ++i) {
        ArmOutage outage;
        outage.afterPlugIns = rng.bounded(stations, plugIns + 1);
        outage.awayMs = rng.bounded(200, 3001);
        outage.acrossBatchEnd = rng.bounded(3) == 0;
        outages.push_back(outage);
    }
    std::stable_sort(outages.begin(), outages.end(),
                     [](const ArmOutage& a, const ArmOutage& b) { return a.afterPlugIns < b.afterPlugIns; });
    return outages;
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

RandomArm::RandomArm(stationtest::PtyPeer& peer, int com, std::vector<ArmOutage> outages)
    : peer(peer), com(com), outages(std::move(outages)), prompts(std::make_unique<PromptTap>())
{
}

RandomArm::~RandomArm()
{
    QObject::disconnect(statusWatch);
}

void RandomArm::SessionBegins(BurnDlg::MultipleBurnDlg* line)
{
    QObject::disconnect(statusWatch);
    window = line;
    statusWatch = QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [this](const QString& message) {
        if (message.isEmpty()) {
            return;
        }
        lostSaid = lostSaid || (away && message.contains(kLostWords));
        messages << message;
        if (messages.size() > kMessagesKept) {
            messages.removeFirst();
        }
    });
    receivedAtSession = peer.Received().size();
    // A window closed by the operator asks first: what the line asks while it runs counts from here.
    boxesAtSession = prompts->Boxes().size();
    sent += sessionSent;
    sentPass += sessionSentPass;
    notSent += sessionNotSent;
    batches += sessionBatches;
    batchesPassed += sessionBatchesPassed;
    sessionSent = sessionSentPass = sessionNotSent = sessionBatches = sessionBatchesPassed = 0;
}

QString RandomArm::Status() const
{
    return window != nullptr ? window->statusBar()->currentMessage() : QString();
}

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

QByteArray RandomArm::ReceivedThisSession() const
{
    return peer.Received().mid(receivedAtSession);
}

void RandomArm::HangUp()
{
    const ArmOutage& outage = outages[next++];
    reportsAtHangUp = window->RoboticArmReports().size();
    batchWhileAway = false;
    lostSaid = false;
    waitingForBatch = outage.acrossBatchEnd;
    away = true;
    ++losses;
    peer.HangUp();
    awayClock.start();
}

bool RandomArm::Restart(const std::function<std::string()>& state)
{
    away = false;
    lossesAcrossBatch += batchWhileAway ? 1 : 0;
    if (!peer.Restart()) {
        ADD_FAILURE() << "the arm's pseudo-terminal on COM" << com << " could not be made again\n" << state();
        return false;
    }
    backPending = true;
    backClock.start();
    return true;
}

bool RandomArm::BackSaid(const std::function<std::string()>& state, bool wait)
{
    const auto said = [this] { return !Status().contains(kLostWords); };
    if (wait) {
        testsupport::WaitFor(said, static_cast<int>(std::max<qint64>(0, kBackSaidMs - backClock.elapsed())));
    }
    if (said()) {
        backPending = false;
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
            awayClock.start();
        }
        if (!waitingForBatch && awayClock.elapsed() >= outages[next - 1].awayMs) {
            return Restart(state);
        }
        return true;
    }
    if (next < outages.size() && plugIns >= outages[next].afterPlugIns) {
        HangUp();
    }
    return true;
}

void RandomArm::BringBack()
{
    if (away) {
        Restart([] { return std::string(); });
    }
}

void RandomArm::JudgeSession(const QByteArray& expected, const char* when, const std::string& state)
{
    const auto shown = [&] {
        QList<Named> named;
        NamedNotSent(named);
        return ReceivedThisSession().size() + named.size() >= expected.size();
    };
    testsupport::WaitFor(shown, kCommandsSettleMs);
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
    const QByteArray received = ReceivedThisSession();
    // Batch by batch: its command is the arm's next one, or the batch is the next one named not sent.
    QStringList problems;
    int r = 0;
    int n = 0;
    for (int b = 1; b <= expected.size(); ++b) {
        const bool pass = expected[b - 1] == 'P';
        if (n < named.size() && named[n].batch == b) {
            if (named[n].pass != pass) {
                problems << QStringLiteral("batch %1 is named not sent as %2, its stations' outcomes make it %3")
                                .arg(b)
                                .arg(named[n].pass ? "PASS" : "FAIL", pass ? "PASS" : "FAIL");
            }
            ++n;
            continue;
        }
        if (r >= received.size()) {
            problems << QStringLiteral("batch %1 (%2): its command never reached the arm and it is not named not sent")
                            .arg(b)
                            .arg(pass ? "PASS" : "FAIL");
            continue;
        }
        if (received[r] != expected[b - 1]) {
            problems << QStringLiteral("batch %1: the arm got \"%2\" for a batch that %3")
                            .arg(b)
                            .arg(QChar::fromLatin1(received[r]))
                            .arg(pass ? "passed" : "failed");
        }
        ++r;
    }
    for (; n < named.size(); ++n) {
        problems << QStringLiteral("batch %1 is named not sent, out of order or past the session's %2 batches")
                        .arg(named[n].batch)
                        .arg(expected.size());
    }
    if (r < received.size()) {
        problems << QStringLiteral("the arm got %1 commands more than the batches not named not sent (\"%2\")")
                        .arg(received.size() - r)
                        .arg(QString::fromLatin1(received.mid(r)));
    }
    EXPECT_TRUE(problems.isEmpty()) << "the arm's commands against the batches " << when << ": "
                                    << Text(problems.join(QStringLiteral("; "))) << "\nexpected \""
                                    << expected.toStdString() << "\", received \"" << received.toStdString()
                                    << "\", status bar \"" << Text(Status()) << "\"\n"
                                    << state;
    const QStringList boxes = prompts->Boxes().mid(boxesAtSession);
    EXPECT_TRUE(boxes.isEmpty()) << "the window raised message boxes while the line ran: "
                                 << Text(boxes.join(QStringLiteral("; "))) << "\n"
                                 << state;
    sessionSent = received.size();
    sessionSentPass = received.count('P');
    sessionNotSent = named.size();
    sessionBatches = expected.size();
    sessionBatchesPassed = expected.count('P');
}

std::string RandomArm::Agreement() const
{
    std::ostringstream out;
    out << "arm commands " << sent + sessionSent << " (PASS " << sentPass + sessionSentPass << "), named not sent "
        << notSent + sessionNotSent << " (batches " << batches + sessionBatches << ", passed "
        << batchesPassed + sessionBatchesPassed << ")";
    if (!outages.empty()) {
        out << ", link lost " << losses << " of " << outages.size() << " times (" << lossesAcrossBatch
            << " with a batch ended meanwhile)";
    }
    return out.str();
}

std::string RandomArm::State() const
{
    std::ostringstream out;
    out << "arm on COM" << com << ": loss " << next << " of " << outages.size()
        << (away ? " under way" : backPending ? " over, not yet said" : "") << "; received \""
        << peer.Received().toStdString() << "\" (this session from byte " << receivedAtSession << "); reports";
    if (window != nullptr) {
        for (const BurnDlg::MultipleBurnDlg::RoboticArmReport& report : window->RoboticArmReports()) {
            out << " " << report.batch << (report.pass ? "P" : "F") << (report.sent ? "" : "-unsent");
        }
    }
    out << "; status \"" << Text(Status()) << "\"; messages: " << Text(messages.join(QStringLiteral(" | ")));
    return out.str();
}

}  // namespace linerandom
