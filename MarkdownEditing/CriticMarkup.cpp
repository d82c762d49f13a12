/*
 * Finds CriticMarkup marks with plain forward searches and turns them into edits. spans searches
 * once for each kind and merges the results by location; lookup, navigation and the commands that
 * take a context start from that ordered list. Accepting and rejecting end in the resolve that
 * takes a list, which drops overlapping marks and builds a single edit. Delimiters and names come
 * from one constant table, and no marks are kept between calls.
 */
#include "MarkdownEditing/CriticMarkup.h"

#include <QHash>
#include <algorithm>

namespace MarkdownEditing {

namespace {

struct KindInfo {
    CriticMarkupKind kind;
    const char16_t* raw;
    const char16_t* open;
    const char16_t* close;
};

// The rows must stay in the order of the enum, since info uses its value as the index. Each
// delimiter must be three characters long, because the searches and caret positions below add a
// fixed 3.
constexpr KindInfo kKinds[] = {
    {CriticMarkupKind::addition, u"addition", u"{++", u"++}"},
    {CriticMarkupKind::deletion, u"deletion", u"{--", u"--}"},
    {CriticMarkupKind::highlight, u"highlight", u"{==", u"==}"},
    {CriticMarkupKind::comment, u"comment", u"{>>", u"<<}"},
    {CriticMarkupKind::substitution, u"substitution", u"{~~", u"~~}"},
};

const KindInfo& info(CriticMarkupKind kind) {
    return kKinds[int(kind)];
}

}  // namespace

QString rawValue(CriticMarkupKind kind) {
    return QString::fromUtf16(info(kind).raw);
}

// The comparison is exact, case included: "Addition" gives none.
std::optional<CriticMarkupKind> criticMarkupKindFromRawValue(const QString& raw) {
    for (const KindInfo& k : kKinds)
        if (raw == QString::fromUtf16(k.raw)) return k.kind;
    return std::nullopt;
}

const QList<CriticMarkupKind>& allCriticMarkupKinds() {
    static const QList<CriticMarkupKind> all = {
        CriticMarkupKind::addition, CriticMarkupKind::deletion, CriticMarkupKind::highlight,
        CriticMarkupKind::comment, CriticMarkupKind::substitution};
    return all;
}

size_t qHash(CriticMarkupKind kind, size_t seed) {
    // The "::" is needed: a plain qHash would find the overload of this namespace, which takes no
    // int, and hide the global ones.
    return ::qHash(int(kind), seed);
}

namespace CriticMarkup {

// The marks are found with the lazy patterns "\{\+\+([\s\S]*?)\+\+\}" (and the same for the
// other kinds) and "\{~~([\s\S]*?)~>([\s\S]*?)~~\}" written out as forward searches: a pattern
// search would rescan the rest of the text from every unclosed opener, quadratic on a text of
// many of them. A lazy group ends at the first closing delimiter, and when an opener finds none
// no later opener can either, so the scan stops there.

namespace {

// In "a{++b++}c" the opener is at 1, the inner text at 4 and the closer at 5, so the range has
// location 1 and length 7. The search goes on behind the closer, so marks of one kind never
// overlap each other.
QList<Span> spansOfKind(CriticMarkupKind kind, const QString& text) {
    QList<Span> out;
    const QString open = opening(kind);
    const QString close = closing(kind);
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0) break;
        // The search for the closer begins behind the whole opener, so "{++}" cannot use its plus
        // signs twice and is no mark by itself.
        const qsizetype innerStart = start + 3;
        if (kind == CriticMarkupKind::substitution) {
            const qsizetype arrow = text.indexOf(QStringLiteral("~>"), innerStart);
            if (arrow < 0) break;
            // The closer is sought behind the arrow. In "{~~a~>b~~}" the arrow is at 4 and the
            // closer at 7: the old text is one character from 3, the new text 7 - 4 - 2 = 1
            // character from 6.
            const qsizetype end = text.indexOf(close, arrow + 2);
            if (end < 0) break;
            Span s;
            s.kind = kind;
            s.range = TextRange(start, end + 3 - start);
            s.inner = text.mid(innerStart, arrow - innerStart);
            s.substitutionOld = s.inner;
            s.substitutionNew = text.mid(arrow + 2, end - arrow - 2);
            out.append(std::move(s));
            from = end + 3;
        } else {
            const qsizetype end = text.indexOf(close, innerStart);
            if (end < 0) break;
            Span s;
            s.kind = kind;
            s.range = TextRange(start, end + 3 - start);
            s.inner = text.mid(innerStart, end - innerStart);
            out.append(std::move(s));
            from = end + 3;
        }
    }
    return out;
}

QString resolved(const Span& s, bool accept) {
    switch (s.kind) {
        case CriticMarkupKind::addition:
        case CriticMarkupKind::highlight:
            return accept ? s.inner : QString();
        case CriticMarkupKind::deletion:
            return accept ? QString() : s.inner;
        case CriticMarkupKind::comment:
            return QString();
        case CriticMarkupKind::substitution:
            // spansOfKind sets both halves; the fallbacks serve a Span that was built without
            // them.
            if (accept) return s.substitutionNew.value_or(s.inner);
            return s.substitutionOld.value_or(QString());
    }
    // Reached only with a value outside the enum.
    return QString();
}

void sortByLocation(QList<Span>& list) {
    // The sort is stable, so of two spans given with the same location, resolve takes the one
    // listed first.
    std::stable_sort(list.begin(), list.end(), [](const Span& a, const Span& b) {
        return a.range.location < b.range.location;
    });
}

}  // namespace

QString opening(CriticMarkupKind kind) {
    return QString::fromUtf16(info(kind).open);
}

QString closing(CriticMarkupKind kind) {
    return QString::fromUtf16(info(kind).close);
}

std::optional<TextEdit> insert(CriticMarkupKind kind, const EditingContext& context) {
    const TextRange sel = context.selectedRange;
    const qsizetype l = sel.location;
    const QString selected = context.selectedText();
    if (kind == CriticMarkupKind::substitution) {
        if (sel.length <= 0)
            return TextEdit(TextRange(l, 0), QStringLiteral("{~~~>~~}"), TextRange(l + 3, 0));
        // The caret lands between the arrow and the closer, ready for the new text. With "cat"
        // selected at 0 the result is "{~~cat~>~~}" and the caret 0 + 3 + 3 + 2 = 8. Without a
        // selection it goes before the arrow instead, where the old text belongs.
        return TextEdit(sel, QStringLiteral("{~~") + selected + QStringLiteral("~>~~}"),
                        TextRange(l + 3 + selected.size() + 2, 0));
    }
    if (sel.length <= 0)
        return TextEdit(TextRange(l, 0), opening(kind) + closing(kind), TextRange(l + 3, 0));
    // The same text stays selected, moved right by the length of the opener.
    return TextEdit(sel, opening(kind) + selected + closing(kind), TextRange(l + 3, sel.length));
}

QList<Span> spans(const QString& text) {
    QList<Span> all;
    // Every opener starts with "{", so a text without one is spared the five searches.
    if (!text.contains(u'{')) return all;
    for (CriticMarkupKind kind : allCriticMarkupKinds()) all.append(spansOfKind(kind, text));
    sortByLocation(all);
    return all;
}

std::optional<Span> span(qsizetype location, const QString& text) {
    // The end is exclusive: a location right behind the closer is outside the mark.
    for (const Span& s : spans(text))
        if (s.range.location <= location && location < s.range.end()) return s;
    return std::nullopt;
}

// Accepting both marks of "a{++b++}c{--d--}e" replaces the 15 characters from 1 with "bc" and puts
// the caret at 3. The spans may come in any order; they must have been found in this same text,
// since their ranges are used as they are.
std::optional<TextEdit> resolve(const QList<Span>& given, bool accept, const QString& text) {
    QList<Span> sorted = given;
    sortByLocation(sorted);
    QList<Span> taken;
    // A span that begins before the last taken one ends is dropped, as two replacements cannot
    // share characters.
    for (const Span& s : sorted)
        if (taken.isEmpty() || s.range.location >= taken.last().range.end()) taken.append(s);
    if (taken.isEmpty()) return std::nullopt;
    const qsizetype start = taken.first().range.location;
    const qsizetype end = taken.last().range.end();
    // The taken spans are ordered and apart, so the first start and the last end bound them all.
    // If either lies outside the text, nothing is resolved.
    if (start < 0 || end > text.size()) return std::nullopt;
    QString out;
    qsizetype position = start;
    for (const Span& s : taken) {
        // Text between two marks is copied unchanged, as the edit covers it too.
        if (s.range.location > position) out += QStringView(text).mid(position, s.range.location - position);
        out += resolved(s, accept);
        position = s.range.end();
    }
    if (QStringView(text).mid(start, end - start) == out) return std::nullopt;
    return TextEdit(TextRange(start, end - start), out, TextRange(start + out.size(), 0));
}

std::optional<TextEdit> resolve(const EditingContext& context, bool accept, bool all) {
    const QList<Span> found = spans(context.text);
    if (all) return resolve(found, accept, context.text);
    const TextRange sel = context.selectedRange;
    QList<Span> chosen;
    if (sel.length > 0) {
        for (const Span& s : found)
            if (s.range.intersects(sel)) chosen.append(s);
    } else {
        for (const Span& s : found) {
            if (s.range.contains(sel.location)) {
                chosen.append(s);
                // One mark is enough for a caret; a nested one would be dropped as overlapping
                // anyway.
                break;
            }
        }
    }
    return resolve(chosen, accept, context.text);
}

std::optional<TextEdit> resolveAll(const EditingContext& context, bool accept) {
    return resolve(spans(context.text), accept, context.text);
}

std::optional<TextEdit> accept(const EditingContext& context) {
    return resolve(context, true, false);
}

std::optional<TextEdit> reject(const EditingContext& context) {
    return resolve(context, false, false);
}

std::optional<TextEdit> acceptAll(const EditingContext& context) {
    return resolveAll(context, true);
}

std::optional<TextEdit> rejectAll(const EditingContext& context) {
    return resolveAll(context, false);
}

// The comparisons are strict, so a mark that is already selected is not found again and repeated
// calls move on. With a single mark the wrap-around selects it once more. Going backward from a
// caret inside a mark selects that mark first.
std::optional<TextEdit> selectAdjacentSpan(const EditingContext& context, bool backward) {
    const QList<Span> found = spans(context.text);
    if (found.isEmpty()) return std::nullopt;
    const qsizetype l = context.selectedRange.location;
    const Span* chosen = nullptr;
    if (!backward) {
        for (const Span& s : found) {
            if (s.range.location > l) {
                chosen = &s;
                break;
            }
        }
        if (!chosen) chosen = &found.first();
    } else {
        // There is no early exit: the last hit in the ordered list is the nearest one before the
        // caret.
        for (const Span& s : found)
            if (s.range.location < l) chosen = &s;
        if (!chosen) chosen = &found.last();
    }
    // An empty range with an empty replacement leaves the text as it is; only the selection
    // changes.
    return TextEdit(TextRange(chosen->range.location, 0), QString(), chosen->range);
}

}  // namespace CriticMarkup

}  // namespace MarkdownEditing
