#pragma once
// Rule conditions: immutable predicate trees over the file facts of a document.
//
//   comparison  left expression, operator, right expression, modifier, options
//   compound    not (0), and (1), or (2) over subpredicates
//   constant    true or false
//
// An expression is a key path into the facts ("filename", "metadata.author") or a constant
// (string, number, boolean, date or dictionary; a constant may have no value). Nodes are
// shared and never change, so a predicate can be handed to any thread; "unchanged" results
// of the tree operations are the very same node. Equality is by value.
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

// Operator numbers, as the rules file stores them.
enum VTPredicateOperator : int {
    VTPredicateOperatorLessThan = 0,
    VTPredicateOperatorLessThanOrEqualTo = 1,
    VTPredicateOperatorGreaterThan = 2,
    VTPredicateOperatorGreaterThanOrEqualTo = 3,
    VTPredicateOperatorEqualTo = 4,
    VTPredicateOperatorNotEqualTo = 5,
    VTPredicateOperatorMatches = 6,  // the whole string matches a regular expression
    VTPredicateOperatorLike = 7,     // wildcard pattern: "*" any run, "?" one character
    VTPredicateOperatorBeginsWith = 8,
    VTPredicateOperatorEndsWith = 9,
    VTPredicateOperatorContains = 99,
};

enum VTPredicateModifier : int {
    VTPredicateModifierDirect = 0,
    VTPredicateModifierAll = 1,  // every member of a list on the left
    VTPredicateModifierAny = 2,  // some member of a list on the left
};

// Comparison options (bits): case- and diacritic-insensitive string comparison.
enum VTPredicateOption : int {
    VTPredicateOptionCaseInsensitive = 1,
    VTPredicateOptionDiacriticInsensitive = 2,
};

enum VTCompoundPredicateType : int {
    VTCompoundPredicateNot = 0,
    VTCompoundPredicateAnd = 1,
    VTCompoundPredicateOr = 2,
};

// Whether the stored numbers are ones the model knows.
bool VTPredicateOperatorIsKnown(int op);

class VTExpression {
  public:
    enum class Type { KeyPath, Constant };

    static VTExpression keyPath(const QString& path);
    // An invalid QVariant makes a constant without a value.
    static VTExpression constant(const QVariant& value);

    Type type() const { return m_type; }
    bool isKeyPath() const { return m_type == Type::KeyPath; }
    bool isConstant() const { return m_type == Type::Constant; }
    const QString& keyPath() const { return m_keyPath; }
    const QVariant& constantValue() const { return m_value; }
    bool hasConstantValue() const { return m_value.isValid(); }

    bool operator==(const VTExpression& other) const;

  private:
    Type m_type = Type::Constant;
    QString m_keyPath;
    QVariant m_value;
};

class VTPredicate;
using VTPredicateRef = std::shared_ptr<const VTPredicate>;

class VTPredicate {
  public:
    enum class Kind { Comparison, Compound, Constant };

    static VTPredicateRef comparison(std::optional<VTExpression> left,
                                     std::optional<VTExpression> right, int operatorType,
                                     int modifier = VTPredicateModifierDirect, int options = 0);
    // Key path on the left, constant on the right: the common row of the rule editor.
    static VTPredicateRef comparison(const QString& keyPath, int operatorType,
                                     const QVariant& constant);
    static VTPredicateRef compound(int type, QList<VTPredicateRef> subpredicates);
    static VTPredicateRef notPredicate(VTPredicateRef subpredicate);
    static VTPredicateRef andPredicate(QList<VTPredicateRef> subpredicates);
    static VTPredicateRef orPredicate(QList<VTPredicateRef> subpredicates);
    static VTPredicateRef constant(bool value);

    Kind kind() const { return m_kind; }
    bool isComparison() const { return m_kind == Kind::Comparison; }
    bool isCompound() const { return m_kind == Kind::Compound; }
    bool isConstant() const { return m_kind == Kind::Constant; }

    // Comparison.
    const std::optional<VTExpression>& left() const { return m_left; }
    const std::optional<VTExpression>& right() const { return m_right; }
    int operatorType() const { return m_operator; }
    int modifier() const { return m_modifier; }
    int options() const { return m_options; }
    // The left side's key path; "" when the left side is not a key path.
    QString leftKeyPath() const;

    // Compound.
    int compoundType() const { return m_compoundType; }
    const QList<VTPredicateRef>& subpredicates() const { return m_subpredicates; }

    // Constant.
    bool constantValue() const { return m_constant; }

    // Depth of the tree: 1 for a comparison or constant.
    int depth() const;

    bool operator==(const VTPredicate& other) const;

  private:
    VTPredicate() = default;

    Kind m_kind = Kind::Constant;
    std::optional<VTExpression> m_left, m_right;
    int m_operator = VTPredicateOperatorEqualTo;
    int m_modifier = VTPredicateModifierDirect;
    int m_options = 0;
    int m_compoundType = VTCompoundPredicateAnd;
    QList<VTPredicateRef> m_subpredicates;
    bool m_constant = false;
};

// Null-safe equality by value.
bool VTPredicatesEqual(const VTPredicateRef& a, const VTPredicateRef& b);
// Equality of constant values by value: numbers by their numeric value (booleans apart),
// strings exactly, dates as instants, lists and dictionaries member by member.
bool VTPredicateValuesEqual(const QVariant& a, const QVariant& b);
