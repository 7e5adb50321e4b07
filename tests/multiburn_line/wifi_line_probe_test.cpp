// The Wi-Fi station's probe of its ended board, with the product's pause, wait and timer stops: it
// probes about every 100 ms, so a board taken out right after a probe's answer and a fresh one put in
// 150 ms later is seen: a probe finds the place empty, the station waits for the next board and burns
// the fresh one. A station that probed only every 200 ms would take the fresh board for the one it had
// ended and never burn it.
#include "wifi_line_fixture.h"

#include "../multiburn/station_fixtures.h"

#include "multiburn/multipleburndlgforone.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>

#include <iostream>
#include <memory>
#include <vector>

namespace {

using stationtest::Child;
using wifiline::BoardPlace;
using wifiline::kFirstCom;

// Bounds that only stop a hang.
constexpr int kBurnBoundMs = 120000;
constexpr int kProbeBoundMs = 30000;
// The place stays empty this long, from a probe's answer on.
constexpr int kSwapGapMs = 150;
constexpr int kSwaps = 3;

class WifiStationProbe : public wifiline::WifiLineFixture {
protected:
    WifiStationProbe() { productProbe = true; }

    QString Word() const
    {
        return Child<QTextEdit>(*window->Stations().at(0), "textEdit")->toPlainText();
    }
    int Passes() const { return Child<QLineEdit>(*window, "lineEditSuccess")->text().toInt(); }

    // The board in place answers a probe: its journal shows the answer after `offset`. Watched without
    // the event loop, so the swap that follows starts within a millisecond or two of it.
    bool AwaitProbeAnswer(qint64 offset)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kProbeBoundMs) {
            const QByteArray journal = place->JournalSince(offset);
            for (const QByteArray& line : journal.split('\n')) {
                const QJsonObject e = QJsonDocument::fromJson(line).object();
                if (e.value(QStringLiteral("ev")).toString() == QLatin1String("answer")) {
                    return true;
                }
            }
            QThread::msleep(1);
        }
        return false;
    }

    // The gaps between the probes (journal times of the frames) the ended board got since `offset`.
    std::vector<qint64> ProbeGaps(qint64 offset) const
    {
        std::vector<qint64> times;
        for (const QByteArray& line : place->JournalSince(offset).split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.value(QStringLiteral("ev")).toString() == QLatin1String("frame")) {
                times.push_back(static_cast<qint64>(e.value(QStringLiteral("t")).toDouble()));
            }
        }
        std::vector<qint64> gaps;
        for (size_t i = 1; i < times.size(); ++i) {
            gaps.push_back(times[i] - times[i - 1]);
        }
        return gaps;
    }

    bool Burnt(int plugIn) const
    {
        const QList<wifiline::PlugIn> boards = place->PlugIns();
        return plugIn < boards.size() && boards.at(plugIn).flashHashes == FlashImageHashes();
    }

    std::unique_ptr<BoardPlace> place;
    BurnDlg::MultipleBurnDlg* window = nullptr;
};

TEST_F(WifiStationProbe, ABoardSwappedInWithin150MsOfAProbeIsBurnt)
{
    place = std::make_unique<BoardPlace>(app.ComDir(), app.path(), kFirstCom, QStringList());
    ASSERT_TRUE(place->IsReady());
    window = OpenWindow(1, false);
    ASSERT_NE(window, nullptr);
    Child<QPushButton>(*window, "btnConnectAll")->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Burnt(0) && Word() == QStringLiteral("Pass"); }, kBurnBoundMs))
        << Word().toStdString() << "\n" << place->Diagnostics().toStdString();
    for (int swap = 1; swap <= kSwaps; ++swap) {
        // A few probes of the ended board first, as a board left a moment on its fixture gets.
        const qint64 probesFrom = place->JournalSize();
        ASSERT_TRUE(testsupport::WaitFor([&] { return ProbeGaps(probesFrom).size() >= 3; }, kProbeBoundMs));
        const std::vector<qint64> gaps = ProbeGaps(probesFrom);
        std::cout << "probe gaps (ms):";
        for (const qint64 gap : gaps) {
            std::cout << " " << gap;
        }
        std::cout << std::endl;
        ASSERT_TRUE(AwaitProbeAnswer(place->JournalSize())) << place->Diagnostics().toStdString();
        ASSERT_TRUE(place->Unplug());
        QTest::qWait(kSwapGapMs);
        ASSERT_TRUE(place->Plug({}));
        EXPECT_TRUE(testsupport::WaitFor([&] { return Burnt(swap) && Word() == QStringLiteral("Pass"); }, kBurnBoundMs))
            << "swap " << swap << ": the fresh board was taken for the ended one (" << Word().toStdString() << ")\n"
            << place->Diagnostics().toStdString();
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_EQ(place->PlugIns().size(), kSwaps + 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Passes() == kSwaps + 1; }, kBurnBoundMs)) << Passes();
}

}  // namespace
