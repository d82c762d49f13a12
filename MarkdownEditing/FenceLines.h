#pragma once
// Fast fence-line tests for walks over a whole text: a line is only handed to the fence
// pattern when its first character after the indentation is a backtick or a tilde.
#include <QString>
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
