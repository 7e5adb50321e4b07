#pragma once
// The station-count fields of the settings dialogs ("Total num", "Num per line"): the digits a field's
// validator lets the user type, and the range OK takes. The validator alone cannot keep a count in
// range: an emptied field, or a text set by the program, never passes through it.
#include <QString>

#include <cstdint>

class QLabel;

struct StationCountField {
    const char* pattern;  // the validator's whole-text pattern
    uint32_t min;
    uint32_t max;

    // The number `text` holds (decimal, or hexadecimal after "0x") lies in the range.
    bool Holds(const QString& text) const;
    bool Holds(uint32_t value) const { return value >= min && value <= max; }
};

// The line that refuses OK, one sentence per field whose text is out of its range; empty when both
// fit. It is shown in `line`, which is hidden while there is nothing to say.
QString StationCountRefusal(const QString& totalText, const StationCountField& total, const QString& perLineText,
                            const StationCountField& perLine);
void ShowStationCountRefusal(QLabel& line, const QString& refusal);
