/*
 * Walks a predicate tree recursively and decides it against facts fetched through a lookup
 * function. A comparison resolves both its expressions to variants and passes them to one
 * comparing function, once directly or once per member of a list, while a compound combines the
 * results of its children and stops as soon as the outcome is settled. Errors travel as ordinary
 * return values: the first failure met ends the walk and reaches the caller unchanged, even
 * through a "not". There is no shared state, so the outcome depends only on the tree and on what
 * the lookup returns.
 */
#include "app/Tessary/VTPredicateEvaluation.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "platform/core/Regex.h"
#include "platform/core/Regex.h"
#include "platform/core/VariantNumbers.h"

namespace {

// Leaves failureName empty, which is what failed() tests, so a false from here means "no match"
// and not an error.
VTPredicateEvaluation result(bool value) {
    VTPredicateEvaluation r;
    r.value = value;
    return r;
}

// The name must not be empty, or failed() would report success. The value stays false, so a caller
// that looks only at the value sees no match.
VTPredicateEvaluation failure(const QString& name, const QString& reason) {
    VTPredicateEvaluation r;
    r.failureName = name;
    r.failureReason = reason;
    return r;
}

// Booleans count as numbers here.
bool isNumber(const QVariant& v) {
    // As a result true equals 1 and can be ordered against 2, whereas VTPredicateValuesEqual keeps
    // booleans apart from numbers.
    return v.typeId() == QMetaType::Bool || platform::isNumberVariant(v);
}

bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }
bool isDate(const QVariant& v) { return v.typeId() == QMetaType::QDateTime; }
bool isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Wording for failure messages only. A boolean reads "a number", because isNumber accepts it.
QString typeName(const QVariant& v) {
    if (!v.isValid()) return QStringLiteral("nothing");
    if (isString(v)) return QStringLiteral("a string");
    if (isNumber(v)) return QStringLiteral("a number");
    if (isDate(v)) return QStringLiteral("a date");
    if (isList(v)) return QStringLiteral("a list");
    if (v.typeId() == QMetaType::QVariantMap) return QStringLiteral("a dictionary");
    return QString::fromLatin1(v.typeName());
}

// Decomposition splits "é" into "e" and a combining accent, the accent is dropped as a non-spacing
// mark, and the final composition rejoins whatever else was split. Letters without a
// decomposition, such as "ø", stay as they are.
QString withoutDiacritics(const QString& s) {
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.normalized(QString::NormalizationForm_C);
}

// Strings in the form the options compare them in.
QString prepared(const QString& s, int options) {
    QString out = (options & VTPredicateOptionDiacriticInsensitive) ? withoutDiacritics(s) : s;
    if (options & VTPredicateOptionCaseInsensitive) out = out.toCaseFolded();
    return out;
}

// Brings a string compared with a date or a boolean into that type; false when it cannot be.
bool coerce(QVariant& a, QVariant& b) {
    // Converts only the first argument, and only when it is a string facing a date or a boolean. A
    // string facing a number passes through unchanged and still counts as success.
    auto one = [](QVariant& text, const QVariant& other) {
        if (!isString(text)) return true;
        if (isDate(other)) {
            const QDateTime d = VTDateFromText(text.toString());
            if (!d.isValid()) return false;
            text = d;
        } else if (other.typeId() == QMetaType::Bool) {
            const auto b = VTBooleanFromText(text.toString());
            if (!b) return false;
            text = *b;
        }
        return true;
    };
    // Both directions are tried because the string may stand on either side. Once the first call
    // has converted a, the second finds no string in b and does nothing.
    return one(a, b) && one(b, a);
}

// Takes its values by copy because coerce rewrites them in place.
bool equalValues(QVariant a, QVariant b, int options) {
    // A missing value equals only another missing value.
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    // Text that cannot be converted makes the pair unequal, so "not equal" holds for a date
    // against "soon".
    if (!coerce(a, b)) return false;
    if (isString(a) && isString(b)) return prepared(a.toString(), options) == prepared(b.toString(), options);
    if (isNumber(a) && isNumber(b)) {
        // One floating-point side is enough to compare as doubles, so 2 and 2.5 stay different.
        // Two integers go through 64 bits instead, since a double cannot tell 9007199254740993
        // from 9007199254740992.
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double ||
            a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Float)
            return a.toDouble() == b.toDouble();
        return a.toLongLong() == b.toLongLong();
    }
    // The options are not passed on, so they have no effect on strings inside lists or
    // dictionaries.
    return VTPredicateValuesEqual(a, b);
}

// -1, 0, 1, or nothing when the two cannot be ordered.
std::optional<int> order(QVariant a, QVariant b, int options) {
    if (!coerce(a, b)) return std::nullopt;
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isString(a) && isString(b)) {
        // Orders by character code and not by locale: without options "Z" comes before "a", and
        // "10" before "9".
        const int c = QString::compare(prepared(a.toString(), options), prepared(b.toString(), options));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (isDate(a) && isDate(b)) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::nullopt;
}

VTPredicateEvaluation compareValues(const QVariant& left, const QVariant& right, int op,
                                    int options) {
    switch (op) {
        case VTPredicateOperatorEqualTo: return result(equalValues(left, right, options));
        case VTPredicateOperatorNotEqualTo: return result(!equalValues(left, right, options));
        case VTPredicateOperatorLessThan:
        case VTPredicateOperatorLessThanOrEqualTo:
        case VTPredicateOperatorGreaterThan:
        case VTPredicateOperatorGreaterThanOrEqualTo: {
            // A missing value is neither below nor above anything, so all four orderings give
            // false, without a failure.
            if (!left.isValid() || !right.isValid()) return result(false);
            const std::optional<int> c = order(left, right, options);
            if (!c) {
                // A string that is not a date or boolean where one is expected is no match;
                // values of unrelated kinds cannot be ordered at all.
                if ((isString(left) || isString(right)) &&
                    (isDate(left) || isDate(right) || left.typeId() == QMetaType::Bool ||
                     right.typeId() == QMetaType::Bool))
                    return result(false);
                return failure(QStringLiteral("InvalidArgument"),
                               QStringLiteral("Cannot order %1 against %2")
                                   .arg(typeName(left), typeName(right)));
            }
            // The outer case labels admit only four operators, so the default here stands for
            // "greater than or equal".
            switch (op) {
                case VTPredicateOperatorLessThan: return result(*c < 0);
                case VTPredicateOperatorLessThanOrEqualTo: return result(*c <= 0);
                case VTPredicateOperatorGreaterThan: return result(*c > 0);
                default: return result(*c >= 0);
            }
        }
        case VTPredicateOperatorContains:
            // On a list this tests membership with the full equality rules, including text read as
            // a date or boolean. Any other left side falls through to the substring test.
            if (isList(left)) {
                for (const QVariant& member : left.toList())
                    if (equalValues(member, right, options)) return result(true);
                return result(false);
            }
            [[fallthrough]];
        case VTPredicateOperatorBeginsWith:
        case VTPredicateOperatorEndsWith:
        case VTPredicateOperatorLike:
        case VTPredicateOperatorMatches: {
            // Text operators never convert: a number or a missing value on either side is no match
            // and not an error.
            if (!isString(left) || !isString(right)) return result(false);
            if (op == VTPredicateOperatorMatches) {
                // Case-insensitivity is a regex flag here, because folding the pattern itself
                // would change its meaning: "\D" would become "\d".
                const platform::Regex regex(right.toString(),
                                            platform::RegexUserPattern |
                                                ((options & VTPredicateOptionCaseInsensitive)
                                                     ? platform::RegexCaseInsensitive
                                                     : platform::RegexNone));
                const QString subject = (options & VTPredicateOptionDiacriticInsensitive)
                                            ? withoutDiacritics(left.toString())
                                            : left.toString();
                if (!regex.isValid())
                    return failure(QStringLiteral("InvalidArgument"),
                                   QStringLiteral("Can't do regex matching, reason: %1")
                                       .arg(regex.errorString()));
                // A match that runs out of time counts as no match.
                return result(regex.matchesEntirely(subject));
            }
            const QString l = prepared(left.toString(), options);
            const QString r = prepared(right.toString(), options);
            switch (op) {
                case VTPredicateOperatorBeginsWith: return result(l.startsWith(r));
                case VTPredicateOperatorEndsWith: return result(l.endsWith(r));
                // The last argument is false because prepared has already folded both strings if
                // the option asks for it.
                case VTPredicateOperatorLike: return result(VTWildcardMatches(l, r, false));
                default: return result(l.contains(r));
            }
        }
        default:
            return failure(QStringLiteral("InvalidArgument"),
                           QStringLiteral("Unsupported predicate operator type %1").arg(op));
    }
}

// For "metadata.author" the object is asked for "metadata" and the dictionary it returns for
// "author". Since every dot separates keys, a key that itself contains a dot cannot be reached. On
// failure the output is left without a value.
VTPredicateEvaluation valueForKeyPath(const VTKeyValueLookup& object, const QString& keyPath,
                                      QVariant* out) {
    *out = QVariant();
    if (keyPath.isEmpty()) return result(true);
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    // Calling an empty std::function would throw, so an empty lookup acts like an object without
    // keys.
    QVariant current = object ? object(keys.first()) : QVariant();
    for (qsizetype i = 1; i < keys.size(); ++i) {
        if (!current.isValid()) return result(true);
        if (current.typeId() == QMetaType::QVariantMap) {
            current = current.toMap().value(keys[i]);
        } else if (current.typeId() == QMetaType::QVariantHash) {
            current = current.toHash().value(keys[i]);
        } else {
            // Reached when a value exists but has no keys: "filename.size" with a string filename
            // fails with "a string has no value for the key size".
            return failure(QStringLiteral("UnknownKey"),
                           QStringLiteral("%1 has no value for the key %2")
                               .arg(typeName(current), keys[i]));
        }
    }
    *out = current;
    return result(true);
}

VTPredicateEvaluation evaluateComparison(const VTPredicate& p, const VTKeyValueLookup& object) {
    if (!p.left() || !p.right())
        return failure(QStringLiteral("InvalidArgument"),
                       QStringLiteral("A comparison without both sides"));
    QVariant left, right;
    // Both sides are resolved before the modifier is looked at, so a bad key path on the right
    // fails even when the list on the left is empty.
    VTPredicateEvaluation e = VTEvaluateExpression(*p.left(), object, &left);
    if (e.failed()) return e;
    e = VTEvaluateExpression(*p.right(), object, &right);
    if (e.failed()) return e;
    if (p.modifier() == VTPredicateModifierDirect)
        return compareValues(left, right, p.operatorType(), p.options());
    if (p.modifier() != VTPredicateModifierAll && p.modifier() != VTPredicateModifierAny)
        return failure(QStringLiteral("InvalidArgument"),
                       QStringLiteral("Unsupported comparison modifier %1").arg(p.modifier()));
    // A missing list matches neither ALL nor ANY, unlike an empty list, for which ALL is true.
    if (!left.isValid()) return result(false);
    if (!isList(left))
        return failure(QStringLiteral("InvalidArgument"),
                       QStringLiteral("The left side of an ANY or ALL comparison is %1, not a list")
                           .arg(typeName(left)));
    const bool all = p.modifier() == VTPredicateModifierAll;
    for (const QVariant& member : left.toList()) {
        const VTPredicateEvaluation one =
            compareValues(member, right, p.operatorType(), p.options());
        // Members are tried in order, so a failure counts only if no earlier member has settled
        // the result.
        if (one.failed()) return one;
        if (all && !one.value) return result(false);
        if (!all && one.value) return result(true);
    }
    // No member decided early: ALL found no mismatch and ANY found no match. An empty list
    // therefore gives true for ALL and false for ANY.
    return result(all);
}

}  // namespace

// A constant never touches the lookup. The output pointer is written without a check, so it must
// not be null.
VTPredicateEvaluation VTEvaluateExpression(const VTExpression& expression,
                                           const VTKeyValueLookup& object, QVariant* value) {
    if (expression.isConstant()) {
        *value = expression.constantValue();
        return result(true);
    }
    return valueForKeyPath(object, expression.keyPath(), value);
}

VTPredicateEvaluation VTEvaluatePredicate(const VTPredicate& predicate,
                                          const VTKeyValueLookup& object) {
    switch (predicate.kind()) {
        case VTPredicate::Kind::Constant: return result(predicate.constantValue());
        case VTPredicate::Kind::Comparison: return evaluateComparison(predicate, object);
        case VTPredicate::Kind::Compound: {
            const auto& subs = predicate.subpredicates();
            switch (predicate.compoundType()) {
                case VTCompoundPredicateNot: {
                    // A "not" without its subpredicate matches nothing.
                    if (subs.isEmpty()) return result(false);
                    VTPredicateEvaluation e = VTEvaluatePredicate(*subs.first(), object);
                    // A failure is not inverted; otherwise a comparison that cannot be evaluated
                    // would turn into a match under "not".
                    if (!e.failed()) e.value = !e.value;
                    return e;
                }
                case VTCompoundPredicateAnd:
                case VTCompoundPredicateOr: {
                    const bool isAnd = predicate.compoundType() == VTCompoundPredicateAnd;
                    for (const VTPredicateRef& sub : subs) {
                        const VTPredicateEvaluation e = VTEvaluatePredicate(*sub, object);
                        // Order matters: an "or" of a true member and then a failing one is true,
                        // but with the failing one first it fails.
                        if (e.failed()) return e;
                        // One test serves both types: "and" stops at the first false and returns
                        // false, "or" stops at the first true and returns true. With no members,
                        // "and" is true and "or" is false.
                        if (e.value != isAnd) return result(!isAnd);
                    }
                    return result(isAnd);
                }
                default:
                    return failure(QStringLiteral("InvalidArgument"),
                                   QStringLiteral("Unsupported compound predicate type %1")
                                       .arg(predicate.compoundType()));
            }
        }
    }
    return result(false);
}

VTKeyValueLookup VTKeyValueLookupForMap(const QVariantMap& map) {
    // The lambda holds its own copy of the map, so the lookup may outlive the argument. A key that
    // is not there gives an invalid QVariant.
    return [map](const QString& key) { return map.value(key); };
}

bool VTWildcardMatches(const QString& text, const QString& pattern, bool caseInsensitive) {
    const QString t = caseInsensitive ? text.toCaseFolded() : text;
    const QString p = caseInsensitive ? pattern.toCaseFolded() : pattern;
    // Greedy match with a return to the last "*": linear in practice, quadratic at worst.
    qsizetype ti = 0, pi = 0, starP = -1, starT = 0;
    const qsizetype tn = t.size(), pn = p.size();
    while (ti < tn) {
        // A "*" in the pattern is kept out of the literal test, so it acts as a wildcard even
        // where the text has a "*" too.
        if (pi < pn && (p[pi] == u'?' || (p[pi] != u'*' && p[pi] == t[ti]))) {
            ++ti;
            ++pi;
        } else if (pi < pn && p[pi] == u'*') {
            starP = pi++;
            starT = ti;
        } else if (starP >= 0) {
            // Lets the last "*" take one more character and retries what follows it. With "abcbd"
            // and "a*bd", the "b" at 1 matches but "c" is not "d"; the star then grows over "b"
            // and "c", and "bd" matches at 3.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == u'*') ++pi;
    // The text is used up, so the match holds only if the pattern is too: "ab" fits "ab*" but not
    // "abc".
    return pi == pn;
}

QDateTime VTDateFromText(const QString& text) {
    QString s = text.trimmed();
    // Ten characters is the length of a plain date such as "2024-03-05"; anything shorter is
    // rejected unparsed.
    if (s.size() < 10) return QDateTime();
    // "2024-03-05 10:00" reads like "2024-03-05T10:00".
    if (s.size() > 10 && s[10] == u' ') s[10] = u'T';
    QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    // A bare date that the first parse did not take becomes local midnight. If it is no date
    // either, the result stays invalid.
    if (!d.isValid() && s.size() == 10) d = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    return d;
}

// An empty result means "not a boolean", which coerce must tell apart from a real false: "no"
// gives false, "maybe" gives nothing.
std::optional<bool> VTBooleanFromText(const QString& text) {
    const QString s = text.trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("0"))
        return false;
    return std::nullopt;
}
