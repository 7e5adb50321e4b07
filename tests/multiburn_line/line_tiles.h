#pragma once
// One station's tile and place as a row saw them, in order: the words the tile showed, "Marked" where
// the window marked the station as never started (its result 1), "Out" and "In" where the row took the
// board out or put one in. What a tile may never do with them: say "Waiting", or take a mark, while the
// board it passed is still in place (a failed board may leave by itself: pulled out, its line cut), or
// turn a "Pass" into "Fail" without a burn in between.
#include "multiburn/multipleburndlg.h"
#include "multiburn/multipleburndlgforone.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <vector>

namespace linetiles {

inline const QString kOut = QStringLiteral("Out");
inline const QString kIn = QStringLiteral("In");
inline const QString kMarked = QStringLiteral("Marked");

// Appends a word the tile shows now (a repeat of the last word is no event).
inline void NoteWord(QStringList& timeline, const QString& word)
{
    if (!word.isEmpty() && (timeline.isEmpty() || timeline.last() != word)) {
        timeline << word;
    }
}

// The faults of one station's timeline, each with the whole timeline; empty when it holds none.
inline QStringList Faults(const QStringList& timeline)
{
    QStringList faults;
    const QString all = timeline.join(QLatin1Char(','));
    QString shown;               // the last word before each event
    bool passedInPlace = false;  // the board of the station's last pass has not been taken out
    bool inPlace = true;         // no board taken out since the last one went in
    for (const QString& event : timeline) {
        if (event == kOut || event == kIn) {
            inPlace = event == kIn;
            passedInPlace = passedInPlace && inPlace;
            continue;
        }
        if (event == kMarked) {
            if (passedInPlace) {
                faults << QStringLiteral("marked as never started with its passed board in place: ") + all;
            }
            continue;
        }
        if (event == QStringLiteral("Waiting") && passedInPlace) {
            faults << QStringLiteral("said Waiting with its passed board in place: ") + all;
        }
        if (shown == QStringLiteral("Pass") && event == QStringLiteral("Fail")) {
            faults << QStringLiteral("turned its Pass into Fail: ") + all;
        }
        // A pass the tile shows only after its board was taken out (a loaded machine) leaves no board.
        if (shown == QStringLiteral("Doing") && event == QStringLiteral("Pass")) {
            passedInPlace = inPlace;
        }
        shown = event;
    }
    return faults;
}

// The timelines of a window's stations, by place (a row's station k stands at place k).
class TileTimelines {
public:
    // Notes every word each station's tile shows and, with `marks`, each mark: a result 1 in place of
    // the station's Waiting (or USB "no device"), or of its mark when its place stays empty; a board's
    // own failure with 1 (one that refused every handshake) comes after its "Doing".
    void Watch(const BurnDlg::MultipleBurnDlg& window, bool marks)
    {
        timelines.resize(static_cast<size_t>(window.Stations().size()));
        lastResults.assign(static_cast<size_t>(window.Stations().size()), 0U);
        for (int k = 0; k < window.Stations().size(); ++k) {
            const BurnDlg::MultipleBurnDlgForOne* station = window.Stations().at(k);
            QStringList& timeline = timelines[static_cast<size_t>(k)];
            uint& last = lastResults[static_cast<size_t>(k)];
            if (marks) {
                QObject::connect(station, &BurnDlg::MultipleBurnDlgForOne::SignalNotifyState, &watcher,
                                 [&timeline, &last](uint kind, uint value) {
                                     if (kind != 3) {
                                         return;
                                     }
                                     const bool empty = last == static_cast<uint>(-3) || last == 74U || last == 1U;
                                     if (value == 1 && empty) {
                                         timeline << kMarked;
                                     }
                                     last = value;
                                 });
            }
            const auto* text = station->findChild<QTextEdit*>(QStringLiteral("textEdit"));
            QObject::connect(text, &QTextEdit::textChanged, &watcher,
                             [&timeline, text] { NoteWord(timeline, text->toPlainText()); });
        }
    }
    // The row took place k's board out (kOut) or put one in (kIn).
    void Note(int place, const QString& event)
    {
        if (place >= 0 && static_cast<size_t>(place) < timelines.size()) {
            timelines[static_cast<size_t>(place)] << event;
        }
    }
    // The marks the window gave, all stations together.
    int Marks() const
    {
        int marks = 0;
        for (const QStringList& timeline : timelines) {
            marks += static_cast<int>(timeline.count(kMarked));
        }
        return marks;
    }
    // The marks place k's station took.
    int MarksOf(int place) const
    {
        return place >= 0 && static_cast<size_t>(place) < timelines.size()
                   ? static_cast<int>(timelines[static_cast<size_t>(place)].count(kMarked))
                   : 0;
    }
    // A test failure for each fault of each station.
    void Check() const
    {
        for (size_t k = 0; k < timelines.size(); ++k) {
            for (const QString& fault : Faults(timelines[k])) {
                ADD_FAILURE() << "station " << k << " " << fault.toStdString();
            }
        }
    }

private:
    std::vector<QStringList> timelines;  // sized once, before any connection refers to an element
    std::vector<uint> lastResults;       // per station, its last kind-3 result (sized with timelines)
    QObject watcher;
};

}  // namespace linetiles
