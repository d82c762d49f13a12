#pragma once
// The Markdown processors linked into the application: MultiMarkdown (our layer), cmark-gfm
// with its table, autolink and strikethrough extensions, and Discount. Each takes a Markdown
// text and gives an HTML fragment; all are stateless and may run on any thread.
#include <QString>
#include <optional>

namespace MultiMarkdown {

// MultiMarkdown's extension flags the settings ask for: snippet and notes (compatibility and
// snippet in "compatMode"), smart typography unless "noSmartyPants", random footnote ids, Markdown
// inside HTML blocks ("processHTMLFiles").
unsigned long multiMarkdownExtensions();

// "" for empty text; a whole HTML document gives its snippet.
QString convertWithMultiMarkdown(const QString& text);
// `ownerPath` stamps task checkboxes with the file that owns the text (may be empty).
QString convertWithMultiMarkdown(const QString& text, const QString& ownerPath);
// Nothing when one of the three extensions is missing.
std::optional<QString> convertWithCommonMark(const QString& text);
// Nothing when Discount cannot create or compile the document.
std::optional<QString> convertWithDiscount(const QString& text);
// Discount for text that must not steer what is shown (a language model's answer): raw HTML
// is written as text and images are not made; `github` picks Discount's GitHub-flavoured
// reader. Nothing when Discount cannot create or compile the document.
std::optional<QString> convertWithDiscountWithoutHTML(const QString& text, bool github);

}  // namespace MultiMarkdown
