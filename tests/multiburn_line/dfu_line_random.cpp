// The USB DFU line (chip types 36 and 20) under random sequences: seeded plans of good, refused,
// silent and pulled boards, quick and slow swaps, boards held in place and boards pulled out in the
// middle of their burn, played on 2-4 stations and judged by the shared oracle (line_random.h).
// EMBERVOX_LINE_PLUGINS=200 with one EMBERVOX_LINE_SEED makes a run the family's soak.
#include "dfu_line_window.h"
#include "line_random.h"
#include "line_usb.h"

#include "common/test_support.h"
#include "foundation/chiptype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using dfuline::PlugIn;
using dfuline::UsbLine;
using linerandom::Board;

constexpr int kGoneAfterMs = 800;
// A pulled board leaves by itself (its bench fault) once the block it is pulled at goes out.
constexpr int kPullBoundMs = 60000;

class DfuRandomLine : public linerandom::LinePlaces, public ::testing::TestWithParam<quint32> {
protected:
    virtual int Chip() const = 0;

    void TearDown() override
    {
        window.CloseWindow();  // the stations' controllers go before the bench whose devices they hold
        usb.reset();
    }

    // Each kind of board has variants, taken in turn at each place (the first board the first).
    QStringList FaultsOf(int place, Board board)
    {
        const int turn = plugs[static_cast<size_t>(place)]++;
        switch (board) {
        case Board::Good: return {};
        case Board::Refused:
            // The first image's command frame, or a block of the first image, is refused.
            return {turn % 2 == 0 ? QStringLiteral("status@frame#2=errTARGET")
                                  : QStringLiteral("status@block#3=errWRITE")};
        case Board::Silent:
            // The board hangs busy, or reboots into its loader and never comes back.
            return {turn % 2 == 0 ? QStringLiteral("stuck@dnbusy") : QStringLiteral("noreturn@loader")};
        case Board::Pulled: return {QStringLiteral("unplug@block#%1").arg(2 + turn % 5)};
        case Board::Stalled: break;
        }
        return {};
    }

    MultipleBurnDlg* Open(const linerandom::Plan& plan) override
    {
        const int stations = plan.Stations();
        window.WriteChip(Chip(), stations);
        plugs.assign(static_cast<size_t>(stations), 0);
        std::vector<UsbLine::Place> places;
        for (int k = 0; k < stations; ++k) {
            places.push_back(UsbLine::Place{FaultsOf(k, plan.visits[static_cast<size_t>(k)].front().board), QString()});
        }
        usb = std::make_unique<UsbLine>(window.App().path(), places, g_frameMagic);
        EXPECT_TRUE(usb->IsInstalled()) << usb->Error().toStdString();
        packagePath = dfuline::DfuLinePackage().Write(window.App());
        return window.OpenWindow(Chip(), stations, packagePath);
    }
    bool Unplug(int place) override
    {
        const bool unplugged = usb->Unplug(place);
        EXPECT_TRUE(unplugged) << usb->Error().toStdString();
        return unplugged;
    }
    bool Plug(int place, Board board) override
    {
        const bool plugged = usb->Plug(place, FaultsOf(place, board));
        EXPECT_TRUE(plugged) << usb->Error().toStdString();
        return plugged;
    }
    bool Pull(int place) override
    {
        return testsupport::WaitFor([&] { return usb->PlugIns(place).last().Left(QStringLiteral("unplug")); },
                                    kPullBoundMs);
    }
    QList<int> Takes(int place) const override
    {
        QList<int> takes;
        for (const PlugIn& board : usb->PlugIns(place)) {
            takes << board.Burns();
        }
        return takes;
    }
    bool HoldsImages(int place) const override
    {
        return dfuline::DfuLinePackage().IsIn(usb->PlugIns(place).last().flash);
    }
    QString PlaceText(int place) const override { return UsbLine::Location(place); }
    QString Package() const override { return packagePath; }
    QStringList Images() const override { return dfuline::DfuLinePackage().Names(); }
    QString AppFolder() const override { return window.App().path(); }
    QString Diagnostics(int place) const override
    {
        const QList<PlugIn> boards = usb->PlugIns(place);
        return QStringLiteral("plug-ins %1; the last: %2").arg(boards.size()).arg(boards.last().Diagnostics());
    }

    void PlayAndReport(const char* line)
    {
        linerandom::Pace pace;
        pace.faults = {Board::Refused, Board::Silent, Board::Pulled};
        pace.beginBoundMs = 15000;
        pace.doingBoundMs = 30000;
        pace.runBoundMs = 300000;
        linerandom::PlaySeed(*this, pace, GetParam(), line);
    }

    dfuline::DfuWindowLine window{kGoneAfterMs};
    std::unique_ptr<UsbLine> usb;
    QString packagePath;
    std::vector<int> plugs;  // per place, the boards plugged in so far
};

class Chip36RandomLine : public DfuRandomLine {
protected:
    int Chip() const override { return 36; }
};

class Chip20RandomLine : public DfuRandomLine {
protected:
    int Chip() const override { return 20; }
};

TEST_P(Chip36RandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("USB DFU line (chip type 36)");
}

TEST_P(Chip20RandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("USB DFU line (chip type 20)");
}

std::string SeedName(const ::testing::TestParamInfo<quint32>& info)
{
    return std::to_string(info.param);
}

// Seeds 11 (2 stations) and 17 (3 stations) play every kind of board, each in both of its variants.
INSTANTIATE_TEST_SUITE_P(Seeds, Chip36RandomLine, ::testing::ValuesIn(linerandom::Seeds({11, 17})), SeedName);
INSTANTIATE_TEST_SUITE_P(Seeds, Chip20RandomLine, ::testing::ValuesIn(linerandom::Seeds({11, 17})), SeedName);

}  // namespace
