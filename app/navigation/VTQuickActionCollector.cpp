/*
 * Turns menus and a fixed table of preview commands into a flat list of quick actions, then
 * filters and ranks that list for a typed query. Collecting walks the menus into a map keyed by
 * identity, merges duplicates there, adds the preview commands last and returns the values in
 * title order. Filtering first tests loosely whether an action matches, then scores how well its
 * title fits and adds a bonus for past use. The usage counts and the last used key live in the
 * user defaults under the same identity keys, which ties recording to ranking.
 */
#include "app/navigation/VTQuickActionCollector.h"

#include <QAction>
#include <QCollator>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <limits>

#include "app/document/VTLocalizedStrings.h"
#include "platform/core/UserDefaults.h"

namespace VTQuickActionCollector {

namespace {

using platform::defaults;

const QString kSeparator = QStringLiteral(" \u203A ");

bool isLetter(QChar c) {
    return c.isLetter();
}

// An empty prefix counts as no match, unlike in QString::startsWith. A query that collapses to
// nothing therefore earns no prefix score; containsText follows the same rule.
bool beginsWith(const QString& s, const QString& prefix) {
    return !prefix.isEmpty() && s.startsWith(prefix);
}

bool containsText(const QString& s, const QString& part) {
    return !part.isEmpty() && s.contains(part);
}

}  // namespace

QString quickPanelsString(const QString& english) {
    return vtlocalized::localizedStringFromTable(english, QStringLiteral("QuickPanels"));
}

// Returns a negative, zero or positive number and ignores case. The collator is built once, since
// sorting calls this for many pairs.
int compareTitles(const QString& a, const QString& b) {
    static QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

// ---- Usage store

QVariantMap quickActionUsageCounts() {
    const QVariant v = defaults().objectForKey(QString::fromLatin1(kUsageCountsKey));
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QString lastUsedQuickActionIdentityKey() {
    const QVariant v = defaults().objectForKey(QString::fromLatin1(kLastUsedKey));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// An action without an identity key, one that was never used and one whose stored count is not a
// number all give 0.
qint64 usageCountForQuickAction(const VTQuickAction& action) {
    if (action.identityKey.isEmpty()) return 0;
    const QVariant v = quickActionUsageCounts().value(action.identityKey);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : 0;
}

// Each use is worth 100 points and being the last action used adds 250. An action used three
// times, the last time most recently, gets 300 + 250 = 550. filteredQuickActions repeats these
// weights in its loop, so change both together.
qint64 usageRankingScoreForQuickAction(const VTQuickAction& action) {
    qint64 score = 100 * usageCountForQuickAction(action);
    if (!action.identityKey.isEmpty() && action.identityKey == lastUsedQuickActionIdentityKey())
        score += 250;
    return score;
}

// Reads the whole map, raises one count and writes the map back. Actions without an identity key
// are not recorded, since they could not be found again.
void recordQuickActionUsed(const VTQuickAction& action) {
    if (action.identityKey.isEmpty()) return;
    QVariantMap counts = quickActionUsageCounts();
    counts.insert(action.identityKey, counts.value(action.identityKey).toLongLong() + 1);
    defaults().setObject(counts, QString::fromLatin1(kUsageCountsKey));
    defaults().setObject(action.identityKey, QString::fromLatin1(kLastUsedKey));
}

// Puts the last used action first, then orders the rest by falling use count and by title. With
// counts of 2 for A and 5 for B, and A used last, the result is A, B. Here being last used
// outranks any count, while with a query it is only a bonus.
VTQuickActionList quickActionsSortedForEmptyQuery(const VTQuickActionList& actions) {
    if (actions.isEmpty()) return actions;
    const QString last = lastUsedQuickActionIdentityKey();
    const QVariantMap counts = quickActionUsageCounts();
    VTQuickActionList first, rest;
    for (const VTQuickAction& a : actions) {
        // Only the first action with the last used key moves to the front; another with the same
        // key is sorted with the rest.
        if (!last.isEmpty() && first.isEmpty() && a.identityKey == last)
            first << a;
        else
            rest << a;
    }
    auto countOf = [&counts](const VTQuickAction& a) {
        return a.identityKey.isEmpty() ? 0 : counts.value(a.identityKey).toLongLong();
    };
    std::stable_sort(rest.begin(), rest.end(), [&](const VTQuickAction& a, const VTQuickAction& b) {
        // The counts come from the map read once above, not from the defaults on each comparison.
        const qint64 ca = countOf(a), cb = countOf(b);
        if (ca != cb) return ca > cb;
        return compareTitles(a.title, b.title) < 0;
    });
    return first + rest;
}

// Lower-cases the query once and chooses the ordering: usage alone for an empty query, matching
// and scoring otherwise.
VTQuickActionList displayOrderedQuickActions(const VTQuickActionList& actions, const QString& query) {
    const QString q = query.toLower();
    return q.isEmpty() ? quickActionsSortedForEmptyQuery(actions) : filteredQuickActions(actions, q);
}

// ---- Shortcut display

bool keyEquivalentImpliesShift(const QString& key) {
    return key.size() == 1 && isLetter(key.at(0)) && key != key.toLower();
}

// Strings of two or more characters are taken as ready-made key names and returned unchanged, such
// as "F5". A single character is looked up among the special keys, then upper-cased if it is a
// letter: 0xF700 becomes an up arrow and "a" becomes "A".
QString displayKeyForMenuItemKey(const QString& key) {
    if (key.isEmpty()) return QString();
    if (key.size() >= 2) return key;
    // The codes are the ones keyEquivalentOfQtKey produces, so a key added to one needs its
    // counterpart in the other.
    static const QHash<char16_t, QString> table = {
        {0x0003, QStringLiteral("\u2324")}, {0x0009, QStringLiteral("\u21E5")},
        {0x000D, QStringLiteral("\u21A9")}, {0x0019, QStringLiteral("\u21E4")},
        {0x001B, QStringLiteral("\u238B")}, {0x0020, QStringLiteral("Space")},
        {0x007F, QStringLiteral("\u232B")}, {0xF700, QStringLiteral("\u2191")},
        {0xF701, QStringLiteral("\u2193")}, {0xF702, QStringLiteral("\u2190")},
        {0xF703, QStringLiteral("\u2192")}, {0xF728, QStringLiteral("\u2326")},
        {0xF729, QStringLiteral("\u2196")}, {0xF72B, QStringLiteral("\u2198")},
        {0xF72C, QStringLiteral("\u21DE")}, {0xF72D, QStringLiteral("\u21DF")},
    };
    const QChar c = key.at(0);
    const auto it = table.constFind(c.unicode());
    if (it != table.cend()) return it.value();
    if (isLetter(c)) return key.toUpper();
    return key;
}

namespace {

// The key of a Qt shortcut as a one-character key equivalent (the function keys as the
// platform's function-key characters), or its portable name for keys without one.
QString keyEquivalentOfQtKey(int key) {
    switch (key) {
    case Qt::Key_Enter: return QString(QChar(0x0003));
    case Qt::Key_Tab: return QString(QChar(0x0009));
    case Qt::Key_Return: return QString(QChar(0x000D));
    case Qt::Key_Backtab: return QString(QChar(0x0019));
    case Qt::Key_Escape: return QString(QChar(0x001B));
    case Qt::Key_Space: return QString(QChar(0x0020));
    case Qt::Key_Backspace: return QString(QChar(0x007F));
    case Qt::Key_Up: return QString(QChar(0xF700));
    case Qt::Key_Down: return QString(QChar(0xF701));
    case Qt::Key_Left: return QString(QChar(0xF702));
    case Qt::Key_Right: return QString(QChar(0xF703));
    case Qt::Key_Delete: return QString(QChar(0xF728));
    case Qt::Key_Home: return QString(QChar(0xF729));
    case Qt::Key_End: return QString(QChar(0xF72B));
    case Qt::Key_PageUp: return QString(QChar(0xF72C));
    case Qt::Key_PageDown: return QString(QChar(0xF72D));
    default: break;
    }
    // Letters are returned in lower case, because an upper-case one would read as an implied Shift
    // in keyEquivalentImpliesShift. For A to Z, Shift is thus shown only when the shortcut has
    // that modifier.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

}  // namespace

// Gives an empty string for a null item, for an item without a shortcut and for a key without a
// name. Callers take an empty result to mean that there is nothing to show or search.
QString shortcutDisplayForMenuItem(const QAction* item) {
    if (!item || item->shortcut().isEmpty()) return QString();
    // A key sequence can hold several chords; only the first is displayed.
    const QKeyCombination combo = item->shortcut()[0];
    const QString key = keyEquivalentOfQtKey(combo.key());
    if (key.isEmpty()) return QString();
    const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
    // Written as the Linux desktops write shortcuts: Ctrl, Alt, Shift, Super, then the key,
    // joined by "+" (Ctrl is this platform's command key, Super the one it calls Meta).
    const bool shift = mods.testFlag(Qt::ShiftModifier) || keyEquivalentImpliesShift(key);
    QStringList parts;
    if (mods.testFlag(Qt::ControlModifier)) parts << QStringLiteral("Ctrl");
    if (mods.testFlag(Qt::AltModifier)) parts << QStringLiteral("Alt");
    if (shift) parts << QStringLiteral("Shift");
    if (mods.testFlag(Qt::MetaModifier)) parts << QStringLiteral("Super");
    // The label comes from the Qt key, not from the key equivalent, which can be a control or
    // private-use character with no readable form.
    const Qt::Key qtKey = combo.key();
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        parts << QString(QChar(u'A' + (qtKey - Qt::Key_A)));
    else
        parts << QKeySequence(qtKey).toString(QKeySequence::NativeText);
    return parts.join(u'+');
}

// ---- Matching

QString collapsedStringForFuzzyMatch(const QString& s) {
    if (s.isEmpty()) return s;
    static const QString dropped = QStringLiteral(" \t\n\r\u2026\u2024.,;:!?\"'()[]{}-/\\|&\u203A");
    const QString lower = s.toLower();
    QString out;
    out.reserve(lower.size());
    for (QChar c : lower)
        if (!dropped.contains(c)) out += c;
    return out;
}

// True when the needle's characters occur in the haystack in the same order, with gaps allowed.
// "jtt" matches "jumptotop" at positions 0, 4 and 6.
bool subsequenceMatch(const QString& needle, const QString& haystack) {
    if (needle.isEmpty()) return true;
    if (haystack.isEmpty()) return false;
    qsizetype at = 0;
    for (QChar c : needle) {
        at = haystack.indexOf(c, at);
        if (at < 0) return false;
        // Steps past the character just used, so a repeated letter in the needle needs a second
        // occurrence in the haystack.
        ++at;
    }
    return true;
}

// Compares how often each character occurs and ignores order. "pot" matches "top", but "too" does
// not, as "top" has only one "o".
bool unorderedCharacterMatch(const QString& needle, const QString& haystack) {
    if (needle.isEmpty()) return true;
    if (haystack.size() < needle.size()) return false;
    // Counts in a flat table for ASCII (every palette keystroke runs this for every action).
    std::array<int, 128> ascii{};
    QHash<char16_t, int> other;
    for (QChar c : haystack) {
        if (c.unicode() < 128)
            ++ascii[c.unicode()];
        else
            ++other[c.unicode()];
    }
    for (QChar c : needle) {
        if (c.unicode() < 128) {
            // The count is tested before it is lowered, so 0 means that the haystack has no unused
            // copy of this character left.
            if (ascii[c.unicode()]-- == 0) return false;
            continue;
        }
        auto it = other.find(c.unicode());
        if (it == other.end() || it.value() == 0) return false;
        --it.value();
    }
    return true;
}

// Splitting text with leading or trailing white space yields empty pieces, which are dropped. A
// query of white space alone gives an empty list.
QStringList nonEmptyTokensFromQuery(const QString& query) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList out;
    for (const QString& piece : query.split(whiteSpace)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Tries the text as typed, then the collapsed forms as substring, as ordered characters and as
// characters in any order. This is deliberately wide: it only decides whether an action is listed,
// and the score moves weak matches down. Both sides are lower-cased here, so callers may pass any
// case.
bool singleTokenMatchesInHaystack(const QString& token, const QString& haystack) {
    if (token.isEmpty()) return true;
    if (haystack.isEmpty()) return false;
    const QString lt = token.toLower(), lh = haystack.toLower();
    if (lh.contains(lt)) return true;
    const QString ct = collapsedStringForFuzzyMatch(token);
    // A token of punctuation alone collapses to nothing and is accepted against any non-empty
    // text, so it does not hide actions that match the other tokens.
    if (ct.isEmpty()) return true;
    const QString ch = collapsedStringForFuzzyMatch(haystack);
    if (ch.contains(ct)) return true;
    if (subsequenceMatch(ct, ch)) return true;
    if (unorderedCharacterMatch(ct, ch)) return true;
    return subsequenceMatch(lt, lh);
}

// Each token has to match somewhere in the text, in any order, so "top jump" finds "Jump to Top".
// A query of white space alone has no tokens and matches any non-empty text.
bool stringMatchesFuzzyQuery(const QString& s, const QString& query) {
    if (query.isEmpty()) return true;
    if (s.isEmpty()) return false;
    const QStringList tokens = nonEmptyTokensFromQuery(query.toLower());
    for (const QString& t : tokens)
        if (!singleTokenMatchesInHaystack(t, s)) return false;
    return true;
}

namespace {

// Joins the title, breadcrumb, shortcut and keywords into one lower-case string. Tokens of a query
// may thus match in different fields, such as one in the title and one in the breadcrumb.
QString searchTextOf(const VTQuickAction& a) {
    QStringList parts;
    for (const QString* p : {&a.title, &a.breadcrumb, &a.shortcutDisplay})
        if (!p->isEmpty()) parts << *p;
    for (const QString& k : a.keywords)
        if (!k.isEmpty()) parts << k;
    return parts.join(u' ').toLower();
}

}  // namespace

bool quickActionMatchesFuzzyQuery(const VTQuickAction& action, const QString& query) {
    if (query.isEmpty()) return true;
    return stringMatchesFuzzyQuery(searchTextOf(action), query);
}

// Takes the first letter of each run of letters, in lower case. Any other character ends a run,
// digits included, so "Next H1/H2 Header" gives "nhhh".
QString initialsForString(const QString& s) {
    if (s.isEmpty()) return s;
    QString out;
    bool inRun = false;
    for (QChar c : s.toLower()) {
        if (isLetter(c)) {
            if (!inRun) out += c;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    return out;
}

// Expects both strings in lower case, and the query collapsed. For "Jump to Top" the initials are
// "jtt": the query "jtt" scores 1000, "jt" 900 as a prefix and "tt" 800 as a subsequence.
qint64 scoreInitials(const QString& initials, const QString& query) {
    if (initials.isEmpty() || query.isEmpty()) return 0;
    if (initials == query) return 1000;
    if (initials.startsWith(query)) return 900;
    if (subsequenceMatch(query, initials)) return 800;
    return 0;
}

namespace {

// The score of an action already known to match a non-empty query.
qint64 scoreOfMatchingAction(const VTQuickAction& action, const QString& query) {
    const QString q = query.toLower();
    const QString cq = collapsedStringForFuzzyMatch(q);
    const QString t = action.title.toLower();
    const QString ct = collapsedStringForFuzzyMatch(t);
    // Multiplied by 10, the initials tiers become 10000, 9000 and 8000. Typing the exact initials
    // therefore beats even the exact title at 9500.
    qint64 base = 10 * std::max<qint64>(0, scoreInitials(initialsForString(action.title), cq));
    if (t == q)
        base = std::max<qint64>(base, 9500);
    else if (beginsWith(t, q))
        base = std::max<qint64>(base, 8500);
    else if (containsText(t, q))
        base = std::max<qint64>(base, 7500);
    // Compares without spaces and punctuation, so "jumpto" still counts as a prefix of "Jump to
    // Top". These tiers lie below the literal ones because the typed text differs from the title.
    if (beginsWith(ct, cq))
        base = std::max<qint64>(base, 7000);
    else if (containsText(ct, cq))
        base = std::max<qint64>(base, 6500);
    else if (subsequenceMatch(cq, ct))
        base = std::max<qint64>(base, 6000);
    const QStringList tokens = nonEmptyTokensFromQuery(q);
    // Several words that each match the title get 7200, whatever their order. "top jump" against
    // "Jump to Top" reaches no other tier and ends at 7200 - 9 = 7191. One word is left to the
    // tiers above.
    if (tokens.size() >= 2 && std::all_of(tokens.cbegin(), tokens.cend(), [&t](const QString& tok) {
            return singleTokenMatchesInHaystack(tok, t);
        }))
        base = std::max<qint64>(base, 7200);
    // The action matched through its breadcrumb, shortcut or keywords, or through title letters
    // out of order, so it ranks below the direct title matches before usage is added.
    if (base == 0) base = 1000;
    // The deduction is capped at 200, the smallest gap between two tiers, so a long title does not
    // fall below a weaker kind of match. The lowest possible result is 1000 - 200 = 800.
    return base - std::min<qint64>(ct.size(), 200);
}

}  // namespace

// An empty query scores 0 and a mismatch gives the smallest qint64, so a mismatch sorts after
// everything else. Real matches are at least 800. The usage bonus is not included.
qint64 fuzzyMatchScoreForQuickAction(const VTQuickAction& action, const QString& query) {
    if (query.isEmpty()) return 0;
    if (!quickActionMatchesFuzzyQuery(action, query)) return std::numeric_limits<qint64>::min();
    return scoreOfMatchingAction(action, query);
}

namespace {

// Each action's place in title order. The palette filters the same list at every keystroke,
// so the order is kept for the list last asked about (holding a copy keeps its data alive, so
// a matching data pointer always means the same list).
const std::vector<qsizetype>& titleRanks(const VTQuickActionList& actions) {
    static VTQuickActionList cachedList;
    static std::vector<qsizetype> ranks;
    // Lists are implicitly shared: changing one while the cached copy exists detaches it to new
    // data, so an edited list misses the cache and its ranks are computed again.
    if (cachedList.constData() == actions.constData() && cachedList.size() == actions.size() &&
        qsizetype(ranks.size()) == actions.size())
        return ranks;
    static QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Sort keys do the locale work once per title, and the sort then compares only the keys.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(actions.size()));
    for (const VTQuickAction& a : actions) keys.push_back(collator.sortKey(a.title));
    // Sorts positions rather than actions, then inverts the result into ranks. For the titles B,
    // a, b the order is 1, 0, 2 and the ranks are 1, 0, 1, since B and b compare as equal.
    std::vector<qsizetype> order(size_t(actions.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype x, qsizetype y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
    ranks.assign(size_t(actions.size()), 0);
    // Equal titles share a rank, so that the sort below keeps them in their given order.
    for (size_t p = 0; p < order.size(); ++p)
        ranks[size_t(order[p])] =
            p > 0 && keys[size_t(order[p])].compare(keys[size_t(order[p - 1])]) == 0 ? ranks[size_t(order[p - 1])]
                                                                                     : qsizetype(p);
    cachedList = actions;
    return ranks;
}

}  // namespace

// Keeps the matching actions and orders them by score plus usage, then by title, then by their
// given order. An empty query returns the list unchanged; displayOrderedQuickActions handles the
// usage order for that case.
VTQuickActionList filteredQuickActions(const VTQuickActionList& actions, const QString& query) {
    if (query.isEmpty()) return actions;
    // The last used key, the counts and the title ranks are fetched once, before the loop, rather
    // than for each action.
    const QString last = lastUsedQuickActionIdentityKey();
    const QVariantMap counts = quickActionUsageCounts();
    const std::vector<qsizetype>& ranks = titleRanks(actions);
    struct Scored {
        qint64 key;
        qsizetype rank;
        qsizetype index;
    };
    std::vector<Scored> kept;
    kept.reserve(size_t(actions.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const VTQuickAction& a = actions.at(i);
        if (!quickActionMatchesFuzzyQuery(a, query)) continue;
        // Usage can lift an action over a better title match. One used ten times and used last
        // gains 1250, which is more than the gap between a subsequence match at 6000 and a
        // collapsed prefix match at 7000.
        qint64 usage = 0;
        if (!a.identityKey.isEmpty()) {
            usage = 100 * counts.value(a.identityKey).toLongLong();
            if (a.identityKey == last) usage += 250;
        }
        // The action is known to match at this point, so the score is computed directly;
        // fuzzyMatchScoreForQuickAction would run the match a second time.
        kept.push_back({scoreOfMatchingAction(a, query) + usage, ranks[size_t(i)], i});
    }
    // Equal titles share a rank, so it is the stable sort that keeps them in their original order.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& x, const Scored& y) {
        if (x.key != y.key) return x.key > y.key;
        return x.rank < y.rank;
    });
    VTQuickActionList out;
    out.reserve(qsizetype(kept.size()));
    for (const Scored& s : kept) out << actions.at(s.index);
    return out;
}

// ---- Collecting

QString selectorOfMenuItem(const QAction* item) {
    if (!item) return QString();
    if (!item->objectName().isEmpty()) return item->objectName();
    return item->property("vtAction").toString();
}

// Numeric item data takes precedence over the "vtTag" property, and the result is 0 when neither
// holds a number. The tag separates items that share a selector.
qint64 tagOfMenuItem(const QAction* item) {
    if (!item) return 0;
    bool ok = false;
    const qint64 fromData = item->data().toLongLong(&ok);
    if (ok && item->data().isValid()) return fromData;
    return item->property("vtTag").toLongLong();
}

// Removes the mnemonic marks from an action's text: "&File" becomes "File" and "Save && Close"
// becomes "Save & Close". An "&" at the very end has nothing to mark and is kept.
QString titleOfMenuItem(const QAction* item) {
    if (!item) return QString();
    QString t = item->text();
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == u'&' && i + 1 < t.size()) {
            ++i;  // "&&" is a literal "&"; "&x" marks x
        }
        out += t.at(i);
    }
    return out;
}

// An item qualifies when it opens no submenu and has a selector outside the excluded ones. Whether
// it is enabled is tested separately in enumerateMenu.
bool isExecutableMenuItem(const QAction* item) {
    static const QSet<QString> excluded = {QStringLiteral("submenuAction:"),
                                           QStringLiteral("_pullDownSubmenu:"),
                                           QStringLiteral("_openSubmenuFromTable:")};
    if (!item || item->menu()) return false;
    const QString selector = selectorOfMenuItem(item);
    return !selector.isEmpty() && !excluded.contains(selector);
}

// Gives "selector|tag", or "title|" and the title when there is no selector. These keys are also
// what the usage store saves, so a change of format would cut existing counts off from their
// actions.
QString identityKeyForMenuItem(const QAction* item) {
    const QString selector = selectorOfMenuItem(item);
    if (!selector.isEmpty()) return QStringLiteral("%1|%2").arg(selector).arg(tagOfMenuItem(item));
    return QStringLiteral("title|%1").arg(titleOfMenuItem(item));
}

// Walks the menus depth first and merges each usable item into the map. The path holds the titles
// of the menus above an item; each level gets its own extended copy, so sibling menus do not
// affect each other.
void enumerateMenu(const QList<QAction*>& items, const QStringList& path, bool fromMainMenu,
                   VTQuickActionMap& map) {
    for (QAction* item : items) {
        if (!item || item->isSeparator()) continue;
        QMenu* submenu = item->menu();
        // Submenus identified as "services" are left out with everything below them.
        if (submenu && submenu->property("identifier").toString() == u"services") continue;
        // Tested before descending, so a hidden submenu hides its whole contents as well.
        if (!item->isVisible()) continue;
        if (submenu) {
            const QString title = titleOfMenuItem(item);
            // A submenu without a title adds no breadcrumb segment; its items appear directly
            // under the menu above.
            enumerateMenu(submenu->actions(), title.isEmpty() ? path : path + QStringList{title},
                          fromMainMenu, map);
            continue;
        }
        if (!isExecutableMenuItem(item) || !item->isEnabled()) continue;
        const QString title = titleOfMenuItem(item);
        if (title.isEmpty()) continue;
        VTQuickAction a;
        a.title = title;
        a.sourceMenuItem = item;
        a.fromMainMenu = fromMainMenu;
        a.shortcutDisplay = shortcutDisplayForMenuItem(item);
        a.identityKey = identityKeyForMenuItem(item);
        a.breadcrumb = path.join(kSeparator);
        a.breadcrumbSegmentCount = path.size();
        const QString lower = title.toLower();
        a.keywords << lower;
        // The collapsed title is added only when it differs from the lower-case one, which avoids
        // a duplicate for one-word titles.
        const QString collapsed = collapsedStringForFuzzyMatch(title);
        if (!collapsed.isEmpty() && collapsed != lower) a.keywords << collapsed;
        if (!a.breadcrumb.isEmpty()) {
            a.keywords << a.breadcrumb.toLower();
            for (const QString& p : path) a.keywords << p.toLower();
        }
        if (!a.shortcutDisplay.isEmpty()) a.keywords << a.shortcutDisplay.toLower();
        mergeAction(a, map);
    }
}

// Keeps one action per identity key. The one with the shorter breadcrumb wins; at equal length a
// main menu item replaces one from elsewhere, and otherwise the first stays. Whichever wins, a
// shortcut known only to the other is carried over, so the merge does not lose it.
void mergeAction(const VTQuickAction& action, VTQuickActionMap& map) {
    const QString key = action.sourceMenuItem ? identityKeyForMenuItem(action.sourceMenuItem)
                                              : action.identityKey;
    auto it = map.find(key);
    if (it == map.end()) {
        map.insert(key, action);
        return;
    }
    VTQuickAction& existing = it.value();
    // With two segments stored and one arriving, the new action replaces the old one. With one
    // segment on each side and both from the main menu, the stored one stays.
    const bool existingStays =
        action.breadcrumbSegmentCount > existing.breadcrumbSegmentCount ||
        (action.breadcrumbSegmentCount == existing.breadcrumbSegmentCount &&
         !(action.fromMainMenu && !existing.fromMainMenu));
    if (existingStays) {
        if (existing.shortcutDisplay.isEmpty() && !action.shortcutDisplay.isEmpty())
            existing.shortcutDisplay = action.shortcutDisplay;
        return;
    }
    VTQuickAction replacement = action;
    if (replacement.shortcutDisplay.isEmpty() && !existing.shortcutDisplay.isEmpty())
        replacement.shortcutDisplay = existing.shortcutDisplay;
    existing = replacement;
}

QString shortcutDedupKey(const QString& shortcutDisplay) {
    return shortcutDisplay.toLower();
}

// Adds to the two sets without clearing them. Titles go in lower case, so the comparisons made
// against them ignore case.
void collectExistingTitlesAndShortcutKeys(QSet<QString>& titles, QSet<QString>& shortcutKeys,
                                          const VTQuickActionMap& map) {
    for (const VTQuickAction& a : map) {
        if (!a.title.isEmpty()) titles.insert(a.title.toLower());
        const QString k = shortcutDedupKey(a.shortcutDisplay);
        if (!k.isEmpty()) shortcutKeys.insert(k);
    }
}

// The table is built once and keeps the English texts; translation happens when a definition
// becomes an action. Order matters, because addPreviewQuickActionsToMap goes through it from the
// top and an earlier entry can keep out a later one.
const QList<VTPreviewActionDefinition>& previewActionDefinitions() {
    static const QList<VTPreviewActionDefinition> list = [] {
        // Each script first tests with typeof that the page object it needs exists, so running it
        // in a page that has not defined that object does nothing instead of raising an error.
        const QString jw = QStringLiteral("if(typeof jwerty!=='undefined')jwerty.fire('%1');");
        const QString mr = QStringLiteral("if(typeof Vantry!=='undefined')");
        // Adds the condition that autoscroll is running, so the commands that change its speed,
        // direction or pause state have no effect otherwise.
        const QString scrolling = QStringLiteral("if(typeof Vantry!=='undefined'&&Vantry.autoscroll.scrolling)");
        auto d = [](const char* c, const char* t, const QString& s, const QString& js) {
            return VTPreviewActionDefinition{QString::fromUtf8(c), QString::fromUtf8(t), s, js};
        };
        return QList<VTPreviewActionDefinition>{
            d("Navigation", "Jump to Top", "t", jw.arg("t")),
            d("Navigation", "Jump to Bottom", "b", jw.arg("b")),
            d("Navigation", "Scroll Down", "j", jw.arg("j")),
            d("Navigation", "Scroll Up", "k", jw.arg("k")),
            d("Navigation", "Scroll Down Faster", "J", jw.arg("shift+j")),
            d("Navigation", "Scroll Up Faster", "K", jw.arg("shift+k")),
            d("Navigation", "Next Header", ".", jw.arg("period")),
            d("Navigation", "Previous Header", ",", jw.arg("comma")),
            d("Navigation", "Next H1/H2 Header", ">", jw.arg("shift+period")),
            d("Navigation", "Previous H1/H2 Header", "<", jw.arg("shift+comma")),
            d("Navigation", "Next Edit Marker", "e", mr + "Vantry.document.nextDiffMarker();"),
            d("Navigation", "Previous Edit Marker", "E", mr + "Vantry.document.previousDiffMarker();"),
            d("Navigation", "Next Highlight Target", "]",
              mr + "Vantry.highlightNav.navigate(Vantry.highlightNav.lastType,'next');"),
            d("Navigation", "Previous Highlight Target", "[",
              mr + "Vantry.highlightNav.navigate(Vantry.highlightNav.lastType,'prev');"),
            d("Navigation", "Next Highlight (All Types)", "}",
              mr + "Vantry.highlightNav.navigate('all','next',false,true);"),
            d("Navigation", "Previous Highlight (All Types)", "{",
              mr + "Vantry.highlightNav.navigate('all','prev',false,true);"),
            d("Table of Contents", "Open Fast Switcher", "f",
              mr + "{Vantry.toc.fastSearch=true;if(Vantry.toc.showing){Vantry.toc.focusTypeahead(true);}"
                   "else{Vantry.toc.show();}}"),
            d("Search", "Search in Preview", "/",
              mr + "{if(Vantry.pager&&Vantry.pager.active){Vantry.pager.destroy();}Vantry.find.init();}"),
            d("Bookmarking", "Add Bookmark", "`", mr + "Vantry.bookmarks.add();"),
            d("Bookmarking", "Display Mini Map", "0", jw.arg("0")),
            d("Bookmarking", "Next Bookmark (Page Order)", "n", jw.arg("n")),
            d("Bookmarking", "Previous Bookmark (Page Order)", "p", jw.arg("p")),
            d("Bookmarking", "Next Bookmark (Numeric)", "N", jw.arg("shift+n")),
            d("Bookmarking", "Previous Bookmark (Numeric)", "P", jw.arg("shift+p")),
            d("Bookmarking", "Clear Focused Bookmark", "x,c", mr + "Vantry.bookmarks.clearCurrent();"),
            d("Bookmarking", "Clear All Bookmarks", "x,x", mr + "Vantry.bookmarks.clearAll();"),
            d("Autoscroll", "Autoscroll", "s", mr + "Vantry.autoscroll.toggle(true);"),
            d("Autoscroll", "Reverse Autoscroll", "S", scrolling + "Vantry.autoscroll.reverse();"),
            d("Autoscroll", "Speed Up Autoscroll", QStringLiteral("Right"), scrolling + "Vantry.autoscroll.faster();"),
            d("Autoscroll", "Slow Down Autoscroll", QStringLiteral("Left"), scrolling + "Vantry.autoscroll.slower();"),
            d("Autoscroll", "Play/Pause Autoscroll", "Return", scrolling + "Vantry.autoscroll.pause();"),
            d("Preview", "Show/Hide Help HUD", "h", jw.arg("h")),
            d("Preview", "Toggle Zoom Overview", "z",
              mr + "{if(Vantry.zoom.isZoomed){Vantry.zoom.zoomIn();}else{Vantry.zoom.zoomOut();}}"),
            d("Preview", "Display Current Included Filename", "I", jw.arg("shift+i")),
            d("Preview", "Focus Visible Section", QStringLiteral("Ctrl+Shift+F"),
              mr + "Vantry.document.focusCurrentSection();"),
            d("Preview", "Next CriticMarkup Change", QStringLiteral("Ctrl+Shift+]"), mr + "Vantry.criticmarkup.next();"),
            d("Preview", "Previous CriticMarkup Change", QStringLiteral("Ctrl+Shift+["), mr + "Vantry.criticmarkup.prev();"),
            d("Preview", "Toggle Pagination", QStringLiteral("Alt+Shift+B"), mr + "{Vantry.pager.toggle();}"),
        };
    }();
    return list;
}

// Gives no action when the title or the script is empty. The title is translated for display,
// while the identity key uses the English one, so recorded usage survives a change of language.
std::optional<VTQuickAction> quickActionFromPreviewDefinition(const VTPreviewActionDefinition& d) {
    if (d.title.isEmpty() || d.js.isEmpty()) return std::nullopt;
    VTQuickAction a;
    a.title = quickPanelsString(d.title);
    const QString category = d.category.isEmpty() ? QString() : quickPanelsString(d.category);
    a.previewJavaScript = d.js;
    a.shortcutDisplay = d.shortcut;
    a.fromMainMenu = false;
    a.identityKey = QStringLiteral("preview|%1").arg(d.title.toLower());
    const QString preview = quickPanelsString(QStringLiteral("Preview"));
    if (!category.isEmpty()) {
        a.breadcrumb = quickPanelsString(QStringLiteral("Preview \u203A %@")).replace(QStringLiteral("%@"), category);
        a.breadcrumbSegmentCount = 2;
    } else {
        a.breadcrumb = preview;
        a.breadcrumbSegmentCount = 1;
    }
    const QString lower = a.title.toLower();
    // Both the translated and the English title become keywords, so either finds the action; the
    // category is treated the same way below.
    a.keywords << lower << d.title.toLower();
    const QString collapsed = collapsedStringForFuzzyMatch(a.title);
    if (!collapsed.isEmpty() && collapsed != lower) a.keywords << collapsed;
    a.keywords << preview.toLower();
    if (!category.isEmpty()) a.keywords << category.toLower() << d.category.toLower();
    if (!a.breadcrumb.isEmpty()) a.keywords << a.breadcrumb.toLower();
    if (!a.shortcutDisplay.isEmpty()) a.keywords << a.shortcutDisplay.toLower();
    return a;
}

// Has to run after the menus are in the map, because it compares the preview commands with what is
// already there. New entries are inserted directly, without mergeAction, so they do not replace a
// menu action.
void addPreviewQuickActionsToMap(VTQuickActionMap& map) {
    QSet<QString> titles, shortcuts;
    collectExistingTitlesAndShortcutKeys(titles, shortcuts, map);
    for (const VTPreviewActionDefinition& d : previewActionDefinitions()) {
        if (d.title.isEmpty()) continue;
        const std::optional<VTQuickAction> a = quickActionFromPreviewDefinition(d);
        if (!a) continue;
        const QString lowerTitle = d.title.toLower();
        // A command is skipped when either its translated or its English title is already present.
        if (titles.contains(a->title.toLower()) || titles.contains(lowerTitle)) continue;
        const QString sk = shortcutDedupKey(a->shortcutDisplay);
        if (!sk.isEmpty() && shortcuts.contains(sk)) continue;
        const QString key = QStringLiteral("preview|") + lowerTitle;
        if (map.contains(key)) continue;
        map.insert(key, *a);
        // Records the title so that a later definition with the same one is skipped too.
        titles.insert(lowerTitle);
        if (!sk.isEmpty()) shortcuts.insert(sk);
    }
}

// The single way from a source to a list: the main menu first, then, with a document, the gear
// menu and the preview commands. An empty source gives an empty list.
VTQuickActionList collectActions(const VTQuickActionSource& source) {
    // Comes before any menu is read, because hidden and disabled items are dropped while walking
    // and the callback may still change them.
    if (source.prepareMenus) source.prepareMenus();
    VTQuickActionMap map;
    if (!source.mainMenuEntries.isEmpty()) enumerateMenu(source.mainMenuEntries, {}, true, map);
    if (source.hasDocument) {
        if (source.gearMenu)
            enumerateMenu(source.gearMenu->actions(), {QStringLiteral("Gear")}, false, map);
        addPreviewQuickActionsToMap(map);
    }
    VTQuickActionList out = map.values();
    // The map's order is unrelated to titles, so the values are sorted here. This is only the base
    // order; displayOrderedQuickActions applies usage and the query to it.
    std::stable_sort(out.begin(), out.end(), [](const VTQuickAction& a, const VTQuickAction& b) {
        return compareTitles(a.title, b.title) < 0;
    });
    return out;
}

}  // namespace VTQuickActionCollector
