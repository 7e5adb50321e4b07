/*
 * Matches rule keys of the chip description against a list of parameter entries and reports the
 * first rule broken as a RuleFailure whose kind stays None when everything passes. Maximum and
 * minimum share one search and differ only in the comparison handed to it, while the compare rule
 * pairs two names and tests their values. Counts filters entries for these rules and for the
 * connection check. The remaining functions look only at the entries passed in. Nothing is kept
 * between calls, so they can run in any order.
 */
#include "windows/mcu/paramrules.h"

#include "windows/mcu/paramkeys.h"

#include <QSettings>
#include <functional>

namespace McuParamRules {

namespace {

// Without a "/" indexOf gives -1, so mid(0) keeps the whole key. Trimming lets blanks around the
// name differ from those in the entry.
QString RuleName(const QString& key)
{
    return key.mid(key.indexOf(QLatin1Char('/')) + 1).trimmed();
}

QStringList RuleKeys(const QSettings& description, const QString& rule)
{
    QStringList keys;
    for (const QString& key : McuParamKeys::SortedAllKeys(description)) {
        if (key.contains(rule)) {
            keys.append(key);
        }
    }
    return keys;
}

// Rules are tried in key order and entries in list order, so the first breach decides which
// failure is reported. With a bound text of "1f" (31), a maximum rule fails at 20 hex (32) and
// passes at 1f, because a value equal to the bound is allowed.
RuleFailure CheckBound(const QSettings& description, const QString& rule, const QList<ParameterInfo>& entries,
                       RuleFailure::Kind kind, const std::function<bool(uint32_t, uint32_t)>& breaks)
{
    for (const QString& key : RuleKeys(description, rule)) {
        const QString name = RuleName(key);
        const uint32_t bound = McuParamKeys::HexUnsigned(McuParamKeys::ReadText(description, key));
        for (const ParameterInfo& entry : entries) {
            if (entry.name.trimmed() == name && Counts(entry) && breaks(entry.value, bound)) {
                RuleFailure failure;
                failure.kind = kind;
                failure.name = entry.name;
                failure.bound = bound;
                return failure;
            }
        }
    }
    return {};
}

}  // namespace

bool Counts(const ParameterInfo& entry)
{
    // The cast compares bit patterns: an enable value of -1 becomes ffffffff, so an entry holding
    // ffffffff is left out of the rules.
    return entry.value != static_cast<uint32_t>(entry.enableValue);
}

RuleFailure CheckMaximum(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries)
{
    return CheckBound(description, prefix + QStringLiteral("RuleMaxValue"), entries, RuleFailure::Maximum,
                      [](uint32_t value, uint32_t bound) { return value > bound; });
}

RuleFailure CheckMinimum(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries)
{
    return CheckBound(description, prefix + QStringLiteral("RuleMinValue"), entries, RuleFailure::Minimum,
                      [](uint32_t value, uint32_t bound) { return value < bound; });
}

RuleFailure CheckCompare(const QSettings& description, const QString& prefix, const QList<ParameterInfo>& entries)
{
    // A name not found leaves the message's place as an earlier rule set it.
    QString shownLeft;
    QString shownRight;
    for (const QString& key : RuleKeys(description, prefix + QStringLiteral("RuleCompareValue"))) {
        const QString left = RuleName(key);
        const QString right = McuParamKeys::ReadText(description, key).trimmed();
        // Both start at 0 for each rule. A right-hand name with no counting entry therefore fails
        // any non-zero left value, while a missing left-hand name cannot fail.
        uint32_t a = 0;
        uint32_t b = 0;
        for (const ParameterInfo& entry : entries) {
            if (!Counts(entry)) {
                continue;
            }
            const QString name = entry.name.trimmed();
            if (name == left) {
                a = entry.value;
                shownLeft = left;
            }
            if (name == right) {
                b = entry.value;
                shownRight = right;
            }
        }
        if (a > b) {
            RuleFailure failure;
            failure.kind = RuleFailure::Compare;
            failure.name = shownLeft;
            failure.other = shownRight;
            return failure;
        }
    }
    return {};
}

RuleFailure CheckProtectionState(const ParameterInfo& protection)
{
    const uint32_t enable = static_cast<uint32_t>(protection.enableValue);
    // With enable value aa, a chip read as 0 fails while the edited value is still 0, and passes
    // once it is edited to aa; LiftsProtection is then true.
    if (protection.name.isEmpty() || enable == protection.readValue || enable == protection.value) {
        return {};
    }
    RuleFailure failure;
    failure.kind = RuleFailure::Protected;
    failure.name = protection.name;
    return failure;
}

bool LiftsProtection(const ParameterInfo& protection)
{
    const uint32_t enable = static_cast<uint32_t>(protection.enableValue);
    return !protection.name.isEmpty() && enable != protection.readValue && enable == protection.value;
}

bool ChangesConnectionAccess(const QList<ParameterInfo>& entries, const QString& transferMethod)
{
    for (const ParameterInfo& entry : entries) {
        // Only the entry name is lowered, so the transfer method must arrive in lower case to
        // match.
        if (entry.name.toLower().contains(transferMethod) && entry.value != entry.readValue && Counts(entry)) {
            return true;
        }
    }
    return false;
}

bool IsAreaLocked(const QList<ParameterInfo>& areaEntries)
{
    for (const ParameterInfo& entry : areaEntries) {
        // Looks at the edited value rather than the read one, and the name match is
        // case-sensitive. An empty list counts as not locked.
        if (entry.name.contains(QStringLiteral("unlock")) && entry.value == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace McuParamRules
