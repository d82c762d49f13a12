#pragma once
// A title for a document that has none set, and the Markdown-to-plain-text step behind it.
#include <QString>
#include <optional>

namespace VTNSString {

// The title in the document's front matter or metadata block, else its first level-one heading
// (ATX, HTML or underlined), else its first paragraph line; made plain and shortened to at most
// maxLength characters. Only the first 20,000 characters are read. None when nothing is left.
std::optional<QString> stringByGuessingTitleWithMaxLength(const QString& text, qsizetype maxLength);
// One Markdown line as plain text: images dropped, links and wiki links reduced to their text,
// tags, block markers, emphasis and escapes removed, white space collapsed.
QString vt_plainTitleFromMarkdownLine(const QString& line);
// At most maxLength characters, cut at the last space when that lies in the second half; then
// blanks and ",;:-" trimmed from both ends. None when nothing is left.
std::optional<QString> vt_truncatedTitle(const QString& title, qsizetype maxLength);

}  // namespace VTNSString
