#pragma once
// Fast fence-line tests for walks over a whole text: a line is only handed to the fence
// pattern when its first character after the indentation is a backtick or a tilde.
#include <QString>
#include <functional>
#include <optional>

#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing::FenceLines {

// Whether the first unit after the spaces and tabs at lineStart is a backtick or a tilde,
// the necessary condition of a fence line.
bool mayBeFence(const QString& text, qsizetype lineStart);
// The fence of the line that starts at lineStart, or none.
std::optional<LineHelpers::CodeFence> fenceAt(const QString& text, qsizetype lineStart);
// The start of the next line (the end of the text for the last line).
qsizetype nextLineStart(const QString& text, qsizetype lineStart);
// The start of the line when the unit at position is its first after spaces and tabs, else
// -1. Cheap: reads back over the spaces and tabs only.
qsizetype lineStartBefore(const QString& text, qsizetype position);

// The first position in [from, to) holding one of the units (c may repeat b), or -1. One
// pass, eight units at a time where the processor allows: the whole-text walks read the
// text once instead of once per unit they look for.
qsizetype findAny(const QString& text, qsizetype from, qsizetype to, char16_t a, char16_t b,
                  char16_t c);

// Calls fn(lineStart, fence) for every fence line that starts in [from, to), in order, until
// fn returns false. Only lines whose first unit after the indentation is a backtick or a
// tilde are read, found by searching for those two units.
void forEachFence(const QString& text, qsizetype from, qsizetype to,
                  const std::function<bool(qsizetype, const LineHelpers::CodeFence&)>& fn);

// Follows fenced blocks line by line, possibly from inside one: a fence line opens a block
// when none is open and remembers its character; a fence of that character closes it, one of
// the other character is code. An unclosed block runs to the end.
class Tracker {
  public:
    enum class Role { text, fence, code };

    // openFence: the fence character of the block open before the first line, or 0.
    explicit Tracker(char16_t openFence = 0) : m_fence(openFence) {}
    // The role of the next line, given its content.
    Role feed(const QString& content);
    char16_t openFence() const { return m_fence; }

  private:
    char16_t m_fence = 0;
};

// The fence character of the block open at lineStart (a line start), or 0.
char16_t openFenceAt(const QString& text, qsizetype lineStart);

}  // namespace MarkdownEditing::FenceLines
