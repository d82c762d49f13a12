/*
 * Cleans Markdown line by line: targetOf cuts the selection or the whole text into lines and marks
 * which are code, a command rewrites the bodies of the others, and joined and editFor turn the
 * lines back into one edit. Code lines keep their place in the list, since they also end
 * paragraphs and tables. The commands share nothing but the constant typography table. cleanupFull
 * chains the four others and feeds each the text and selection left by the one before.
 */
#include "MarkdownEditing/CleanupCommands.h"

#include <QStringList>
#include <algorithm>

#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/ListRenumber.h"
#include "MarkdownEditing/TableLayout.h"

namespace MarkdownEditing::CleanupCommands {

namespace {

using LineHelpers::ListKind;
using Role = FenceLines::Tracker::Role;

// One line of the target, split at line feeds. A carriage return before the line feed is
// the line's ending, kept apart so the clean-ups never see it and always put it back.
struct Line {
    QString body;
    bool carriageReturn = false;
    bool code = false;  // a fence line or a line inside a fenced block: copied unchanged
};

struct Target {
    TextRange range;
    QList<Line> lines;
    char16_t openFence = 0;  // the block open where the target begins
};

// A selection that reaches past the end is clipped: location 8 and length 10 in a text of 12 give
// a length of 4. An empty one, or one that starts outside the text, means the whole text. The
// split keeps empty parts, so "a\n" gives "a" and "" and the final line feed is not lost.
Target targetOf(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype length = text.size();
    Target t;
    const TextRange sel = context.selectedRange;
    if (sel.length >= 1 && sel.location >= 0 && sel.location < length) {
        t.range = TextRange(sel.location, std::min(sel.length, length - sel.location));
    } else {
        t.range = TextRange(0, length);
    }
    // The fence state is read at the start of the line that holds the target's beginning, so a
    // selection that starts in the middle of a block is known to be code from its first line.
    t.openFence = FenceLines::openFenceAt(text, LineHelpers::lineRange(text, t.range.location).location);
    FenceLines::Tracker fences(t.openFence);
    const QStringList parts = text.mid(t.range.location, t.range.length).split(u'\n');
    t.lines.reserve(parts.size());
    for (const QString& part : parts) {
        Line line;
        line.body = part;
        if (line.body.endsWith(u'\r')) {
            line.body.chop(1);
            line.carriageReturn = true;
        }
        // Every line has to be fed, in order, because the answer for one depends on the fences
        // before it.
        line.code = fences.feed(line.body) != Role::text;
        t.lines.append(std::move(line));
    }
    return t;
}

// Reverses the split of targetOf. Line feeds go between lines and not after the last, so untouched
// lines give back exactly the target's text, which the comparison in editFor relies on.
QString joined(const QList<Line>& lines) {
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i) out += u'\n';
        out += lines[i].body;
        if (lines[i].carriageReturn) out += u'\r';
    }
    return out;
}

// Compares before building the edit, so a command may rewrite lines freely and still answer none
// when the text comes out the same, as with a table that is already laid out.
std::optional<TextEdit> editFor(const Target& target, const QString& cleaned,
                                const EditingContext& context) {
    if (QStringView(context.text).mid(target.range.location, target.range.length) == cleaned)
        return std::nullopt;
    return TextEdit(target.range, cleaned, TextRange(target.range.location, cleaned.size()));
}

// Only spaces and tabs are cut. A no-break space counts as text here, so a line holding just that
// is not blank.
QString trimmedSpacesAndTabs(const QString& s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && (s[start] == u' ' || s[start] == u'\t')) ++start;
    while (end > start && (s[end - 1] == u' ' || s[end - 1] == u'\t')) --end;
    return s.mid(start, end - start);
}

// One to six "#" after the indentation, then white space or the end of the line.
bool isAtxHeading(const QString& line) {
    const QString rest = LineHelpers::contentAfterIndent(line);
    qsizetype h = 0;
    while (h < rest.size() && rest[h] == u'#') ++h;
    // "#tag" fails here, and so do seven "#" in a row; both can then be joined into a paragraph.
    return h >= 1 && h <= 6 && (h == rest.size() || rest[h] == u' ' || rest[h] == u'\t');
}

// The digits of a numbered marker as written, without leading zeros.
QString markerDigits(const QString& marker) {
    qsizetype end = 0;
    while (end < marker.size() && marker[end] != u'.' && marker[end] != u')') ++end;
    // The bound keeps the last digit, so "007." gives "7" and "000." gives "0" instead of an empty
    // number.
    qsizetype start = 0;
    while (start + 1 < end && marker[start] == u'0') ++start;
    return marker.mid(start, end - start);
}

// Rebuilds a list line from its parsed parts: the indentation as written, a uniform marker, one
// space and the content. None means that the line is no list item; a result equal to the input is
// left for the caller to notice.
std::optional<QString> normalizedItem(const QString& body) {
    const auto item = LineHelpers::listMatch(body);
    if (!item) return std::nullopt;
    const QString indent = LineHelpers::leadingWhitespace(body);
    QString marker;
    switch (item->kind.kind) {
        case ListKind::Kind::unordered:
            marker = item->kind.bullet;
            break;
        case ListKind::Kind::ordered:
            // Digits beyond the 64-bit range or of another script stay as written.
            marker = markerDigits(item->marker) + item->kind.delimiter;
            break;
        case ListKind::Kind::task:
            marker = item->kind.bullet +
                     (item->kind.checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]"));
            break;
    }
    return indent + marker + u' ' + item->content;
}

// No replacement contains a typographic character, so one pass is enough. The line may change
// length: an em dash becomes two characters, an ellipsis three.
QString replacedTypography(QString s) {
    for (const auto& [typographic, plain] : smartTypographyPairs()) s.replace(typographic, plain);
    return s;
}

bool holdsTypography(const QString& s) {
    for (const auto& [typographic, plain] : smartTypographyPairs())
        if (s.contains(typographic)) return true;
    return false;
}

}  // namespace

const QList<std::pair<QChar, QString>>& smartTypographyPairs() {
    static const QList<std::pair<QChar, QString>> pairs = {
        {QChar(0x201C), QStringLiteral("\"")}, {QChar(0x201D), QStringLiteral("\"")},
        {QChar(0x2018), QStringLiteral("'")},  {QChar(0x2019), QStringLiteral("'")},
        {QChar(0x2014), QStringLiteral("--")}, {QChar(0x2013), QStringLiteral("-")},
        {QChar(0x2026), QStringLiteral("...")}, {QChar(0x00A0), QStringLiteral(" ")},
    };
    return pairs;
}

// Markers are rewritten line by line first; numbers come after, on the joined text, because a
// number depends on the items before it.
std::optional<TextEdit> cleanupLists(const EditingContext& context) {
    Target target = targetOf(context);
    bool changed = false;
    for (Line& line : target.lines) {
        if (line.code) continue;
        const auto normal = normalizedItem(line.body);
        if (!normal || *normal == line.body) continue;
        line.body = *normal;
        changed = true;
    }
    if (!changed) return std::nullopt;
    QString cleaned = joined(target.lines);
    // The fence state goes along because the cleaned text may begin inside a block opened before
    // it. The replacement is taken as the whole of the cleaned text; its range is not used.
    if (auto renumbered =
            ListRenumber::renumberedText(cleaned, context.style.tabWidth, target.openFence))
        cleaned = renumbered->replacement;
    return editFor(target, cleaned, context);
}

// Works in two passes: the first joins wrapped lines and flags the blank ones, the second drops
// surplus blanks. "a\nb\n\n\nc" becomes "a b\n\nc".
std::optional<TextEdit> cleanupParagraphs(const EditingContext& context) {
    const Target target = targetOf(context);
    struct Out {
        Line line;
        bool blank = false;
    };
    QList<Out> first;
    QStringList buffer;
    bool bufferCarriageReturn = false;
    // Ends the paragraph being collected. It must run before any other line is appended and once
    // more after the loop, or a paragraph would land behind the line that ended it, or be lost at
    // the end.
    auto flush = [&] {
        if (buffer.isEmpty()) return;
        first.append(Out{Line{buffer.join(u' '), bufferCarriageReturn, false}, false});
        buffer.clear();
    };
    for (const Line& line : target.lines) {
        if (line.code) {
            flush();
            first.append(Out{line, false});
            continue;
        }
        const QString trimmed = trimmedSpacesAndTabs(line.body);
        if (trimmed.isEmpty()) {
            flush();
            // The flag marks the blank line, not its empty body, because an empty line inside a
            // code block must survive the second pass.
            first.append(Out{Line{QString(), line.carriageReturn, false}, true});
        } else if (LineHelpers::listMatch(line.body) || LineHelpers::blockquotePrefix(line.body) ||
                   line.body.contains(u'|') || isAtxHeading(line.body)) {
            flush();
            first.append(Out{line, false});
        } else {
            buffer.append(trimmed);
            // The joined line takes the ending of its last part: "a\r\nb" becomes "a b" with no
            // carriage return, as "b" had none.
            bufferCarriageReturn = line.carriageReturn;
        }
    }
    flush();

    QList<Line> second;
    bool lastBlank = false;
    for (const Out& o : first) {
        if (o.blank) {
            if (!second.isEmpty() && lastBlank) continue;
            lastBlank = true;
        } else {
            lastBlank = false;
        }
        second.append(o.line);
    }
    return editFor(target, joined(second), context);
}

std::optional<TextEdit> cleanupTables(const EditingContext& context) {
    Target target = targetOf(context);
    bool anyTable = false;
    qsizetype i = 0;
    const qsizetype count = target.lines.size();
    while (i < count) {
        QList<TableLayout::Row> rows;
        qsizetype j = i;
        bool delimiter = false;
        // Collects consecutive lines that parse as rows. A code line or a line that is no row ends
        // the run.
        for (; j < count && !target.lines[j].code; ++j) {
            auto row = TableLayout::lenientRow(target.lines[j].body);
            if (!row) break;
            row->indent = LineHelpers::leadingWhitespace(target.lines[j].body);
            delimiter = delimiter || TableLayout::isDelimiterRow(*row);
            rows.append(std::move(*row));
        }
        if (j == i) {
            ++i;
            continue;
        }
        // Only a run holding a delimiter row is a table; each is laid out on its own.
        if (delimiter) {
            anyTable = true;
            // The layout is written back by position, line k to line i + k. The bound at j keeps
            // it from running into the lines after the table.
            const QStringList formatted = TableLayout::format(rows).split(u'\n');
            for (qsizetype k = 0; k < formatted.size() && i + k < j; ++k)
                target.lines[i + k].body = formatted[k];
        }
        // Skips the whole run, table or not. Together with the step for an empty run above, this
        // moves i forward on every turn.
        i = j;
    }
    if (!anyTable) return std::nullopt;
    return editFor(target, joined(target.lines), context);
}

std::optional<TextEdit> cleanupSmartTypography(const EditingContext& context) {
    Target target = targetOf(context);
    bool found = false;
    for (Line& line : target.lines) {
        if (line.code || !holdsTypography(line.body)) continue;
        line.body = replacedTypography(line.body);
        found = true;
    }
    if (!found) return std::nullopt;
    return editFor(target, joined(target.lines), context);
}

std::optional<TextEdit> cleanupFull(const EditingContext& context) {
    EditingContext current = context;
    bool changed = false;
    using Step = std::optional<TextEdit> (*)(const EditingContext&);
    // The order matters. Typography changes the length of table cells, so it comes before the
    // layout. Paragraphs come last and copy list items and lines with a "|" as the earlier steps
    // left them.
    const Step steps[] = {cleanupSmartTypography, cleanupLists, cleanupTables, cleanupParagraphs};
    for (Step step : steps) {
        const auto edit = step(current);
        if (!edit) continue;
        // The edit's range refers to the text this step was given, so it is applied before the
        // next step runs. Its selection covers the cleaned part: ten selected characters that grow
        // to twelve are a target of twelve for the next step.
        current.text.replace(edit->range.location, edit->range.length, edit->replacement);
        current.selectedRange = edit->selectedRange;
        changed = true;
    }
    if (!changed) return std::nullopt;
    // The ranges of the steps refer to intermediate texts, so the answer replaces all of the
    // original text instead of combining them.
    return TextEdit(TextRange(0, context.text.size()), current.text, current.selectedRange);
}

}  // namespace MarkdownEditing::CleanupCommands
