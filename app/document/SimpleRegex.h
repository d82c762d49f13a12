#pragma once
// Shortcuts for case-insensitive, dot-matches-all regular expressions.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/core/Regex.h"

namespace SimpleRegex {

// The pattern compiled case-insensitive with "." matching line ends; nothing when invalid.
std::optional<platform::Regex> simpleRegex(const QString& pattern);

// Deletes every match of each pattern in turn (each compiled with simpleRegex). `count` gets
// the number of matches of the last pattern in the original text. The options and template
// are accepted for callers' sake and not used.
QString stringByReplacingOccurenceOfPatterns(const QStringList& patterns, const QString& inString,
                                             uint32_t options, const QString& withTemplate,
                                             qsizetype* count);

}  // namespace SimpleRegex
