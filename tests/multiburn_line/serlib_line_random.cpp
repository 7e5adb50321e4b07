// The serial library family's line under random sequences: seeded plans of good and faulty boards,
// each answering after its own delay, quick and slow swaps, boards held in place and boards pulled in
// the middle of their burn (after a while, right after their loader or between two images), put back
// or bouncing, swapped while a given-up call holds the port, the line stopped and started again, played
// on 2-4 stations with a robotic arm (whose link may be lost and come back) and judged by the shared
// oracle (line_random.h). As the soak:
// EMBERVOX_LINE_PLUGINS=200 EMBERVOX_LINE_SEED=<n> with the filter *SerialLibraryRandomLine*.
#include "line_benchrandom.h"
#include "serlib_line_fixture.h"

#include "multiburn/multipleburndlgforone.h"

#include <QPushButton>

#include <algorithm>
#include <vector>

namespace serlibline {
namespace {

using linerandom::Edge;

// The boards take their images at a serial line's pace (the burn of the package takes about a second
// and a half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 40000;
constexpr int kArmCom = 5;

class SerialLibraryRandomLine : public benchline::BenchRandomLine<SerialLibraryLine> {
protected:
    // A refused board refuses its loader, its first image or its last (the station tries an image
    // twice).
    QString RefusedStep(int variant) const override
    {
        static const char* const kRefusals[] = {"fail@BootDownload#1", "fail@DownloadToFlash#1,fail@DownloadToFlash#2",
                                                "fail@DownloadToFlash#2,fail@DownloadToFlash#3"};
        return QString::fromLatin1(kRefusals[variant % 3]);
    }
    // Given up about 5 s into the call (its wait for a board that has answered, and the margin).
    int HeldCallMs() const override { return 11000; }
    std::vector<Edge> Edges() const override { return {Edge::AfterLoader, Edge::BetweenCalls}; }
    // The last image's download (the board's reset with it) ends the turn.
    std::vector<Edge> LaterEdges() const override { return {Edge::AfterImages}; }
    bool Reached(Edge edge, const QList<QJsonObject>& events) const override
    {
        // Right after the loader went; between the first image and the next; as the last image is in.
        if (edge == Edge::AfterImages) {
            const int flashImages = static_cast<int>(std::count_if(
                images.cbegin(), images.cend(), [](const z9wintest::PackageImage& image) { return image.type != 0; }));
            return AnsweredCount(events, QStringLiteral("DownloadToFlash")) >= flashImages;
        }
        return Answered(events, edge == Edge::AfterLoader ? QStringLiteral("BootDownload") : QStringLiteral("DownloadToFlash"));
    }
    // A burn begins with the loader's download.
    bool IsTake(const QJsonObject& event) const override
    {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("BootDownload");
    }
    void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) override
    {
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), false, false);
    }
    // The window opened again lists the arm's port among the stations' ports: each station is put
    // back on its own place's port, as an operator (or a saved configuration) does.
    void OpenWindowAgain() override
    {
        window->Child<QPushButton>("btnMultipleBurn")->click();
        line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->multipleBurnDlg.data());
        for (int k = 0; line != nullptr && k < line->Stations().size(); ++k) {
            line->Stations().at(k)->SelectComboText(PlaceText(k));
        }
    }
    // The robotic arm sorts the boards of each batch on COM5, below the stations' ports.
    int ArmCom() const override { return kArmCom; }
    // The station reads back 16 bytes where the first flash image goes.
    bool WroteFirstImage(int place) const override
    {
        for (const z9wintest::PackageImage& image : images) {
            if (image.type != 0) {
                return Flash(place).mid(static_cast<int>(image.address), 16) == image.bytes.left(16);
            }
        }
        return false;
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
    // Version v's images: each of other bytes (another layout: each a block longer).
    bool RebuildPackage(int version, bool otherLayout) override
    {
        if (versions.empty()) {
            versions.push_back(images);
        }
        QList<z9wintest::PackageImage> rebuilt = versions.front();
        for (z9wintest::PackageImage& image : rebuilt) {
            image.bytes = z9wintest::Bytes(image.bytes.size() + (otherLayout ? 512 : 0), image.type + 40 + version);
        }
        versions.resize(static_cast<size_t>(version) + 1, rebuilt);
        versions[static_cast<size_t>(version)] = rebuilt;
        images = rebuilt;
        return z9wintest::WritePackage(app.path() + QStringLiteral("/files"), package, images);
    }
    bool HoldsVersion(int place, int version) const override
    {
        const QByteArray flash = Flash(place);
        const QList<z9wintest::PackageImage>& burnt = versions.empty() ? images : versions.at(static_cast<size_t>(version));
        return std::all_of(burnt.cbegin(), burnt.cend(), [&](const z9wintest::PackageImage& image) {
            return image.type == 0 || flash.mid(static_cast<int>(image.address), image.bytes.size()) == image.bytes;
        });
    }
    QString OtherLayoutReason() const override { return QStringLiteral("has changed since it was loaded"); }

    std::vector<QList<z9wintest::PackageImage>> versions;  // the package's images, version by version
};

TEST_P(SerialLibraryRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("serial library");
}

// The package goes away while no board burns (seeds 5 and 11), and is rebuilt with another layout while
// boards burn, then with its own and new bytes (seed 4). Seed 50 loses the arm's link twice, once across
// a batch's end, around "Disconnect all" / "Connect all": batches named not sent and batches that reach
// the arm in one session; its refused boards refuse a first image, then a last image.
INSTANTIATE_TEST_SUITE_P(Seeds, SerialLibraryRandomLine, ::testing::ValuesIn(linerandom::Seeds({4, 5, 50}, {3, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace serlibline
