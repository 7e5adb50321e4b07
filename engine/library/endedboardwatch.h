#pragma once
// What a station of a burn-library family (the serial library, the MCU) knows of the board whose turn
// has just ended, while it watches that board until it has left; worker only.
//
// A board may take a while to answer an open of its link (an adapter that resets it, a board reset by
// hand): a link the station has just opened is no sign that the board has gone when it stays silent
// for a short probe. So the station keeps the link the board's burn ran on and watches the board there,
// where an answer comes at once. It opens afresh only where it must, and then waits for the board's
// answer as long as a board may take (the library's connect wait) wherever a board that answers can be
// told from the ended one or can only be the ended one:
//  - its burn ended while the board answered (a pass, a refused image): the kept link; silence there
//    means the board has left, and the next board answers that link when it is put in;
//  - the board stopped answering in its burn (it hung, or was pulled out): the kept link tells nothing,
//    so a fresh one is opened, with the long wait where what its burn wrote tells another board apart;
//  - a call of its burn was given up: the station could not see its place while the call hung, and the
//    link is gone. Once the library lets go, the station opens afresh and waits for the board as long
//    as it may take, and shows the board's failure only then, so an operator who swaps the failed board
//    when it shows is seen. Where the library keeps holding the link, the failure shows after a grace,
//    and a board found once the library lets go is taken for the next one unless what the ended burn
//    wrote says otherwise (the station could not see the failed board's swap).
#include <QtGlobal>

#include <functional>

class EndedBoardWatch {
public:
    enum class Ending {
        Passed,  // the board answered to the end of its burn
        Failed,  // the burn failed with its link working (the board refused, or stopped answering)
        Hung,    // a call of the burn was given up: its link is gone
    };

    // The board's turn has ended; `showEnd` shows its result: at once, or for a hung call once the
    // station sees its place again (or the library keeps holding the link past the grace).
    void Begin(Ending ending, std::function<void()> showEnd, qint64 nowMs);

    // How long a probe on a link the watch has just opened waits for the board: the connect wait where
    // any board that answers is the ended one or is told apart from it (`toldApart`: what its burn
    // wrote), else the short probe wait.
    int FreshLinkWaitMs(bool toldApart, int probeMs, int connectWaitMs) const;
    // The library still holds the link after the call given up on; true once it has held it past
    // `graceMs` (the failure has shown then).
    bool LibraryHolds(qint64 nowMs, int graceMs);
    // The library held the link while the board's failure showed: the station could not see its place.
    bool HeldPastEnd() const { return heldPastEnd; }
    // The board answered the watch.
    void Answered();
    bool HasAnswered() const { return answered; }
    // A probe found no board. True when that tells nothing yet: the burn failed and the board has not
    // answered the link it failed on; the watch opens a fresh link once (then the probe's silence
    // means it has gone).
    bool SilenceNeedsAFreshLink(bool onKeptLink);
    // Shows the result if it has not shown yet (the watch ends).
    void ShowEnd();
    // A stopped station shows no result any more.
    void Forget() { pendingEnd = nullptr; }

private:
    Ending ending = Ending::Passed;
    std::function<void()> pendingEnd;
    qint64 hungAtMs = 0;
    bool heldPastEnd = false;
    bool answered = false;
    bool reopened = false;
};
