/*
 * Encodes spans of source text as marks made of hex digits and decodes them again, either to the
 * source they came from or to plain text. The two append functions write the format that
 * readSpanMark parses, so a change on one side needs the same change on the other. restoreMarks
 * and appendPlainMarks walk a text alike: copy up to a mark, decode it, go on from its end, then
 * copy the rest.
 */
#include "app/processing/mmd/Marks.h"

#include "app/processing/mmd/ParsedDocument.h"
#include "app/processing/mmd/SourcePrepass.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::npos;

using ascii::appendHex;

using ascii::hexValue;

// Each pair of digits gives one byte: "7832" becomes "x2", since 7 * 16 + 8 is 120, the code of
// "x". An odd length fails before out is touched, a wrong digit with out partly filled.
bool decodeHex(std::string_view hex, std::string* out) {
    if (hex.size() % 2) return false;
    out->clear();
    out->reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += char(hi * 16 + lo);
    }
    return true;
}

}  // namespace

void appendSpanMark(std::string& out, char kind, std::string_view content) {
    out += kSpanMark;
    out += kind;
    appendHex(out, content);
    out += kSpanMark;
}

void appendSpanMark(std::string& out, char kind, std::string_view content,
                    std::string_view source) {
    out += kSpanMark;
    out += kind;
    appendHex(out, content);
    // The dot is no hex digit, so the first one in a mark can only be this separator.
    out += '.';
    appendHex(out, source);
    out += kSpanMark;
}

// With content "x2" and the mark at 0, the closing character is at 6, the body is the four
// characters from 2, and end is 7. After false the fields of mark may be partly overwritten.
bool readSpanMark(std::string_view s, size_t i, SpanMark* mark) {
    if (i + 2 >= s.size() || s[i] != kSpanMark) return false;
    const size_t close = s.find(kSpanMark, i + 1);
    if (close == npos) return false;
    const std::string_view body = s.substr(i + 2, close - i - 2);
    const size_t dot = body.find('.');
    mark->kind = s[i + 1];
    mark->hasSource = dot != npos;
    if (!decodeHex(body.substr(0, dot), &mark->content)) return false;
    if (mark->hasSource) {
        if (!decodeHex(body.substr(dot + 1), &mark->source)) return false;
    } else {
        mark->source.clear();
    }
    mark->end = close + 1;
    return true;
}

bool isMathKind(char kind) {
    return kind == span::kInlineMath || kind == span::kDisplayMath || kind == span::kParenMath ||
           kind == span::kBracketMath;
}

void appendMarkSource(std::string& out, const SpanMark& mark) {
    // The first line of a multi-line span must give back that line alone, though its content holds
    // the whole span; a continuation carries its own line as content.
    if (mark.hasSource || mark.kind == span::kContinuation) {
        out += mark.hasSource ? mark.source : mark.content;
        return;
    }
    switch (mark.kind) {
        case span::kInlineMath:
            out += '$';
            out += mark.content;
            out += '$';
            break;
        case span::kDisplayMath:
            out += "$$";
            out += mark.content;
            out += "$$";
            break;
        case span::kParenMath:
            out += "\\\\(";
            out += mark.content;
            out += "\\\\)";
            break;
        case span::kBracketMath:
            out += "\\\\[";
            out += mark.content;
            out += "\\\\]";
            break;
        case span::kEscaped:
            out += '\\';
            out += mark.content;
            break;
        default:
            break;  // attribute marks stand for nothing the reader wrote in that place
    }
}

bool containsMarks(std::string_view s) {
    return s.find(kSpanMark) != npos || containsLabelMark(s);
}

std::string restoreMarks(std::string_view s) {
    if (s.find(kSpanMark) == npos) return containsLabelMark(s) ? restoreLabels(s) : std::string(s);
    std::string out;
    out.reserve(s.size());
    SpanMark mark;
    size_t copied = 0;
    for (size_t i = s.find(kSpanMark); i != npos; i = s.find(kSpanMark, copied)) {
        // An incomplete mark ends the loop, and the text from there on is copied as it stands.
        if (!readSpanMark(s, i, &mark)) break;
        out += s.substr(copied, i - copied);
        appendMarkSource(out, mark);
        copied = mark.end;
    }
    out += s.substr(copied);
    // Labels come last, so that those inside a decoded source are restored too.
    return containsLabelMark(out) ? restoreLabels(out) : out;
}

void appendPlainMarks(std::string& out, std::string_view s) {
    SpanMark mark;
    size_t copied = 0;
    for (size_t i = s.find(kSpanMark); i != npos; i = s.find(kSpanMark, copied)) {
        if (!readSpanMark(s, i, &mark)) break;
        out += s.substr(copied, i - copied);
        if (mark.kind == span::kEscaped)
            out += mark.content;
        else if (isMathKind(mark.kind)) {
            // The whole span, also when it ran over several lines.
            mark.hasSource = false;
            appendMarkSource(out, mark);
        }
        // Continuation marks get here without output, because the math mark before them already
        // gave the whole span.
        copied = mark.end;
    }
    out += s.substr(copied);
}

}  // namespace mmd::detail
