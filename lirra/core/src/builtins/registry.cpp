/*
 * Answers which built-in functions and variables exist and how their parameters are laid out.
 * Constant tables, one per module, are the source; the first lookup that needs them turned into
 * hash maps builds a process-wide registry, and the later ones read it. A module name is first
 * turned into an index, which then selects both the member table and the member map. Replacement
 * suggestions for global names take another path, through a table and a probe index computed at
 * compile time, so they never build the registry. Static assertions tie the tables to the limits
 * the lookups rely on.
 */
#include "builtins/registry.h"

#include <array>
#include <cfloat>
#include <mutex>
#include <string>
#include <unordered_map>

#include <algorithm>
#include "util/text.h"

namespace lirra::builtins {
namespace {

// Counted as parameters() splits.
constexpr size_t parameter_count(std::string_view params) {
    // One more than the number of commas, so "list,n,value" gives 3. The empty text has to start
    // from 0, or a member without parameters, such as unique-id, would count one.
    size_t n = params.empty() ? 0 : 1;
    for (const char c : params) n += c == ',';
    return n;
}

// The initializer follows the field order of BuiltinEntry, so a field added or moved there must be
// moved here as well.
constexpr BuiltinEntry E(std::string_view name, std::string_view global, std::string_view params,
                         uint8_t required, bool rest = false, bool keywords = false) {
    // The rest parameter is taken off the count: "map,key,keys..." has n = 3 and non_rest = 2. The
    // test n > 0 keeps a rest entry with empty text from wrapping the unsigned subtraction.
    const size_t n = parameter_count(params);
    return BuiltinEntry{name,     global, params, true, required, rest, keywords,
                        static_cast<uint8_t>(rest && n > 0 ? n - 1 : n)};
}
// Zero for required and non_rest tells nothing about how many arguments such a member takes;
// has_list has to be looked at before either count is used.
constexpr BuiltinEntry NoList(std::string_view name, std::string_view global) {
    return BuiltinEntry{name, global, "", false, 0, false, false, 0};
}

// In each table the columns are member name, global name, parameters, required count, then the
// rest and keyword flags. The required count covers the leading parameters: log has 1 of 2, so its
// base may be left out. An empty global name keeps a row out of the global map, as for div.
constexpr BuiltinEntry kMath[] = {
    E("abs", "abs", "number", 1),
    E("acos", "acos", "number", 1),
    E("asin", "asin", "number", 1),
    E("atan", "atan", "number", 1),
    E("atan2", "atan2", "y,x", 2),
    E("ceil", "ceil", "number", 1),
    E("clamp", "", "min,number,max", 3),
    E("cos", "cos", "number", 1),
    E("compatible", "comparable", "number1,number2", 2),
    E("floor", "floor", "number", 1),
    E("hypot", "hypot", "numbers...", 0, true),
    E("is-unitless", "unitless", "number", 1),
    E("log", "log", "number,base", 1),
    E("max", "", "numbers...", 0, true),
    E("min", "", "numbers...", 0, true),
    E("percentage", "percentage", "number", 1),
    E("pow", "pow", "base,exponent", 2),
    E("random", "random", "limit", 0),
    E("round", "", "number", 1),
    E("sin", "sin", "number", 1),
    E("sqrt", "sqrt", "number", 1),
    E("tan", "tan", "number", 1),
    E("unit", "unit", "number", 1),
    E("div", "", "number1,number2", 2),
};

// The member and its global name often differ, as with adjust and adjust-color, so a global call
// can't be resolved by member name. Rows such as lighten have no global entry here although
// kGlobalNames lists the name.
constexpr BuiltinEntry kColor[] = {
    E("red", "red", "color", 1),
    E("green", "green", "color", 1),
    E("blue", "blue", "color", 1),
    E("mix", "mix", "color1,color2,weight,method", 2),
    E("invert", "invert", "color,weight,space", 1),
    E("hue", "hue", "color", 1),
    E("saturation", "saturation", "color", 1),
    E("lightness", "lightness", "color", 1),
    E("adjust-hue", "", "color,amount", 2),
    E("lighten", "", "color,amount", 2),
    E("darken", "", "color,amount", 2),
    E("saturate", "", "color,amount", 2),
    E("desaturate", "", "color,amount", 2),
    E("grayscale", "grayscale", "color", 1),
    NoList("hwb", ""),
    E("whiteness", "", "color", 1),
    E("blackness", "", "color", 1),
    E("opacify", "", "color,amount", 2),
    E("fade-in", "", "color,amount", 2),
    E("transparentize", "", "color,amount", 2),
    E("fade-out", "", "color,amount", 2),
    NoList("alpha", "alpha"),
    E("opacity", "opacity", "color", 1),
    E("space", "color-space", "color", 1),
    E("to-space", "color-to-space", "color,space", 2),
    E("is-legacy", "color-is-legacy", "color", 1),
    E("is-missing", "color-is-missing", "color,channel", 2),
    E("is-in-gamut", "color-is-in-gamut", "color,space", 1),
    E("to-gamut", "color-to-gamut", "color,space,method", 1),
    E("channel", "color-channel", "color,channel,space", 2),
    E("same", "color-same", "color1,color2", 2),
    E("is-powerless", "color-is-powerless", "color,channel,space", 2),
    E("complement", "complement", "color,space", 1),
    E("adjust", "adjust-color", "color,kwargs...", 1, true, true),
    E("scale", "scale-color", "color,kwargs...", 1, true, true),
    E("change", "change-color", "color,kwargs...", 1, true, true),
    E("ie-hex-str", "ie-hex-str", "color", 1),
};

// Member names need to be unique within one table only: length, index and append also occur in
// other modules, where their global names differ (length here, str-length for strings).
constexpr BuiltinEntry kList[] = {
    E("length", "length", "list", 1),
    E("nth", "nth", "list,n", 2),
    E("set-nth", "set-nth", "list,n,value", 3),
    E("join", "join", "list1,list2,separator,bracketed", 2),
    E("append", "append", "list,val,separator", 2),
    E("zip", "zip", "lists...", 0, true),
    E("index", "index", "list,value", 2),
    E("is-bracketed", "is-bracketed", "list", 1),
    E("separator", "list-separator", "list", 1),
    E("slash", "", "elements...", 0, true),
};

// Required and non_rest may differ even with a rest parameter: remove needs 1 argument but has 2
// named places before keys..., so a call with the map alone still fits its list.
constexpr BuiltinEntry kMap[] = {
    E("get", "map-get", "map,key,keys...", 2, true),
    E("set", "", "map,args...", 1, true, true),
    E("merge", "map-merge", "map1,args...", 1, true, true),
    E("remove", "map-remove", "map,key,keys...", 1, true),
    E("keys", "map-keys", "map", 1),
    E("values", "map-values", "map", 1),
    E("has-key", "map-has-key", "map,key,keys...", 2, true),
    E("deep-merge", "", "map1,map2", 2),
    E("deep-remove", "", "map,key,keys...", 2, true),
};

constexpr BuiltinEntry kSelector[] = {
    E("is-superselector", "is-superselector", "super,sub", 2),
    E("simple-selectors", "simple-selectors", "selector", 1),
    E("parse", "selector-parse", "selector", 1),
    E("nest", "selector-nest", "selectors...", 0, true),
    E("append", "selector-append", "selectors...", 0, true),
    E("extend", "selector-extend", "selector,extendee,extender", 3),
    E("replace", "selector-replace", "selector,original,replacement", 3),
    E("unify", "selector-unify", "selector1,selector2", 2),
};

constexpr BuiltinEntry kString[] = {
    E("unquote", "unquote", "string", 1),
    E("quote", "quote", "string", 1),
    E("to-upper-case", "to-upper-case", "string", 1),
    E("to-lower-case", "to-lower-case", "string", 1),
    E("length", "str-length", "string", 1),
    E("insert", "str-insert", "string,insert,index", 3),
    E("index", "str-index", "string,substring", 2),
    E("slice", "str-slice", "string,start-at,end-at", 2),
    E("unique-id", "unique-id", "", 0),
    E("split", "", "string,separator,limit", 2),
};

// Several of these, among them call and get-function, are also named in needs_evaluator(), since
// their arguments alone don't settle the result. A new member that reads scopes has to be added
// there too.
constexpr BuiltinEntry kMeta[] = {
    E("feature-exists", "feature-exists", "feature", 1),
    E("inspect", "inspect", "value", 1),
    E("type-of", "type-of", "value", 1),
    E("keywords", "", "args", 1),
    E("calc-name", "calc-name", "calc", 1),
    E("calc-args", "calc-args", "calc", 1),
    E("accepts-content", "", "mixin", 1),
    E("global-variable-exists", "", "name,module", 1),
    E("variable-exists", "", "name", 1),
    E("function-exists", "", "name,module", 1),
    E("mixin-exists", "", "name,module", 1),
    E("content-exists", "", "", 0),
    E("module-variables", "", "module", 1),
    E("module-functions", "", "module", 1),
    E("module-mixins", "", "module", 1),
    E("get-function", "", "name,css,module", 1),
    E("get-mixin", "", "name,module", 1),
    E("get-module", "", "module", 1),
    E("call", "", "function,args...", 1, true, true),
};

// The position in this array is the registry index handed around by callers. It must stay in step
// with kModuleNames and with the numbering in the header.
constexpr std::span<const BuiltinEntry> kModules[] = {kMath, kColor, kList, kMap,
                                                      kSelector, kString, kMeta};
// Same order as kModules: "list" is at 2, and kModules[2] is kList. Moving a name in one array
// alone would send its lookups to another module's members.
constexpr std::string_view kModuleNames[] = {"math",     "color",  "list", "map",
                                             "selector", "string", "meta"};

// A list of its own, not derived from the module tables: it holds names without any table row,
// such as rgb and rem. Adding a global function to a table therefore doesn't add it here.
constexpr std::string_view kGlobalNames[] = {
    "abs", "ceil", "floor", "round", "min", "max", "clamp", "sign", "pow", "sqrt", "exp", "log",
    "hypot", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "rem", "mod", "random", "rgb",
    "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color", "mix", "lighten",
    "darken", "percentage", "red", "green", "blue", "alpha", "color-space", "color-channel",
    "color-to-space", "color-is-legacy", "color-is-missing", "color-is-in-gamut",
    "color-is-powerless", "color-to-gamut", "color-same", "adjust-hue", "complement", "invert",
    "grayscale", "saturate", "desaturate", "opacify", "fade-in", "transparentize", "fade-out",
    "hue", "saturation", "lightness", "opacity", "ie-hex-str", "scale-color", "adjust-color",
    "change-color", "quote", "unquote", "to-upper-case", "to-lower-case", "str-length",
    "str-index", "str-slice", "str-insert", "unique-id", "map-get", "map-keys", "map-values",
    "map-has-key", "map-merge", "map-remove", "length", "nth", "set-nth", "join", "append",
    "index", "list-separator", "is-bracketed", "zip", "get-function", "type-of", "unit",
    "unitless", "comparable", "inspect", "feature-exists", "function-exists", "calc-name",
    "calc-args", "selector-nest", "selector-append", "selector-extend", "selector-replace",
    "selector-unify", "is-superselector", "simple-selectors", "selector-parse"};
// Adding or dropping a name stops the build until the number is changed, here and in the header's
// comment.
static_assert(std::size(kGlobalNames) == 110);

// Global names that are CSS calculation functions first: no global entry for them.
constexpr std::string_view kCalculationGlobals[] = {"cos",  "exp",  "log",   "mod",   "pow",  "rem",
                                                    "sin",  "tan",  "acos",  "asin",  "atan", "sign",
                                                    "sqrt", "atan2", "clamp", "hypot"};

// min-number is the smallest positive double, not the most negative one. The order of the rows is
// the order module_variables() shows to callers.
constexpr ModuleVariable kMathVariables[] = {
    {"e", 2.718281828459045},
    {"pi", 3.141592653589793},
    {"epsilon", 2.220446049250313e-16},
    {"max-safe-integer", 9007199254740991.0},
    {"min-safe-integer", -9007199254740991.0},
    {"max-number", DBL_MAX},
    {"min-number", 4.9406564584124654e-324},
};

// BuiltinEntry::parameters() stops without an error once kMax names are stored, so a longer list
// would lose its last names. This check turns that into a build failure.
constexpr bool parameters_fit(std::span<const BuiltinEntry> entries) {
    for (const BuiltinEntry& e : entries)
        if (parameter_count(e.parameter_text) > EntryParameters::kMax) return false;
    return true;
}
// Each table is named by hand, so a new module's table must be added to this condition to be
// covered.
static_assert(parameters_fit(kMath) && parameters_fit(kColor) && parameters_fit(kList) &&
              parameters_fit(kMap) && parameters_fit(kSelector) && parameters_fit(kString) &&
              parameters_fit(kMeta));

// The predicates are asked in order and the first to accept decides, so moving one matters for a
// name that two of them accept. They get the global name, not the member name: map.get is judged
// as "map-get". An entry without a global name gets Color before any predicate is asked.
FunctionFamily family_of(const BuiltinEntry& e) {
    if (e.global.empty()) return FunctionFamily::Color;
    std::string_view g = e.global;
    if (is_global_color_function(g)) return FunctionFamily::Color;
    if (is_global_color_adjust_function(g)) return FunctionFamily::ColorAdjust;
    if (is_global_math_name(g)) return FunctionFamily::Math;
    if (is_global_string_function(g)) return FunctionFamily::String;
    if (is_global_map_function(g)) return FunctionFamily::Map;
    if (is_global_list_function(g)) return FunctionFamily::List;
    if (is_global_meta_function(g)) return FunctionFamily::Meta;
    if (is_global_selector_function(g)) return FunctionFamily::Selector;
    return FunctionFamily::None;
}

// The keys are views into the constant tables and the pointers lead to their rows. Both stay valid
// for the whole run because the tables have static storage; text built at run time must not be
// used as a key.
struct Registry {
    // One map per module, indexed like kModules. The size is written out, so an eighth module
    // needs it raised, or build_registry() would write past the end.
    std::unordered_map<std::string_view, MemberInfo> members[7];
    std::unordered_map<std::string_view, const BuiltinEntry*> globals;
};

// Each row goes into its module's map, and into the global map if it has a global name that isn't
// a calculation function. So abs ends up in both, while cos is found only as a member of math.
// emplace keeps the first row for a repeated key and drops a later one without notice.
Registry build_registry() {
    Registry r;
    for (size_t m = 0; m < std::size(kModules); ++m)
        for (const BuiltinEntry& e : kModules[m]) {
            r.members[m].emplace(e.name, MemberInfo{&e, family_of(e)});
            if (!e.global.empty() &&
                std::find(std::begin(kCalculationGlobals), std::end(kCalculationGlobals),
                          e.global) == std::end(kCalculationGlobals))
                r.globals.emplace(e.global, &e);
        }
    return r;
}

// call_once lets one thread build while others wait, and afterwards the maps are only read. The
// object is never deleted, so references and entry pointers taken from it hold until the process
// ends, static destructors included.
const Registry& registry() {
    static std::once_flag once;
    static const Registry* built = nullptr;
    std::call_once(once, [] { built = new Registry(build_registry()); });
    return *built;
}

}  // namespace

// Cuts the text at its commas into views of the text itself, so nothing is allocated. The rest
// parameter keeps its dots: "map,key,keys..." yields "map", "key" and "keys...".
EntryParameters BuiltinEntry::parameters() const {
    EntryParameters out;
    std::string_view rest = parameter_text;
    while (!rest.empty() && out.count < EntryParameters::kMax) {
        size_t comma = rest.find(',');
        out.names[out.count++] = rest.substr(0, comma);
        // Without this break the last name would loop: npos + 1 wraps to 0, nothing is removed,
        // and the same name would be stored until kMax.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// Despite the name the result is an index, and math's is 0: test whether the optional holds a
// value, not whether the index is nonzero.
std::optional<uint8_t> is_builtin_module_name(std::string_view module) {
    for (size_t i = 0; i < std::size(kModuleNames); ++i)
        if (kModuleNames[i] == module) return static_cast<uint8_t>(i);
    return std::nullopt;
}

// An index past the last module gives an empty span rather than an error.
std::span<const BuiltinEntry> module_members(uint8_t registry_index) {
    if (registry_index >= std::size(kModules)) return {};
    return kModules[registry_index];
}

// Null covers three cases: an unknown name, a calculation function such as sqrt, and a function
// with no global entry such as lighten. The pointer leads into the constant tables and needs no
// release.
const BuiltinEntry* lookup_global_builtin(std::string_view name) {
    const Registry& r = registry();
    auto it = r.globals.find(name);
    return it == r.globals.end() ? nullptr : it->second;
}

std::optional<MemberInfo> lookup_module_member(uint8_t registry_index, std::string_view member) {
    // Checked before the maps are touched, since the index goes straight into a plain array.
    if (registry_index >= std::size(kModules)) return std::nullopt;
    const Registry& r = registry();
    auto it = r.members[registry_index].find(member);
    if (it == r.members[registry_index].end()) return std::nullopt;
    return it->second;
}

// Being listed here doesn't promise an entry from lookup_global_builtin(): round is in the list,
// but its row has no global name.
std::span<const std::string_view> global_function_names() {
    return kGlobalNames;
}

// The size of the global map, which is a different number from the length of
// global_function_names(). The first call may build the registry.
size_t global_entry_count() {
    return registry().globals.size();
}

namespace {
struct Suggestion {
    std::string_view global, module;
};
// Several globals may share one replacement, as lighten and darken do with color.adjust, but each
// global name may appear once. The order of the rows is free, as lookups go through the index
// below. Names must use hyphens, because the caller's name is converted before the search.
constexpr Suggestion kSuggestionTable[] = {
    {"red", "color.red"}, {"green", "color.green"}, {"blue", "color.blue"},
    {"alpha", "color.alpha"}, {"hue", "color.hue"}, {"saturation", "color.saturation"},
    {"lightness", "color.lightness"}, {"opacity", "color.opacity"}, {"mix", "color.mix"},
    {"invert", "color.invert"}, {"grayscale", "color.grayscale"},
    {"complement", "color.complement"}, {"lighten", "color.adjust"},
    {"darken", "color.adjust"}, {"saturate", "color.adjust"}, {"desaturate", "color.adjust"},
    {"opacify", "color.adjust"}, {"fade-in", "color.adjust"},
    {"transparentize", "color.adjust"}, {"fade-out", "color.adjust"},
    {"adjust-hue", "color.adjust"}, {"adjust-color", "color.adjust"},
    {"scale-color", "color.scale"}, {"change-color", "color.change"},
    {"ceil", "math.ceil"}, {"floor", "math.floor"}, {"random", "math.random"},
    {"percentage", "math.percentage"}, {"unit", "math.unit"},
    {"unitless", "math.is-unitless"}, {"comparable", "math.compatible"},
    {"quote", "string.quote"}, {"unquote", "string.unquote"},
    {"to-upper-case", "string.to-upper-case"}, {"to-lower-case", "string.to-lower-case"},
    {"unique-id", "string.unique-id"}, {"str-length", "string.length"},
    {"str-index", "string.index"}, {"str-slice", "string.slice"},
    {"str-insert", "string.insert"}, {"map-get", "map.get"}, {"map-keys", "map.keys"},
    {"map-values", "map.values"}, {"map-has-key", "map.has-key"},
    {"map-merge", "map.merge"}, {"map-remove", "map.remove"}, {"length", "list.length"},
    {"nth", "list.nth"}, {"set-nth", "list.set-nth"}, {"join", "list.join"},
    {"append", "list.append"}, {"index", "list.index"}, {"zip", "list.zip"},
    {"is-bracketed", "list.is-bracketed"}, {"list-separator", "list.separator"},
    {"type-of", "meta.type-of"}, {"inspect", "meta.inspect"},
    {"get-function", "meta.get-function"}, {"call", "meta.call"},
    {"keywords", "meta.keywords"}, {"feature-exists", "meta.feature-exists"},
    {"function-exists", "meta.function-exists"}, {"variable-exists", "meta.variable-exists"},
    {"global-variable-exists", "meta.global-variable-exists"},
    {"mixin-exists", "meta.mixin-exists"}, {"content-exists", "meta.content-exists"},
    {"selector-nest", "selector.nest"}, {"selector-append", "selector.append"},
    {"selector-extend", "selector.extend"}, {"selector-replace", "selector.replace"},
    {"selector-unify", "selector.unify"}, {"selector-parse", "selector.parse"},
    {"is-superselector", "selector.is-superselector"},
    {"simple-selectors", "selector.simple-selectors"},
};
static_assert(std::size(kSuggestionTable) == 74);

// Every new call site of a global built-in asks, most of them for a name of the table: an
// open-addressed index over the names' length and three of their bytes finds one at the first
// probe or two, where a binary search compared half a dozen names.
constexpr size_t kSuggestionSlots = 256;  // a power of two, over three times the names
// The name must not be empty, as its first and last bytes are read. For "red" the sum is 3*37 +
// 114*11 + 101*5 + 100 = 1970, and masking with 255 gives slot 178. The cast to unsigned char
// keeps a byte above 127 from turning into a huge size.
constexpr size_t suggestion_slot(std::string_view name) {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    const size_t n = name.size();
    return (n * 37 + byte(0) * 11 + byte(n / 2) * 5 + byte(n - 1)) & (kSuggestionSlots - 1);
}
// Slot i holds an index into kSuggestionTable plus one, 0 when free.
constexpr auto kSuggestionIndex = [] {
    std::array<uint8_t, kSuggestionSlots> slots{};
    for (size_t i = 0; i < std::size(kSuggestionTable); ++i) {
        // A taken slot sends the name on to the next one, wrapping at the end. find_suggestion()
        // must step in exactly the same way to meet it again.
        size_t at = suggestion_slot(kSuggestionTable[i].global);
        while (slots[at] != 0) at = (at + 1) & (kSuggestionSlots - 1);
        // The plus one keeps 0 for a free slot, so the first row is stored as 1. A byte can hold
        // 255 at most, which bounds the table to 255 rows.
        slots[at] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}();

// Names of three bytes or more; the table's are all longer.
constexpr const Suggestion* find_suggestion(std::string_view name) {
    for (size_t at = suggestion_slot(name);; at = (at + 1) & (kSuggestionSlots - 1)) {
        const uint8_t slot = kSuggestionIndex[at];
        // A free slot proves the name absent, because the build would have put it there. It also
        // ends the loop for unknown names, so the index must never be full.
        if (slot == 0) return nullptr;
        const Suggestion& s = kSuggestionTable[slot - 1];
        // Different names can share a slot, so the whole name is compared before a row is
        // accepted.
        if (s.global == name) return &s;
    }
}

// Looks up every row at compile time and compares addresses, not text. A global name entered twice
// thus fails as well: the second row's search would return the first.
constexpr bool every_suggestion_found() {
    for (const Suggestion& s : kSuggestionTable)
        if (s.global.size() < 3 || find_suggestion(s.global) != &s) return false;
    return true;
}
static_assert(every_suggestion_found());
}  // namespace

std::optional<std::string_view> module_suggestion_for_global(std::string_view name) {
    // Must live as long as `name` is used, since the converted name may be a view of it. The
    // returned module name is a view of the constant table instead, so it outlives this call.
    std::string scratch;  // filled only for a name written with "_"
    name = util::underscores_to_hyphens_view(name, scratch);
    // Also keeps the empty name away from suggestion_slot(), which reads bytes without a check. A
    // name like map_get passes as "map-get" and gives "map.get".
    if (name.size() < 3) return std::nullopt;
    if (const Suggestion* s = find_suggestion(name)) return s->module;
    return std::nullopt;
}

// Compares exact hyphenated names and expects the member name without its module. Anything not
// listed, type-of for example, gives false.
bool needs_evaluator(std::string_view meta_member) {
    static constexpr std::string_view kScoped[] = {
        "keywords",         "accepts-content",  "global-variable-exists", "variable-exists",
        "function-exists",  "mixin-exists",     "content-exists",         "module-variables",
        "module-functions", "module-mixins",    "get-function",           "get-mixin",
        "get-module",       "call"};
    return std::find(std::begin(kScoped), std::end(kScoped), meta_member) != std::end(kScoped);
}

std::span<const ModuleVariable> module_variables(std::string_view module) {
    if (module == "math") return kMathVariables;
    return {};
}

// Underscores count as hyphens, so max_safe_integer finds max-safe-integer. A module without
// variables gives an empty span and so no value.
std::optional<double> module_variable(std::string_view module, std::string_view name) {
    std::string n = util::underscores_to_hyphens(name);
    for (const ModuleVariable& v : module_variables(module))
        if (v.name == n) return v.value;
    return std::nullopt;
}

}  // namespace lirra::builtins
