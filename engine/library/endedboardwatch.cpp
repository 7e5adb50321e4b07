#include "engine/library/endedboardwatch.h"

void EndedBoardWatch::Begin(Ending how, std::function<void()> showEnd, qint64 nowMs)
{
    ending = how;
    pendingEnd = std::move(showEnd);
    hungAtMs = nowMs;
    heldPastEnd = false;
    answered = false;
    reopened = false;
    if (ending != Ending::Hung) {
        ShowEnd();
    }
}

int EndedBoardWatch::FreshLinkWaitMs(bool toldApart, int probeMs, int connectWaitMs) const
{
    // After a hung call the board was in place as far as anyone could see: it is the ended one.
    const bool endedBoardOnly = ending == Ending::Hung && !heldPastEnd;
    return toldApart || endedBoardOnly ? connectWaitMs : probeMs;
}

bool EndedBoardWatch::LibraryHolds(qint64 nowMs, int graceMs)
{
    if (!heldPastEnd && nowMs - hungAtMs >= graceMs) {
        heldPastEnd = true;
        ShowEnd();
    }
    return heldPastEnd;
}

void EndedBoardWatch::Answered()
{
    answered = true;
    ShowEnd();
}

bool EndedBoardWatch::SilenceNeedsAFreshLink(bool onKeptLink)
{
    if (ending != Ending::Failed || answered || reopened || !onKeptLink) {
        return false;
    }
    reopened = true;
    return true;
}

void EndedBoardWatch::ShowEnd()
{
    if (pendingEnd) {
        // Taken first: showing the result may start what begins the next watch.
        const std::function<void()> show = std::move(pendingEnd);
        pendingEnd = nullptr;
        show();
    }
}
