#include "app/document/SimpleRegex.h"

namespace SimpleRegex {

std::optional<platform::Regex> simpleRegex(const QString& pattern) {
    platform::Regex regex(pattern, platform::RegexCaseInsensitive | platform::RegexDotAll);
    if (!regex.isValid()) return std::nullopt;
    return regex;
}

QString stringByReplacingOccurenceOfPatterns(const QStringList& patterns, const QString& inString,
                                             uint32_t /*options*/, const QString& /*withTemplate*/,
                                             qsizetype* count) {
    QString result = inString;
    qsizetype lastCount = 0;
    for (const QString& pattern : patterns) {
        const auto regex = simpleRegex(pattern);
        if (!regex) {
            lastCount = 0;
            continue;
        }
        lastCount = regex->countMatches(inString);
        result = regex->replaceAll(result, QString());
    }
    if (count) *count = lastCount;
    return result;
}

}  // namespace SimpleRegex
