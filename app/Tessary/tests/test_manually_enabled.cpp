// The "manually enabled" criterion: its forms, recognition, shortcuts and tree operations.
#include <gtest/gtest.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryRule.h"

using namespace ManuallyEnabledRowTemplate;

namespace {

const quint64 kCommand = 1 << 20;

VTPredicateRef constants(const QVariant& left, const QVariant& right, int op = VTPredicateOperatorEqualTo) {
    return VTPredicate::comparison(VTExpression::constant(left), VTExpression::constant(right), op);
}

VTPredicateRef filenameContains(const QString& s) {
    return VTPredicate::comparison("filename", VTPredicateOperatorContains, s);
}

}  // namespace

TEST(TessaryManuallyEnabled, FormsMade) {
    // Zero key code and zero flags together mean no shortcut, so the builder falls back to the
    // plain form, whose right side is text and not a dictionary.
    const VTPredicateRef plain = manuallyEnabledPredicateWithKeyCode(0, 0);
    EXPECT_TRUE(VTPredicatesEqual(plain, manuallyEnabledPredicate()));
    EXPECT_EQ(plain->right()->constantValue().toString(), "Manually enabled");
    EXPECT_EQ(plain->operatorType(), VTPredicateOperatorEqualTo);

    const VTPredicateRef withShortcut = manuallyEnabledPredicateWithKeyCode(0, kCommand);
    const QVariantMap right = withShortcut->right()->constantValue().toMap();
    // A key code of 0 is still written out, hence three entries: the marker, keyCode 0 and
    // modifierFlags 1048576.
    EXPECT_EQ(right.size(), 3);
    // The stored type is checked because toBool() would also accept the number 1.
    EXPECT_EQ(right.value("Manually enabled").typeId(), QMetaType::Bool);
    EXPECT_EQ(right.value("keyCode").toULongLong(), 0u);
    EXPECT_EQ(right.value("modifierFlags").toULongLong(), kCommand);
}

TEST(TessaryManuallyEnabled, Recognition) {
    // modifierFlags is left out here, so recognition rests on the true marker and does not need a
    // complete shortcut.
    const QVariantMap trueDict{{"Manually enabled", true}, {"keyCode", 4}};
    const QVariantMap falseDict{{"Manually enabled", false}};
    // A text constant on the left must be equated with the same text, a true value, 1, or a
    // dictionary whose marker is true. The key-path spellings take a true value or 1 but not the
    // text, and the operator has to be equality.
    const std::pair<VTPredicateRef, bool> cases[] = {
        {manuallyEnabledPredicate(), true},
        {constants("Manually enabled", true), true},
        {constants("Manually enabled", 1), true},
        {constants("Manually enabled", trueDict), true},
        {VTPredicate::comparison("manuallyEnabled", VTPredicateOperatorEqualTo, true), true},
        {VTPredicate::comparison("manually enabled", VTPredicateOperatorEqualTo, 1), true},
        {constants("Manually enabled", false), false},
        {constants("Manually enabled", "Other"), false},
        {constants("Manually enabled", falseDict), false},
        {constants("Manually enabled", "Manually enabled", VTPredicateOperatorNotEqualTo), false},
        {VTPredicate::comparison("manuallyEnabled", VTPredicateOperatorEqualTo, "Manually enabled"), false},
        {VTPredicate::comparison("filename", VTPredicateOperatorEqualTo, true), false},
    };
    int i = 0;
    for (const auto& [predicate, expected] : cases)
        EXPECT_EQ(isManuallyEnabledComparison(*predicate), expected) << "case " << i++;
}

TEST(TessaryManuallyEnabled, ShortcutsReadFromTrees) {
    // Both start at 9 so that the zeros below prove the outputs are reset even when nothing is
    // found.
    quint16 key = 9;
    quint64 flags = 9;
    EXPECT_FALSE(triggerShortcutFromPredicate(nullptr, &key, &flags));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(flags, 0u);

    const VTPredicateRef keyPathForm =
        VTPredicate::comparison("manuallyEnabled", VTPredicateOperatorEqualTo, true);
    // The result says that a criterion was found, not that it has a shortcut: the key-path form
    // carries none, so it gives true with zeros.
    EXPECT_TRUE(triggerShortcutFromPredicate(keyPathForm, &key, &flags));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(flags, 0u);

    // Only the first criterion of the tree counts.
    const VTPredicateRef tree = VTPredicate::andPredicate(
        {filenameContains("a"),
         VTPredicate::orPredicate({manuallyEnabledPredicateWithKeyCode(40, kCommand)}),
         manuallyEnabledPredicateWithKeyCode(12, 0)});
    // The search goes depth first in member order: it passes the filename comparison, enters the
    // or and stops at 40, though the criterion with 12 sits higher in the tree.
    EXPECT_TRUE(triggerShortcutFromPredicate(tree, &key, &flags));
    EXPECT_EQ(key, 40);
    EXPECT_EQ(flags, kCommand);
    EXPECT_TRUE(triggerShortcutFromPredicate(tree, nullptr, nullptr));
    EXPECT_FALSE(triggerShortcutFromPredicate(filenameContains("a"), &key, &flags));
}

TEST(TessaryManuallyEnabled, ReplacingAndContainment) {
    const VTPredicateRef other = filenameContains("a");
    const VTPredicateRef tree =
        VTPredicate::andPredicate({manuallyEnabledPredicateWithKeyCode(40, kCommand), other});
    const VTPredicateRef plain = predicateByReplacingManuallyEnabledShortcutInPredicate(tree, 0, 0);
    EXPECT_TRUE(VTPredicatesEqual(
        plain, VTPredicate::andPredicate({manuallyEnabledPredicate(), filenameContains("a")})));
    EXPECT_EQ(plain->subpredicates()[1], other);  // untouched members are the same node

    const VTPredicateRef none = VTPredicate::orPredicate({other});
    // With no criterion to rewrite, the same node comes back and not an equal copy, so comparing
    // the references shows that nothing changed.
    EXPECT_EQ(predicateByReplacingManuallyEnabledShortcutInPredicate(none, 0, 0), none);
    EXPECT_EQ(predicateByReplacingManuallyEnabledShortcutInPredicate(nullptr, 0, 0), nullptr);
    // A criterion under a not is rewritten too, and the not stays around it; reading the shortcut
    // back then gives 7.
    const VTPredicateRef negated = predicateByReplacingManuallyEnabledShortcutInPredicate(
        VTPredicate::notPredicate(manuallyEnabledPredicate()), 7, 0);
    EXPECT_EQ(negated->compoundType(), VTCompoundPredicateNot);
    quint16 key = 0;
    EXPECT_TRUE(triggerShortcutFromPredicate(negated, &key, nullptr));
    EXPECT_EQ(key, 7);

    EXPECT_TRUE(predicateTreeContainsManuallyEnabledCriterion(tree));
    // Containment is about structure, not truth: a criterion counts even when a not inside an or
    // negates it.
    EXPECT_TRUE(VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(
        VTPredicate::orPredicate({other, VTPredicate::notPredicate(manuallyEnabledPredicate())})));
    EXPECT_FALSE(predicateTreeContainsManuallyEnabledCriterion(none));
    EXPECT_FALSE(predicateTreeContainsManuallyEnabledCriterion(VTPredicate::constant(true)));
    EXPECT_FALSE(predicateTreeContainsManuallyEnabledCriterion(nullptr));
}
