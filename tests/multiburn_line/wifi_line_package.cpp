// The Wi-Fi production line when its package file changes between boards. A board put in while the
// package cannot be read fails at once (one record that says the file is gone, its tile "Fail", then
// "Waiting" once it has left; nothing is sent to it) and the next board put in once the file is back is
// burnt once and passes. A package rebuilt in place with the same layout is burnt as it is now; with
// another layout, or an image for another address, the boards fail naming the file and the change until
// "Disconnect all" / "Connect all" has the Wi-Fi window read it again, and the boards still in place
// (never written) are then burnt with it.
#include "wifi_line_fixture.h"

#include "line_tiles.h"

#include "../multiburn/station_fixtures.h"

#include "common/burnrecords.h"
#include "multiburn/multipleburndlg.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <vector>

namespace {

using BurnDlg::MultipleBurnDlg;
using stationtest::Child;
using wifiline::BoardPlace;
using wifiline::kFirstCom;

// Bounds that only stop a hang: a loaded machine running the sanitizer build is slow, never stuck.
constexpr int kBoundMs = 120000;
constexpr int kStations = 2;
constexpr int kSwapGapMs = 300;

const QString kPass = QStringLiteral("成功");
const QString kFileFailure = QStringLiteral("失败，16");

class WifiLinePackage : public wifiline::WifiLineFixture {
protected:
    void TearDown() override
    {
        places.clear();
        WifiLineFixture::TearDown();
    }

    // Two good boards in place, the window opened and "Connect all" clicked; the first batch passes.
    MultipleBurnDlg* OpenLine()
    {
        for (int k = 0; k < kStations; ++k) {
            places.push_back(std::make_unique<BoardPlace>(app.ComDir(), app.path(), kFirstCom + k, QStringList()));
            EXPECT_TRUE(places.back()->IsReady()) << k;
        }
        MultipleBurnDlg* window = OpenWindow(kStations, false);
        if (window == nullptr) {
            return nullptr;
        }
        words.assign(kStations, {});
        for (int k = 0; k < kStations; ++k) {
            const auto* station = window->Stations().at(k);
            QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher,
                             [this, k, station] { linetiles::NoteWord(words[k], Word(*station)); });
        }
        Child<QPushButton>(*window, "btnConnectAll")->click();
        return window;
    }

    static QString Word(const BurnDlg::MultipleBurnDlgForOne& station)
    {
        return Child<QTextEdit>(station, "textEdit")->toPlainText();
    }

    QList<recordstest::BurnRecord> RecordsOf(int station) const
    {
        QList<recordstest::BurnRecord> own;
        for (const recordstest::BurnRecord& r : recordstest::ReadBurnRecords(app.path())) {
            if (r.port == QStringLiteral("COM%1").arg(kFirstCom + station)) {
                own << r;
            }
        }
        return own;
    }

    // Every station has `count` records and shows the word of its latest one.
    void WaitForRecords(MultipleBurnDlg* window, int count)
    {
        const bool recorded = testsupport::WaitFor(
            [&] {
                for (int k = 0; k < kStations; ++k) {
                    const QList<recordstest::BurnRecord> own = RecordsOf(k);
                    const QString word = own.size() == count && own.last().result == kPass ? QStringLiteral("Pass")
                                                                                          : QStringLiteral("Fail");
                    if (own.size() != count || Word(*window->Stations().at(k)) != word) {
                        return false;
                    }
                }
                return true;
            },
            kBoundMs);
        ASSERT_TRUE(recorded) << "not every station has " << count << " records\n" << State(window);
    }

    // Each board is taken out; once its station says it waits, the next one goes in.
    void SwapAll(MultipleBurnDlg* window)
    {
        for (int k = 0; k < kStations; ++k) {
            ASSERT_TRUE(places[k]->Unplug());
            ASSERT_TRUE(testsupport::WaitFor([&] { return Word(*window->Stations().at(k)) == QStringLiteral("Waiting"); },
                                             kBoundMs))
                << "station " << k << " without its board\n" << State(window);
            QTest::qWait(kSwapGapMs);
            ASSERT_TRUE(places[k]->Plug({}));
        }
    }

    // The latest record of every station has `result`; with a reason, every station has exactly one
    // record of that result, and the reason is the line that follows its result.
    void ExpectLatestRecords(const QString& result, const QString& reason = QString()) const
    {
        for (int k = 0; k < kStations; ++k) {
            EXPECT_EQ(RecordsOf(k).last().result, result) << "station " << k;
        }
        if (reason.isEmpty()) {
            return;
        }
        QString text;
        for (const QString& name : QDir(app.path() + QStringLiteral("/optLog")).entryList(QDir::Files)) {
            text += QString::fromUtf8(testsupport::ReadAll(app.path() + QStringLiteral("/optLog/") + name));
        }
        const QString lines = QStringLiteral("烧写结果：") + result + QStringLiteral("\n失败原因：") + reason + QStringLiteral("\n");
        EXPECT_EQ(text.count(lines), kStations) << "the failures' records say why\n" << text.toStdString();
    }

    // Stations a batch marked as never started: "Fail" right after "Waiting" (a board's failure comes
    // after its "Doing"); the window counts them as failures too.
    int MarkedAsNeverStarted() const
    {
        int marked = 0;
        for (const QStringList& seen : words) {
            for (int i = 1; i < seen.size(); ++i) {
                marked += seen[i] == QStringLiteral("Fail") && seen[i - 1] == QStringLiteral("Waiting") ? 1 : 0;
            }
        }
        return marked;
    }

    static QStringList Hashes(const QList<QByteArray>& images)
    {
        QStringList hashes;
        for (int i = 1; i < images.size(); ++i) {  // the loader goes to the board's memory
            hashes << QString::fromLatin1(QCryptographicHash::hash(images.at(i), QCryptographicHash::Sha256).toHex());
        }
        return hashes;
    }

    // The boards plugged into each place: `transfers` loaders each (0: nothing was sent to it), and
    // the boards that passed hold `hashes` in their flash.
    void ExpectBoards(const std::vector<int>& loaders, const std::vector<QStringList>& hashes) const
    {
        for (int k = 0; k < kStations; ++k) {
            const QList<wifiline::PlugIn> boards = places[k]->PlugIns();
            ASSERT_EQ(boards.size(), static_cast<int>(loaders.size())) << places[k]->Diagnostics().toStdString();
            for (int b = 0; b < boards.size(); ++b) {
                EXPECT_EQ(boards[b].transfers.count(names.first()), loaders[b])
                    << "station " << k << " board " << b << "\n" << places[k]->Diagnostics().toStdString();
                EXPECT_EQ(boards[b].flashHashes, hashes[b]) << "station " << k << " board " << b;
            }
        }
    }

    // A tile never stays on "Doing": every "Doing" is followed by the board's word.
    void ExpectNoTileLeftDoing() const
    {
        for (int k = 0; k < kStations; ++k) {
            EXPECT_NE(words[k].last(), QStringLiteral("Doing")) << words[k].join(QLatin1Char(',')).toStdString();
        }
    }

    std::string State(MultipleBurnDlg* window) const
    {
        QStringList lines;
        for (int k = 0; k < kStations; ++k) {
            QStringList results;
            for (const recordstest::BurnRecord& r : RecordsOf(k)) {
                results << r.result;
            }
            lines << QStringLiteral("station %1: records %2, words %3")
                         .arg(k)
                         .arg(results.join(QLatin1Char(',')), words[k].join(QLatin1Char(',')));
        }
        lines << QStringLiteral("figures %1/%2").arg(Child<QLineEdit>(*window, "lineEditSuccess")->text(),
                                                   Child<QLineEdit>(*window, "lineEditFail")->text());
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    std::vector<std::unique_ptr<BoardPlace>> places;
    std::vector<QStringList> words;  // per station, the words its tile showed, in order
    QObject watcher;
};

// The package moved away and put back: the boards put in meanwhile fail at once without being touched;
// after it is back, every board put in is burnt once and passes.
TEST_F(WifiLinePackage, ABoardPutInWhileThePackageIsAwayFailsAtOnceAndTheNextOnesPass)
{
    MultipleBurnDlg* window = OpenLine();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 1));
    const QString away = package + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(package, away));
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 2));
    ExpectLatestRecords(kFileFailure,
                        QStringLiteral("Cannot open %1: the file is gone.").arg(QDir::toNativeSeparators(package)));
    ExpectNoTileLeftDoing();

    ASSERT_TRUE(QFile::rename(away, package));
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 3));
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 4));
    ExpectLatestRecords(kPass);
    ExpectNoTileLeftDoing();
    const QStringList burnt = FlashImageHashes();
    ExpectBoards({1, 0, 1, 1}, {burnt, QStringList(), burnt, burnt});
    // Every board counted once: three passes and a failure a station (and the stations a batch marked).
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditSuccess")->text(), QString::number(3 * kStations)) << State(window);
    EXPECT_EQ(Child<QLineEdit>(*window, "lineEditFail")->text(), QString::number(kStations + MarkedAsNeverStarted()))
        << State(window);
}

// Rebuilt in place with the same layout: the next boards get the new bytes. With another layout: the
// boards fail naming the file, until "Disconnect all" / "Connect all" reads it again; the boards in place
// (nothing was written to them) are then burnt with the new package.
TEST_F(WifiLinePackage, APackageRebuiltInPlaceIsBurntAsItIsNowOrRefusedUntilItIsReadAgain)
{
    MultipleBurnDlg* window = OpenLine();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 1));
    const QStringList first = FlashImageHashes();

    const QVector<wifitest::PackagePart> sameLayout = {
        {"loader.bin", 0x0, 6144, 0}, {"app.bin", 0x10000, 24576, 1}, {"nv.bin", 0x80000, 4096, 1}};
    const wifitest::TestPackage rebuilt = wifitest::BuildPackage(app, sameLayout, 21, package);
    ASSERT_TRUE(rebuilt.built);
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 2));
    ExpectLatestRecords(kPass);

    const QVector<wifitest::PackagePart> otherLayout = {
        {"loader.bin", 0x0, 6144, 0}, {"app.bin", 0x10000, 20000, 1}, {"nv.bin", 0x80000, 8192, 1}};
    const wifitest::TestPackage relaid = wifitest::BuildPackage(app, otherLayout, 33, package);
    ASSERT_TRUE(relaid.built);
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 3));
    ExpectLatestRecords(kFileFailure, QStringLiteral("%1 has changed since it was loaded: entry 2 of its table (app.bin) "
                                                     "now has the size 0x4e20 (was 0x6000), the burn size 0x4e20 (was 0x6000). Load it "
                                                     "again.")
                                          .arg(QDir::toNativeSeparators(package)));

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    QPushButton* connectAll = Child<QPushButton>(*window, "btnConnectAll");
    ASSERT_TRUE(testsupport::WaitFor([&] { return connectAll->isEnabled(); }, kBoundMs)) << State(window);
    connectAll->click();
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 4));
    ExpectLatestRecords(kPass);
    ExpectNoTileLeftDoing();
    ExpectBoards({1, 1, 1}, {first, Hashes(rebuilt.images), Hashes(relaid.images)});
}

// Rebuilt in place with nv.bin's new bytes for another address, every image keeping its name, place and
// size: the boards fail naming the entry and its new address (nothing is sent to them), until
// "Disconnect all" / "Connect all" reads the package again; the boards in place are then burnt with it.
TEST_F(WifiLinePackage, APackageRebuiltWithAnImageForAnotherAddressIsRefusedUntilItIsReadAgain)
{
    MultipleBurnDlg* window = OpenLine();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 1));

    const QVector<wifitest::PackagePart> moved = {
        {"loader.bin", 0x0, 6144, 0}, {"app.bin", 0x10000, 24576, 1}, {"nv.bin", 0xa0000, 4096, 1}};
    ASSERT_TRUE(wifitest::BuildPackage(app, moved, 41, package).built);
    ASSERT_NO_FATAL_FAILURE(SwapAll(window));
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 2));
    ExpectLatestRecords(kFileFailure, QStringLiteral("%1 has changed since it was loaded: entry 3 of its table (nv.bin) "
                                                     "now has the address 0xa0000 (was 0x80000). Load it again.")
                                          .arg(QDir::toNativeSeparators(package)));
    ExpectNoTileLeftDoing();

    Child<QPushButton>(*window, "btnDisconnectAll")->click();
    QPushButton* connectAll = Child<QPushButton>(*window, "btnConnectAll");
    ASSERT_TRUE(testsupport::WaitFor([&] { return connectAll->isEnabled(); }, kBoundMs)) << State(window);
    connectAll->click();
    ASSERT_NO_FATAL_FAILURE(WaitForRecords(window, 3));
    ExpectLatestRecords(kPass);
    ExpectNoTileLeftDoing();
    // The refused boards, still in place, were sent nothing until the line read the package again.
    for (int k = 0; k < kStations; ++k) {
        const QList<wifiline::PlugIn> boards = places[k]->PlugIns();
        ASSERT_EQ(boards.size(), 2) << places[k]->Diagnostics().toStdString();
        EXPECT_EQ(boards[1].transfers.count(names.first()), 1) << places[k]->Diagnostics().toStdString();
    }
}

}  // namespace
