#pragma once
// The plain-text form of a Markdown text that word, character and readability counts are made
// on: Markdown and HTML markup removed; block quotes, footnotes, indented code and image
// captions left out as the user chooses.
#include <QString>

namespace MultiMarkdown {
QString stripMarkdown(const QString& text);
}  // namespace MultiMarkdown
