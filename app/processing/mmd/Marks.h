#pragma once
// Spans of the source that the pre-pass hides from cmark's inline parser: math (whose text must
// not be read as Markdown), backslash-escaped characters that MultiMarkdown's own inline syntax
// must not see, and the attributes of link definitions. Each is written as
//     kSpanMark kind hex(content) [ '.' hex(source) ] kSpanMark
// so that no Markdown character of the content reaches cmark. Where cmark keeps the text as
// written (code, raw HTML) the mark is put back as its source; in text it is written as what it
// stands for. The mark character is a control character that the source sanitiser never lets
// through, so a document cannot forge one.
#include <string>
#include <string_view>

namespace mmd::detail {

inline constexpr char kSpanMark = '\x1e';

namespace span {
inline constexpr char kInlineMath = 'm';    // $x$
inline constexpr char kDisplayMath = 'M';   // $$x$$
inline constexpr char kParenMath = 'p';     // \\( x \\)
inline constexpr char kBracketMath = 'b';   // \\[ x \\]
inline constexpr char kEscaped = 'e';       // \[ \] \^ \~: the character itself
inline constexpr char kContinuation = 'c';  // a later line of a multi-line span: its source only
inline constexpr char kAttributes = 'a';    // link definition attributes: their index
}  // namespace span

struct SpanMark {
    char kind = 0;
    std::string content;  // decoded
    std::string source;   // decoded; empty unless the mark carries its own source text
    bool hasSource = false;
    size_t end = 0;  // index just past the closing mark
};

void appendSpanMark(std::string& out, char kind, std::string_view content);
// A mark whose source differs from what its kind and content imply (the first line of a
// multi-line span).
void appendSpanMark(std::string& out, char kind, std::string_view content, std::string_view source);

// Reads the mark that opens at s[i]; false when it is not a complete mark.
bool readSpanMark(std::string_view s, size_t i, SpanMark* mark);

bool isMathKind(char kind);
// The text the mark was made from.
void appendMarkSource(std::string& out, const SpanMark& mark);

// Heading-label and span marks.
bool containsMarks(std::string_view s);
// Every mark put back as the source it was made from (for code and raw HTML).
std::string restoreMarks(std::string_view s);
// Every mark as plain text: escaped characters as themselves, math with its delimiters,
// attribute marks dropped (for addresses, titles, alternative texts and ids).
void appendPlainMarks(std::string& out, std::string_view s);

}  // namespace mmd::detail
