#pragma once
// The random line (line_random.h) of a family whose boards are simulated burn-library boards
// (line_benchline.h): the places, their swaps and the journals as the driver sees them. The family
// gives the faults each board kind plays, the bench and window it opens (and opens again), how a
// plug-in is taken for a burn, the edges of its burn, its flash check, the package and its images, and
// how its package is rebuilt in place (PackagePlaces).
#include "line_benchline.h"
#include "line_random.h"

#include "common/test_support.h"
#include "sim/simservices.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace benchline {

template <typename Line>
class BenchRandomLine : public Line,
                        public linerandom::LinePlaces,
                        public linerandom::PackagePlaces,
                        public ::testing::WithParamInterface<quint32> {
protected:
    // A stalled call is given up after its wait for the board and this margin (30 s in the product).
    static constexpr int kGiveUpMarginMs = 5000;
    static constexpr int kTurnBoundMs = 40000;
    // The tile of a station whose port a given-up call still holds.
    static constexpr const char* kHeldText = "is held by a burn library call";
    static constexpr int kHungBoardWatchMs = 30000;
    static constexpr int kHungAnswerBoundMs = 40;

    // What a refused board refuses (bench faults such as "fail@BootDownload#1"); `variant` (how many
    // boards of its kind its place has had before it, counting from the place's number) picks one of
    // the family's stages in turn, so a replayed seed plays the same boards.
    virtual QString RefusedStep(int variant) const = 0;
    // The fault of a chip of another model (none: the family's stations check no chip id, and the
    // driver draws no such board).
    virtual QString WrongChipFault(int /*variant*/) const { return QString(); }
    // A held board's call returns this long after it began: well past its give-up.
    virtual int HeldCallMs() const = 0;
    // The stage edges of a burn of the family (besides the timed pull) and whether the board's journal
    // since its plug-in shows `edge` reached.
    virtual std::vector<linerandom::Edge> Edges() const = 0;
    // The edges of the stages after its download (Pace::laterEdges).
    virtual std::vector<linerandom::Edge> LaterEdges() const { return {}; }
    virtual bool Reached(linerandom::Edge edge, const QList<QJsonObject>& events) const = 0;
    // What a board of `visit` plays: a silent board stops answering at 40 % of its first image (and
    // answers the next open again, as a hung board still in place), a stalled one has that image's call
    // stall until it is given up, a held one has it held past the give-up, a pulled one plays no fault
    // (the driver takes it out); each answers its opens after its own delay.
    QStringList FaultsOf(const linerandom::Visit& visit, int variant) const
    {
        QStringList faults;
        switch (visit.putBack ? linerandom::Board::Good : visit.board) {
        case linerandom::Board::Good: break;
        case linerandom::Board::Refused: faults << RefusedStep(variant).split(QLatin1Char(',')); break;
        case linerandom::Board::WrongChip: faults << WrongChipFault(variant); break;
        case linerandom::Board::Silent: faults << QStringLiteral("leave@DownloadToFlash#1=40"); break;
        case linerandom::Board::Pulled: break;
        case linerandom::Board::HandshakeRefused: break;  // not drawn: no library board refuses every handshake
        case linerandom::Board::Stalled: faults << QStringLiteral("stall@DownloadToFlash#1"); break;
        case linerandom::Board::Held: faults << QStringLiteral("deaf@DownloadToFlash#1=%1").arg(HeldCallMs()); break;
        }
        if (visit.answerMs > 0) {
            faults << QStringLiteral("late=%1").arg(visit.answerMs);
        }
        return faults;
    }
    // A passed board answers its station's probes (not so one that runs its program after its burn).
    virtual bool PassedBoardAnswers() const { return true; }
    // The COM number of the line's robotic arm (0: the line has none).
    virtual int ArmCom() const { return 0; }
    // A burn is taken (its first call) before it reads the package.
    virtual bool ReadsPackageAfterTake() const { return false; }
    // The bench with `faults` on the first boards, and the family's window opening the line's
    // `plan.Stations()` stations ("Connect all" not clicked).
    virtual void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) = 0;
    // The family's window opens its multi-station window again (the one before was closed).
    virtual void OpenWindowAgain() = 0;

    // Plays the seed's plan of the family's board kinds and prints its agreement line as "`family`
    // line, seed N: ...".
    void PlayAndReport(const char* family)
    {
        linerandom::Pace pace;
        pace.faults = {linerandom::Board::Refused, linerandom::Board::Silent, linerandom::Board::Pulled,
                       linerandom::Board::Stalled, linerandom::Board::Held};
        if (!WrongChipFault(0).isEmpty()) {
            pace.faults.push_back(linerandom::Board::WrongChip);
        }
        pace.edges = Edges();
        pace.laterEdges = LaterEdges();
        // Only stops a hang: a board's turn takes at most a stay, a gap and a burn.
        pace.runBoundMs = std::max(pace.runBoundMs, 20 * kTurnBoundMs);
        // The stations probe their ended board every 20 ms, waiting 40 ms for it: a board away for 0.1 s
        // is seen.
        pace.seenAwayMs = 100;
        pace.heldCallMs = HeldCallMs();
        pace.heldText = QString::fromLatin1(kHeldText);
        // A board that hung (or was pulled) is asked again on a fresh link: where its burn wrote its
        // first image, for as long as a board may take to answer an open (30 s); else 40 ms.
        pace.hungBoardWatchMs = kHungBoardWatchMs;
        pace.hungAnswerBoundMs = kHungAnswerBoundMs;
        pace.passedBoardSeen = PassedBoardAnswers();
        pace.armLinkLost = ArmCom() > 0;
        pace.independentBatches = true;
        pace.packageMoves = true;
        pace.packageReadAfterTake = ReadsPackageAfterTake();
        linerandom::PlaySeed(*this, pace, this->GetParam(), std::string(family) + " line", ArmCom());
    }

    BurnDlg::MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        QMap<int, QString> faults;
        journalFrom.assign(static_cast<size_t>(plan.Stations()), 0);
        kindsSoFar.assign(static_cast<size_t>(plan.Stations()), {});
        for (int k = 0; k < plan.Stations(); ++k) {
            const linerandom::Visit& first = plan.visits[static_cast<size_t>(k)].front();
            faults.insert(k, FaultsOf(first, NextVariant(k, first)).join(QLatin1Char(',')));
        }
        OpenBench(plan, faults);
        return this->line;
    }
    BurnDlg::MultipleBurnDlg* Reopen(const linerandom::Plan&) override
    {
        OpenWindowAgain();
        return this->line;
    }
    bool Unplug(int place) override
    {
        this->BenchLine::Unplug(place);
        return !::testing::Test::HasFatalFailure();
    }
    bool Plug(int place, const linerandom::Visit& visit) override
    {
        this->BenchLine::Plug(place, FaultsOf(visit, NextVariant(place, visit)));
        MarkJournal(place);
        return !::testing::Test::HasFatalFailure();
    }
    bool PutBack(int place, const linerandom::Visit& visit) override
    {
        platform::sim::PlugOptions back;
        back.keepFlash = true;
        QString error;
        const bool plugged = platform::sim::PlugBoard(this->BoardName(place), FaultsOf(visit, NextVariant(place, visit)), error, back);
        EXPECT_TRUE(plugged) << error.toStdString();
        MarkJournal(place);
        return plugged;
    }
    bool Pull(int place) override { return Unplug(place); }
    bool AtEdge(int place, linerandom::Edge edge) const override
    {
        // Only what the board in place journalled since it went in.
        QFile file(JournalPath(place));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(journalFrom[static_cast<size_t>(place)])) {
            return false;
        }
        QList<QJsonObject> events;
        for (const QByteArray& text : file.readAll().split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(text).object();
            if (!event.isEmpty()) {
                events << event;
            }
        }
        return Reached(edge, events);
    }
    // A call that talked to no board (made on the empty place, journalled "away") takes none.
    QList<int> Takes(int place) const override
    {
        QList<int> takes;
        for (const QList<QJsonObject>& plugIn : this->PlugIns(place)) {
            takes << static_cast<int>(std::count_if(plugIn.cbegin(), plugIn.cend(), [this](const QJsonObject& e) {
                return !e.value(QStringLiteral("away")).toBool() && IsTake(e);
            }));
        }
        return takes;
    }
    // The journal event that begins a burn of the board (the family's first call of a burn).
    virtual bool IsTake(const QJsonObject& event) const = 0;
    bool HoldsImages(int place) const override { return this->HoldsBurn(place); }
    QString PlaceText(int place) const override { return QStringLiteral("COM%1").arg(this->firstCom + place); }
    QString AppFolder() const override { return this->Folder(); }
    QString Diagnostics(int place) const override { return this->JournalSummary(place, 3); }
    linerandom::PackagePlaces* PackageFiles() override { return this; }
    QString PackageFile() const override { return Package(); }

    // The first event of `events` that is the call `op` answered (result other than 0).
    static bool Answered(const QList<QJsonObject>& events, const QString& op, const std::function<bool(const QJsonObject&)>& also = {})
    {
        return AnsweredCount(events, op, also) > 0;
    }
    // How many calls `op` of `events` were answered.
    static int AnsweredCount(const QList<QJsonObject>& events, const QString& op,
                             const std::function<bool(const QJsonObject&)>& also = {})
    {
        return static_cast<int>(std::count_if(events.cbegin(), events.cend(), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("event")).toString() == op && e.value(QStringLiteral("result")).toInt() != 0
                   && (!also || also(e));
        }));
    }

    const ShortGiveUp giveUp{kGiveUpMarginMs};

private:
    QString JournalPath(int place) const { return this->Folder() + QLatin1Char('/') + this->BoardName(place) + QStringLiteral(".jsonl"); }
    void MarkJournal(int place)
    {
        journalFrom[static_cast<size_t>(place)] = QFileInfo(JournalPath(place)).size();
    }
    int NextVariant(int place, const linerandom::Visit& visit)
    {
        return place + kindsSoFar[static_cast<size_t>(place)][static_cast<int>(visit.board)]++;
    }

    std::vector<qint64> journalFrom;        // per place, where its board in place began to journal
    std::vector<QMap<int, int>> kindsSoFar;  // per place, the boards of each kind put in so far
};

}  // namespace benchline
