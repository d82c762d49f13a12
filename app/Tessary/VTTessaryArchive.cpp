/*
 * Turns a list of rules into keyed archive bytes and back. For writing, Encoder builds a tree of
 * archive values from rules, actions, predicates and expressions, and KeyedArchive turns it into
 * bytes. For reading, KeyedArchive parses the bytes under a list of allowed classes and a depth
 * limit, then Decoder walks the tree by the same class and field names and checks each kind.
 * Encoder carries on after a problem and is checked at the end, while Decoder stops at the first
 * one. Either way the caller gets all the rules or an error, not a part of them.
 */
#include "app/Tessary/VTTessaryArchive.h"

#include <QDateTime>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include "platform/core/KeyedArchive.h"

using platform::ArchiveObject;
using platform::ArchiveValue;

namespace VTTessaryArchive {

namespace {

// These names are written into the file and compared on reading, so changing one makes files
// written before unreadable. Encoder, Decoder and the allowed list share them to stay in step.
const QString kRuleSet = QStringLiteral("VTTessaryRuleSet");
const QString kRule = QStringLiteral("VTTessaryRule");
const QString kAction = QStringLiteral("VTTessaryAction");
const QString kComparison = QStringLiteral("VTPredicateComparison");
const QString kCompound = QStringLiteral("VTPredicateCompound");
const QString kConstantPredicate = QStringLiteral("VTPredicateConstant");
const QString kKeyPath = QStringLiteral("VTExpressionKeyPath");
const QString kConstantExpression = QStringLiteral("VTExpressionConstant");

// The classes the archive reader is told to accept, built once on first use. A class that Encoder
// starts to write has to be added here as well. The mutable array is needed because the lists of
// rules and actions are written under that name.
const QSet<QString>& allowedClasses() {
    static const QSet<QString> classes = {
        kRuleSet,
        kRule,
        kAction,
        kComparison,
        kCompound,
        kConstantPredicate,
        kKeyPath,
        kConstantExpression,
        QStringLiteral("NSArray"),
        QStringLiteral("NSMutableArray"),
        QStringLiteral("NSDictionary"),
        QStringLiteral("NSMutableDictionary"),
        QStringLiteral("NSNull"),
        QStringLiteral("NSDate"),
    };
    return classes;
}

VTError error(ErrorCode code, const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), code, message);
}

// ---------------------------------------------------------------------------------------------
// Writing

struct Encoder {
    // Set when something cannot be stored. The methods then return an empty value and go on, so
    // the finished tree means something only while this is unset.
    VTError failure;

    ArchiveValue object(const QString& className, const QStringList& classes,
                        ArchiveValue::Entries fields) {
        auto o = std::make_shared<ArchiveObject>();
        o->className = className;
        o->classes = classes;
        o->fields = std::move(fields);
        return ArchiveValue::object(std::move(o));
    }

    // For classes that descend directly from NSObject: the class chain is the name itself followed
    // by its parent.
    ArchiveValue plain(const QString& className, ArchiveValue::Entries fields) {
        return object(className, {className, QStringLiteral("NSObject")}, std::move(fields));
    }

    // Keeps null and empty strings apart: a null string becomes an empty archive value, an empty
    // one stays a string. stringField makes the same distinction when reading.
    ArchiveValue string(const QString& s) {
        return s.isNull() ? ArchiveValue() : ArchiveValue::string(s);
    }

    // A parameter or constant value. Dates only where allowDate.
    ArchiveValue value(const QVariant& v, bool allowDate, int depth = 0) {
        // Lists and maps call this again with depth + 1, so the limit bounds the recursion. Values
        // at depth 256 still pass; at 257 encoding fails.
        if (depth > 256) {
            failure = error(CannotEncode, QStringLiteral("A parameter is nested too deeply"));
            return ArchiveValue();
        }
        switch (v.typeId()) {
            case QMetaType::UnknownType:
            // An invalid variant and a null pointer are written alike, so inside parameters both
            // come back as a null pointer variant.
            case QMetaType::Nullptr: return ArchiveValue::null();
            case QMetaType::QString: return ArchiveValue::string(v.toString());
            case QMetaType::Bool: return ArchiveValue::boolean(v.toBool());
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Short:
            // Signed and unsigned kinds share one path through 64 bits: -1 becomes 2^64 - 1 and
            // turns back into -1 in the cast. Unsigned values from 2^63 up keep their bits but are
            // stored as negative numbers.
            case QMetaType::UShort: return ArchiveValue::integer(qint64(v.toULongLong()));
            case QMetaType::Double:
            case QMetaType::Float: return ArchiveValue::real(v.toDouble());
            case QMetaType::QStringList:
            case QMetaType::QVariantList: {
                ArchiveValue::Items items;
                // Dates are refused inside lists and maps even when the outer value may be one.
                // Decoder applies the same rule.
                for (const QVariant& item : v.toList()) items.push_back(value(item, false, depth + 1));
                return ArchiveValue::array(std::move(items));
            }
            case QMetaType::QVariantMap: {
                ArchiveValue::Entries entries;
                // Held in a local because toMap returns a new map on each call, and both iterators
                // must belong to the same one. Its keys are sorted, so equal maps are written in
                // the same order.
                const QVariantMap m = v.toMap();
                for (auto it = m.constBegin(); it != m.constEnd(); ++it)
                    entries.emplace_back(it.key(), value(it.value(), false, depth + 1));
                return ArchiveValue::dictionary(std::move(entries));
            }
            case QMetaType::QDateTime:
                // A date that is not allowed here falls through and fails like any other type that
                // cannot be stored.
                if (allowDate) return ArchiveValue::date(v.toDateTime());
                [[fallthrough]];
            default:
                failure = error(CannotEncode,
                                QStringLiteral("A value of type %1 cannot be stored in a rule")
                                    .arg(QString::fromLatin1(v.typeName())));
                return ArchiveValue();
        }
    }

    // A missing expression gives an empty value, which Decoder::expression reads back as "no
    // expression". The first entry of the chain is a placeholder for the concrete class.
    ArchiveValue expression(const std::optional<VTExpression>& e) {
        if (!e) return ArchiveValue();
        const QStringList chain = {QString(), QStringLiteral("VTExpression"), QStringLiteral("NSObject")};
        if (e->isKeyPath()) {
            QStringList c = chain;
            c[0] = kKeyPath;
            return object(kKeyPath, c, {{QStringLiteral("keyPath"), ArchiveValue::string(e->keyPath())}});
        }
        QStringList c = chain;
        c[0] = kConstantExpression;
        ArchiveValue::Entries fields;
        // A constant without a value leaves the field out, and Decoder reads the absence as a
        // constant holding an invalid variant.
        if (e->hasConstantValue())
            fields.emplace_back(QStringLiteral("value"), value(e->constantValue(), true));
        return object(kConstantExpression, c, std::move(fields));
    }

    ArchiveValue predicate(const VTPredicateRef& p) {
        // A rule without a condition is normal: the empty value written here makes Decoder::rule
        // leave userPredicate as the blank rule has it.
        if (!p) return ArchiveValue();
        auto chain = [](const QString& name) {
            return QStringList{name, QStringLiteral("VTPredicate"), QStringLiteral("NSObject")};
        };
        switch (p->kind()) {
            case VTPredicate::Kind::Comparison:
                return object(kComparison, chain(kComparison),
                              {{QStringLiteral("left"), expression(p->left())},
                               {QStringLiteral("right"), expression(p->right())},
                               {QStringLiteral("operator"), ArchiveValue::integer(p->operatorType())},
                               {QStringLiteral("modifier"), ArchiveValue::integer(p->modifier())},
                               {QStringLiteral("options"), ArchiveValue::integer(p->options())}});
            case VTPredicate::Kind::Compound: {
                ArchiveValue::Items subs;
                // Calls itself for each child, so the nesting of conditions becomes the nesting of
                // archive objects, with one list between each compound and its children.
                for (const VTPredicateRef& sub : p->subpredicates()) subs.push_back(predicate(sub));
                return object(kCompound, chain(kCompound),
                              {{QStringLiteral("type"), ArchiveValue::integer(p->compoundType())},
                               {QStringLiteral("subpredicates"), ArchiveValue::array(std::move(subs))}});
            }
            case VTPredicate::Kind::Constant:
                return object(kConstantPredicate, chain(kConstantPredicate),
                              {{QStringLiteral("value"), ArchiveValue::boolean(p->constantValue())}});
        }
        return ArchiveValue();
    }

    // Only the type and the parameters are stored. The action's identity is not written, so it
    // cannot be used to find the same action after reading. Missing parameters are written as an
    // empty value and stay distinct from an empty map.
    ArchiveValue action(const VTTessaryAction& a) {
        return plain(kAction,
                     {{QStringLiteral("type"), ArchiveValue::integer(qint64(a.type()))},
                      {QStringLiteral("parameters"),
                       a.parameters() ? value(QVariant(*a.parameters()), false) : ArchiveValue()}});
    }

    // Each field name here must match the one Decoder::rule asks for. Most fields are optional on
    // reading, so a misspelt name would not fail but quietly give the default.
    ArchiveValue rule(const VTTessaryRule& r) {
        ArchiveValue::Items actions;
        for (const VTTessaryAction& a : r.actions) actions.push_back(action(a));
        return plain(kRule,
                     {{QStringLiteral("ruleID"), string(r.ruleID)},
                      {QStringLiteral("name"), string(r.name)},
                      {QStringLiteral("phase"), string(r.phase)},
                      {QStringLiteral("userPredicate"), predicate(r.userPredicate)},
                      {QStringLiteral("actions"),
                       ArchiveValue::array(std::move(actions), QStringLiteral("NSMutableArray"))},
                      {QStringLiteral("enabled"), ArchiveValue::boolean(r.enabled)},
                      {QStringLiteral("triggerShortcutKeyCode"),
                       ArchiveValue::integer(r.triggerShortcutKeyCode)},
                      {QStringLiteral("triggerShortcutModifierFlags"),
                       ArchiveValue::integer(qint64(r.triggerShortcutModifierFlags))}});
    }
};

// ---------------------------------------------------------------------------------------------
// Reading

class Decoder {
  public:
    // The first problem met. It is set whenever a method returns nullopt, so decodeRules can
    // report it without a further test.
    VTError failure;
    // Turns true when at least one rule had to be given an ID, which tells the caller that the
    // rules in memory differ from the file.
    bool gaveIDs = false;

    // Entry point of the reading. A rule set without a list, or with a null one, is valid and
    // empty; a root of another class is damage. One bad rule rejects the whole set.
    std::optional<QList<VTTessaryRule>> ruleSet(const ArchiveValue& root) {
        const ArchiveObject* set = objectOf(root, kRuleSet);
        if (!set) return fail<QList<VTTessaryRule>>(QStringLiteral("the root is not a rule set"));
        QList<VTTessaryRule> rules;
        const ArchiveValue* list = set->field(QStringLiteral("rules"));
        if (!list || list->isNil()) return rules;
        if (list->type() != ArchiveValue::Type::Array)
            return fail<QList<VTTessaryRule>>(QStringLiteral("\"rules\" is not a list"));
        for (const ArchiveValue& item : list->items()) {
            auto r = rule(item);
            if (!r) return std::nullopt;
            rules << *r;
        }
        return rules;
    }

  private:
    // Records the reason and returns nullopt for whatever type the caller returns, so a check can
    // end in a single return. Only the first reason is kept, because it lies closest to the
    // damage.
    template <class T>
    std::optional<T> fail(const QString& why, ErrorCode code = WrongShape) {
        if (!failure) failure = error(code, QStringLiteral("The rules file is damaged: ") + why);
        return std::nullopt;
    }

    // Charges one unit for each value visited during the whole decoding: the 1,000,000th passes,
    // the next one fails. Archive objects can be referenced from several places and are walked
    // each time, so a small file can unfold into a very large tree; this count bounds that work.
    bool spend() {
        if (++m_nodes <= kMaxNodes) return true;
        if (!failure) failure = error(TooLarge, QStringLiteral("The rules file is too large"));
        return false;
    }

    // Gives the object only when its class name matches exactly, and null for other classes and
    // for values that are no object. The pointer refers into the archive tree and is valid only as
    // long as the tree is.
    static const ArchiveObject* objectOf(const ArchiveValue& v, const QString& className) {
        const ArchiveObject* o = v.object();
        return o && o->className == className ? o : nullptr;
    }

    // Accepts null, so the result of field() can be passed without testing first whether the field
    // exists.
    static bool isInteger(const ArchiveValue* v) {
        return v && v->type() == ArchiveValue::Type::Integer;
    }

    // A string field: absent or $null gives a null string; anything but a string is damage.
    std::optional<QString> stringField(const ArchiveObject& o, const char* key) {
        const ArchiveValue* v = o.field(QString::fromLatin1(key));
        if (!v || v->isNil()) return QString();
        if (v->type() != ArchiveValue::Type::String)
            return fail<QString>(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
        return v->toString();
    }

    // The fallback applies only to an absent field. Unlike in stringField, a field that is present
    // but null counts as damage.
    std::optional<qint64> integerField(const ArchiveObject& o, const char* key, qint64 fallback) {
        const ArchiveValue* v = o.field(QString::fromLatin1(key));
        if (!v) return fallback;
        if (!isInteger(v))
            return fail<qint64>(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
        return v->toInteger();
    }

    // Strings, numbers, lists, dictionaries and null; dates only where allowDate.
    std::optional<QVariant> value(const ArchiveValue& v, bool allowDate) {
        // Each list item and map entry passes through here too, so large parameters use up the
        // shared budget.
        if (!spend()) return std::nullopt;
        switch (v.type()) {
            // A null inside the data is a valid variant holding nullptr. That keeps it apart from
            // nullopt, which means that reading failed.
            case ArchiveValue::Type::Null: return QVariant::fromValue(nullptr);
            case ArchiveValue::Type::Bool: return QVariant(v.toBool());
            case ArchiveValue::Type::Integer: return QVariant(v.toInteger());
            case ArchiveValue::Type::Real: return QVariant(v.toReal());
            case ArchiveValue::Type::String: return QVariant(v.toString());
            case ArchiveValue::Type::Array: {
                QVariantList list;
                for (const ArchiveValue& item : v.items()) {
                    auto x = value(item, false);
                    if (!x) return std::nullopt;
                    list << *x;
                }
                return QVariant(list);
            }
            case ArchiveValue::Type::Dictionary: {
                QVariantMap map;
                for (const auto& [key, item] : v.entries()) {
                    auto x = value(item, false);
                    if (!x) return std::nullopt;
                    map.insert(key, *x);
                }
                return QVariant(map);
            }
            case ArchiveValue::Type::Date:
                if (allowDate) return QVariant(v.toDate());
                // A date where none is allowed is reported like any other unexpected kind.
                [[fallthrough]];
            default: return fail<QVariant>(QStringLiteral("a value of an unexpected kind"));
        }
    }

    // Two optionals with different meanings: the outer one is empty when reading failed, the inner
    // one when the comparison simply has no expression on that side. Callers must test the outer
    // one before using the inner.
    std::optional<std::optional<VTExpression>> expression(const ArchiveValue* v) {
        using R = std::optional<VTExpression>;
        if (!v || v->isNil()) return R();
        if (!spend()) return std::nullopt;
        if (const ArchiveObject* o = objectOf(*v, kKeyPath)) {
            const ArchiveValue* path = o->field(QStringLiteral("keyPath"));
            if (!path || path->type() != ArchiveValue::Type::String)
                return fail<R>(QStringLiteral("a key path without its path"));
            return R(VTExpression::keyPath(path->toString()));
        }
        if (const ArchiveObject* o = objectOf(*v, kConstantExpression)) {
            const ArchiveValue* c = o->field(QStringLiteral("value"));
            if (!c || c->isNil()) return R(VTExpression::constant(QVariant()));
            switch (c->type()) {
                case ArchiveValue::Type::String:
                case ArchiveValue::Type::Bool:
                case ArchiveValue::Type::Integer:
                case ArchiveValue::Type::Real:
                case ArchiveValue::Type::Date:
                case ArchiveValue::Type::Dictionary: {
                    // The constant itself may be a date, but value() passes false on for nested
                    // items, so a date inside a dictionary constant is still refused.
                    auto x = value(*c, true);
                    if (!x) return std::nullopt;
                    return R(VTExpression::constant(*x));
                }
                default: return fail<R>(QStringLiteral("a constant of an unexpected kind"));
            }
        }
        return fail<R>(QStringLiteral("an expression of an unexpected class"));
    }

    // Reads one condition and, for a compound, its children. `depth` starts at 1 for the condition
    // of a rule, so exactly kMaxPredicateDepth levels are accepted. The check comes before any
    // other work, and its TooDeep code lets callers tell this case from damage.
    std::optional<VTPredicateRef> predicate(const ArchiveValue& v, int depth) {
        if (depth > kMaxPredicateDepth)
            return fail<VTPredicateRef>(QStringLiteral("conditions nested too deeply"), TooDeep);
        if (!spend()) return std::nullopt;
        if (const ArchiveObject* o = objectOf(v, kComparison)) {
            auto left = expression(o->field(QStringLiteral("left")));
            if (!left) return std::nullopt;
            auto right = expression(o->field(QStringLiteral("right")));
            if (!right) return std::nullopt;
            const ArchiveValue* op = o->field(QStringLiteral("operator"));
            // The operator has no default: a comparison without one, or with an unknown one, is
            // refused. Modifier and options may be absent and then count as 0.
            if (!isInteger(op) || !VTPredicateOperatorIsKnown(int(op->toInteger())))
                return fail<VTPredicateRef>(QStringLiteral("a comparison with an unknown operator"));
            auto modifier = integerField(*o, "modifier", 0);
            auto options = integerField(*o, "options", 0);
            if (!modifier || !options) return std::nullopt;
            // The ranges are checked on the 64-bit values, before they are narrowed to int. The
            // mask clears the two known option bits; whatever is left is an option this code does
            // not know, and ignoring it would change what the condition matches.
            if (*modifier < 0 || *modifier > VTPredicateModifierAny || *options < 0 ||
                (*options & ~qint64(VTPredicateOptionCaseInsensitive | VTPredicateOptionDiacriticInsensitive)))
                return fail<VTPredicateRef>(QStringLiteral("a comparison with unknown options"));
            return VTPredicate::comparison(*left, *right, int(op->toInteger()), int(*modifier),
                                           int(*options));
        }
        if (const ArchiveObject* o = objectOf(v, kCompound)) {
            const ArchiveValue* type = o->field(QStringLiteral("type"));
            // The range test relies on Not being the lowest and Or the highest of the compound
            // types.
            if (!isInteger(type) || type->toInteger() < VTCompoundPredicateNot ||
                type->toInteger() > VTCompoundPredicateOr)
                return fail<VTPredicateRef>(QStringLiteral("a compound of an unknown type"));
            QList<VTPredicateRef> subs;
            const ArchiveValue* list = o->field(QStringLiteral("subpredicates"));
            // A compound with no list, or a null one, is accepted and gets no children.
            if (list && !list->isNil()) {
                if (list->type() != ArchiveValue::Type::Array)
                    return fail<VTPredicateRef>(QStringLiteral("subpredicates that are not a list"));
                for (const ArchiveValue& item : list->items()) {
                    auto sub = predicate(item, depth + 1);
                    if (!sub) return std::nullopt;
                    subs << *sub;
                }
            }
            return VTPredicate::compound(int(type->toInteger()), subs);
        }
        if (const ArchiveObject* o = objectOf(v, kConstantPredicate)) {
            const ArchiveValue* value = o->field(QStringLiteral("value"));
            // Only a true boolean is accepted here, whereas a rule's "enabled" field may also be
            // an integer.
            if (!value || value->type() != ArchiveValue::Type::Bool)
                return fail<VTPredicateRef>(QStringLiteral("a constant condition without its value"));
            return VTPredicate::constant(value->toBool());
        }
        return fail<VTPredicateRef>(QStringLiteral("a condition of an unexpected class"));
    }

    // The class is checked before the budget is charged. A missing type counts as 0, while missing
    // or null parameters leave the action without any.
    std::optional<VTTessaryAction> action(const ArchiveValue& v) {
        const ArchiveObject* o = objectOf(v, kAction);
        if (!o) return fail<VTTessaryAction>(QStringLiteral("an action of an unexpected class"));
        if (!spend()) return std::nullopt;
        auto type = integerField(*o, "type", 0);
        if (!type) return std::nullopt;
        // Reverses the signed cast made by Encoder::action, so a type with the top bit set gets
        // its original value back.
        VTTessaryAction a{quint64(*type)};
        const ArchiveValue* parameters = o->field(QStringLiteral("parameters"));
        if (parameters && !parameters->isNil()) {
            auto p = value(*parameters, false);
            if (!p) return std::nullopt;
            a.setParameters(*p);  // anything but a dictionary leaves none
        }
        return a;
    }

    std::optional<VTTessaryRule> rule(const ArchiveValue& v) {
        const ArchiveObject* o = objectOf(v, kRule);
        if (!o) return fail<VTTessaryRule>(QStringLiteral("a rule of an unexpected class"));
        if (!spend()) return std::nullopt;
        // Starting from a blank rule gives absent fields their defaults: condition, actions,
        // enabled and shortcut keep what blank() set. The ID, name and phase are the exception, as
        // an absent string overwrites them with a null one.
        VTTessaryRule r = VTTessaryRule::blank();
        auto id = stringField(*o, "ruleID");
        auto name = stringField(*o, "name");
        auto phase = stringField(*o, "phase");
        // All three are read before the test; fail() keeps the first reason, so the message still
        // names the first bad field.
        if (!id || !name || !phase) return std::nullopt;
        r.ruleID = *id;
        r.name = *name;
        r.phase = *phase;
        if (const ArchiveValue* p = o->field(QStringLiteral("userPredicate")); p && !p->isNil()) {
            auto predicateValue = predicate(*p, 1);
            if (!predicateValue) return std::nullopt;
            r.userPredicate = *predicateValue;
        }
        if (const ArchiveValue* list = o->field(QStringLiteral("actions")); list && !list->isNil()) {
            if (list->type() != ArchiveValue::Type::Array)
                return fail<VTTessaryRule>(QStringLiteral("actions that are not a list"));
            for (const ArchiveValue& item : list->items()) {
                auto a = action(item);
                if (!a) return std::nullopt;
                r.actions << *a;
            }
        }
        if (const ArchiveValue* enabled = o->field(QStringLiteral("enabled"))) {
            if (enabled->type() != ArchiveValue::Type::Bool && !isInteger(enabled))
                return fail<VTTessaryRule>(QStringLiteral("\"enabled\" is not a boolean"));
            r.enabled = enabled->toBool();
        }
        // The key code decides whether there is a shortcut to read. Without it, modifier flags in
        // the file are ignored and both settings stay as in the blank rule.
        if (o->field(QStringLiteral("triggerShortcutKeyCode"))) {
            auto key = integerField(*o, "triggerShortcutKeyCode", 0);
            auto flags = integerField(*o, "triggerShortcutModifierFlags", 0);
            if (!key || !flags) return std::nullopt;
            r.triggerShortcutKeyCode = quint16(*key);
            r.triggerShortcutModifierFlags = quint64(*flags);
        }
        // Comes last, when the ID from the file has been assigned, so that only a rule lacking one
        // is given a new ID.
        if (r.ensureRuleID()) gaveIDs = true;
        return r;
    }

    static constexpr qint64 kMaxNodes = 1'000'000;
    qint64 m_nodes = 0;
};

}  // namespace

VTResult<QByteArray> encodeRules(const QList<VTTessaryRule>& rules) {
    Encoder encoder;
    ArchiveValue::Items items;
    for (const VTTessaryRule& r : rules) items.push_back(encoder.rule(r));
    const ArchiveValue root = encoder.plain(
        kRuleSet, {{QStringLiteral("rules"),
                    ArchiveValue::array(std::move(items), QStringLiteral("NSMutableArray"))}});
    // Has to be checked before writing: where something could not be stored, the tree holds an
    // empty value, and writing it would lose that data without notice.
    if (encoder.failure) return VTResult<QByteArray>::fail(encoder.failure);
    auto bytes = platform::KeyedArchive::encode(root);
    // Archive errors are wrapped so that callers see this module's domain and codes; the original
    // message is kept.
    if (!bytes) return VTResult<QByteArray>::fail(error(CannotEncode, bytes.error.message));
    return bytes;
}

VTResult<DecodedRules> decodeRules(const QByteArray& bytes) {
    // This limit must stay above what Decoder::predicate allows. Otherwise the archive reader
    // would refuse files whose conditions are still within kMaxPredicateDepth.
    platform::KeyedArchive::Limits limits;
    // Each level of conditions is two levels of objects (a compound and its list).
    limits.maxDepth = 2 * kMaxPredicateDepth + 16;
    auto root = platform::KeyedArchive::decode(bytes, allowedClasses(), limits);
    if (!root) {
        // The two limit errors keep their meaning, whether the archive reader or Decoder ran into
        // the limit. Any other archive error becomes Unreadable, while a wrong structure found
        // later by Decoder is reported as WrongShape.
        const ErrorCode code = root.error.code == platform::KeyedArchive::TooDeep ? TooDeep
                               : root.error.code == platform::KeyedArchive::TooLarge ? TooLarge
                                                                                    : Unreadable;
        return VTResult<DecodedRules>::fail(error(code, root.error.message));
    }
    Decoder decoder;
    auto rules = decoder.ruleSet(*root.value);
    if (!rules) return VTResult<DecodedRules>::fail(decoder.failure);
    DecodedRules out;
    out.rules = *rules;
    out.gaveIDs = decoder.gaveIDs;
    return VTResult<DecodedRules>::ok(out);
}

}  // namespace VTTessaryArchive
