// The MCU's line under random sequences: seeded plans of good and faulty boards, quick and slow swaps,
// boards held in place and boards pulled in the middle of their burn, played on 2-4 stations and
// judged by the shared oracle (line_random.h). Even seeds start the program after each burn (a passed
// board then runs it and answers no more), odd seeds leave the boards in their boot ROM, where they
// answer the stations' probes. As the soak: EMBERVOX_LINE_PLUGINS=200 EMBERVOX_LINE_SEED=<n> with the
// filter *McuRandomLine*.
#include "line_benchrandom.h"
#include "mcu_line_fixture.h"

namespace mculine {
namespace {

// The boards take their image at a serial line's pace (its download takes about a second and a
// half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 8000;

class McuRandomLine : public benchline::BenchRandomLine<McuLine> {
protected:
    // A refused board refuses its image.
    QString RefusedStep() const override { return QStringLiteral("fail@DownloadToFlash#1"); }
    void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) override
    {
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), plan.seed % 2 == 0, false);
    }
    QString Package() const override { return imagePath; }
    QStringList Images() const override { return {QStringLiteral("app.bin")}; }
};

TEST_P(McuRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("MCU");
}

INSTANTIATE_TEST_SUITE_P(Seeds, McuRandomLine, ::testing::ValuesIn(linerandom::Seeds({1, 4, 5, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace mculine
