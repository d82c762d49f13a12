// The built-in library core: the registry, argument binding, module member calls, the string
// and meta bodies and inspect text, compiled whole.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <span>
#include <string>

#include "builtins/registry.h"
#include "compile_support.h"
#include "driver/driver.h"
#include "eval/evaluator.h"
#include "eval/parse_cache.h"

namespace lirra {
namespace {

using testing::compile_text;

// Rows give the CSS in expanded style only. Positions count from 1: in `@use "sass:math"; a { b:
// math.$tau }` the call starts at character 26, hence @1:26.
struct Case {
    const char* scss;      // one stylesheet
    const char* expected;  // its CSS, or "error: <message> @line:column"
};

void run(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.expected) << c.scss;
}

// "a { b: <value> }" with the given @use lines, giving the declaration's value or the error.
std::string value_of(const std::string& uses, const std::string& value) {
    // The @use lines go in front because Sass wants them before other rules; callers may add
    // mixins after them in the same string.
    testing::Compiled c = compile_text(uses + "a { b: " + value + " }");
    // The position is left out, so value tables do not depend on how long the @use prefix is.
    if (!c.ok) return "error: " + c.message;
    const std::string prefix = "a {\n  b: ";
    // Output of another shape is returned whole. This is also how a null value shows up: its
    // declaration is omitted, the rule is then empty and dropped, and the result is an empty
    // string, as the row with `str-index("abcd", "x")` expects.
    if (!c.css.starts_with(prefix)) return c.css;
    // The 3 stands for the closing `;`, line break and `}`. For `a {\n  b: 2px;\n}` the text has
    // 15 characters and the prefix 9, so 15 - 9 - 3 leaves the 3 characters of 2px.
    return c.css.substr(prefix.size(), c.css.size() - prefix.size() - 3);
}

struct ValueCase {
    const char* value;
    const char* expected;  // CSS text, or "error: <message>"
};

// A failure prints just the value, not the @use lines, which are the same for the whole table.
void run_values(const std::string& uses, std::span<const ValueCase> cases) {
    for (const ValueCase& c : cases) EXPECT_EQ(value_of(uses, c.value), c.expected) << c.value;
}

// Underscores count as hyphens in a global name, so map_get is found. Capitals are accepted for
// some names only: ABS and Round are found, Unit and MAP-GET are not.
TEST(BuiltinRegistry, GlobalNamesAndEntries) {
    EXPECT_TRUE(builtins::find_global_function("map_get"));
    EXPECT_TRUE(builtins::find_global_function("ABS"));
    EXPECT_TRUE(builtins::find_global_function("Round"));
    EXPECT_FALSE(builtins::find_global_function("Unit"));
    EXPECT_FALSE(builtins::find_global_function("MAP-GET"));
    EXPECT_FALSE(builtins::find_global_function("Color-is-legacyX"));  // 16 bytes, a capital
    std::span<const std::string_view> names = builtins::global_function_names();
    EXPECT_EQ(names.size(), 110u);
    // The set drops repeated names, so the same size as the list proves that no name is listed
    // twice; the loop below then checks that each listed name can also be found.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 110u);
    for (std::string_view n : names) EXPECT_TRUE(builtins::find_global_function(n)) << n;
    EXPECT_EQ(builtins::global_entry_count(), 70u);

    // Being a known name and having an entry are separate things: map_get passes
    // find_global_function above, yet this lookup returns null for it. A caller must therefore
    // handle null even for a name that is known.
    for (const char* n : {"cos", "pow", "hypot", "round", "clamp", "min", "map_get"})
        EXPECT_EQ(builtins::lookup_global_builtin(n), nullptr) << n;
    const struct {
        const char* global;
        const char* member;
    } globals[] = {{"abs", "abs"}, {"ceil", "ceil"}, {"percentage", "percentage"},
                   {"unitless", "is-unitless"}};
    for (const auto& g : globals) {
        // The entry carries the name of the module member, which can differ from the global one:
        // unitless leads to is-unitless. The ASSERT below keeps a null entry from being read.
        const builtins::BuiltinEntry* e = builtins::lookup_global_builtin(g.global);
        ASSERT_NE(e, nullptr) << g.global;
        EXPECT_EQ(e->name, g.member);
    }
    // Membership says that the module knows the name, not that calling it works: lighten counts as
    // a member of color, although color.lighten(red, 10%) is an error in the tests below. The
    // underscore in deep_merge again stands for a hyphen, and an unknown module simply gives
    // false.
    EXPECT_TRUE(builtins::module_has_member("map", "deep_merge"));
    EXPECT_FALSE(builtins::module_has_member("colour", "red"));
    EXPECT_TRUE(builtins::module_has_member("color", "lighten"));
    // Members are looked up with their exact letter case, unlike the global Round above.
    EXPECT_FALSE(builtins::lookup_module_member(0, "ROUND"));

    using F = builtins::FunctionFamily;
    // The family of a function cannot be worked out from its module. In module 0, unit belongs to
    // Meta and percentage to Color, and length and nth in module 2 belong to Map, so code that
    // picks a handler has to read the family from the entry.
    const struct {
        uint8_t module;
        const char* member;
        F family;
    } families[] = {{2, "length", F::Map},       {2, "nth", F::Map},   {0, "unit", F::Meta},
                    {0, "is-unitless", F::Meta}, {0, "compatible", F::Meta},
                    {0, "percentage", F::Color}, {5, "slice", F::String}};
    for (const auto& f : families) {
        auto info = builtins::lookup_module_member(f.module, f.member);
        ASSERT_TRUE(info) << f.member;
        EXPECT_EQ(info->family, f.family) << f.member;
    }
}

// The count kept on each entry agrees with its parameter list, rest parameter left out.
TEST(BuiltinRegistry, KeptParameterCounts) {
    // Goes through the seven modules by number. A member with three parameters, the last of them a
    // rest parameter, must have a count of 2; without a rest parameter the count is 3.
    for (uint8_t m = 0; m < 7; ++m)
        for (const builtins::BuiltinEntry& e : builtins::module_members(m)) {
            const size_t n = e.parameters().size();
            EXPECT_EQ(e.non_rest_count(), e.has_rest ? n - 1 : n) << e.name;
            if (e.has_rest) {
                // The rest parameter has to be the last one, since the count above is taken by
                // leaving off just the final name.
                EXPECT_TRUE(e.parameters()[n - 1].ends_with("...")) << e.name;
            }
        }
}

// A suggestion need not have the old name: transparentize leads to color.adjust and comparable to
// math.compatible. Some names have none, such as ie-hex-str and abs, although abs is a global
// function. Underscores match hyphens, but capitals do not match.
TEST(BuiltinRegistry, GlobalSuggestions) {
    const struct {
        const char* name;
        const char* suggestion;  // "" for none
    } cases[] = {{"map_get", "map.get"},        {"MAP-GET", ""},
                 {"transparentize", "color.adjust"}, {"ie-hex-str", ""},
                 {"unitless", "math.is-unitless"},   {"comparable", "math.compatible"},
                 {"global_variable_exists", "meta.global-variable-exists"},
                 {"str-length", "string.length"},    {"abs", ""}, {"", ""}};
    for (const auto& c : cases) {
        // The result is optional; a missing one becomes an empty string here so that it can be
        // compared with the table.
        auto s = builtins::module_suggestion_for_global(c.name);
        EXPECT_EQ(s ? std::string(*s) : std::string(), c.suggestion) << c.name;
    }
}

// The first and last names in alphabetical order, and names before, between and after them.
TEST(BuiltinRegistry, GlobalSuggestionsAtTheEndsOfTheNames) {
    // Names must match as a whole. `adjust` and `map` are only beginnings of known names, and
    // `map-get2` and `zip_` run past one, so all four must find nothing; a search that compared
    // only the shared part would accept them. `aaa` sorts before the first name and `zzz` after
    // the last, which tries both ends of the search.
    const struct {
        const char* name;
        const char* suggestion;  // "" for none
    } cases[] = {{"adjust-color", "color.adjust"}, {"zip", "list.zip"}, {"adjust", ""},
                 {"zzz", ""},  {"aaa", ""}, {"map-get2", ""}, {"map", ""}, {"zip_", ""},
                 {"simple_selectors", "selector.simple-selectors"}};
    for (const auto& c : cases) {
        auto s = builtins::module_suggestion_for_global(c.name);
        EXPECT_EQ(s ? std::string(*s) : std::string(), c.suggestion) << c.name;
    }
}

// When a call has several mistakes, one message wins. Too many positional arguments come before an
// unknown name, and the word `positional` appears because the call also has named ones. A missing
// argument comes before an unknown name too, so `map.get((a: 1), $keys: a)` complains about $key.
// Unknown names are joined with commas and a final `or`. Argument names treat underscores as
// hyphens, so $start_at binds to $start-at.
TEST(BuiltinCalls, BindingMessagesInTheirOrder) {
    // The was/were rule of the binder holds for every built-in but the meta functions that read
    // the evaluator's scopes, whose own arity texts always say "were".
    const ValueCase cases[] = {
        {"string.unique-id(1)", "error: Only 0 arguments allowed, but 1 was passed."},
        {"math.abs(1, 2)", "error: Only 1 argument allowed, but 2 were passed."},
        {"math.abs(1, 2, $foo: 3)", "error: Only 1 positional argument allowed, but 2 were passed."},
        {"math.abs(1, $number: 2)",
         "error: Argument $number was passed both by position and by name."},
        {"math.abs($number: 1, $foo: 2, $bar: 3)", "error: No parameters named $foo or $bar."},
        {"math.abs($number: 1, $a: 2, $b: 3, $c: 4)", "error: No parameters named $a, $b or $c."},
        {"math.abs($number: 1, $foo: 2)", "error: No parameter named $foo."},
        {"math.clamp(1)", "error: Missing argument $number."},
        {"map.get($map: (a: 1))", "error: Missing argument $key."},
        {"map.get((a: 1))", "error: Missing argument $key."},
        {"map.get((a: 1), $keys: a)", "error: Missing argument $key."},
        {"str-slice($string: \"abc\", $start_at: 2)", "\"bc\""},
        {"string.slice(\"abcd\", 2, $foo: 1)", "error: No parameter named $foo."},
        {"math.nope(1)", "error: Undefined function."},
        {"list.slash(1, 2, $x: 3)", "error: No parameter named $x."},
    };
    run_values("@use \"sass:math\"; @use \"sass:map\"; @use \"sass:string\"; @use \"sass:list\"; ",
               cases);
}

// These members are called through their namespaces. Arguments are bound before a color function
// reports that it is not in its module: transparentize with one argument complains about $amount,
// while lighten with both arguments gets the module error.
TEST(BuiltinCalls, ModuleOnlyMembers) {
    // $limit counts the splits, not the pieces, so a limit of 1 on "a b c" gives two pieces, and
    // null means no limit. A separator at the end leaves an empty last piece, an empty string
    // gives an empty list, and an empty separator splits between letters. The pieces are quoted
    // only if the source string was. In math.div equal units cancel, so 6px by 2px gives a plain
    // 3.
    const ValueCase cases[] = {
        {"math.div(6px, 3)", "2px"},
        {"math.div(1, $number2: 2)", "0.5"},
        {"math.div(6px, 2px)", "3"},
        {"list.slash(1)", "error: At least two elements are required."},
        {"list.slash(1, 2, 3)", "1 / 2 / 3"},
        {"string.split(\"a b c\", \" \")", "[\"a\", \"b\", \"c\"]"},
        {"string.split(\"a b c\", \" \", $limit: 1)", "[\"a\", \"b c\"]"},
        {"string.split(\"a,\", \",\")", "[\"a\", \"\"]"},
        {"string.split(\"\", \",\")", "[]"},
        {"string.split(abc, \"\")", "[a, b, c]"},
        {"string.split(\"abc\", \"\", 1)", "[\"a\", \"bc\"]"},
        {"string.split(\"a\", \" \", 1.5)", "error: $limit: 1.5 is not an int."},
        {"string.split(\"a\", \" \", 0)", "error: $limit: Must be 1 or greater, was 0."},
        {"string.split(\"a\", \" \", 2px)", "error: $limit: 2px is not an int."},
        {"string.split(\"a\", \" \", \"2\")", "error: $limit: \"2\" is not a number."},
        {"string.split(\"a b\", \" \", null)", "[\"a\", \"b\"]"},
        {"string.split(1, \" \")", "error: $string: 1 is not a string."},
        {"map.set((a: 1), b)", "error: Expected $args to contain a key."},
        {"map.set(1, b, 2)", "error: $map: 1 is not a map."},
        {"map.deep-remove((a: 1))", "error: Missing argument $key."},
        {"color.lighten(red, 10%)",
         "error: The function lighten() isn't in the sass:color module."},
        {"color.transparentize(red)", "error: Missing argument $amount."},
        {"color.rgb(1, 2, 3)", "error: Undefined function."},
    };
    run_values("@use \"sass:math\"; @use \"sass:map\"; @use \"sass:string\"; @use \"sass:list\"; "
               "@use \"sass:color\"; ",
               cases);
    testing::Compiled c =
        compile_text("@use \"sass:color\"; a { b: color.darken(red, 10%) }");
    // The report is read below, which needs a failed compilation.
    ASSERT_FALSE(c.ok);
    // The advice is looked up in the full report, as the error message alone, shown in the lighten
    // row above, has none. The amount of the call is carried over with its sign changed: darkening
    // by 10% becomes $lightness: -10%.
    EXPECT_NE(c.report.find("Recommendation: color.adjust(red, $lightness: -10%)\n\nMore info: "
                            "https://sass-lang.com/documentation/modules/color#darken"),
              std::string::npos)
        << c.report;
}

// A module loaded `as *` is used without a namespace, for variables and functions alike. If two
// such modules offer the same name, the call is an error instead of one of them winning: index
// exists in both string and list. Numbers are written with at most ten decimals, so $pi ends in
// 5926536.
TEST(BuiltinCalls, ModuleVariablesAndNamespaces) {
    const Case cases[] = {
        {"@use \"sass:math\"; a { b: math.$pi }", "a {\n  b: 3.1415926536;\n}"},
        {"@use \"sass:math\"; a { b: math.$tau }", "error: Undefined variable. @1:26"},
        {"@use \"sass:math\"; a { b: math.$max-safe-integer }", "a {\n  b: 9007199254740991;\n}"},
        {"@use \"sass:math\" as *; a { b: $e }", "a {\n  b: 2.7182818285;\n}"},
        {"a { b: x.f() }", "error: There is no module with namespace \"x\". @1:8"},
        {"@use \"sass:string\"; a { b: string.to-upper-case(abc) }", "a {\n  b: ABC;\n}"},
        {"@use \"sass:string\" as *; a { b: to-upper-case(abc) }", "a {\n  b: ABC;\n}"},
        {"@use \"sass:string\" as *; @use \"sass:list\" as *; a { b: index(a, b) }",
         "error: This function is available from multiple global modules. @1:56"},
    };
    run(cases);
}

// Positions count from 1 and negative ones from the end. Slicing clamps: 0 acts as the start, 5 in
// a text of four letters gives an empty string, and so does an end that lies before the start.
// Inserting clamps as well, so 99 appends, and -1 puts the text after the last letter.
TEST(BuiltinBodies, StringFunctions) {
    // `\e9` is one letter, so lengths and positions count letters and not bytes. In `stra\df e`
    // the space belongs to the escape; without it the e would be read as a further hex digit. The
    // upper-case row leaves that letter as it is and changes only the ASCII ones. Empty quoted
    // strings are still written, while the null from a failed str-index leaves out the
    // declaration.
    const ValueCase cases[] = {
        {"str-slice(\"abcd\", 2)", "\"bcd\""},
        {"str-slice(\"abcd\", 2, 3)", "\"bc\""},
        {"str-slice(\"abcd\", -2)", "\"cd\""},
        {"str-slice(\"abcd\", 0)", "\"abcd\""},
        {"str-slice(\"abcd\", 5)", "\"\""},
        {"str-slice(\"abcd\", 3, 2)", "\"\""},
        {"str-slice(\"abcd\", 1, -10)", "\"\""},
        {"str-slice(\"h\\e9llo\", 3, 4)", "\"ll\""},
        {"str-length(str-slice(\"h\\e9llo\", 2, 3))", "2"},
        {"str-slice(abcd, 1, 2)", "ab"},
        {"str-slice(\"abc\", 1.5)", "error: 1.5 is not an int."},
        {"str-slice(\"abc\", 1px)", "error: $start-at: Expected 1px to have no units."},
        {"str-slice(\"abc\", red)", "error: $start-at: red is not a number."},
        {"str-slice(12, 1)", "error: $string: 12 is not a string."},
        {"quote(abc)", "\"abc\""},
        {"unquote(\"abc\")", "abc"},
        {"quote(\"a b\")", "\"a b\""},
        {"to-upper-case(\"stra\\df e\") == \"STRA\\df E\"", "true"},
        {"to-lower-case(ABC)", "abc"},
        {"str-length(\"h\\e9llo\")", "5"},
        {"str-index(\"abcd\", \"c\")", "3"},
        {"str-index(\"abcd\", \"x\")", ""},
        {"str-insert(\"abcd\", \"X\", 1)", "\"Xabcd\""},
        {"str-insert(\"abcd\", \"X\", 3)", "\"abXcd\""},
        {"str-insert(\"abcd\", \"X\", 99)", "\"abcdX\""},
        {"str-insert(\"abcd\", \"X\", -1)", "\"abcdX\""},
        {"str-insert(\"abcd\", \"X\", 1.5)", "error: $index: 1.5 is not an int."},
        {"str-length()", "error: Missing argument $string."},
    };
    run_values("", cases);
}

// ASCII text is sliced by bytes: every slice of it matches the code-point slice of the same text
// with a non-ASCII letter after it, with indices from the end moved past that letter.
TEST(BuiltinBodies, AsciiSlicesMatchCodePointSlices) {
    // An ordinary word, a single letter, the empty string and a text with spaces and punctuation,
    // so that the bounds are tried at several lengths, zero among them.
    const std::string texts[] = {"abcd", "x", "", "a b-c_d 1.5"};
    std::string source = "a {\n";
    size_t count = 0;
    // Without an end the third argument is left out of the call, so that the function's own
    // default is tested too.
    auto slice = [](const std::string& text, int64_t start, std::optional<int64_t> end) {
        std::string call = "str-slice(\"" + text + "\", " + std::to_string(start);
        if (end) call += ", " + std::to_string(*end);
        return call + ")";
    };
    for (const std::string& text : texts) {
        const int64_t n = static_cast<int64_t>(text.size());
        // The longer text has one more letter at its end, so a position counted from the end moves
        // by one: the d of abcd is -1 there and -2 in the longer text. Zero and positive positions
        // stay the same.
        auto shifted = [](int64_t i) { return i < 0 ? i - 1 : i; };
        // Starts three places before the first letter, to reach the clamping, but stops at n. At n
        // + 1 the plain text gives an empty slice while the longer one would give its extra
        // letter, so the two could no longer be compared.
        for (int64_t start = -n - 3; start <= n; ++start) {
            // For abcd there are 12 starts, from -7 to 4, and 13 ends, the missing one included,
            // which makes 156 pairs. The four texts together give 920 pairs, or 1840 declarations.
            std::vector<std::optional<int64_t>> ends = {std::nullopt};
            for (int64_t end = -n - 3; end <= n; ++end) ends.push_back(end);
            for (const std::optional<int64_t>& end : ends) {
                // Without an end the slice runs to the last letter: -1, then -2 past the extra one.
                const std::optional<int64_t> wide_end = end ? shifted(*end) : -2;
                source += "  b" + std::to_string(count) + ": " + slice(text, start, end) + ";\n";
                // The c declaration has the same number as its b partner. The numbers run on
                // across all texts, so no property name is used twice and the pairs can be found
                // again after compiling.
                source += "  c" + std::to_string(count) + ": " +
                          slice(text + "\\e9", shifted(start), wide_end) + ";\n";
                ++count;
            }
        }
    }
    source += "}\n";
    testing::Compiled c = compile_text(source);
    // All slices are compiled as one stylesheet, so a single failing call would leave nothing to
    // compare.
    ASSERT_TRUE(c.ok) << c.message;
    std::map<std::string, std::string> values;
    std::istringstream lines(c.css);
    for (std::string line; std::getline(lines, line);)
        if (size_t colon = line.find(": "); colon != std::string::npos && line.starts_with("  "))
            values[line.substr(2, colon - 2)] = line.substr(colon + 2);
    // This has to stop the test. The loop below reads the map with [], which adds an empty string
    // for a missing key, so a pair lost from the output would compare as equal.
    ASSERT_EQ(values.size(), 2 * count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(values["b" + std::to_string(i)], values["c" + std::to_string(i)]) << i;
    // Pins one real value, because the pairs could also agree if both sides were wrong in the same
    // way. The semicolon is there because each value was cut from its line up to the end.
    EXPECT_EQ(values["b0"], "\"abcd\";");  // str-slice("abcd", -7)
}

TEST(BuiltinBodies, UniqueIdsAreDistinct) {
    testing::Compiled c = compile_text("a { b: unique-id(); c: unique-id() }");
    ASSERT_TRUE(c.ok) << c.report;
    auto id_at = [&](const std::string& key) {
        size_t at = c.css.find(key + ": ");
        // Skips the key, colon and space, then takes 7 characters, the length of an id: a u and
        // six digits or lower-case letters.
        return c.css.substr(at + key.size() + 2, 7);
    };
    std::string b = id_at("b"), d = id_at("c");
    EXPECT_NE(b, d);
    for (const std::string& id : {b, d}) {
        // Checked before the characters are read by index, as substr returns fewer than 7 at the
        // end of the text.
        ASSERT_EQ(id.size(), 7u);
        EXPECT_EQ(id[0], 'u');
        for (size_t i = 1; i < 7; ++i)
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'z')) << id;
    }
}

// unit and comparable also have other names in the math module, and both spellings must give the
// same answers: unit(2em) and math.unit(2em), comparable and math.compatible.
TEST(BuiltinBodies, MetaAndUnitFunctions) {
    // Dividing two lengths still gives a number, and the empty list is a list. A number without a
    // unit is comparable with one that has a unit, px and in convert into each other, and px and s
    // do not. inspect writes values that plain output cannot show: null appears as text instead of
    // removing the declaration, and the inner parentheses of `(1, 2) 3` stay, since they carry the
    // structure.
    const ValueCase cases[] = {
        {"type-of(1px)", "number"},
        {"type-of(math.div(1px, 2px))", "number"},
        {"type-of(null)", "null"},
        {"type-of(true)", "bool"},
        {"type-of(())", "list"},
        {"type-of((a: 1))", "map"},
        {"type-of(red)", "color"},
        {"type-of(calc(1px + 10%))", "calculation"},
        {"unit(1px)", "\"px\""},
        {"unit(1)", "\"\""},
        {"unit(1px*1px)", "\"px*px\""},
        {"unit(a)", "error: $number: a is not a number."},
        {"unitless(1)", "true"},
        {"unitless(1%)", "false"},
        {"unitless(a)", "error: $number: a is not a number."},
        {"unitless()", "error: Missing argument $number."},
        {"unit($number: 2em)", "\"em\""},
        {"comparable(1px, 1in)", "true"},
        {"comparable(1px, 1s)", "false"},
        {"comparable(1px, 2)", "true"},
        {"comparable(1px, a)", "error: $number2: a is not a number."},
        {"feature-exists(at-error)", "true"},
        {"feature-exists(\"custom-property\")", "true"},
        {"feature-exists(AT-ERROR)", "false"},
        {"feature-exists(1)", "error: $feature: 1 is not a string."},
        {"calc-name(calc(1px + 10%))", "\"calc\""},
        {"calc-name(min(1px, var(--x)))", "\"min\""},
        {"calc-args(min(1px, var(--x)))", "1px, var(--x)"},
        {"calc-args(calc(1px + 10%))", "1px + 10%"},
        {"calc-name(1px)", "error: $calc: 1px is not a calculation."},
        {"math.unit(2em)", "\"em\""},
        {"math.compatible(1px, 1in)", "true"},
        {"meta.type-of(a)", "string"},
        {"inspect((1, 2) 3)", "(1, 2) 3"},
        {"inspect(null)", "null"},
        {"inspect(\"a\")", "\"a\""},
        {"inspect((a: 1, b: (2, 3)))", "(a: 1, b: (2, 3))"},
        {"inspect(())", "()"},
        {"inspect([1 2])", "[1 2]"},
    };
    run_values("@use \"sass:math\"; @use \"sass:meta\"; ", cases);
}

TEST(BuiltinBodies, InspectPastTheStackBudgetFails) {
    std::string nested = "1";
    // Wraps the 1 in 40000 pairs of brackets, each a list with one element, so that work which
    // goes one call deeper for each level runs out of stack budget.
    for (int i = 0; i < 40000; ++i) nested = "[" + nested + "]";
    testing::Compiled c = compile_text("$x: " + nested + "; a { b: inspect($x) }");
    ASSERT_FALSE(c.ok);
    // The process must survive and report the overflow as an error; the position is not compared.
    EXPECT_EQ(c.message, "Stack Overflow");
}

// content-exists depends on the @include and not on the mixin: an empty block still counts as
// content. Names again treat underscores as hyphens, so m_1 is found as m-1. A mixin's own $x
// exists as a variable but not as a global one. A member such as apply is found only when its
// module is named, and get-function with $css: true makes a plain CSS function, which call writes
// out as foo(1).
TEST(BuiltinMeta, FunctionsThatReadTheEvaluator) {
    // These functions keep their own arity text ("were" even for one), unlike the binder's.
    const Case cases[] = {
        {"a { b: get-function(no-such) }", "error: Function not found: \"no-such\" @1:8"},
        {"@function f() { @return content-exists(); } a { b: f() }",
         "error: content-exists() may only be called within a mixin. @1:25"},
        {"@mixin m { a { b: content-exists(); } } @include m;", "a {\n  b: false;\n}"},
        {"@mixin m { a { b: content-exists(); } @content; } @include m { }",
         "a {\n  b: true;\n}"},
        {"a { b: keywords(1 2) }", "error: $args: 1 2 is not an argument list. @1:8"},
        {"@function f($a...) { @return keywords($a); } a { b: inspect(f($x: 1, $y: 2)) }",
         "a {\n  b: (x: 1, y: 2);\n}"},
        {"@use \"sass:meta\"; a { b: meta.module-variables(\"nope\") }",
         "error: There is no module with namespace \"nope\". @1:26"},
        {"@use \"sass:meta\"; a { b: meta.module-functions(1) }",
         "error: $module: 1 is neither a string nor a module reference. @1:26"},
        {"@use \"sass:meta\"; a { b: meta.module-functions(\"meta\", 2) }",
         "error: Only 1 argument allowed, but 2 were passed. @1:26"},
        {"a { b: content-exists(1) }", "error: Only 0 arguments allowed, but 1 were passed. @1:8"},
        {"@function f($x) { @return $x * 2; } a { b: call(get-function(f), 3) }",
         "a {\n  b: 6;\n}"},
        {"a { b: call(get-function(str-length), \"abc\") }", "a {\n  b: 3;\n}"},
        {"a { b: call(get-function(foo, $css: true), 1) }", "a {\n  b: foo(1);\n}"},
        {"@use \"sass:math\"; @use \"sass:meta\"; a { b: call(meta.get-function(div, "
         "$module: math), 6px, 3) }",
         "a {\n  b: 2px;\n}"},
        {"a { b: call(1) }", "error: $function: 1 is not a function reference. @1:8"},
        {"a { b: function-exists(str_length); c: function-exists(foo); d: "
         "function-exists(call) }",
         "a {\n  b: true;\n  c: false;\n  d: true;\n}"},
        {"@use \"sass:math\"; a { b: function-exists(div, math); c: function-exists(nope, math) }",
         "a {\n  b: true;\n  c: false;\n}"},
        {"$g: 1; @mixin m { $x: 1; a { b: variable-exists(x); c: global-variable-exists(x); "
         "d: global-variable-exists(g); e: variable-exists(nope) } } @include m;",
         "a {\n  b: true;\n  c: false;\n  d: true;\n  e: false;\n}"},
        {"@use \"sass:math\"; a { b: global-variable-exists(pi, math); c: "
         "global-variable-exists(tau, math) }",
         "a {\n  b: true;\n  c: false;\n}"},
        {"@use \"sass:math\" as *; a { b: variable-exists(pi) }", "a {\n  b: true;\n}"},
        {"@mixin m_1 { } a { b: mixin-exists(m-1); c: mixin-exists(apply) }",
         "a {\n  b: true;\n  c: false;\n}"},
        {"@use \"sass:meta\"; a { b: mixin-exists(apply, meta); c: meta.inspect(meta.get-mixin(apply, "
         "meta)) }",
         "a {\n  b: true;\n  c: get-mixin(\"apply\");\n}"},
        {"@use \"sass:meta\"; a { b: meta.get-mixin(nope) }",
         "error: Mixin not found: \"nope\" @1:26"},
        {"a { b: variable-exists(1) }", "error: $name: 1 is not a string. @1:8"},
        {"@use \"sass:meta\"; a { b: meta.inspect(meta.get-module(\"meta\")) }",
         "a {\n  b: get-module(\"meta\");\n}"},
    };
    run(cases);
    // The keys come back without the dollar sign and in a set order. $epsilon and $min-number
    // appear as 0 because they are smaller than the ten decimals that are written. The largest
    // number is written without an exponent: 17 digits and 292 zeros make the 309 digits of about
    // 1.8e308.
    EXPECT_EQ(compile_text("@use \"sass:meta\"; @use \"sass:math\"; a { b: "
                           "meta.inspect(meta.module-variables(\"math\")) }")
                  .summary(),
              "a {\n  b: (\"e\": 2.7182818285, \"pi\": 3.1415926536, \"epsilon\": 0, "
              "\"max-safe-integer\": 9007199254740991, \"min-safe-integer\": -9007199254740991, "
              "\"max-number\": 17976931348623157" +
                  std::string(292, '0') + ", \"min-number\": 0);\n}");
    testing::Compiled c = compile_text(
        "@use \"sass:meta\"; a { b: meta.inspect(meta.module-functions(\"meta\")) }");
    ASSERT_TRUE(c.ok) << c.report;
    EXPECT_NE(c.css.find("\"call\": get-function(\"call\")"), std::string::npos) << c.css;
    // get-module can be called, as a row above does, but it must not be listed. The quote and
    // colon in the search text make it match a key of the map only, not a value that mentions the
    // name.
    EXPECT_EQ(c.css.find("get-module\":"), std::string::npos) << c.css;
}

// Collects the warnings of one compilation in the order in which they arrive.
struct Sink : diag::WarningSink {
    std::vector<std::string> texts;
    // Stores a string of its own for each record, so the tests can read the texts after the
    // compilation has ended.
    void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
};

// The answer comes from the mixin's body: `deep` has its @content inside an @if and a style rule,
// and must still be found. The built-in mixins have no such body and give their own answers, true
// for apply and false for load-css.
TEST(BuiltinMeta, AcceptsContent) {
    const std::string uses = "@use \"sass:meta\"; ";
    const ValueCase cases[] = {
        {"meta.accepts-content(meta.get-mixin(apply, meta))", "true"},
        {"meta.accepts-content(meta.get-mixin(load-css, meta))", "false"},
        {"meta.accepts-content(meta.get-mixin(deep))", "true"},
        {"meta.accepts-content(meta.get-mixin(plain))", "false"},
        {"meta.accepts-content($mixin: meta.get-mixin(deep))", "true"},
        {"meta.accepts-content(1)", "error: $mixin: 1 is not a mixin reference."},
        {"meta.accepts-content()", "error: Missing argument $mixin."},
    };
    // The two mixins follow the @use line in the shared prefix, because a @use after them would be
    // refused.
    run_values(uses + "@mixin deep { @if true { a { @content; } } } @mixin plain { a { b: c } } ",
               cases);
}

// A string given to call() is looked up like get-function's name, with a deprecation warning.
TEST(BuiltinMeta, CallWithAStringWarnsAndLooksTheNameUp) {
    // A name that is no Sass function becomes a plain CSS call, so `nope` is written out with its
    // arguments. A name offered by two modules loaded `as *` fails, at the position of the call
    // itself.
    const struct {
        const char* scss;
        const char* expected;
    } cases[] = {
        {"@function foo($x) { @return $x + 1; } a { b: call(\"foo\", 1) }", "a {\n  b: 2;\n}"},
        {"a { b: call(\"str-length\", \"abc\") }", "a {\n  b: 3;\n}"},
        {"a { b: call(nope, 1, 2) }", "a {\n  b: nope(1, 2);\n}"},
        {"@use \"sass:list\" as *; @use \"sass:string\" as *; a { b: call(\"length\", 1) }",
         "error: This function is available from multiple global modules. @1:56"},
    };
    for (const auto& c : cases) {
        // A new sink for each row, so a warning from an earlier row cannot satisfy a later one.
        // The driver is called directly because the options have to carry the sink.
        Sink sink;
        CompileOptions o;
        o.url = "/p/s.scss";
        o.base_directory = "/p";
        o.warning_sink = &sink;
        Result<std::string> r = driver::compile(c.scss, o);
        // Builds the same form of text that the tables above use for errors, message and then
        // position, so both outcomes fit the one expected string.
        EXPECT_EQ(r ? r.value() : "error: " + r.error().message + " @" +
                                      std::to_string(r.error().line) + ":" +
                                      std::to_string(r.error().column),
                  c.expected)
            << c.scss;
        // Other warnings may arrive as well, so the whole list is searched, and one text must hold
        // both the deprecation and the recommendation. The check covers the failing row too: the
        // warning is due even when the lookup then ends in an error.
        bool warned = false;
        for (const std::string& t : sink.texts)
            if (t.find("DEPRECATION WARNING [call-string]: Passing a string to call() is "
                       "deprecated and will be illegal in Sass 2.0.0.") != std::string::npos &&
                t.find("Recommendation: call(get-function(\"") != std::string::npos)
                warned = true;
        EXPECT_TRUE(warned) << c.scss;
    }
}

TEST(BuiltinCalls, GlobalBuiltinDeprecationSuggestsTheModule) {
    Sink sink;
    CompileOptions o;
    o.url = "/p/s.scss";
    o.base_directory = "/p";
    o.warning_sink = &sink;
    Result<std::string> r = driver::compile("a { b: str-length(\"a\") }", o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "a {\n  b: 1;\n}");
    // Exactly one warning is expected, and the test stops if there is none, since the first text
    // is read next.
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find("[global-builtin]"), std::string::npos) << sink.texts[0];
    EXPECT_NE(sink.texts[0].find("string.length"), std::string::npos) << sink.texts[0];
}

// A call site is reported once per compilation, however often it runs: compiled again in the
// same process, the style gives the same warnings again.
TEST(BuiltinCalls, GlobalCallSitesAreReportedOnceInEachCompilation) {
    struct SiteCase {
        const char* scss;
        size_t global_builtin_warnings;
    };
    // The count goes by places in the source, not by calls. The function and the mixin each run
    // three times from one place and give 1, while three calls written in one rule give 3. In the
    // last row abs comes from the module loaded `as *`, so there is nothing to warn about.
    const SiteCase cases[] = {
        {"@function f($x) { @return str-length($x); }\n"
         "a { b: f(\"a\"); c: f(\"bb\"); d: f(\"ccc\") }",
         1},
        {"@mixin m($n) { w: unit($n); }\n"
         "a { @include m(1px); } b { @include m(2em); } c { @include m(3%); }",
         1},
        {"a { b: str-length(\"a\"); c: str-length(\"b\"); d: unit(1px) }", 3},
        {"@use \"sass:math\" as *;\n@function g($x) { @return abs($x); }\n"
         "a { b: g(-1); c: g(-2) }",
         0},
    };
    for (const SiteCase& c : cases) {
        std::vector<std::string> first;
        // Three rounds in one process: if the record of reported places outlived a compilation,
        // the second round would find its warnings already given and count 0.
        for (int round = 0; round < 3; ++round) {
            Sink sink;
            CompileOptions o;
            o.url = "/p/s.scss";
            o.base_directory = "/p";
            o.warning_sink = &sink;
            Result<std::string> r = driver::compile(c.scss, o);
            ASSERT_TRUE(r) << r.error().message;
            size_t global = 0;
            for (const std::string& t : sink.texts)
                if (t.find("[global-builtin]") != std::string::npos) ++global;
            EXPECT_EQ(global, c.global_builtin_warnings) << c.scss << " round " << round;
            // The first round sets the texts to compare with; later rounds must give the same
            // warnings in the same order, not just as many.
            if (round == 0)
                first = sink.texts;
            else
                EXPECT_EQ(sink.texts, first) << c.scss << " round " << round;
        }
    }
}

// A namespaced call of a built-in module's member keeps the member's name and registry entry
// with its node: every case, run in a loop and compiled again on the kept trees, gives the CSS,
// errors and warnings of working the member out at each call.
TEST(BuiltinCalls, KeptModuleMembersMatchLookingThemUpEachTime) {
    // Most members run inside a loop, so one call node is evaluated several times with different
    // values. Names with underscores, named arguments, a namespace alias and modules used side by
    // side take part, and so do calls that fail: an unknown member, too many arguments and an
    // unknown argument name must give the same error each way.
    const char* cases[] = {
        "@use \"sass:math\"; @for $i from -2 through 2 { a { b: math.abs($i) math.div($i, 4); "
        "c: math.max($i, 0, 1) math.is_unitless($i) math.round($i * 0.6); } }",
        "@use \"sass:map\"; $m: (a: 1, b: (c: 2)); @each $k in a b z { x { "
        "y: map.has_key($m, $k); z: inspect(map.get($m, b, c)) inspect(map.set($m, $k, 3)); "
        "w: inspect(map.deep-merge($m, (b: (d: 4)))); v: inspect(map.merge($m, b, (e: 5))); } }",
        "@use \"sass:list\"; @use \"sass:string\" as s; @for $i from 1 through 3 { a { "
        "b: list.nth(x y z, $i) list.slash(1, $i) list.length(list.append((), $i)); "
        "c: s.to-upper-case(\"ab\") inspect(s.split(\"a-b-c\", \"-\", $i)); } }",
        "@use \"sass:meta\"; @function twice($x) { @return $x * 2; } @for $i from 1 through 2 { "
        "a { b: meta.call(meta.get-function(twice), $i) meta.type_of($i) "
        "meta.function-exists(twice); } }",
        "@use \"sass:color\"; @for $i from 1 through 2 { a { b: color.red(#123456) "
        "color.channel(#123456, \"green\", $space: rgb) color.adjust(#102030, $red: $i * 10); "
        "c: color.alpha(rgba(1, 2, 3, 0.5)) color.grayscale(#abc); } }",
        "@use \"sass:math\" as m; @function f($x) { @return m.abs($x) + m.nope($x); } "
        "a { b: f(1); }",
        "@use \"sass:math\"; @for $i from 1 through 2 { a { b: math.abs($i, 2); } }",
        "@use \"sass:math\"; @for $i from 1 through 2 { a { b: math.div($number1: $i, "
        "$number2: 2) math.pow($base: 2, $exponent: $i); c: math.clamp(1, $i, $zzz: 2); } }",
        "@use \"sass:map\"; @for $i from 1 through 2 { a { b: inspect(map.get((a: 1), a, b, c)) "
        "inspect(map.remove((a: 1, b: 2), a, $i)); } }",
    };
    // Puts the CSS or the error message and all the warnings into one string, so a single
    // comparison covers them together with their order.
    auto compile = [](const char* scss) {
        Sink sink;
        CompileOptions o;
        o.url = "/p/members.scss";
        o.base_directory = "/p";
        o.warning_sink = &sink;
        Result<std::string> r = driver::compile(scss, o);
        std::string out = r ? r.value() : "error: " + r.error().message;
        for (const std::string& t : sink.texts) out += "\n" + t;
        return out;
    };
    for (const char* scss : cases) {
        // The trees kept from earlier compilations have to go before the switch is changed;
        // otherwise a node that already holds its member could be used in the run that is meant to
        // look each one up.
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_module_members_for_testing(false);
        const std::string each_time = compile(scss);
        // Cleared again so that the next run starts with nodes that hold no member and has to fill
        // them.
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_module_members_for_testing(true);
        const std::string filling = compile(scss);
        // No clearing before this run: it is meant to meet the trees that the previous run filled.
        // The same text and URL are therefore compiled twice in a row, and moving a clear between
        // the two would leave the reuse of kept members untested.
        const std::string kept = compile(scss);
        EXPECT_EQ(filling, each_time) << scss;
        // Both runs are compared with the plain lookup and not with each other, so an error made
        // while filling cannot pass by being repeated.
        EXPECT_EQ(kept, each_time) << scss;
    }
}

}  // namespace
}  // namespace lirra
