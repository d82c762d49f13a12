/*
 * Holds the out-of-line part of copying and destroying a Value, and the functions that build and
 * read strings, lists, maps, numbers and calculation operands. The header's inline code deals with
 * numbers and strings itself and sends the other kinds to copy_from and destroy_slow, which must
 * agree on the type stored for each kind. Map writes go through map_entries_make_mut, which gives
 * the map entries of its own first. Products and quotients take shortcuts for simple units and
 * otherwise rely on cancel_units.
 */
#include "value/value.h"

#include <cmath>

#include "util/fault.h"
#include "value/units.h"

namespace lirra::value {

ValueArray::ValueArray(std::vector<Value> v) : values(std::move(v)) {}
MapEntries::MapEntries(std::vector<ValuePair> e) : entries(std::move(e)) {}

// The copy constructor has already set `kind_`, and `buf_` must hold no live object, because
// copy_as constructs into it without destroying anything.
void Value::copy_from(const Value& other) {
    switch (kind_) {
        case ValueKind::Number: return copy_as<Number>(other);
        case ValueKind::String: return copy_as<SassString>(other);
        case ValueKind::List: return copy_as<SassList>(other);
        case ValueKind::Map: return copy_as<SassMap>(other);
        case ValueKind::Boolean: return copy_as<Boolean>(other);
        case ValueKind::Null: return;
        case ValueKind::MixinRef: return copy_as<MixinRef>(other);
        case ValueKind::ModuleRef: return copy_as<ModuleRef>(other);
        // The kinds from here on keep only a counted pointer in the buffer, so a copy shares the
        // record. They must match is_boxed in the header.
        case ValueKind::Color: return copy_as<Rc<Boxed<Color>>>(other);
        case ValueKind::SlashNumber: return copy_as<Rc<Boxed<SlashNumber>>>(other);
        case ValueKind::Calculation: return copy_as<Rc<Boxed<Calculation>>>(other);
        case ValueKind::FunctionRef: return copy_as<Rc<Boxed<FunctionRef>>>(other);
    }
}

// Leaves `kind_` as it was, so the caller must overwrite the value or end its life at once; a
// second call would destroy the same object twice.
void Value::destroy_slow() noexcept {
    switch (kind_) {
        case ValueKind::Number: return destroy_as<Number>();
        case ValueKind::String: return destroy_as<SassString>();
        case ValueKind::List: return destroy_as<SassList>();
        case ValueKind::Map: return destroy_as<SassMap>();
        case ValueKind::Boolean:
        case ValueKind::Null: return;
        case ValueKind::MixinRef: return destroy_as<MixinRef>();
        case ValueKind::ModuleRef: return destroy_as<ModuleRef>();
        case ValueKind::Color: return destroy_as<Rc<Boxed<Color>>>();
        case ValueKind::SlashNumber: return destroy_as<Rc<Boxed<SlashNumber>>>();
        case ValueKind::Calculation: return destroy_as<Rc<Boxed<Calculation>>>();
        case ValueKind::FunctionRef: return destroy_as<Rc<Boxed<FunctionRef>>>();
    }
}

// Reached from get() when the kind does not match. It is declared noreturn, so internal_fault must
// not come back.
void Value::bad_access() {
    internal_fault("a value was read as another kind");
}

// A list without an array counts as empty. The span borrows from the shared array and must not
// outlive its last owner.
std::span<const Value> SassList::items() const {
    if (!elements) return {};
    return elements->values;
}
size_t SassList::size() const {
    return elements ? elements->values.size() : 0;
}

std::span<const ValuePair> SassMap::pairs() const {
    if (!entries) return {};
    return entries->entries;
}
size_t SassMap::size() const {
    return entries ? entries->entries.size() : 0;
}

SharedOperand share_operand(CalcOperand operand) {
    return SharedOperand::make(std::move(operand));
}
SharedOperands share_operands(std::vector<CalcOperand> operands) {
    return SharedOperands::make(std::move(operands));
}
// Each side moves into a counted node of its own, since an operand cannot hold another operand
// directly.
CalcOperand calc_operation(CalcOp op, CalcOperand left, CalcOperand right) {
    return CalcOperation{share_operand(std::move(left)), share_operand(std::move(right)), op};
}
CalcOperand calc_function(std::string name, std::vector<CalcOperand> arguments) {
    return CalcFunction{std::move(name), share_operands(std::move(arguments))};
}

Value make_string(std::string_view text, bool quoted) {
    return SassString{SharedString(text), quoted};
}
Value make_string(std::string&& text, bool quoted) {
    return SassString{SharedString(std::move(text)), quoted};
}
// Only room is reserved: the array's size is still 0 and the caller appends. At 32 bytes a value,
// the largest n stays below 2^62 bytes, so the byte count cannot wrap.
SharedValues alloc_shared_values(size_t n) {
    constexpr size_t kMaxElements = (size_t{1} << 57) - 1;
    if (n > kMaxElements) internal_fault("capacity overflow");
    SharedValues array = SharedValues::make();
    array->values.reserve(n);
    return array;
}

SharedValues share_values(std::vector<Value> values) {
    return SharedValues::make(std::move(values));
}

// `keywords` stays unset, so the result is a plain list and not an argument list.
Value make_list(std::vector<Value> elements, ListSeparator separator, bool bracketed) {
    SassList list;
    list.elements = share_values(std::move(elements));
    list.separator = separator;
    list.bracketed = bracketed;
    return list;
}

Value make_map(std::vector<ValuePair> entries) {
    return map_from_entries(std::move(entries));
}

Number number_with_unit(std::string_view unit, double value) {
    Number n;
    n.value = value;
    // Empty text must skip the UnitSet constructor, which would record it as a numerator and make
    // the number count as having units.
    if (!unit.empty()) n.units = UnitSet(SharedString(unit));
    return n;
}

Number number_from_unit_lists(std::vector<SharedString> numerators,
                              std::vector<SharedString> denominators, double value) {
    Number n;
    n.value = value;
    n.units = UnitSet(std::move(numerators), std::move(denominators));
    return n;
}

// Gives an empty view both for a unitless number and for one with denominators only. The view
// borrows from `units`.
std::string_view first_unit(const UnitSet& units) {
    auto nums = units.numerators();
    return nums.empty() ? std::string_view{} : nums.front().view();
}

std::optional<Number> multiply_numbers(const Number& left, const Number& right) {
    double product = left.value * right.value;
    // With one side unitless nothing can cancel, so the other side's units are kept as they are:
    // 4px * 3 = 12px.
    if (right.units.empty()) return Number{left.units, product};
    if (left.units.empty()) return Number{right.units, product};
    return cancel_units(left.units.numerators(), left.units.denominators(),
                        right.units.numerators(), right.units.denominators(), product);
}

std::optional<Number> divide_numbers(const Number& left, const Number& right) {
    double quotient = left.value / right.value;
    if (right.units.empty()) return Number{left.units, quotient};
    // The common case of one identical unit on each side, 6px / 2px = 3, needs no pairing.
    if (left.units.is_single() && right.units.is_single() &&
        left.units.numerators()[0].view() == right.units.numerators()[0].view())
        return Number{UnitSet(), quotient};
    // Dividing turns the right side over, so its denominators are passed as numerators. 1in / 2px
    // starts as 0.5, and in over px makes it 48. A unitless left side comes here too, as its
    // result needs the inverted units.
    return cancel_units(left.units.numerators(), left.units.denominators(),
                        right.units.denominators(), right.units.numerators(), quotient);
}

Color clone_color(const Color& c) {
    return c;
}

// Do not copy the map while the returned reference is in use: the copy would share the entries,
// and later writes would show in both.
std::vector<ValuePair>& map_entries_make_mut(SassMap& map) {
    if (!map.entries) {
        map.entries = SharedEntries::make();
    } else if (!map.entries.unique()) {
        // Someone else sees this map: give this one its own copy of the pairs.
        map.entries = SharedEntries::make(map.entries->entries);
    }
    return map.entries->entries;
}

void map_set(SassMap& map, Value key, Value value) {
    std::vector<ValuePair>& entries = map_entries_make_mut(map);
    for (ValuePair& e : entries) {
        // A key already present keeps its place and its old key object; only the value changes.
        // New keys go to the end, so insertion order holds.
        if (equals(e.first, key)) {
            e.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// Entries are taken as given, without merging equal keys. With duplicates, map_get and map_set
// reach only the first.
SassMap map_from_entries(std::vector<ValuePair> entries) {
    SassMap m;
    m.entries = SharedEntries::make(std::move(entries));
    return m;
}

// The pointer leads into the map's entries, and a later map_set may move them. A key whose value
// is null still gives a non-null pointer.
const Value* map_get(const SassMap& map, const Value& key) {
    for (const ValuePair& e : map.pairs())
        if (equals(e.first, key)) return &e.second;
    return nullptr;
}

// Turns the entry a: 1 into the two-element list a 1.
Value share_value_pair(const ValuePair& entry) {
    return make_list({entry.first, entry.second}, ListSeparator::Space, false);
}

Number slash_as_number(const SlashNumber& s) {
    return Number{s.units, s.value};
}

}  // namespace lirra::value
