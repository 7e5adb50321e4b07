// Disconnect, Close, the dongle's loss and closing the window in the middle of an upgrade at a report
// interval: the upgrade stops first, as Stop does (what is queued is taken back, the stop command
// reaches the board and nothing of the transfer follows it), the pane says so, a stopped upgrade leaves
// no burn record, and the window ends in the state the action stands for. Fixed rows, then a seeded
// random driver that places the action at an edge of the transfer found in the board's journal.
#include "slewindow_fixture.h"

#include "common/burnrecords.h"
#include "controllers/sle/burnctrlsle.h"
#include "controllers/sle/sledelays.h"

#include <QDateTime>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <random>

namespace sletest {
namespace {

const QString kStopped = QStringLiteral("Upgrade stopped.");
const QString kNoBoard = QStringLiteral("No board is connected: open the dongle and connect the board first.");

class SleInterruptTest : public SleWindowTest {
protected:
    // An upgrade of `imageSize` bytes at `interval` ms a report in pieces of `packet` bytes, running
    // until the board's journal holds `events` events of kind `edge`.
    void UpgradeUntil(const QString& edge, int events, const QByteArray& board = "request_size = 4096\n",
                      const QByteArray& dongle = QByteArray(), int interval = 100, int packet = 200,
                      int imageSize = 3000)
    {
        WriteChipConfig(QStringLiteral("[DFU_CONFIG]\nTIME_INTERVAL=%1\nPACKET_SIZE=%2\n")
                            .arg(interval)
                            .arg(packet)
                            .toLatin1());
        timings.familyDelays[QString::fromLatin1(SleDelay::kResponseWait.name)] = 3000;
        ASSERT_NO_FATAL_FAILURE(OpenWindow(board, dongle));
        ASSERT_NO_FATAL_FAILURE(Connect());
        window->LoadFileToTable(app.writeFile(QStringLiteral("plain.bin"), Pattern(imageSize, 21)));
        Button("btnStart")->click();
        ASSERT_EQ(Button("btnStart")->text(), QStringLiteral("Stop"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return EventsOf(BoardJournal(), edge).size() >= events; }, 30000))
            << Log().toStdString();
    }
    // The board got one stop command, with nothing of the transfer after it, and no finish; `clicked`
    // (when set) is when the user acted, and the stop left within its bound of it.
    void ExpectTheBoardStoppedWithNothingAfter(qint64 clicked, int boundMs) const
    {
        const QList<QJsonObject> journal = BoardJournal();
        int stopAt = -1;
        int stops = 0;
        for (int i = 0; i < journal.size(); ++i) {
            if (journal[i].value(QStringLiteral("event")).toString() == QLatin1String("stop")) {
                stopAt = i;
                ++stops;
            }
        }
        ASSERT_EQ(stops, 1) << "the board never heard that the upgrade ended";
        for (int i = stopAt + 1; i < journal.size(); ++i) {
            EXPECT_NE(journal[i].value(QStringLiteral("event")).toString(), QStringLiteral("data"))
                << "data at offset " << Field(journal[i], "offset") << " after the stop";
        }
        EXPECT_TRUE(EventsOf(journal, QStringLiteral("finish")).isEmpty());
        if (clicked != 0) {
            EXPECT_LE(Field(journal[stopAt], "epoch_ms") - clicked, boundMs) << "the stop waited behind the data";
        }
    }
    // The controller has no upgrade left, nor anything of one waiting for the board.
    bool Idle() const { return !window->Controller()->IsUpgrading(); }
};

TEST_F(SleInterruptTest, DisconnectDuringAnUpgradeStopsItFirstThenLetsTheBoardGo)
{
    ASSERT_NO_FATAL_FAILURE(UpgradeUntil(QStringLiteral("data"), 3));
    const int bound = window->Controller()->StopLeaveBoundMs();
    const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
    Button("btnConnect")->click();
    EXPECT_EQ(Button("btnStart")->text(), QStringLiteral("Start"));
    EXPECT_EQ(Bar()->value(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnConnect")->text() == QStringLiteral("Connect"); }, 20000))
        << Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheBoardStoppedWithNothingAfter(clicked, bound));
    EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the board is disconnected."), kStopped,
                                     QStringLiteral("Device disconnected successfully!")}))
        << Log().toStdString();
    EXPECT_EQ(DongleCommands().last(), QStringLiteral("2,2"));
    EXPECT_EQ(Button("btnOpen")->text(), QStringLiteral("Close"));
    Settle();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(Records(), 0);
    EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
}

TEST_F(SleInterruptTest, CloseDuringAnUpgradeStopsItFirstThenClosesTheDongle)
{
    ASSERT_NO_FATAL_FAILURE(UpgradeUntil(QStringLiteral("data"), 3));
    const int bound = window->Controller()->StopLeaveBoundMs();
    const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
    Button("btnOpen")->click();
    EXPECT_EQ(Button("btnOpen")->text(), QStringLiteral("Open"));
    EXPECT_FALSE(Button("btnOpen")->isEnabled()) << "an Open in between would be closed again";
    EXPECT_EQ(Button("btnStart")->text(), QStringLiteral("Start"));
    EXPECT_EQ(Bar()->value(), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Close!")); }, 20000))
        << Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectTheBoardStoppedWithNothingAfter(clicked, bound));
    EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the dongle is closed."), kStopped,
                                     QStringLiteral("Close! ")}))
        << Log().toStdString();
    // The disconnect reached the dongle before the close.
    EXPECT_EQ(DongleCommands().last(), QStringLiteral("2,2"));
    EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Connect"));
    EXPECT_TRUE(Button("btnOpen")->isEnabled());
    Settle();
    EXPECT_TRUE(Idle());
    bool open = true;
    testsupport::RunOnThreadOf(window->Controller(), [&] { open = window->Controller()->IsDeviceOpen(); });
    EXPECT_FALSE(open);
    EXPECT_EQ(Records(), 0);
}

// A dongle pulled out during an upgrade ends it as a failure with its reason (one record, -16, as on
// the command line) and shows it closed; Start then says no board is connected and sends nothing.
TEST_F(SleInterruptTest, ALostDongleShowsClosedAndStartThenSendsNothing)
{
    // Start, file info and transfer start are the first three relays: the eighth is the fifth piece.
    ASSERT_NO_FATAL_FAILURE(UpgradeUntil(QStringLiteral("data"), 0, "request_size = 4096\n", "fault = unplug@relay#8\n"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnOpen")->text() == QStringLiteral("Open"); }, 20000))
        << Log().toStdString();
    EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The SLE dongle is gone: it was removed."),
                                     QStringLiteral("The dongle is closed: click Open to use it again.")}))
        << Log().toStdString();
    EXPECT_EQ(Button("btnConnect")->text(), QStringLiteral("Connect"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnStart")->text() == QStringLiteral("Start"); }, 5000));
    const QList<recordstest::BurnRecord> records = recordstest::ReadBurnRecords(app.path());
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().result.endsWith(QStringLiteral("-16"))) << records.first().result.toStdString();
    EXPECT_FALSE(Board()->Finished());

    const int starts = EventsOf(BoardJournal(), QStringLiteral("start")).size();
    Button("btnStart")->click();
    EXPECT_EQ(LastLine(), kNoBoard) << Log().toStdString();
    EXPECT_EQ(Button("btnStart")->text(), QStringLiteral("Start"));
    Settle();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(EventsOf(BoardJournal(), QStringLiteral("start")).size(), starts);
    EXPECT_EQ(recordstest::ReadBurnRecords(app.path()).size(), 1);
    EXPECT_FALSE(Log().contains(QStringLiteral("Board response timeout!")));
}

// Closing the window (or destroying it, as a restart does) during an upgrade: the stop command leaves
// first, within its bound, and then the window goes.
TEST_F(SleInterruptTest, ClosingTheWindowDuringAnUpgradeStopsItFirst)
{
    for (const bool destroyedOnly : {false, true}) {
        SCOPED_TRACE(destroyedOnly ? "destroyed" : "closed");
        TearDown();
        SetUp();
        const int records = Records();  // the rows share one application folder
        ASSERT_NO_FATAL_FAILURE(UpgradeUntil(QStringLiteral("data"), 3));
        window->show();
        const int bound = window->Controller()->StopLeaveBoundMs();
        const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
        if (!destroyedOnly) {
            EXPECT_FALSE(window->close()) << "the window went before the stop";
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(testsupport::WaitFor([&] { return !window->isVisible(); }, 20000)) << Log().toStdString();
            EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the window closes."), kStopped}))
                << Log().toStdString();
        }
        window.reset();
        EXPECT_NO_FATAL_FAILURE(ExpectTheBoardStoppedWithNothingAfter(clicked, bound));
        EXPECT_EQ(Records(), records);
    }
}

// ---- The random driver -------------------------------------------------------------------------------

enum class Interruption { Disconnect, Close, CloseWindow, DestroyWindow, DongleGone };

struct Plan {
    quint32 seed = 0;
    Interruption action = Interruption::Disconnect;
    int interval = 0;
    int packet = 0;
    int imageSize = 0;
    int requestSize = 0;
    bool overlap = false;
    QString edge;  // the board's journal event the action waits for
    int events = 0;

    std::string Describe() const
    {
        static const char* const names[] = {"Disconnect", "Close", "close the window", "destroy the window",
                                            "dongle gone"};
        return QStringLiteral("seed %1: %2 after %3 %4 events; interval %5 ms, packet %6, image %7, requests of %8%9")
            .arg(seed)
            .arg(QLatin1String(names[static_cast<int>(action)]))
            .arg(events)
            .arg(edge)
            .arg(interval)
            .arg(packet)
            .arg(imageSize)
            .arg(requestSize)
            .arg(overlap ? QStringLiteral(" overlapping") : QString())
            .toStdString();
    }
};

// The action lands while at least half the image is still to go: the upgrade is surely running.
Plan MakePlan(quint32 seed)
{
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Plan plan;
    plan.seed = seed;
    plan.action = static_cast<Interruption>(pick(0, 4));
    plan.interval = pick(2, 10) * 10;
    plan.packet = pick(1, 3) * 100;
    plan.imageSize = pick(15, 40) * 100;
    plan.requestSize = pick(0, 1) != 0 ? 4096 : pick(2, 4) * 256;
    plan.overlap = plan.requestSize < 4096 && pick(0, 1) != 0;
    const int pieces = plan.imageSize / plan.packet;
    plan.edge = pick(0, 1) != 0 || plan.requestSize == 4096 ? QStringLiteral("data") : QStringLiteral("request");
    plan.events = plan.edge == QLatin1String("data") ? pick(1, pieces / 2) : pick(1, 2);
    return plan;
}

QList<quint32> Seeds()
{
    bool ok = false;
    const quint32 one = qEnvironmentVariable("EMBERVOX_SLE_SEED").toUInt(&ok);
    return ok ? QList<quint32>{one} : QList<quint32>{3, 5, 6, 7, 10, 12, 16, 29};
}

// EMBERVOX_SLE_SEED=<n> replays one seed.
TEST_F(SleInterruptTest, RandomInterruptionsStopTheBoardFirstAndLeaveNoRecord)
{
    for (const quint32 seed : Seeds()) {
        const Plan plan = MakePlan(seed);
        std::printf("SLE interruption, %s\n", plan.Describe().c_str());
        SCOPED_TRACE(plan.Describe());
        TearDown();
        SetUp();
        const int records = Records();  // the seeds share one application folder
        QByteArray board = QStringLiteral("request_size = %1\n").arg(plan.requestSize).toLatin1();
        if (plan.overlap) {
            board += "requests = overlap\n";
        }
        QByteArray dongle;
        if (plan.action == Interruption::DongleGone) {
            // Start, file info and transfer start come first; then the pieces.
            dongle = QStringLiteral("fault = unplug@relay#%1\n").arg(3 + plan.events).toLatin1();
        }
        ASSERT_NO_FATAL_FAILURE(UpgradeUntil(plan.action == Interruption::DongleGone ? QStringLiteral("data") : plan.edge,
                                             plan.action == Interruption::DongleGone ? 0 : plan.events, board,
                                             dongle, plan.interval, plan.packet, plan.imageSize));
        const int bound = window->Controller()->StopLeaveBoundMs();
        const qint64 clicked = QDateTime::currentMSecsSinceEpoch();
        switch (plan.action) {
        case Interruption::Disconnect:
            Button("btnConnect")->click();
            ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnConnect")->text() == QStringLiteral("Connect"); },
                                             20000))
                << Log().toStdString();
            EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the board is disconnected."),
                                             kStopped, QStringLiteral("Device disconnected successfully!")}))
                << Log().toStdString();
            break;
        case Interruption::Close:
            Button("btnOpen")->click();
            ASSERT_TRUE(testsupport::WaitFor([&] { return Log().contains(QStringLiteral("Close!")); }, 20000))
                << Log().toStdString();
            EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the dongle is closed."),
                                             kStopped, QStringLiteral("Close! ")}))
                << Log().toStdString();
            break;
        case Interruption::CloseWindow:
            window->show();
            window->close();
            ASSERT_TRUE(testsupport::WaitFor([&] { return !window->isVisible(); }, 20000)) << Log().toStdString();
            EXPECT_TRUE(LinesInOrder(Log(), {QStringLiteral("The upgrade is stopped before the window closes."), kStopped}))
                << Log().toStdString();
            window.reset();
            break;
        case Interruption::DestroyWindow:
            window.reset();
            break;
        case Interruption::DongleGone:
            ASSERT_TRUE(testsupport::WaitFor([&] { return Button("btnOpen")->text() == QStringLiteral("Open"); }, 20000))
                << Log().toStdString();
            break;
        }
        if (plan.action == Interruption::DongleGone) {
            // Nothing reaches a board through a lost dongle: no stop either; one failure record.
            EXPECT_TRUE(EventsOf(BoardJournal(), QStringLiteral("stop")).isEmpty());
            EXPECT_FALSE(Board()->Finished());
            ASSERT_TRUE(testsupport::WaitFor([&] { return Records() == records + 1; }, 5000));
            Button("btnStart")->click();
            EXPECT_EQ(LastLine(), kNoBoard) << Log().toStdString();
            Settle();
            EXPECT_EQ(EventsOf(BoardJournal(), QStringLiteral("start")).size(), 1);
            EXPECT_EQ(Records(), records + 1);
            continue;
        }
        EXPECT_NO_FATAL_FAILURE(ExpectTheBoardStoppedWithNothingAfter(clicked, bound));
        if (window) {
            Settle();
            EXPECT_TRUE(Idle());
            EXPECT_EQ(Button("btnStart")->text(), QStringLiteral("Start"));
            EXPECT_EQ(Bar()->value(), 0);
        }
        EXPECT_EQ(Records(), records);
        EXPECT_TRUE(Dongle()->Violations().isEmpty()) << Dongle()->Violations().join('\n').toStdString();
    }
}

}  // namespace
}  // namespace sletest
