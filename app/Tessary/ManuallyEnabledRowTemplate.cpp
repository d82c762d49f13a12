/*
 * Builds, recognises and rewrites the comparison that marks a rule as enabled by hand.
 * isManuallyEnabledComparison is the single test of what counts as the criterion; reading a
 * shortcut, replacing it and searching a tree all go through it, so a new form has to be added
 * there. The tree functions walk compound nodes recursively and ignore constant predicates.
 * Nothing is changed in place: a replacement yields new nodes.
 */
#include "app/Tessary/ManuallyEnabledRowTemplate.h"

#include <QVariantMap>

#include "app/Tessary/VTPredicateMapping.h"
#include "platform/core/VariantNumbers.h"

namespace ManuallyEnabledRowTemplate {

namespace {

// The same text serves as left constant, plain right constant and dictionary key, and it is
// compared exactly. Changing it would leave existing predicates unrecognised.
QString criterionText() { return QString::fromLatin1(kManuallyEnabled); }

// Booleans count as numbers here.
bool isNumberValue(const QVariant& v) {
    return v.typeId() == QMetaType::Bool || platform::isNumberVariant(v);
}

// Any number other than 0 counts as true, but text such as "true" does not.
bool isTrueNumber(const QVariant& v) { return isNumberValue(v) && v.toDouble() != 0.0; }

// Null means that the right side is missing or is not a constant. Otherwise the pointer refers to
// the value held by the expression, not to a copy, so use it only while p is alive.
const QVariant* rightConstant(const VTPredicate& p) {
    if (!p.right() || !p.right()->isConstant()) return nullptr;
    return &p.right()->constantValue();
}

}  // namespace

QVariant rightConstantForKeyCode(quint16 keyCode, quint64 modifierFlags) {
    // One value other than 0 is enough for the dictionary: key code 0 with flags 5 still gives
    // one, holding both numbers.
    if (keyCode == 0 && modifierFlags == 0) return criterionText();
    return QVariantMap{{criterionText(), true},
                       {QStringLiteral("keyCode"), quint64(keyCode)},
                       {QStringLiteral("modifierFlags"), modifierFlags}};
}

VTPredicateRef manuallyEnabledPredicate() { return manuallyEnabledPredicateWithKeyCode(0, 0); }

VTPredicateRef manuallyEnabledPredicateWithKeyCode(quint16 keyCode, quint64 modifierFlags) {
    return VTPredicate::comparison(VTExpression::constant(criterionText()),
                                   VTExpression::constant(rightConstantForKeyCode(keyCode, modifierFlags)),
                                   VTPredicateOperatorEqualTo, VTPredicateModifierDirect, 0);
}

bool isManuallyEnabledComparison(const VTPredicate& p) {
    if (!p.isComparison() || p.operatorType() != VTPredicateOperatorEqualTo || !p.left())
        return false;
    const QVariant* right = rightConstant(p);
    if (!right) return false;
    if (p.left()->isConstant()) {
        const QVariant& left = p.left()->constantValue();
        if (left.typeId() != QMetaType::QString || left.toString() != criterionText()) return false;
        if (isNumberValue(*right)) return isTrueNumber(*right);
        if (right->typeId() == QMetaType::QString) return right->toString() == criterionText();
        // A dictionary without the criterion key yields an invalid value here, which reads as 0,
        // so it is not the criterion.
        if (right->typeId() == QMetaType::QVariantMap)
            return isTrueNumber(right->toMap().value(criterionText()));
        return false;
    }
    const QString path = p.left()->keyPath();
    if (path != QLatin1String("manuallyEnabled") && path != QLatin1String("manually enabled"))
        return false;
    // On the key-path form the right side must be a number or boolean; the criterion text is
    // accepted only beside a constant left side.
    return isTrueNumber(*right);
}

bool triggerShortcutFromComparison(const VTPredicate& p, quint16* keyCode, quint64* modifierFlags) {
    // Clearing first means that a false result, a plain form or a dictionary lacking a key leaves
    // 0 in the outputs.
    if (keyCode) *keyCode = 0;
    if (modifierFlags) *modifierFlags = 0;
    if (!isManuallyEnabledComparison(p)) return false;
    const QVariant* right = rightConstant(p);
    if (right && right->typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = right->toMap();
        if (keyCode && m.contains(QStringLiteral("keyCode")))
            *keyCode = quint16(m.value(QStringLiteral("keyCode")).toULongLong());
        if (modifierFlags && m.contains(QStringLiteral("modifierFlags")))
            *modifierFlags = m.value(QStringLiteral("modifierFlags")).toULongLong();
    }
    return true;
}

bool triggerShortcutFromPredicate(const VTPredicateRef& predicate, quint16* keyCode,
                                  quint64* modifierFlags) {
    if (keyCode) *keyCode = 0;
    if (modifierFlags) *modifierFlags = 0;
    if (!predicate) return false;
    if (predicate->isComparison())
        return triggerShortcutFromComparison(*predicate, keyCode, modifierFlags);
    // The search ends at the first criterion even if that one carries no shortcut. For an AND of a
    // plain criterion and one with key code 5, the answer is true with 0, 0. The compound type is
    // not looked at, so a criterion under NOT counts as well.
    if (predicate->isCompound())
        for (const VTPredicateRef& sub : predicate->subpredicates())
            if (triggerShortcutFromPredicate(sub, keyCode, modifierFlags)) return true;
    return false;
}

VTPredicateRef predicateByReplacingManuallyEnabledShortcutInPredicate(
    const VTPredicateRef& predicate, quint16 keyCode, quint64 modifierFlags) {
    // Returning the same reference for other comparisons lets the mapping see that nothing changed
    // and reuse the node. A criterion is built anew even when its shortcut stays the same, so the
    // compound nodes above it are rebuilt too.
    return VTPredicateByMappingComparisons(
        predicate,
        [&](const VTPredicateRef& comparison) {
            return isManuallyEnabledComparison(*comparison)
                       ? manuallyEnabledPredicateWithKeyCode(keyCode, modifierFlags)
                       : comparison;
        },
        VTNotFallback::Original);
}

bool predicateTreeContainsManuallyEnabledCriterion(const VTPredicateRef& predicate) {
    if (!predicate) return false;
    if (predicate->isComparison()) return isManuallyEnabledComparison(*predicate);
    if (predicate->isCompound())
        for (const VTPredicateRef& sub : predicate->subpredicates())
            if (predicateTreeContainsManuallyEnabledCriterion(sub)) return true;
    return false;
}

}  // namespace ManuallyEnabledRowTemplate
