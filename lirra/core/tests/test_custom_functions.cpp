/*
 * Checks the byte format in which values travel to and from functions supplied by the host, the
 * rules that bind call arguments to parameters, and whole calls that use the format in both
 * directions. A value starts with a tag byte that decides how the rest is read, and numbers are
 * written low byte first. Small helpers build such bytes by hand, so encoder and decoder are held
 * to fixed layouts and not only to each other.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "host_fn/host_fn.h"
#include "value/text_forms.h"

using namespace lirra;
using namespace lirra::host_fn;
using value::Value;

namespace {

// Appending one char at a time keeps zero bytes, at which a plain string literal would end.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

// Shifting the bit pattern makes the result independent of the machine's byte order: 10.0 is
// 0x4024000000000000 and gives six zero bytes, then 0x24 and 0x40.
std::string f64(double d) {
    uint64_t v = std::bit_cast<uint64_t>(d);
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

Value decode(const std::string& buffer) {
    Reader r(buffer);
    auto out = decode_value(r);
    if (auto* e = std::get_if<HostError>(&out)) ADD_FAILURE() << e->message;
    return std::get_if<Value>(&out) ? std::get<Value>(out) : Value();
}

// A buffer that decodes after all yields "<decoded>", which matches no expected message and so
// fails the comparison.
std::string decode_error(const std::string& buffer) {
    Reader r(buffer);
    auto out = decode_value(r);
    return std::get_if<HostError>(&out) ? std::get<HostError>(out).message : "<decoded>";
}

TEST(ValueCodec, ExactBytes) {
    std::string t;
    ASSERT_FALSE(encode_value(t, value::make_bool(true)));
    EXPECT_EQ(t, bytes({1, 1}));
    std::string n;
    ASSERT_FALSE(encode_value(n, Value()));
    EXPECT_EQ(n, bytes({0}));
    std::string px;
    ASSERT_FALSE(encode_value(px, value::number_with_unit("px", 10)));
    // Tag 2, the eight bytes of the double, a u32 count of one unit, the u32 length 2 and the
    // text, then a u32 zero for a second, empty unit list.
    EXPECT_EQ(px,
              bytes({2}) + f64(10) + bytes({1, 0, 0, 0, 2, 0, 0, 0}) + "px" + bytes({0, 0, 0, 0}));
    EXPECT_TRUE(value::equals(decode(bytes({1, 1, 99, 98})),
                              value::make_bool(true)));  // trailing bytes ignored
}

TEST(ValueCodec, RoundTrips) {
    value::Color c;
    c.red = 10, c.green = 20, c.blue = 30, c.alpha = 0.5;
    const Value values[] = {
        value::make_string("h\xC3\xA9", true),
        value::make_list({value::number_with_unit("em", 1.5), value::make_string("x", false)},
                         value::ListSeparator::Slash, true),
        value::make_map({{value::make_string("k", false), value::number_with_unit("", 2)}}),
        Value(c),
        Value(value::Calculation{value::calc_function(
            "min", {value::CalcNumber{value::number_with_unit("px", 1).units, 1},
                    value::CalcRaw{"var(--x)"}})}),
    };
    for (const Value& v : values) {
        std::string buf;
        ASSERT_FALSE(encode_value(buf, v));
        EXPECT_TRUE(value::structurally_equal(decode(buf), v)) << value::inspect(v);
    }
}

TEST(ValueCodec, UnsupportedArguments) {
    std::string buf;
    EXPECT_EQ(encode_value(buf, Value(value::SlashNumber{"1/2", {}, 0.5})),
              "lirra: slash-division values are not supported as custom-function values");
    EXPECT_EQ(encode_value(buf, Value(value::ModuleRef{std::make_shared<value::ModuleRecord>()})),
              "lirra: module values are not supported as custom-function values yet");
}

TEST(ValueCodec, DecodeFailures) {
    EXPECT_EQ(decode_error(bytes({10})), "lirra: unknown value tag 10 in custom-function result");
    EXPECT_EQ(decode_error(bytes({2, 0, 0})), "lirra: truncated custom-function result");
    EXPECT_EQ(decode_error(bytes({4, 4, 0, 0, 0, 0, 0, 0})),
              "lirra: bad list separator in custom-function result");
    // A count larger than the buffer ends as truncated, not as a huge reservation.
    EXPECT_EQ(decode_error(bytes({4, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F})),
              "lirra: truncated custom-function result");
    // The length promises one byte, and 0xC3 alone opens a two-byte character that has no second
    // byte.
    EXPECT_EQ(decode_error(bytes({3, 1, 1, 0, 0, 0, 0xC3})),
              "lirra: invalid UTF-8 in custom-function result");
    EXPECT_EQ(decode_error(bytes({6, 3, 0, 0, 0}) + "foo" + bytes({0, 0, 0, 0})),
              "lirra: unknown color space \"foo\" from a custom function");
    EXPECT_EQ(decode_error(bytes({7, 9})), "lirra: bad calc node tag 9 in custom-function result");
    // After calculation tag 7, node tag 2 is an operation and the next byte its operator; 7 names
    // none.
    EXPECT_EQ(decode_error(bytes({7, 2, 7})), "lirra: bad calc operator in custom-function result");
    // Outside a call no reference has been handed out, so even index 0 is refused.
    EXPECT_EQ(decode_error(bytes({8, 0, 0, 0, 0})),
              "lirra: stale function/mixin reference from a custom function");
}

TEST(ValueCodec, LegacyColourFromCapitalSpaceName) {
    // After the space name each channel is a presence byte, followed by a double only when that
    // byte is 1. Red and alpha are absent here, green is -0.0 and blue is 3.
    Value v = decode(bytes({6, 3, 0, 0, 0}) + "RGB" + bytes({0, 1}) + f64(-0.0) + bytes({1}) +
                     f64(3) + bytes({0}));
    const auto& c = v.get<value::Color>();
    // The capital name still selects the legacy form, which leaves the space unset; an absent red
    // reads as 0 and an absent alpha as 1.
    EXPECT_FALSE(c.space);
    EXPECT_EQ(c.red, 0);
    // -0.0 compares equal to 0, so only the sign bit shows that the zero lost its sign.
    EXPECT_FALSE(std::signbit(c.green));
    EXPECT_EQ(c.blue, 3);
    EXPECT_EQ(c.alpha, 1);
}

TEST(ArgumentBinding, Rules) {
    std::vector<Parameter> params{{"my-arg", std::nullopt},
                                  {"other", value::make_string("d", false)}};
    // Hyphen and underscore are the same in names, so my_arg fills $my-arg; the default fills the
    // second slot.
    auto ok = bind_custom_function_arguments(params, std::nullopt, {},
                                             {{"my_arg", value::make_bool(true)}},
                                             value::ListSeparator::Comma, "f");
    ASSERT_TRUE(std::get_if<std::vector<Value>>(&ok));
    EXPECT_EQ(std::get<std::vector<Value>>(ok).size(), 2u);

    auto both = bind_custom_function_arguments(params, std::nullopt, {value::make_bool(true)},
                                               {{"my_arg", value::make_bool(false)}},
                                               value::ListSeparator::Comma, "f");
    EXPECT_EQ(std::get<HostError>(both).message,
              "Argument $my-arg was passed both by position and by name.");

    // Both spellings name one parameter and the later entry wins, so the slot holds true.
    auto dup = bind_custom_function_arguments(
        params, std::nullopt, {},
        {{"my-arg", value::make_bool(false)}, {"my_arg", value::make_bool(true)}},
        value::ListSeparator::Comma, "f");
    ASSERT_TRUE(std::get_if<std::vector<Value>>(&dup));
    EXPECT_TRUE(value::equals(std::get<std::vector<Value>>(dup)[0], value::make_bool(true)));

    auto missing = bind_custom_function_arguments(params, std::nullopt, {}, {},
                                                  value::ListSeparator::Comma, "f");
    EXPECT_EQ(std::get<HostError>(missing).message, "Missing argument $my-arg.");

    // Two mistakes at once, a third positional value and an unknown name: the surplus by position
    // is reported.
    auto too_many = bind_custom_function_arguments(
        params, std::nullopt,
        {value::make_bool(true), value::make_bool(true), value::make_bool(true)},
        {{"zzz", Value()}}, value::ListSeparator::Comma, "f");
    EXPECT_EQ(std::get<HostError>(too_many).message, "f was passed too many arguments.");

    auto unknown =
        bind_custom_function_arguments(params, std::nullopt, {value::make_bool(true)},
                                       {{"zzz", Value()}}, value::ListSeparator::Comma, "f");
    EXPECT_EQ(std::get<HostError>(unknown).message, "No argument named $zzz.");

    // $a takes the first value and the rest list the second. The unmatched name k is no error
    // here: it goes into that list's keywords, so two values are bound, not three.
    auto rest = bind_custom_function_arguments({{"a", std::nullopt}}, std::string("rest"),
                                               {value::make_bool(true), value::make_bool(false)},
                                               {{"k", Value()}}, value::ListSeparator::Comma, "f");
    const auto& bound = std::get<std::vector<Value>>(rest);
    ASSERT_EQ(bound.size(), 2u);
    const auto& list = bound[1].get<value::SassList>();
    EXPECT_EQ(list.size(), 1u);
    ASSERT_TRUE(list.keywords);
    EXPECT_EQ(list.keywords->size(), 1u);
}

class Callable : public value::CallableBase {
  public:
    std::string_view callable_name() const override { return "fn"; }
};

TEST(CustomFunctionCall, ReferencesCrossTheBoundaryAndTablesAreRestored) {
    auto ref = Value(value::FunctionRef{"fn", std::make_shared<Callable>()});
    // Arguments and results share one encoding, so the bytes behind the count are already a valid
    // result: one function reference, which must resolve to the same callable.
    CustomFunction echo{"echo", Signature{{{"v", std::nullopt}}, std::nullopt},
                        [](std::string_view args) -> Outcome<std::string> {
                            // Hand the argument back: skip the u32 count.
                            return std::string(args.substr(4));
                        }};
    // References registered for a call must be dropped when it ends, so the size has to return to
    // this value.
    size_t before = call_context_size();
    auto out = call_custom_function(echo, {ref}, {});
    ASSERT_TRUE(std::get_if<Value>(&out));
    EXPECT_TRUE(value::structurally_equal(std::get<Value>(out), ref));
    EXPECT_EQ(call_context_size(), before);

    CustomFunction failing{"bad", std::nullopt, [](std::string_view) -> Outcome<std::string> {
                               return HostError{"host says no"};
                           }};
    auto err = call_custom_function(failing, {}, {});
    EXPECT_EQ(std::get<HostError>(err).message, "host says no");

    // This call passes no reference, so index 0 must be stale although the echo call before it
    // passed one.
    CustomFunction stale{"stale", std::nullopt, [](std::string_view) -> Outcome<std::string> {
                             return bytes({8, 0, 0, 0, 0});
                         }};
    EXPECT_EQ(std::get<HostError>(call_custom_function(stale, {}, {})).message,
              "lirra: stale function/mixin reference from a custom function");
}

}  // namespace
