#pragma once
// The rules file's content: the rule set as a keyed archive (platform/core/KeyedArchive).
//
//   VTTessaryRuleSet       {"rules": NSMutableArray of VTTessaryRule}
//   VTTessaryRule          {"ruleID", "name", "phase": string or $null; "userPredicate":
//                           predicate or $null; "actions": NSMutableArray of VTTessaryAction;
//                           "enabled": boolean; "triggerShortcutKeyCode",
//                           "triggerShortcutModifierFlags": integers}
//   VTTessaryAction        {"type": integer; "parameters": NSDictionary or $null}
//   VTPredicateComparison  {"left", "right": expression or $null; "operator", "modifier",
//                           "options": integers}
//   VTPredicateCompound    {"type": 0 not, 1 and, 2 or; "subpredicates": NSArray}
//   VTPredicateConstant    {"value": boolean}
//   VTExpressionKeyPath    {"keyPath": string}
//   VTExpressionConstant   {"value": string, number, boolean, NSDate, NSDictionary, or absent}
//
// Reading accepts these classes and the Foundation collections, NSNull and NSDate and nothing
// else, checks every key's type, and refuses predicates nested more than 64 deep, so nothing
// in a file can do more than describe rules. A rule stored without "enabled" is disabled; one
// without an identifier is given one (and the result says so).
#include <QByteArray>
#include <QList>

#include "app/Tessary/VTTessaryRule.h"
#include "platform/core/VTError.h"

namespace VTTessaryArchive {

inline constexpr const char* kErrorDomain = "VTTessaryArchive";
inline constexpr int kMaxPredicateDepth = 64;

enum ErrorCode {
    Unreadable = 1,  // not a keyed archive, or one of classes that are not allowed
    WrongShape = 2,  // a key of the wrong type, a missing class, an unknown number
    TooDeep = 3,     // predicates nested too deeply
    TooLarge = 4,
    CannotEncode = 5,
};

struct DecodedRules {
    QList<VTTessaryRule> rules;
    bool gaveIDs = false;  // some rule had no identifier and was given one
};

VTResult<QByteArray> encodeRules(const QList<VTTessaryRule>& rules);
VTResult<DecodedRules> decodeRules(const QByteArray& bytes);

}  // namespace VTTessaryArchive
