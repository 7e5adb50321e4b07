// The MCU's line under random sequences: seeded plans of good and faulty boards (among them chips of
// another model, which a station refuses as the command line does), each answering after
// its own delay, quick and slow swaps, boards held in place and boards pulled in the middle of their
// burn (after a while, between the connect's chip id and the download, as the download or the verify's
// read-back has answered: each burn reads its image back), put back or bouncing,
// swapped while a given-up call holds the port, the line stopped and started again, played on 2-4
// stations and judged by the shared oracle (line_random.h). Even seeds start the program after each
// burn (a passed board then runs it and answers no more), odd seeds leave the boards in their boot ROM,
// where they answer the stations' probes. Seeds 5, 8, 11, ... burn an image whose first kibibyte is blank
// (0xFF), as erased flash reads, so a station must tell its boards apart by later bytes. As the soak: EMBERVOX_LINE_PLUGINS=200
// EMBERVOX_LINE_SEED=<n> with the filter *McuRandomLine*.
#include "line_benchrandom.h"
#include "mcu_line_fixture.h"

#include "controllers/mcu/mcucommands.h"

#include <QFile>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace mculine {
namespace {

using linerandom::Edge;

// The boards take their image at a serial line's pace (its download takes about a second and a
// half), so a board pulled once its burn has begun leaves in the middle of it.
constexpr int kBytesPerSecond = 8000;
// The pause before a read-back is compared: a pull at the read-back's edge lands in it.
constexpr int kVerifyPauseMs = 300;
// The blank bytes the image of some seeds begins with.
constexpr int kBlankStart = 1024;

class McuRandomLine : public benchline::BenchRandomLine<McuLine> {
protected:
    // A refused board refuses its image.
    QString RefusedStep(int) const override { return QStringLiteral("fail@DownloadToFlash#1"); }
    // A chip whose id no model of the chip list has, or the id of another model of it.
    QString WrongChipFault(int variant) const override
    {
        return variant % 2 == 0 ? QStringLiteral("wrongid=0x12345") : QStringLiteral("wrongid=0x40006");
    }
    // Given up some 7 s into the call (its wait for the board, and the margin).
    int HeldCallMs() const override { return 13000; }
    std::vector<Edge> Edges() const override { return {Edge::BetweenCalls}; }
    // The read-back follows the download, then the pause before the comparison and the run command.
    std::vector<Edge> LaterEdges() const override { return {Edge::AfterImages, Edge::AfterReadBack}; }
    bool Reached(Edge edge, const QList<QJsonObject>& events) const override
    {
        const auto downloaded = std::find_if(events.cbegin(), events.cend(), [](const QJsonObject& e) {
            return e.value(QStringLiteral("event")).toString() == QLatin1String("DownloadToFlash")
                   && e.value(QStringLiteral("result")).toInt() != 0;
        });
        switch (edge) {
        case Edge::AfterImages: return downloaded != events.cend();
        case Edge::AfterReadBack:
            // The read-back of its own burn: a station also reads a fresh board before taking it, to
            // tell it from the board it has ended.
            return downloaded != events.cend()
                   && Answered(events.mid(static_cast<int>(downloaded - events.cbegin())), QStringLiteral("UploadFile"));
        default:
            // The connect has read the chip id; the download has not begun.
            return Answered(events, QStringLiteral("SendCmd"), [this](const QJsonObject& e) { return IsTake(e); });
        }
    }
    // A burn begins with the connect's chip id request (a presence probe asks with its own short wait).
    bool IsTake(const QJsonObject& event) const override
    {
        return event.value(QStringLiteral("event")).toString() == QLatin1String("SendCmd")
               && event.value(QStringLiteral("command_hex")).toString() == QLatin1String("b7")
               && event.value(QStringLiteral("timeout_ms")).toInt() == mcu::kCommandTimeoutMs;
    }
    void OpenBench(const linerandom::Plan& plan, const QMap<int, QString>& faults) override
    {
        // Each burn reads its image back and pauses before comparing it, as a larger image would.
        readBack = true;
        verifyPerBlockMs = kVerifyPauseMs;
        if (plan.seed % 3 == 2) {
            image.replace(0, kBlankStart, QByteArray(kBlankStart, '\xFF'));
            QFile file(imagePath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(image) == image.size());
        }
        MakeBench(plan.Stations(), faults, kBytesPerSecond);
        OpenLine(plan.Stations(), plan.seed % 2 == 0, false);
    }
    void OpenWindowAgain() override
    {
        window->findChild<QPushButton*>(QStringLiteral("pbMultipleBurn"))->click();
        line = qobject_cast<BurnDlg::MultipleBurnDlg*>(window->MultipleBurnWindow());
    }
    bool PassedBoardAnswers() const override { return GetParam() % 2 == 1; }
    // A burn connects (reads the chip id) before it reads the image file.
    bool ReadsPackageAfterTake() const override { return true; }
    // The station reads back the first 16 bytes of its image that are not all blank.
    bool WroteFirstImage(int place) const override
    {
        int at = 0;
        while (at + 16 < image.size() && image.mid(at, 16).count('\xFF') == 16) {
            at += 16;
        }
        return Flash(place).mid(static_cast<int>(kImageAddress - 0x08000000) + at, 16) == image.mid(at, 16);
    }
    QString Package() const override { return imagePath; }
    QStringList Images() const override { return {QStringLiteral("app.bin")}; }
    // Version v's image: the first one's bytes turned by v; another layout: half of it, shorter than
    // listed.
    bool RebuildPackage(int version, bool otherLayout) override
    {
        if (versions.empty()) {
            versions.push_back(image);
        }
        QByteArray bytes = versions.front();
        for (char& byte : bytes) {
            byte = static_cast<char>(byte + 17 * version);
        }
        versions.resize(static_cast<size_t>(version) + 1, bytes);
        versions[static_cast<size_t>(version)] = bytes;
        image = otherLayout ? bytes.left(bytes.size() / 2) : bytes;
        QFile file(imagePath);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(image) == image.size();
    }
    bool HoldsVersion(int place, int version) const override
    {
        const QByteArray& burnt = versions.empty() ? image : versions.at(static_cast<size_t>(version));
        return Flash(place).mid(static_cast<int>(kImageAddress - 0x08000000), burnt.size()) == burnt;
    }
    QString OtherLayoutReason() const override { return QStringLiteral("is shorter than its images need"); }

    std::vector<QByteArray> versions;  // the image's bytes, version by version
};

TEST_P(McuRandomLine, EveryBoardIsBurntOnceCountedOnceAndRecordedAtItsPlace)
{
    PlayAndReport("MCU");
}

// The image file goes away while boards burn (seed 1) or while none does (seeds 5 and 11), and is cut
// short while boards burn, then rebuilt whole with new bytes (seed 4). Seed 4 puts in two chips of
// another model (an id no model has, and another model's id), seed 11 one.
INSTANTIATE_TEST_SUITE_P(Seeds, McuRandomLine, ::testing::ValuesIn(linerandom::Seeds({4, 5}, {1, 11})),
                         [](const ::testing::TestParamInfo<quint32>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace mculine
