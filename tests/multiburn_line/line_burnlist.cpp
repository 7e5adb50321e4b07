/*
 * Plays burn lists that must be refused on a multi-station window. A list is written as a package;
 * then either "Connect all" itself must refuse it with one message, or the stations are handed the
 * rows directly and each board put in must fail. Outcomes are read from the prompts, the tiles'
 * words, the two counters and the burn records, while the boards are checked to stay untouched.
 */
#include "line_burnlist.h"

#include "common/test_support.h"
#include "common/testpackage.h"
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace burnlistline {
namespace {

template <typename T>
T* Child(const QObject& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

int Figure(const BurnDlg::MultipleBurnDlg& window, const char* name)
{
    return Child<QLineEdit>(window, name)->text().toInt();
}

}  // namespace

BinFileMap WritePackage(const QString& path, const refusedlists::RefusedList& list)
{
    BinFileMap rows;
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(testsupport::WriteTestPackage(path, list.images, rows)) << path.toStdString();
    return rows;
}

QStringList Names(const refusedlists::RefusedList& list)
{
    QStringList names;
    for (const testsupport::TestPackageEntry& entry : list.images) {
        names << entry.name;
    }
    return names;
}

void ExpectConnectAllRefuses(BurnDlg::MultipleBurnDlg& window, const platform::ScriptedPrompt& prompts,
                             const QString& reason, const std::function<bool()>& touched, int holdMs)
{
    // Only a message added by the click counts, so the number already there is taken first.
    const int before = prompts.messages.size();  // the line's own question as it opens
    QPushButton* connectAll = Child<QPushButton>(window, "btnConnectAll");
    ASSERT_NE(connectAll, nullptr);
    connectAll->click();
    ASSERT_EQ(prompts.messages.size(), before + 1) << prompts.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.messages.last().text.startsWith(reason)) << prompts.messages.last().text.toStdString();
    EXPECT_TRUE(connectAll->isEnabled());
    for (const BurnDlg::MultipleBurnDlgForOne* station : window.Stations()) {
        EXPECT_FALSE(station->IsStarted());
    }
    // The wait is expected to run out: it watches the boards for the whole of `holdMs` and comes
    // back early only if one was touched.
    EXPECT_FALSE(testsupport::WaitFor(touched, holdMs)) << "a board was touched";
}

// Sets the rows on the stations themselves, so "Connect all" is not what judges them. Call it
// before the click: a station already started fails the assertion, and the rest get no list.
void HandStationsTheirList(BurnDlg::MultipleBurnDlg& window, const BinFileMap& rows)
{
    for (BurnDlg::MultipleBurnDlgForOne* station : window.Stations()) {
        ASSERT_FALSE(station->IsStarted());
        station->SetBinFileMap(rows);
    }
}

// Gives all records of the place since the folder's log began, in the order read, so callers
// compare running totals and not just the latest board.
QList<recordstest::BurnRecord> RecordsAt(const QString& appDir, const QString& place)
{
    QList<recordstest::BurnRecord> own;
    for (const recordstest::BurnRecord& record : recordstest::ReadBurnRecords(appDir)) {
        if (record.port == place) {
            own << record;
        }
    }
    return own;
}

void StationWatch::Watch(const BurnDlg::MultipleBurnDlg& watched)
{
    window = &watched;
    // Sized before the connections are made, because each text handler writes into its own
    // station's slot by index.
    words.assign(static_cast<size_t>(watched.Stations().size()), {});
    for (int k = 0; k < watched.Stations().size(); ++k) {
        const BurnDlg::MultipleBurnDlgForOne* station = watched.Stations().at(k);
        // Marks are summed over all stations. With `watcher` as the context object, the connection
        // ends when the watch does.
        QObject::connect(station, &BurnDlg::MultipleBurnDlgForOne::SignalNotifyState, &watcher,
                         [this](uint kind, uint value) { marks += kind == 3 && value == 1 ? 1 : 0; });
        QObject::connect(Child<QTextEdit>(*station, "textEdit"), &QTextEdit::textChanged, &watcher, [this, k] {
            const QString word = Word(k);
            QStringList& seen = words[static_cast<size_t>(k)];
            // Blank text and repeats are dropped: "Waiting", "", "Waiting", "Fail" is kept as
            // "Waiting", "Fail".
            if (!word.isEmpty() && (seen.isEmpty() || seen.last() != word)) {
                seen << word;
            }
        });
    }
}

QString StationWatch::Word(int station) const
{
    return Child<QTextEdit>(*window->Stations().at(station), "textEdit")->toPlainText();
}

// Clicks "Connect all" itself, so the stations must have their list and their first boards by
// then. Each round waits for every station to fail its board, then holds to see that nothing more
// happens; the totals are checked after the last round.
void PlayEachBoardFails(BurnDlg::MultipleBurnDlg& window, const platform::ScriptedPrompt& prompts, Places& places,
                        const QString& appDir, const QString& reason, int boards, int holdMs, int boundMs)
{
    StationWatch watch;
    watch.Watch(window);
    const int stations = window.Stations().size();
    const auto state = [&] {
        QStringList lines;
        for (int k = 0; k < stations; ++k) {
            QStringList results;
            for (const recordstest::BurnRecord& record : RecordsAt(appDir, places.RecordPlace(k))) {
                results << record.result + QLatin1Char(' ') + record.reason;
            }
            lines << QStringLiteral("station %1: words %2; records %3\n  %4")
                         .arg(k)
                         .arg(watch.Words(k).join(QLatin1Char(',')), results.join(QStringLiteral("; ")),
                              places.Diagnostics(k));
        }
        lines << QStringLiteral("figures %1/%2, marks %3")
                     .arg(Figure(window, "lineEditSuccess"))
                     .arg(Figure(window, "lineEditFail"))
                     .arg(watch.Marks());
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    const int boxes = prompts.messages.size();
    Child<QPushButton>(window, "btnConnectAll")->click();
    ASSERT_EQ(prompts.messages.size(), boxes) << prompts.Texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(window.GetStationCount(), stations);
    for (int board = 1; board <= boards; ++board) {
        SCOPED_TRACE(board);
        // The first round skips the swap, as its boards are already in place. Later, the fresh
        // board goes in only once the tile says "Waiting": the station has then noticed the
        // absence and will not take the new board for the one it failed.
        for (int k = 0; k < stations && board > 1; ++k) {
            ASSERT_TRUE(places.Unplug(k));
            ASSERT_TRUE(testsupport::WaitFor([&] { return watch.Word(k) == QStringLiteral("Waiting"); }, boundMs))
                << "station " << k << " without its board\n" << state();
            ASSERT_TRUE(places.Plug(k));
        }
        const auto failed = [&](int k) {
            // Records add up over the rounds, so board 2 needs exactly two. The count tells this
            // failure from the previous board's, whose tile showed the same word.
            return RecordsAt(appDir, places.RecordPlace(k)).size() == board && watch.Word(k) == QStringLiteral("Fail");
        };
        for (int k = 0; k < stations; ++k) {
            ASSERT_TRUE(testsupport::WaitFor([&] { return failed(k); }, boundMs)) << state();
        }
        // The station holds the board it failed: it is not taken again, and nothing reaches it.
        EXPECT_FALSE(testsupport::WaitFor(
            [&] {
                for (int k = 0; k < stations; ++k) {
                    // True means a breach: a further record, a tile that left "Fail", or a touched
                    // board. Running out the hold is therefore the pass.
                    if (!failed(k) || !places.Touched(k).isEmpty()) {
                        return true;
                    }
                }
                return false;
            },
            holdMs))
            << state();
    }
    for (int k = 0; k < stations; ++k) {
        const QList<recordstest::BurnRecord> records = RecordsAt(appDir, places.RecordPlace(k));
        EXPECT_EQ(records.size(), boards) << state();
        for (const recordstest::BurnRecord& record : records) {
            EXPECT_TRUE(record.result.startsWith(QStringLiteral("失败"))) << state();
            EXPECT_TRUE(record.reason.startsWith(reason)) << state();
        }
        EXPECT_EQ(places.Touched(k), QString()) << state();
    }
    EXPECT_EQ(Figure(window, "lineEditSuccess"), 0) << state();
    // Each mark counted by the watch also adds one to the failure figure: 2 stations with 3 boards
    // each and 1 mark give 2 * 3 + 1 = 7.
    EXPECT_EQ(Figure(window, "lineEditFail"), stations * boards + watch.Marks()) << state();
}

}  // namespace burnlistline
