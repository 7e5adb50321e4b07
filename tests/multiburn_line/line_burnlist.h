#pragma once
// What the lines' rows of a refused burn list share (the Wi-Fi, USB DFU and COM-then-DFU lines, whose
// controllers check the list they burn where every burn of a board starts): "Connect all" refuses a
// list the burn-list check refuses with a box before any station connects; and a station handed such
// a list past that check fails each board put in at its controller's start point, before anything
// reaches the board, with one record that says why, holds it without burning it and counts it as a
// failure.
#include "common/burnrecords.h"
#include "common/refusedlists.h"
#include "foundation/records.h"
#include "platform/prompt.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace BurnDlg {
class MultipleBurnDlg;
}

namespace burnlistline {

// Writes `list` as a package of the tests' own encoder at `path`; its rows as a window lists them.
BinFileMap WritePackage(const QString& path, const refusedlists::RefusedList& list);
QStringList Names(const refusedlists::RefusedList& list);

// Clicks "Connect all" on a window whose list is refused for `reason`: one box more, which gives the
// reason; "Connect all" stays offered and no station has started; and for `holdMs` after, no board is
// touched (`touched` stays false).
void ExpectConnectAllRefuses(BurnDlg::MultipleBurnDlg& window, const platform::ScriptedPrompt& prompts,
                             const QString& reason, const std::function<bool()>& touched, int holdMs);

// Every station burns `rows` from now on, whatever the window's list: a list that reaches the stations
// without "Connect all"'s check, as a parked station's list of an earlier session or rows re-read from a
// package rebuilt after the check would.
void HandStationsTheirList(BurnDlg::MultipleBurnDlg& window, const BinFileMap& rows);

// The records written for the place a record names `place` ("COM11", "1-1").
QList<recordstest::BurnRecord> RecordsAt(const QString& appDir, const QString& place);

// A line's board places, as these rows use them.
class Places {
public:
    virtual ~Places() = default;
    // The board in the place is taken out; a fresh one is put in.
    virtual bool Unplug(int place) = 0;
    virtual bool Plug(int place) = 0;
    // What reached the place's boards so far (an image, a frame, a loader); empty when nothing did.
    virtual QString Touched(int place) const = 0;
    // How a burn record names the place.
    virtual QString RecordPlace(int place) const = 0;
    virtual QString Diagnostics(int place) const = 0;
};

// The words each station's tile shows, in order, and the window's marks of stations as never started
// (a station reports such a mark as its result 1, which no burn gives), which it counts as failures.
class StationWatch {
public:
    void Watch(const BurnDlg::MultipleBurnDlg& window);
    QString Word(int station) const;
    QStringList Words(int station) const { return words[static_cast<size_t>(station)]; }
    int Marks() const { return marks; }

private:
    const BurnDlg::MultipleBurnDlg* window = nullptr;
    std::vector<QStringList> words;
    int marks = 0;
    QObject watcher;
};

// The stations of `window` (one per place) burn a list refused for `reason` (handed to them past the
// check): "Connect all" connects them without a box, and each of `boards` boards put into each place in
// turn fails with one failure record that gives the reason, its tile saying "Fail"; the station holds
// it, burning nothing, until it is taken out, and nothing reaches any board. The window counts every
// board as a failure.
void PlayEachBoardFails(BurnDlg::MultipleBurnDlg& window, const platform::ScriptedPrompt& prompts, Places& places,
                        const QString& appDir, const QString& reason, int boards, int holdMs, int boundMs);

}  // namespace burnlistline
