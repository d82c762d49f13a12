// The Sass value model: one tagged value type for every kind the language has. Shared parts
// (texts, element arrays, map entries, unit names, calculation operands) are reference counted;
// copying a value shares them and copies owned texts and boxed records. Values never leave the
// thread of the compilation that made them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/shared.h"
#include "util/std_allocator.h"

namespace lirra::value {

using util::Box;
using util::Rc;
using util::SharedString;

enum class ValueKind : uint8_t {
    Number = 0,
    Color = 1,
    String = 2,
    List = 3,
    Map = 4,
    Boolean = 5,
    Null = 6,
    SlashNumber = 7,
    Calculation = 8,
    FunctionRef = 9,
    MixinRef = 10,
    ModuleRef = 11,
};

// Any separator other than comma and slash is written as a space.
enum class ListSeparator : uint8_t { Space = 0, Comma = 1, Slash = 2, Undecided = 3 };

enum class ColorSpace : uint8_t {
    Rgb = 0,
    Hsl = 1,
    Hwb = 2,
    Srgb = 3,
    SrgbLinear = 4,
    DisplayP3 = 5,
    DisplayP3Linear = 6,
    A98Rgb = 7,
    ProphotoRgb = 8,
    Rec2020 = 9,
    Xyz = 10,
    XyzD50 = 11,
    Lab = 12,
    Lch = 13,
    Oklab = 14,
    Oklch = 15,
    Unknown = 255,
};

// Built-in module ids as a function reference keeps them.
inline constexpr uint8_t kModuleColor = 0, kModuleList = 1, kModuleMap = 2, kModuleMath = 3,
                         kModuleMeta = 4, kModuleSelector = 5, kModuleString = 6, kNoModule = 255;

// Units of a number: none, one, or compound (numerators and denominators in order). Built through
// `number_from_unit_lists`, which always keeps the simplest form. Unit texts compare byte for byte.
// The unit lists are one shared immutable record (none for a unitless number), so copying a
// number never copies them.
class UnitSet {
  public:
    UnitSet() = default;
    explicit UnitSet(SharedString unit) : lists_(Rc<Lists>::make()) {
        if (unit.empty())
            lists_->numerators.push_back(std::move(unit));
        else
            lists_->single = std::move(unit);
    }
    UnitSet(std::vector<SharedString> numerators, std::vector<SharedString> denominators) {
        if (numerators.empty() && denominators.empty()) return;
        lists_ = Rc<Lists>::make();
        lists_->numerators = std::move(numerators);
        lists_->denominators = std::move(denominators);
        lists_->counted = (lists_->numerators.capacity() + lists_->denominators.capacity()) *
                          sizeof(SharedString);
        util::held::add(lists_->counted);
    }

    bool empty() const { return !lists_; }
    bool is_single() const {
        return lists_ && numerators().size() == 1 && lists_->denominators.empty();
    }
    bool is_compound() const { return !empty() && !is_single(); }
    std::span<const SharedString> numerators() const {
        if (!lists_) return {};
        if (!lists_->single.empty()) return std::span<const SharedString>(&lists_->single, 1);
        return lists_->numerators;
    }
    std::span<const SharedString> denominators() const {
        return lists_ ? std::span<const SharedString>(lists_->denominators)
                      : std::span<const SharedString>();
    }
    std::vector<SharedString> take_numerators() {
        auto n = numerators();
        return {n.begin(), n.end()};
    }
    std::vector<SharedString> take_denominators() {
        auto d = denominators();
        return {d.begin(), d.end()};
    }

  private:
    struct Lists final : util::KeptBlock {
        ~Lists() override { util::held::remove(counted); }
        // A lone numerator (the usual case) is kept here rather than in a vector of its own.
        SharedString single;
        std::vector<SharedString> numerators;
        std::vector<SharedString> denominators;
        size_t counted = 0;  // the arrays' bytes, held by the compilation's values
    };
    Rc<Lists> lists_;
};

struct Number {
    UnitSet units;
    double value = 0;
};

// Channels of a colour with an explicit colour space; a missing channel is written "none".
struct SpaceRecord {
    std::optional<double> channels[3];
    std::optional<double> alpha;
    ColorSpace space = ColorSpace::Rgb;

    friend bool operator==(const SpaceRecord& a, const SpaceRecord& b) {
        return a.space == b.space && a.channels[0] == b.channels[0] &&
               a.channels[1] == b.channels[1] && a.channels[2] == b.channels[2] &&
               a.alpha == b.alpha;
    }
};

struct Color {
    std::optional<SharedString> text;     // as written in the source; kept for expanded output
    double red = 0, green = 0, blue = 0;  // 0-255
    double alpha = 1;                     // 0-1
    Box<SpaceRecord> space;               // absent for a legacy colour
};

class Value;
using ValuePair = std::pair<Value, Value>;

// Storage of value arrays (lists' elements, maps' entries, argument buffers), counted as held
// while it is taken.
template <class T>
struct HeldArrayAllocator {
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        T* p = static_cast<T*>(::operator new(n * sizeof(T)));
        util::held::add(n * sizeof(T));
        return p;
    }
    void deallocate(T* p, size_t n) noexcept {
        util::held::remove(n * sizeof(T));
        ::operator delete(p, n * sizeof(T));
    }
};

}  // namespace lirra::value

// Every vector of values or value pairs, whoever builds it, is counted.
LIRRA_STD_ALLOCATOR(lirra::value::Value, lirra::value::HeldArrayAllocator<lirra::value::Value>)
LIRRA_STD_ALLOCATOR(lirra::value::ValuePair, lirra::value::HeldArrayAllocator<lirra::value::ValuePair>)

namespace lirra::value {

struct ValueArray final : util::KeptBlock {
    ValueArray() = default;
    explicit ValueArray(std::vector<Value> v);
    // Defined once Value is complete: clang instantiates the vector's destructor here otherwise.
    ~ValueArray() override;
    std::vector<Value> values;
};
using SharedValues = Rc<ValueArray>;

struct MapEntries final : util::KeptBlock {
    MapEntries() = default;
    explicit MapEntries(std::vector<ValuePair> e);
    ~MapEntries() override;
    std::vector<ValuePair> entries;
};
using SharedEntries = Rc<MapEntries>;

struct SassString {
    SharedString text;
    bool quoted = false;
};

// Keyword pairs of an argument list: key (an unquoted string naming the argument) and value.
using KeywordList = std::vector<ValuePair>;

struct SassList {
    Box<KeywordList> keywords;  // present only for argument lists
    SharedValues elements;
    ListSeparator separator = ListSeparator::Space;
    bool bracketed = false;

    std::span<const Value> items() const;
    size_t size() const;
};

struct SassMap {
    SharedEntries entries;
    std::span<const ValuePair> pairs() const;
    size_t size() const;
};

struct Boolean {
    bool value = false;
};

struct Null {};

// A division kept as written (12px/30px) for output; its number is the quotient.
struct SlashNumber {
    std::string text;
    UnitSet units;
    double value = 0;
};

enum class CalcOp : uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3 };

struct CalcNode;
struct OperandArray;
using SharedOperand = Rc<CalcNode>;
using SharedOperands = Rc<OperandArray>;

struct CalcNumber {
    UnitSet units;
    double value = 0;
};
struct CalcRaw {
    std::string text;
};
struct CalcOperation {
    SharedOperand left;
    SharedOperand right;
    CalcOp op = CalcOp::Add;
};
struct CalcFunction {
    std::string name;
    SharedOperands arguments;
};
using CalcOperand = std::variant<CalcNumber, CalcRaw, CalcOperation, CalcFunction>;

// The bytes of an operand's own texts, counted as held while its node, array or value lasts (the
// nodes it refers to count theirs). An operand is not changed once it stands in one of them.
inline size_t operand_text_bytes(const CalcOperand& o) {
    if (const auto* r = std::get_if<CalcRaw>(&o)) return r->text.capacity();
    if (const auto* f = std::get_if<CalcFunction>(&o)) return f->name.capacity();
    return 0;
}

struct CalcNode final : util::KeptBlock {
    explicit CalcNode(CalcOperand o)
        : operand(std::move(o)), held_texts_(operand_text_bytes(operand)) {
        util::held::add(held_texts_);
    }
    ~CalcNode() override { util::held::remove(held_texts_); }
    CalcOperand operand;

  private:
    size_t held_texts_;
};
struct OperandArray final : util::KeptBlock {
    explicit OperandArray(std::vector<CalcOperand> o)
        : operands(std::move(o)), held_bytes_(operands.capacity() * sizeof(CalcOperand)) {
        for (const CalcOperand& operand : operands) held_bytes_ += operand_text_bytes(operand);
        util::held::add(held_bytes_);
    }
    ~OperandArray() override { util::held::remove(held_bytes_); }
    std::vector<CalcOperand> operands;

  private:
    size_t held_bytes_;
};

SharedOperand share_operand(CalcOperand operand);
SharedOperands share_operands(std::vector<CalcOperand> operands);
CalcOperand calc_operation(CalcOp op, CalcOperand left, CalcOperand right);
CalcOperand calc_function(std::string name, std::vector<CalcOperand> arguments);

struct Calculation {
    CalcOperand operand;
};

// What a function or mixin reference can point at; defined by evaluation.
class CallableBase {
  public:
    virtual ~CallableBase() = default;
    virtual std::string_view callable_name() const = 0;
};

// A user-defined module record; defined by the module system.
class ModuleBase {
  public:
    virtual ~ModuleBase() = default;
};

struct FunctionRef {
    std::string name;
    std::shared_ptr<const CallableBase> callable;  // a user-defined function, or none
    bool plain_css = false;
    uint8_t module_id = kNoModule;
};

struct MixinRecord {
    std::string name;
    std::shared_ptr<const CallableBase> callable;
};
struct MixinRef {
    Box<MixinRecord> record;
};

struct ModuleRecord {
    std::shared_ptr<const ModuleBase> user;  // a user-defined module, or none
    std::string builtin_name;                // the built-in module's name when `user` is none
    std::optional<std::string> name;
};
struct ModuleRef {
    std::shared_ptr<const ModuleRecord> module;
};

// A value of one of the twelve kinds in 32 bytes: numbers, strings, lists, maps, booleans, null
// and the mixin and module references are held in place; colours, slash-separated numbers,
// calculations and function references, larger and rarer, in a shared immutable record (values
// are never changed once made, so sharing is never seen). Every kind held in place is a few
// pointers and plain fields, so a move hands the bytes over and leaves the source null.
class Value {
  public:
    Value() noexcept : kind_(ValueKind::Null) {}
    Value(Number v) : kind_(ValueKind::Number) { new (buf_) Number(std::move(v)); }
    Value(Color v) : kind_(ValueKind::Color) { new (buf_) Rc<Boxed<Color>>(boxed(std::move(v))); }
    Value(SassString v) : kind_(ValueKind::String) { new (buf_) SassString(std::move(v)); }
    Value(SassList v) : kind_(ValueKind::List) { new (buf_) SassList(std::move(v)); }
    Value(SassMap v) : kind_(ValueKind::Map) { new (buf_) SassMap(std::move(v)); }
    Value(Boolean v) : kind_(ValueKind::Boolean) { new (buf_) Boolean(v); }
    Value(Null) noexcept : kind_(ValueKind::Null) {}
    Value(SlashNumber v) : kind_(ValueKind::SlashNumber) {
        new (buf_) Rc<Boxed<SlashNumber>>(boxed(std::move(v)));
    }
    Value(Calculation v) : kind_(ValueKind::Calculation) {
        new (buf_) Rc<Boxed<Calculation>>(boxed(std::move(v)));
    }
    Value(FunctionRef v) : kind_(ValueKind::FunctionRef) {
        new (buf_) Rc<Boxed<FunctionRef>>(boxed(std::move(v)));
    }
    Value(MixinRef v) : kind_(ValueKind::MixinRef) { new (buf_) MixinRef(std::move(v)); }
    Value(ModuleRef v) : kind_(ValueKind::ModuleRef) { new (buf_) ModuleRef(std::move(v)); }

    // Numbers and strings, the most common kinds, are copied and released in place.
    Value(const Value& other) : kind_(other.kind_) {
        if (kind_ == ValueKind::Number)
            copy_as<Number>(other);
        else if (kind_ == ValueKind::String)
            copy_as<SassString>(other);
        else
            copy_from(other);
    }
    Value(Value&& other) noexcept : kind_(other.kind_) {
        std::memcpy(buf_, other.buf_, sizeof buf_);
        other.kind_ = ValueKind::Null;
    }
    Value& operator=(const Value& other) {
        if (this != &other) {
            Value copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            destroy();
            kind_ = other.kind_;
            std::memcpy(buf_, other.buf_, sizeof buf_);
            other.kind_ = ValueKind::Null;
        }
        return *this;
    }
    ~Value() { destroy(); }

    ValueKind kind() const { return kind_; }
    template <class T>
    const T* as() const {
        if (kind_ != kind_of<T>()) return nullptr;
        if constexpr (is_boxed<T>())
            return &(*reinterpret_cast<const Rc<Boxed<T>>*>(buf_))->value;
        else
            return reinterpret_cast<const T*>(buf_);
    }
    template <class T>
    const T& get() const {
        const T* p = as<T>();
        if (!p) bad_access();
        return *p;
    }
    bool is_null() const { return kind_ == ValueKind::Null; }

  private:
    // The texts of calculations and slash-separated numbers are held with their values.
    static size_t boxed_text_bytes(const Calculation& c) { return operand_text_bytes(c.operand); }
    static size_t boxed_text_bytes(const SlashNumber& n) { return n.text.capacity(); }
    template <class T>
    static size_t boxed_text_bytes(const T&) {
        return 0;
    }
    template <class T>
    struct Boxed final : util::KeptBlock {
        explicit Boxed(T v) : value(std::move(v)), held_texts(boxed_text_bytes(value)) {
            util::held::add(held_texts);
        }
        ~Boxed() override { util::held::remove(held_texts); }
        T value;
        size_t held_texts;
    };
    template <class T>
    static Rc<Boxed<T>> boxed(T v) {
        return Rc<Boxed<T>>::make(std::move(v));
    }
    template <class T>
    static constexpr bool is_boxed() {
        return std::is_same_v<T, Color> || std::is_same_v<T, SlashNumber> ||
               std::is_same_v<T, Calculation> || std::is_same_v<T, FunctionRef>;
    }
    template <class T>
    static constexpr ValueKind kind_of() {
        if constexpr (std::is_same_v<T, Number>)
            return ValueKind::Number;
        else if constexpr (std::is_same_v<T, Color>)
            return ValueKind::Color;
        else if constexpr (std::is_same_v<T, SassString>)
            return ValueKind::String;
        else if constexpr (std::is_same_v<T, SassList>)
            return ValueKind::List;
        else if constexpr (std::is_same_v<T, SassMap>)
            return ValueKind::Map;
        else if constexpr (std::is_same_v<T, Boolean>)
            return ValueKind::Boolean;
        else if constexpr (std::is_same_v<T, Null>)
            return ValueKind::Null;
        else if constexpr (std::is_same_v<T, SlashNumber>)
            return ValueKind::SlashNumber;
        else if constexpr (std::is_same_v<T, Calculation>)
            return ValueKind::Calculation;
        else if constexpr (std::is_same_v<T, FunctionRef>)
            return ValueKind::FunctionRef;
        else if constexpr (std::is_same_v<T, MixinRef>)
            return ValueKind::MixinRef;
        else {
            static_assert(std::is_same_v<T, ModuleRef>, "not a value kind");
            return ValueKind::ModuleRef;
        }
    }
    template <class T>
    void copy_as(const Value& other) {
        new (buf_) T(*reinterpret_cast<const T*>(other.buf_));
    }
    template <class T>
    void destroy_as() {
        reinterpret_cast<T*>(buf_)->~T();
    }
    void copy_from(const Value& other);
    void destroy() noexcept {
        if (kind_ == ValueKind::Null || kind_ == ValueKind::Boolean) return;
        if (kind_ == ValueKind::Number)
            destroy_as<Number>();
        else if (kind_ == ValueKind::String)
            destroy_as<SassString>();
        else
            destroy_slow();
    }
    void destroy_slow() noexcept;
    [[noreturn]] static void bad_access();

    alignas(8) unsigned char buf_[24] = {};
    ValueKind kind_;
};

// Construction helpers.
Value make_string(std::string_view text, bool quoted);
// The same, keeping the text's own storage.
Value make_string(std::string&& text, bool quoted);
inline Value make_string(const char* text, bool quoted) {
    return make_string(std::string_view(text), quoted);
}
inline Value make_bool(bool b) {
    return Boolean{b};
}
inline Value null_value() {
    return Value();
}
Value make_list(std::vector<Value> elements, ListSeparator separator, bool bracketed = false);
Value make_map(std::vector<ValuePair> entries);
SharedValues share_values(std::vector<Value> values);

// `util::alloc_shared_values`: a shared array with room for n values; n above 2^57 − 1 is a
// capacity overflow (an internal fault).
SharedValues alloc_shared_values(size_t n);

// Numbers.
Number number_with_unit(std::string_view unit, double value);
Number number_from_unit_lists(std::vector<SharedString> numerators,
                              std::vector<SharedString> denominators, double value);
std::string_view first_unit(const UnitSet& units);
// None when the product's or quotient's units would pass `kUnitLimit`.
std::optional<Number> multiply_numbers(const Number& left, const Number& right);
std::optional<Number> divide_numbers(const Number& left, const Number& right);

inline ValueArray::~ValueArray() = default;
inline MapEntries::~MapEntries() = default;

// Copies (shared parts by reference).
inline Value clone_value(const Value& v) {
    return v;
}
Color clone_color(const Color& c);

// Maps.
std::vector<ValuePair>& map_entries_make_mut(SassMap& map);
void map_set(SassMap& map, Value key, Value value);
SassMap map_from_entries(std::vector<ValuePair> entries);
const Value* map_get(const SassMap& map, const Value& key);
Value share_value_pair(const ValuePair& entry);

// Equality.
bool equals(const Value& a, const Value& b);
bool structurally_equal(const Value& a, const Value& b);
bool fuzzy_equals(double a, double b);
bool numbers_equal(const Number& a, const Number& b);
bool colors_equal(const Color& a, const Color& b);
bool map_entries_equal(const SassMap& right, const ValuePair& left_entry);
// The first entry whose key equals `key` has a value equal to `value`.
bool map_has_equal_entry(const SassMap& map, const Value& key, const Value& value);
bool calculation_args_equal(const CalcOperand& a, const CalcOperand& b);
bool units_equal(const UnitSet& a, const UnitSet& b);
bool named_value_lists_equal(std::span<const ValuePair> a, std::span<const ValuePair> b);

// A SlashNumber seen as the number it holds.
Number slash_as_number(const SlashNumber& s);

}  // namespace lirra::value
