/*
 * Computes each emphasis, link and heading command as one TextEdit: the range to replace, its new
 * text and the selection afterwards. A toggle first settles its range, the selection or the word
 * at the caret, then asks unwrapEdit for markers to remove and wraps only when there are none.
 * Both steps take their markers from markers(), so the style's own marker is tried first and is
 * the one written. The context is only read and nothing is kept between calls.
 */
#include "MarkdownEditing/EmphasisBehavior.h"

#include <algorithm>

#include "MarkdownEditing/CharacterClasses.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/SelectedLines.h"

namespace MarkdownEditing::EmphasisBehavior {

namespace {

bool isWordCharacter(const QString& text, qsizetype i) {
    const char16_t c = CharacterClasses::unitAt(text, i);
    return c != 0 && (CharacterClasses::isAlphanumeric(c) || c == u'_' || c == u'-' || c == u'\'');
}

// Whether the k units at i spell m.
bool spells(const QString& text, qsizetype i, const QString& m) {
    // An index before the start or too near the end gives false, so unwrapEdit can probe around a
    // range freely.
    return i >= 0 && i + m.size() <= text.size() && QStringView(text).mid(i, m.size()) == m;
}

// False for any two-unit marker: the test serves the single "*" and "_", where a neighbour of the
// same kind means a longer run.
bool unitIs(const QString& text, qsizetype i, const QString& m) {
    return m.size() == 1 && i >= 0 && i < text.size() && text[i] == m[0];
}

}  // namespace

std::pair<QString, QString> markers(bool bold, const MarkdownEditingStyle& style) {
    const bool asterisk = (bold ? style.boldMarker : style.italicMarker) ==
                          MarkdownEditingStyle::EmphasisMarker::asterisk;
    const QString star = bold ? QStringLiteral("**") : QStringLiteral("*");
    const QString line = bold ? QStringLiteral("__") : QStringLiteral("_");
    return asterisk ? std::pair(star, line) : std::pair(line, star);
}

// A caret just behind a word still belongs to it: in "foo bar", caret 3 gives (0, 3). A caret out
// of bounds is clamped.
std::optional<TextRange> wordRange(qsizetype caret, const QString& text) {
    const qsizetype n = text.size();
    if (n == 0) return std::nullopt;
    const qsizetype p = std::clamp<qsizetype>(caret, 0, n);
    qsizetype s = 0;
    qsizetype e = 0;
    if (caret < n) {
        s = p;
        while (s > 0 && isWordCharacter(text, s - 1)) --s;
        // Nothing was found to the left and the unit at the caret is no word character, so the
        // caret touches no word.
        if (s == p && !isWordCharacter(text, p)) return std::nullopt;
        e = p;
        while (e < n && isWordCharacter(text, e)) ++e;
    } else {
        s = n - 1;
        while (s > 0 && isWordCharacter(text, s - 1)) --s;
        // At the end of the text one closing non-word unit is left out of the range: "foo." with
        // the caret at 4 gives (0, 3).
        e = isWordCharacter(text, n - 1) ? n : n - 1;
    }
    if (e - s < 1) return std::nullopt;
    return TextRange(s, e - s);
}

// Tries three places in order: markers inside the ends of the range, markers just outside it, then
// markers on both sides of the bare caret. The first match wins, and within each place the style's
// own marker goes before the other.
std::optional<TextEdit> unwrapEdit(bool bold, const TextRange& range,
                                   const EditingContext& context) {
    const QString& text = context.text;
    const auto [first, second] = markers(bold, context.style);
    const QString candidates[] = {first, second};
    const qsizetype p = range.location;
    const qsizetype l = range.length;
    if (p < 0 || l < 0 || !range.fitsIn(text.size())) return std::nullopt;

    for (const QString& m : candidates) {
        const qsizetype k = m.size();
        // The length test keeps one marker from counting as both the opening and the closing one:
        // "**" alone is no bold pair.
        if (l < 2 * k || !spells(text, p, m) || !spells(text, p + l - k, m)) continue;
        // R is the inner part of a bold pair: its stars belong to the bold markers.
        if (!bold && k == 1 && unitIs(text, p - 1, m) && unitIs(text, p + l, m)) continue;
        return TextEdit(range, text.mid(p + k, l - 2 * k), TextRange(p, l - 2 * k));
    }
    for (const QString& m : candidates) {
        const qsizetype k = m.size();
        if (p < k || p + l + k > text.size() || !spells(text, p - k, m) || !spells(text, p + l, m))
            continue;
        // The markers belong to a bold or bold-italic run.
        if (!bold && k == 1 && (unitIs(text, p - k - 1, m) || unitIs(text, p + l + k, m))) continue;
        // In "**foo**" with (2, 3) selected, (0, 7) is replaced by "foo" and (0, 3) is selected:
        // the text moves left by the opening marker.
        return TextEdit(TextRange(p - k, l + 2 * k), text.mid(p, l), TextRange(p - k, l));
    }
    // Looks at the caret itself, since range may be the whole word around it. "_" is a word
    // character, so in "a____" with the caret at 3 the word is (0, 5) and neither loop above
    // matches; here bold removes (1, 4).
    if (context.selectedRange.length == 0) {
        const qsizetype c = context.selectedRange.location;
        for (const QString& m : candidates) {
            const qsizetype k = m.size();
            if (c < k || c + k > text.size() || !spells(text, c - k, m) || !spells(text, c, m))
                continue;
            // Keeps an italic toggle from taking the inner stars of an empty bold pair, as in
            // "****" with the caret at 2.
            if (!bold && k == 1 && (unitIs(text, c - k - 1, m) || unitIs(text, c + k, m))) continue;
            return TextEdit(TextRange(c - k, 2 * k), QString(), TextRange(c - k, 0));
        }
    }
    return std::nullopt;
}

TextEdit toggle(bool bold, const EditingContext& context) {
    const QString m = markers(bold, context.style).first;
    const QString& text = context.text;
    const qsizetype s = context.selectedRange.location;
    TextRange r = context.selectedRange;
    if (r.length <= 0) {
        const auto word = wordRange(s, text);
        if (!word) {
            // A caret between an empty pair of markers (a toggle just made) takes it away
            // again instead of nesting another pair inside.
            if (auto unwrap = unwrapEdit(bold, TextRange(s, 0), context)) return *unwrap;
            // The caret goes between the two markers, where the next toggle finds them again.
            return TextEdit(TextRange(s, 0), m + m, TextRange(s + m.size(), 0));
        }
        r = *word;
    }
    if (auto unwrap = unwrapEdit(bold, r, context)) return *unwrap;
    const QString inner = r.fitsIn(text.size()) ? text.mid(r.location, r.length) : QString();
    // The selection covers the text without its markers, so a second toggle finds them just
    // outside and removes them. Bold on "foo" with the caret at 1 gives "**foo**" with (2, 3)
    // selected.
    return TextEdit(r, m + inner + m, TextRange(r.location + m.size(), r.length));
}

TextEdit insertLink(const EditingContext& context, bool image) {
    const QString prefix = image ? QStringLiteral("!") : QString();
    const qsizetype s = context.selectedRange.location;
    const qsizetype q = prefix.size();
    if (context.selectedRange.length <= 0)
        return TextEdit(TextRange(s, 0), prefix + QStringLiteral("[]()"), TextRange(s + q + 1, 0));
    const QString selected = context.selectedText();
    // The 3 counts "[" and "](": "foo" selected at 0 becomes "[foo]()" with the caret at 6.
    return TextEdit(context.selectedRange, prefix + u'[' + selected + QStringLiteral("]()"),
                    TextRange(s + q + selected.size() + 3, 0));
}

TextEdit adjustHeadingLevel(const EditingContext& context, int delta) {
    const QString& text = context.text;
    const qsizetype s = context.selectedRange.location;
    const LineInfo line = LineHelpers::lineInfo(text, s);
    const qsizetype start = line.range.location;
    QString rest = line.content.mid(line.indent.size());
    // Marks count even without a space behind them, so "#tag" is taken as level 1.
    qsizetype h = 0;
    while (h < rest.size() && rest[h] == u'#') ++h;
    rest.remove(0, h);
    if (h > 0 && rest.startsWith(u' ')) rest.remove(0, 1);
    // Summed in 64 bits so that an extreme delta cannot overflow before the level is limited
    // below.
    const qint64 level = qint64(h) + delta;
    QString updated = line.indent;
    // Below level 1 no mark is written: "## Title" with delta -1 becomes "# Title", with -2 just
    // "Title".
    if (level >= 1) updated += QString(qsizetype(std::min<qint64>(level, 6)), u'#') + u' ';
    updated += rest;
    // Measured before the line break is put back, so the clamped caret cannot land behind the
    // break.
    const qsizetype newLength = updated.size();
    updated += lineBreak(text, line);
    // The caret keeps its distance from the line start, not its place in the words: at 8 in "##
    // Title" it lands at 5 when the line shrinks to "Title".
    const qsizetype caret = start + std::clamp<qsizetype>(s - start, 0, newLength);
    return TextEdit(line.range, updated, TextRange(caret, 0));
}

}  // namespace MarkdownEditing::EmphasisBehavior
