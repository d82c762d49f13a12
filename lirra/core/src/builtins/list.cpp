/*
 * Reads Sass values as lists and builds new lists from them. list_body takes a built-in's name,
 * checks the positional count for the names in its table and hands the call to one body, or
 * answers none for a name it does not know. The bodies see a list, a map or a lone value through
 * as_list, which gives one span of elements and a separator. Results are made afresh with
 * make_list, so separator and brackets have to be carried over from the input by hand. join and
 * zip check the element limit before they allocate.
 */
#include <algorithm>
#include <cmath>

#include "builtins/collections.h"
#include "util/limits.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins::list {
namespace {

using value::ListSeparator;
using value::Value;
using value::ValueKind;

// In these tables a name's position is the index passed to the argument readers: index 1 of kListN
// is both the second positional and the keyword $n. Reordering a table changes which argument a
// body reads.
constexpr std::string_view kList[] = {"list"};
constexpr std::string_view kListN[] = {"list", "n"};
constexpr std::string_view kSetNth[] = {"list", "n", "value"};
constexpr std::string_view kIndex[] = {"list", "value"};
constexpr std::string_view kAppend[] = {"list", "val", "separator"};
constexpr std::string_view kJoin[] = {"list1", "list2", "separator", "bracketed"};

CompileError fail(const std::string& message, SourceSpan span) {
    return diag::error_at(message, span);
}

// Maps and lone values count as unbracketed, so a result built from one gets no brackets unless
// the caller asks for them.
bool is_bracketed_list(const Value& v) {
    const auto* l = v.as<value::SassList>();
    return l && l->bracketed;
}

Value pair_list(const value::ValuePair& p) {
    return value::make_list({p.first, p.second}, ListSeparator::Space);
}

// An undecided separator has no name of its own and is shown as "space", together with the real
// space separator.
const char* separator_name(ListSeparator s) {
    switch (s) {
        case ListSeparator::Comma:
            return "comma";
        case ListSeparator::Slash:
            return "slash";
        default:
            return "space";
    }
}

// Auto has no separator of its own and would come out as Space here, so append and join test for
// Auto first and then keep the separator they worked out themselves.
ListSeparator chosen(SeparatorChoice c) {
    switch (c) {
        case SeparatorChoice::Comma:
            return ListSeparator::Comma;
        case SeparatorChoice::Slash:
            return ListSeparator::Slash;
        default:
            return ListSeparator::Space;
    }
}

// The separator append gives when none (or auto) is asked for.
ListSeparator own_separator(const Value& v) {
    // A list of undecided separator counts as space-separated here, whereas as_list passes
    // Undecided through. An empty map falls past the next test to Space, while a map with entries
    // reads as a comma list of pairs.
    if (const auto* l = v.as<value::SassList>())
        return l->separator == ListSeparator::Undecided ? ListSeparator::Space : l->separator;
    if (const auto* m = v.as<value::SassMap>(); m && m->size() > 0) return ListSeparator::Comma;
    return ListSeparator::Space;
}

// Serves nth and set-nth, which share their first two parameters. The index is checked before
// $value is looked up, so with both wrong the index error is the one reported.
Result<Value> nth_or_set(bool set, Positional positional, Named named, SourceSpan span) {
    std::span<const std::string_view> params = set ? std::span<const std::string_view>(kSetNth)
                                                   : std::span<const std::string_view>(kListN);
    Result<const Value*> list = required_argument(params, positional, named, 0, span);
    if (!list) return std::move(list).error();
    ListView view = as_list(*list.value());
    Result<size_t> at = index_arg(positional, named, view.items.size(), span);
    if (!at) return std::move(at).error();
    if (!set) return view.items[at.value()];
    Result<const Value*> replacement = required_argument(params, positional, named, 2, span);
    if (!replacement) return std::move(replacement).error();
    // The view only refers to its elements, so they are copied before one is replaced. The index
    // is already within the range, and the result keeps the view's separator, even an undecided
    // one, as well as the brackets.
    std::vector<Value> items(view.items.begin(), view.items.end());
    items[at.value()] = *replacement.value();
    return value::make_list(std::move(items), view.separator, is_bracketed_list(*list.value()));
}

// Finds the first element equal to $value and gives its position counted from 1, or null when
// there is none: looking for 20 in 10 20 30 stops at i = 1 and returns 2.
Result<Value> index(Positional positional, Named named, SourceSpan span) {
    Result<const Value*> list = required_argument(kIndex, positional, named, 0, span);
    if (!list) return std::move(list).error();
    ListView view = as_list(*list.value());
    // Exactly two positionals is the only case to test, since list_body has refused more than two;
    // with fewer, $value can only come as a keyword.
    const Value* wanted = positional.size() == 2 ? &positional[1] : nullptr;
    if (!wanted)
        for (const NamedValue& n : named)
            if (n.first == "value") {
                wanted = &n.second;
                break;
            }
    if (!wanted) return fail("Missing argument $value.", span);
    for (size_t i = 0; i < view.items.size(); ++i)
        if (value::equals(view.items[i], *wanted))
            return Value(value::Number{{}, static_cast<double>(i + 1)});
    return value::null_value();
}

// Adds $val as one element even when it is a list itself: appending (c, d) to (a, b) gives three
// elements, the last of them a list. Brackets follow $list.
Result<Value> append(Positional positional, Named named, SourceSpan span) {
    Result<const Value*> list = required_argument(kAppend, positional, named, 0, span);
    if (!list) return std::move(list).error();
    Result<const Value*> val = required_argument(kAppend, positional, named, 1, span);
    if (!val) return std::move(val).error();
    ListView view = as_list(*list.value());
    ListSeparator separator = own_separator(*list.value());
    // A missing separator and an explicit auto end the same way, with the list's own separator
    // kept.
    if (const Value* s = argument_by_index(kAppend, positional, named, 2)) {
        Result<SeparatorChoice> c = separator_arg(*s, span);
        if (!c) return std::move(c).error();
        if (c.value() != SeparatorChoice::Auto) separator = chosen(c.value());
    }
    std::vector<Value> items;
    // Reserving one place more than the view holds lets the push_back below run without a second
    // allocation, as assign keeps the capacity.
    items.reserve(view.items.size() + 1);
    items.assign(view.items.begin(), view.items.end());
    items.push_back(*val.value());
    return value::make_list(std::move(items), separator, is_bracketed_list(*list.value()));
}

Result<Value> join(Positional positional, Named named, SourceSpan span) {
    Result<const Value*> first = required_argument(kJoin, positional, named, 0, span);
    if (!first) return std::move(first).error();
    ListView a = as_list(*first.value());
    Result<const Value*> second = required_argument(kJoin, positional, named, 1, span);
    if (!second) return std::move(second).error();
    ListView b = as_list(*second.value());
    // Both inputs count here, unlike in append: joining the lone value a to (b, c) gives a comma
    // list, because a has no separator to offer and the second list does.
    ListSeparator separator = auto_separator(*first.value(), *second.value());
    if (const Value* s = argument_by_index(kJoin, positional, named, 2)) {
        Result<SeparatorChoice> c = separator_arg(*s, span);
        if (!c) return std::move(c).error();
        if (c.value() != SeparatorChoice::Auto) separator = chosen(c.value());
    }
    bool bracketed = is_bracketed_list(*first.value());
    if (const Value* br = argument_by_index(kJoin, positional, named, 3)) {
        // Only an unquoted auto means "as the first list". Null and false give no brackets, and
        // any other value gives them, including 0 and a quoted "auto".
        const auto* str = br->as<value::SassString>();
        if (str && !str->quoted && str->text.view() == "auto")
            bracketed = is_bracketed_list(*first.value());
        else if (br->is_null())
            bracketed = false;
        else if (const auto* b = br->as<value::Boolean>())
            bracketed = b->value;
        else
            bracketed = true;
    }
    // Refused before it is built: joining a list to itself passes the bound by as much.
    if (a.items.size() + b.items.size() > kElementLimit)
        return diag::error_at(kElementLimitMessage, span);
    std::vector<Value> items;
    items.reserve(a.items.size() + b.items.size());
    items.assign(a.items.begin(), a.items.end());
    items.insert(items.end(), b.items.begin(), b.items.end());
    return value::make_list(std::move(items), separator, bracketed);
}

// Row i takes element i of every list and the shortest list sets the row count: lists of 3 and 2
// elements give 2 rows, and the third element is dropped.
Result<Value> zip(Positional positional, SourceSpan span) {
    std::vector<ListView> views;
    views.reserve(positional.size());
    // Starting from the largest size lets the first list set the minimum. Without arguments
    // nothing would lower it, so the count is 0 then and the result is an empty comma list.
    size_t n = positional.empty() ? 0 : SIZE_MAX;
    for (const Value& v : positional) {
        views.push_back(as_list(v));
        n = std::min(n, views.back().items.size());
    }
    // Refused before it is built: each row takes an element of every list.
    if (n != 0 && views.size() + 1 > kElementLimit / n)
        return diag::error_at(kElementLimitMessage, span);
    std::vector<Value> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Value> row;
        row.reserve(views.size());
        for (const ListView& view : views) row.push_back(view.items[i]);
        rows.push_back(value::make_list(std::move(row), ListSeparator::Space));
    }
    return value::make_list(std::move(rows), ListSeparator::Comma);
}

}  // namespace

// The view borrows: for a lone value its span points at v itself, so v has to outlive the view.
// Null is a lone value too and reads as one element.
ListView as_list(const Value& v) {
    ListView view;
    if (const auto* l = v.as<value::SassList>()) {
        view.items = l->items();
        view.separator = l->separator;
        return view;
    }
    if (const auto* m = v.as<value::SassMap>()) {
        // A map holds no ready-made list elements, so its pairs are built into the view's own
        // storage. The span is set only after the last push_back, when the buffer can no longer
        // move.
        view.made.reserve(m->size());
        for (const value::ValuePair& p : m->pairs()) view.made.push_back(pair_list(p));
        view.separator = ListSeparator::Comma;
        view.items = view.made;
        return view;
    }
    // A lone value is its own one-element list: no copy needed.
    view.items = std::span<const Value>(&v, 1);
    view.separator = ListSeparator::Space;
    return view;
}

// Turns the 1-based $n into a 0-based offset below length, counting from the end when negative.
// For an empty list every index fails. Only the numeric value is read, so a unit on $n makes no
// difference.
Result<size_t> index_arg(Positional positional, Named named, size_t length, SourceSpan span) {
    Result<const Value*> got = required_argument(kListN, positional, named, 1, span);
    if (!got) return std::move(got).error();
    const auto* n = got.value()->as<value::Number>();
    if (!n) return argument_type_error("n", *got.value(), "number", span);
    const double x = n->value;
    // Infinity is refused here as well: infinity minus its truncation is NaN, which differs from
    // 0. Past this line x is a whole number.
    if (std::isnan(x) || x - std::trunc(x) != 0)
        return fail("$n: " + value::number_text(false, x) + " is not an int.", span);
    if (x == 0) return fail("$n: List index may not be 0.", span);
    const double magnitude = std::fabs(x);
    if (magnitude > static_cast<double>(length))
        return fail("$n: Invalid index " + value::number_text(false, x) + " for a list with " +
                        std::to_string(length) + (length == 1 ? " element." : " elements."),
                    span);
    const size_t i = static_cast<size_t>(magnitude);
    // With length 3, $n = 1 gives 0, -1 gives 3 - 1 = 2 and -3 gives 0. The magnitude check above
    // keeps the subtraction from going below zero.
    return x > 0 ? i - 1 : length - i;
}

// Compares the text alone, so quoted and unquoted spellings both pass; letter case has to match.
Result<SeparatorChoice> separator_arg(const Value& v, SourceSpan span) {
    if (const auto* s = v.as<value::SassString>()) {
        std::string_view t = s->text.view();
        if (t == "space") return SeparatorChoice::Space;
        if (t == "comma") return SeparatorChoice::Comma;
        if (t == "slash") return SeparatorChoice::Slash;
        if (t == "auto") return SeparatorChoice::Auto;
    }
    return fail("$separator: Must be \"space\", \"comma\", \"slash\", or \"auto\".", span);
}

// The first value that has a separator decides. Lone values, empty maps and undecided lists are
// passed over, and Space is left when neither value decides.
ListSeparator auto_separator(const Value& first, const Value& second) {
    for (const Value* v : {&first, &second}) {
        if (const auto* m = v->as<value::SassMap>(); m && m->size() > 0)
            return ListSeparator::Comma;
        if (const auto* l = v->as<value::SassList>(); l && l->separator != ListSeparator::Undecided)
            return l->separator;
    }
    return ListSeparator::Space;
}

std::optional<Result<Value>> list_body(std::string_view name, Positional positional, Named named,
                                       SourceSpan span) {
    struct Arity {
        std::string_view name;
        size_t max;
    };
    // zip is absent because it takes any number of lists.
    static constexpr Arity kArity[] = {{"length", 1},  {"is-bracketed", 1}, {"list-separator", 1},
                                       {"nth", 2},     {"index", 2},        {"append", 3},
                                       {"set-nth", 3}, {"join", 4}};
    // The count first: most calls are within every limit, and then no name is compared.
    for (const Arity& a : kArity)
        if (positional.size() > a.max && a.name == name)
            return Result<Value>(
                fail(arity_message(a.max, positional.size(), !named.empty()), span));
    if (name == "length" || name == "is-bracketed" || name == "list-separator") {
        Result<const Value*> list = required_argument(kList, positional, named, 0, span);
        if (!list) return Result<Value>(std::move(list).error());
        const Value& v = *list.value();
        if (name == "is-bracketed") return Result<Value>(value::make_bool(is_bracketed_list(v)));
        if (name == "list-separator")
            return Result<Value>(value::make_string(separator_name(own_separator(v)), false));
        // Counts a map's entries directly instead of going through as_list, which would build a
        // pair for each one. Whatever is neither list nor map has length 1.
        const auto* l = v.as<value::SassList>();
        const size_t n = l                            ? l->size()
                         : v.kind() == ValueKind::Map ? v.get<value::SassMap>().size()
                                                      : 1;
        return Result<Value>(Value(value::Number{{}, static_cast<double>(n)}));
    }
    if (name == "nth") return nth_or_set(false, positional, named, span);
    if (name == "set-nth") return nth_or_set(true, positional, named, span);
    if (name == "index") return index(positional, named, span);
    if (name == "append") return append(positional, named, span);
    if (name == "join") return join(positional, named, span);
    if (name == "zip") return zip(positional, span);
    // No error: none tells the caller that this stage does not handle the name.
    return std::nullopt;
}

}  // namespace lirra::builtins::list
