#pragma once
// Typewriter scrolling keeps the caret line at a fixed height of the view: near the top, in
// the middle or near the bottom; off scrolls as usual.
namespace MarkdownEditing {

enum class MarkdownTypewriterMode { off, top, middle, bottom };

}  // namespace MarkdownEditing
