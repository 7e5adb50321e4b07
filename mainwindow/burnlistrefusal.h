#pragma once
// The windows' and the line's refusal of a burn list that the family would burn nothing of, or burn one
// image over another of: a warning box with the reason, before the board is touched.
#include "foundation/records.h"

class BurnCtrl;
class QString;
class QWidget;

// True (after the box, titled with the product name) when `ctrl`'s family refuses the list; false when
// the list may be burnt or there is no controller to judge it. `mustWrite` false: the run has other work
// (a read-back, an eFuse read), so a list that writes nothing is no fault. `reason`, when given, gets
// the box's text.
bool RefuseBurnList(const BurnCtrl* ctrl, const BinFileMap& images, QWidget* parent = nullptr, bool mustWrite = true,
                    QString* reason = nullptr);
