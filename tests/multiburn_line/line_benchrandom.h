#pragma once
// The random line (line_random.h) of a family whose boards are simulated burn-library boards
// (line_benchline.h): the places, their swaps and the journals as the driver sees them. The family
// gives the faults each board kind plays, the bench and window it opens, how a plug-in is taken for
// a burn, its flash check, the package and its images.
#include "line_benchline.h"
#include "line_random.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <string>

namespace benchline {

template <typename Line>
class BenchRandomLine : public Line, public linerandom::LinePlaces, public ::testing::WithParamInterface<quint32> {
protected:
    // A stalled call is given up after its wait for the board and this margin (30 s in the product).
    static constexpr int kGiveUpMarginMs = 5000;
    static constexpr int kTurnBoundMs = 40000;

    // What a refused board refuses (a bench fault such as "fail@BootDownload#1").
    virtual QString RefusedStep() const = 0;
    // What a board of `board` plays: a silent board stops answering at 40 % of its first image (and
    // answers the next open again, as a hung board still in place), a stalled one has that image's call
    // stall until it is given up, a pulled one plays no fault (the driver takes it out).
    QStringList FaultsOf(linerandom::Board board) const
    {
        switch (board) {
        case linerandom::Board::Good: return {};
        case linerandom::Board::Refused: return {RefusedStep()};
        case linerandom::Board::Silent: return {QStringLiteral("leave@DownloadToFlash#1=40")};
        case linerandom::Board::Pulled: return {};
        case linerandom::Board::Stalled: return {QStringLiteral("stall@DownloadToFlash#1")};
        }
        return {};
    }
    // The bench with `faults` on the first boards, and the family's window opening the line's
    // `plan.Stations()` stations ("Connect all" not clicked).
    virtual void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) = 0;

    // Plays the seed's plan of the family's board kinds and prints its agreement line as "`family`
    // line, seed N: ...".
    void PlayAndReport(const char* family)
    {
        linerandom::Pace pace;
        pace.faults = {linerandom::Board::Refused, linerandom::Board::Silent, linerandom::Board::Pulled,
                       linerandom::Board::Stalled};
        // Only stops a hang: a board's turn takes at most a stay, a gap and a burn.
        pace.runBoundMs = std::max(pace.runBoundMs, 20 * kTurnBoundMs);
        linerandom::PlaySeed(*this, pace, this->GetParam(), std::string(family) + " line");
    }

    BurnDlg::MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        QMap<int, QString> faults;
        for (int k = 0; k < plan.Stations(); ++k) {
            faults.insert(k, FaultsOf(plan.visits[static_cast<size_t>(k)].front().board).join(QLatin1Char(',')));
        }
        OpenBench(plan, faults);
        return this->line;
    }
    bool Unplug(int place) override
    {
        this->BenchLine::Unplug(place);
        return !::testing::Test::HasFatalFailure();
    }
    bool Plug(int place, linerandom::Board board) override
    {
        this->BenchLine::Plug(place, FaultsOf(board));
        return !::testing::Test::HasFatalFailure();
    }
    bool Pull(int place) override { return Unplug(place); }
    QList<int> Takes(int place) const override { return this->BurnsBegun(place); }
    bool HoldsImages(int place) const override { return this->HoldsBurn(place); }
    QString PlaceText(int place) const override { return QStringLiteral("COM%1").arg(this->firstCom + place); }
    QString AppFolder() const override { return this->Folder(); }
    QString Diagnostics(int place) const override { return this->JournalSummary(place, 3); }

    const ShortGiveUp giveUp{kGiveUpMarginMs};
};

}  // namespace benchline
