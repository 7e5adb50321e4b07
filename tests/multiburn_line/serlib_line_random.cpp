// The serial library family's line under random sequences: seeded plans of good and faulty boards,
// quick and slow swaps, boards held in place and boards pulled in the middle of their burn, played on
// 2-4 stations and judged by the shared oracle (line_random.h). As the soak:
// EMBERVOX_LINE_PLUGINS=200 EMBERVOX_LINE_SEED=<n> with the filter *SerialLibraryRandomLine*.
#include "line_benchrandom.h"
#include "serlib_line_fixture.h"

namespace serlibline {
namespace {

// The boards take their images at a serial line's pace (the burn of the package takes about a second
// and a half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 40000;

class SerialLibraryRandomLine : public benchline::BenchRandomLine<SerialLibraryLine> {
protected:
    // A refused board refuses its loader.
    QString RefusedStep() const override { return QStringLiteral("fail@BootDownload#1"); }
    void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) override
    {
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), false, false);
    }
    QString Package() const override { return package; }
    QStringList Images() const override
    {
        QStringList names;
        for (const z9wintest::PackageImage& image : images) {
            names << image.name;
        }
        return names;
    }
};

TEST_P(SerialLibraryRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("serial library");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SerialLibraryRandomLine, ::testing::ValuesIn(linerandom::Seeds({3, 5, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace serlibline
