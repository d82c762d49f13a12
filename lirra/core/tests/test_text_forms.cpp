/*
 * Checks the text that values turn into for CSS output, interpolation, inspection and messages.
 * The tests build values through small helpers and compare the writers' results with literal
 * strings, so each expected string fixes the exact spacing, quoting and bracketing. Much of the
 * work is table-driven: a row pairs a value with its text, and a loop runs the table. The last
 * test instead compares two implementations of the string writers with each other over many texts.
 * No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "value/number_text.h"
#include "value/text_forms.h"

using namespace lirra::value;

namespace {

// The value comes first here and the unit second, the reverse of number_with_unit. Leaving the
// unit out gives a unitless number.
Value num(double v, const char* unit = "") {
    return number_with_unit(unit, v);
}
Value str(const char* t, bool quoted = false) {
    return make_string(t, quoted);
}

// One value with its text in both output modes. The name is streamed into each failed check, since
// a failure inside the loop would otherwise not tell which row broke.
struct FormCase {
    const char* name;
    Value value;
    const char* expanded;
    const char* compressed;
};

TEST(TextForms, CssForms) {
    // Blank list elements vanish together with their separators: null, a and an unquoted empty
    // string print as "a", while a quoted empty string stays as "". Double quotes are the default;
    // text holding only double quotes switches to single ones, and text holding both kinds keeps
    // double quotes and escapes the inner ones. Compressed mode tightens a map to (a:1,b:(c, d)),
    // yet the list nested in it keeps its space. A slash number prints its stored text, not 0.4.
    const FormCase cases[] = {
        {"comma list", make_list({str("a"), str("b"), str("c")}, ListSeparator::Comma), "a, b, c",
         "a,b,c"},
        {"bracketed", make_list({str("a"), str("b")}, ListSeparator::Space, true), "[a b]",
         "[a b]"},
        {"slash list", make_list({num(1, "px"), num(2, "px")}, ListSeparator::Slash), "1px / 2px",
         "1px/2px"},
        {"blank elements", make_list({Value(), str("a"), str("")}, ListSeparator::Comma), "a", "a"},
        {"quoted empty kept", make_list({Value(), str("a"), str("", true)}, ListSeparator::Comma),
         "a, \"\"", "a,\"\""},
        {"empty bracketed", make_list({}, ListSeparator::Space, true), "[]", "[]"},
        {"apostrophe", str("it's", true), "\"it's\"", "\"it's\""},
        {"double quotes", str("say \"hi\"", true), "'say \"hi\"'", "'say \"hi\"'"},
        {"both quotes", str("a'b\"c", true), "\"a'b\\\"c\"", "\"a'b\\\"c\""},
        {"control escape",
         str("a\x01"
             "b",
             true),
         "\"a\\1 b\"", "\"a\\1 b\""},
        {"newline in unquoted", str("a\n   b"), "a b", "a b"},
        {"private use",
         str("\xEE\x80\x80"
             "1"),
         "\\e000 1",
         "\xEE\x80\x80"
         "1"},
        {"map",
         make_map({{str("a"), num(1)},
                   {str("b"), make_list({str("c"), str("d")}, ListSeparator::Comma)}}),
         "(a: 1, b: (c, d))", "(a:1,b:(c, d))"},
        {"empty map", make_map({}), "()", "()"},
        {"booleans", make_bool(true), "true", "true"},
        {"null", Value(), "", ""},
        {"slash number", Value(SlashNumber{"12px/30px", UnitSet(), 0.4}), "12px/30px", "12px/30px"},
    };
    for (const FormCase& c : cases) {
        EXPECT_EQ(to_css_string(c.value, false), c.expanded) << c.name;
        EXPECT_EQ(to_css_string(c.value, true), c.compressed) << c.name;
    }
}

// Only the units are taken from the number built here; the amount is v itself, so negative
// operands reach the calculation unchanged.
CalcOperand n(double v, const char* unit) {
    return CalcNumber{number_with_unit(unit, v).units, v};
}

TEST(TextForms, Calculations) {
    auto css = [](CalcOperand o, bool compressed = false) {
        return to_css_string(Value(Calculation{std::move(o)}), compressed);
    };
    // A negative right operand flips the operator instead of printing two signs: adding -2px gives
    // "- 2px", and in the next check subtracting it gives "+ 2px".
    EXPECT_EQ(css(calc_operation(CalcOp::Add, n(100, "%"), n(-2, "px"))), "calc(100% - 2px)");
    EXPECT_EQ(css(calc_operation(CalcOp::Sub, n(100, "%"), n(-2, "px"))), "calc(100% + 2px)");
    // The sum needs parentheses inside the product, because 100% + 2px * 3 would multiply only the
    // 2px.
    EXPECT_EQ(css(calc_operation(CalcOp::Mul, calc_operation(CalcOp::Add, n(100, "%"), n(2, "px")),
                                 n(3, ""))),
              "calc((100% + 2px) * 3)");
    // Parentheses must stay on the right of a minus: without them 1em would be added rather than
    // subtracted. The same sum to the right of a plus, checked next, can lose them without
    // changing the result.
    EXPECT_EQ(css(calc_operation(CalcOp::Sub, n(100, "%"),
                                 calc_operation(CalcOp::Add, n(2, "px"), n(1, "em")))),
              "calc(100% - (2px + 1em))");
    EXPECT_EQ(css(calc_operation(CalcOp::Add, n(100, "%"),
                                 calc_operation(CalcOp::Add, n(2, "px"), n(1, "em")))),
              "calc(100% + 2px + 1em)");
    // Division groups to the left, so dropping these parentheses would turn 10px / 6 into 5px * 3,
    // which is 15px.
    EXPECT_EQ(css(calc_operation(CalcOp::Div, n(10, "px"),
                                 calc_operation(CalcOp::Mul, n(2, ""), n(3, "")))),
              "calc(10px / (2 * 3))");
    EXPECT_EQ(css(calc_operation(CalcOp::Mul, n(2, "px"), n(3, "")), true), "calc(2px*3)");
    // A function at the top level is printed without a calc() around it, and raw text such as
    // var(--x) passes through as written.
    EXPECT_EQ(css(calc_function("min", {n(1, "px"), CalcRaw{"var(--x)"}})), "min(1px, var(--x))");
    EXPECT_EQ(css(calc_function("min", {n(1, "px"), n(2, "em")}), true), "min(1px,2em)");
    // calculation_to_string gives the bare expression, without the calc() wrapper that
    // to_css_string adds.
    Calculation body{calc_operation(CalcOp::Add, n(1, "px"), n(2, "em"))};
    EXPECT_EQ(calculation_to_string(body), "1px + 2em");
}

// Minimal callable that supplies a name for function references. The returned view points into
// name_, so it is valid only while the object lives.
class NamedCallable : public CallableBase {
  public:
    explicit NamedCallable(std::string n) : name_(std::move(n)) {}
    std::string_view callable_name() const override { return name_; }

  private:
    std::string name_;
};

TEST(TextForms, References) {
    // When a callable is present its name wins over the one in the reference, and its underscore
    // is printed as a hyphen. The built-in case below has a null callable and so falls back to the
    // reference's own name.
    FunctionRef user{"ignored", std::make_shared<NamedCallable>("my_fn")};
    EXPECT_EQ(to_css_string(Value(user), false), "get-function(\"my-fn\")");
    FunctionRef builtin{"map-get", nullptr, false, kModuleMap};
    EXPECT_EQ(to_css_string(Value(builtin), false), "get-function(\"map-get\")");
    // Unlike the function name above, a mixin name keeps its underscore.
    MixinRef mixin{lirra::util::Box<MixinRecord>(MixinRecord{"a_b", nullptr})};
    EXPECT_EQ(to_css_string(Value(mixin), false), "get-mixin(\"a_b\")");
    ModuleRef unnamed{std::make_shared<ModuleRecord>()};
    EXPECT_EQ(to_css_string(Value(unnamed), false), "get-module()");
    auto named = std::make_shared<ModuleRecord>();
    named->name = "math";
    EXPECT_EQ(to_css_string(Value(ModuleRef{named}), false), "get-module(\"math\")");
}

// Interpolation drops the quotes of strings, including those inside a list, and writes an inner
// quote without a backslash. Brackets and the spaced comma remain.
TEST(TextForms, InterpolationForm) {
    std::string out;
    write_for_interpolation(str("a\"b", true), out);
    EXPECT_EQ(out, "a\"b");
    // The check below compares the whole buffer, so text from the first call must not remain in
    // it.
    out.clear();
    write_for_interpolation(make_list({str("x", true), num(1, "px")}, ListSeparator::Comma, true),
                            out);
    EXPECT_EQ(out, "[x, 1px]");
}

TEST(TextForms, MessageAndInspectForms) {
    // Inspection has to show structure that CSS output hides. A single-element comma or slash list
    // keeps a trailing separator, and null is spelled out. A nested list gets parentheses when its
    // separator binds no tighter than the outer one: a space list inside a comma list prints as 1
    // 2, 3, but inside another space list as (1 2) 3.
    const std::pair<Value, const char*> cases[] = {
        {make_list({}, ListSeparator::Space), "()"},
        {make_list({}, ListSeparator::Space, true), "[]"},
        {make_list({str("a")}, ListSeparator::Comma), "(a,)"},
        {make_list({str("a")}, ListSeparator::Comma, true), "[a,]"},
        {make_list({str("a")}, ListSeparator::Slash), "(a/)"},
        {make_list({num(1), num(2), num(3)}, ListSeparator::Space), "1 2 3"},
        {make_list({make_list({num(1), num(2)}, ListSeparator::Comma), num(3)},
                   ListSeparator::Space),
         "(1, 2) 3"},
        {make_list({make_list({num(1), num(2)}, ListSeparator::Space), num(3)},
                   ListSeparator::Space),
         "(1 2) 3"},
        {make_list({make_list({num(1), num(2)}, ListSeparator::Space), num(3)},
                   ListSeparator::Comma),
         "1 2, 3"},
        {make_list({make_list({num(1), num(2)}, ListSeparator::Comma), num(3)},
                   ListSeparator::Comma),
         "(1, 2), 3"},
        {make_map({{str("a"), num(1)}, {str("b"), make_map({{str("c"), num(2)}})}}),
         "(a: 1, b: (c: 2))"},
        {make_map({{str("a"), make_list({num(1), num(2)}, ListSeparator::Comma)}}), "(a: (1, 2))"},
        {make_map({{str("a"), make_list({num(1), num(2)}, ListSeparator::Space)}}), "(a: 1 2)"},
        {Value(), "null"},
        {str("a", true), "\"a\""},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(inspect(v), expected);
    // The message form puts parentheses around a top-level unbracketed list, where inspect prints
    // 1 2 3 bare. They are not doubled when the single-element comma form already has them, and
    // plain numbers get none.
    EXPECT_EQ(inspect_for_message(make_list({num(1), num(2)}, ListSeparator::Comma)), "(1, 2)");
    EXPECT_EQ(inspect_for_message(make_list({num(1)}, ListSeparator::Space)), "(1)");
    EXPECT_EQ(inspect_for_message(make_list({num(1)}, ListSeparator::Comma)), "(1,)");
    EXPECT_EQ(inspect_for_message(num(1, "px")), "1px");
}

TEST(TextForms, BlankAndNonCssValues) {
    // Blankness is recursive: a list whose elements are all blank is blank too. Brackets or quotes
    // make a value non-blank even when it is empty, because they appear in the output.
    EXPECT_TRUE(is_blank(
        make_list({Value(), str(""), make_list({}, ListSeparator::Space)}, ListSeparator::Space)));
    EXPECT_FALSE(is_blank(make_list({}, ListSeparator::Space, true)));
    EXPECT_FALSE(is_blank(str("", true)));
    Value inner_map = make_map({{str("a"), str("b")}});
    // The map sits two lists deep, so the search must descend through nested lists to reach it.
    Value nested = make_list({num(1), make_list({num(2), inner_map}, ListSeparator::Space)},
                             ListSeparator::Space);
    const Value* found = find_non_css_value(nested);
    // A fatal check, so that a null result ends the test before the pointer is dereferenced.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind(), ValueKind::Map);
    EXPECT_EQ(find_non_css_value(make_list({num(1), num(2), num(3)}, ListSeparator::Space)),
              nullptr);
}

}  // namespace

// The string writers copy ASCII runs whole; every text must come out as writing it one code point
// at a time does: escapes at a run's edges, a hex escape followed by a hex digit or a space (which
// then needs a separating space), line feeds followed by spaces, private-use and invalid bytes.
TEST(TextForms, StringRunsMatchCodePointWriting) {
    // Some literals are split because a C++ hex escape takes in every hex digit that follows:
    // "\x01" directly before "control" would swallow the c. The split also puts a hex digit right
    // after an escaped byte, which is the case that needs a separating space.
    const std::string texts[] = {
        "",
        "plain text",
        "data:image/svg+xml,%3csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'%3e",
        "\"quoted\" and 'single'",
        "back\\slash\\",
        "\\",
        "tab\tand\x01" "control\x1f" "f",
        "\x7f" "a\x08 \x0b" "9",
        "line\nfeeds\n   indented\n\n end \n",
        "caf\xc3\xa9 \xee\x80\x80" "a\xee\x80\x80 \xf3\xb0\x80\x80",
        "\xc3\xa9\xc3\xa9\"\xc3\xa9",
        "end with private \xee\x80\x81",
        "\xee\x80\x80\n  x",
    };
    for (const std::string& text : texts)
        for (bool compressed : {false, true}) {
            for (char quote : {'"', '\''}) {
                // Both buffers start with the same character, so the writers are exercised on
                // output that already holds text.
                std::string fast = "<", slow = "<";
                write_string_body(fast, text, quote, compressed);
                write_string_body_by_code_points(slow, text, quote, compressed);
                EXPECT_EQ(fast, slow) << text << " quote " << quote << " compressed " << compressed;
            }
            // This pair of writers takes no quote character, so it runs once per mode, outside the
            // quote loop.
            std::string fast = "<", slow = "<";
            write_escaped_text(fast, text, compressed);
            write_escaped_text_by_code_points(slow, text, compressed);
            EXPECT_EQ(fast, slow) << text << " compressed " << compressed;
        }
    std::string body;
    // Comparing two writers cannot reveal an error they share, so this pins one result to a
    // literal. Byte 01 becomes \1 plus a space, since the b after it would read as another hex
    // digit; 7f before f needs the space for the same reason. The quote and the backslash each
    // gain a backslash, and no surrounding quotes are written.
    write_string_body(body, "a\x01" "b\x7f" "f\"\\", '"', false);
    EXPECT_EQ(body, "a\\1 b\\7f f\\\"\\\\");
}
