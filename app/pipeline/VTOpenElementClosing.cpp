#include "app/pipeline/VTOpenElementClosing.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/pipeline/VTTextDiff.h"
#include "app/pipeline/WideScans.h"
#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

namespace {

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// Tag names in lower case, as UTF-8 (a short one without an allocation: a page has a hundred
// thousand tags).
using TagName = std::string;

// A name of one to eight bytes, none of them 0, as one number (0 for any other name), so that
// the scan tells the names it asks about by one comparison each: a page has a hundred thousand
// tags, and every name below is at most eight bytes long.
constexpr uint64_t packedName(std::string_view name) {
    if (name.empty() || name.size() > 8) return 0;
    uint64_t packed = 0;
    for (size_t k = 0; k < name.size(); ++k) {
        if (name[k] == 0) return 0;
        packed |= uint64_t(uint8_t(name[k])) << (8 * k);
    }
    return packed;
}

bool isVoid(uint64_t name) {
    switch (name) {
        case packedName("area"): case packedName("base"): case packedName("br"):
        case packedName("col"): case packedName("embed"): case packedName("hr"):
        case packedName("img"): case packedName("input"): case packedName("keygen"):
        case packedName("link"): case packedName("meta"): case packedName("param"):
        case packedName("source"): case packedName("track"): case packedName("wbr"):
            return true;
        default:
            return false;
    }
}

// Elements whose content is text up to their own end tag.
bool isRawText(uint64_t name) {
    switch (name) {
        case packedName("script"): case packedName("style"): case packedName("textarea"):
        case packedName("title"): case packedName("xmp"): case packedName("iframe"):
        case packedName("noembed"): case packedName("noframes"): case packedName("noscript"):
            return true;
        default:
            return false;
    }
}

// An end tag does not reach past these to an element of its name further out.
bool isScopeBoundary(std::string_view name) {
    switch (packedName(name)) {
        case packedName("table"): case packedName("td"): case packedName("th"):
        case packedName("caption"): case packedName("object"): case packedName("applet"):
        case packedName("marquee"): case packedName("template"): case packedName("svg"):
        case packedName("math"):
            return true;
        default:
            return false;
    }
}

// Open elements whose end tag, added where the parser already closed them, would make an
// element of its own; the parser closes them itself at the next block end.
bool isClosedImplicitly(std::string_view name) { return name == "p"; }

bool isForeign(std::string_view name) { return name == "svg" || name == "math"; }

struct Tag {
    TagName name;
    uint64_t packed = 0;      // the name packed (packedName)
    qsizetype end = -1;       // just after '>', or -1 when the text ends inside the tag
    bool selfClosing = false;
    QString unfinished;       // what ends the tag when the text ends inside it
};

// Reads the tag whose name starts at `from`; attribute values in quotes may hold '>'.
Tag readTag(QStringView s, qsizetype from) {
    Tag tag;
    const qsizetype n = s.size();
    qsizetype i = from;
    bool ascii = true;
    while (i < n && !isSpace(s[i]) && s[i] != u'/' && s[i] != u'>') {
        ascii = ascii && s[i].unicode() < 0x80;
        ++i;
    }
    if (ascii) {
        // (Sized once: most names fit in the string itself. Packed on the way.)
        const size_t length = size_t(i - from);
        tag.name.resize(length);
        bool packs = length <= 8;
        for (size_t k = 0; k < length; ++k) {
            const char16_t c = s[from + qsizetype(k)].unicode();
            const char lower = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
            tag.name[k] = lower;
            packs = packs && lower != 0;
            if (packs) tag.packed |= uint64_t(uint8_t(lower)) << (8 * k);
        }
        if (!packs) tag.packed = 0;
    } else {
        tag.name = s.sliced(from, i - from).toString().toLower().toStdString();
        tag.packed = packedName(tag.name);
    }
    // Only a '>' or an '=' (whose value may be quoted) changes anything in the attributes, so
    // the rest is gone over eight characters at a time: a page has a hundred thousand tags,
    // most with a link or an id in them.
    static constexpr char16_t kStops[] = {u'>', u'='};
    const auto stop = [](qsizetype) { return true; };
    while (i < n) {
        i = processing::visitEachOf(s, i, kStops, stop);
        if (i < 0) break;
        if (s[i] == u'>') {
            tag.selfClosing = i > from && s[i - 1] == u'/';
            tag.end = i + 1;
            return tag;
        }
        ++i;
        while (i < n && isSpace(s[i])) ++i;
        if (i < n && (s[i] == u'"' || s[i] == u'\'')) {
            const QChar quote = s[i];
            // (Values are short links and ids: a search of its own costs more than the value.)
            const char16_t quotes[] = {quote.unicode()};
            const qsizetype close = processing::visitEachOf(s, i + 1, quotes, stop);
            if (close < 0) {
                tag.unfinished = QString(quote) + u'>';
                return tag;
            }
            i = close + 1;
        }
    }
    tag.unfinished = QStringLiteral(">");
    return tag;
}

// Places at least this far apart where a scan stood between tags are kept: close enough that
// the stretches between them which an edit left alone are read no more.
constexpr qsizetype kPlaceEvery = 32;
// With elements open (inside a long list or table) they are kept farther apart: most of the
// text is in paragraphs between them.
constexpr qsizetype kOpenPlaceEvery = 512;

// The elements open at a place, as one number: a node of a tree of the open-element lists met,
// each the list of its parent with one more element (0, the root, for nothing open). Two
// places have the same elements open when they have the same node. A page meets few lists
// (its structure repeats); past kMaxStates the elements open are not told by a number (-1), and
// places with them are not kept.
constexpr int kMaxStates = 1 << 14;
struct OpenStates {
    struct Node {
        TagName name;
        uint64_t packed = 0;
        int parent = -1;
        int lastChild = -1;    // the child found last: a page opens the same few elements again and again
        int firstChild = -1;   // the children, the latest first, each leading to the one before it
        int nextSibling = -1;
        int children = 0;
    };
    std::vector<Node> nodes{Node{}};
    // The children of a parent with more than kListed of them are found by name here; the
    // rest in the parent's list, without hashing the name.
    static constexpr int kListed = 8;
    struct Key {
        int parent;
        TagName name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<std::string_view>()(k.name) * 31 + size_t(k.parent);
        }
    };
    std::unordered_map<Key, int, KeyHash> many;

    int child(int parent, const TagName& name, uint64_t packed) {
        if (parent < 0) return -1;
        const auto is = [&](int k) {
            const Node& node = nodes[size_t(k)];
            return node.packed == packed && (packed != 0 || node.name == name);
        };
        Node& above = nodes[size_t(parent)];
        if (above.lastChild >= 0 && is(above.lastChild)) return above.lastChild;
        int at = -1;
        if (above.children <= kListed) {
            for (int k = above.firstChild; k >= 0 && at < 0; k = nodes[size_t(k)].nextSibling)
                if (is(k)) at = k;
        } else if (const auto found = many.find(Key{parent, name}); found != many.end()) {
            at = found->second;
        }
        if (at < 0) {
            if (int(nodes.size()) >= kMaxStates) return -1;
            at = int(nodes.size());
            Node made{name, packed, parent};
            made.nextSibling = above.firstChild;
            nodes.push_back(std::move(made));
            Node& grown = nodes[size_t(parent)];
            grown.firstChild = at;
            if (++grown.children > kListed) {
                // (The listed ones as well, the first time the list grows past its length.)
                if (grown.children == kListed + 1)
                    for (int k = at; k >= 0; k = nodes[size_t(k)].nextSibling)
                        many.emplace(Key{parent, nodes[size_t(k)].name}, k);
                else
                    many.emplace(Key{parent, name}, at);
            }
        }
        nodes[size_t(parent)].lastChild = at;
        return at;
    }
};

// What the kept reading answers at a place of the text: read on, stop there (the rest reads as
// the kept one), or go on from a later place (the text up to it reads as before; the places of
// the kept reading in between are added, and the elements open there are those of the kept
// reading's place it goes on from).
constexpr qsizetype kReadOn = -1;
constexpr qsizetype kJoined = -2;
using JoinAt = std::function<qsizetype(qsizetype i, int state, std::vector<qsizetype>& places,
                                       std::vector<int>& states, int& stateThere)>;

struct Scan {
    QString closers;
    std::vector<qsizetype> places;  // ascending, where the scan stood between tags
    std::vector<int> states;        // the elements open at each of them
    bool joined = false;            // stopped at a place `joins` accepted
    qsizetype scanned = 0;          // characters read, not those gone over as read before
};

// The scan of `s` from `from`, a place between tags with the elements of `state` open (0 when
// there are no states: nothing open); at each place between tags whose elements open are told,
// `joins` may end it or take it over a stretch (see JoinAt).
Scan scanFrom(QStringView s, qsizetype from, OpenStates* states, int state, const JoinAt& joins) {
    Scan out;
    std::vector<TagName> open;
    std::vector<int> openStates;  // of each open element, the state with it the innermost
    size_t foreignOpen = 0;  // of them, svg and math
    const auto enter = [&](int at) {
        open.clear();
        openStates.clear();
        for (int k = at; k > 0; k = states->nodes[size_t(k)].parent) {
            open.push_back(states->nodes[size_t(k)].name);
            openStates.push_back(k);
        }
        std::reverse(open.begin(), open.end());
        std::reverse(openStates.begin(), openStates.end());
        foreignOpen = size_t(std::count_if(open.begin(), open.end(), [](const TagName& t) { return isForeign(t); }));
    };
    if (states && state > 0) enter(state);
    // (Without states only nothing open is told.)
    const auto current = [&] {
        if (!states) return open.empty() ? 0 : -1;
        return openStates.empty() ? 0 : openStates.back();
    };
    QString ending;  // what ends a comment, tag or raw text the text stops inside
    const qsizetype n = s.size();
    qsizetype i = from;
    qsizetype skipped = 0;
    while (ending.isEmpty()) {
        if (const int here = current(); here >= 0) {
            // Between tags, the elements open told: what follows is read alike whatever came
            // before.
            if (joins) {
                int there = -1;
                const qsizetype answer = joins(i, here, out.places, out.states, there);
                if (answer == kJoined) {
                    out.joined = true;
                    out.scanned = i - from - skipped;
                    return out;
                }
                if (answer > i) {
                    skipped += answer - i;
                    i = answer;
                    enter(there);
                    continue;
                }
            }
            if (out.places.empty() || i - out.places.back() >= (here == 0 ? kPlaceEvery : kOpenPlaceEvery)) {
                out.places.push_back(i);
                out.states.push_back(here);
            }
        }
        i = s.indexOf(u'<', i);
        if (i < 0 || i + 1 >= n) break;
        const QChar next = s[i + 1];
        if (next == u'!' || next == u'?') {
            if (s.sliced(i).startsWith(u"<!--")) {
                const QStringView rest = s.sliced(i + 4);
                if (rest.startsWith(u">")) { i += 5; continue; }
                if (rest.startsWith(u"->")) { i += 6; continue; }
                const qsizetype close = vtscan::indexOf(s, QLatin1StringView("-->"), i + 4);
                if (close < 0) { ending = QStringLiteral("-->"); break; }
                i = close + 3;
                continue;
            }
            const qsizetype close = s.indexOf(u'>', i + 2);
            if (close < 0) { ending = QStringLiteral(">"); break; }
            i = close + 1;
            continue;
        }
        if (next == u'/' && i + 2 < n && isAsciiLetter(s[i + 2])) {
            const Tag tag = readTag(s, i + 2);
            if (tag.end < 0) { ending = tag.unfinished; break; }
            i = tag.end;
            for (qsizetype k = qsizetype(open.size()) - 1; k >= 0; --k) {
                if (open[size_t(k)] == tag.name) {
                    for (size_t u = size_t(k); u < open.size(); ++u) foreignOpen -= isForeign(open[u]);
                    open.resize(size_t(k));
                    if (states) openStates.resize(size_t(k));
                    break;
                }
                if (isScopeBoundary(open[size_t(k)])) break;
            }
            continue;
        }
        if (!isAsciiLetter(next)) { ++i; continue; }
        Tag tag = readTag(s, i + 1);
        if (tag.end < 0) {
            ending = tag.unfinished;
            if (!isVoid(tag.packed) && !isRawText(tag.packed)) open.push_back(tag.name);
            if (isRawText(tag.packed)) ending += QStringLiteral("</") + QString::fromStdString(tag.name) + u'>';
            break;
        }
        i = tag.end;
        if (isVoid(tag.packed)) continue;
        const bool foreign = foreignOpen > 0;
        if (tag.selfClosing && (foreign || isForeign(tag.name))) continue;
        if (isRawText(tag.packed) && !foreign) {
            // Its text runs to the first end tag of its name.
            const QString endTag = QStringLiteral("</") + QString::fromStdString(tag.name);
            qsizetype at = i;
            for (;;) {
                at = vtscan::indexOfNoCase(s, QLatin1StringView(endTag.toLatin1()), at);
                if (at < 0) break;
                const qsizetype after = at + endTag.size();
                if (after >= n || isSpace(s[after]) || s[after] == u'/' || s[after] == u'>') break;
                at = after;
            }
            if (at < 0) { ending = endTag + u'>'; break; }
            const qsizetype close = s.indexOf(u'>', at);
            if (close < 0) { ending = QStringLiteral(">"); break; }
            i = close + 1;
            continue;
        }
        foreignOpen += isForeign(tag.name);
        if (states) openStates.push_back(states->child(current(), tag.name, tag.packed));
        open.push_back(std::move(tag.name));
    }
    out.closers = ending;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (!isClosedImplicitly(*it)) out.closers += QStringLiteral("</") + QString::fromStdString(*it) + u'>';
    out.scanned = (i < 0 ? n : std::min(i, n)) - from - skipped;
    return out;
}

// The length of the text of `s` at `at` that the scan reads as it read the old text's stretch
// [begin, end) of `was`, or -1: the same text but for runs of digits outside tag names (note
// numbers, a number in a link's target), which open, close and end nothing.
qsizetype readsAlikeLength(QStringView was, qsizetype begin, qsizetype end, QStringView s, qsizetype at) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype n = s.size();
    qsizetype i = begin, j = at;
    while (true) {
        const qsizetype left = std::min(end - i, n - j);
        // (Wide compares: most of a stretch is alike, and an edit's stretches span the page.)
        const qsizetype same = VTSharedStartLength(was.utf16() + i, s.utf16() + j, left);
        i += same;
        j += same;
        if (i == end) return j - at;
        if (j == n || (!digit(was[i]) && !digit(s[j]))) return -1;
        // Both in a run of digits (the digits before the difference are alike).
        qsizetype i0 = i, j0 = j;
        while (i0 > begin && digit(was[i0 - 1])) --i0, --j0;
        qsizetype i1 = i, j1 = j;
        while (i1 < end && digit(was[i1])) ++i1;
        while (j1 < n && digit(s[j1])) ++j1;
        if (i1 == i0 || j1 == j0) return -1;
        // Not in a tag's name: back from the run, a space or a '>' before any '<'.
        for (qsizetype q = i0 - 1; q >= begin; --q) {
            if (was[q] == u'>' || isSpace(was[q])) break;
            if (was[q] == u'<' || q == begin) return -1;
        }
        if (i0 == begin) return -1;
        i = i1;
        j = j1;
    }
}

// The last pages' scans: an edit reads its text again only from the kept place before the
// change up to a kept place in the unchanged text after it, found by comparing the text with
// the last one of its document (the page the document keeps anyway, shared).
struct KeptScan {
    // The text read (a stretch of a page that the kept string holds, shared, not copied).
    QString page;
    qsizetype start = 0, size = 0;
    std::vector<qsizetype> places;
    std::vector<int> states;  // the elements open at each place, in `tree`
    OpenStates tree;
    QString closers;
};
// What two texts share at their start and, after that, at their end.
struct SharedEnds {
    qsizetype prefix = 0, suffix = 0;
};
SharedEnds sharedEnds(QStringView was, QStringView s) {
    const qsizetype prefix = VTCommonPrefixLength(was, s);
    return {prefix, VTCommonSuffixLength(was.sliced(prefix), s.sliced(prefix))};
}
// One scan for each of the last few documents rendered (windows open side by side), the last
// used first: the render of one does not drop another's. A page is read on from the kept one
// whose text it shares the most with at its ends (any kept text reads right, only the time
// differs), and its scan takes that one's place when it went over most of it: else it is
// another document's (or one rewritten whole), and kept beside it. A closed document's scan
// goes as others come.
constexpr size_t kKeptScans = 4;
std::mutex g_keptMutex;
std::vector<std::shared_ptr<const KeptScan>> g_kept;
qsizetype g_lastScanned = 0;

QString closersKeepingScan(const QString& page, qsizetype start, qsizetype end) {
    const QStringView s = QStringView(page).sliced(start, end - start);
    std::vector<std::shared_ptr<const KeptScan>> kept;
    {
        std::lock_guard<std::mutex> lock(g_keptMutex);
        kept = g_kept;
    }
    std::shared_ptr<const KeptScan> taken;
    SharedEnds ends;
    // Kept texts this one holds at its ends but for an eighth of them: the same document read
    // earlier, as an editor had written part of it, or before text was put in. Its scan gives
    // way to this one, which reads any such text as fast; kept beside it, the part read while
    // it was written stayed held for as long as four other documents took to push it out.
    std::vector<const KeptScan*> within;
    for (const auto& k : kept) {
        if (k->places.empty()) continue;
        const SharedEnds e = sharedEnds(QStringView(k->page).sliced(k->start, k->size), s);
        if (k->size > 0 && e.prefix + e.suffix >= k->size - k->size / 8) within.push_back(k.get());
        if (!taken || e.prefix + e.suffix > ends.prefix + ends.suffix) {
            taken = k;
            ends = e;
        }
    }
    static const KeptScan kNone;
    const KeptScan& old = taken ? *taken : kNone;
    auto made = std::make_shared<KeptScan>();
    KeptScan& next = *made;
    next.page = page;
    next.start = start;
    next.size = s.size();
    next.tree = old.tree;
    Scan scan;
    const size_t count = old.places.size();
    if (count > 0) {
        const QStringView was = QStringView(old.page).sliced(old.start, old.size);
        const auto endOf = [&](size_t k) { return k + 1 < count ? old.places[k + 1] : old.size; };
        const qsizetype prefix = ends.prefix, suffix = ends.suffix;
        // The first block that differs: the scan resumes at its place, which only the text
        // before it leads to.
        size_t resume = 0;
        while (resume < count && endOf(resume) <= prefix) ++resume;
        if (resume == count) resume = count - 1;
        // The blocks at the end that are the same, shifted by the change in size.
        const qsizetype delta = s.size() - old.size;
        size_t same = count;
        while (same > resume + 1 && old.places[same - 1] + delta >= old.places[resume] &&
               old.places[same - 1] >= old.size - suffix)
            --same;
        next.places.assign(old.places.begin(), old.places.begin() + qsizetype(resume));
        next.states.assign(old.states.begin(), old.states.begin() + qsizetype(resume));
        size_t joinedAt = count;
        // Between the first and the last change, the text moves by what the changes before added
        // (shift): a place of the old reading whose stretch up to its next place is the text
        // ahead is gone over, with the stretches after it that are too.
        qsizetype shift = 0;
        constexpr size_t kNearby = 3;  // old places looked at on either side of the shifted one
        const auto joins = [&](qsizetype i, int state, std::vector<qsizetype>& places, std::vector<int>& states,
                               int& stateThere) {
            const auto it = std::lower_bound(old.places.begin() + qsizetype(same),
                                             old.places.end(), i - delta);
            if (it != old.places.end() && *it == i - delta && old.states[size_t(it - old.places.begin())] == state) {
                joinedAt = size_t(it - old.places.begin());
                return kJoined;
            }
            // (Its length at `at`, or -1.)
            const auto stretchAlike = [&](size_t k, qsizetype at) {
                return readsAlikeLength(was, old.places[k], old.places[k + 1], s, at);
            };
            const size_t near = size_t(std::lower_bound(old.places.begin(), old.places.end(), i - shift) -
                                       old.places.begin());
            const size_t lowest = near > kNearby ? near - kNearby : 0;
            for (size_t k = lowest; k < std::min(count - 1, near + kNearby + 1); ++k) {
                // (Read from the same elements open, a stretch read alike ends with those of
                // the next place open.)
                if (old.states[k] != state) continue;
                qsizetype length = stretchAlike(k, i);
                if (length < 0) continue;
                qsizetype at = i;
                size_t end = k;
                do {
                    places.push_back(at);
                    states.push_back(old.states[end]);
                    at += length;
                    ++end;
                } while (end + 1 < count && (length = stretchAlike(end, at)) >= 0);
                shift = at - old.places[end];
                stateThere = old.states[end];
                return at;
            }
            return kReadOn;
        };
        scan = scanFrom(s, old.places[resume], &next.tree, old.states[resume], joins);
        next.places.insert(next.places.end(), scan.places.begin(), scan.places.end());
        next.states.insert(next.states.end(), scan.states.begin(), scan.states.end());
        if (scan.joined) {
            for (size_t k = joinedAt; k < count; ++k) {
                next.places.push_back(old.places[k] + delta);
                next.states.push_back(old.states[k]);
            }
            scan.closers = old.closers;
        }
    } else {
        scan = scanFrom(s, 0, &next.tree, 0, {});
        next.places = std::move(scan.places);
        next.states = std::move(scan.states);
    }
    next.closers = scan.closers;
    const QString closers = scan.closers;
    std::lock_guard<std::mutex> lock(g_keptMutex);
    // The scan taken (if still kept) gives way to this one, first in the list.
    const auto was = std::find(g_kept.begin(), g_kept.end(), taken);
    if (taken && was != g_kept.end() && scan.scanned <= s.size() / 2) g_kept.erase(was);
    std::erase_if(g_kept, [&](const std::shared_ptr<const KeptScan>& k) {
        return std::find(within.begin(), within.end(), k.get()) != within.end();
    });
    g_kept.insert(g_kept.begin(), std::move(made));
    if (g_kept.size() > kKeptScans) g_kept.resize(kKeptScans);
    g_lastScanned = scan.scanned;
    return closers;
}

}  // namespace

QString VTClosersForOpenElements(QStringView s) {
    return scanFrom(s, 0, nullptr, 0, {}).closers;
}

void VTForgetOpenElementScan() {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    g_kept.clear();
}

qsizetype VTOpenElementScanLastScanned() {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    return g_lastScanned;
}

QList<QString> VTOpenElementScanPages() {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    QList<QString> pages;
    for (const auto& kept : g_kept) pages.append(kept->page);
    return pages;
}

QString VTPageClosingOpenElements(const QString& page) {
    static const QString kOpen = QStringLiteral("<div id=\"wrapper\">");
    static const QString kEnd = QStringLiteral("<!-- ##END VANTRY WRAPPER## -->");
    const qsizetype open = vtscan::find(page, kOpen);
    if (open < 0) return page;
    const qsizetype start = open + kOpen.size();
    const qsizetype end = vtscan::find(page, kEnd, start);
    if (end < 0) return page;
    const QString closers = closersKeepingScan(page, start, end);
    if (closers.isEmpty()) return page;
    QString closed = page;
    closed.insert(end, closers + u'\n');
    return closed;
}
