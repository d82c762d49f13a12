// Evaluation of conditions that the rule criteria leave to the evaluator: key paths,
// operators, coercion of metadata text, failures.
#include <QDateTime>

#include <gtest/gtest.h>

#include "app/Tessary/VTPredicateEvaluation.h"

namespace {

// Facts of mixed types: the evaluator follows the dots of a key path through nested maps, and the
// metadata values are text even where they look like dates or booleans.
const QVariantMap kFacts{
    {"metaType", "YAML"},
    {"parentfolder", "/home/ann/notes"},
    {"count", 3},
    {"list", QVariantList{"a", "b"}},
    {"metadata",
     QVariantMap{{"author", "Ann Smith"},
                 {"date", "2024-03-05"},
                 {"stamp", "2024-03-05T10:00:00Z"},
                 {"draft", "Yes"},
                 {"final", "no"},
                 {"weird", "perhaps"},
                 {"title", "Über Notes"}}},
};

VTPredicateEvaluation eval(const QString& keyPath, int op, const QVariant& constant,
                           int modifier = 0, int options = 0) {
    const VTPredicateRef p = VTPredicate::comparison(
        VTExpression::keyPath(keyPath), VTExpression::constant(constant), op, modifier, options);
    return VTEvaluatePredicate(*p, VTKeyValueLookupForMap(kFacts));
}

QDateTime utc(const char* iso) { return QDateTime::fromString(iso, Qt::ISODate); }

}  // namespace

TEST(TessaryPredicateEvaluation, OperatorsAndKeyPaths) {
    struct Case {
        const char* keyPath;
        int op;
        QVariant constant;
        bool expected;
        int modifier = 0;
        int options = 0;
    };
    // An absent key is a null, not a failure: it is unequal to "x", equal to an invalid QVariant,
    // and may be met halfway along a path, as in nothing.deeper. Wildcards cover the whole text:
    // in "A?n *" the ? takes the first n and the * takes Smith. The int 3 and the double 3.0
    // compare as numbers. For the list, "a" begins one member, enough for any but not for all,
    // since "b" does not begin with it.
    const Case cases[] = {
        {"metaType", 4, "YAML", true},
        {"metaType", 5, "YAML", false},
        {"metaType", 4, "yaml", false},
        {"metaType", 4, "yaml", true, 0, VTPredicateOptionCaseInsensitive},
        {"metadata.author", 99, "Smith", true},
        {"metadata.author", 8, "Ann", true},
        {"metadata.author", 9, "Smith", true},
        {"metadata.author", 7, "A?n *", true},
        {"metadata.author", 7, "ann*", false},
        {"metadata.author", 6, "Ann [A-Z][a-z]+", true},
        {"metadata.author", 6, "Ann", false},  // whole-string match
        {"metadata.title", 8, "Uber", false},
        {"metadata.title", 8, "Uber", true, 0, VTPredicateOptionDiacriticInsensitive},
        {"metadata.missing", 4, "x", false},
        {"metadata.missing", 5, "x", true},
        {"metadata.missing", 4, QVariant(), true},
        {"nothing.deeper", 4, "x", false},
        {"count", 2, 2, true},
        {"count", 1, 3.0, true},
        {"count", 0, 3, false},
        {"parentfolder", 0, "/home/bob", true},
        {"list", 99, "b", true},
        {"list", 99, "c", false},
        {"list", 8, "a", true, VTPredicateModifierAny},
        {"list", 8, "a", false, VTPredicateModifierAll},
    };
    int i = 0;
    for (const Case& c : cases) {
        const VTPredicateEvaluation e = eval(c.keyPath, c.op, c.constant, c.modifier, c.options);
        // Failure is checked separately because a failed evaluation also has the value false and
        // would pass the cases that expect false.
        EXPECT_FALSE(e.failed()) << "case " << i << ": " << e.failureReason.toStdString();
        EXPECT_EQ(e.value, c.expected) << "case " << i << " " << c.keyPath;
        ++i;
    }
}

TEST(TessaryPredicateEvaluation, MetadataTextIsReadAsDatesAndBooleans) {
    // A QDateTime made without a time zone is local, and a bare date in the text is read as local
    // midnight too.
    const QDateTime localDay(QDate(2024, 3, 5), QTime(0, 0));
    struct Case {
        const char* keyPath;
        int op;
        QVariant constant;
        bool expected;
    };
    // The type of the constant decides how the text is read. Text that is no date, such as Ann
    // Smith, is unequal and unordered rather than a failure; "perhaps" is neither true nor false,
    // so operator 4 against true is false and operator 5 against false is true.
    const Case cases[] = {
        {"metadata.date", 4, localDay, true},
        {"metadata.date", 5, localDay, false},
        {"metadata.date", 2, localDay.addDays(-1), true},
        {"metadata.date", 0, localDay.addDays(-1), false},
        {"metadata.stamp", 4, utc("2024-03-05T10:00:00Z"), true},
        {"metadata.stamp", 3, utc("2024-03-05T10:00:01Z"), false},
        {"metadata.author", 4, localDay, false},  // not a date: unequal
        {"metadata.author", 2, localDay, false},
        {"metadata.draft", 4, true, true},
        {"metadata.final", 4, false, true},
        {"metadata.final", 4, true, false},
        {"metadata.weird", 4, true, false},
        {"metadata.weird", 5, false, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        const VTPredicateEvaluation e = eval(c.keyPath, c.op, c.constant);
        EXPECT_FALSE(e.failed()) << "case " << i;
        EXPECT_EQ(e.value, c.expected) << "case " << i;
        ++i;
    }
    EXPECT_TRUE(VTBooleanFromText(" TRUE ").value());
    EXPECT_FALSE(VTBooleanFromText("0").value());
    // Here the optional itself is empty, while the check on "0" looks at the value inside it. That
    // keeps unreadable text apart from a real false.
    EXPECT_FALSE(VTBooleanFromText("maybe"));
    EXPECT_FALSE(VTDateFromText("March 5").isValid());
    EXPECT_EQ(VTDateFromText("2024-03-05 10:30"), QDateTime(QDate(2024, 3, 5), QTime(10, 30)));
}

TEST(TessaryPredicateEvaluation, FailuresAreReportedNotThrown) {
    struct Case {
        const char* keyPath;
        int op;
        QVariant constant;
        int modifier = 0;
    };
    const Case cases[] = {
        {"metaType.length", 4, 1},       // a key into a string
        {"metadata.author", 2, 5},       // a string ordered against a number
        {"metadata.author", 6, "(open"},  // a pattern that does not compile
        {"metaType", 42, "x"},           // an unknown operator
        {"metaType", 4, "x", VTPredicateModifierAny},  // any over something that is no list
    };
    int i = 0;
    for (const Case& c : cases) {
        const VTPredicateEvaluation e = eval(c.keyPath, c.op, c.constant, c.modifier);
        EXPECT_TRUE(e.failed()) << "case " << i;
        EXPECT_FALSE(e.value) << "case " << i;
        ++i;
    }
    // Inside a compound the failure decides the whole.
    const VTPredicateRef p = VTPredicate::orPredicate(
        {VTPredicate::comparison("metaType.length", 4, 1), VTPredicate::constant(true)});
    // The second member alone would make the or true, so a failed first member is not skipped.
    EXPECT_TRUE(VTEvaluatePredicate(*p, VTKeyValueLookupForMap(kFacts)).failed());
}

TEST(TessaryPredicateEvaluation, CompoundsAndConstants) {
    const VTPredicateRef yes = VTPredicate::constant(true), no = VTPredicate::constant(false);
    const auto value = [](const VTPredicateRef& p) {
        return VTEvaluatePredicate(*p, VTKeyValueLookupForMap(kFacts)).value;
    };
    // With no members, an and is true and an or is false, the values that leave a further member's
    // result unchanged. An empty not has nothing to negate and gives false.
    EXPECT_TRUE(value(VTPredicate::andPredicate({})));
    EXPECT_FALSE(value(VTPredicate::orPredicate({})));
    EXPECT_FALSE(value(VTPredicate::andPredicate({yes, no})));
    EXPECT_TRUE(value(VTPredicate::orPredicate({no, yes})));
    EXPECT_TRUE(value(VTPredicate::notPredicate(no)));
    EXPECT_FALSE(value(VTPredicate::compound(VTCompoundPredicateNot, {})));
}

TEST(TessaryPredicateEvaluation, Wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // The pattern has to cover the whole text. In "abcbd" against "a*bd" the first b is followed
    // by c, so the matcher must go back and let * take "bc"; the last pattern asks for five
    // letters a where the text has four.
    const Case cases[] = {
        {"", "", true},          {"", "*", true},           {"a", "", false},
        {"notes.md", "*.md", true}, {"notes.md", "*.txt", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},    {"aXbXc", "a*b*c", true},  {"abcbd", "a*bd", true},
        {"aaaa", "*a*a*a*a*a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTWildcardMatches(c.text, c.pattern, false), c.expected) << c.text << " " << c.pattern;
    EXPECT_TRUE(VTWildcardMatches("README.MD", "readme.*", true));
    // With no b in the text, the first * can be tried at 100000 positions; a matcher that recursed
    // for each would go as deep as the text is long.
    const QString longText(100000, u'a');
    EXPECT_FALSE(VTWildcardMatches(longText, "*b*", false));
}
