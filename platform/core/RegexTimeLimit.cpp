/*
 * Tests a pattern against a text under a caller-given time limit, keeping ICU pattern objects open
 * between calls. timedRegexTest gets its object from patternFor, lends it the subject, runs one
 * match, and then detaches the subject again. The objects live in a cache per thread, so no lock
 * is needed and the thread's exit closes them.
 */
#include "platform/core/RegexTimeLimit.h"

#include <QHash>

#include <unicode/uregex.h>

namespace platform {

namespace {

// Compiled patterns of this thread; a URegularExpression holds its subject and match state,
// so each thread keeps its own.
struct ThreadPatterns {
    QHash<QString, URegularExpression*> entries;
    ~ThreadPatterns() { clear(); }
    void clear() {
        for (URegularExpression* re : std::as_const(entries)) uregex_close(re);
        entries.clear();
    }
};

thread_local ThreadPatterns t_patterns;
constexpr qsizetype kMaxPatternsPerThread = 64;
// In bytes. A match whose backtracking needs more fails inside ICU, which timedRegexTest reports
// as NoMatch.
constexpr int32_t kBacktrackStackLimit = 512 * 1024 * 1024;

URegularExpression* patternFor(const Regex& regex) {
    // Options belong to the key: "a" with options 2 is stored as "a", NUL, "2", apart from "a"
    // with 0.
    const QString key = regex.pattern() + QChar(0) + QString::number(regex.options());
    if (URegularExpression* re = t_patterns.entries.value(key)) return re;
    // Clearing closes every cached object, so a pointer from an earlier call must not be kept
    // across this one.
    if (t_patterns.entries.size() >= kMaxPatternsPerThread) t_patterns.clear();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const QString pattern = regex.pattern();
    // ICU refuses a pattern length of 0 but takes -1 for NUL-terminated text, which utf16()
    // provides.
    URegularExpression* re =
        uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()),
                    pattern.isEmpty() ? -1 : int32_t(pattern.size()), regex.options(),
                    &parseError, &status);
    if (U_FAILURE(status) || !re) {
        if (re) uregex_close(re);
        return nullptr;
    }
    uregex_setStackLimit(re, kBacktrackStackLimit, &status);
    t_patterns.entries.insert(key, re);
    return re;
}

}  // namespace

TimedRegexResult timedRegexTest(const Regex& regex, const QString& subject, bool entire,
                                int timeLimitSteps) {
    if (!regex.isValid()) return TimedRegexResult::Invalid;
    if (subject.size() > qsizetype(INT32_MAX)) return TimedRegexResult::NoMatch;
    URegularExpression* re = patternFor(regex);
    if (!re) return TimedRegexResult::Invalid;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setTimeLimit(re, timeLimitSteps, &status);
    uregex_setText(re, reinterpret_cast<const UChar*>(subject.constData()),
                   int32_t(subject.size()), &status);
    const UBool found = entire ? uregex_matches(re, 0, &status) : uregex_find(re, 0, &status);
    const bool timedOut = status == U_REGEX_TIME_OUT;
    const bool failed = U_FAILURE(status);
    // Drop the pointer to the subject, which may not outlive this call.
    static const UChar empty[1] = {0};
    // A fresh status is needed because ICU calls do nothing when handed one that already holds a
    // failure.
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(re, empty, 0, &reset);
    if (timedOut) return TimedRegexResult::TimedOut;
    if (failed) return TimedRegexResult::NoMatch;
    return found ? TimedRegexResult::Match : TimedRegexResult::NoMatch;
}

}  // namespace platform
