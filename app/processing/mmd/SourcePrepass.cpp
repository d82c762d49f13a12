#include "app/processing/mmd/SourcePrepass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/mmd/BlockContext.h"
#include "app/processing/mmd/DefinitionLists.h"
#include "app/processing/mmd/FrontMatter.h"
#include "app/processing/mmd/InlineMarks.h"
#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/ReferenceDefinitions.h"
#include "app/processing/mmd/Tables.h"
#include "app/processing/mmd/Typography.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
using ascii::npos;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0.
size_t sequenceLength(const unsigned char* p, size_t avail) {
    const unsigned char c = p[0];
    auto in = [&](size_t i, unsigned char lo, unsigned char hi) {
        return i < avail && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (isSpaceOrTab(s[b]) || s[b] == '\n')) ++b;
    while (e > b && (isSpaceOrTab(s[e - 1]) || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Blank as the metadata layer judges it: nothing but white space, Unicode spaces included.
bool isBlankLine(std::string_view line) {
    bool ascii = true;
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (!isSpaceOrTab(c) && c != '\v' && c != '\f') return false;
    }
    if (ascii) return true;
    return QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed().isEmpty();
}

// Iterates the lines of a text ("\n" separated); each line is given without its "\n".
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool next(std::string_view* line, size_t* start) {
        if (pos_ > text_.size() || (pos_ == text_.size() && pos_ > 0)) return false;
        if (text_.empty()) return false;
        const size_t eol = text_.find('\n', pos_);
        *start = pos_;
        if (eol == npos) {
            *line = text_.substr(pos_);
            pos_ = text_.size() + 1;
        } else {
            *line = text_.substr(pos_, eol - pos_);
            pos_ = eol + 1;
        }
        return true;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// A fence indented by a tab that ends before the eighth column, with the tab as spaces: cmark
// counts a tab that a list item's indentation takes only in part as one column of the fence's
// indentation, and would keep the rest of it before every line of the code. A tab ending at
// the fourth column is indentation wherever the line stands, so the spaces change nothing
// else.
bool spaceFenceIndent(std::string_view line, std::string* out) {
    size_t i = 0, column = 0;
    bool tab = false;
    for (; i < line.size() && isSpaceOrTab(line[i]); ++i) {
        tab = tab || line[i] == '\t';
        column = line[i] == '\t' ? column + 4 - column % 4 : column + 1;
    }
    if (!tab || column >= 8) return false;
    out->assign(column, ' ');
    out->append(line.substr(i));
    return true;
}

// Fenced code, line by line: true for the fence lines and everything between them. Code is
// left as written by every rewrite here.
class FenceTracker {
  public:
    bool feed(std::string_view line) {
        size_t i = 0;
        while (i < line.size() && isSpaceOrTab(line[i])) ++i;
        size_t run = 0;
        const char c = i < line.size() ? line[i] : '\0';
        if (c == '`' || c == '~')
            while (i + run < line.size() && line[i + run] == c) ++run;
        if (open_) {
            if (run >= length_ && c == fence_ && trimmed(line.substr(i + run)).empty())
                open_ = false;
            return true;
        }
        if (run >= 3) {
            // A backtick fence's info string holds no backtick (else it is a code span).
            if (c == '`' && line.substr(i + run).find('`') != npos) return false;
            open_ = true;
            fence_ = c;
            length_ = run;
            return true;
        }
        return false;
    }
    bool open() const { return open_; }

  private:
    bool open_ = false;
    char fence_ = 0;
    size_t length_ = 0;
};

// The next position of a needle at or after a growing start, found with one forward search
// overall: positions asked for only increase.
class ForwardFinder {
  public:
    ForwardFinder(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}
    size_t from(size_t p) {
        if (!searched_ || (cached_ != npos && cached_ < p)) {
            cached_ = hay_.find(needle_, p);
            searched_ = true;
        }
        return cached_;
    }

  private:
    std::string_view hay_;
    std::string_view needle_;
    size_t cached_ = npos;
    bool searched_ = false;
};

// ---- CriticMarkup ---------------------------------------------------------------------------

// Wraps content in a tag, closing and reopening it around blank lines so that the marks never
// span paragraphs; the content's own spaces stay inside the tag. Content that is only a
// paragraph break becomes MultiMarkdown's break mark.
void appendMarked(std::string& out, std::string_view tag, std::string_view content) {
    if (trimmed(content).empty()) {
        if (content.find('\n') != npos && content.find('\n') != content.rfind('\n')) {
            out += "\n\n<";
            out += tag;
            out += " class=\"critic break\">&nbsp;</";
            out += tag;
            out += ">\n\n";
        } else {
            out += content;
        }
        return;
    }
    auto emitPiece = [&](std::string_view piece) {
        if (trimmed(piece).empty()) {
            out += piece;
            return;
        }
        out += '<';
        out += tag;
        out += '>';
        out += piece;
        out += "</";
        out += tag;
        out += '>';
    };
    size_t start = 0;
    size_t i = 0;
    while (i < content.size()) {
        const size_t nl = content.find('\n', i);
        if (nl == npos) break;
        // A blank line follows this line end when only spaces and tabs lead to the next one.
        size_t j = nl + 1;
        while (j < content.size() && isSpaceOrTab(content[j])) ++j;
        if (j < content.size() && content[j] == '\n') {
            emitPiece(content.substr(start, nl - start));
            while (j < content.size()) {
                size_t k = j + 1;
                while (k < content.size() && isSpaceOrTab(content[k])) ++k;
                if (k < content.size() && content[k] == '\n')
                    j = k;
                else
                    break;
            }
            out += content.substr(nl, j + 1 - nl);
            start = j + 1;
            i = start;
        } else {
            i = nl + 1;
        }
    }
    emitPiece(content.substr(start));
}

// The spans of a run that CriticMarkup leaves alone: code spans and math, within a paragraph.
class ProtectedSpans {
  public:
    explicit ProtectedSpans(std::string_view run) : run_(run) {}
    // The end of the protected span that holds `i`, or `i` when none does.
    size_t skip(size_t i) {
        if (!read_) read();
        while (next_ < spans_.size() && spans_[next_].second <= i) ++next_;
        if (next_ < spans_.size() && spans_[next_].first <= i) return spans_[next_].second;
        return i;
    }

  private:
    void read() {
        read_ = true;
        const std::string_view r = run_;
        if (r.find_first_of("`$\\") == npos) return;
        size_t i = 0;
        while (i < r.size()) {
            const char c = r[i];
            size_t end = npos;
            if (c == '`') {
                size_t run = i;
                while (run < r.size() && r[run] == '`') ++run;
                // A run that has no match later has none from a later place either.
                const size_t length = run - i;
                const std::string closer(length, '`');
                if (length < sizeof(unmatched_) && !unmatched_[length]) {
                    if (r.find(closer, run) == npos)
                        unmatched_[length] = true;
                    else
                        end = closing(i, closer, run);
                }
                if (end == npos) {
                    i = run;
                    continue;
                }
            } else if (c == '$' && i + 1 < r.size() && r[i + 1] == '$') {
                end = closing(i, "$$", i + 2);
            } else if (c == '$' && i + 1 < r.size() && !isSpaceOrTab(r[i + 1]) &&
                       r[i + 1] != '\n') {
                end = closing(i, "$", i + 1);
            } else if (c == '\\' && r.substr(i, 3) == "\\\\(") {
                end = closing(i, "\\\\)", i + 3);
            } else if (c == '\\' && r.substr(i, 3) == "\\\\[") {
                end = closing(i, "\\\\]", i + 3);
            }
            if (end == npos) {
                i += c == '\\' ? 2 : 1;
                continue;
            }
            spans_.emplace_back(i, end);
            i = end;
        }
    }
    // The end of the span opened at `open` by what `closer` closes, searched from `from` up to
    // the end of the paragraph; npos when it is not closed there.
    size_t closing(size_t open, std::string_view closer, size_t from) {
        const size_t end = run_.find(closer, from);
        if (end == npos) return npos;
        for (size_t nl = run_.find('\n', open); nl != npos && nl < end;
             nl = run_.find('\n', nl + 1)) {
            size_t k = nl + 1;
            while (k < run_.size() && isSpaceOrTab(run_[k])) ++k;
            if (k < run_.size() && run_[k] == '\n') return npos;  // a blank line first
        }
        return end + closer.size();
    }

    std::string_view run_;
    bool unmatched_[32] = {};  // backtick runs of these lengths that close nothing further on
    std::vector<std::pair<size_t, size_t>> spans_;
    size_t next_ = 0;
    bool read_ = false;
};

// Emphasis does not pair across a mark: the "*" and "_" of a mark's content that pair with none
// inside it are written escaped, so that they stay text. The pairing follows the Markdown
// reader's delimiter rules; code spans, math and tags inside the content are left as they are.
// Content with very many delimiter runs is left as it is (the pairing looks back over them).
constexpr size_t kMaxIsolatedRuns = 4096;

using ascii::isAsciiPunctuation;

std::string isolateEmphasis(std::string_view content) {
    if (content.find_first_of("*_") == npos) return std::string(content);
    struct Run {
        size_t start, length;
        size_t fromLeft = 0, fromRight = 0;  // characters paired as a closer, as an opener
        bool open = false, close = false;
        size_t left() const { return length - fromLeft - fromRight; }
    };
    std::vector<Run> runs;
    ProtectedSpans protectedSpans(content);
    // The content sits between tags: what is before and after it reads as punctuation.
    auto at = [&](size_t i, bool before) -> char {
        if (before ? i == 0 : i >= content.size()) return before ? '>' : '<';
        return content[before ? i - 1 : i];
    };
    for (size_t i = 0; i < content.size();) {
        if (const size_t after = protectedSpans.skip(i); after != i) {
            i = after;
            continue;
        }
        const char c = content[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '<') {
            const size_t close = content.find('>', i);
            const size_t line = content.find('\n', i);
            if (close != npos && (line == npos || close < line) && i + 1 < content.size() &&
                !isSpaceOrTab(content[i + 1])) {
                i = close + 1;
                continue;
            }
        }
        if (c != '*' && c != '_') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < content.size() && content[end] == c) ++end;
        const char before = at(i, true), next = at(end, false);
        const bool spaceBefore = isSpaceOrTab(before) || before == '\n';
        const bool spaceNext = isSpaceOrTab(next) || next == '\n';
        const bool punctBefore = isAsciiPunctuation(before), punctNext = isAsciiPunctuation(next);
        const bool leftFlanking = !spaceNext && (!punctNext || spaceBefore || punctBefore);
        const bool rightFlanking = !spaceBefore && (!punctBefore || spaceNext || punctNext);
        Run r{i, end - i};
        r.open = c == '*' ? leftFlanking : leftFlanking && (!rightFlanking || punctBefore);
        r.close = c == '*' ? rightFlanking : rightFlanking && (!leftFlanking || punctNext);
        runs.push_back(r);
        if (runs.size() > kMaxIsolatedRuns) return std::string(content);
        i = end;
    }
    // Closers from the left, each with the nearest opener that may take it; the runs between
    // the two pair with nothing any more.
    std::vector<size_t> openers;  // indexes of runs that may still open
    for (size_t k = 0; k < runs.size(); ++k) {
        Run& closer = runs[k];
        const char c = content[closer.start];
        while (closer.close && closer.left() > 0) {
            size_t found = openers.size();
            while (found > 0) {
                const Run& o = runs[openers[found - 1]];
                const bool multipleOfThree = (o.close || closer.open) &&
                                             (o.length + closer.length) % 3 == 0 &&
                                             !(o.length % 3 == 0 && closer.length % 3 == 0);
                if (content[o.start] == c && o.left() > 0 && !multipleOfThree) break;
                --found;
            }
            if (found == 0) break;
            Run& opener = runs[openers[found - 1]];
            const size_t use = opener.left() >= 2 && closer.left() >= 2 ? 2 : 1;
            opener.fromRight += use;
            closer.fromLeft += use;
            openers.resize(opener.left() > 0 ? found : found - 1);
        }
        if (closer.open && closer.left() > 0) openers.push_back(k);
    }
    std::string out;
    out.reserve(content.size() + 16);
    size_t copied = 0;
    for (const Run& r : runs) {
        if (r.left() == 0) continue;
        const size_t from = r.start + r.fromLeft;
        out += content.substr(copied, from - copied);
        for (size_t n = 0; n < r.left(); ++n) {
            out += '\\';
            out += content[from];
        }
        copied = from + r.left();
    }
    out += content.substr(copied);
    return out;
}

// Marks inside marks are read too, to this depth.
constexpr int kMaxCriticDepth = 8;

// The marks of a run paired as nested brackets pair, kind by kind, so that a mark may hold
// another of its own kind ("{++a {++b++}++}") and the outer one ends at its own closer. A
// substitution's arrow is the first one met at its own level. Code spans and math hold none.
class CriticPairs {
  public:
    struct Pair {
        size_t open, close, arrow;
    };

    explicit CriticPairs(std::string_view run) {
        ProtectedSpans code(run);
        struct Open {
            size_t at;
            size_t arrow = npos;
        };
        std::vector<Open> stacks[5];
        for (size_t i = 0; i + 2 < run.size();) {
            if (const size_t after = code.skip(i); after != i) {
                i = after;
                continue;
            }
            const char c = run[i], a = run[i + 1], b = run[i + 2];
            if (c == '{' && a == b) {
                if (const int k = kind(a == '>' ? '<' : a); k >= 0) {
                    stacks[k].push_back({i});
                    i += 3;
                    continue;
                }
            }
            if (c == a && b == '}') {
                if (const int k = kind(c); k >= 0 && !stacks[k].empty()) {
                    pairs_.push_back({stacks[k].back().at, i, stacks[k].back().arrow});
                    stacks[k].pop_back();
                    i += 3;
                    continue;
                }
            }
            if (c == '~' && a == '>' && !stacks[4].empty() && stacks[4].back().arrow == npos)
                stacks[4].back().arrow = i;
            ++i;
        }
        std::sort(pairs_.begin(), pairs_.end(),
                  [](const Pair& x, const Pair& y) { return x.open < y.open; });
    }

    // The pair opened at `open`; the calls come in increasing order of `open`.
    const Pair* at(size_t open) {
        while (next_ < pairs_.size() && pairs_[next_].open < open) ++next_;
        return next_ < pairs_.size() && pairs_[next_].open == open ? &pairs_[next_] : nullptr;
    }

  private:
    // By the closer's sign: "++}", "--}", "==}", "<<}", "~~}".
    static int kind(char sign) {
        const size_t k = std::string_view("+-=<~").find(sign);
        return k == npos ? -1 : int(k);
    }

    std::vector<Pair> pairs_;
    size_t next_ = 0;
};

void resolveCriticRun(std::string_view run, CriticMode mode, std::string& out, int depth = 0) {
    ForwardFinder closeAdd(run, "++}"), closeDel(run, "--}"), closeMark(run, "==}"),
        closeComment(run, "<<}"), closeSub(run, "~~}"), arrow(run, "~>");
    ProtectedSpans code(run);
    CriticPairs pairs(run);
    auto inner = [&](std::string_view content) {
        if (depth + 1 >= kMaxCriticDepth || content.find('{') == npos) return std::string(content);
        std::string resolved;
        resolveCriticRun(content, mode, resolved, depth + 1);
        return resolved;
    };
    size_t copied = 0;
    size_t i = run.find('{');
    while (i != npos && i + 2 < run.size()) {
        if (const size_t after = code.skip(i); after != i) {
            i = run.find('{', after);
            continue;
        }
        const char a = run[i + 1], b = run[i + 2];
        ForwardFinder* closer = nullptr;
        if (a == '+' && b == '+')
            closer = &closeAdd;
        else if (a == '-' && b == '-')
            closer = &closeDel;
        else if (a == '=' && b == '=')
            closer = &closeMark;
        else if (a == '>' && b == '>')
            closer = &closeComment;
        else if (a == '~' && b == '~')
            closer = &closeSub;
        // A mark left unpaired ends at the nearest closer.
        const CriticPairs::Pair* pair = closer ? pairs.at(i) : nullptr;
        const size_t end = pair ? pair->close : closer ? closer->from(i + 3) : npos;
        size_t split = npos;
        if (end != npos && a == '~') {
            split = pair ? pair->arrow : arrow.from(i + 3);
            if (split == npos || split > end) split = npos;
        }
        if (end == npos || (a == '~' && split == npos)) {
            i = run.find('{', i + 1);
            continue;
        }
        out += run.substr(copied, i - copied);
        const bool markup = mode == CriticMode::Markup;
        std::string content = inner(run.substr(i + 3, end - i - 3));
        if (markup) content = isolateEmphasis(content);
        const bool accept = mode == CriticMode::Accept;
        switch (a) {
            case '+':
                if (markup)
                    appendMarked(out, "ins", content);
                else if (accept)
                    out += content;
                break;
            case '-':
                if (markup)
                    appendMarked(out, "del", content);
                else if (!accept)
                    out += content;
                break;
            case '=':
                if (markup)
                    appendMarked(out, "mark", content);
                else
                    out += content;
                break;
            case '>':
                if (markup) {
                    out += "<span class=\"critic comment\">";
                    out += content;
                    out += "</span>";
                }
                break;
            case '~': {
                std::string before = inner(run.substr(i + 3, split - i - 3));
                std::string after = inner(run.substr(split + 2, end - split - 2));
                if (markup) {
                    before = isolateEmphasis(before);
                    after = isolateEmphasis(after);
                }
                if (markup) {
                    appendMarked(out, "del", before);
                    appendMarked(out, "ins", after);
                } else {
                    out += accept ? after : before;
                }
                break;
            }
        }
        copied = end + 3;
        i = run.find('{', copied);
    }
    out += run.substr(copied);
}

std::string resolveCriticMarkup(std::string_view text, CriticMode mode) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    FenceTracker fences;
    LineReader lines(text);
    std::string_view line;
    size_t start = 0;
    size_t runStart = 0;
    while (lines.next(&line, &start)) {
        if (!fences.feed(line)) continue;
        resolveCriticRun(text.substr(runStart, start - runStart), mode, out);
        const size_t end = std::min(text.size(), start + line.size() + 1);
        out += text.substr(start, end - start);
        runStart = end;
    }
    if (runStart < text.size()) resolveCriticRun(text.substr(runStart), mode, out);
    return out;
}

// ---- Heading ids written in the text -------------------------------------------------------

using ascii::appendHex;

bool rewriteTrailingLabel(std::string_view line, size_t textStart, size_t end, std::string& out);

// "# Title [id]" (with optional closing hashes) becomes the title followed by the marked id.
bool rewriteHeadingLabel(std::string_view line, std::string& out) {
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    size_t hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
    if (hashes == 0 || hashes > 6) return false;
    const size_t textStart = i + hashes;
    if (textStart < line.size() && !isSpaceOrTab(line[textStart])) return false;
    size_t end = line.size();
    while (end > textStart && isSpaceOrTab(line[end - 1])) --end;
    size_t e = end;
    while (e > textStart && line[e - 1] == '#') --e;
    if (e < end && e > textStart && isSpaceOrTab(line[e - 1])) {
        end = e;
        while (end > textStart && isSpaceOrTab(line[end - 1])) --end;
    }
    return rewriteTrailingLabel(line, textStart, end, out);
}

// The heading text line[textStart, end) when it ends in " [id]": the text before the id
// followed by the marked id.
bool rewriteTrailingLabel(std::string_view line, size_t textStart, size_t end, std::string& out) {
    if (end <= textStart || line[end - 1] != ']') return false;
    const size_t open = line.rfind('[', end - 1);
    if (open == npos || open <= textStart + 1 || !isSpaceOrTab(line[open - 1])) return false;
    if (line.substr(open + 1, end - 1 - open - 1).find(']') != npos) return false;
    const std::string_view label = trimmed(line.substr(open + 1, end - 1 - open - 1));
    // "[#key]", "[^note]", "[?term]", "[>abbr]" and "[%key]" are references, not ids.
    if (label.empty() || std::string_view("#^?>%").find(label[0]) != npos) return false;
    size_t before = open;
    while (before > textStart && isSpaceOrTab(line[before - 1])) --before;
    if (before <= textStart) return false;  // nothing but the id: leave the line as it is
    out += line.substr(0, before);
    out += ' ';
    out += kLabelMark;
    appendHex(out, label);
    out += kLabelMark;
    out += '\n';
    return true;
}

// ---- Markdown inside HTML blocks -------------------------------------------------------------

bool isTagNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

using ascii::lower;

using ascii::equalsIgnoringCase;

// Tags longer than this are not looked into, which keeps lines full of "<" linear.
constexpr size_t kMaxTagLength = 4096;

// End of the tag that opens at `lt` (index of its ">"), skipping quoted attribute values.
size_t tagEnd(std::string_view s, size_t lt) {
    char quote = 0;
    const size_t limit = std::min(s.size(), lt + kMaxTagLength);
    for (size_t i = lt + 1; i < limit; ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return npos;
}

// A markdown="1" attribute (also markdown='1' or markdown=1) among a tag's attributes.
bool asksForMarkdown(std::string_view attrs) {
    size_t p = 0;
    while ((p = attrs.find('=', p)) != npos) {
        size_t k = p;
        while (k > 0 && isSpaceOrTab(attrs[k - 1])) --k;
        size_t b = k;
        while (b > 0 && isTagNameChar(attrs[b - 1])) --b;
        if (equalsIgnoringCase(attrs.substr(b, k - b), "markdown") &&
            (b == 0 || isSpaceOrTab(attrs[b - 1]) || attrs[b - 1] == '\n')) {
            size_t v = p + 1;
            while (v < attrs.size() && isSpaceOrTab(attrs[v])) ++v;
            if (v < attrs.size() && (attrs[v] == '"' || attrs[v] == '\'')) ++v;
            return v < attrs.size() && attrs[v] == '1' &&
                   (v + 1 == attrs.size() || !isTagNameChar(attrs[v + 1]));
        }
        ++p;
    }
    return false;
}

bool namesTag(std::string_view s, size_t at, std::string_view name) {
    if (at + name.size() > s.size()) return false;
    if (!equalsIgnoringCase(s.substr(at, name.size()), name)) return false;
    const size_t after = at + name.size();
    return after == s.size() || !isTagNameChar(s[after]);
}

bool isVoidElement(std::string_view name) {
    for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                               "meta", "source", "track", "wbr"})
        if (equalsIgnoringCase(name, v)) return true;
    return false;
}

bool containsMarkdownWord(std::string_view s) {
    static constexpr std::string_view word = "markdown";
    for (size_t i = 0; i + word.size() <= s.size(); ++i)
        if (lower(s[i]) == 'm' && equalsIgnoringCase(s.substr(i, word.size()), word)) return true;
    return false;
}

// Elements marked markdown="1" get their opening and closing tags on lines of their own with
// blank lines around them: cmark then ends the HTML block after the opening tag and parses the
// contents as Markdown. Only elements whose opening tag starts a line or follows other tags are
// taken (block-level use); a marked tag inside running text stays inline HTML.
class MarkdownInHTML {
  public:
    // Appends the line (with its "\n"), rewritten where it opens or closes a marked element.
    void feed(std::string_view line, std::string& out) {
        // A line without a tag, outside every marked element, stays as it is.
        const bool noTag = line.find('<') == npos;
        const bool mayOpen = !noTag && containsMarkdownWord(line);
        if (!mayOpen && open_.empty()) {
            out += line;
            out += '\n';
            return;
        }
        size_t i = 0;
        while (i < line.size() && isSpaceOrTab(line[i])) ++i;
        const std::string_view indent = line.substr(0, i);
        size_t segment = 0;
        bool split = false;
        for (size_t p = line.find('<'); p != npos; p = line.find('<', p + 1)) {
            size_t end = npos;
            if (mayOpen && startsBlock(line.substr(segment, p - segment)) &&
                markedOpenerAt(line, p, &end)) {
                appendSegment(line.substr(segment, end + 1 - segment), indent, split, out);
                out += '\n';
                Element e;
                e.name.assign(tagName(line, p));
                e.indent.assign(indent);
                open_.push_back(std::move(e));
                segment = end + 1;
                split = true;
                p = end;
                continue;
            }
            if (open_.empty()) continue;
            Element& top = open_.back();
            if (p + 1 < line.size() && line[p + 1] == '/') {
                if (!namesTag(line, p + 2, top.name) || --top.depth > 0) continue;
                const std::string_view before = line.substr(segment, p - segment);
                if (!trimmed(before).empty()) appendSegment(before, indent, split, out);
                end = line.find('>', p);
                end = end == npos ? line.size() : end + 1;
                out += '\n';
                out += top.indent;
                out += line.substr(p, end - p);
                out += "\n\n";
                open_.pop_back();
                segment = end;
                split = true;
                p = end - 1;
            } else if (namesTag(line, p + 1, top.name)) {
                end = tagEnd(line, p);
                if (end == npos || line[end - 1] != '/') ++top.depth;
            }
        }
        if (!split) {
            out += line;
            out += '\n';
        } else if (segment < line.size() && !trimmed(line.substr(segment)).empty()) {
            appendSegment(line.substr(segment), indent, split, out);
        }
    }

  private:
    struct Element {
        std::string name;
        std::string indent;
        int depth = 1;
    };

    static void appendSegment(std::string_view text, std::string_view indent, bool split,
                              std::string& out) {
        if (split) {
            out += indent;
            size_t i = 0;
            while (i < text.size() && isSpaceOrTab(text[i])) ++i;
            text = text.substr(i);
        }
        out += text;
        out += '\n';
    }

    // What precedes an opener on its line: nothing, or other tags.
    static bool startsBlock(std::string_view before) {
        const std::string_view t = trimmed(before);
        return t.empty() || t.front() == '<';
    }

    static std::string_view tagName(std::string_view s, size_t lt) {
        size_t n = lt + 1;
        while (n < s.size() && isTagNameChar(s[n])) ++n;
        return s.substr(lt + 1, n - lt - 1);
    }

    static bool markedOpenerAt(std::string_view s, size_t lt, size_t* end) {
        if (lt + 1 >= s.size()) return false;
        const char c = s[lt + 1];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        const std::string_view name = tagName(s, lt);
        *end = tagEnd(s, lt);
        if (*end == npos || s[*end - 1] == '/' || isVoidElement(name)) return false;
        return asksForMarkdown(s.substr(lt + 1 + name.size(), *end - lt - 1 - name.size()));
    }

    std::vector<Element> open_;
};

// HTML comments that start a line, which cmark reads as HTML blocks, line by line.
class CommentBlocks {
  public:
    // Where the text after the "-->" that ends such a comment starts on this line; npos when
    // the line ends none or nothing follows it.
    size_t cut(std::string_view line) {
        size_t from = 0;
        if (!open_) {
            size_t i = 0;
            while (i < line.size() && i < 3 && line[i] == ' ') ++i;
            if (line.substr(i, 4) != "<!--") return npos;
            open_ = true;
            from = i + 4;
        }
        const size_t end = line.find("-->", from);
        if (end == npos) return npos;
        open_ = false;
        return lines::isBlank(line.substr(end + 3)) ? npos : end + 3;
    }
    bool open() const { return open_; }

  private:
    bool open_ = false;
};

// A line that starts with ":" and white space after at most three spaces, anywhere.
bool hasDefinitionLine(std::string_view text) {
    for (size_t i = text.find(':'); i != npos; i = text.find(':', i + 1)) {
        if (i + 1 >= text.size() || (text[i + 1] != ' ' && text[i + 1] != '\t')) continue;
        size_t b = i;
        while (b > 0 && i - b < 3 && text[b - 1] == ' ') --b;
        if (b == 0 || text[b - 1] == '\n') return true;
    }
    return false;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> out;
    LineReader lines(text);
    std::string_view line;
    size_t start = 0;
    while (lines.next(&line, &start)) out.push_back(line);
    return out;
}

// The quote markers at the start of a line: "> " (after at most three spaces), repeated.
size_t quoteMarkers(std::string_view line, uint8_t* depth) {
    size_t end = 0;
    *depth = 0;
    while (true) {
        size_t i = end;
        while (i < line.size() && i - end < 3 && line[i] == ' ') ++i;
        if (i >= line.size() || line[i] != '>' || *depth == 255) return end;
        ++i;
        if (i < line.size() && line[i] == ' ') ++i;
        end = i;
        ++*depth;
    }
}

// Abbreviations and glossary entries defined where they are used, "[>(abbr) full text]" and
// "[?(term) definition]": known to the whole text, as the others are.
void collectInlineDefinitions(std::string_view line, PreparedSource& prepared) {
    for (size_t paren = line.find('('); paren != npos; paren = line.find('(', paren + 1)) {
        if (paren < 2 || line[paren - 2] != '[' ||
            (line[paren - 1] != '>' && line[paren - 1] != '?'))
            continue;
        const size_t at = paren - 2;
        const size_t close = line.find(')', at + 3);
        const size_t end = close == npos ? npos : line.find_first_of("[]", close);
        if (end == npos) break;  // nor does any later one close
        if (line[end] != ']') continue;
        const std::string_view term = trimmed(line.substr(at + 3, close - at - 3));
        const std::string_view text = trimmed(line.substr(close + 1, end - close - 1));
        if (term.empty() || text.empty()) continue;
        if (line[at + 1] == '>')
            prepared.abbreviations.emplace_back(std::string(term), std::string(text));
        else
            prepared.glossary.push_back({std::string(term), std::string(text)});
    }
}

// A line that would open fenced code with quotes in its info string ("```"quoted" text) opens
// none: such a line is prose, and as a fence it would take in the rest of the text. Its fence
// characters are escaped, so that no reader of the body takes it for a fence.
// A fence run at the start of a line (after at most three spaces) with a quote after it on the
// line, somewhere in the text.
bool hasQuotedFence(std::string_view text, std::string_view fence) {
    for (size_t at = text.find(fence); at != npos;) {
        // A run of the fence's character is tried at its start only: inside it, the character
        // before is the fence's own, never a line's start or a space.
        size_t next = at + fence.size();
        while (next < text.size() && text[next] == fence[0]) ++next;
        size_t start = at;
        while (start > 0 && text[start - 1] == ' ' && at - start < 4) --start;
        if (at - start <= 3 && (start == 0 || text[start - 1] == '\n')) {
            const size_t eol = std::min(text.find('\n', at), text.size());
            // A plain loop: find_first_of asks memchr once for every character of the line.
            const std::string_view line = text.substr(at, eol - at);
            if (std::any_of(line.begin(), line.end(), [](char c) { return c == '"' || c == '\''; }))
                return true;
        }
        at = text.find(fence, next);
    }
    return false;
}

bool unfenceQuotedInfo(std::string_view text, std::string* out) {
    if (!hasQuotedFence(text, "```") && !hasQuotedFence(text, "~~~")) return false;
    FenceTracker fences;
    LineReader lines(text);
    std::string_view line;
    size_t start = 0, copied = 0;
    while (lines.next(&line, &start)) {
        const bool wasOpen = fences.open();
        if (!fences.feed(line) || wasOpen) continue;
        size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;
        size_t run = i;
        while (run < line.size() && line[run] == line[i]) ++run;
        if (i > 3 || line.find_first_of("\"'", run) == npos) continue;
        fences = FenceTracker();
        if (copied == 0) out->clear();
        out->append(text, copied, start + i - copied);
        for (size_t k = i; k < run; ++k) {
            *out += '\\';
            *out += line[k];
        }
        copied = start + run;
    }
    if (copied == 0) return false;
    out->append(text, copied);
    return true;
}

void rewriteBlocks(std::string_view text, const Options& options, PreparedSource& prepared) {
    const std::vector<std::string_view> lines = splitLines(text);
    // Lines inside block quotes are read without their markers (only when there are some).
    std::vector<std::string_view> content, quotes;
    std::vector<uint8_t> depths;
    for (size_t i = 0; i < lines.size(); ++i) {
        uint8_t depth = 0;
        const size_t markers = quoteMarkers(lines[i], &depth);
        if (!markers) continue;
        if (content.empty()) {
            content = lines;
            quotes.resize(lines.size());
            depths.resize(lines.size(), 0);
        }
        depths[i] = depth;
        quotes[i] = lines[i].substr(0, markers);
        content[i] = lines[i].substr(markers);
    }
    const std::vector<std::string_view>& inners = content.empty() ? lines : content;
    BodyWriter out;
    // The rewrites add to the text (padded table rows, blank lines around HTML blocks): room for
    // a quarter more, so that a large text is not copied over to grow by the last few bytes.
    out.text.reserve(text.size() + text.size() / 4 + 64);
    BlockContext context{inners, quotes, depths, out, prepared};
    ReferenceDefinitionSyntax definitions(context);
    TableSyntax tables(context);
    DefinitionListSyntax definitionLists(context);
    const bool syntax = !options.compatibility;
    // Definition lists are looked for only in a text that has a ": " line at all, and the
    // other rare syntax only in a text that has its marks somewhere.
    const bool definitionLines = syntax && hasDefinitionLine(text);
    const bool inlineDefinitions = syntax && (text.find("[>(") != npos || text.find("[?(") != npos);
    const bool htmlComments = syntax && text.find("<!--") != npos;
    const bool linkAttributes = syntax && text.find("](") != npos;
    FenceTracker fences;
    bool inFence = false;
    uint8_t fenceDepth = 0;
    MarkdownInHTML html;
    CommentBlocks comments;
    for (size_t i = 0; i < lines.size();) {
        const std::string_view line = lines[i];
        const std::string_view inner = inners[i];
        // A fence inside a block quote ends with the quote.
        if (inFence && context.depth(i) < fenceDepth) fences = FenceTracker();
        const bool wasInFence = inFence;
        const bool fenced = fences.feed(inner);
        if (fenced && !inFence) fenceDepth = context.depth(i);
        inFence = fenced;
        if (fenced) {
            if (lines::indentWidth(inner) < 4) definitionLists.interrupt();
            std::string spaced;
            if (!wasInFence && context.quoteLength(i) == 0 && spaceFenceIndent(line, &spaced))
                out.line(spaced, i++);
            else
                out.line(line, i++);
            continue;
        }
        if (syntax) {
            if (inlineDefinitions && std::memchr(inner.data(), '(', inner.size()))
                collectInlineDefinitions(inner, prepared);
            const size_t indent = lines::leadingSpaceLength(inner);
            const char first = indent < inner.size() ? inner[indent] : '\0';
            size_t used = 0;
            if (first == '[' || first == '*') used = definitions.rewrite(i);
            if (!used && (std::memchr(inner.data(), '|', inner.size()) ||
                          std::memchr(inner.data(), '\t', inner.size())))
                used = tables.rewrite(i);
            if (used)
                definitionLists.interrupt();
            else if (definitionLines)
                used = definitionLists.rewrite(i);
            if (used) {
                i += used;
                continue;
            }
            const size_t before = out.text.size();
            if (!quotes.empty()) out.text += quotes[i];
            if (!inner.empty() && (inner[0] == '#' || inner[0] == ' ') &&
                rewriteHeadingLabel(inner, out.text)) {
                out.commit(i++);
                continue;
            }
            // "Title [id]" over a setext underline.
            if (i + 1 < lines.size() && context.sameQuote(i, i + 1) &&
                lines::isSetextUnderline(inners[i + 1]) && !lines::startsOtherBlock(inner) &&
                rewriteTrailingLabel(inner, indent, indent + lines::trim(inner).size(), out.text)) {
                out.commit(i++);
                continue;
            }
            out.text.resize(before);
        }
        std::string_view written = line;
        std::string withAttributes;
        // "](" and "=": a link or image that may carry attributes (not in indented code).
        if (linkAttributes && std::memchr(line.data(), '=', line.size()) &&
            line.find("](") != npos &&
            !(lines::indentWidth(inner) >= 4 && (i == 0 || lines::isBlank(inners[i - 1]))) &&
            rewriteInlineAttributes(line, prepared, &withAttributes))
            written = withAttributes;
        // An HTML comment that starts a line ends at its "-->": the text after it on that line
        // goes on a line of its own, where it is Markdown again.
        std::string rest;
        if (htmlComments && (comments.open() || std::memchr(inner.data(), '<', inner.size()))) {
            const size_t cut = comments.cut(inner);
            if (cut != npos && written.data() == line.data()) {
                const size_t at = context.quoteLength(i) + cut;
                if (!quotes.empty()) rest = quotes[i];
                rest += line.substr(at + lines::leadingSpaceLength(line.substr(at)));
                written = line.substr(0, at);
            }
        }
        if (options.processHTML) {
            html.feed(written, out.text);
            if (!rest.empty()) html.feed(rest, out.text);
            out.commit(i++);
            continue;
        }
        out.line(written, i);
        if (!rest.empty()) out.line(rest, i);
        ++i;
    }
    prepared.body = std::move(out.text);
    prepared.originalLines = out.takeOrigins();
    prepared.fenceOpenAtEnd = fences.open();
}

}  // namespace

void appendSanitizedUtf8(std::string& out, std::string_view in) {
    out.reserve(out.size() + in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    // Eight bytes at a time while none of them needs a look: none at 0x80 or above, no CR,
    // NUL or label mark (a word has a zero byte when (v - ones) & ~v has a high bit).
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    auto hasZeroByte = [](uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    while (i < n) {
        size_t j = i;
        for (uint64_t v = 0; j + 8 <= n; j += 8) {
            std::memcpy(&v, s + j, 8);
            if ((v & highs) || hasZeroByte(v) || hasZeroByte(v ^ (ones * '\r')) ||
                hasZeroByte(v ^ (ones * static_cast<unsigned char>(kLabelMark))))
                break;
        }
        while (j < n && s[j] < 0x80 && s[j] != '\r' && s[j] != 0 &&
               s[j] != static_cast<unsigned char>(kLabelMark))
            ++j;
        out.append(in.data() + i, j - i);
        i = j;
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c == '\r') {
            out += '\n';
            ++i;
            if (i < n && s[i] == '\n') ++i;
        } else if (c < 0x80) {
            out += kReplacement;
            ++i;
        } else if (const size_t len = sequenceLength(s + i, n - i)) {
            out.append(in.data() + i, len);
            i += len;
        } else {
            out += kReplacement;
            ++i;
            while (i < n && isContinuation(s[i]) && !sequenceLength(s + i, n - i)) ++i;
        }
    }
}

PreparedSource prepareSource(std::string_view source, const Options& options) {
    PreparedSource prepared;
    std::string clean;
    appendSanitizedUtf8(clean, source);

    std::string_view body = clean;
    size_t frontMatterEnd = 0;
    if (options.inheritedMetadata) {
        prepared.metadata = *options.inheritedMetadata;
        prepared.hasMetadata = !prepared.metadata.isEmpty();
    } else if (options.metadata && readFrontMatter(clean, &prepared.metadata, &frontMatterEnd)) {
        prepared.hasMetadata = !prepared.metadata.isEmpty();
        body = std::string_view(clean).substr(frontMatterEnd);
    } else if (options.metadata && !clean.empty()) {
        const size_t firstEnd = std::min(clean.find('\n'), clean.size());
        const std::string_view first(clean.data(), firstEnd);
        // A key begins with a letter or digit, so that a first line such as
        // "# Chapter 1: Beginnings" stays a heading.
        const size_t keyStart = first.size() > 1 && first[0] == ' ' ? 1 : 0;
        const auto lead = keyStart < first.size() ? static_cast<unsigned char>(first[keyStart]) : 0;
        const bool keyLike = (lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') ||
                             (lead >= '0' && lead <= '9') || lead >= 0x80;
        if (keyLike &&
            !mmd::metadataEntries(QString::fromUtf8(first.data(), qsizetype(first.size())))
                 .isEmpty()) {
            // The header runs to the first blank line; the body follows it.
            LineReader lines(clean);
            std::string_view line;
            size_t start = 0;
            size_t headerEnd = clean.size();
            size_t bodyStart = clean.size();
            while (lines.next(&line, &start)) {
                if (isBlankLine(line)) {
                    headerEnd = start;
                    bodyStart = std::min(clean.size(), start + line.size() + 1);
                    break;
                }
            }
            prepared.metadata =
                mmd::metadataEntries(QString::fromUtf8(clean.data(), qsizetype(headerEnd)));
            prepared.hasMetadata = !prepared.metadata.isEmpty();
            if (prepared.hasMetadata) body = std::string_view(clean).substr(bodyStart);
        }
    }

    // "MMD Header" and "MMD Footer" are Markdown read before and after the body.
    std::string framed;
    if (prepared.hasMetadata && !options.inheritedMetadata) {
        QString header, footer;
        for (const auto& [key, value] : prepared.metadata) {
            if (key == QLatin1String("mmdheader") && header.isNull()) header = value;
            if (key == QLatin1String("mmdfooter") && footer.isNull()) footer = value;
        }
        if (!header.isEmpty() || !footer.isEmpty()) {
            if (!header.isEmpty()) {
                appendSanitizedUtf8(framed, header.toUtf8().toStdString());
                framed += "\n\n";
            }
            framed += body;
            if (!footer.isEmpty()) {
                framed += "\n\n";
                appendSanitizedUtf8(framed, footer.toUtf8().toStdString());
                framed += '\n';
            }
            body = framed;
        }
    }
    if (options.critic != CriticMode::Off) {
        prepared.text = resolveCriticMarkup(body, options.critic);
        body = prepared.text;
    } else if (!framed.empty()) {
        prepared.text = std::move(framed);
        body = prepared.text;
    } else {
        const size_t offset = size_t(body.data() - clean.data());
        prepared.text = std::move(clean);
        body = std::string_view(prepared.text).substr(offset);
    }
    prepared.originalStart = size_t(body.data() - prepared.text.data());
    prepared.originalSize = body.size();
    if (!options.compatibility) {
        std::string unfenced, quoted, marked;
        if (unfenceQuotedInfo(body, &unfenced)) body = unfenced;
        if (options.smart && markTexQuotes(body, &quoted)) body = quoted;
        rewriteBlocks(markInlineSpans(body, &marked) ? std::string_view(marked) : body, options,
                      prepared);
    } else if (options.processHTML) {
        rewriteBlocks(body, options, prepared);
    } else {
        prepared.body.assign(body);
    }
    return prepared;
}

}  // namespace mmd::detail
