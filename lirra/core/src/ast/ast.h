// The syntax tree of a parsed stylesheet: statements, expressions, interpolations and the
// parse-time query records. The parser builds it; the evaluators read it and dispatch on the kind
// numbers below, which are fixed.
//
// Every tree node lives on the heap behind an owning handle (`Expression`, `Statement`, the
// condition handles). Releasing a handle never recurses: nodes released while another node is
// being destroyed are queued and destroyed in a loop (the shared-block release of util/shared.h),
// so trees of any depth are freed with bounded stack. Copying a handle copies the subtree, except
// the callable declarations, content blocks and parameter lists, which are shared by count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "util/shared.h"
#include "value/value.h"

namespace lirra::ast {

using util::SharedString;
using value::ListSeparator;

// An owning handle over one heap node holding one alternative of the `std::variant` type list
// `Storage`. The alternative's index in the list is the node's kind number. A moved-from handle is
// empty and may only be destroyed or assigned.
//
// A node is sized for its own alternative, not for the largest one, and keeps its kind in a byte
// beside the block's header, just before the fields a visit reads next: a tree's small nodes
// (numbers, variables, strings) then take a third to a half of the room, and a test of the kind and
// the reads that follow it fall on the same cache line. The alternative never changes after
// construction.
template <class Storage>
class TreeHandle {
    template <class T, class... Ts>
    static constexpr size_t index_in(const std::variant<Ts...>*) {
        constexpr bool matches[] = {std::is_same_v<T, Ts>...};
        size_t found = std::variant_npos;
        for (size_t i = 0; i < sizeof...(Ts); ++i)
            if (matches[i]) found = found == std::variant_npos ? i : std::variant_npos - 1;
        return found;
    }
    template <class T>
    static constexpr uint8_t kind_of() {
        constexpr size_t kIndex = index_in<T>(static_cast<const Storage*>(nullptr));
        static_assert(kIndex < std::variant_size_v<Storage>, "not exactly one alternative");
        return static_cast<uint8_t>(kIndex);
    }
    static_assert(std::variant_size_v<Storage> <= UINT8_MAX);

    struct NodeBase : util::SharedBlock {
        explicit NodeBase(uint8_t k) : kind(k) {}
        virtual NodeBase* clone() const = 0;
        const uint8_t kind;
    };
    template <class T>
    struct Node final : NodeBase {
        template <class... Args>
        explicit Node(Args&&... args)
            : NodeBase(kind_of<T>()), payload(std::forward<Args>(args)...) {}
        NodeBase* clone() const override { return new Node(payload); }
        T payload;
    };

  public:
    template <class T, class = std::enable_if_t<!std::is_base_of_v<TreeHandle, std::decay_t<T>>>>
    TreeHandle(T&& payload) : node_(new Node<std::decay_t<T>>(std::forward<T>(payload))) {}
    TreeHandle(const TreeHandle& other) : node_(other.node_ ? other.node_->clone() : nullptr) {}
    TreeHandle(TreeHandle&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    TreeHandle& operator=(const TreeHandle& other) {
        if (this != &other) {
            TreeHandle copy(other);
            std::swap(node_, copy.node_);
        }
        return *this;
    }
    TreeHandle& operator=(TreeHandle&& other) noexcept {
        if (this != &other) {
            reset();
            node_ = std::exchange(other.node_, nullptr);
        }
        return *this;
    }
    ~TreeHandle() { reset(); }

    bool empty() const { return node_ == nullptr; }
    size_t index() const { return node_->kind; }
    template <class T>
    const T* as() const {
        return is<T>() ? &payload<T>() : nullptr;
    }
    template <class T>
    T* as_mut() {
        return is<T>() ? &payload<T>() : nullptr;
    }
    template <class T>
    const T& get() const {
        if (!is<T>()) wrong_kind();
        return payload<T>();
    }
    template <class T>
    T& get_mut() {
        if (!is<T>()) wrong_kind();
        return payload<T>();
    }
    template <class T>
    bool is() const {
        return node_->kind == kind_of<T>();
    }

  protected:
    TreeHandle() = default;

  private:
    // The node's alternative, which the caller has checked is `T`.
    template <class T>
    T& payload() const {
        return static_cast<Node<T>*>(node_)->payload;
    }
    [[noreturn, gnu::cold]] static void wrong_kind() { throw std::bad_variant_access(); }
    void reset() noexcept {
        if (node_) util::release_block(std::exchange(node_, nullptr));
    }
    NodeBase* node_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Expressions and interpolation

class Expression;

namespace expr {
struct Number;
struct Color;
struct QuotedString;
struct UnquotedString;
struct Boolean;
struct Null;
struct Variable;
struct NamespacedVariable;
struct ParentSelector;
struct BinaryOperation;
struct Division;
struct Calc;
struct UnaryOperation;
struct FunctionCall;
struct InterpolatedFunctionCall;
struct List;
struct Parenthesized;
struct Map;
struct Interpolated;
struct CssIf;
using Storage = std::variant<Number, Color, QuotedString, UnquotedString, Boolean, Null, Variable,
                             NamespacedVariable, ParentSelector, BinaryOperation, Division, Calc,
                             UnaryOperation, FunctionCall, InterpolatedFunctionCall, List,
                             Parenthesized, Map, Interpolated, CssIf>;
}  // namespace expr

enum class ExpressionKind : uint8_t {
    Number = 0,
    Color = 1,
    QuotedString = 2,
    UnquotedString = 3,
    Boolean = 4,
    Null = 5,
    Variable = 6,
    NamespacedVariable = 7,
    ParentSelector = 8,
    BinaryOperation = 9,
    Division = 10,
    Calc = 11,
    UnaryOperation = 12,
    FunctionCall = 13,
    InterpolatedFunctionCall = 14,
    List = 15,
    Parenthesized = 16,
    Map = 17,
    Interpolated = 18,
    CssIf = 19,
};

class Expression : public TreeHandle<expr::Storage> {
  public:
    using TreeHandle::TreeHandle;
    using Number = expr::Number;
    using Color = expr::Color;
    using QuotedString = expr::QuotedString;
    using UnquotedString = expr::UnquotedString;
    using Boolean = expr::Boolean;
    using Null = expr::Null;
    using Variable = expr::Variable;
    using NamespacedVariable = expr::NamespacedVariable;
    using ParentSelector = expr::ParentSelector;
    using BinaryOperation = expr::BinaryOperation;
    using Division = expr::Division;
    using Calc = expr::Calc;
    using UnaryOperation = expr::UnaryOperation;
    using FunctionCall = expr::FunctionCall;
    using InterpolatedFunctionCall = expr::InterpolatedFunctionCall;
    using List = expr::List;
    using Parenthesized = expr::Parenthesized;
    using Map = expr::Map;
    using Interpolated = expr::Interpolated;
    using CssIf = expr::CssIf;

    ExpressionKind kind() const { return static_cast<ExpressionKind>(index()); }
};

// One piece of interpolated text: literal (shared) text, or an embedded expression.
struct InterpolationPiece {
    enum class Kind : uint8_t { Text = 0, Expression = 1 };

    std::variant<SharedString, Expression> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool is_text() const { return value.index() == 0; }
    const SharedString* text() const { return std::get_if<SharedString>(&value); }
    const Expression* expression() const { return std::get_if<Expression>(&value); }
};

// Text that may hold "#{...}": literal pieces and expressions in order. Empty means empty text.
struct Interpolation {
    std::vector<InterpolationPiece> pieces;

    bool empty() const { return pieces.empty(); }
};

// Where one "#{...}" of a style-rule selector stands: its line, the column just after "#{" and
// the column of the closing "}".
struct InterpolationSpan {
    uint32_t line = 0;
    uint32_t start_column = 0;
    uint32_t end_column = 0;

    friend bool operator==(const InterpolationSpan&, const InterpolationSpan&) = default;
};

enum class BinaryOperator : uint8_t {
    Plus = 0,
    Minus = 1,
    Times = 2,
    Modulo = 3,
    Equals = 4,
    NotEquals = 5,
    LessThan = 6,
    GreaterThan = 7,
    LessThanOrEquals = 8,
    GreaterThanOrEquals = 9,
    And = 10,
    Or = 11,
    SingleEquals = 12,
};

enum class UnaryOperator : uint8_t { Minus = 0, Plus = 1, Not = 2 };

// One argument of a call.
struct Argument {
    std::optional<std::string> name;  // without "$", "_" read as "-"; none when positional
    Expression value;
    uint64_t line = 0;  // where the value starts
    uint64_t column = 0;
    bool is_rest = false;  // followed by "..."
};

// A slot that expression evaluation fills lazily for a function call; the parser leaves it empty.
struct CallSlot;
// A @while loop read as a number-only program, made at its first run; the parser leaves it empty.
struct NumericLoop;
// Whether a list or map is written with literals only, and then its value: filled at its first
// evaluation; the parser leaves it empty.
struct LiteralSlot;

// CSS if() conditions.
class IfCondition;
namespace ifc {
struct Sass;
struct Raw;
struct Not;
struct And;
struct Or;
struct Parenthesized;
using Storage = std::variant<Sass, Raw, Not, And, Or, Parenthesized>;
}  // namespace ifc

enum class IfConditionKind : uint8_t {
    Sass = 0,
    Raw = 1,
    Not = 2,
    And = 3,
    Or = 4,
    Parenthesized = 5
};

class IfCondition : public TreeHandle<ifc::Storage> {
  public:
    using TreeHandle::TreeHandle;
    using Sass = ifc::Sass;
    using Raw = ifc::Raw;
    using Not = ifc::Not;
    using And = ifc::And;
    using Or = ifc::Or;
    using Parenthesized = ifc::Parenthesized;
    IfConditionKind kind() const { return static_cast<IfConditionKind>(index()); }
};

namespace ifc {
struct Sass {
    Expression expression;
};
struct Raw {
    Interpolation text;
    bool is_sequence = false;  // two or more parts joined by spaces
};
struct Not {
    IfCondition operand;
};
struct And {
    std::vector<IfCondition> operands;
};
struct Or {
    std::vector<IfCondition> operands;
};
struct Parenthesized {
    IfCondition inner;
};
}  // namespace ifc

struct IfBranch {
    std::optional<IfCondition> condition;  // none for "else"
    Expression value;
};

namespace expr {
struct Number {
    SharedString unit;  // empty when unitless
    double value = 0;
    mutable value::UnitSet units;  // the unit as a value's units, made at the first evaluation
    mutable value::Value kept = value::Value();  // the number as a value, made with `units`
};
struct Color {
    value::Color color;
    mutable value::Value kept = value::Value();  // the colour as a value, from its first use
};
// Text without "#{...}" keeps its value (a string, never null) from the first evaluation on.
struct QuotedString {
    Interpolation text;
    mutable value::Value kept = value::Value();
};
struct UnquotedString {
    Interpolation text;
    mutable value::Value kept = value::Value();
};
struct Boolean {
    bool value = false;
};
struct Null {};
struct Variable {
    std::string name;  // without "$"
    uint64_t line = 0;
    uint64_t column = 0;
    mutable uint32_t slot_hint = 0;  // where evaluation last found the name in a scope's array
    // The name's bit in a scope's set of names; zero until evaluation first reads it.
    mutable uint64_t name_bit = 0;
    mutable uint64_t name_hash = 0;  // the name's `util::name_hash`, made with the bit
};
struct NamespacedVariable {
    std::string ns;
    std::string name;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
};
struct ParentSelector {};
struct BinaryOperation {
    Expression left;
    Expression right;
    uint64_t line = 0;
    uint64_t column = 0;
    BinaryOperator op = BinaryOperator::Plus;
};
struct Division {
    Expression left;
    Expression right;
    uint64_t line = 0;  // of the "/"
    uint64_t column = 0;
    bool slash_separated = false;
};
struct Calc {
    Expression argument;
};
struct UnaryOperation {
    Expression operand;
    UnaryOperator op = UnaryOperator::Minus;
};
struct FunctionCall {
    std::string name;  // as written
    std::vector<Argument> arguments;
    std::optional<std::string> ns;
    uint64_t line = 0;  // of the name's (or namespace's) first character
    uint64_t column = 0;
    uint64_t length = 0;  // bytes up to and including the ")"
    mutable std::shared_ptr<CallSlot> evaluation;
};
struct InterpolatedFunctionCall {
    Interpolation name;
    std::vector<Argument> arguments;
    uint64_t line = 0;
    uint64_t column = 0;
};
struct List {
    std::vector<Expression> elements;
    bool bracketed = false;
    ListSeparator separator = ListSeparator::Space;
    mutable std::shared_ptr<LiteralSlot> literal = nullptr;
};
struct Parenthesized {
    Expression inner;
};
struct Map {
    std::vector<std::pair<Expression, Expression>> pairs;
    mutable std::shared_ptr<LiteralSlot> literal = nullptr;
};
struct Interpolated {
    Expression inner;
};
struct CssIf {
    std::vector<IfBranch> branches;
};
}  // namespace expr

// ---------------------------------------------------------------------------------------------
// Parse-time query records

// Where one query of a media query list stands.
struct QuerySpan {
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
};

namespace media {
struct FeaturePlain {
    Expression name;
    std::optional<Expression> value;  // none for a boolean feature such as "(color)"
};
struct FeatureRange {
    Expression left;
    std::string left_operator;  // "<", "<=", ">", ">=" or "="
    Expression middle;
    std::optional<std::string> right_operator;
    std::optional<Expression> right;  // present with `right_operator`
};
}  // namespace media
using MediaFeature = std::variant<media::FeaturePlain, media::FeatureRange>;

class MediaCondition;
namespace media {
struct Interpolated;
struct Feature;
struct Not;
struct Group;
using Storage = std::variant<Interpolated, Feature, Not, Group>;
}  // namespace media

enum class MediaConditionKind : uint8_t { Interpolated = 0, Feature = 1, Not = 2, Group = 3 };

class MediaCondition : public TreeHandle<media::Storage> {
  public:
    using TreeHandle::TreeHandle;
    using Interpolated = media::Interpolated;
    using Feature = media::Feature;
    using Not = media::Not;
    using Group = media::Group;
    MediaConditionKind kind() const { return static_cast<MediaConditionKind>(index()); }
};

namespace media {
struct Interpolated {
    Expression expression;
};
struct Feature {
    MediaFeature feature;
};
struct Not {
    MediaCondition operand;
};
struct Group {
    std::vector<MediaCondition> conditions;
    bool is_or = false;
};
struct TypedQuery {
    Interpolation media_type;
    std::vector<MediaCondition> conditions;  // joined by "and"
    std::optional<Interpolation> modifier;
};
struct ConditionOnlyQuery {
    std::vector<MediaCondition> conditions;  // at least one
    bool is_or = false;
};
}  // namespace media

using InterpolatedMediaQuery = std::variant<media::TypedQuery, media::ConditionOnlyQuery>;

class SupportsCondition;
namespace supports {
struct Declaration;
struct Not;
struct Operation;
struct Interpolation;
struct Function;
struct Anything;
using Storage = std::variant<Declaration, Not, Operation, Interpolation, Function, Anything>;
}  // namespace supports

enum class SupportsConditionKind : uint8_t {
    Declaration = 0,
    Not = 1,
    Operation = 2,
    Interpolation = 3,
    Function = 4,
    Anything = 5,
};

enum class SupportsOperator : uint8_t { And = 0, Or = 1 };

class SupportsCondition : public TreeHandle<supports::Storage> {
  public:
    using TreeHandle::TreeHandle;
    using Declaration = supports::Declaration;
    using Not = supports::Not;
    using Operation = supports::Operation;
    using Interpolation = supports::Interpolation;
    using Function = supports::Function;
    using Anything = supports::Anything;
    SupportsConditionKind kind() const { return static_cast<SupportsConditionKind>(index()); }
};

// The value of a supports declaration: an expression, or raw text for a custom property.
using SupportsDeclarationValue = std::variant<Expression, ast::Interpolation>;

namespace supports {
struct Declaration {
    Expression name;
    SupportsDeclarationValue value;
    bool is_custom_property = false;
};
struct Not {
    SupportsCondition operand;
};
struct Operation {
    SupportsCondition left;
    SupportsCondition right;
    SupportsOperator op = SupportsOperator::And;
};
struct Interpolation {
    Expression expression;
};
struct Function {
    ast::Interpolation name;
    ast::Interpolation arguments;
};
struct Anything {
    ast::Interpolation text;
};
}  // namespace supports

namespace import_modifier {
struct Text {
    Interpolation text;
};
struct Supports {
    SupportsCondition condition;
    bool is_declaration = false;
};
struct Media {
    std::vector<InterpolatedMediaQuery> queries;
    std::vector<QuerySpan> spans;
    bool after_comma = false;  // false: the list began with "("
};
}  // namespace import_modifier

using ImportModifier =
    std::variant<import_modifier::Text, import_modifier::Supports, import_modifier::Media>;

// ---------------------------------------------------------------------------------------------
// Statements

class Statement;

// Position record of block statements; `source` is always 0 from the parser.
struct SourceMapSpan {
    uint32_t source = 0;
    uint32_t start_line = 0;
    uint32_t end_line = 0;
    uint32_t start_column = 0;
    uint32_t start_column0 = 0;
    uint32_t reserved = 0;
    uint32_t rule_line = 0;

    friend bool operator==(const SourceMapSpan&, const SourceMapSpan&) = default;
};

struct ConfiguredVariable {
    std::string name;  // without "$", "_" read as "-"
    Expression value;
    bool is_default = false;
};

struct ForwardMember {
    bool is_callable = false;  // false: a "$variable"
    std::string name;
};

namespace import_target {
// A stylesheet to load and include.
struct Dynamic {
    std::string url;
    uint64_t line = 0;
    uint64_t column = 0;
};
// A plain-CSS import kept in the output.
struct Static {
    Interpolation url;
    std::vector<ImportModifier> modifiers;
    uint64_t line = 0;
    uint64_t column = 0;
};
}  // namespace import_target
using ImportTarget = std::variant<import_target::Dynamic, import_target::Static>;

struct Descriptor;
namespace descriptor {
struct Raw {
    Interpolation text;
};
struct Expr {
    Expression expression;
};
struct Nested {
    std::vector<Descriptor> items;  // all in the expression form
};
}  // namespace descriptor

struct Descriptor {
    Interpolation name;
    std::variant<descriptor::Raw, descriptor::Expr, descriptor::Nested> value;
};

namespace stmt {
struct VariableDeclaration;
struct StyleRule;
struct Declaration;
struct NestedDeclaration;
struct CustomPropertyDeclaration;
struct ImportRule;
struct UseRule;
struct ForwardRule;
struct LoudComment;
struct IfRule;
struct ForRule;
struct EachRule;
struct WhileRule;
struct FunctionRule;
struct ReturnRule;
struct MixinRule;
struct IncludeRule;
struct ContentRule;
struct AtRule;
struct InterpolatedAtRule;
struct DescriptorAtRule;
struct MediaRule;
struct SupportsRule;
struct AtRootRule;
struct KeyframesRule;
struct ExtendRule;
struct WarnRule;
struct DebugRule;
struct ErrorRule;
using Storage =
    std::variant<VariableDeclaration, StyleRule, Declaration, NestedDeclaration,
                 CustomPropertyDeclaration, ImportRule, UseRule, ForwardRule, LoudComment, IfRule,
                 ForRule, EachRule, WhileRule, FunctionRule, ReturnRule, MixinRule, IncludeRule,
                 ContentRule, AtRule, InterpolatedAtRule, DescriptorAtRule, MediaRule, SupportsRule,
                 AtRootRule, KeyframesRule, ExtendRule, WarnRule, DebugRule, ErrorRule>;
}  // namespace stmt

enum class StatementKind : uint8_t {
    VariableDeclaration = 0,
    StyleRule = 1,
    Declaration = 2,
    NestedDeclaration = 3,
    CustomPropertyDeclaration = 4,
    ImportRule = 5,
    UseRule = 6,
    ForwardRule = 7,
    LoudComment = 8,
    IfRule = 9,
    ForRule = 10,
    EachRule = 11,
    WhileRule = 12,
    FunctionRule = 13,
    ReturnRule = 14,
    MixinRule = 15,
    IncludeRule = 16,
    ContentRule = 17,
    AtRule = 18,
    InterpolatedAtRule = 19,
    DescriptorAtRule = 20,
    MediaRule = 21,
    SupportsRule = 22,
    AtRootRule = 23,
    KeyframesRule = 24,
    ExtendRule = 25,
    WarnRule = 26,
    DebugRule = 27,
    ErrorRule = 28,
};

class Statement : public TreeHandle<stmt::Storage> {
  public:
    using TreeHandle::TreeHandle;
    using VariableDeclaration = stmt::VariableDeclaration;
    using StyleRule = stmt::StyleRule;
    using Declaration = stmt::Declaration;
    using NestedDeclaration = stmt::NestedDeclaration;
    using CustomPropertyDeclaration = stmt::CustomPropertyDeclaration;
    using ImportRule = stmt::ImportRule;
    using UseRule = stmt::UseRule;
    using ForwardRule = stmt::ForwardRule;
    using LoudComment = stmt::LoudComment;
    using IfRule = stmt::IfRule;
    using ForRule = stmt::ForRule;
    using EachRule = stmt::EachRule;
    using WhileRule = stmt::WhileRule;
    using FunctionRule = stmt::FunctionRule;
    using ReturnRule = stmt::ReturnRule;
    using MixinRule = stmt::MixinRule;
    using IncludeRule = stmt::IncludeRule;
    using ContentRule = stmt::ContentRule;
    using AtRule = stmt::AtRule;
    using InterpolatedAtRule = stmt::InterpolatedAtRule;
    using DescriptorAtRule = stmt::DescriptorAtRule;
    using MediaRule = stmt::MediaRule;
    using SupportsRule = stmt::SupportsRule;
    using AtRootRule = stmt::AtRootRule;
    using KeyframesRule = stmt::KeyframesRule;
    using ExtendRule = stmt::ExtendRule;
    using WarnRule = stmt::WarnRule;
    using DebugRule = stmt::DebugRule;
    using ErrorRule = stmt::ErrorRule;

    StatementKind kind() const { return static_cast<StatementKind>(index()); }
};

struct Block {
    std::vector<Statement> children;
    SourceMapSpan span;  // start_line: line of "{"; end_line: line of "}"
};

struct IfClause {
    std::vector<Statement> body;
    std::optional<Expression> condition;  // none for a final @else
};

struct Parameter {
    std::string name;  // without "$", "_" read as "-"
    std::optional<Expression> default_value;
    uint64_t default_line = 0;
    uint64_t default_column = 0;
};

struct ParameterList {
    std::vector<Parameter> parameters;
    std::optional<std::string> rest;  // the "$name..." parameter
};

// A mixin or function definition, shared between the tree and the scopes that define it.
struct CallableDeclaration final : util::SharedBlock {
    std::string name;
    ParameterList parameters;
    std::vector<Statement> body;
    uint64_t line = 0;  // of the name's first character
    uint64_t column = 0;
    uint64_t length = 0;
    // Whether the body holds a @content, found by the evaluator the first time an @include
    // passes a block: it depends on the tree only, so one walk answers every later include.
    enum class ContentRule : uint8_t { Unknown, No, Yes };
    mutable ContentRule content_rule = ContentRule::Unknown;
    // The most a function's result memo held when a compilation ended: the tree is compiled
    // again with the same calls, and room made at once spares the memo's growth.
    struct MemoRoom {
        uint32_t entries = 0, key_bytes = 0, reads = 0;
    };
    mutable MemoRoom memo_room;
};

// The block of an @include, shared with the mixin invocations that run it.
struct ContentBlock final : util::SharedBlock {
    std::vector<Statement> statements;
};

struct SharedParameterList final : util::SharedBlock {
    ParameterList list;
};

namespace stmt {
struct VariableDeclaration {
    std::string name;  // without "$", "_" read as "-"
    std::optional<std::string> ns;
    Expression value;
    uint64_t line = 0;  // of the "$" or the namespace
    uint64_t column = 0;
    uint64_t length = 0;  // up to the end of the last flag
    uint64_t value_line = 0;
    uint64_t value_column = 0;
    bool is_default = false;
    bool is_global = false;
    mutable uint32_t slot_hint = 0;  // where evaluation last found the name in a scope's array
    mutable uint64_t name_bit = 0;  // as a variable expression's
    mutable uint64_t name_hash = 0;  // as a variable expression's
};
struct StyleRule {
    Interpolation selector;
    std::vector<Statement> children;
    std::vector<InterpolationSpan> interpolation_spans;
    uint64_t line = 0;  // of the selector
    uint64_t column = 0;
    uint32_t brace_line = 0;
    uint32_t end_line = 0;
    bool nested = false;
};
struct Declaration {
    Interpolation name;
    Expression value;
    bool important = false;
    uint64_t line = 0;  // of the name
    uint64_t column = 0;
    uint64_t value_line = 0;
    uint64_t value_column = 0;
    uint32_t value_end_line = 0;
};
struct NestedDeclaration {
    Interpolation name;
    std::optional<Expression> value;  // "font: 12px { ... }"
    std::vector<Statement> children;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t value_line = 0;
    uint64_t value_column = 0;
};
struct CustomPropertyDeclaration {
    Interpolation name;   // begins with "--"
    Interpolation value;  // the raw value text
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t value_line = 0;
};
struct ImportRule {
    std::vector<ImportTarget> targets;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;  // up to the end of the last target
};
struct UseRule {
    std::string url;
    std::vector<ConfiguredVariable> configuration;
    std::optional<std::string> ns;
    bool is_global = false;  // "as *"
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
};
struct ForwardRule {
    std::string url;
    std::vector<ConfiguredVariable> configuration;
    std::optional<std::string> prefix;
    std::optional<std::vector<ForwardMember>> show;
    std::optional<std::vector<ForwardMember>> hide;
    uint64_t length = 0;
    uint64_t line = 0;
    uint64_t column = 0;
};
struct LoudComment {
    Interpolation text;  // between "/*" and "*/"
    SourceMapSpan span;
};
struct IfRule {
    std::vector<IfClause> clauses;
};
struct ForRule {
    std::string variable;
    std::vector<Statement> body;
    Expression from;
    Expression to;
    uint64_t from_line = 0;
    uint64_t from_column = 0;
    bool inclusive = false;  // "through"
};
struct EachRule {
    std::vector<std::string> variables;
    std::vector<Statement> body;
    Expression list;
    uint64_t list_line = 0;
    uint64_t list_column = 0;
};
struct WhileRule {
    std::vector<Statement> body;
    Expression condition;
    mutable std::shared_ptr<NumericLoop> numeric;
    uint64_t condition_line = 0;
    uint64_t condition_column = 0;
};
struct FunctionRule {
    util::Rc<CallableDeclaration> declaration;
};
struct ReturnRule {
    Expression value;
};
struct MixinRule {
    util::Rc<CallableDeclaration> declaration;
};
struct IncludeRule {
    std::string name;
    std::vector<Argument> arguments;
    std::optional<std::string> ns;
    SharedString trace_label;              // the name followed by "()"
    util::Rc<ContentBlock> content;        // none without a block
    util::Rc<SharedParameterList> using_;  // none without "using (...)"
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t header_length = 0;
    uint64_t total_length = 0;
    // The user mixin the name found in the outermost mixin table, under that table's stamp (0:
    // not looked up yet). Null when it found nothing or a mixin of another kind: those take the
    // full search at each run.
    mutable uint64_t kept_stamp = 0;
    mutable const value::CallableBase* kept_mixin = nullptr;
};
struct ContentRule {
    std::vector<Argument> arguments;
    uint64_t line = 0;  // of the "@"
    uint64_t column = 0;
};
struct AtRule {
    std::string name;  // as written, without "@"
    Interpolation prelude;
    std::optional<std::vector<Statement>> children;
    SourceMapSpan span;
};
struct InterpolatedAtRule {
    Interpolation name;
    Interpolation prelude;
    std::optional<std::vector<Statement>> children;
    SourceMapSpan span;
};
struct DescriptorAtRule {
    std::string name;
    Interpolation prelude;
    std::vector<Descriptor> descriptors;
};
struct MediaRule {
    std::vector<InterpolatedMediaQuery> queries;
    std::vector<QuerySpan> query_spans;
    std::vector<Statement> children;
    SourceMapSpan span;
};
struct SupportsRule {
    SupportsCondition condition;
    std::vector<Statement> children;
    SourceMapSpan span;
};
struct AtRootRule {
    std::vector<Statement> children;
    std::optional<Interpolation> query;
};
struct KeyframesRule {
    std::string name;
    Interpolation prelude;
    std::vector<Statement> children;
    SourceMapSpan span;
};
struct ExtendRule {
    Interpolation selector;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
    bool optional = false;
};
struct MessageFields {
    Expression message;
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;  // up to the end of the expression
};
struct WarnRule : MessageFields {};
struct DebugRule : MessageFields {};
struct ErrorRule : MessageFields {};
}  // namespace stmt

// The parse result: the top-level statements in source order.
// What the walks that precede a stylesheet's run find in it, kept with its tree (made at the first
// run; the evaluator defines it).
struct SheetScan;

struct Stylesheet {
    std::vector<Statement> statements;
    mutable std::shared_ptr<SheetScan> scan = nullptr;
};

}  // namespace lirra::ast
