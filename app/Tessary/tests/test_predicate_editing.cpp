// The rules window's work on conditions without widgets: display names, the row templates,
// cleaning, the guard against a hand-picked "manually enabled" row, validation, the stored form,
// adding the criterion, the shortcut key table and the reorder of dragged rows.
#include <QDateTime>

#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryPredicateEditing.h"
#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryShortcutKeys.h"

namespace ed = VTTessaryPredicateEditing;
namespace me = ManuallyEnabledRowTemplate;

namespace {

VTPredicateRef cmp(const char* key, int op, const QVariant& value) {
    return VTPredicate::comparison(QString::fromLatin1(key), op, value);
}
VTPredicateRef A() { return cmp("filename", VTPredicateOperatorContains, QStringLiteral("a")); }
VTPredicateRef B() { return cmp("extension", VTPredicateOperatorEqualTo, QStringLiteral("md")); }
// The constant holds an invalid QVariant, which cleaning and validation treat as a missing value.
VTPredicateRef noValue() {
    return VTPredicate::comparison(VTExpression::keyPath("text"), VTExpression::constant(QVariant()),
                                   VTPredicateOperatorContains);
}
VTPredicateRef keyPathManual() { return cmp("manuallyEnabled", VTPredicateOperatorEqualTo, true); }
VTPredicateRef manualWithShortcut() { return me::manuallyEnabledPredicateWithKeyCode(0x23, 1u << 20); }

// Compares structure, not identity; the second condition makes a null match only another null,
// whatever VTPredicatesEqual does with one. Where the same node must come back, the tests use
// EXPECT_EQ on the references.
void expectEqual(const VTPredicateRef& got, const VTPredicateRef& want, const char* what) {
    EXPECT_TRUE(VTPredicatesEqual(got, want) && (got == nullptr) == (want == nullptr)) << what;
}

}  // namespace

TEST(TessaryPredicateEditing, DisplayNames) {
    using N = VTTessaryPredicateDisplayNames;
    // After the metadata prefix the words are capitalised one by one, so "metadata.series name"
    // gives "Metadata: Series Name", while camel-case keys are split into a sentence:
    // "fileIncludes" gives "File includes".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"metadata.tags", "Metadata: Tags"},
        {"metadata.series", "Metadata: Series"},
        {"metadata.series name", "Metadata: Series Name"},
        {"parentfolder", "parentfolder"},
        {"fileIncludes", "File includes"},
        {"manually enabled", "Manually enabled"},
        {"streamingPreviewFormat", "Streaming preview format"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(N::displayNameForKeyPath(QString::fromUtf8(key)), QString::fromUtf8(name)) << key;
    EXPECT_EQ(N::displayNameByKeyPath().size(), 20);
}

TEST(TessaryPredicateEditing, TheThirteenTemplatesInOrder) {
    // Positions are part of the contract: the next test names templates by index, and list
    // comparison is sensitive to order, so moving an operator within a row fails as well.
    const auto& t = VTTessaryRowTemplates::standard();
    ASSERT_EQ(t.size(), 13);
    EXPECT_EQ(t[0].kind, VTTessaryRowTemplate::Kind::Compound);
    EXPECT_EQ(t[0].operators, (QList<int>{2, 1, 0}));
    EXPECT_EQ(t[1].keyPaths, (QStringList{"filename", "extension", "path", "tree", "text", "fileIncludes"}));
    EXPECT_EQ(t[1].operators, (QList<int>{99, 7, 8, 9, 4, 5}));
    EXPECT_EQ(t[4].fixedValues.size(), 13);
    EXPECT_EQ(t[4].fixedValues.first(), "Plain Text File");
    EXPECT_EQ(t[6].valueKind, VTTessaryRowTemplate::ValueKind::Date);
    EXPECT_EQ(t[6].operators, (QList<int>{4, 5, 0, 3, 2, 1}));
    EXPECT_EQ(t[9].valueKind, VTTessaryRowTemplate::ValueKind::Boolean);
    EXPECT_EQ(t[10].keyPaths, (QStringList{"metadata.tags", "metadata.keywords"}));
    EXPECT_EQ(t[11].kind, VTTessaryRowTemplate::Kind::AnyFile);
    EXPECT_EQ(t[12].kind, VTTessaryRowTemplate::Kind::ManuallyEnabled);
    // Operator 7 is labelled as what matching does with it.
    EXPECT_EQ(VTTessaryOperatorDisplayName(7), "does not contain");
    EXPECT_EQ(VTTessaryOperatorDisplayName(99), "contains");
}

TEST(TessaryPredicateEditing, WhichTemplateDescribesAPredicate) {
    const auto& t = VTTessaryRowTemplates::standard();
    // expected is an index into the standard templates, -1 where no row can show the predicate.
    // Key path, operator and value have to fit together: metadata.date with a QDateTime is
    // template 6, with the text "2024" it is none, and filename with the matches operator fails
    // because template 1 does not list that operator.
    struct Case {
        VTPredicateRef p;
        int expected;
    } cases[] = {
        {A(), 1},
        {cmp("kind", 4, QStringLiteral("Folder")), 4},
        {cmp("kind", 4, QStringLiteral("Spreadsheet")), -1},  // not one of the fixed values
        {cmp("metadata.date", 0, QDateTime(QDate(2024, 1, 2), QTime(0, 0))), 6},
        {cmp("metadata.date", 0, QStringLiteral("2024")), -1},
        {cmp("metadata.draft", 4, true), 9},
        {cmp("metadata.series", 4, QStringLiteral("x")), -1},  // no row for other metadata keys
        {cmp("filename", VTPredicateOperatorMatches, QStringLiteral("x")), -1},
        {VTPredicate::orPredicate({A(), B()}), 0},
        {ed::alwaysTrue(), 11},
        {me::manuallyEnabledPredicate(), 12},
        {manualWithShortcut(), 12},
    };
    for (const Case& c : cases) EXPECT_EQ(VTTessaryRowTemplates::templateIndexForPredicate(t, *c.p), c.expected);
}

TEST(TessaryPredicateEditing, Cleaning) {
    // Members are cleaned first and the compound is judged by what is left. With none left it goes
    // too; an and with one survivor stays an and. A not needs exactly one: A and noValue() leave
    // A, so the not is kept, but A and B leave two and the result is null. Any File is dropped
    // just like a comparison with a missing value.
    struct Case {
        const char* what;
        VTPredicateRef in, out;
    } cases[] = {
        {"none", nullptr, nullptr},
        {"Any File alone", ed::alwaysTrue(), nullptr},
        {"Any File under and", VTPredicate::andPredicate({ed::alwaysTrue()}), nullptr},
        {"comparison kept", A(), A()},
        {"missing value dropped, sibling kept", VTPredicate::andPredicate({A(), noValue()}),
         VTPredicate::andPredicate({A()})},
        {"or of dropped members", VTPredicate::orPredicate({noValue(), ed::alwaysTrue()}), nullptr},
        {"not with two kept", VTPredicate::compound(0, {A(), B()}), nullptr},
        {"not with one kept", VTPredicate::compound(0, {A(), noValue()}), VTPredicate::notPredicate(A())},
        {"key-path manual form", keyPathManual(), me::manuallyEnabledPredicate()},
        {"manual with shortcut kept", manualWithShortcut(), manualWithShortcut()},
    };
    for (const Case& c : cases) expectEqual(ed::predicateByCleaningEditorPredicate(c.in), c.out, c.what);
    // A missing value on the left disqualifies a comparison as it does on the right, whereas two
    // key paths need no constant.
    EXPECT_FALSE(ed::isRenderableEditorComparison(*VTPredicate::comparison(
        VTExpression::constant(QVariant()), VTExpression::constant(QStringLiteral("x")), 4)));
    EXPECT_TRUE(ed::isRenderableEditorComparison(*VTPredicate::comparison(
        VTExpression::keyPath("a"), VTExpression::keyPath("b"), 4)));
}

TEST(TessaryPredicateEditing, GuardValidationAndSavedForm) {
    const VTPredicateRef plain = ed::plainFilenameCriterion();
    expectEqual(plain, cmp("filename", 99, QString("")), "plain filename criterion");
    // The guard: a hand-picked criterion becomes filename contains "".
    expectEqual(ed::predicateByReplacingEditorInsertedManuallyEnabledCriterion(
                    VTPredicate::andPredicate({A(), me::manuallyEnabledPredicate()})),
                VTPredicate::andPredicate({A(), plain}), "guard in and");
    const VTPredicateRef untouched = VTPredicate::orPredicate({A(), B()});
    EXPECT_EQ(ed::predicateByReplacingEditorInsertedManuallyEnabledCriterion(untouched), untouched);
    // Validation looks at the top only.
    EXPECT_TRUE(ed::isAlwaysTrue(ed::validatedPredicate(nullptr)));
    // A missing value at the top turns the whole condition into always true, the same as no
    // condition. The one nested in inner below is left in place, since dropping nested ones is the
    // work of cleaning.
    EXPECT_TRUE(ed::isAlwaysTrue(ed::validatedPredicate(noValue())));
    const VTPredicateRef inner = VTPredicate::andPredicate({A(), noValue()});
    EXPECT_EQ(ed::validatedPredicate(inner), inner);
    // The stored form has every criterion plain.
    expectEqual(ed::predicateForSavingFromEditorPredicate(VTPredicate::andPredicate({manualWithShortcut(), A()})),
                VTPredicate::andPredicate({me::manuallyEnabledPredicate(), A()}), "saved form");
}

TEST(TessaryPredicateEditing, AddingTheManualCriterion) {
    const VTPredicateRef m = me::manuallyEnabledPredicate();
    // The criterion has to be an alternative to the existing condition. An and is therefore
    // wrapped, giving (A and B) or m, since a third member would demand both at once; an existing
    // or takes it as its last member. An or that already has it is unchanged, so adding twice
    // still gives one, and Any File alone gives way to the criterion.
    struct Case {
        const char* what;
        VTPredicateRef in, out;
    } cases[] = {
        {"empty", nullptr, m},
        {"and", VTPredicate::andPredicate({A(), B()}),
         VTPredicate::orPredicate({VTPredicate::andPredicate({A(), B()}), m})},
        {"or flattened", VTPredicate::orPredicate({A(), B()}), VTPredicate::orPredicate({A(), B(), m})},
        {"single", A(), VTPredicate::orPredicate({A(), m})},
        {"already there", VTPredicate::orPredicate({A(), m}), VTPredicate::orPredicate({A(), m})},
        {"only Any File", ed::alwaysTrue(), m},
    };
    for (const Case& c : cases) expectEqual(ed::predicateByAddingManuallyEnabledCriterion(c.in), c.out, c.what);
}

TEST(TessaryShortcutKeys, OneTableBothWays) {
    namespace k = VTTessaryShortcutKeys;
    // P is key code 0x23; Command is Ctrl, Control is Meta, Option is Alt.
    const auto p = k::combinationFor(0x23, k::kCommandFlag | k::kShiftFlag);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->key(), Qt::Key_P);
    EXPECT_EQ(p->keyboardModifiers(), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(k::qtModifiersForFlags(k::kControlFlag | k::kOptionFlag), Qt::MetaModifier | Qt::AltModifier);
    const std::pair<quint16, Qt::Key> keys[] = {{0x00, Qt::Key_A}, {0x12, Qt::Key_1}, {0x7A, Qt::Key_F1},
                                                {0x6F, Qt::Key_F12}, {0x31, Qt::Key_Space}, {0x7E, Qt::Key_Up}};
    // Looked up in both directions, so an entry changed on one side alone fails.
    for (const auto& [code, key] : keys) {
        EXPECT_EQ(k::qtKeyForKeyCode(code), key);
        EXPECT_EQ(k::keyCodeForQtKey(key), code);
    }
    EXPECT_FALSE(k::combinationFor(0x3F, 0));  // not in the table
    EXPECT_FALSE(k::combinationFor(500, k::kCommandFlag));
    // The way back from a pressed key: Ctrl+Alt+T becomes 0x11 with the Command and Option flags.
    const auto stored = k::storedShortcutFor(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_T));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keyCode, 0x11);
    EXPECT_EQ(stored->flags, k::kCommandFlag | k::kOptionFlag);
    EXPECT_FALSE(k::storedShortcutFor(QKeyCombination(Qt::Key_MediaPlay)));
}

TEST(TessaryReorder, DropsBetweenRows) {
    // Three rules: where the dragged row ends, or nothing for a refused drop.
    struct Case {
        // dropRow is a gap between rows, 0 to 3 for three rules, while expected is a row after the
        // move. Moving down loses one because the row leaves its old place first: row 0 into gap 3
        // ends at 2. Moving up keeps the number: row 2 into gap 1 ends at 1. The gaps on either
        // side of the row itself, such as 0 and 1 for row 0, change nothing and are refused, as
        // are a source of 7 or -1 and a gap of 4.
        qint64 source;
        int dropRow;
        std::optional<int> expected;
    } cases[] = {
        {2, 1, 1}, {0, 0, std::nullopt}, {0, 1, std::nullopt}, {0, 3, 2}, {7, 1, std::nullopt},
        {-1, 1, std::nullopt}, {1, 4, std::nullopt}, {2, 0, 0}, {1, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTTessaryReorder::destinationForDrop(c.source, c.dropRow, 3), c.expected)
            << c.source << " -> " << c.dropRow;
}
