#pragma once
// Pattern tests with a time limit, for patterns a user typed that run over whole documents
// (rule criteria): a pattern that backtracks without end gives up after about the limit
// instead of stalling the render that asked. Patterns and options are those of
// platform::Regex, which also decides whether a pattern is valid.
#include <QString>

#include "platform/core/Regex.h"

namespace platform {

enum class TimedRegexResult { Match, NoMatch, Invalid, TimedOut };

// ICU counts its time limit in steps of its match engine, roughly milliseconds.
inline constexpr int kDefaultRegexTimeLimitSteps = 1000;

// Whether the pattern matches somewhere in the subject (entire: the whole subject).
TimedRegexResult timedRegexTest(const Regex& regex, const QString& subject, bool entire = false,
                                int timeLimitSteps = kDefaultRegexTimeLimitSteps);

}  // namespace platform
