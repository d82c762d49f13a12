#pragma once
// Reading a Markdown text line by line, the shared vocabulary of every editing behaviour: the
// line at a location, indentation, list items, code fences, fenced code, blockquote prefixes
// and the indentation unit in use. Pure functions; locations outside the text are clamped.
#include <QString>
#include <functional>
#include <optional>

#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::LineHelpers {

struct ListKind {
    enum class Kind { unordered, ordered, task };

    Kind kind = Kind::unordered;
    // unordered and task: "-", "*" or "+".
    QString bullet;
    // ordered.
    qint64 number = 0;
    QString delimiter;  // "." or ")"
    // task: the box holds "x" or "X".
    bool checked = false;

    static ListKind unordered(const QString& bullet) { return {Kind::unordered, bullet, 0, {}, false}; }
    static ListKind ordered(qint64 number, const QString& delimiter) {
        return {Kind::ordered, {}, number, delimiter, false};
    }
    static ListKind task(bool checked, const QString& bullet) {
        return {Kind::task, bullet, 0, {}, checked};
    }

    friend bool operator==(const ListKind&, const ListKind&) = default;
};

struct ListMatch {
    ListKind kind;
    // The marker after the indentation with the white space it consumes, as written:
    // "- ", "12. ", "3)", "- [x] ".
    QString marker;
    QString content;
    qsizetype markerLength = 0;

    friend bool operator==(const ListMatch&, const ListMatch&) = default;
};

struct CodeFence {
    QString fence;  // three or more backticks or tildes
    QString info;   // the info word, empty when absent
    friend bool operator==(const CodeFence&, const CodeFence&) = default;
};

struct BlockquotePrefix {
    QString prefix;   // the indentation and the run of ">", spaces and tabs
    QString content;  // what follows the run
    friend bool operator==(const BlockquotePrefix&, const BlockquotePrefix&) = default;
};

// The line that holds the location (terminator included). Terminators: "\n", "\r", "\r\n",
// U+0085, U+2028, U+2029. At the length of a text that ends with a terminator: the empty
// range at the end.
TextRange lineRange(const QString& text, qsizetype location);
LineInfo lineInfo(const QString& text, qsizetype location);
// The leading run of spaces and tabs.
QString leadingWhitespace(const QString& string);
QString contentAfterIndent(const QString& string);
// Empty, or only spaces, tabs and "\r".
bool isBlank(const QString& string);
// Each tab counts tabWidth columns, every other character one.
qsizetype indentWidth(const QString& indentation, int tabWidth);
// The fence of a code-fence line (any indentation, three or more backticks or tildes, an
// optional info word, nothing else), or none.
std::optional<CodeFence> codeFence(const QString& line);
// Whether the location lies inside a fenced code block (fence lines themselves do not).
bool isInsideFencedCode(const QString& text, qsizetype location);
// A line that starts (after its indentation) with ">", or none.
std::optional<BlockquotePrefix> blockquotePrefix(const QString& line);
// A task, bullet or numbered list item, or none.
std::optional<ListMatch> listMatch(const QString& line);
// "\t", "  " or "    ": the indentation the list items within 500 units of the location use.
QString detectIndentUnit(const QString& text, qsizetype location);
// Calls fn for every line from the first to the last; an empty text has one empty line, a text
// ending with a line break no empty line after it.
void forEachLine(const QString& text, const std::function<void(const LineInfo&)>& fn);
// The number a numbered item with this indentation continues with when placed at the location.
qint64 nextOrderedNumber(const QString& text, qsizetype location, const QString& indent,
                         int tabWidth);

// Follows the fence lines of a text line by line, as isInsideFencedCode does: feed each line's
// content in order and learn whether that line lies inside fenced code.
class FenceTracker {
  public:
    // Whether this line is inside a block; opening and closing fence lines are not.
    bool feed(const QString& content);
    bool isInside() const { return m_inside; }

  private:
    bool m_inside = false;
    char16_t m_fenceCharacter = 0;
};

}  // namespace MarkdownEditing::LineHelpers
