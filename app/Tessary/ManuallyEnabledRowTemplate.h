#pragma once
// The "manually enabled" criterion: a rule switched on by hand for a document. Its forms are
// comparisons with the operator "equal to", the direct modifier and no options:
//   plain          "Manually enabled" == "Manually enabled"               (both constants)
//   with shortcut  "Manually enabled" == {"Manually enabled": true, "keyCode": k,
//                                          "modifierFlags": f}
//   key path       manuallyEnabled (or "manually enabled") == true       (older rules; read only)
// A rule's trigger shortcut lives on the rule; the form with shortcut comes from older rules.
#include <QVariant>

#include "app/Tessary/VTPredicate.h"

namespace ManuallyEnabledRowTemplate {

inline constexpr const char* kManuallyEnabled = "Manually enabled";

// The string "Manually enabled" when both are 0, else the dictionary of the form with
// shortcut.
QVariant rightConstantForKeyCode(quint16 keyCode, quint64 modifierFlags);
VTPredicateRef manuallyEnabledPredicate();
VTPredicateRef manuallyEnabledPredicateWithKeyCode(quint16 keyCode, quint64 modifierFlags);

bool isManuallyEnabledComparison(const VTPredicate& comparison);
// False (and 0, 0) unless the comparison is the criterion; then the shortcut it carries (0, 0
// for the plain and key-path forms). Either out-value may be null.
bool triggerShortcutFromComparison(const VTPredicate& comparison, quint16* keyCode,
                                   quint64* modifierFlags);
// The first criterion of the tree, depth first, answers.
bool triggerShortcutFromPredicate(const VTPredicateRef& predicate, quint16* keyCode,
                                  quint64* modifierFlags);
// Every criterion of the tree replaced by one carrying the shortcut (plain for 0, 0); nodes
// that do not change are returned as they are.
VTPredicateRef predicateByReplacingManuallyEnabledShortcutInPredicate(
    const VTPredicateRef& predicate, quint16 keyCode, quint64 modifierFlags);
bool predicateTreeContainsManuallyEnabledCriterion(const VTPredicateRef& predicate);

}  // namespace ManuallyEnabledRowTemplate
