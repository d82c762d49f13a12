/*
 * Turns definition lines and link attributes into text that cmark can read, and moves what cmark
 * has no syntax for into records of PreparedSource. ReferenceDefinitionSyntax::rewrite tries a
 * line as a note, then as a glossary entry without a term, then as a link definition; a result of
 * 0 means that nothing was written or stored for it. For a definition it takes, ctx_.line is
 * called once per source line, with empty text where nothing is left. Link definitions and
 * rewriteInlineAttributes share prepared.linkDefinitions: a mark in a title carries the index of
 * its record, so records must not be reordered or removed.
 */
#include "app/processing/mmd/ReferenceDefinitions.h"

#include <unordered_map>

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/SourcePrepass.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using lines::isBlank;
using lines::isSpaceOrTab;

using ascii::npos;

size_t leadingSpaces(std::string_view line) {
    // Tabs are not counted, so a line that starts with a tab gives 0 and then fails the callers'
    // test for a bracket as its first character.
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
}

// "[#key]:", "[?term]:", "[>abbr]:" or "*[abbr]:" after at most three spaces.
bool readNoteStart(std::string_view line, char* kind, std::string_view* key,
                   std::string_view* rest) {
    const size_t indent = leadingSpaces(line);
    if (indent > 3) return false;
    const std::string_view t = line.substr(indent);
    if (t.size() < 4) return false;
    if (t[0] == '*' && t[1] == '[')
        *kind = '*';
    else if (t[0] == '[' && (t[1] == '#' || t[1] == '?' || t[1] == '>'))
        *kind = t[1];
    else
        return false;
    // The search starts behind the two opening characters, so a result of 2 means an empty key.
    // For "[#a]: x" the bracket is found at 3, the key is "a" and the rest is "x".
    const size_t close = t.find(']', 2);
    if (close == npos || close == 2 || close + 1 >= t.size() || t[close + 1] != ':') return false;
    *key = t.substr(2, close - 2);
    // A key of spaces alone fails here; for "[?  ]:" that lets rewrite go on to emptyGlossaryTerm.
    if (key->find('[') != npos || lines::trim(*key).empty()) return false;
    size_t r = close + 2;
    while (r < t.size() && isSpaceOrTab(t[r])) ++r;
    *rest = t.substr(r);
    return true;
}

// "[?]:" or "[?  ]:" after at most three spaces: a glossary definition without its term.
bool emptyGlossaryTerm(std::string_view line) {
    const size_t indent = leadingSpaces(line);
    if (indent > 3) return false;
    const std::string_view t = line.substr(indent);
    if (t.size() < 4 || t[0] != '[' || t[1] != '?') return false;
    const size_t close = t.find(']', 2);
    return close != npos && close + 1 < t.size() && t[close + 1] == ':' &&
           lines::trim(t.substr(2, close - 2)).empty();
}

// A line that starts any definition ("[...]:" or "*[...]:"), which ends the one before it.
bool startsDefinition(std::string_view line) {
    const size_t indent = leadingSpaces(line);
    if (indent > 3) return false;
    const std::string_view t = line.substr(indent);
    if (t.empty() || (t[0] != '[' && !(t[0] == '*' && t.size() > 1 && t[1] == '['))) return false;
    // Looser than readNoteStart: the "]:" may stand anywhere after the opening bracket, and
    // footnote definitions such as "[^1]: text" count as well.
    const size_t close = t.find("]:");
    return close != npos;
}

// The line without up to four columns of indentation.
std::string_view dedent(std::string_view line) {
    size_t i = 0, col = 0;
    // A tab fills the rest of the four columns whatever came before it: two spaces and a tab are
    // removed together, while a second tab would stay as part of the text.
    while (i < line.size() && col < 4) {
        if (line[i] == ' ')
            ++col;
        else if (line[i] == '\t')
            col = 4;
        else
            break;
        ++i;
    }
    return line.substr(i);
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// "name=value name2="quoted value" ..." to its end; false when anything else stands there.
bool readAttributes(std::string_view s, std::vector<std::pair<std::string, std::string>>* out) {
    size_t p = 0;
    // Each turn reads one pair. Text that is empty or blank gives true with nothing added, so a
    // caller that needs an attribute must check the list. After false the list may still hold the
    // pairs read before the failure.
    while (true) {
        while (p < s.size() && isSpaceOrTab(s[p])) ++p;
        if (p >= s.size()) return true;
        if (!isNameStart(s[p])) return false;
        const size_t nameStart = p;
        while (p < s.size() && isNameChar(s[p])) ++p;
        const std::string_view name = s.substr(nameStart, p - nameStart);
        if (p >= s.size() || s[p] != '=') return false;
        ++p;
        if (p >= s.size()) return false;
        std::string_view value;
        if (s[p] == '"' || s[p] == '\'') {
            // The value ends at the next quote of the same kind; a backslash does not escape it.
            const size_t close = s.find(s[p], p + 1);
            if (close == npos) return false;
            value = s.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const size_t start = p;
            while (p < s.size() && !isSpaceOrTab(s[p]) && s[p] != '"' && s[p] != '\'' &&
                   s[p] != '=' && s[p] != '<' && s[p] != '>' && s[p] != '`')
                ++p;
            // An unquoted value needs at least one character, while name="" is accepted as an
            // empty value.
            if (p == start) return false;
            value = s.substr(start, p - start);
        }
        // Pairs must be separated by white space. This also rejects an unquoted value that stopped
        // at a character it may not contain, as in a=b=c.
        if (p < s.size() && !isSpaceOrTab(s[p])) return false;
        out->emplace_back(std::string(name), std::string(value));
    }
}

}  // namespace

size_t ReferenceDefinitionSyntax::rewrite(size_t i) {
    const std::string_view line = ctx_.lines[i];
    char kind = 0;
    std::string_view key, rest;
    if (readNoteStart(line, &kind, &key, &rest)) {
        // A note that turns out to have no text returns 0, and the line is then tried as a link
        // definition.
        if (const size_t used = noteDefinition(i, kind, key, rest)) return used;
    } else if (emptyGlossaryTerm(line)) {
        // "[?]: text" names no term: it stays text, and no link definition either.
        const size_t indent = leadingSpaces(line);
        // The backslash goes between the indentation and the bracket, giving "\[?]: text", so that
        // cmark reads a literal bracket.
        ctx_.line(std::string(line.substr(0, indent)) + '\\' + std::string(line.substr(indent)), i);
        return 1;
    }
    return linkDefinition(i);
}

size_t ReferenceDefinitionSyntax::noteDefinition(size_t i, char kind, std::string_view key,
                                                 std::string_view rest) {
    const std::vector<std::string_view>& L = ctx_.lines;
    PreparedSource& prepared = ctx_.prepared;
    // One past the last line taken. Abbreviations never move it, so they are one line long.
    size_t end = i + 1;
    if (kind == '*' || kind == '>') {
        const std::string_view full = lines::trim(rest);
        // Returning before anything is stored or written leaves the line to the caller.
        if (full.empty()) return 0;
        prepared.abbreviations.emplace_back(std::string(lines::trim(key)), std::string(full));
    } else {
        // Continued like a footnote: lazy lines, and indented blocks after blank lines.
        std::string text(rest);
        const size_t n = L.size();
        // Lines are compared with the first line of the note, so the text cannot run on into a
        // different block quote.
        auto in = [&](size_t k) { return k < n && ctx_.sameQuote(k, i); };
        while (in(end)) {
            if (isBlank(L[end])) {
                // Looks past the blank lines before taking them. They belong to the note only when
                // the next line with text is in the same quote and indented by four columns or
                // more; otherwise the note ends before them and they are left for the caller.
                // "[#k]: a", "", "    b", "c" gives the text "a\n\nb\nc" and takes four lines.
                size_t m = end;
                while (in(m) && isBlank(L[m])) ++m;
                if (!in(m) || lines::indentWidth(L[m]) < 4) break;
                for (; end < m; ++end) text += '\n';
                continue;
            }
            if (startsDefinition(L[end])) break;
            text += '\n';
            text += dedent(L[end]);
            ++end;
        }
        // A glossary term defined as nothing is no definition: its line stays as written.
        if (kind == '?' && text.find_first_not_of(" \t\n") == npos) return 0;
        (kind == '#' ? prepared.citations : prepared.glossary)
            .push_back({std::string(lines::trim(key)), std::move(text)});
    }
    // Blank lines replace the whole note, so later line numbers still match the source, and a link
    // definition right below finds a blank line above it.
    for (size_t k = i; k < end; ++k) ctx_.line({}, k);
    return end - i;
}

size_t ReferenceDefinitionSyntax::linkDefinition(size_t i) {
    const std::vector<std::string_view>& L = ctx_.lines;
    const std::string_view line = L[i];
    const size_t indent = leadingSpaces(line);
    if (indent > 3 || indent >= line.size() || line[indent] != '[') return 0;
    // cmark takes a link definition only where a paragraph could start.
    if (!(i == 0 || isBlank(L[i - 1]) || !ctx_.sameQuote(i - 1, i) || ctx_.out.lastLineBlank() ||
          lastLinkDefinition_ + 1 == i)) {
        const std::string_view before = lines::trim(L[i - 1]);
        // A line that starts with "#" is taken as a heading, which leaves no paragraph open for
        // this line to continue.
        if (before.empty() || before[0] != '#') return 0;
    }
    const std::string_view t = line.substr(indent);
    if (t.size() > 1 && t[1] == '^') return 0;  // a footnote
    size_t close = 1;
    while (close < t.size() && t[close] != ']') {
        if (t[close] == '[') return 0;
        // An escaped character is stepped over, so "\]" does not end the label. The step may go
        // past the end of the line, which the size check after the loop catches.
        close += t[close] == '\\' ? 2 : 1;
    }
    if (close + 1 >= t.size() || t[close + 1] != ':') return 0;
    const std::string_view label = t.substr(1, close - 1);
    if (lines::trim(label).empty()) return 0;

    size_t p = close + 2;
    while (p < t.size() && isSpaceOrTab(t[p])) ++p;
    if (p >= t.size()) return 0;
    const size_t destStart = p;
    size_t destEnd;
    if (t[p] == '<') {
        const size_t gt = t.find('>', p);
        if (gt == npos) return 0;
        destEnd = gt + 1;
    } else {
        destEnd = p;
        while (destEnd < t.size() && !isSpaceOrTab(t[destEnd])) ++destEnd;
    }
    p = destEnd;
    while (p < t.size() && isSpaceOrTab(t[p])) ++p;
    // Stays npos when this line has no title; the later steps choose by it where the mark goes.
    size_t titleClose = npos;
    if (p < t.size() && (t[p] == '"' || t[p] == '\'' || t[p] == '(')) {
        const char closer = t[p] == '(' ? ')' : t[p];
        size_t q = p + 1;
        while (q < t.size() && t[q] != closer) q += t[q] == '\\' ? 2 : 1;
        if (q >= t.size()) return 0;  // the title goes on over the next line
        titleClose = q;
        p = q + 1;
        if (p < t.size() && !isSpaceOrTab(t[p])) return 0;
    }
    LinkDefinition definition;
    definition.label.assign(label);
    // Whatever follows the address and title must be attributes to the last character. Otherwise
    // the line is left for cmark as it stands, with no record made.
    if (!readAttributes(t.substr(p), &definition.attributes)) return 0;
    // More attributes may follow on an indented line of their own, after the title when the
    // address ends its line.
    size_t used = 1;
    std::string_view nextTitle;  // from its opening quote to its text's end
    char nextCloser = 0;
    if (i + 1 < L.size() && ctx_.sameQuote(i, i + 1) && lines::indentWidth(L[i + 1]) > 0 &&
        !isBlank(L[i + 1])) {
        std::string_view next = lines::trim(L[i + 1]);
        // A title is looked for on the next line just when the address was the last thing on this
        // one.
        if (titleClose == npos && p >= t.size() &&
            (next[0] == '"' || next[0] == '\'' || next[0] == '(')) {
            nextCloser = next[0] == '(' ? ')' : next[0];
            size_t q = 1;
            while (q < next.size() && next[q] != nextCloser) q += next[q] == '\\' ? 2 : 1;
            // The line was trimmed, so white space after the closing quote means that more text
            // follows it, which must then be the attributes.
            if (q >= next.size() || q + 1 >= next.size() || !isSpaceOrTab(next[q + 1]))
                return 0;  // a title alone, or one going on: cmark reads it
            // The closing quote is left off because the mark has to go in front of it; nextCloser
            // puts it back.
            nextTitle = next.substr(0, q);
            next = next.substr(q + 1);
        }
        std::vector<std::pair<std::string, std::string>> more;
        // When the next line holds no attributes and no title was split from it, it is not part of
        // this definition and used stays 1.
        if (readAttributes(next, &more) && !more.empty()) {
            for (auto& attribute : more) definition.attributes.push_back(std::move(attribute));
            used = 2;
        } else if (!nextTitle.empty()) {
            return 0;
        }
    }
    // A title may stand on the next line even without indentation. Adding a title with a mark here
    // would cut it off from its address, so the definition is left alone.
    if (used == 1 && titleClose == npos && p >= t.size() && i + 1 < L.size()) {
        const std::string_view next = lines::trim(L[i + 1]);
        if (!next.empty() && (next[0] == '"' || next[0] == '\'' || next[0] == '(')) return 0;
    }

    PreparedSource& prepared = ctx_.prepared;
    std::string mark;
    // The size before the push is the index the new record will get, so the mark must be made
    // first.
    appendSpanMark(mark, span::kAttributes, std::to_string(prepared.linkDefinitions.size()));
    prepared.linkDefinitions.push_back(std::move(definition));
    // A backslash that ends the address is dropped (nothing follows for it to escape).
    size_t destKeep = destEnd;
    if (t[destStart] != '<') {
        size_t backslashes = 0;
        // Only an odd run ends in a backslash that escapes nothing: "a\" becomes "a", while "a\\"
        // stays whole. An address that is a single backslash is kept, since dropping it would
        // leave no address.
        while (destKeep - backslashes > destStart && t[destKeep - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 && destKeep - 1 > destStart) --destKeep;
    }
    std::string text(line.substr(0, indent));
    text += t.substr(0, destKeep);
    // The mark goes last inside the title: [id]: url "T" width=40px keeps everything up to the T,
    // then gets the mark and the closing quote. A title from the next line is joined to this one,
    // and without any title the mark becomes the whole title.
    if (titleClose != npos) {
        text += t.substr(destEnd, titleClose - destEnd);
        text += mark;
        text += t[titleClose];
    } else if (used == 2 && !nextTitle.empty()) {
        text += ' ';
        text += nextTitle;
        text += mark;
        text += nextCloser;
    } else {
        text += " \"";
        text += mark;
        text += '"';
    }
    ctx_.line(text, i);
    if (used == 2) ctx_.line({}, i + 1);
    // The last line taken, which is the second one when attributes were read from it, so that a
    // definition right below is accepted.
    lastLinkDefinition_ = i + used - 1;
    return used;
}

namespace {

// The spans of the line that backtick code spans take: a run of backticks pairs with the next
// run of the same length, and the runs between are inside the span.
std::vector<std::pair<size_t, size_t>> codeSpans(std::string_view line) {
    struct Run {
        size_t at, length;
    };
    std::vector<Run> runs;
    for (size_t i = line.find('`'); i != npos;) {
        size_t end = i;
        while (end < line.size() && line[end] == '`') ++end;
        runs.push_back({i, end - i});
        i = line.find('`', end);
    }
    std::vector<std::pair<size_t, size_t>> spans;
    // One run alone has nothing to pair with.
    if (runs.size() < 2) return spans;
    // The runs of each length, in order, and how far each list has been passed.
    std::unordered_map<size_t, std::vector<size_t>> byLength;
    for (size_t r = 0; r < runs.size(); ++r) byLength[runs[r].length].push_back(r);
    std::unordered_map<size_t, size_t> passed;
    // For "`a ``b` c``" the first backtick pairs with the single one after b, giving the span from
    // 0 to 7. The double run inside is skipped, so the last double run finds no partner and stays
    // text. The spans come out in order and do not overlap, which rewriteInlineAttributes relies
    // on.
    for (size_t r = 0; r < runs.size();) {
        const std::vector<size_t>& same = byLength[runs[r].length];
        // Moves only forward, as r does, so each list is walked once however many runs the line
        // has.
        size_t& k = passed[runs[r].length];
        while (k < same.size() && same[k] <= r) ++k;
        if (k == same.size()) {
            ++r;
            continue;
        }
        const size_t closer = same[k];
        spans.emplace_back(runs[r].at, runs[closer].at + runs[closer].length);
        r = closer + 1;
    }
    return spans;
}

// "name=value name2="quoted value"" up to a ")" at `p`; the index of that ")", or npos.
size_t readInlineAttributes(std::string_view s, size_t p,
                            std::vector<std::pair<std::string, std::string>>* out) {
    while (true) {
        while (p < s.size() && isSpaceOrTab(s[p])) ++p;
        if (p >= s.size()) return npos;
        // Also reached when no attribute was read, so the caller has to check that the list is not
        // empty.
        if (s[p] == ')') return p;
        if (!isNameStart(s[p])) return npos;
        const size_t nameStart = p;
        while (p < s.size() && isNameChar(s[p])) ++p;
        const std::string_view name = s.substr(nameStart, p - nameStart);
        if (p >= s.size() || s[p] != '=') return npos;
        ++p;
        if (p >= s.size()) return npos;
        std::string_view value;
        if (s[p] == '"' || s[p] == '\'') {
            const size_t close = s.find(s[p], p + 1);
            if (close == npos) return npos;
            value = s.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const size_t start = p;
            // Unlike in readAttributes, a ")" ends an unquoted value, so the 40px in "width=40px)"
            // stops before the link's end. A quoted value may contain one.
            while (p < s.size() && !isSpaceOrTab(s[p]) && s[p] != ')' && s[p] != '"' &&
                   s[p] != '\'' && s[p] != '=' && s[p] != '<' && s[p] != '>' && s[p] != '`')
                ++p;
            if (p == start) return npos;
            value = s.substr(start, p - start);
        }
        if (p < s.size() && !isSpaceOrTab(s[p]) && s[p] != ')') return npos;
        out->emplace_back(std::string(name), std::string(value));
    }
}

}  // namespace

// Appends to *out only when at least one link is rewritten; on false neither *out nor the records
// have changed.
bool rewriteInlineAttributes(std::string_view line, PreparedSource& prepared, std::string* out) {
    std::vector<std::pair<size_t, size_t>> code;
    bool codeRead = false;
    size_t copied = 0;
    const size_t firstOpen = line.find('[');
    size_t nextCode = 0;  // the first code span that does not end before the current place
    for (size_t at = line.find("]("); at != npos; at = line.find("](", at + 1)) {
        // The code spans are worked out at the first "](", so a line without one skips that work.
        if (!codeRead) {
            code = codeSpans(line);
            codeRead = true;
        }
        while (nextCode < code.size() && code[nextCode].second <= at) ++nextCode;
        const bool inCode = nextCode < code.size() && code[nextCode].first <= at;
        // Skips a "](" inside a code span, and one with no "[" anywhere before it. The places only
        // increase, so nextCode never has to go back.
        if (inCode || firstOpen > at) continue;
        size_t p = at + 2;
        while (p < line.size() && isSpaceOrTab(line[p])) ++p;
        const size_t destStart = p;
        if (p < line.size() && line[p] == '<') {
            const size_t gt = line.find('>', p);
            if (gt == npos) continue;
            p = gt + 1;
        } else {
            int depth = 0;
            while (p < line.size() && !isSpaceOrTab(line[p])) {
                if (line[p] == '\\' && p + 1 < line.size()) {
                    p += 2;
                    continue;
                }
                if (line[p] == '(') ++depth;
                // Parentheses inside the address must balance: in "](a(b)c w=1)" the address is
                // "a(b)c". A ")" at depth 0 ends the link itself.
                if (line[p] == ')' && depth-- == 0) break;
                ++p;
            }
        }
        const size_t destEnd = p;
        // Attributes need white space after the address, so a plain "](url)" stops at its ")" and
        // is left as written.
        if (destEnd == destStart || destEnd >= line.size() || !isSpaceOrTab(line[destEnd]))
            continue;
        while (p < line.size() && isSpaceOrTab(line[p])) ++p;
        size_t titleClose = npos;
        if (p < line.size() && (line[p] == '"' || line[p] == '\'' || line[p] == '(')) {
            const char closer = line[p] == '(' ? ')' : line[p];
            size_t q = p + 1;
            while (q < line.size() && line[q] != closer) q += line[q] == '\\' ? 2 : 1;
            if (q >= line.size()) continue;
            titleClose = q;
            p = q + 1;
            // A title followed directly by ")" has no attributes after it, so the link keeps its
            // text.
            if (p >= line.size() || !isSpaceOrTab(line[p])) continue;
        }
        LinkDefinition definition;
        const size_t end = readInlineAttributes(line, p, &definition.attributes);
        // A link with just spaces before its ")" gives an empty list and is not touched.
        if (end == npos || definition.attributes.empty()) continue;

        std::string mark;
        appendSpanMark(mark, span::kAttributes, std::to_string(prepared.linkDefinitions.size()));
        prepared.linkDefinitions.push_back(std::move(definition));
        if (titleClose != npos) {
            *out += line.substr(copied, titleClose - copied);
            *out += mark;
            *out += line[titleClose];
        } else {
            *out += line.substr(copied, destEnd - copied);
            *out += " \"";
            *out += mark;
            *out += '"';
        }
        *out += ')';
        // Copying goes on behind the ")" that was just written, which leaves the attributes out,
        // and the search resumes there too. As this is at least 1 after a rewrite, 0 at the end
        // means that there was none.
        copied = end + 1;
        at = end;
    }
    if (copied == 0) return false;
    *out += line.substr(copied);
    return true;
}

}  // namespace mmd::detail
