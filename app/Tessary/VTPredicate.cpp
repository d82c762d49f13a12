/*
 * Builds predicate trees of comparisons, compounds and constants, compares them by value and
 * rewrites their comparisons. Nodes are filled in by the factory functions and handed out as
 * shared references, so one subtree may hang in several trees. Equality runs from predicate to
 * expression to QVariant, with looser rules for numbers than QVariant types alone would give. The
 * mapping at the end returns the same node wherever nothing changed, and callers can detect a
 * change by comparing references.
 */
#include "app/Tessary/VTPredicate.h"
#include "app/Tessary/VTPredicateMapping.h"
#include "platform/core/VariantNumbers.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

// The first test relies on the numeric order of the enumerators from LessThan to EndsWith, so a
// value added between them counts as known. Contains is tested on its own.
bool VTPredicateOperatorIsKnown(int op) {
    return (op >= VTPredicateOperatorLessThan && op <= VTPredicateOperatorEndsWith) ||
           op == VTPredicateOperatorContains;
}

VTExpression VTExpression::keyPath(const QString& path) {
    VTExpression e;
    e.m_type = Type::KeyPath;
    e.m_keyPath = path;
    return e;
}

VTExpression VTExpression::constant(const QVariant& value) {
    VTExpression e;
    e.m_type = Type::Constant;
    e.m_value = value;
    return e;
}

bool VTExpression::operator==(const VTExpression& other) const {
    if (m_type != other.m_type) return false;
    if (m_type == Type::KeyPath) return m_keyPath == other.m_keyPath;
    // An invalid constant equals only another invalid one.
    if (m_value.isValid() != other.m_value.isValid()) return false;
    return !m_value.isValid() || VTPredicateValuesEqual(m_value, other.m_value);
}

// Either side may be an empty optional, so readers must check a side before using it.
VTPredicateRef VTPredicate::comparison(std::optional<VTExpression> left,
                                       std::optional<VTExpression> right, int operatorType,
                                       int modifier, int options) {
    auto p = std::shared_ptr<VTPredicate>(new VTPredicate);
    p->m_kind = Kind::Comparison;
    p->m_left = std::move(left);
    p->m_right = std::move(right);
    p->m_operator = operatorType;
    p->m_modifier = modifier;
    p->m_options = options;
    return p;
}

VTPredicateRef VTPredicate::comparison(const QString& keyPath, int operatorType,
                                       const QVariant& constant) {
    return comparison(VTExpression::keyPath(keyPath), VTExpression::constant(constant),
                      operatorType);
}

VTPredicateRef VTPredicate::compound(int type, QList<VTPredicateRef> subpredicates) {
    auto p = std::shared_ptr<VTPredicate>(new VTPredicate);
    p->m_kind = Kind::Compound;
    p->m_compoundType = type;
    // Null entries are dropped here, which lets depth() and the tree walks use the subpredicates
    // without a check. A NOT made from null therefore has no subpredicates at all.
    subpredicates.removeAll(nullptr);
    p->m_subpredicates = std::move(subpredicates);
    return p;
}

VTPredicateRef VTPredicate::notPredicate(VTPredicateRef subpredicate) {
    return compound(VTCompoundPredicateNot, {std::move(subpredicate)});
}

VTPredicateRef VTPredicate::andPredicate(QList<VTPredicateRef> subpredicates) {
    return compound(VTCompoundPredicateAnd, std::move(subpredicates));
}

VTPredicateRef VTPredicate::orPredicate(QList<VTPredicateRef> subpredicates) {
    return compound(VTCompoundPredicateOr, std::move(subpredicates));
}

VTPredicateRef VTPredicate::constant(bool value) {
    auto p = std::shared_ptr<VTPredicate>(new VTPredicate);
    p->m_kind = Kind::Constant;
    p->m_constant = value;
    return p;
}

// The empty string stands for the other cases: not a comparison, no left side, or a left side that
// is a constant.
QString VTPredicate::leftKeyPath() const {
    if (m_kind != Kind::Comparison || !m_left || !m_left->isKeyPath()) return QString();
    return m_left->keyPath();
}

// A leaf counts 1 and a compound one more than its deepest child, so NOT over an AND of two
// comparisons is 3. A compound without children is also 1.
int VTPredicate::depth() const {
    if (m_kind != Kind::Compound) return 1;
    int deepest = 0;
    for (const VTPredicateRef& sub : m_subpredicates) deepest = std::max(deepest, sub->depth());
    return deepest + 1;
}

bool VTPredicate::operator==(const VTPredicate& other) const {
    if (this == &other) return true;
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
        case Kind::Constant: return m_constant == other.m_constant;
        case Kind::Comparison:
            // Two missing sides compare as equal, and a missing side never equals a present one.
            return m_operator == other.m_operator && m_modifier == other.m_modifier &&
                   m_options == other.m_options && m_left == other.m_left &&
                   m_right == other.m_right;
        case Kind::Compound:
            if (m_compoundType != other.m_compoundType ||
                m_subpredicates.size() != other.m_subpredicates.size())
                return false;
            // Children are compared by position, so "a AND b" differs from "b AND a" although both
            // mean the same.
            for (qsizetype i = 0; i < m_subpredicates.size(); ++i)
                if (!VTPredicatesEqual(m_subpredicates[i], other.m_subpredicates[i])) return false;
            return true;
    }
    return false;
}

bool VTPredicatesEqual(const VTPredicateRef& a, const VTPredicateRef& b) {
    // Covers two nulls and a shared subtree without walking it; after this, one null means
    // unequal.
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

namespace {

bool isNumeric(const QVariant& v) {
    return platform::isNumberVariant(v);
}

}  // namespace

bool VTPredicateValuesEqual(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    const int ta = a.typeId(), tb = b.typeId();
    // Booleans are handled before numbers so that true equals 1 but not 2. Against a string or a
    // container a boolean is unequal.
    if (ta == QMetaType::Bool || tb == QMetaType::Bool) {
        if (ta == tb) return a.toBool() == b.toBool();
        if (isNumeric(a) || isNumeric(b)) return a.toDouble() == b.toDouble();
        return false;
    }
    if (isNumeric(a) && isNumeric(b)) {
        // One floating-point side is enough to compare both as doubles, so the integer 1 equals
        // 1.0.
        if (ta == QMetaType::Double || tb == QMetaType::Double || ta == QMetaType::Float ||
            tb == QMetaType::Float)
            return a.toDouble() == b.toDouble();
        if (ta == QMetaType::ULongLong || tb == QMetaType::ULongLong)
            return a.toULongLong() == b.toULongLong() && a.toLongLong() == b.toLongLong();
        return a.toLongLong() == b.toLongLong();
    }
    if (ta == QMetaType::QString && tb == QMetaType::QString) return a.toString() == b.toString();
    // QDateTime compares moments, so the same instant given in two time zones is equal.
    if (ta == QMetaType::QDateTime && tb == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    if (ta == QMetaType::QVariantMap && tb == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        // Keys in a map are unique, so equal sizes and finding each key of a in b prove that the
        // key sets agree. Values go through this function again, so the looser number rules hold
        // inside containers too.
        if (ma.size() != mb.size()) return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it) {
            auto jt = mb.constFind(it.key());
            if (jt == mb.constEnd() || !VTPredicateValuesEqual(it.value(), jt.value())) return false;
        }
        return true;
    }
    if (ta == QMetaType::QVariantList && tb == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!VTPredicateValuesEqual(la[i], lb[i])) return false;
        return true;
    }
    if (ta == QMetaType::Nullptr && tb == QMetaType::Nullptr) return true;
    // Values of unrelated types are unequal without any conversion: the string "1" is not the
    // number 1.
    return false;
}

// The callback sees only comparisons, and children are mapped before their parent. It may return
// null to remove a comparison: an AND of a and b with b removed becomes an AND of a alone.
VTPredicateRef VTPredicateByMappingComparisons(
    const VTPredicateRef& predicate, const std::function<VTPredicateRef(const VTPredicateRef&)>& map,
    VTNotFallback notFallback) {
    if (!predicate) return nullptr;
    if (predicate->isComparison()) return map(predicate);
    // Constant predicates pass through untouched.
    if (!predicate->isCompound()) return predicate;
    QList<VTPredicateRef> results;
    bool changed = false;
    for (const VTPredicateRef& sub : predicate->subpredicates()) {
        VTPredicateRef r = VTPredicateByMappingComparisons(sub, map, notFallback);
        // This compares references, not contents, so a callback that returns an equal but new node
        // causes the nodes above it to be rebuilt.
        changed = changed || r != sub;
        results << r;
    }
    // Returning the same node tells the parent that nothing changed below, so an untouched tree
    // comes back without new nodes.
    if (!changed) return predicate;
    switch (predicate->compoundType()) {
        case VTCompoundPredicateAnd:
        case VTCompoundPredicateOr: return VTPredicate::compound(predicate->compoundType(), results);
        case VTCompoundPredicateNot:
            // There is one result for each subpredicate, so the fallback applies to a NOT that
            // holds several. Original then keeps the whole node and gives up the changes below it;
            // otherwise the result is null.
            if (results.size() == 1) return VTPredicate::notPredicate(results.first());
            return notFallback == VTNotFallback::Original ? predicate : nullptr;
        default: return predicate;
    }
}
