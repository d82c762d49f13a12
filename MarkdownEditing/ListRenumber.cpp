#include "MarkdownEditing/ListRenumber.h"

#include <algorithm>
#include <map>

#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing::ListRenumber {

namespace {

using LineHelpers::ListKind;

// Most lines start with a letter; only these can start a list item.
bool mayBeListItem(const QString& content, qsizetype indentLength) {
    if (indentLength >= content.size()) return false;
    const char16_t c = content[indentLength].unicode();
    if (c == u'-' || c == u'*' || c == u'+') return true;
    if (c < 0x80) return c >= u'0' && c <= u'9';
    return true;  // digits of other scripts
}

// Counters by indentation width: the last number given at that width.
using Counters = std::map<qsizetype, quint64>;

void eraseFrom(Counters& counters, qsizetype width) {
    counters.erase(counters.lower_bound(width), counters.end());
}

void eraseDeeper(Counters& counters, qsizetype width) {
    counters.erase(counters.upper_bound(width), counters.end());
}

// The line's replacement, or none when it stays.
std::optional<QString> renumberLine(const LineInfo& line, const QString& terminator,
                                    Counters& counters, int tabWidth) {
    if (LineHelpers::isBlank(line.content)) return std::nullopt;
    const qsizetype width = LineHelpers::indentWidth(line.indent, tabWidth);
    const auto item = mayBeListItem(line.content, line.indent.size())
                          ? LineHelpers::listMatch(line.content)
                          : std::nullopt;
    if (!item) {
        eraseFrom(counters, width);
        return std::nullopt;
    }
    if (item->kind.kind != ListKind::Kind::ordered) {
        // A numbered item after a bullet at this width starts a new list at 1.
        counters[width] = 0;
        eraseDeeper(counters, width);
        return std::nullopt;
    }
    const quint64 number = quint64(item->kind.number);
    const auto counter = counters.find(width);
    // Every list counts from 1, so an item moved to the top or indented into a list of its
    // own takes the number of its new place.
    const quint64 expected = (counter == counters.end() ? 0 : counter->second) + 1;
    counters[width] = expected;
    eraseDeeper(counters, width);
    if (number == expected) return std::nullopt;
    return line.indent + QString::number(expected) + item->kind.delimiter + u' ' +
           item->content + terminator;
}

}  // namespace

std::optional<TextEdit> renumberedText(const QString& text, int tabWidth,
                                       char16_t openFenceCharacter) {
    const qsizetype length = text.size();
    FenceLines::Tracker fences(openFenceCharacter);
    Counters counters;
    QString result;
    qsizetype copied = 0;
    bool changed = false;
    qsizetype position = 0;
    while (position < length) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        const qsizetype end = line.range.end();
        if (end <= position) break;
        position = end;
        const auto role = fences.feed(line.content);
        if (role == FenceLines::Tracker::Role::code) continue;
        if (role == FenceLines::Tracker::Role::fence) {
            counters.clear();
            continue;
        }
        // The line keeps its own line break, so renumbering never changes line endings.
        const qsizetype contentEnd = line.range.location + line.content.size();
        const QString terminator = text.mid(contentEnd, end - contentEnd);
        const auto updated = renumberLine(line, terminator, counters, tabWidth);
        if (!updated) continue;
        if (!changed) result.reserve(length + 16);
        result += QStringView(text).mid(copied, line.range.location - copied);
        result += *updated;
        copied = end;
        changed = true;
    }
    if (!changed) return std::nullopt;
    result += QStringView(text).mid(copied);
    if (result == text) return std::nullopt;
    return TextEdit(TextRange(0, length), result, TextRange(0, 0));
}

std::optional<TextEdit> renumberedText(const QString& text, int tabWidth) {
    return renumberedText(text, tabWidth, 0);
}

std::optional<TextEdit> renumber(const EditingContext& context) {
    auto edit = renumberedText(context.text, context.style.tabWidth);
    if (!edit) return std::nullopt;
    const qsizetype newLength = edit->replacement.size();
    const qsizetype location = std::clamp<qsizetype>(context.selectedRange.location, 0, newLength);
    const qsizetype length =
        std::clamp<qsizetype>(context.selectedRange.length, 0, newLength - location);
    edit->selectedRange = TextRange(location, length);
    return edit;
}

}  // namespace MarkdownEditing::ListRenumber
