#pragma once
// The checks a parameter write or save must pass: the description's maximum, minimum and compare
// rules, the protection state, and the questions and refusals around protection, connection access and
// locked areas. GUI-free; the dialog turns a failure into its message.
#include "engine/mcurecords.h"

#include <QList>
#include <QString>

class QSettings;

namespace McuParamRules {

struct RuleFailure {
    enum Kind { None, Maximum, Minimum, Compare, Protected };
    Kind kind = None;
    QString name;       // the entry (maximum, minimum) or the left-hand name (compare)
    QString other;      // the right-hand name (compare)
    uint32_t bound = 0;  // the bound broken (maximum, minimum)

    bool Failed() const { return kind != None; }
};

// A value takes part in the rules only when it differs from the entry's enable value.
bool Counts(const ParameterInfo& entry);

// Every key containing prefix + "RuleMaxValue" (the parameter name after its first "/", the bound in
// hex): the first counting entry of that name above its bound fails.
RuleFailure CheckMaximum(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries);
// Likewise with prefix + "RuleMinValue" and a value below the bound.
RuleFailure CheckMinimum(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries);
// Every key containing prefix + "RuleCompareValue" names A (after its "/") and B (its value): the last
// counting entries' values a and b (0 when none) fail when a > b.
RuleFailure CheckCompare(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries);

// The chip is protected (the read value is not the enable value) and the edited value does not lift the
// protection. A description without a protection parameter has nothing to protect.
RuleFailure CheckProtectionState(const ParameterInfo& protection);

// The write lifts the protection: the chip reads protected and the edited value is the enable value.
bool LiftsProtection(const ParameterInfo& protection);

// Some entry whose lower-case name contains the transfer method is changed away from both its read
// value and its enable value (the write may shut the current connection out).
bool ChangesConnectionAccess(const QList<ParameterInfo>& entries, const QString& transferMethod);

// The area holds an entry whose name contains "unlock" with the value 0.
bool IsAreaLocked(const QList<ParameterInfo>& areaEntries);

}  // namespace McuParamRules
