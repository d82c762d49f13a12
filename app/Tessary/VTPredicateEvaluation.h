#pragma once
// Evaluation of predicates against an object of key-value facts, for the comparisons that the
// rule matcher does not decide itself (metadata, metadata type, parent folder, phase, ...).
//
// Key paths are dotted: the first key is looked up in the object, each further key in the
// dictionary found so far; a missing key gives no value, a key into something that is not a
// dictionary is an error. Operators:
//   0-3   ordering of numbers, strings (literal), dates
//   4, 5  equality by value (5 is its negation; two missing values are equal)
//   6     the whole string matches an ICU regular expression (time-limited)
//   7     wildcard pattern: "*" any run of characters, "?" one character
//   8, 9  begins with, ends with
//   99    substring of a string, or member of a list
// Strings compared with a date are read as ISO-8601 dates (a text without a zone is local
// time), and strings compared with a boolean as true/yes/1 or false/no/0 (any case); a string
// that does not read that way compares as unequal. The options bits make string comparisons
// case- or diacritic-insensitive; the modifiers all (1) and any (2) apply the comparison to
// the members of a list on the left.
//
// Nothing here throws: what Foundation would raise (a key into a string, an ordering of a
// string against a number, a pattern that does not compile) is returned as a failure with a
// name and a reason, and counts as no match.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/Tessary/VTPredicate.h"

// The value of a top-level key of the object; an invalid QVariant when there is none.
using VTKeyValueLookup = std::function<QVariant(const QString& key)>;

struct VTPredicateEvaluation {
    bool value = false;
    QString failureName;  // "" unless the evaluation failed
    QString failureReason;
    bool failed() const { return !failureName.isEmpty(); }
};

VTPredicateEvaluation VTEvaluatePredicate(const VTPredicate& predicate,
                                          const VTKeyValueLookup& object);
// The value of an expression for the object (a constant's own value).
VTPredicateEvaluation VTEvaluateExpression(const VTExpression& expression,
                                           const VTKeyValueLookup& object, QVariant* value);

// A lookup over a dictionary.
VTKeyValueLookup VTKeyValueLookupForMap(const QVariantMap& map);

// Wildcard match of the whole text: "*" any run (also empty), "?" exactly one character.
bool VTWildcardMatches(const QString& text, const QString& pattern, bool caseInsensitive);

// ISO-8601 text as a date (invalid when it is none); true/yes/1 and false/no/0 as a boolean.
QDateTime VTDateFromText(const QString& text);
std::optional<bool> VTBooleanFromText(const QString& text);
