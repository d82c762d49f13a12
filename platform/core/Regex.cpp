#include "platform/core/Regex.h"

#include "platform/core/Log.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unicode/uregex.h>
#include <unicode/utypes.h>

namespace platform {

// The master compiled pattern. It is never matched against directly: a URegularExpression
// carries its subject and match state, so every thread works on a clone of its own.
struct Regex::Compiled {
    QString pattern;
    uint32_t options = 0;
    URegularExpression* re = nullptr;
    QString error;
    uint64_t id = 0;
    bool userPattern = false;
    mutable std::mutex cloneMutex;
    mutable std::atomic<bool> timeOutLogged{false};

    ~Compiled() {
        if (re) uregex_close(re);
    }
};

namespace {

const UChar* uchars(const QString& s) {
    // constData() never detaches and is never null (an empty string gives a static buffer),
    // so a shared const subject can be read from several threads at once.
    return reinterpret_cast<const UChar*>(s.constData());
}

std::atomic<uint64_t> g_nextId{1};

// Patterns built from user text could grow the cache without end; past this many we start
// afresh (live Regex objects keep their compiled pattern alive).
constexpr qsizetype kMaxCachedPatterns = 1024;

struct PatternCache {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const Regex::Compiled>> entries;
};

// Never destroyed: patterns may still be used while static objects are torn down.
PatternCache& patternCache() {
    static PatternCache* cache = new PatternCache;
    return *cache;
}

std::shared_ptr<const Regex::Compiled> compile(const QString& pattern, uint32_t options) {
    PatternCache& cache = patternCache();
    const QString key = pattern + QChar(0) + QString::number(options);
    std::shared_ptr<Regex::Compiled> compiled;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.entries.constFind(key);
        if (it != cache.entries.constEnd()) return it.value();

        compiled = std::make_shared<Regex::Compiled>();
        compiled->pattern = pattern;
        compiled->options = options;
        compiled->id = g_nextId.fetch_add(1);
        compiled->userPattern = (options & RegexUserPattern) != 0;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        // A zero length is refused by ICU; the NUL-terminated form compiles the empty pattern.
        const QString terminated = pattern;
        compiled->re = uregex_open(reinterpret_cast<const UChar*>(terminated.utf16()),
                                   pattern.isEmpty() ? -1 : int32_t(pattern.size()),
                                   options & ~uint32_t(RegexUserPattern),
                                   &parseError, &status);
        if (U_FAILURE(status) || !compiled->re) {
            if (compiled->re) uregex_close(compiled->re);
            compiled->re = nullptr;
            compiled->error = QStringLiteral("%1 at line %2, offset %3 in pattern \"%4\"")
                                  .arg(QString::fromLatin1(u_errorName(status)))
                                  .arg(parseError.line)
                                  .arg(parseError.offset)
                                  .arg(pattern);
        }
        if (cache.entries.size() >= kMaxCachedPatterns) cache.entries.clear();
        cache.entries.insert(key, compiled);
    }
    // Logged once, when the pattern is first compiled; outside the lock, so a log line that
    // itself uses a pattern cannot deadlock.
    if (!compiled->re) DDLogDebug(QStringLiteral("Invalid regular expression: ") + compiled->error);
    return compiled;
}

// Per-thread clones of the compiled patterns this thread has used.
struct ThreadClones {
    struct Entry {
        std::weak_ptr<const Regex::Compiled> owner;
        URegularExpression* re = nullptr;
        bool busy = false;
    };
    std::unordered_map<uint64_t, Entry> entries;
    size_t pruneAt = 64;

    ~ThreadClones() {
        for (auto& [id, entry] : entries) uregex_close(entry.re);
    }

    void prune() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (!it->second.busy && it->second.owner.expired()) {
                uregex_close(it->second.re);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        pruneAt = std::max<size_t>(64, entries.size() * 2);
    }
};

thread_local ThreadClones t_clones;

constexpr int32_t kBacktrackStackLimit = 512 * 1024 * 1024;

std::atomic<int32_t> g_builtInTimeLimit{Regex::defaultTimeLimits().builtIn};
std::atomic<int32_t> g_userTimeLimit{Regex::defaultTimeLimits().userPattern};

// ICU's own time limit counts from the last setText, over every findNext of an enumeration;
// the match callback, called once per time unit with that running count, gives each match a
// budget of its own instead.
struct MatchBudget {
    int32_t limit = 0;
    int32_t base = 0;
    bool fresh = true;
};

UBool spendBudget(const void* context, int32_t steps) {
    auto* budget = static_cast<MatchBudget*>(const_cast<void*>(context));
    if (budget->fresh) {
        // This match has used at least the unit that just ended.
        budget->base = steps - 1;
        budget->fresh = false;
    }
    return steps - budget->base <= budget->limit;
}

URegularExpression* cloneOf(const Regex::Compiled& compiled) {
    std::lock_guard<std::mutex> lock(compiled.cloneMutex);
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* re = uregex_clone(compiled.re, &status);
    if (U_FAILURE(status)) {
        if (re) uregex_close(re);
        return nullptr;
    }
    // ICU's default backtrack stack (8 MB) runs out on simple patterns such as " +" over runs
    // of a million characters, and the match then silently fails; documents can be that big.
    uregex_setStackLimit(re, kBacktrackStackLimit, &status);
    return re;
}

// The clone a call works with. A nested call on the same thread (a callback that uses the same
// pattern again) gets a temporary clone, so the outer enumeration keeps its subject and state.
class Lease {
  public:
    explicit Lease(const std::shared_ptr<const Regex::Compiled>& compiled) : m_owner(compiled) {
        if (!compiled || !compiled->re) return;
        auto it = t_clones.entries.find(compiled->id);
        if (it == t_clones.entries.end()) {
            if (t_clones.entries.size() >= t_clones.pruneAt) t_clones.prune();
            URegularExpression* re = cloneOf(*compiled);
            if (!re) return;
            it = t_clones.entries.emplace(compiled->id, ThreadClones::Entry{compiled, re, false})
                     .first;
        }
        if (it->second.busy) {
            m_re = cloneOf(*compiled);
            m_temporary = true;
        } else {
            it->second.busy = true;
            m_entry = &it->second;
            m_re = it->second.re;
        }
        if (!m_re) return;
        m_budget.limit = compiled->userPattern ? g_userTimeLimit.load(std::memory_order_relaxed)
                                               : g_builtInTimeLimit.load(std::memory_order_relaxed);
        UErrorCode status = U_ZERO_ERROR;
        if (m_budget.limit > 0)
            uregex_setMatchCallback(m_re, spendBudget, &m_budget, &status);
        else
            uregex_setMatchCallback(m_re, nullptr, nullptr, &status);
    }
    ~Lease() {
        if (m_re) {
            // The budget lives in this lease; the clone must not point at it afterwards.
            UErrorCode status = U_ZERO_ERROR;
            uregex_setMatchCallback(m_re, nullptr, nullptr, &status);
        }
        if (m_temporary && m_re) uregex_close(m_re);
        if (m_entry) {
            // Drop the pointer to the subject, which may not outlive this call.
            UErrorCode status = U_ZERO_ERROR;
            static const UChar empty[1] = {0};
            uregex_setText(m_re, empty, 0, &status);
            m_entry->busy = false;
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    URegularExpression* get() const { return m_re; }

    bool setText(const QString& subject) {
        if (!m_re) return false;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(m_re, uchars(subject), int32_t(subject.size()), &status);
        return U_SUCCESS(status);
    }

    // Each of these is one match, with a budget of its own. False: no match, an error, or the
    // time limit ran out (see status()).
    bool find(int32_t from) {
        m_budget.fresh = true;
        m_status = U_ZERO_ERROR;
        const bool found = uregex_find(m_re, from, &m_status);
        return found && U_SUCCESS(m_status);
    }
    bool findNext() {
        m_budget.fresh = true;
        m_status = U_ZERO_ERROR;
        const bool found = uregex_findNext(m_re, &m_status);
        return found && U_SUCCESS(m_status);
    }
    // A match that starts exactly at `at`, with the text before it in view.
    bool matchAt(int32_t at, int32_t length) {
        m_budget.fresh = true;
        m_status = U_ZERO_ERROR;
        uregex_setRegion(m_re, at, length, &m_status);
        if (U_FAILURE(m_status)) return false;
        const bool found = uregex_lookingAt(m_re, -1, &m_status);
        return found && U_SUCCESS(m_status);
    }
    void setBoundsSeeAround(bool around) {
        UErrorCode status = U_ZERO_ERROR;
        uregex_useTransparentBounds(m_re, around, &status);
        uregex_useAnchoringBounds(m_re, !around, &status);
    }
    bool matches() {
        m_budget.fresh = true;
        m_status = U_ZERO_ERROR;
        const bool matched = uregex_matches(m_re, -1, &m_status);
        return matched && U_SUCCESS(m_status);
    }
    UErrorCode status() const { return m_status; }
    bool timedOut() const { return m_status == U_REGEX_STOPPED_BY_CALLER; }

  private:
    std::shared_ptr<const Regex::Compiled> m_owner;
    URegularExpression* m_re = nullptr;
    ThreadClones::Entry* m_entry = nullptr;
    bool m_temporary = false;
    MatchBudget m_budget;
    UErrorCode m_status = U_ZERO_ERROR;
};

// A pattern that ran out of time is reported once; later time-outs of it stay quiet.
void reportTimeOut(const Regex::Compiled& compiled) {
    if (compiled.timeOutLogged.exchange(true)) return;
    DDLogWarn(QStringLiteral("Regular expression \"%1\" ran out of its time limit and was taken "
                             "as not matching")
                  .arg(compiled.pattern));
}

RegexMatch currentMatch(URegularExpression* re) {
    RegexMatch match;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = uregex_groupCount(re, &status);
    match.groups.reserve(count + 1);
    for (int32_t g = 0; g <= count; ++g) {
        status = U_ZERO_ERROR;
        const int32_t start = uregex_start(re, g, &status);
        const int32_t end = uregex_end(re, g, &status);
        RegexMatch::Range range;
        if (U_SUCCESS(status) && start >= 0) {
            range.start = start;
            range.length = end - start;
        }
        match.groups.append(range);
    }
    return match;
}

// Subjects longer than ICU's 32-bit lengths cannot be searched.
bool fits(const QString& subject) {
    return subject.size() <= qsizetype(INT32_MAX);
}

// A replacement template parsed once per call: literal runs and group references.
struct TemplatePiece {
    QString literal;
    int group = -1;  // >= 0: insert this group's text
};

std::vector<TemplatePiece> parseTemplate(const QString& templ, URegularExpression* re) {
    std::vector<TemplatePiece> pieces;
    UErrorCode status = U_ZERO_ERROR;
    const int groupCount = uregex_groupCount(re, &status);
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) pieces.push_back({literal, -1});
        literal.clear();
    };
    const qsizetype n = templ.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templ[i];
        if (c == u'\\') {
            // "\x" is a literal x; a trailing backslash stands for itself.
            literal += (i + 1 < n) ? templ[++i] : c;
        } else if (c == u'$' && i + 1 < n && templ[i + 1].isDigit() &&
                   templ[i + 1].unicode() < 128) {
            // The first digit always names a group; more digits are taken while the number
            // still names an existing group ("$12" with one group is group 1, then "2").
            int number = templ[++i].unicode() - '0';
            while (i + 1 < n && templ[i + 1].unicode() >= '0' && templ[i + 1].unicode() <= '9') {
                const int next = number * 10 + (templ[i + 1].unicode() - '0');
                if (next > groupCount) break;
                number = next;
                ++i;
            }
            flush();
            // A group beyond the pattern's groups inserts nothing, like a group that did not
            // take part.
            pieces.push_back({QString(), number <= groupCount ? number : -2});
        } else if (c == u'$' && i + 1 < n && templ[i + 1] == u'{') {
            const qsizetype close = templ.indexOf(u'}', i + 2);
            if (close < 0) {
                literal += c;
                continue;
            }
            const QString name = templ.mid(i + 2, close - i - 2);
            status = U_ZERO_ERROR;
            const int32_t number =
                name.isEmpty()
                    ? -1
                    : uregex_groupNumberFromName(re, uchars(name), int32_t(name.size()), &status);
            flush();
            pieces.push_back({QString(), U_SUCCESS(status) && number >= 0 ? number : -2});
            i = close;
        } else {
            // "$" not followed by a group reference is literal.
            literal += c;
        }
    }
    flush();
    return pieces;
}

void appendExpanded(QString& out, const QString& subject, const RegexMatch& match,
                    const std::vector<TemplatePiece>& pieces) {
    for (const TemplatePiece& piece : pieces) {
        if (piece.group == -1) {
            out += piece.literal;
        } else if (piece.group >= 0 && match.hasGroup(piece.group)) {
            out.append(subject.constData() + match.start(piece.group), match.length(piece.group));
        }
    }
}

}  // namespace

Regex::Regex(const QString& pattern, uint32_t options)
    : m_pattern(pattern), m_options(options), m_compiled(compile(pattern, options)) {}

bool Regex::isValid() const {
    return m_compiled && m_compiled->re;
}

QString Regex::errorString() const {
    if (!m_compiled) return QStringLiteral("no pattern");
    return m_compiled->error;
}

std::optional<RegexMatch> Regex::firstMatch(const QString& subject, qsizetype from) const {
    if (from < 0 || from > subject.size() || !fits(subject)) return std::nullopt;
    Lease lease(m_compiled);
    if (!lease.setText(subject)) return std::nullopt;
    if (!lease.find(int32_t(from))) {
        if (lease.timedOut()) reportTimeOut(*m_compiled);
        return std::nullopt;
    }
    return currentMatch(lease.get());
}

bool Regex::matchesEntirely(const QString& subject) const {
    if (!fits(subject)) return false;
    Lease lease(m_compiled);
    if (!lease.setText(subject)) return false;
    if (lease.matches()) return true;
    if (lease.timedOut()) reportTimeOut(*m_compiled);
    return false;
}

void Regex::enumerate(const QString& subject,
                      const std::function<bool(const RegexMatch&)>& fn) const {
    enumerateWithinLimit(subject, fn);
}

bool Regex::enumerateWithinLimit(const QString& subject,
                                 const std::function<bool(const RegexMatch&)>& fn) const {
    if (!fits(subject)) return true;
    Lease lease(m_compiled);
    if (!lease.setText(subject)) return true;
    while (lease.findNext()) {
        if (!fn(currentMatch(lease.get()))) return true;
    }
    // The matches found so far stand; the one that ran out of time counts as none.
    if (lease.timedOut()) {
        reportTimeOut(*m_compiled);
        return false;
    }
    if (U_FAILURE(lease.status())) {
        DDLogDebug(QStringLiteral("Regular expression \"%1\" stopped: %2")
                       .arg(m_pattern, QString::fromLatin1(u_errorName(lease.status()))));
    }
    return true;
}

QList<RegexMatch> Regex::allMatches(const QString& subject) const {
    QList<RegexMatch> matches;
    enumerate(subject, [&](const RegexMatch& m) {
        matches.append(m);
        return true;
    });
    return matches;
}

namespace {

// Calls fn for each match that starts at one of the candidates, as enumerateWithinLimit does
// for every match; false when a match ran out of its time limit.
bool enumerateCandidates(const std::shared_ptr<const Regex::Compiled>& compiled,
                         const QString& subject,
                         const std::function<qsizetype(qsizetype)>& nextCandidate,
                         const std::function<bool(const RegexMatch&)>& fn) {
    if (!fits(subject)) return true;
    Lease lease(compiled);
    if (!lease.setText(subject)) return true;
    const int32_t length = int32_t(subject.size());
    lease.setBoundsSeeAround(true);
    bool withinLimit = true;
    qsizetype from = 0;
    while (from <= subject.size()) {
        const qsizetype at = nextCandidate(from);
        if (at < from || at > subject.size()) break;
        if (lease.matchAt(int32_t(at), length)) {
            const RegexMatch m = currentMatch(lease.get());
            // As in a plain search: it goes on after the match, one place on after an empty one.
            from = m.end() > m.start() ? m.end() : at + 1;
            if (!fn(m)) break;
        } else if (lease.timedOut()) {
            reportTimeOut(*compiled);
            withinLimit = false;
            break;
        } else {
            from = at + 1;
        }
    }
    // The clone is shared by later calls on this thread: put its bounds back.
    lease.setBoundsSeeAround(false);
    return withinLimit;
}

}  // namespace

QList<RegexMatch> Regex::allMatchesAt(
    const QString& subject, const std::function<qsizetype(qsizetype)>& nextCandidate) const {
    QList<RegexMatch> matches;
    enumerateCandidates(m_compiled, subject, nextCandidate, [&](const RegexMatch& m) {
        matches.append(m);
        return true;
    });
    return matches;
}

qsizetype Regex::countMatches(const QString& subject) const {
    qsizetype count = 0;
    enumerate(subject, [&](const RegexMatch&) {
        ++count;
        return true;
    });
    return count;
}

namespace {

QString replaceWithTemplate(const Regex& regex, const std::shared_ptr<const Regex::Compiled>& c,
                            const QString& subject, const QString& templ, bool all,
                            bool* withinLimit = nullptr,
                            const std::function<qsizetype(qsizetype)>* candidates = nullptr) {
    if (withinLimit) *withinLimit = true;
    if (!c || !c->re) return subject;
    std::vector<TemplatePiece> pieces;
    {
        Lease lease(c);
        if (!lease.get()) return subject;
        pieces = parseTemplate(templ, lease.get());
    }
    QString out;
    qsizetype last = 0;
    bool any = false;
    const auto replace = [&](const RegexMatch& match) {
        if (!any) out.reserve(subject.size());
        any = true;
        out.append(subject.constData() + last, match.start() - last);
        appendExpanded(out, subject, match, pieces);
        last = match.end();
        return all;
    };
    const bool finished = candidates ? enumerateCandidates(c, subject, *candidates, replace)
                                     : regex.enumerateWithinLimit(subject, replace);
    if (withinLimit) *withinLimit = finished;
    if (!any) return subject;
    out.append(subject.constData() + last, subject.size() - last);
    return out;
}

}  // namespace

QString Regex::replaceAll(const QString& subject, const QString& templ) const {
    return replaceWithTemplate(*this, m_compiled, subject, templ, true);
}

QString Regex::replaceAllAt(const QString& subject, const QString& templ,
                            const std::function<qsizetype(qsizetype)>& nextCandidate) const {
    return replaceWithTemplate(*this, m_compiled, subject, templ, true, nullptr, &nextCandidate);
}

QString Regex::replaceFirst(const QString& subject, const QString& templ) const {
    return replaceWithTemplate(*this, m_compiled, subject, templ, false);
}

std::optional<QString> Regex::replaceWithinLimit(const QString& subject, const QString& templ,
                                                 bool all) const {
    bool withinLimit = true;
    QString out = replaceWithTemplate(*this, m_compiled, subject, templ, all, &withinLimit);
    if (!withinLimit) return std::nullopt;
    return out;
}

QString Regex::replaceAll(const QString& subject,
                          const std::function<QString(const RegexMatch&)>& fn) const {
    QString out;
    qsizetype last = 0;
    bool any = false;
    enumerate(subject, [&](const RegexMatch& match) {
        if (!any) out.reserve(subject.size());
        any = true;
        out.append(subject.constData() + last, match.start() - last);
        out += fn(match);
        last = match.end();
        return true;
    });
    if (!any) return subject;
    out.append(subject.constData() + last, subject.size() - last);
    return out;
}

QStringList Regex::split(const QString& subject) const {
    if (subject.isEmpty()) return {};
    if (!isValid()) return {subject};
    QStringList fields;
    qsizetype last = 0;
    enumerate(subject, [&](const RegexMatch& match) {
        // An empty match at either end would only add an empty field there.
        if (match.length() == 0 && (match.start() == 0 || match.start() == subject.size()))
            return true;
        fields.append(subject.mid(last, match.start() - last));
        last = match.end();
        return true;
    });
    fields.append(subject.mid(last));
    return fields;
}

void Regex::setTimeLimits(RegexTimeLimits limits) {
    g_builtInTimeLimit.store(std::max(0, limits.builtIn));
    g_userTimeLimit.store(std::max(0, limits.userPattern));
}

RegexTimeLimits Regex::timeLimits() {
    return {g_builtInTimeLimit.load(), g_userTimeLimit.load()};
}

QString Regex::escapedPattern(const QString& text) {
    // A backslash before any character other than a letter or digit quotes it in ICU, so every
    // other ASCII character is escaped (white space too, for patterns compiled with comments);
    // letters, digits and non-ASCII stay as they are.
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                           (u >= 'A' && u <= 'Z') || u == '_';
        if (!plain) out += u'\\';
        out += c;
    }
    return out;
}

QString Regex::escapedTemplate(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'$') out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace platform
