#pragma once
// Regular expressions on ICU, working directly on QString's UTF-16 buffer, so match ranges are
// the same UTF-16 offsets and lengths the rest of the app uses. Patterns are compiled once and
// cached process-wide; every thread gets its own clone of the compiled pattern. Every match has
// a time limit, so a pattern that backtracks without end on some text cannot hang a render.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Values are ICU's UREGEX_* flags.
enum RegexOption : uint32_t {
    RegexNone = 0,
    RegexCaseInsensitive = 2,  // UREGEX_CASE_INSENSITIVE
    RegexComments = 4,         // UREGEX_COMMENTS (allow white space and #comments)
    RegexDotAll = 32,          // UREGEX_DOTALL (. matches line ends)
    RegexLiteral = 16,         // UREGEX_LITERAL
    RegexMultiline = 8,        // UREGEX_MULTILINE (^ and $ at line ends)
    RegexUnixLines = 1,        // UREGEX_UNIX_LINES
    RegexUWord = 256,          // UREGEX_UWORD
    // Ours, not ICU's: the pattern comes from the user (a rule, a search), so every match gets
    // the stricter time limit.
    RegexUserPattern = 1u << 30,
};

// How much work one match may take, in ICU's time units (each 10,000 steps of the matching
// engine, on the order of a millisecond). A match that runs out counts as no match, the
// pattern is logged once, and the caller goes on. 0 means no limit.
struct RegexTimeLimits {
    int32_t builtIn = 0;      // patterns written into the program
    int32_t userPattern = 0;  // patterns given with RegexUserPattern
};

// One match: for each group its start and length in UTF-16 units; start -1 when the group did
// not take part.
struct RegexMatch {
    struct Range {
        qsizetype start = -1;
        qsizetype length = 0;
    };
    QList<Range> groups;  // groups[0] is the whole match

    qsizetype start(int g = 0) const { return g < groups.size() ? groups[g].start : -1; }
    qsizetype length(int g = 0) const { return g < groups.size() ? groups[g].length : 0; }
    qsizetype end(int g = 0) const { return start(g) < 0 ? -1 : start(g) + length(g); }
    bool hasGroup(int g) const { return start(g) >= 0; }
    int groupCount() const { return int(groups.size()) - 1; }
    // The text of group g in the subject the match came from ("" when the group is absent).
    QString captured(const QString& subject, int g = 0) const {
        return hasGroup(g) ? subject.mid(start(g), length(g)) : QString();
    }
};

class Regex {
  public:
    Regex() = default;
    explicit Regex(const QString& pattern, uint32_t options = RegexNone);

    bool isValid() const;
    QString errorString() const;  // "" when valid
    const QString& pattern() const { return m_pattern; }
    uint32_t options() const { return m_options; }

    // First match at or after `from`.
    std::optional<RegexMatch> firstMatch(const QString& subject, qsizetype from = 0) const;
    bool hasMatch(const QString& subject) const { return firstMatch(subject).has_value(); }
    // True when the whole subject matches.
    bool matchesEntirely(const QString& subject) const;
    QList<RegexMatch> allMatches(const QString& subject) const;
    // What allMatches finds, for a pattern whose every match starts at a place the caller can
    // find faster than the pattern can: nextCandidate(from) answers the first such place at or
    // after `from`, or -1 when there is none. The pattern is tried only there (with the text
    // before in view, so "^", "\\b" and look-behinds work as in allMatches). A place the
    // caller leaves out is never matched: that is the caller's promise to keep.
    QList<RegexMatch> allMatchesAt(
        const QString& subject,
        const std::function<qsizetype(qsizetype from)>& nextCandidate) const;
    qsizetype countMatches(const QString& subject) const;
    // Calls fn for every match in order; fn returns false to stop.
    void enumerate(const QString& subject, const std::function<bool(const RegexMatch&)>& fn) const;
    // The same, answering false when a match ran out of its time limit (the matches before it
    // were reported) and true otherwise.
    bool enumerateWithinLimit(const QString& subject,
                              const std::function<bool(const RegexMatch&)>& fn) const;

    // Replaces every match with a template: "$1".."$9" (and "${name}") name groups, "\$" and
    // "\\" are literal. Invalid pattern: subject unchanged.
    QString replaceAll(const QString& subject, const QString& templ) const;
    // replaceAll for a pattern tried only at the candidates, as in allMatchesAt.
    QString replaceAllAt(const QString& subject, const QString& templ,
                         const std::function<qsizetype(qsizetype from)>& nextCandidate) const;
    QString replaceFirst(const QString& subject, const QString& templ) const;
    // replaceAll (or replaceFirst) that gives nothing when a match ran out of its time limit,
    // so a caller can keep its text whole rather than half replaced.
    std::optional<QString> replaceWithinLimit(const QString& subject, const QString& templ,
                                              bool all) const;
    // Replaces every match with what fn returns (used as literal text).
    QString replaceAll(const QString& subject,
                       const std::function<QString(const RegexMatch&)>& fn) const;
    // Splits at every match (groups are not included); like ICU's split without the limit.
    QStringList split(const QString& subject) const;

    // The limits every later match uses, process-wide; defaultTimeLimits() until set.
    static void setTimeLimits(RegexTimeLimits limits);
    static RegexTimeLimits timeLimits();
    static constexpr RegexTimeLimits defaultTimeLimits() { return {500, 100}; }

    // Escapes text so it matches literally as a pattern.
    static QString escapedPattern(const QString& text);
    // Escapes text so it is inserted literally as a replacement template.
    static QString escapedTemplate(const QString& text);

    struct Compiled;

  private:
    QString m_pattern;
    uint32_t m_options = 0;
    std::shared_ptr<const Compiled> m_compiled;
};

}  // namespace platform
