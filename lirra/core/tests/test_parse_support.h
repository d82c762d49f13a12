// A compact text form of parsed trees, so that tests can state the expected shape in one line.
//
// Expressions: numbers as written by %g plus the unit; q(...) quoted and u(...) unquoted strings
// (text pieces verbatim, expression pieces as #{...}); $v and ns.$v variables; (a + b) binary
// operations; slash(a, b) / div(a, b) divisions with / without the slash flag; (-a) (+a) (not a);
// name(args) calls (ns.name(...) with a namespace; named arguments "$n: v", rest "v..."),
// icall(name)(args) interpolated calls; space[..] comma[..] undecided[..] lists (a "b" prefix when
// bracketed); paren(x), map(k: v, ...), interp(x), calc(x), color(r,g,b,a), cssif(...).
//
// Statements: one item each, children in braces.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

#include "util/text.h"

#include "ast/ast.h"
#include "parser/internal.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace lirra::testing {

// The overloads call one another (an expression can hold an interpolation, an interpolation can
// hold expressions), so they are declared before the first body. Argument-dependent lookup would
// not find a later one, since it searches the namespace of the ast types and not this one. A new
// overload that an earlier body calls needs its declaration here too.
std::string dump(const ast::Expression& e);
std::string dump(const ast::Interpolation& i);
std::string dump(const ast::Statement& st);
std::string dump(const std::vector<ast::Statement>& list);
std::string dump(const ast::IfCondition& c);
std::string dump(const ast::MediaCondition& c);
std::string dump(const ast::InterpolatedMediaQuery& q);
std::string dump(const ast::SupportsCondition& c);

// Keeps six significant digits and drops trailing zeros: 0.1 + 0.2 gives "0.3" and 1234567 gives
// "1.23457e+06". Values that differ past the sixth digit print alike, so a dump cannot show such a
// difference.
inline std::string number_text(double v) {
    // %g's form, in the C locale's whatever locale a test switched to.
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    // to_chars writes no terminating null, so the string ends at r.ptr. Six digits with sign and
    // exponent stay far below the size of the buffer.
    return std::string(buf, r.ptr);
}

// Pieces are joined with nothing between them. A text piece "a" followed by the variable b prints
// as "a#{$b}".
inline std::string dump(const ast::Interpolation& i) {
    std::string out;
    for (const ast::InterpolationPiece& p : i.pieces) {
        if (p.is_text())
            out += p.text()->view();
        else
            out += "#{" + dump(*p.expression()) + "}";
    }
    return out;
}

// The parentheses are written for an empty list too, so a call without arguments ends in "()". An
// argument named a with value 1, then a rest variable b, gives "($a: 1, $b...)".
inline std::string dump_arguments(const std::vector<ast::Argument>& args) {
    std::string out = "(";
    for (size_t k = 0; k < args.size(); ++k) {
        if (k) out += ", ";
        if (args[k].name) out += "$" + *args[k].name + ": ";
        out += dump(args[k].value);
        if (args[k].is_rest) out += "...";
    }
    return out + ")";
}

// The table is indexed by the enumerator's number, so its order must match ast::BinaryOperator. An
// operator inserted into the enum shifts the later texts, and one added past the end would read
// outside the array until its text is added here.
inline std::string binary_op_text(ast::BinaryOperator op) {
    static const char* names[] = {"+", "-",  "*",  "%",   "==", "!=", "<",
                                  ">", "<=", ">=", "and", "or", "="};
    return names[static_cast<int>(op)];
}

// Braces show the grouping held by And and Or nodes, while round parentheses stand for a
// Parenthesized node of its own. An And of the Sass condition $a and a negated raw x gives
// "{sass($a) and not raw<x>}".
inline std::string dump(const ast::IfCondition& c) {
    using K = ast::IfConditionKind;
    switch (c.kind()) {
        case K::Sass:
            return "sass(" + dump(c.get<ast::IfCondition::Sass>().expression) + ")";
        case K::Raw: {
            const auto& r = c.get<ast::IfCondition::Raw>();
            return std::string(r.is_sequence ? "rawseq<" : "raw<") + dump(r.text) + ">";
        }
        case K::Not:
            return "not " + dump(c.get<ast::IfCondition::Not>().operand);
        case K::Parenthesized:
            return "(" + dump(c.get<ast::IfCondition::Parenthesized>().inner) + ")";
        case K::And:
        case K::Or: {
            // The node is read as the type its kind names, so the kind is tested before either
            // access. Both branches are lvalues, which lets the reference bind to the node's own
            // operand list without a copy.
            const auto& ops = c.kind() == K::And ? c.get<ast::IfCondition::And>().operands
                                                 : c.get<ast::IfCondition::Or>().operands;
            std::string out;
            for (size_t k = 0; k < ops.size(); ++k) {
                if (k) out += c.kind() == K::And ? " and " : " or ";
                out += dump(ops[k]);
            }
            return "{" + out + "}";
        }
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a newly added kind. Until such a kind gets a case it prints as "?".
    return "?";
}

// Walks the tree recursively, reading a node with the type that its kind names. Forms that look
// alike in a source get different texts: written parentheses become paren(...), while an operation
// brings plain ones of its own.
inline std::string dump(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    using E = ast::Expression;
    switch (e.kind()) {
        case K::Number: {
            const auto& n = e.get<E::Number>();
            // The unit follows the digits directly, as in "10px"; a number without a unit ends
            // after its digits.
            return number_text(n.value) + std::string(n.unit.view());
        }
        case K::Color: {
            const auto& c = e.get<E::Color>().color;
            // The channels print as stored, with no spaces after the commas: 1, 0, 0.5 with alpha
            // 1 gives "color(1,0,0.5,1)".
            return "color(" + number_text(c.red) + "," + number_text(c.green) + "," +
                   number_text(c.blue) + "," + number_text(c.alpha) + ")";
        }
        case K::QuotedString:
            return "q(" + dump(e.get<E::QuotedString>().text) + ")";
        case K::UnquotedString:
            return "u(" + dump(e.get<E::UnquotedString>().text) + ")";
        case K::Boolean:
            return e.get<E::Boolean>().value ? "true" : "false";
        case K::Null:
            return "null";
        case K::Variable:
            return "$" + e.get<E::Variable>().name;
        case K::NamespacedVariable: {
            const auto& v = e.get<E::NamespacedVariable>();
            return v.ns + ".$" + v.name;
        }
        case K::ParentSelector:
            return "&";
        case K::BinaryOperation: {
            const auto& b = e.get<E::BinaryOperation>();
            // The parentheses make precedence visible. A product under a sum prints as "(1 + (2 *
            // 3))", the other nesting as "((1 + 2) * 3)".
            return "(" + dump(b.left) + " " + binary_op_text(b.op) + " " + dump(b.right) + ")";
        }
        case K::Division: {
            const auto& d = e.get<E::Division>();
            return std::string(d.slash_separated ? "slash(" : "div(") + dump(d.left) + ", " +
                   dump(d.right) + ")";
        }
        case K::Calc:
            return "calc(" + dump(e.get<E::Calc>().argument) + ")";
        case K::UnaryOperation: {
            const auto& u = e.get<E::UnaryOperation>();
            // Indexed by the enumerator's number, in the order minus, plus, not. "not " carries
            // its own space because the operand is appended directly: "(-$a)" against "(not $a)".
            static const char* ops[] = {"-", "+", "not "};
            return "(" + std::string(ops[static_cast<int>(u.op)]) + dump(u.operand) + ")";
        }
        case K::FunctionCall: {
            const auto& f = e.get<E::FunctionCall>();
            return (f.ns ? *f.ns + "." : std::string()) + f.name + dump_arguments(f.arguments);
        }
        case K::InterpolatedFunctionCall: {
            const auto& f = e.get<E::InterpolatedFunctionCall>();
            // The name is an interpolation here, so parentheses show where it ends and the
            // arguments begin: the name fo#{$x} called with 1 gives "icall(fo#{$x})(1)".
            return "icall(" + dump(f.name) + ")" + dump_arguments(f.arguments);
        }
        case K::List: {
            const auto& l = e.get<E::List>();
            // Indexed by the separator's number, so the order must match its enum. Elements are
            // joined with ", " whatever the separator is, which leaves this word as the sign of
            // it. A bracketed space list of unquoted a and b gives "bspace[u(a), u(b)]".
            static const char* seps[] = {"space", "comma", "slash", "undecided"};
            std::string out =
                std::string(l.bracketed ? "b" : "") + seps[static_cast<int>(l.separator)] + "[";
            for (size_t k = 0; k < l.elements.size(); ++k) {
                if (k) out += ", ";
                out += dump(l.elements[k]);
            }
            return out + "]";
        }
        case K::Parenthesized:
            return "paren(" + dump(e.get<E::Parenthesized>().inner) + ")";
        case K::Map: {
            std::string out = "map(";
            const auto& pairs = e.get<E::Map>().pairs;
            // Pairs print in stored order with no sorting or merging, so a key that the tree holds
            // twice shows twice.
            for (size_t k = 0; k < pairs.size(); ++k) {
                if (k) out += ", ";
                out += dump(pairs[k].first) + ": " + dump(pairs[k].second);
            }
            return out + ")";
        }
        case K::Interpolated:
            return "interp(" + dump(e.get<E::Interpolated>().inner) + ")";
        case K::CssIf: {
            std::string out = "cssif(";
            const auto& branches = e.get<E::CssIf>().branches;
            for (size_t k = 0; k < branches.size(); ++k) {
                if (k) out += "; ";
                // A branch without a condition is the else branch: "cssif(sass($a): 1; else: 2)".
                out += branches[k].condition ? dump(*branches[k].condition) : std::string("else");
                out += ": " + dump(branches[k].value);
            }
            return out + ")";
        }
    }
    return "?";
}

inline std::string dump(const ast::MediaCondition& c) {
    using K = ast::MediaConditionKind;
    switch (c.kind()) {
        case K::Interpolated:
            return "#{" + dump(c.get<ast::MediaCondition::Interpolated>().expression) + "}";
        case K::Not:
            return "not " + dump(c.get<ast::MediaCondition::Not>().operand);
        case K::Group: {
            const auto& g = c.get<ast::MediaCondition::Group>();
            std::string out = "(";
            for (size_t k = 0; k < g.conditions.size(); ++k) {
                // One flag covers the whole group, so a mix of "and" and "or" shows as nested
                // groups. With a single condition no operator is printed and the flag stays
                // invisible.
                if (k) out += g.is_or ? " or " : " and ";
                out += dump(g.conditions[k]);
            }
            return out + ")";
        }
        case K::Feature: {
            const ast::MediaFeature& f = c.get<ast::MediaCondition::Feature>().feature;
            // A plain feature may have no value; then the name stands alone in the parentheses.
            if (const auto* p = std::get_if<ast::media::FeaturePlain>(&f))
                return "(" + dump(p->name) + (p->value ? ": " + dump(*p->value) : "") + ")";
            // std::get throws when the feature holds neither form, so a new alternative makes a
            // test fail here instead of printing a wrong text.
            const auto& r = std::get<ast::media::FeatureRange>(f);
            std::string out = "(" + dump(r.left) + " " + r.left_operator + " " + dump(r.middle);
            // The right operand is read on the strength of right_operator alone, so a tree must
            // set both or neither. 1px, $w and 9px with "<" and "<=" give "(1px < $w <= 9px)".
            if (r.right_operator) out += " " + *r.right_operator + " " + dump(*r.right);
            return out + ")";
        }
    }
    return "?";
}

inline std::string dump(const ast::InterpolatedMediaQuery& q) {
    std::string out;
    // Joins the conditions with op between them; op brings its own spaces. No conditions give an
    // empty string.
    auto conditions = [](const std::vector<ast::MediaCondition>& cs, const char* op) {
        std::string s;
        for (size_t k = 0; k < cs.size(); ++k) {
            if (k) s += op;
            s += dump(cs[k]);
        }
        return s;
    };
    if (const auto* t = std::get_if<ast::media::TypedQuery>(&q)) {
        out = "typed<";
        if (t->modifier) out += dump(*t->modifier) + " ";
        out += dump(t->media_type);
        // Conditions after a media type are joined by "and" without a flag being read. The
        // condition-only form below consults is_or instead.
        if (!t->conditions.empty()) out += " and " + conditions(t->conditions, " and ");
        return out + ">";
    }
    const auto& c = std::get<ast::media::ConditionOnlyQuery>(q);
    return "cond<" + conditions(c.conditions, c.is_or ? " or " : " and ") + ">";
}

inline std::string dump(const ast::SupportsCondition& c) {
    using K = ast::SupportsConditionKind;
    using S = ast::SupportsCondition;
    switch (c.kind()) {
        case K::Declaration: {
            const auto& d = c.get<S::Declaration>();
            // "raw<...>" marks a value held as interpolated text, as opposed to one held as an
            // expression tree.
            std::string value = std::holds_alternative<ast::Expression>(d.value)
                                    ? dump(std::get<ast::Expression>(d.value))
                                    : "raw<" + dump(std::get<ast::Interpolation>(d.value)) + ">";
            return "decl(" + dump(d.name) + ": " + value + ")";
        }
        case K::Not:
            return "not " + dump(c.get<S::Not>().operand);
        case K::Operation: {
            const auto& o = c.get<S::Operation>();
            // An operation has exactly two sides, so a longer chain shows how it was nested, for
            // example "{{a and b} and c}" when it leans to the left.
            return "{" + dump(o.left) + (o.op == ast::SupportsOperator::And ? " and " : " or ") +
                   dump(o.right) + "}";
        }
        case K::Interpolation:
            return "#{" + dump(c.get<S::Interpolation>().expression) + "}";
        case K::Function: {
            const auto& f = c.get<S::Function>();
            return "fn<" + dump(f.name) + "(" + dump(f.arguments) + ")>";
        }
        case K::Anything:
            return "any<" + dump(c.get<S::Anything>().text) + ">";
    }
    return "?";
}

inline std::string dump(const std::vector<ast::Statement>& list) {
    std::string out;
    for (size_t k = 0; k < list.size(); ++k) {
        if (k) out += " ";
        out += dump(list[k]);
    }
    return out;
}

// An empty block still prints "{}". The at-rules below rely on that to tell a block with nothing
// in it from no block, which they print as ";".
inline std::string dump_block(const std::vector<ast::Statement>& list) {
    return "{" + dump(list) + "}";
}

// The head of a statement comes first and its children follow through dump_block, which leads back
// here, so the braces nest as deeply as the tree. A few cases print just a count or a fixed mark
// for a part; a test that needs the content of such a part has to inspect the tree itself.
inline std::string dump(const ast::Statement& st) {
    using K = ast::StatementKind;
    using S = ast::Statement;
    switch (st.kind()) {
        case K::VariableDeclaration: {
            const auto& v = st.get<S::VariableDeclaration>();
            std::string out =
                "var(" + (v.ns ? *v.ns + "." : std::string()) + "$" + v.name + ": " + dump(v.value);
            // The flags come out in this order however the source wrote them: "var($a: 1 !default
            // !global)".
            if (v.is_default) out += " !default";
            if (v.is_global) out += " !global";
            return out + ")";
        }
        case K::StyleRule: {
            const auto& r = st.get<S::StyleRule>();
            return "rule<" + dump(r.selector) + ">" + dump_block(r.children);
        }
        case K::Declaration: {
            const auto& d = st.get<S::Declaration>();
            // "!important" is a flag on the node and is printed after the value, not as part of
            // it.
            return "decl(" + dump(d.name) + ": " + dump(d.value) +
                   (d.important ? " !important" : "") + ")";
        }
        case K::NestedDeclaration: {
            const auto& d = st.get<S::NestedDeclaration>();
            // The value is optional: a declaration n with value 1 and an empty block gives
            // "nested(n: 1){}", without the value "nested(n){}".
            return "nested(" + dump(d.name) + (d.value ? ": " + dump(*d.value) : "") + ")" +
                   dump_block(d.children);
        }
        case K::CustomPropertyDeclaration: {
            const auto& d = st.get<S::CustomPropertyDeclaration>();
            // The angle brackets touch the value, so blanks at its start or end are visible in the
            // expected text.
            return "custom(" + dump(d.name) + ":<" + dump(d.value) + ">)";
        }
        case K::ImportRule: {
            std::string out = "import(";
            const auto& targets = st.get<S::ImportRule>().targets;
            for (size_t k = 0; k < targets.size(); ++k) {
                if (k) out += ", ";
                if (const auto* d = std::get_if<ast::import_target::Dynamic>(&targets[k])) {
                    out += "sass<" + d->url + ">";
                } else {
                    const auto& t = std::get<ast::import_target::Static>(targets[k]);
                    out += "css<" + dump(t.url);
                    for (const ast::ImportModifier& m : t.modifiers) {
                        // Text and supports modifiers print their content. The remaining kind
                        // prints the fixed "media<...>", which tells a test that the modifier is
                        // there but not what it says.
                        if (const auto* x = std::get_if<ast::import_modifier::Text>(&m))
                            out += " text<" + dump(x->text) + ">";
                        else if (const auto* y = std::get_if<ast::import_modifier::Supports>(&m))
                            out += " supports<" + dump(y->condition) + ">";
                        else
                            out += " media<...>";
                    }
                    out += ">";
                }
            }
            return out + ")";
        }
        case K::UseRule: {
            const auto& u = st.get<S::UseRule>();
            std::string out = "use(" + u.url;
            if (u.ns) out += " as " + *u.ns;
            if (u.is_global) out += " as *";
            // A trailing "!" stands for the default flag: url lib, namespace l and a default a of
            // 1 give "use(lib as l $a=1!)".
            for (const auto& c : u.configuration)
                out += " $" + c.name + "=" + dump(c.value) + (c.is_default ? "!" : "");
            return out + ")";
        }
        case K::ForwardRule: {
            const auto& f = st.get<S::ForwardRule>();
            std::string out = "forward(" + f.url;
            if (f.prefix) out += " as " + *f.prefix + "*";
            // Appends to out through the captured reference. A list that is set but empty prints
            // its label alone, and one that is not set prints nothing. The "$" tells a variable
            // from a callable: " show f $v".
            auto members = [&](const char* label, const std::vector<ast::ForwardMember>& list) {
                out += std::string(" ") + label;
                for (const auto& m : list)
                    out += " " + std::string(m.is_callable ? "" : "$") + m.name;
            };
            if (f.show) members("show", *f.show);
            if (f.hide) members("hide", *f.hide);
            for (const auto& c : f.configuration)
                out += " $" + c.name + "=" + dump(c.value) + (c.is_default ? "!" : "");
            return out + ")";
        }
        case K::LoudComment:
            return "comment<" + dump(st.get<S::LoudComment>().text) + ">";
        case K::IfRule: {
            std::string out = "if";
            // The word "if" is printed once and later clauses follow without a keyword, so their
            // order carries the meaning: "if($a){}(else){}". A clause without a condition is the
            // else.
            for (const auto& c : st.get<S::IfRule>().clauses)
                out += "(" + (c.condition ? dump(*c.condition) : std::string("else")) + ")" +
                       dump_block(c.body);
            return out;
        }
        case K::ForRule: {
            const auto& f = st.get<S::ForRule>();
            // "through" includes the end value and "to" leaves it out. From 1 through 3 with
            // variable i gives "for($i 1 through 3){}".
            return "for($" + f.variable + " " + dump(f.from) +
                   (f.inclusive ? " through " : " to ") + dump(f.to) + ")" + dump_block(f.body);
        }
        case K::EachRule: {
            const auto& e = st.get<S::EachRule>();
            std::string vars;
            // The string is empty just for the first name, so the comma goes before the later
            // ones: k and v give "$k, $v".
            for (const auto& v : e.variables) vars += (vars.empty() ? "$" : ", $") + v;
            return "each(" + vars + " in " + dump(e.list) + ")" + dump_block(e.body);
        }
        case K::WhileRule: {
            const auto& w = st.get<S::WhileRule>();
            return "while(" + dump(w.condition) + ")" + dump_block(w.body);
        }
        case K::FunctionRule:
        case K::MixinRule: {
            // Both rules point to a declaration of the same type, so one body prints both. The
            // pointer is dereferenced unchecked and must not be null.
            const auto& d = st.kind() == K::FunctionRule ? *st.get<S::FunctionRule>().declaration
                                                         : *st.get<S::MixinRule>().declaration;
            std::string out =
                std::string(st.kind() == K::FunctionRule ? "function " : "mixin ") + d.name + "(";
            for (size_t k = 0; k < d.parameters.parameters.size(); ++k) {
                const auto& p = d.parameters.parameters[k];
                if (k) out += ", ";
                out += "$" + p.name;
                if (p.default_value) out += ": " + dump(*p.default_value);
            }
            // The rest parameter is stored apart from the others, so it needs its own comma test:
            // "mixin m($a, $b: 1, $r...){}", but "mixin m($r...){}" when it stands alone.
            if (d.parameters.rest)
                out += (d.parameters.parameters.empty() ? "$" : ", $") + *d.parameters.rest + "...";
            return out + ")" + dump_block(d.body);
        }
        case K::ReturnRule:
            return "return(" + dump(st.get<S::ReturnRule>().value) + ")";
        case K::IncludeRule: {
            const auto& i = st.get<S::IncludeRule>();
            std::string out = "include(" + (i.ns ? *i.ns + "." : std::string()) + i.name +
                              dump_arguments(i.arguments);
            // Of a "using" list just the parameter count is shown, for example " using 1".
            if (i.using_) out += " using " + std::to_string(i.using_->list.parameters.size());
            out += ")";
            // The content block goes outside the closing parenthesis. No block prints nothing,
            // while an empty one prints "{}".
            if (i.content) out += dump_block(i.content->statements);
            return out;
        }
        case K::ContentRule:
            return "content" + dump_arguments(st.get<S::ContentRule>().arguments);
        case K::AtRule: {
            const auto& a = st.get<S::AtRule>();
            // Null children mean the rule ended without a block and give ";".
            return "@" + a.name + "<" + dump(a.prelude) + ">" +
                   (a.children ? dump_block(*a.children) : std::string(";"));
        }
        case K::InterpolatedAtRule: {
            const auto& a = st.get<S::InterpolatedAtRule>();
            // The square brackets mark a name that is held as an interpolation; a plain name is
            // printed directly after the "@".
            return "@[" + dump(a.name) + "]<" + dump(a.prelude) + ">" +
                   (a.children ? dump_block(*a.children) : std::string(";"));
        }
        case K::DescriptorAtRule: {
            const auto& a = st.get<S::DescriptorAtRule>();
            std::string out = "descriptors@" + a.name + "<" + dump(a.prelude) + ">{";
            for (size_t k = 0; k < a.descriptors.size(); ++k) {
                const auto& d = a.descriptors[k];
                if (k) out += "; ";
                out += dump(d.name) + ":";
                // Raw text and expressions print in full, a nested value just as its number of
                // items.
                if (const auto* r = std::get_if<ast::descriptor::Raw>(&d.value))
                    out += "raw<" + dump(r->text) + ">";
                else if (const auto* x = std::get_if<ast::descriptor::Expr>(&d.value))
                    out += "expr<" + dump(x->expression) + ">";
                else
                    out += "nested<" +
                           std::to_string(std::get<ast::descriptor::Nested>(d.value).items.size()) +
                           ">";
            }
            return out + "}";
        }
        case K::MediaRule: {
            const auto& m = st.get<S::MediaRule>();
            std::string out = "@media<";
            for (size_t k = 0; k < m.queries.size(); ++k) {
                if (k) out += ", ";
                out += dump(m.queries[k]);
            }
            return out + ">" + dump_block(m.children);
        }
        case K::SupportsRule: {
            const auto& r = st.get<S::SupportsRule>();
            return "@supports<" + dump(r.condition) + ">" + dump_block(r.children);
        }
        case K::AtRootRule: {
            const auto& r = st.get<S::AtRootRule>();
            // Without a query the angle brackets stay empty: "@at-root<>{}".
            return "@at-root<" + (r.query ? dump(*r.query) : std::string()) + ">" +
                   dump_block(r.children);
        }
        case K::KeyframesRule: {
            const auto& r = st.get<S::KeyframesRule>();
            return "keyframes@" + r.name + "<" + dump(r.prelude) + ">" + dump_block(r.children);
        }
        case K::ExtendRule: {
            const auto& r = st.get<S::ExtendRule>();
            return "extend(" + dump(r.selector) + (r.optional ? " !optional" : "") + ")";
        }
        case K::WarnRule:
            return "warn(" + dump(st.get<S::WarnRule>().message) + ")";
        case K::DebugRule:
            return "debug(" + dump(st.get<S::DebugRule>().message) + ")";
        case K::ErrorRule:
            return "error(" + dump(st.get<S::ErrorRule>().message) + ")";
    }
    return "?";
}

// The tree of a whole source, or "error: <message> @line:column".
inline std::string error_text(const CompileError& e);

inline std::string parse_dump(std::string_view source, bool plain_css = false,
                              bool from_indented = false) {
    // The result stays in a local because both the error and the statements are read out of it by
    // reference.
    Result<ast::Stylesheet> r = parser::parse_stylesheet(source, plain_css, from_indented);
    if (!r) return error_text(r.error());
    return dump(r.value().statements);
}

// The statements of a source that must parse.
inline std::vector<ast::Statement> parse_ok(std::string_view source, bool plain_css = false) {
    Result<ast::Stylesheet> r = parser::parse_stylesheet(source, plain_css, false);
    // A failed parse returns an empty list, just as an empty source does, so a caller should check
    // the size before it indexes.
    if (!r) return {};
    return std::move(r.value().statements);
}

// A scanner over `text` in the given mode.
inline Scanner scan(std::string_view text, bool plain_css = false, bool from_indented = false) {
    Scanner s = Scanner::from_source(text);
    // from_source takes just the text, so the modes are set here, before a parse function gets the
    // scanner.
    s.plain_css = plain_css;
    s.from_indented = from_indented;
    return s;
}

inline std::string error_text(const CompileError& e) {
    return "error: " + e.message + " @" + std::to_string(e.line) + ":" + std::to_string(e.column);
}

// One expression read by the expression parser, followed by "|" and what it left unread.
inline std::string expression_dump(std::string_view text, bool plain_css = false) {
    Scanner s = scan(text, plain_css);
    Result<ast::Expression> e = parser::parse_expression(s);
    if (!e) return error_text(e.error());
    std::string rest;
    // Collects what lies between the scanner's position and the end, so the text shows exactly
    // where the parser stopped.
    for (size_t i = s.position; i < s.chars.size(); ++i) util::push_char(rest, s.chars[i]);
    // If reading stops at the semicolon of "1 + 2;" the result is "(1 + 2) |;". With nothing left
    // over the bar is omitted.
    return dump(e.value()) + (rest.empty() ? "" : " |" + rest);
}

}  // namespace lirra::testing
