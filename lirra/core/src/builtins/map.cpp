/*
 * Looks up, merges and edits Sass maps, with an empty list accepted wherever a map is expected.
 * map_body picks the operation by name; nested lookups, sets, merges and removals work along a
 * path of keys. An edit fills a local map or entry list and returns it, so a nested change
 * rebuilds each map on the path. The recursive helpers cannot report an error themselves: at the
 * stack limit they return early with an incomplete map, and their result has to go through guarded
 * before it becomes a value.
 */
#include <cmath>

#include "arena/arena.h"
#include "builtins/collections.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins::map {
namespace {

using value::SassMap;
using value::Value;
using value::ValuePair;

constexpr std::string_view kMap[] = {"map"};

CompileError fail(const std::string& message, SourceSpan span) {
    return diag::error_at(message, span);
}

// Sass writes the empty map and the empty list alike, as (), so an empty list has to pass as a
// map.
bool is_empty_list(const Value& v) {
    const auto* l = v.as<value::SassList>();
    return l && l->size() == 0;
}

// A map, or an empty list read as an empty map.
std::optional<SassMap> as_map(const Value& v) {
    if (const auto* m = v.as<SassMap>()) return *m;
    if (is_empty_list(v)) return SassMap{};
    return std::nullopt;
}

const Value* named_argument(Named named, std::string_view name) {
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

// A recursive map operation gave up at the stack budget: the map it returned is only partly
// built, so the compile fails instead of going on with it.
Result<Value> guarded(SassMap m, SourceSpan span) {
    if (arena::overflowed()) return fail(std::string(kStackOverflowMessage), span);
    return Value(std::move(m));
}

// An entry handed out as a list element is a two-element space list of key and value.
Value pair_list(const ValuePair& p) {
    return value::make_list({p.first, p.second}, value::ListSeparator::Space);
}

// Gives entry $n of a map as a key and value pair, under the same index rules as for lists. An
// empty list passes as a map with no entries, so every index into it fails.
Result<Value> nth(Positional positional, Named named, SourceSpan span) {
    const Value* list = positional.empty() ? named_argument(named, "list") : &positional[0];
    if (!list) return fail("Missing argument $list.", span);
    Result<std::span<const ValuePair>> pairs = map_entries_arg(*list, "nth", span);
    if (!pairs) return std::move(pairs).error();
    const Value* n = positional.size() >= 2 ? &positional[1] : named_argument(named, "n");
    if (!n) return fail("Missing argument $n.", span);
    const auto* num = n->as<value::Number>();
    if (!num) return argument_type_error("n", *n, "number", span);
    const double x = num->value;
    if (std::isnan(x) || x - std::trunc(x) != 0)
        return fail("$n: " + value::number_text(false, x) + " is not an int.", span);
    if (x == 0) return fail("$n: List index may not be 0.", span);
    const size_t c = pairs.value().size();
    if (std::fabs(x) > static_cast<double>(c))
        return fail("$n: Invalid index " + value::number_text(false, x) + " for a list with " +
                        std::to_string(c) + (c == 1 ? " element." : " elements."),
                    span);
    const size_t i = static_cast<size_t>(std::fabs(x));
    // With 3 entries, $n = 2 reads offset 1 and $n = -1 reads offset 3 - 1 = 2. The range check
    // above keeps both forms inside the span.
    return pair_list(pairs.value()[x > 0 ? i - 1 : c - i]);
}

// Both results follow the map's entry order, so element i of the keys belongs to element i of the
// values. The flag also picks the function name shown in the error.
Result<Value> keys_or_values(bool keys, Positional positional, Named named, SourceSpan span) {
    if (positional.size() > 1)
        return fail(arity_message(1, positional.size(), !named.empty()), span);
    Result<const Value*> map = required_argument(kMap, positional, named, 0, span);
    if (!map) return std::move(map).error();
    Result<std::span<const ValuePair>> pairs =
        map_entries_arg(*map.value(), keys ? "map-keys" : "map-values", span);
    if (!pairs) return std::move(pairs).error();
    std::vector<Value> out;
    out.reserve(pairs.value().size());
    for (const ValuePair& p : pairs.value()) out.push_back(keys ? p.first : p.second);
    return comma_list(std::move(out));
}

// Keys are all positionals after the map, plus $key when it is given by name. Keys the map does
// not have are ignored: removing a, c and z from (a: 1, b: 2, c: 3) leaves (b: 2).
Result<Value> remove(Positional positional, Named named, SourceSpan span) {
    const Value* map = positional.empty() ? named_argument(named, "map") : &positional[0];
    if (!map) return fail("Missing argument $map.", span);
    Result<SassMap> m = map_arg(*map, "map", span);
    if (!m) return std::move(m).error();
    std::vector<const Value*> keys;
    for (size_t i = 1; i < positional.size(); ++i) keys.push_back(&positional[i]);
    if (const Value* k = named_argument(named, "key")) keys.push_back(k);
    // Without keys the map comes back as it is, except that an empty list has already become an
    // empty map.
    if (keys.empty()) return Value(std::move(m).value());
    std::vector<ValuePair> kept;
    for (const ValuePair& p : m.value().pairs()) {
        bool drop = false;
        // Once one key has matched, the short-circuit skips the comparison with the remaining
        // keys.
        for (const Value* k : keys) drop = drop || value::equals(p.first, *k);
        if (!drop) kept.push_back(p);
    }
    return Value(value::map_from_entries(std::move(kept)));
}

}  // namespace

// Unlike map_entries_arg, this yields a map to work on and names the parameter in its error.
Result<SassMap> map_arg(const Value& v, std::string_view parameter, SourceSpan span) {
    if (std::optional<SassMap> m = as_map(v)) return std::move(*m);
    return argument_type_error(parameter, v, "map", span);
}

// For callers that only read. The span does not own its entries, so v has to stay alive while it
// is used. The error names the Sass function, which is why callers pass that name along.
Result<std::span<const ValuePair>> map_entries_arg(const Value& v, std::string_view function,
                                                   SourceSpan span) {
    if (const auto* m = v.as<SassMap>()) return m->pairs();
    if (is_empty_list(v)) return std::span<const ValuePair>();
    return fail("$map: " + value::inspect_for_message(v) + " is not a map for `" +
                    std::string(function) + "`.",
                span);
}

// Merges one level only: where both maps have a key, the value of map2 replaces the old one whole,
// even if both values are maps.
SassMap merge_maps(const SassMap& map1, const SassMap& map2) {
    SassMap out = map1;
    for (const ValuePair& p : map2.pairs()) value::map_set(out, p.first, p.second);
    return out;
}

// Merges (a: (x: 1, y: 2)) with (a: (y: 3, z: 4)) into (a: (x: 1, y: 3, z: 4)). It goes deeper
// only where both values read as maps; otherwise the value of map2 wins.
SassMap deep_merge_maps(const SassMap& map1, const SassMap& map2) {
    // Ends the recursion at the stack limit with the merge incomplete; the caller learns of it
    // only through guarded.
    if (util::stack_limit_reached()) return map1;
    if (map2.size() == 0) return map1;
    if (map1.size() == 0) return map2;
    SassMap out = map1;
    for (const ValuePair& p : map2.pairs()) {
        std::optional<SassMap> old;
        // The old value is taken out as a map of its own here, since the pointer into out may not
        // be valid once map_set has changed out.
        if (const Value* current = value::map_get(out, p.first)) old = as_map(*current);
        Value replacement = p.second;
        // An empty list in map2 counts as an empty map, so it leaves an existing nested map as it
        // was instead of replacing it.
        if (old)
            if (std::optional<SassMap> incoming = as_map(p.second))
                replacement = Value(deep_merge_maps(*old, *incoming));
        value::map_set(out, p.first, std::move(replacement));
    }
    return out;
}

// Each call handles one key and recurses for the rest; at the last key, leaf gets the current
// value, or null when the key is missing, and returns the new one. Setting a, b, c in an empty map
// gives (a: (b: (c: value))). With no keys the map is returned and leaf is never called.
SassMap set_at_path(const SassMap& map, std::span<const Value> keys, const Leaf& leaf) {
    if (util::stack_limit_reached() || keys.empty()) return map;
    const Value* found = value::map_get(map, keys[0]);
    Value replacement;
    if (keys.size() == 1) {
        replacement = leaf(found);
    } else {
        // A missing key or a value that is not a map starts from an empty map, so a plain value in
        // the middle of the path is overwritten.
        SassMap nested;
        if (found)
            if (const auto* m = found->as<SassMap>()) nested = *m;
        replacement = Value(set_at_path(nested, keys.subspan(1), leaf));
    }
    SassMap out = map;
    value::map_set(out, keys[0], std::move(replacement));
    return out;
}

// Follows path to the map that holds key and removes it there: path a and key b turn (a: (b: 1, c:
// 2)) into (a: (c: 2)).
SassMap deep_remove(const SassMap& map, std::span<const Value> path, const Value& key) {
    if (util::stack_limit_reached()) return map;
    if (path.empty()) {
        std::vector<ValuePair> kept;
        bool removed = false;
        for (const ValuePair& p : map.pairs()) {
            // Keys are unique within a map, so after the first match the others are kept without
            // being compared.
            if (!removed && value::equals(p.first, key)) {
                removed = true;
                continue;
            }
            kept.push_back(p);
        }
        if (!removed) return map;
        return value::map_from_entries(std::move(kept));
    }
    const Value* found = value::map_get(map, path[0]);
    const auto* nested = found ? found->as<SassMap>() : nullptr;
    // A path that breaks off leaves the map unchanged; no nested maps are created, in contrast to
    // set_at_path.
    if (!nested) return map;
    SassMap out = map;
    value::map_set(out, path[0], Value(deep_remove(*nested, path.subspan(1), key)));
    return out;
}

// Two positionals are merged directly. With more, the ones between the first and the last are a
// path to the nested map in which the last one is merged.
Result<Value> merge(Positional positional, Named named, bool deep, SourceSpan span) {
    const Value* first = positional.empty() ? named_argument(named, "map1") : &positional[0];
    if (!first) return fail("Missing argument $map1.", span);
    Result<SassMap> map1 = map_arg(*first, "map1", span);
    if (!map1) return std::move(map1).error();
    const Value* second =
        positional.size() >= 2 ? &positional.back() : named_argument(named, "map2");
    if (!second) return fail("Missing argument $map2.", span);
    Result<SassMap> map2 = map_arg(*second, "map2", span);
    if (!map2) return std::move(map2).error();
    auto combine = [&](const SassMap& a, const SassMap& b) {
        return deep ? deep_merge_maps(a, b) : merge_maps(a, b);
    };
    if (positional.size() <= 2) return guarded(combine(map1.value(), map2.value()), span);
    const SassMap& incoming = map2.value();
    // The value at the end of the path is merged into if it reads as a map; otherwise the merge
    // starts from an empty map, which replaces it.
    Leaf leaf = [&](const Value* found) {
        std::optional<SassMap> existing;
        if (found) existing = as_map(*found);
        return Value(combine(existing ? *existing : SassMap{}, incoming));
    };
    // For map1, k1, k2, map2 the size is 4, so the path is the 2 arguments from index 1.
    return guarded(set_at_path(map1.value(), positional.subspan(1, positional.size() - 2), leaf),
                   span);
}

// Has three outcomes: an error for bad arguments, a null pointer when the path leads nowhere, and
// otherwise a pointer to the value found, which is borrowed from the argument.
Result<const Value*> lookup_path(Positional positional, Named named, std::string_view function,
                                 SourceSpan span) {
    const Value* map = positional.empty() ? named_argument(named, "map") : &positional[0];
    if (!map) return fail("Missing argument $map.", span);
    Result<std::span<const ValuePair>> pairs = map_entries_arg(*map, function, span);
    if (!pairs) return std::move(pairs).error();
    // The keys are the positionals after the map, or the one named $key.
    std::span<const Value> keys;
    if (positional.size() >= 2) {
        keys = positional.subspan(1);
    } else if (const Value* k = named_argument(named, "key")) {
        keys = std::span<const Value>(k, 1);
    } else {
        return fail("Missing argument $key.", span);
    }
    const Value* current = map;
    for (const Value& key : keys) {
        const auto* m = current->as<SassMap>();
        // Keys are left but there is no map to look in, which counts as not found and not as an
        // error.
        if (!m || m->size() == 0) return static_cast<const Value*>(nullptr);
        current = value::map_get(*m, key);
        if (!current) return static_cast<const Value*>(nullptr);
    }
    return current;
}

Value comma_list(std::vector<Value> values) {
    return value::make_list(std::move(values), value::ListSeparator::Comma);
}

// The leaf ignores the old value, so whatever stood at the path is replaced; with no keys the map
// comes back unchanged.
Result<Value> set(const Value& map, std::span<const Value> keys, const Value& new_value,
                  SourceSpan span) {
    Result<SassMap> m = map_arg(map, "map", span);
    if (!m) return std::move(m).error();
    return guarded(set_at_path(m.value(), keys, [&](const Value*) { return new_value; }), span);
}

Result<Value> remove_at_path(const Value& map, std::span<const Value> path, const Value& key,
                             SourceSpan span) {
    Result<SassMap> m = map_arg(map, "map", span);
    if (!m) return std::move(m).error();
    return guarded(deep_remove(m.value(), path, key), span);
}

// An argument that is no map makes nth and length fail here; none is returned only for a name this
// stage does not know.
std::optional<Result<Value>> map_body(std::string_view name, Positional positional, Named named,
                                      SourceSpan span) {
    if (name == "nth") return nth(positional, named, span);
    if (name == "length") {
        const Value* list = positional.empty() ? named_argument(named, "list") : &positional[0];
        if (!list) return Result<Value>(fail("Missing argument $list.", span));
        Result<std::span<const ValuePair>> pairs = map_entries_arg(*list, "length", span);
        if (!pairs) return Result<Value>(std::move(pairs).error());
        return Result<Value>(Value(value::Number{{}, static_cast<double>(pairs.value().size())}));
    }
    if (name == "map-keys" || name == "map-values")
        return keys_or_values(name == "map-keys", positional, named, span);
    if (name == "map-get" || name == "map-has-key") {
        Result<const Value*> found = lookup_path(positional, named, name, span);
        if (!found) return Result<Value>(std::move(found).error());
        // Tests the pointer and not the value, so for (a: null) the key a is present although
        // map-get returns null for it, just as it does for a missing key.
        if (name == "map-has-key") return Result<Value>(value::make_bool(found.value() != nullptr));
        return Result<Value>(found.value() ? *found.value() : value::null_value());
    }
    if (name == "map-merge") return merge(positional, named, false, span);
    if (name == "map-remove") return remove(positional, named, span);
    return std::nullopt;
}

}  // namespace lirra::builtins::map
