/*
 * Checks how numbers are written as CSS text, in expanded and compressed style: bare digits,
 * numbers with units, calc() forms and percentages. Texts are kept after the first writing, so the
 * digit cases run twice, first to fill that store and then to read from it. One test switches the
 * process-wide C locale and has to put it back before anything can end the test early.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "compile_support.h"
#include "value/number_text.h"

using namespace lirra::value;

namespace {

// One value with its text in both styles; compressed style may drop the zero before the decimal
// point.
struct NumberCase {
    double value;
    const char* expanded;
    const char* compressed;
};

// At most ten fraction digits are written, and zeros at the end are dropped: 5e-11 rounds up to
// 0.0000000001, while 1e-11 rounds to 0 and loses its sign if it had one. The compressed zero is
// not always dropped: 0.5 gives ".5", but -0.5 and 0.1234567891 keep theirs, whereas
// -0.12345678901, which needs rounding, gives "-.123456789". The positive 2^63 is written with its
// shortest digits padded by zeros, the negative one with its exact digits.
TEST(NumberText, Digits) {
    const NumberCase cases[] = {
        NumberCase{1, "1", "1"},
        NumberCase{100, "100", "100"},
        NumberCase{-3, "-3", "-3"},
        NumberCase{1e15, "1000000000000000", "1000000000000000"},
        NumberCase{1e20, "100000000000000000000", "100000000000000000000"},
        NumberCase{0.1 + 0.2, "0.3", ".3"},
        NumberCase{1.0 / 3, "0.3333333333", ".3333333333"},
        NumberCase{2.0 / 3, "0.6666666667", ".6666666667"},
        NumberCase{0.5, "0.5", ".5"},
        NumberCase{-0.5, "-0.5", "-0.5"},
        NumberCase{0.1234567891, "0.1234567891", "0.1234567891"},
        NumberCase{0.12345678901, "0.123456789", ".123456789"},
        NumberCase{-0.12345678901, "-0.123456789", "-.123456789"},
        NumberCase{1e-7, "0.0000001", ".0000001"},
        NumberCase{1e-11, "0", "0"},
        NumberCase{-1e-11, "0", "0"},
        NumberCase{5e-11, "0.0000000001", ".0000000001"},
        NumberCase{0.99999999999, "1", "1"},
        NumberCase{-9.99999999999, "-10", "-10"},
        NumberCase{-0.0, "0", "0"},
        NumberCase{std::nan(""), "NaN", "NaN"},
        NumberCase{-std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity"},
        NumberCase{9223372036854775808.0, "9223372036854776000", "9223372036854776000"},
        NumberCase{-9223372036854775808.0, "-9223372036854775808", "-9223372036854775808"},
        NumberCase{1.5, "1.5", "1.5"},
        NumberCase{123456.789, "123456.789", "123456.789"},
        NumberCase{5e-324, "0", "0"}};
    for (const NumberCase& c : cases) {
        EXPECT_EQ(number_text(false, c.value), c.expanded) << c.value;
        EXPECT_EQ(number_text(true, c.value), c.compressed) << c.value;
    }
    // Written again, the texts kept from the first time answer, each style its own, also after
    // text already in the output.
    for (const NumberCase& c : cases) {
        // Compressed is asked for first this time, the reverse of the loop above, so a text stored
        // under the wrong style would show up.
        EXPECT_EQ(number_text(true, c.value), c.compressed) << c.value;
        EXPECT_EQ(number_text(false, c.value), c.expanded) << c.value;
        std::string out = "x:";
        // format_number appends, so the prefix must survive and must not become part of the
        // number's stored text.
        format_number(out, true, c.value);
        EXPECT_EQ(out, std::string("x:") + c.compressed) << c.value;
    }
    // A text first written after other text is kept without it.
    std::string first = "y:";
    // 0.4375 is not in the table above, so this call is the one that writes it first, with "y:"
    // already in the output.
    format_number(first, false, 0.4375);
    EXPECT_EQ(first, "y:0.4375");
    EXPECT_EQ(number_text(false, 0.4375), "0.4375");
}

// A desktop application takes the C library's number form from the user's locale (Qt sets it
// from the environment); a German user's styles must still write "33.3333333333%".
TEST(NumberText, TheHostsDecimalCommaChangesNoNumber) {
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps makes this locale";
    // Formatting 1.5 through the C library proves that the locale took effect; without that proof
    // the test could pass with a decimal point in force throughout.
    char comma[8];
    std::snprintf(comma, sizeof comma, "%.1f", 1.5);
    const std::string commaText = comma;
    // Fractions of sixteen digits or more are also checked against their scientific form.
    const NumberCase numbers[] = {{1.0 / 3, "0.3333333333", ".3333333333"},
                                  {12345678.90123456, "12345678.90123456", "12345678.90123456"},
                                  {1234567.8901234567, "1234567.8901234567", "1234567.8901234567"},
                                  {1e-7 / 3, "0.0000000333", ".0000000333"},
                                  {5e-324, "0", "0"}};
    // Results are collected while the locale is switched and compared once it is restored. A
    // failing ASSERT returns from the test at once, and placed in between it would leave the comma
    // locale to the tests that follow.
    std::string written[std::size(numbers)][2];
    // The bool serves as the index: 0 holds the expanded text, 1 the compressed one.
    for (std::size_t i = 0; i < std::size(numbers); ++i)
        for (bool compressed : {false, true}) written[i][compressed] = number_text(compressed, numbers[i].value);
    // Compiling covers reading as well as writing: 1.75px and 2.5e-3em must be parsed with a point
    // while the locale expects a comma.
    const lirra::testing::Compiled css = lirra::testing::compile_text(
        "@use \"sass:math\";\n"
        ".col-4 { width: math.percentage(math.div(4, 12)); }\n"
        ".x { a: math.div(1, 7); b: 1.75px * 3; c: 2.5e-3em; d: math.div(100%, 3) * 0.5; }\n");
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(commaText, "1,5") << "the locale writes decimal commas";
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        EXPECT_EQ(written[i][0], numbers[i].expanded) << numbers[i].value;
        EXPECT_EQ(written[i][1], numbers[i].compressed) << numbers[i].value;
    }
    ASSERT_TRUE(css.ok) << css.report;
    // 4/12 as a percentage is cut to ten fraction digits, and 100%/3 * 0.5 rounds up in its last
    // digit, giving 16.6666666667%.
    EXPECT_EQ(css.css,
              ".col-4 {\n  width: 33.3333333333%;\n}\n\n"
              ".x {\n  a: 0.1428571429;\n  b: 5.25px;\n  c: 0.0025em;\n  d: 16.6666666667%;\n}");
}

TEST(NumberText, UnitsAndCalcForms) {
    EXPECT_EQ(number_to_string(number_with_unit("px", 1.5)), "1.5px");
    using lirra::util::SharedString;
    // CSS has no plain notation for a product of units, so the value takes the first unit and a
    // further one is multiplied in as 1em.
    EXPECT_EQ(
        number_to_string(number_from_unit_lists({SharedString("px"), SharedString("em")}, {}, 1.5)),
        "calc(1.5px * 1em)");
    EXPECT_EQ(number_to_string(number_with_unit("", std::numeric_limits<double>::infinity())),
              "calc(infinity)");
    // A denominator unit follows as a division by 1s; compressed style leaves out the spaces
    // around * and /.
    Number compound =
        number_from_unit_lists({SharedString("px"), SharedString("em")}, {SharedString("s")}, 2);
    EXPECT_EQ(number_to_string(compound), "calc(2px * 1em / 1s)");
    std::string compressed;
    write_number(compound, compressed, true);
    EXPECT_EQ(compressed, "calc(2px*1em/1s)");
    // A unit cannot be attached to the keyword, so it is multiplied in as 1px; without a unit the
    // keyword stands alone in calc().
    EXPECT_EQ(number_to_string(number_with_unit("px", -std::numeric_limits<double>::infinity())),
              "calc(-infinity * 1px)");
}

TEST(NumberText, ControlCharactersInUnitsAreEscaped) {
    // The space after \1 ends the hex escape; without it a following hex digit would be read as
    // part of the escape.
    EXPECT_EQ(number_to_string(number_with_unit("a\x01", 1)), "1a\\1 ");
}

TEST(NumberText, PercentForms) {
    EXPECT_EQ(format_percent(false, 12.5), "12.5%");
    // As with other units, an infinite percentage multiplies the keyword by 1%.
    EXPECT_EQ(format_percent(false, std::numeric_limits<double>::infinity()),
              "calc(infinity * 1%)");
}

}  // namespace
