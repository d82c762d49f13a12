// The rules file's content: round trips, a golden file, damaged and foreign archives.
#include <QDateTime>
#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryArchive.h"
#include "platform/core/KeyedArchive.h"

using platform::ArchiveObject;
using platform::ArchiveValue;

namespace {

// The path starts from a compile-time directory macro, so the test does not depend on the working
// directory. EXPECT is used because the ASSERT macros return without a value and cannot stand in a
// function that returns one. If the file does not open, readAll() yields an empty array and the
// caller's header check ends the test.
QByteArray goldenBytes() {
    QFile f(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR "/../app/Tessary/tests/data/VTTessaryRules-golden.dat"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// What the golden file holds.
QList<VTTessaryRule> goldenRules() {
    // These values and the stored file must agree field by field, so a change here needs a
    // matching change of the file. The identifiers are written out so that every run compares
    // against the same ones.
    VTTessaryRule first = VTTessaryRule::blank();
    first.ruleID = "0F8E7A3C-1B2D-4E5F-8A9B-C0D1E2F3A4B5";
    first.name = "Markdown files";
    first.phase = "Process";
    first.userPredicate = VTPredicate::andPredicate(
        {VTPredicate::comparison("extension", VTPredicateOperatorEqualTo, "md"),
         VTPredicate::notPredicate(VTPredicate::comparison("text", VTPredicateOperatorContains, "draft"))});
    first.actions = {VTTessaryAction(VTTessaryActionTypeRunCommand, QVariantMap{{"command", "/usr/bin/wc -w"}}),
                     VTTessaryAction(VTTessaryActionTypeContinue)};
    first.enabled = true;

    VTTessaryRule second = VTTessaryRule::blank();  // stored without "enabled"
    second.ruleID = "9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D";
    second.phase = "Preprocess";
    second.userPredicate = VTPredicate::orPredicate(
        {ManuallyEnabledRowTemplate::manuallyEnabledPredicateWithKeyCode(40, 1048576),
         VTPredicate::comparison("metadata.date", VTPredicateOperatorGreaterThan,
                                 QDateTime::fromString("2024-03-05T00:00:00Z", Qt::ISODate))});
    // The parameters mix text outside ASCII, positive and negative integers, a fraction, a
    // boolean, a null and a nested map, so one action checks that each of these kinds is read from
    // the file.
    second.actions = {VTTessaryAction(
        VTTessaryActionTypeSetMetadata,
        QVariantMap{{"key", "author"},
                    {"value", QString::fromUtf8("Ann Müller")},
                    {"list", QVariantList{1, -2, 2.5, true, QVariant::fromValue(nullptr)}},
                    {"nested", QVariantMap{{"a", "b"}}}})};
    // The same pair, 40 and 1048576, also sits in the condition above. The file holds it in both
    // places, and both have to be read.
    second.triggerShortcutKeyCode = 40;
    second.triggerShortcutModifierFlags = 1048576;
    return {first, second};
}

// Builds an archive object directly from a class name and fields, bypassing the rule encoder. That
// lets the tests describe content with wrong classes, wrong types or absent keys.
ArchiveValue obj(const QString& name, ArchiveValue::Entries fields) {
    auto o = std::make_shared<ArchiveObject>();
    o->className = name;
    o->fields = std::move(fields);
    return ArchiveValue::object(o);
}

ArchiveValue array(ArchiveValue::Items items) { return ArchiveValue::array(std::move(items)); }

// Puts the rules under a "VTTessaryRuleSet" root and encodes it. The expectation matters to the
// tests that want decoding to fail: empty bytes are refused as well, so a failed encode would
// otherwise pass for the expected refusal.
QByteArray archiveOfRules(ArchiveValue::Items rules) {
    auto bytes = platform::KeyedArchive::encode(
        obj("VTTessaryRuleSet", {{"rules", array(std::move(rules))}}));
    EXPECT_TRUE(bytes);
    return bytes.value.value_or(QByteArray());
}

ArchiveValue ruleWith(ArchiveValue::Entries fields) { return obj("VTTessaryRule", std::move(fields)); }

ArchiveValue keyPath(const QString& path) {
    return obj("VTExpressionKeyPath", {{"keyPath", ArchiveValue::string(path)}});
}

// The left side is any archive value and the operator a plain integer, so a caller can put a
// string where an expression belongs or pass an operator such as 42. The right side is a constant
// "x" throughout.
ArchiveValue comparison(ArchiveValue left, qint64 op) {
    return obj("VTPredicateComparison",
               {{"left", std::move(left)},
                {"right", obj("VTExpressionConstant", {{"value", ArchiveValue::string("x")}})},
                {"operator", ArchiveValue::integer(op)}});
}

// The innermost comparison counts as one level. nested(3) runs the loop for i = 1 and 2 and
// returns two compounds around one comparison; nested(1) returns the comparison alone.
ArchiveValue nested(int depth) {
    ArchiveValue p = comparison(keyPath("filename"), 4);
    for (int i = 1; i < depth; ++i)
        p = obj("VTPredicateCompound", {{"type", ArchiveValue::integer(1)}, {"subpredicates", array({p})}});
    return p;
}

}  // namespace

TEST(TessaryRulesFile, RoundTripKeepsEveryField) {
    VTTessaryRule full;
    full.name = "";  // empty, not absent
    full.phase = "Process";
    // The alternatives differ in what stands on the right: another key path, nothing, an integer,
    // a fraction, a boolean and a null. A negated constant and the manual criterion complete the
    // set.
    full.userPredicate = VTPredicate::orPredicate(
        {VTPredicate::comparison(VTExpression::keyPath("text"), VTExpression::keyPath("filename"),
                                 VTPredicateOperatorContains, VTPredicateModifierAny,
                                 VTPredicateOptionCaseInsensitive),
         VTPredicate::comparison(VTExpression::keyPath("metadata.title"), std::nullopt, 8),
         VTPredicate::comparison("metadata.count", 2, 2.75),
         VTPredicate::comparison("metadata.draft", 4, false),
         VTPredicate::comparison("filename", 4, QVariant()),
         VTPredicate::notPredicate(VTPredicate::constant(false)),
         ManuallyEnabledRowTemplate::manuallyEnabledPredicate()});
    VTTessaryAction named(VTTessaryActionTypeFindReplace,
                          QVariantMap{{"search", "a"}, {"replace", ""}, {"regex", true},
                                      {"amount", -3}, {"none", QVariant::fromValue(nullptr)}});
    // The name is not written to the file and comes back empty, yet the rules are expected to
    // compare equal. Equality of actions therefore must not take the name into account.
    named.setName("memory only");
    full.actions = {named, VTTessaryAction(VTTessaryActionTypeRunRule), VTTessaryAction(99)};
    // 0xFFFF is the largest key code that 16 bits hold, the width to which reading cuts the value.
    full.triggerShortcutKeyCode = 0xFFFF;
    // Bit 40 lies above the low 32 bits. Code that kept only 32 bits of the flags would bring back
    // 1 and fail the comparison.
    full.triggerShortcutModifierFlags = (quint64(1) << 40) | 1;
    full.enabled = false;

    VTTessaryRule bare;  // no name, no phase, no condition
    const QList<VTTessaryRule> rules{full, bare};

    auto bytes = VTTessaryArchive::encodeRules(rules);
    ASSERT_TRUE(bytes) << bytes.error.message.toStdString();
    EXPECT_TRUE(bytes.value->startsWith("bplist00"));
    auto back = VTTessaryArchive::decodeRules(*bytes.value);
    ASSERT_TRUE(back) << back.error.message.toStdString();
    // Both rules were written with their identifiers, so reading had none to make up.
    EXPECT_FALSE(back.value->gaveIDs);
    ASSERT_EQ(back.value->rules.size(), 2);
    EXPECT_EQ(back.value->rules, rules);
    // Qt treats a null and an empty QString as equal, so the comparison of the lists cannot tell
    // "absent" from "empty". These null checks can.
    EXPECT_FALSE(back.value->rules[0].name.isNull());
    EXPECT_TRUE(back.value->rules[1].name.isNull());
    EXPECT_TRUE(back.value->rules[1].phase.isNull());
    EXPECT_TRUE(back.value->rules[0].actions[0].name().isEmpty());
    EXPECT_TRUE(back.value->rules[0].actions[1].parameters() == std::nullopt);

    EXPECT_TRUE(VTTessaryArchive::decodeRules(*VTTessaryArchive::encodeRules({}).value).value->rules.isEmpty());
}

TEST(TessaryRulesFile, ReadsTheGoldenFile) {
    const QByteArray golden = goldenBytes();
    ASSERT_TRUE(golden.startsWith("bplist00"));
    auto decoded = VTTessaryArchive::decodeRules(golden);
    ASSERT_TRUE(decoded) << decoded.error.message.toStdString();
    const QList<VTTessaryRule> expected = goldenRules();
    ASSERT_EQ(decoded.value->rules.size(), 2);
    // Comparing one rule at a time shows in a failure which of the two differs.
    EXPECT_EQ(decoded.value->rules[0], expected[0]);
    EXPECT_EQ(decoded.value->rules[1], expected[1]);
    EXPECT_FALSE(decoded.value->rules[1].enabled);  // stored without "enabled"
    EXPECT_TRUE(decoded.value->rules[1].name.isNull());

    // What we write reads back the same.
    auto again = VTTessaryArchive::decodeRules(*VTTessaryArchive::encodeRules(expected).value);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value->rules, expected);
}

TEST(TessaryRulesFile, TruncatedCopiesAreDamaged) {
    const QByteArray golden = goldenBytes();
    // Starts with no bytes at all and cuts at 0, 7, 14 and so on. The bound is strict, so the
    // complete file, which would decode, is not among the copies.
    for (qsizetype n = 0; n < golden.size(); n += 7) {
        auto decoded = VTTessaryArchive::decodeRules(golden.left(n));
        EXPECT_FALSE(decoded) << n;
    }
}

TEST(TessaryRulesFile, ForeignAndWrongContentIsDamaged) {
    const ArchiveValue predicateFromMacOS =
        ruleWith({{"userPredicate", obj("NSComparisonPredicate", {})}});
    const ArchiveValue wrongIDType = ruleWith({{"ruleID", ArchiveValue::integer(7)}});
    const ArchiveValue actionOfOtherClass = ruleWith({{"actions", array({obj("VTTessaryRule", {})})}});
    const ArchiveValue unknownOperator = ruleWith({{"userPredicate", comparison(keyPath("x"), 42)}});
    // Operator 4 is also used by nested(), whose archive is accepted at depth 64, so what makes
    // this one wrong is the bare string on the left.
    const ArchiveValue expressionIsString = ruleWith({{"userPredicate", comparison(ArchiveValue::string("x"), 4)}});
    // Dates as such can be stored: the golden file has one as the value of a comparison. Inside
    // the parameters of an action they are refused.
    const ArchiveValue dateInParameters = ruleWith(
        {{"actions", array({obj("VTTessaryAction",
                                {{"parameters", ArchiveValue::dictionary(
                                                    {{"when", ArchiveValue::date(QDateTime::currentDateTimeUtc())}})}})})}});
    const ArchiveValue compoundOfUnknownType = ruleWith(
        {{"userPredicate", obj("VTPredicateCompound", {{"type", ArchiveValue::integer(3)}})}});

    const std::pair<const char*, QByteArray> cases[] = {
        {"predicate class of another system", archiveOfRules({predicateFromMacOS})},
        {"identifier that is a number", archiveOfRules({wrongIDType})},
        {"action of another class", archiveOfRules({actionOfOtherClass})},
        {"unknown operator", archiveOfRules({unknownOperator})},
        {"expression that is a string", archiveOfRules({expressionIsString})},
        {"date inside parameters", archiveOfRules({dateInParameters})},
        {"compound of an unknown type", archiveOfRules({compoundOfUnknownType})},
        {"conditions 65 deep", archiveOfRules({ruleWith({{"userPredicate", nested(65)}})})},
        {"root of another class", *platform::KeyedArchive::encode(obj("VTTessaryRule", {})).value},
    };
    for (const auto& [name, bytes] : cases) {
        auto decoded = VTTessaryArchive::decodeRules(bytes);
        EXPECT_FALSE(decoded) << name;
    }
    // The loop above only asks that decoding fails. This pins the reason and the limit: 65 levels
    // give TooDeep, while 64 still decode.
    auto deep = VTTessaryArchive::decodeRules(archiveOfRules({ruleWith({{"userPredicate", nested(65)}})}));
    EXPECT_EQ(deep.error.code, VTTessaryArchive::TooDeep);
    EXPECT_TRUE(VTTessaryArchive::decodeRules(archiveOfRules({ruleWith({{"userPredicate", nested(64)}})})));
}

TEST(TessaryRulesFile, MissingKeysAreTolerated) {
    auto decoded = VTTessaryArchive::decodeRules(
        archiveOfRules({ruleWith({}), ruleWith({{"ruleID", ArchiveValue::string("")}}),
                        ruleWith({{"triggerShortcutKeyCode", ArchiveValue::integer(0x12345)}}),
                        ruleWith({{"actions", array({obj("VTTessaryAction",
                                                          {{"parameters", ArchiveValue::string("x")}})})}})}));
    ASSERT_TRUE(decoded) << decoded.error.message.toStdString();
    // Set because at least one identifier had to be made while reading: the first rule lacks the
    // key and the second holds an empty string. A caller can tell from it that the rules in memory
    // differ from the file.
    EXPECT_TRUE(decoded.value->gaveIDs);
    const auto& rules = decoded.value->rules;
    ASSERT_EQ(rules.size(), 4);
    EXPECT_FALSE(rules[0].enabled);
    EXPECT_FALSE(rules[0].ruleID.isEmpty());
    // Each rule without an identifier gets its own; a shared one would make the two impossible to
    // tell apart.
    EXPECT_NE(rules[0].ruleID, rules[1].ruleID);
    EXPECT_EQ(rules[0].userPredicate, nullptr);
    EXPECT_TRUE(rules[0].actions.isEmpty());
    EXPECT_EQ(rules[2].triggerShortcutKeyCode, 0x2345);  // truncated to 16 bits
    // This action was stored without a type and is read as Set Style, so an absent type is no
    // error.
    EXPECT_EQ(rules[3].actions[0].type(), VTTessaryActionTypeSetStyle);
    EXPECT_FALSE(rules[3].actions[0].parameters());  // a string is no dictionary

    // A set stored without "rules" is empty.
    auto empty = VTTessaryArchive::decodeRules(*platform::KeyedArchive::encode(obj("VTTessaryRuleSet", {})).value);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.value->rules.isEmpty());
}

TEST(TessaryRulesFile, ValuesThatCannotBeStoredAreRefused) {
    // A QSize fits in a QVariant but has no form in the archive. The encoder must report that as
    // an error instead of leaving the value out, which would lose data without notice.
    VTTessaryRule rule;
    rule.actions << VTTessaryAction(VTTessaryActionTypeInsertText,
                                    QVariantMap{{"text", QVariant::fromValue(QSize(1, 2))}});
    auto bytes = VTTessaryArchive::encodeRules({rule});
    EXPECT_FALSE(bytes);
    EXPECT_TRUE(bytes.error.message.contains("cannot be stored"));
}
