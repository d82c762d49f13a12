// Notes numbered anew as one renumbering, and attribute values changed alike as one change:
// the note numbers' places in a node's text, the edits by number and by value.
#include "app/preview/VTBodySegmentsParts.h"

#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtbody {

// ---- Notes numbered anew, as one renumbering: the rule below is the page's (renumberNotes in
// the page script), value for value.

// A note number as the page reads it: digits without a leading zero, nine at most.
qsizetype noteNumber(QStringView s) {
    if (s.isEmpty() || s.size() > 9 || s[0] == u'0') return -1;
    qsizetype n = 0;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

enum class NoteRole { None, Reference, Note, BackLink };

NoteRole noteRole(QStringView tag, const std::vector<TagAttribute>& attributes) {
    const std::string name = lowerTagName(tag);
    if (name == "li") return NoteRole::Note;
    if (name != "a") return NoteRole::None;
    for (const TagAttribute& a : attributes) {
        if (a.name != QLatin1StringView("class")) continue;
        return a.value == QLatin1StringView("footnote") ? NoteRole::Reference : a.value == QLatin1StringView("reversefootnote") ? NoteRole::BackLink : NoteRole::None;
    }
    return NoteRole::None;
}

// What a note's href (or id) starts with for its element's role (empty: not a numbered value).
// Asked of every note tag of a page: the literals are made once.
QStringView notePrefix(NoteRole role, bool href) {
    static constexpr char16_t kReference[] = u"#fn:", kReferenceId[] = u"fnref:", kNote[] = u"fn:",
                              kBackLink[] = u"#fnref:";
    switch (role) {
    case NoteRole::Reference: return href ? QStringView(kReference, 4) : QStringView(kReferenceId, 6);
    case NoteRole::Note: return href ? QStringView() : QStringView(kNote, 3);
    case NoteRole::BackLink: return href ? QStringView(kBackLink, 7) : QStringView();
    case NoteRole::None: break;
    }
    return {};
}
QStringView notePrefix(NoteRole role, QStringView attribute) {
    return attribute == QLatin1StringView("href") ? notePrefix(role, true)
           : attribute == QLatin1StringView("id") ? notePrefix(role, false)
                                                  : QStringView();
}

qsizetype valueNumber(QStringView prefix, QStringView value) {
    if (prefix.isEmpty() || value.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), value.begin()))
        return -1;
    return noteNumber(value.sliced(prefix.size()));
}

// The role and the href and id values of a note's tag ("<a " or "<li"), as noteRole and
// tagAttributes read them (names in ASCII lower case, the first of a name only, none at all
// when a quoted value is left open), without making the list: the numbers' readers look at
// every such tag of a page.
struct NoteTag {
    NoteRole role = NoteRole::None;
    bool hasHref = false, hasId = false;
    QStringView href, id;
};
NoteTag noteTagOf(QStringView tag, bool item) {
    const auto named = [](QStringView name, QLatin1StringView as) {
        if (name.size() != as.size()) return false;
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t c = name[k].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != char16_t(uchar(as.data()[k]))) return false;
        }
        return true;
    };
    NoteTag out;
    bool hasClass = false;
    QStringView cls;
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'/' && tag[i] != u'>') ++i;
    while (i < n) {
        while (i < n && (isSpace(tag[i].unicode()) || tag[i] == u'/')) ++i;
        if (i >= n || tag[i] == u'>') break;
        const qsizetype nameStart = i;
        for (++i; i < n; ++i) {
            const char16_t c = tag[i].unicode();
            if (isSpace(c) || c == u'/' || c == u'>' || c == u'=') break;
        }
        const QStringView name = tag.sliced(nameStart, i - nameStart);
        while (i < n && isSpace(tag[i].unicode())) ++i;
        QStringView value;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isSpace(tag[i].unicode())) ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                const qsizetype close = nextUnit(tag, i + 1, tag[i].unicode());
                if (close < 0) {
                    NoteTag none;
                    none.role = item ? NoteRole::Note : NoteRole::None;
                    return none;
                }
                value = tag.sliced(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype from = i;
                while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'>') ++i;
                value = tag.sliced(from, i - from);
            }
        }
        if (!out.hasHref && named(name, QLatin1StringView("href"))) out.hasHref = true, out.href = value;
        else if (!out.hasId && named(name, QLatin1StringView("id"))) out.hasId = true, out.id = value;
        else if (!hasClass && named(name, QLatin1StringView("class"))) hasClass = true, cls = value;
    }
    out.role = item                                                    ? NoteRole::Note
               : !hasClass                                             ? NoteRole::None
               : cls == QLatin1StringView("footnote")        ? NoteRole::Reference
               : cls == QLatin1StringView("reversefootnote") ? NoteRole::BackLink
                                                                       : NoteRole::None;
    return out;
}

NoteValue noteValueNamed(QStringView attribute) {
    return attribute.isEmpty() ? NoteValue::Text : attribute == QLatin1StringView("href") ? NoteValue::Href : NoteValue::Id;
}
constexpr qsizetype kNoteCheckModulus = 1000000007;

// The start tags of a top-level node's text as it is (see noteSpots: the tags inside a comment or raw text are taken too), each given to take;
// false when the text holds foreign content or a tag left open.
// Where the tag whose name goes on at from ends: its ">" outside quoted values, or the text's
// size when it is left open.
qsizetype startTagEnd(QStringView text, qsizetype from) {
    // Only quotes and ">" tell: passed over eight characters at a time (the numbers' readers
    // look at every tag of a note list).
    static constexpr char16_t kTold[] = {u'"', u'\'', u'>'};
    char16_t quote = 0;
    const qsizetype at = processing::visitEachOf(text, from, kTold, [&](qsizetype i) {
        const char16_t c = text[i].unicode();
        if (quote) {
            if (c == quote) quote = 0;
            return false;
        }
        if (c == u'>') return true;
        quote = c;
        return false;
    });
    return at < 0 ? text.size() : at;
}

template <typename Take>
bool eachStartTag(QStringView top, const Take& take) {
    const qsizetype n = top.size();
    for (qsizetype i = nextTagOpen(top, 0); i >= 0 && i + 2 < n; i = nextTagOpen(top, i + 1)) {
        if (!isAsciiLetter(top[i + 1].unicode())) continue;
        const char16_t c1 = top[i + 1].unicode() | 0x20;
        if ((c1 == u's' || c1 == u'm') && top.sliced(i + 1).startsWith(c1 == u's' ? QLatin1StringView("svg") : QLatin1StringView("math"), Qt::CaseInsensitive))
            return false;
        const qsizetype end = startTagEnd(top, i + 2);
        if (end >= n) return false;
        take(top.sliced(i, end + 1 - i));
        i = end;
    }
    return true;
}

// The numbered values and texts of an old top-level node from `from` on, in the page's order,
// their numbers added to check; false when it holds what the page may read otherwise (foreign
// content). The start tags are found in the text as it is: one inside a comment or raw text
// is not one of the edits' nodes, so that the renumbering is not made, and one missed leaves
// the page with more than spots numbers, which it refuses.
bool noteSpots(QStringView top, qsizetype from, std::vector<NoteSpot>& out, qsizetype& check) {
    const auto add = [&](const QChar* tag, NoteValue value, qsizetype number) {
        out.push_back({tag, value});
        check = (check + qsizetype(out.size()) % kNoteCheckModulus * number) % kNoteCheckModulus;
    };
    return eachStartTag(top, [&](QStringView tag) {
        // Only "<a " and "<li" tags number notes; the others are not read further.
        const char16_t c1 = tag[1].unicode() | 0x20, c2 = tag[2].unicode();
        const bool anchor = c1 == u'a' && isSpace(c2);
        const bool item = c1 == u'l' && (c2 | 0x20) == u'i' && tag.size() > 3 &&
                          (isSpace(tag[3].unicode()) || tag[3] == u'>');
        if (!anchor && !item) return;
        const NoteTag note = noteTagOf(tag, item);
        const NoteRole role = note.role;
        if (role == NoteRole::None) return;
        const qsizetype href = note.hasHref ? valueNumber(notePrefix(role, true), note.href) : -1;
        if (href >= from) add(tag.data(), NoteValue::Href, href);
        const qsizetype id = note.hasId ? valueNumber(notePrefix(role, false), note.id) : -1;
        if (id >= from) add(tag.data(), NoteValue::Id, id);
        if (role == NoteRole::Reference) {
            const qsizetype end = tag.data() - top.data() + tag.size() - 1;  // the tag's '>'
            const qsizetype close = nextTagOpen(top, end + 1);
            if (close > end + 1 && top.sliced(close).startsWith(QLatin1StringView("</a>"), Qt::CaseInsensitive)) {
                const qsizetype number = noteNumber(top.sliced(end + 1, close - end - 1));
                if (number >= from) add(tag.data(), NoteValue::Text, number);
            }
        }
    });
}

// Whether the kept places are checked against those read from the text, and how many were
// used and differed since asked last (for the tests).
bool checkKeptNotePlaces = false;
VTKeptNotePlacesCheck keptNotePlacesChecked;

// A tag's name read from `from` up to `close`: lower-cased ASCII, other characters as '?', at
// most 16 of them (longer names are no name these scans look for).
struct ShortTagName {
    char chars[16];
    std::size_t length = 0;
    ShortTagName(QStringView text, qsizetype from, qsizetype close) {
        for (qsizetype j = from; j < close && length < sizeof chars; ++j) {
            const char16_t c = text[j].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') break;
            chars[length++] = char(c >= u'A' && c <= u'Z' ? c + 32 : c > 0x7f ? u'?' : c);
        }
    }
    string_view view() const { return string_view(chars, length); }
};

// The note numbers of a node's text, as noteSpots reads them and in its order; false when the
// text holds what a look at its text alone cannot vouch for: a comment or raw text (whose tags
// are not nodes), foreign content, a tag left open, or a number inside an element compared
// whole (whose change is not one of the numbers').
bool numberedPlaces(QStringView text, std::vector<NumberedPlace>& out) {
    const qsizetype n = text.size();
    char kept[16];
    std::size_t keptLength = 0;
    int keptDepth = 0;
    for (qsizetype i = nextTagOpen(text, 0); i >= 0 && i + 2 < n; i = nextTagOpen(text, i + 1)) {
        if (text[i + 1] == u'!') return false;
        const bool endTag = text[i + 1] == u'/';
        const qsizetype nameAt = i + (endTag ? 2 : 1);
        if (nameAt >= n || !isAsciiLetter(text[nameAt].unicode())) continue;
        const qsizetype close = startTagEnd(text, nameAt + 1);
        if (close >= n) return false;
        const QStringView tag = text.sliced(i, close + 1 - i);
        const ShortTagName name(text, nameAt, close);
        const string_view tagName = name.view();
        i = close;
        if (endTag) {
            if (keptLength && tagName == string_view(kept, keptLength) && --keptDepth == 0) keptLength = 0;
            continue;
        }
        const unsigned kind = textTagKind(tagName);  // (raw text names are those it does not read, with svg and math)
        if (tagName.substr(0, 3) == "svg" || tagName.substr(0, 4) == "math" || (kind & kTextTagUnread)) return false;
        if (keptLength) {
            if (tagName == string_view(kept, keptLength)) ++keptDepth;
            // A note's tag in there is taken by noteSpots, not by the edits.
            if (tagName == "a" || tagName == "li") return false;
            continue;
        }
        if ((kind & kTextTagWhole) && !(kind & kTextTagVoid)) {
            std::memcpy(kept, name.chars, name.length);
            keptLength = name.length;
            keptDepth = 1;
            continue;
        }
        // The tags noteSpots reads: "<a " and "<li" followed by a space or its end.
        const bool anchor = tagName == "a" && isSpace(tag[2].unicode());
        const bool item = tagName == "li" && (isSpace(tag[3].unicode()) || tag[3] == u'>');
        if (!anchor && !item) continue;
        const NoteTag note = noteTagOf(tag, item);
        const NoteRole role = note.role;
        if (role == NoteRole::None) continue;
        for (const bool href : {true, false}) {
            if (!(href ? note.hasHref : note.hasId)) continue;
            const QStringView value = href ? note.href : note.id;
            const QStringView prefix = notePrefix(role, href);
            const qsizetype number = valueNumber(prefix, value);
            if (number < 0) continue;
            const qsizetype at = value.data() - text.data() + prefix.size();
            out.push_back({tag, href ? NoteValue::Href : NoteValue::Id, value, at, at + value.size() - prefix.size(), number});
        }
        if (role == NoteRole::Reference) {
            const qsizetype next = nextTagOpen(text, close + 1);
            if (next > close + 1 && text.sliced(next).startsWith(QLatin1StringView("</a>"), Qt::CaseInsensitive)) {
                const QStringView digits = text.sliced(close + 1, next - close - 1);
                const qsizetype number = noteNumber(digits);
                if (number >= 0) out.push_back({tag, NoteValue::Text, digits, close + 1, next, number});
            }
        }
    }
    return keptLength == 0;
}

// The runs of digits in which two texts differ, and nothing else: [old begin, old end, new
// begin, new end] each; false when they differ otherwise (found at the first such place).
bool digitRunsApart(QStringView a, QStringView b, std::vector<std::array<qsizetype, 4>>& runs) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    const qsizetype m = a.size(), n = b.size();
    while (true) {
        const qsizetype left = std::min(m - i, n - j);
        const qsizetype same = segmentUnitsAlike(a.data() + i, b.data() + j, left);
        i += same;
        j += same;
        if (i == m && j == n) return true;
        // Both in a run of digits: from its start (the digits before are alike) to its end.
        qsizetype i0 = i, j0 = j;
        while (i0 > 0 && digit(a[i0 - 1])) --i0, --j0;
        if (!(i < m && digit(a[i])) && !(j < n && digit(b[j]))) return false;
        qsizetype i1 = i, j1 = j;
        while (i1 < m && digit(a[i1])) ++i1;
        while (j1 < n && digit(b[j1])) ++j1;
        if (i1 == i0 || j1 == j0) return false;
        runs.push_back({i0, i1, j0, j1});
        i = i1;
        j = j1;
    }
}

// The edits that make a node's old text into its new one when the two differ in note numbers
// alone (each run of digits that differs is a note's number in the old text, and one in the
// new): one per changed number, made for the renumbering to take, with no path to their nodes.
// False, and no edits, otherwise. The old text's numbers are kept in places when given.
bool editsByNumber(QStringView oldText, QStringView newText, std::vector<VTBodyNodeEdit>& edits,
                   NumberedPlaces* places, const KeptNotePlaces* kept, std::shared_ptr<const KeptNotePlaces>* made) {
    // Asked of every pair of a note list's items: one list of runs serves them all.
    thread_local std::vector<std::array<qsizetype, 4>> runs;
    runs.clear();
    if (!digitRunsApart(oldText, newText, runs) || runs.empty()) return false;
    // Each where a note's number is written (other numbers changed, a link's target say, are
    // told apart here, before the text is read).
    // (Compared unit by unit: asked of every run of every pair.)
    const auto endsWith = [&](qsizetype end, std::u16string_view tail) {
        return end >= qsizetype(tail.size()) && std::equal(tail.begin(), tail.end(), oldText.utf16() + end - tail.size());
    };
    for (const auto& run : runs) {
        const qsizetype at = run[0];
        const bool value = endsWith(at, u":") && (endsWith(at, u"#fn:") || endsWith(at, u"fnref:") ||
                                                  endsWith(at, u"\"fn:") || endsWith(at, u"'fn:") ||
                                                  endsWith(at, u"=fn:"));
        const bool text = at > 0 && oldText[at - 1] == u'>' && run[1] + 1 < oldText.size() && oldText[run[1]] == u'<' &&
                          oldText[run[1] + 1] == u'/';
        if (!value && !text) return false;
    }
    std::vector<NumberedPlace> was;
    if (kept) {
        // Kept only of texts whose reading held: that reading, here.
        was.reserve(kept->places.size());
        for (const KeptNotePlace& k : kept->places)
            was.push_back({oldText.sliced(k.tag, k.tagLength), k.value, oldText.sliced(k.written, k.writtenLength),
                           k.begin, k.end, k.number});
        ++keptNotePlacesChecked.used;
        if (checkKeptNotePlaces) {
            std::vector<NumberedPlace> afresh;
            const bool read = numberedPlaces(oldText, afresh);
            const auto same = [](const NumberedPlace& x, const NumberedPlace& y) {
                return x.tag.data() == y.tag.data() && x.tag.size() == y.tag.size() && x.value == y.value &&
                       x.written.data() == y.written.data() && x.written.size() == y.written.size() &&
                       x.begin == y.begin && x.end == y.end && x.number == y.number;
            };
            keptNotePlacesChecked.differing +=
                !read || !std::equal(was.begin(), was.end(), afresh.begin(), afresh.end(), same);
        }
    } else {
        was.reserve(runs.size() + 4);
        if (!numberedPlaces(oldText, was)) return false;
    }
    // Each run's place in the reading, found once, and its new number.
    const auto placeOf = [&](const std::array<qsizetype, 4>& run) {
        return std::find_if(was.begin(), was.end(), [&](const NumberedPlace& p) { return p.begin == run[0]; });
    };
    if (places) {
        // One edit for all the node's changed numbers (their places in the reading kept in
        // places), costing what their edits one by one would.
        // Most nodes of a save that numbers the notes anew have every number moved by one step:
        // the step stands for the list (the renumbering takes all of them or none).
        // (Listed in a room kept from node to node: a node whose numbers all moved keeps none.)
        thread_local std::vector<std::pair<qsizetype, qsizetype>> numbers;
        numbers.clear();
        qsizetype shift = 0, cost = 0;
        bool shifted = runs.size() == was.size();
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const auto& run = runs[k];
            const auto x = placeOf(run);
            if (x == was.end() || x->end != run[1]) return false;
            const qsizetype now = noteNumber(newText.sliced(run[2], run[3] - run[2]));
            if (now < 0) return false;  // (a number as the page reads it)
            if (k == 0) shift = now - x->number;
            else if (now - x->number != shift) shifted = false;
            cost += x->value == NoteValue::Text ? 16 + 64 : x->value == NoteValue::Href ? 16 + 10 : 16 + 8;
            numbers.push_back({x - was.begin(), now});
        }
        VTBodyNodeEdit& e = edits.emplace_back();
        e.kind = VTBodyNodeEdit::Text;
        e.byNumber = true;
        e.oldNode = oldText;
        e.numbersCost = cost;
        if (shifted && shift != 0) e.numbersShift = shift;
        else e.numbers.assign(numbers.begin(), numbers.end());
        if (made) {
            // The new text's places: the old ones moved by the runs before them, with the
            // numbers changed (the texts differ in those runs alone, so they read alike).
            auto now = std::make_shared<KeptNotePlaces>();
            now->places.reserve(was.size());
            const auto moved = [&](qsizetype x) {
                qsizetype by = 0;
                for (const auto& run : runs) {
                    if (run[1] > x) break;
                    by += (run[3] - run[2]) - (run[1] - run[0]);
                }
                return x + by;
            };
            for (const NumberedPlace& w : was) {
                const qsizetype tag = w.tag.data() - oldText.data(), written = w.written.data() - oldText.data();
                const qsizetype tagAt = moved(tag), writtenAt = moved(written);
                now->places.push_back({tagAt, moved(tag + w.tag.size()) - tagAt, w.value, writtenAt,
                                       moved(written + w.written.size()) - writtenAt, moved(w.begin), moved(w.end),
                                       w.number});
            }
            for (const auto& [index, number] : numbers) now->places[std::size_t(index)].number = number;
            *made = std::move(now);
        }
        places->insert(oldText.data(), {oldText.size(), std::move(was)});
        return true;
    }
    const std::size_t base = edits.size();
    for (const auto& run : runs) {
        const auto x = placeOf(run);
        const qsizetype now = x == was.end() || x->end != run[1] ? -1 : noteNumber(newText.sliced(run[2], run[3] - run[2]));
        if (now < 0) {  // (or not a number as the page reads it)
            edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end());
            return false;
        }
        // No new value is written out: only the renumbering takes these edits (and the patch
        // is made again from the trees when it does not), which reads the numbers.
        VTBodyNodeEdit& e = edits.emplace_back();
        e.byNumber = true;
        e.numberWas = x->number;
        e.numberNow = now;
        if (x->value == NoteValue::Text) {
            e.kind = VTBodyNodeEdit::Text;
            e.oldNode = x->written;
            e.onlyChildOf = x->tag;
        } else {
            e.kind = VTBodyNodeEdit::Attributes;
            e.oldNode = x->tag;
            e.values << (x->value == NoteValue::Href ? QStringLiteral("href") : QStringLiteral("id")) << QString();
        }
    }
    return true;
}

// The old text with the values changes name changed (in the start tags outside comments, raw
// text and elements compared whole), into built, and an edit per element so changed added to
// made; false (some of them added maybe) when the text holds what a look at its text alone cannot vouch for: a comment or raw
// text (whose tags are no nodes), foreign content, a tag left open, or a value to change in an
// element compared whole or inside one (whose change is not one of the values').
bool builtWithValues(QStringView text, const std::vector<ValueChange>& changes, QString& built,
                     std::vector<VTBodyNodeEdit>& made, std::vector<qsizetype>& builtStarts) {
    const qsizetype n = text.size();
    char kept[16];
    std::size_t keptLength = 0;
    int keptDepth = 0;
    qsizetype copied = 0;
    built.clear();
    built.reserve(n + 64);
    // Where the old values stand in the text, each found once: a tag may hold one only where one
    // starts inside it.
    bool anyValue = false;
    std::vector<std::vector<qsizetype>> places(changes.size());
    std::vector<std::size_t> nextPlace(changes.size(), 0);
    for (std::size_t c = 0; c < changes.size(); ++c) {
        if (changes[c].from.isEmpty()) {
            anyValue = true;
            continue;
        }
        for (qsizetype at = changes[c].finder.indexIn(text); at >= 0; at = changes[c].finder.indexIn(text, at + 1))
            places[c].push_back(at);
    }
    for (qsizetype i = text.indexOf(u'<'); i >= 0 && i + 2 < n; i = text.indexOf(u'<', i + 1)) {
        if (text[i + 1] == u'!' || text[i + 1] == u'?') return false;
        const bool endTag = text[i + 1] == u'/';
        const qsizetype nameAt = i + (endTag ? 2 : 1);
        if (nameAt >= n || !isAsciiLetter(text[nameAt].unicode())) continue;
        const qsizetype close = startTagEnd(text, nameAt + 1);
        if (close >= n) return false;
        const qsizetype start = i;
        const QStringView tag = text.sliced(i, close + 1 - i);
        const ShortTagName name(text, nameAt, close);
        const string_view tagName = name.view();
        i = close;
        if (endTag) {
            if (keptLength && tagName == string_view(kept, keptLength) && --keptDepth == 0) keptLength = 0;
            continue;
        }
        const unsigned kind = textTagKind(tagName);  // (raw text names are those it does not read, with svg and math)
        if (tagName.substr(0, 3) == "svg" || tagName.substr(0, 4) == "math" || (kind & kTextTagUnread)) return false;
        // Most tags hold none of the old values.
        bool mayHold = anyValue;
        for (std::size_t c = 0; c < changes.size() && !mayHold; ++c) {
            const std::vector<qsizetype>& at = places[c];
            std::size_t& k = nextPlace[c];
            while (k < at.size() && at[k] < start) ++k;
            mayHold = k < at.size() && at[k] + changes[c].from.size() <= close + 1;
        }
        const bool whole = keptLength ||
                           ((kind & kTextTagWhole) && !(kind & kTextTagVoid));
        if (keptLength && tagName == string_view(kept, keptLength)) ++keptDepth;
        if (!keptLength && whole) {
            std::memcpy(kept, name.chars, name.length);
            keptLength = name.length;
            keptDepth = 1;
        }
        if (!mayHold) continue;
        VTBodyNodeEdit& e = made.emplace_back();
        const qsizetype builtStart = built.size() + (start - copied);
        for (const TagAttribute& a : tagAttributes(tag)) {
            const auto c = std::find_if(changes.begin(), changes.end(),
                                        [&](const ValueChange& x) { return x.name == a.name && x.from == a.value; });
            if (c == changes.end()) continue;
            if (whole) return false;
            const qsizetype at = a.value.data() - text.data();
            built += text.sliced(copied, at - copied);
            built += c->to;
            copied = at + a.value.size();
            e.values << c->name << c->to;
        }
        if (e.values.isEmpty()) {
            made.pop_back();
            continue;
        }
        e.kind = VTBodyNodeEdit::Attributes;
        e.byValue = true;
        e.oldNode = tag;
        builtStarts.push_back(builtStart);
    }
    if (keptLength) return false;
    built += text.sliced(copied);
    return true;
}

// The edits that make a node's old text into its new one when the two differ in attribute
// values alone, each changed as one of changes says (the values in which the start tag at the
// first place that none explains differs are added to them, a few at most): one per element
// changed, made for the shared value changes to take, with no path to their nodes. False, and
// no edits, otherwise.
bool editsByValue(QStringView oldText, QStringView newText, std::vector<ValueChange>& changes,
                  std::vector<VTBodyNodeEdit>& edits) {
    constexpr std::size_t kMostChanges = 4;
    const std::size_t known = changes.size(), base = edits.size();
    const auto dropMade = [&] { edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end()); };
    const auto fail = [&] {
        changes.erase(changes.begin() + std::ptrdiff_t(known), changes.end());
        dropMade();
        return false;
    };
    QString built;
    while (true) {
        // Made where they go: a definition used all over changes an element in most pieces.
        dropMade();
        std::vector<qsizetype> builtStarts;
        if (!builtWithValues(oldText, changes, built, edits, builtStarts)) return fail();
        if (built == newText) {
            if (edits.size() == base) return fail();
            return true;
        }
        if (changes.size() >= kMostChanges) return fail();
        // The start tag where the built text and the new one part, alike in both up to there,
        // and not one the changes touched already (its values are old ones in the built text).
        const qsizetype left = std::min(built.size(), newText.size());
        const qsizetype apart = segmentUnitsAlike(built.constData(), newText.data(), left);
        const qsizetype open = QStringView(built).first(apart).lastIndexOf(u'<');
        if (open < 0 || open + 2 > left || !isAsciiLetter(built[open + 1].unicode())) return fail();
        const qsizetype builtClose = startTagEnd(built, open + 2), newClose = startTagEnd(newText, open + 2);
        if (builtClose >= built.size() || newClose >= newText.size() || apart > builtClose) return fail();
        const QStringView builtTag = QStringView(built).sliced(open, builtClose + 1 - open);
        if (std::find(builtStarts.begin(), builtStarts.end(), open) != builtStarts.end()) return fail();
        const std::vector<TagAttribute> was = tagAttributes(builtTag), now = tagAttributes(newText.sliced(open, newClose + 1 - open));
        if (was.size() != now.size()) return fail();
        const std::size_t before = changes.size();
        for (std::size_t k = 0; k < was.size(); ++k) {
            if (was[k].name != now[k].name) return fail();
            if (was[k].value == now[k].value) continue;
            if (!plainText(was[k].value) || !plainText(now[k].value) || !settableName(now[k].name)) return fail();
            for (const ValueChange& c : changes)
                if (c.name == was[k].name && c.from == was[k].value) return fail();
            changes.push_back({was[k].name, was[k].value.toString(), now[k].value.toString()});
        }
        if (changes.size() == before || changes.size() > kMostChanges) return fail();
    }
}

// The edits without what a single change now carries: edit i goes when dropText[i] (an empty
// dropText drops none whole), and its values listed in dropValues[i] go (the edit too when none
// is left).
void keepEditsWithout(VTBodyPatch& patch, const std::vector<bool>& dropText,
                      const std::vector<std::vector<qsizetype>>& dropValues) {
    std::vector<VTBodyNodeEdit> kept;
    kept.reserve(patch.edits.size());
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        VTBodyNodeEdit& e = patch.edits[i];
        if (!dropText.empty() && dropText[i]) continue;
        if (!dropValues[i].empty()) {
            QStringList values;
            for (qsizetype v = 0; v + 1 < e.values.size(); v += 2)
                if (std::find(dropValues[i].begin(), dropValues[i].end(), v) == dropValues[i].end())
                    values << e.values[v] << e.values[v + 1];
            if (values.isEmpty()) continue;
            e.values = values;
        }
        kept.push_back(std::move(e));
    }
    patch.edits = std::move(kept);
}

// The edits that number notes anew by one step taken out into patch.renumber, when there are
// many and they are all the notes from some number on in the nodes they touch.
void renumberNotes(VTBodyPatch& patch, const NumberedPlaces& known) {
    constexpr qsizetype kFewest = 16;  // fewer go as edits: the renumbering costs the page a search
    struct Candidate {
        std::size_t edit;
        qsizetype value;  // the pair's index in the edit's values; -1 for the text
        qsizetype from, to;
        const NumberedPlace* place = nullptr;  // of an edit for all a node's numbers
    };
    std::vector<Candidate> found;
    found.reserve(patch.edits.size() * 2);
    // The edits of nodes whose numbers all moved by one step, with those numbers: each stands
    // for a change of every number it holds, by its step.
    struct Shifted {
        std::size_t edit;
        const std::vector<NumberedPlace>* places;
    };
    std::vector<Shifted> shifted;
    qsizetype shiftedNumbers = 0;
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        const VTBodyNodeEdit& e = patch.edits[i];
        if (e.oldTop.isEmpty() || e.oldNode.isEmpty()) continue;
        if (e.byNumber && e.numbersShift) {
            const auto read = known.constFind(e.oldNode.data());
            if (read == known.cend() || read->first != e.oldNode.size()) continue;
            shifted.push_back({i, &read->second});
            shiftedNumbers += qsizetype(read->second.size());
        } else if (e.byNumber && !e.numbers.empty()) {
            const auto read = known.constFind(e.oldNode.data());
            if (read == known.cend() || read->first != e.oldNode.size()) continue;
            for (const auto& [place, now] : e.numbers) {
                const NumberedPlace& p = read->second[std::size_t(place)];
                found.push_back({i, -1, p.number, now, &p});
            }
        } else if (e.byNumber) {
            found.push_back({i, e.kind == VTBodyNodeEdit::Text ? -1 : 0, e.numberWas, e.numberNow});
        } else if (e.kind == VTBodyNodeEdit::Attributes) {
            // Most changed values are no note's (a link's target): told so without the list of
            // the tag's attributes.
            const std::string name = lowerTagName(e.oldNode);
            if ((name != "a" && name != "li") || noteTagOf(e.oldNode, name == "li").role == NoteRole::None) continue;
            const std::vector<TagAttribute> was = tagAttributes(e.oldNode);
            const NoteRole role = noteRole(e.oldNode, was);
            if (role == NoteRole::None) continue;
            for (qsizetype v = 0; v + 1 < e.values.size(); v += 2) {
                const QStringView prefix = notePrefix(role, e.values[v]);
                const auto old = std::find_if(was.begin(), was.end(), [&](const TagAttribute& a) { return a.name == e.values[v]; });
                if (prefix.isEmpty() || old == was.end()) continue;
                const qsizetype from = valueNumber(prefix, old->value), to = valueNumber(prefix, e.values[v + 1]);
                if (from >= 0 && to >= 0 && to != from) found.push_back({i, v, from, to});
            }
        } else if (e.kind == VTBodyNodeEdit::Text && !e.onlyChildOf.isEmpty() &&
                   noteRole(e.onlyChildOf, tagAttributes(e.onlyChildOf)) == NoteRole::Reference) {
            const qsizetype from = noteNumber(e.oldNode), to = noteNumber(e.value);
            if (from >= 0 && to >= 0 && to != from) found.push_back({i, -1, from, to});
        }
    }
    if (qsizetype(found.size()) + shiftedNumbers < kFewest) return;
    // The step most of them take.
    QHash<qsizetype, qsizetype> steps;
    for (const Candidate& c : found) ++steps[c.to - c.from];
    for (const Shifted& n : shifted) steps[patch.edits[n.edit].numbersShift] += qsizetype(n.places->size());
    qsizetype by = 0, most = 0;
    for (auto s = steps.cbegin(); s != steps.cend(); ++s)
        if (s.value() > most || (s.value() == most && s.key() < by)) by = s.key(), most = s.value();
    if (most < kFewest) return;
    qsizetype from = -1;
    for (const Candidate& c : found)
        if (c.to - c.from == by && (from < 0 || c.from < from)) from = c.from;
    // The shifted nodes the renumbering takes whole, by where their text starts.
    std::vector<std::pair<const QChar*, qsizetype>> takenWhole;
    qsizetype takenWholeNumbers = 0;
    for (const Shifted& n : shifted) {
        if (patch.edits[n.edit].numbersShift != by) continue;
        takenWhole.push_back({patch.edits[n.edit].oldNode.data(), patch.edits[n.edit].oldNode.size()});
        takenWholeNumbers += qsizetype(n.places->size());
        for (const NumberedPlace& p : *n.places)
            if (from < 0 || p.number < from) from = p.number;
    }
    if (!std::is_sorted(takenWhole.begin(), takenWhole.end())) std::sort(takenWhole.begin(), takenWhole.end());
    // Every numbered value from there on in the nodes touched must be one of those changes.
    std::vector<NoteSpot> explained;
    explained.reserve(found.size());
    std::vector<std::pair<qsizetype, QStringView>> tops;  // by index, the first of each
    for (const Candidate& c : found) {
        if (c.to - c.from != by) continue;
        const VTBodyNodeEdit& e = patch.edits[c.edit];
        if (c.place)
            explained.push_back({c.place->tag.data(), c.place->value});
        else
            explained.push_back({e.kind == VTBodyNodeEdit::Text ? e.onlyChildOf.data() : e.oldNode.data(),
                                 c.value < 0 ? NoteValue::Text : noteValueNamed(e.values[c.value])});
        tops.push_back({e.top, e.oldTop});
    }
    for (const Shifted& n : shifted) {
        const VTBodyNodeEdit& e = patch.edits[n.edit];
        if (e.numbersShift == by) tops.push_back({e.top, e.oldTop});
    }
    const auto byIndex = [](const auto& x, const auto& y) { return x.first < y.first; };
    if (!std::is_sorted(tops.begin(), tops.end(), byIndex)) std::stable_sort(tops.begin(), tops.end(), byIndex);
    tops.erase(std::unique(tops.begin(), tops.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
               tops.end());
    std::sort(explained.begin(), explained.end());
    explained.erase(std::unique(explained.begin(), explained.end()), explained.end());
    std::vector<NoteSpot> spots;
    spots.reserve(explained.size() + std::size_t(takenWholeNumbers));
    // Whether each spot is known to be explained already (read from a node taken whole).
    std::vector<bool> sure;
    sure.reserve(spots.capacity());
    qsizetype check = 0;
    const auto takeRead = [&](QStringView node, const std::vector<NumberedPlace>& places) {
        const bool whole = std::binary_search(takenWhole.begin(), takenWhole.end(), std::pair(node.data(), node.size()));
        sure.resize(spots.size(), false);
        for (const NumberedPlace& p : places) {
            if (p.number < from) continue;
            spots.push_back({p.tag.data(), p.value});
            sure.push_back(whole);
            check = (check + qsizetype(spots.size()) % kNoteCheckModulus * p.number) % kNoteCheckModulus;
        }
    };
    // The nodes inside a top whose numbers were read already (the items of a footnote list), by
    // their top.
    QHash<const QChar*, std::vector<QStringView>> readInside;
    for (const VTBodyNodeEdit& e : patch.edits) {
        if (!e.byNumber || (e.numbers.empty() && !e.numbersShift) || e.oldTop.data() == e.oldNode.data()) continue;
        const auto read = known.constFind(e.oldNode.data());
        if (read != known.cend() && read->first == e.oldNode.size()) readInside[e.oldTop.data()].push_back(e.oldNode);
    }
    for (const auto& [index, text] : tops) {
        // A node whose numbers were read already is not read again.
        const auto read = known.constFind(text.data());
        if (read != known.cend() && read->first == text.size()) {
            takeRead(text, read->second);
            continue;
        }
        // Nor are the nodes inside it so read: the text around them is read alone, in order (as
        // the whole, unless a tag seems to run on past it: then the whole is read).
        auto inside = readInside.find(text.data());
        if (inside != readInside.end()) {
            std::vector<QStringView>& nodes = inside.value();
            std::sort(nodes.begin(), nodes.end(), [](QStringView x, QStringView y) { return x.data() < y.data(); });
            const std::size_t spotsBefore = spots.size();
            const qsizetype checkBefore = check;
            const QChar* at = text.data();
            bool whole = true;
            for (const QStringView node : nodes) {
                if (node.data() < at || node.data() + node.size() > text.data() + text.size()) continue;
                if (!noteSpots(QStringView(at, node.data()), from, spots, check)) {
                    whole = false;
                    break;
                }
                takeRead(node, known.constFind(node.data())->second);
                at = node.data() + node.size();
            }
            if (whole && noteSpots(QStringView(at, text.data() + text.size()), from, spots, check)) continue;
            spots.resize(spotsBefore);
            check = checkBefore;
        }
        if (!noteSpots(text, from, spots, check)) return;
    }
    sure.resize(spots.size(), false);
    // The page's sums stay exact below 2^53.
    if (spots.size() != explained.size() + std::size_t(takenWholeNumbers) || spots.size() > 1000000) return;
    // The numbers of the nodes taken whole, looked up only when a spot is not among the others.
    std::vector<NoteSpot> wholeSpots;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (sure[k] || std::binary_search(explained.begin(), explained.end(), spots[k])) continue;
        if (wholeSpots.empty() && takenWholeNumbers) {
            for (const Shifted& n : shifted)
                if (patch.edits[n.edit].numbersShift == by)
                    for (const NumberedPlace& p : *n.places) wholeSpots.push_back({p.tag.data(), p.value});
            std::sort(wholeSpots.begin(), wholeSpots.end());
        }
        if (!std::binary_search(wholeSpots.begin(), wholeSpots.end(), spots[k])) return;
    }
    // Those changes leave the edits.
    std::vector<bool> dropText(patch.edits.size(), false);
    std::vector<std::vector<qsizetype>> dropValues(patch.edits.size());
    std::vector<qsizetype> taken(patch.edits.size(), 0);  // of a node's numbers
    for (const Candidate& c : found) {
        if (c.to - c.from != by) continue;
        if (c.place) {
            // The node's edit goes when the renumbering takes all its numbers.
            if (++taken[c.edit] == qsizetype(patch.edits[c.edit].numbers.size())) dropText[c.edit] = true;
        } else if (c.value < 0) {
            dropText[c.edit] = true;
        } else {
            dropValues[c.edit].push_back(c.value);
        }
    }
    for (const Shifted& n : shifted)
        if (patch.edits[n.edit].numbersShift == by) dropText[n.edit] = true;
    keepEditsWithout(patch, dropText, dropValues);
    patch.renumber.from = from;
    patch.renumber.by = by;
    patch.renumber.spots = qsizetype(spots.size());
    patch.renumber.check = check;
    patch.renumber.tops.clear();
    for (const auto& [index, text] : tops) patch.renumber.tops.push_back(index);
}

// Attribute values changed alike in many edits taken out into patch.values, when they are all
// the elements with that value in the nodes the edits touch.
void shareValueChanges(VTBodyPatch& patch) {
    constexpr qsizetype kFewest = 16;  // fewer go as edits
    struct Pair {
        std::size_t edit;
        qsizetype value;
    };
    std::map<std::tuple<QString, QString, QString>, std::vector<Pair>> groups;
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        const VTBodyNodeEdit& e = patch.edits[i];
        if (e.kind != VTBodyNodeEdit::Attributes || e.oldTop.isEmpty() || e.oldNode.isEmpty()) continue;
        const std::vector<TagAttribute> was = tagAttributes(e.oldNode);
        for (qsizetype v = 0; v + 1 < e.values.size(); v += 2) {
            const auto old = std::find_if(was.begin(), was.end(), [&](const TagAttribute& a) { return a.name == e.values[v]; });
            if (old == was.end() || !plainText(old->value)) continue;
            groups[{e.values[v], old->value.toString(), e.values[v + 1]}].push_back({i, v});
        }
    }
    std::vector<std::vector<qsizetype>> dropValues(patch.edits.size());
    bool dropped = false;
    for (const auto& [key, pairs] : groups) {
        if (qsizetype(pairs.size()) < kFewest) continue;
        const auto& [name, from, to] = key;
        // A node whose edit for this change was made from its text alone has an edit for every
        // element there with the old value (builtWithValues changes them all, or none): only
        // the others are searched for one.
        const auto vouched = [](const VTBodyNodeEdit& e) { return e.byValue; };
        // Sorted vectors, not trees: a definition used all over makes thousands of pairs.
        std::vector<const QChar*> explained;
        struct Top {
            qsizetype index;
            QStringView text;
            bool vouched;
        };
        std::vector<Top> tops;  // by index, the first of each
        explained.reserve(pairs.size());
        tops.reserve(pairs.size());
        for (const Pair& p : pairs) {
            const VTBodyNodeEdit& e = patch.edits[p.edit];
            explained.push_back(e.oldNode.data());
            tops.push_back({e.top, e.oldTop, vouched(e)});
        }
        std::sort(explained.begin(), explained.end());
        if (std::adjacent_find(explained.begin(), explained.end()) != explained.end()) continue;
        const auto byIndex = [](const Top& x, const Top& y) { return x.index < y.index; };
        if (!std::is_sorted(tops.begin(), tops.end(), byIndex)) std::stable_sort(tops.begin(), tops.end(), byIndex);
        // One of each, vouched for when all its edits are; those count their edits as found.
        std::size_t found = 0, kept = 0;
        for (std::size_t k = 0; k < tops.size(); ++k) {
            if (kept > 0 && tops[kept - 1].index == tops[k].index) {
                tops[kept - 1].vouched = tops[kept - 1].vouched && tops[k].vouched;
                continue;
            }
            tops[kept++] = tops[k];
        }
        tops.resize(kept);
        for (const Pair& p : pairs) {
            const VTBodyNodeEdit& e = patch.edits[p.edit];
            const auto top = std::lower_bound(tops.begin(), tops.end(), Top{e.top, {}, false}, byIndex);
            found += top->vouched;
        }
        // Every element with that value in those nodes must be one of the edits'.
        bool all = true;
        std::vector<qsizetype> places;  // of the old value in a top's text, in order
        const QStringMatcher finder(from);
        for (const auto& [index, text, vouchedFor] : tops) {
            if (vouchedFor) continue;
            // (A value is a stretch of its tag: a tag without that text has no such value.) The
            // text is searched once for it, not each of its tags.
            places.clear();
            if (!from.isEmpty())
                for (qsizetype at = finder.indexIn(text); at >= 0; at = finder.indexIn(text, at + 1)) places.push_back(at);
            std::size_t next = 0;
            // The bindings are captured by name: clang before 16 captures no structured binding.
            const bool scanned = eachStartTag(text, [&, &name = name, &from = from, &text = text](QStringView tag) {
                if (!from.isEmpty()) {
                    const qsizetype start = tag.data() - text.data();
                    while (next < places.size() && places[next] < start) ++next;
                    if (next == places.size() || places[next] + from.size() > start + tag.size()) return;
                }
                const std::vector<TagAttribute> attributes = tagAttributes(tag);
                const auto a = std::find_if(attributes.begin(), attributes.end(), [&](const TagAttribute& x) { return x.name == name; });
                if (a == attributes.end() || a->value != from) return;
                if (std::binary_search(explained.begin(), explained.end(), tag.data())) ++found;
                else all = false;
            });
            if (!scanned) all = false;
            if (!all) break;
        }
        if (!all || found != explained.size()) continue;
        VTBodyValueChange change;
        change.name = name;
        change.from = from;
        change.to = to;
        change.count = qsizetype(found);
        for (const Top& t : tops) change.tops.push_back(t.index);
        patch.values.push_back(std::move(change));
        for (const Pair& p : pairs) dropValues[p.edit].push_back(p.value);
        dropped = true;
    }
    if (!dropped) return;
    keepEditsWithout(patch, {}, dropValues);
}

}  // namespace vtbody
