#pragma once
// What a station's tile says while the burn library still holds its link after a call the program
// gave up on (platform/burnlibbound.h): nothing can be burnt there until the library lets go, and the
// station's usual word ("Waiting" above all) would hide that.
#include <QString>

class BurnCtrl;

class HeldLinkNotice {
public:
    // Says it on the station's tile, `link` naming the port ("COM7"); once while the library holds it.
    void Show(BurnCtrl& station, const QString& link);
    // The library has let go: the tile shows the station's own word again, if it said it.
    void Clear(BurnCtrl& station);
    // A station connected again starts from "Connecting...".
    void Reset() { shown = false; }

private:
    bool shown = false;
};
