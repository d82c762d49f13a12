// The list and map libraries: how any value reads as a list, the index and separator arguments,
// the map argument readers, merging, setting and removing along key paths, and the bodies of the
// list and map stages.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtins/library.h"

namespace lirra::builtins::list {

// Any value seen as a list: a list's own elements, a map's pairs as two-element space lists,
// any other value alone. The items may point at the value itself: a view lives no longer than it.
struct ListView {
    std::vector<value::Value> made;  // holds a map's pairs
    std::span<const value::Value> items;
    value::ListSeparator separator = value::ListSeparator::Space;
};
ListView as_list(const value::Value& v);

// `$n` as a 0-based position in a list of `length` elements.
Result<size_t> index_arg(Positional positional, Named named, size_t length, SourceSpan span);

enum class SeparatorChoice { Space, Comma, Slash, Auto };
Result<SeparatorChoice> separator_arg(const value::Value& v, SourceSpan span);
value::ListSeparator auto_separator(const value::Value& first, const value::Value& second);

std::optional<Result<value::Value>> list_body(std::string_view name, Positional positional,
                                              Named named, SourceSpan span);

}  // namespace lirra::builtins::list

namespace lirra::builtins::map {

Result<value::SassMap> map_arg(const value::Value& v, std::string_view parameter, SourceSpan span);
Result<std::span<const value::ValuePair>> map_entries_arg(const value::Value& v,
                                                          std::string_view function,
                                                          SourceSpan span);

value::SassMap merge_maps(const value::SassMap& map1, const value::SassMap& map2);
value::SassMap deep_merge_maps(const value::SassMap& map1, const value::SassMap& map2);
// The new value under the last key, given the value found there (or none).
using Leaf = std::function<value::Value(const value::Value* found)>;
value::SassMap set_at_path(const value::SassMap& map, std::span<const value::Value> keys,
                           const Leaf& leaf);
value::SassMap deep_remove(const value::SassMap& map, std::span<const value::Value> path,
                           const value::Value& key);

// map.merge / map-merge (deep off) and map.deep-merge (deep on).
Result<value::Value> merge(Positional positional, Named named, bool deep, SourceSpan span);
// The value at the key path, or none when nothing is there.
Result<const value::Value*> lookup_path(Positional positional, Named named,
                                        std::string_view function, SourceSpan span);
value::Value comma_list(std::vector<value::Value> values);

// map.set and map.deep-remove once the module dispatcher has bound their arguments.
Result<value::Value> set(const value::Value& map, std::span<const value::Value> keys,
                         const value::Value& new_value, SourceSpan span);
Result<value::Value> remove_at_path(const value::Value& map, std::span<const value::Value> path,
                                    const value::Value& key, SourceSpan span);

std::optional<Result<value::Value>> map_body(std::string_view name, Positional positional,
                                             Named named, SourceSpan span);

}  // namespace lirra::builtins::map
