#include "app/processing/mmd/ReferenceDefinitions.h"

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/SourcePrepass.h"

namespace mmd::detail {
namespace {

using lines::isBlank;
using lines::isSpaceOrTab;

constexpr size_t npos = std::string_view::npos;

size_t leadingSpaces(std::string_view line) {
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
    const size_t close = t.find(']', 2);
    if (close == npos || close == 2 || close + 1 >= t.size() || t[close + 1] != ':') return false;
    *key = t.substr(2, close - 2);
    if (key->find('[') != npos || lines::trim(*key).empty()) return false;
    size_t r = close + 2;
    while (r < t.size() && isSpaceOrTab(t[r])) ++r;
    *rest = t.substr(r);
    return true;
}

// A line that starts any definition ("[...]:" or "*[...]:"), which ends the one before it.
bool startsDefinition(std::string_view line) {
    const size_t indent = leadingSpaces(line);
    if (indent > 3) return false;
    const std::string_view t = line.substr(indent);
    if (t.empty() || (t[0] != '[' && !(t[0] == '*' && t.size() > 1 && t[1] == '['))) return false;
    const size_t close = t.find("]:");
    return close != npos;
}

// The line without up to four columns of indentation.
std::string_view dedent(std::string_view line) {
    size_t i = 0, col = 0;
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
            const size_t close = s.find(s[p], p + 1);
            if (close == npos) return false;
            value = s.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const size_t start = p;
            while (p < s.size() && !isSpaceOrTab(s[p]) && s[p] != '"' && s[p] != '\'' &&
                   s[p] != '=' && s[p] != '<' && s[p] != '>' && s[p] != '`')
                ++p;
            if (p == start) return false;
            value = s.substr(start, p - start);
        }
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
        if (const size_t used = noteDefinition(i, kind, key, rest)) return used;
    }
    return linkDefinition(i);
}

size_t ReferenceDefinitionSyntax::noteDefinition(size_t i, char kind, std::string_view key,
                                                 std::string_view rest) {
    const std::vector<std::string_view>& L = ctx_.lines;
    PreparedSource& prepared = ctx_.prepared;
    size_t end = i + 1;
    if (kind == '*' || kind == '>') {
        const std::string_view full = lines::trim(rest);
        if (full.empty()) return 0;
        prepared.abbreviations.emplace_back(std::string(lines::trim(key)), std::string(full));
    } else {
        // Continued like a footnote: lazy lines, and indented blocks after blank lines.
        std::string text(rest);
        const size_t n = L.size();
        auto in = [&](size_t k) { return k < n && ctx_.sameQuote(k, i); };
        while (in(end)) {
            if (isBlank(L[end])) {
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
        (kind == '#' ? prepared.citations : prepared.glossary)
            .push_back({std::string(lines::trim(key)), std::move(text)});
    }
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
        if (before.empty() || before[0] != '#') return 0;
    }
    const std::string_view t = line.substr(indent);
    if (t.size() > 1 && t[1] == '^') return 0;  // a footnote
    size_t close = 1;
    while (close < t.size() && t[close] != ']') {
        if (t[close] == '[') return 0;
        close += t[close] == '\\' ? 2 : 1;
    }
    if (close + 1 >= t.size() || t[close + 1] != ':') return 0;
    const std::string_view label = t.substr(1, close - 1);
    if (lines::trim(label).empty()) return 0;

    size_t p = close + 2;
    while (p < t.size() && isSpaceOrTab(t[p])) ++p;
    if (p >= t.size()) return 0;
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
    size_t titleClose = npos;
    if (p < t.size() && (t[p] == '"' || t[p] == '\'' || t[p] == '(')) {
        const char closer = t[p] == '(' ? ')' : t[p];
        size_t q = p + 1;
        while (q < t.size() && t[q] != closer) q += t[q] == '\\' ? 2 : 1;
        if (q >= t.size()) return 0;  // the title goes on over the next line
        titleClose = q;
        p = q + 1;
        if (p < t.size() && !isSpaceOrTab(t[p])) return 0;
    } else if (p >= t.size() && i + 1 < L.size()) {
        const std::string_view next = lines::trim(L[i + 1]);
        if (!next.empty() && (next[0] == '"' || next[0] == '\'' || next[0] == '(')) return 0;
    }
    LinkDefinition definition;
    definition.label.assign(label);
    if (!readAttributes(t.substr(p), &definition.attributes)) return 0;

    PreparedSource& prepared = ctx_.prepared;
    std::string mark;
    appendSpanMark(mark, span::kAttributes, std::to_string(prepared.linkDefinitions.size()));
    prepared.linkDefinitions.push_back(std::move(definition));
    std::string text(line.substr(0, indent));
    if (titleClose != npos) {
        text += t.substr(0, titleClose);
        text += mark;
        text += t[titleClose];
    } else {
        text += t.substr(0, destEnd);
        text += " \"";
        text += mark;
        text += '"';
    }
    ctx_.line(text, i);
    lastLinkDefinition_ = i;
    return 1;
}

}  // namespace mmd::detail
