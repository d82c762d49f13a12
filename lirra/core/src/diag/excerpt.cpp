/*
 * Draws source excerpts for diagnostics, in box or ASCII glyphs. Text is split into lines, on
 * demand by LineIndex or at once by split_lines, under the same terminator rules.
 * SourceLines::resolve then turns a one-based span with a byte length into zero-based line and
 * column ends, from which render_excerpt draws one span and render_multi_span several labelled
 * ones, grouped by source. render_error_report works the other way round: it takes an offset in
 * generated text back to a position in the source that produced it.
 */
#include "diag/excerpt.h"

#include <optional>
#include <algorithm>
#include <cstring>
#include <deque>

#include "util/text.h"

namespace lirra::diag {
namespace {

// Views rather than chars, since the box glyphs take several bytes in UTF-8. start_mark and
// end_mark stand beside source text while the corners begin a connector row; the two differ only
// in the ASCII set.
struct Glyphs {
    std::string_view bar, horizontal, top, bottom, top_left, bottom_left, start_mark, end_mark,
        header, secondary;
};

// Both tables are filled by position, so their values must follow the field order of Glyphs.
constexpr Glyphs kBox = {"│", "─", "╷", "╵", "┌", "└", "┌", "└", "┌──>", "━"};
constexpr Glyphs kAscii = {"|", "-", ",", "'", ",", "'", "/", "\\", ",-->", "="};

const Glyphs& glyphs(bool ascii) {
    return ascii ? kAscii : kBox;
}

// n counts copies, not bytes: a box glyph is longer than one char, so the fill constructor of
// std::string cannot do this.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Decimal digits needed for n; 0 still takes one. Callers use it as the gutter width, so they must
// pass the largest line number they will print.
size_t digits(uint64_t n) {
    size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::string pad_left(uint64_t n, size_t w) {
    std::string s = std::to_string(n);
    if (s.size() < w) s.insert(0, w - s.size(), ' ');
    return s;
}

std::string pad_right(std::string s, size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
}

// Four spaces for a tab, wherever it stands in the line. LineText::width counts a tab as 4 too,
// and the two must agree or the carets drift from the text above them.
std::string expand_tabs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            out += "    ";
        else
            out += c;
    }
    return out;
}

void append_repeated(std::string& out, std::string_view s, size_t n) {
    for (size_t i = 0; i < n; ++i) out += s;
}

// Digits come out lowest first, so they are buffered and copied backwards. A 64-bit number has at
// most 20 digits, which fits the buffer, and the do loop makes 0 print as one digit. With n = 42
// and w = 3 the result is " 42".
void append_padded(std::string& out, uint64_t n, size_t w) {
    char buf[24];
    size_t len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (len < w) out.append(w - len, ' ');
    while (len > 0) out += buf[--len];
}

// Gives the same text as expand_tabs, but copies whole runs between tabs straight into the output
// instead of building a string of its own.
void append_tabs_expanded(std::string& out, std::string_view text) {
    for (size_t tab; (tab = text.find('\t')) != std::string_view::npos; text.remove_prefix(tab + 1)) {
        out += text.substr(0, tab);
        out += "    ";
    }
    out += text;
}

// The code points of one line, read where they are asked: an excerpt looks at a few columns of
// a line or two, so walking the bytes beats decoding the line first.
struct LineText {
    std::string_view text;

    // The code point at `pos`, moving `pos` past it (ASCII, most of a stylesheet, in line).
    char32_t next(size_t& pos) const {
        // pos must be inside the text; the loops here test that before each call. The cast matters
        // where char is signed: a byte of 0x80 or more would be negative and pass for ASCII.
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            return b;
        }
        return *util::next_char(text, pos);
    }
    // Byte offset of code point `col` (the end when the line is shorter).
    size_t offset_of(size_t col) const {
        size_t pos = 0;
        for (; col > 0 && pos < text.size(); --col) next(pos);
        return pos;
    }
    // Display width of code points [from, to): a tab counts 4, everything else 1.
    size_t width(size_t from, size_t to) const {
        // Columns past the end of the line add nothing. For "a", a tab and "b", the width of [0,
        // 3) is 1 + 4 + 1 = 6.
        size_t w = 0;
        size_t pos = offset_of(from);
        for (size_t i = from; i < to && pos < text.size(); ++i) {
            w += next(pos) == '\t' ? 4 : 1;
        }
        return w;
    }
    // Whether code points [from, to) are all white space.
    bool blank(size_t from, size_t to = SIZE_MAX) const {
        // An empty range, or one that starts past the end of the line, counts as blank. That is
        // how callers learn that nothing visible follows the end of a span.
        size_t pos = offset_of(from);
        for (size_t i = from; i < to && pos < text.size(); ++i)
            if (!util::is_unicode_whitespace(next(pos))) return false;
        return true;
    }
};

// Lines and columns count from 0, columns in code points. The end column is exclusive, so end_col
// equal to start_col on one line is a bare point.
struct Resolved {
    size_t start_line = 0, start_col = 0, end_line = 0, end_col = 0;
    bool blank_before = true;  // every character before the start column is white space
    bool multi_line() const { return end_line > start_line; }
};

// Reads lines either from its own index or from one handed in, through the same reference. Copying
// is deleted because a copy's reference would still point at the other object's own_. Methods
// marked const may still split further lines, as the index works on demand.
class SourceLines {
  public:
    explicit SourceLines(std::string_view source) : own_(source), index_(own_) {}
    explicit SourceLines(LineIndex& index) : own_(std::string_view{}), index_(index) {}
    SourceLines(const SourceLines&) = delete;
    SourceLines& operator=(const SourceLines&) = delete;
    LineSlice line(size_t i) const { return index_.line(i); }
    // The view points into the source and not into the index's list of lines, so it stays valid
    // while later lines are added.
    LineText chars(size_t i) const { return LineText{index_.line(i).text}; }
    bool has(size_t i) const { return index_.has(i); }

    Resolved resolve(SourceSpan span) const {
        Resolved r;
        r.start_line = span.line > 0 ? span.line - 1 : 0;
        // When has() fails, the source has been split to its end, and even an empty source gives
        // one line, so there is a line to fall back on.
        if (!has(r.start_line)) r.start_line = index_.found() - 1;
        r.start_col = span.column > 0 ? span.column - 1 : 0;
        uint64_t remaining = span.length;
        size_t line = r.start_line;
        size_t col = r.start_col;
        // The span's length counts bytes of the code points it covers and of the terminators
        // it crosses; it ends before a code point it does not cover whole.
        const LineText first = chars(line);
        // Only the first line starts in the middle; each later line is walked from byte 0. A start
        // column beyond the line gives the end of its text, while col keeps the column asked for.
        size_t pos = first.offset_of(col);
        for (;;) {
            const LineText text = chars(line);
            bool stopped = false;
            while (pos < text.text.size()) {
                size_t next = pos;
                size_t len = util::utf8_length(text.next(next));
                if (len > remaining) {
                    stopped = true;
                    break;
                }
                remaining -= len;
                pos = next;
                ++col;
            }
            // With nothing left the end stays behind the last covered character instead of moving
            // to the next line. At the last line any surplus length is dropped.
            if (stopped || remaining == 0 || !has(line + 1)) break;
            size_t term = index_.line(line).terminator;
            // A span that ends within or just after the terminator ends at column 0 of the next
            // line, so it counts as multi-line. One byte into a "\r\n" is enough for this.
            if (term >= remaining) {
                ++line;
                col = 0;
                break;
            }
            remaining -= term;
            ++line;
            col = 0;
            pos = 0;
        }
        r.end_line = line;
        r.end_col = col;
        r.blank_before = first.blank(0, r.start_col);
        return r;
    }

  private:
    mutable LineIndex own_;  // unused when an index is handed in
    LineIndex& index_;
};

std::string join_rows(const std::vector<std::string>& rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

}  // namespace

bool LineIndex::has(size_t i) {
    // Excerpts deep in a long stylesheet split every line before them: the terminators are found
    // with memchr, the next carriage return kept until it is passed. Their slices are made room
    // for at once rather than by doubling from one.
    if (lines_.size() <= i && !done_ && lines_.capacity() <= i)
        lines_.reserve(std::max(i + 1, 2 * lines_.capacity()));
    while (lines_.size() <= i && !done_) {
        size_t end = find_byte('\n', next_);
        // The cached position is searched again only once next_ has passed it. In a source without
        // carriage returns it stays at the source size, so that scan of the whole text happens
        // once.
        if (!cr_known_ || next_cr_ < next_) {
            next_cr_ = find_byte('\r', next_);
            cr_known_ = true;
        }
        end = std::min(end, next_cr_);
        // The last line is the one with terminator 0, and it is added even when empty: "a\n" gives
        // "a" and "". Setting done_ here keeps later calls from adding it again.
        if (end == source_.size()) {
            lines_.push_back({source_.substr(next_), next_, 0});
            done_ = true;
        } else {
            // A "\r\n" pair is one terminator of 2 bytes; taken singly it would produce an extra
            // empty line and shift the numbers after it.
            size_t term =
                source_[end] == '\r' && end + 1 < source_.size() && source_[end + 1] == '\n' ? 2
                                                                                           : 1;
            lines_.push_back({source_.substr(next_, end - next_), next_, term});
            next_ = end + term;
        }
    }
    return i < lines_.size();
}

size_t LineIndex::find_byte(char c, size_t from) const {
    // Not found is reported as the source size, so the caller can take the smaller of two results
    // without a special case. The early return also keeps memchr away from an empty range.
    if (from >= source_.size()) return source_.size();
    const void* at = std::memchr(source_.data() + from, c, source_.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - source_.data()) : source_.size();
}

// Splits the whole text at once on "\n", "\r" or "\r\n". The result has at least one line, even
// for empty text, and callers rely on this when they index size() - 1.
std::vector<LineSlice> split_lines(std::string_view text) {
    std::vector<LineSlice> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n' || c == '\r') {
            size_t term = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            lines.push_back({text.substr(start, i - start), start, term});
            i += term;
            start = i;
        } else {
            ++i;
        }
    }
    lines.push_back({text.substr(start), start, 0});
    return lines;
}

// Moves a zero-length span that has only white space after it back to the end of the last line
// with visible text. For "a {\n\n" a point at 3:1 becomes 1:4, just after the brace. Spans with a
// length, points with text after them and wholly blank sources come back unchanged.
SourceSpan locate_span(std::string_view source, SourceSpan span) {
    if (span.length != 0) return span;
    std::vector<LineSlice> lines = split_lines(source);
    size_t idx = std::min<size_t>(span.line > 0 ? span.line - 1 : 0, lines.size() - 1);
    const LineSlice& l = lines[idx];
    size_t pos = 0;
    util::advance_chars(l.text, pos, span.column > 0 ? span.column - 1 : 0);
    size_t offset = l.start + pos;
    if (offset > source.size()) return span;
    if (!util::trim_whitespace(source.substr(offset)).empty()) return span;
    for (size_t i = lines.size(); i-- > 0;) {
        if (util::trim_whitespace(lines[i].text).empty()) continue;
        return SourceSpan{i + 1, util::count_chars(lines[i].text) + 1, 0};
    }
    return span;
}

std::string format_indented_line(const Trailer& t) {
    return "  " + t.url + " " + std::to_string(t.line) + ":" + std::to_string(t.column) + "  " +
           t.description;
}

// Splits the source afresh for a single excerpt; a caller that draws several from one source can
// pass a LineIndex to the other overload and keep the lines already split.
std::string render_excerpt(std::string_view source, SourceSpan span,
                           const std::optional<Trailer>& trailer, bool ascii) {
    LineIndex index(source);
    return render_excerpt(index, span, trailer, ascii);
}

std::string render_excerpt(LineIndex& index, SourceSpan span, const std::optional<Trailer>& trailer,
                           bool ascii) {
    const Glyphs& g = glyphs(ascii);
    SourceLines lines(index);
    Resolved r = lines.resolve(span);
    const size_t w = digits(r.end_line + 1);
    // Every warning of a compile draws one: the rows go straight into the text.
    std::string out;
    out.reserve(128 + lines.line(r.start_line).text.size());
    auto gutter = [&] { out.append(w + 1, ' '); };
    auto numbered = [&](size_t line) {
        append_padded(out, line + 1, w);
        out += ' ';
        out += g.bar;
        out += ' ';
    };
    auto source_line = [&](size_t line) {
        append_tabs_expanded(out, lines.line(line).text);
        out += '\n';
    };
    gutter();
    out += g.top;
    out += '\n';
    const LineText start_chars = lines.chars(r.start_line);
    if (!r.multi_line()) {
        numbered(r.start_line);
        source_line(r.start_line);
        size_t s = start_chars.width(0, r.start_col);
        // At least one caret is drawn, for a bare point as well as for a span whose start lies
        // beyond the text of its line.
        size_t c = r.end_col > r.start_col
                       ? std::max<size_t>(1, start_chars.width(r.start_col, r.end_col))
                       : 1;
        gutter();
        out += g.bar;
        out += ' ';
        out.append(s, ' ');
        out.append(c, '^');
        out += '\n';
    } else {
        // When only white space precedes the start, the opening mark goes on the source row
        // itself. Otherwise that place stays blank and a connector row below leads to the exact
        // column.
        bool b = r.blank_before;
        const LineText end_chars = lines.chars(r.end_line);
        bool a = !end_chars.blank(r.end_col);
        numbered(r.start_line);
        out += b ? g.start_mark : " ";
        out += ' ';
        source_line(r.start_line);
        if (!b) {
            gutter();
            out += g.bar;
            out += ' ';
            out += g.top_left;
            // The corner stands in the mark column, one space before the text. The extra glyph
            // covers that space, so the caret falls under the first character of the span.
            append_repeated(out, g.horizontal, start_chars.width(0, r.start_col) + 1);
            out += "^\n";
        }
        for (size_t l = r.start_line + 1; l <= r.end_line; ++l) {
            numbered(l);
            out += (l == r.end_line && !a) ? g.end_mark : g.bar;
            out += ' ';
            source_line(l);
        }
        if (a) {
            gutter();
            out += g.bar;
            out += ' ';
            out += g.bottom_left;
            // No extra glyph here: end_col is exclusive, so the caret falls under the last covered
            // character. With a width of 3 before the end, three glyphs put it under the third
            // column.
            append_repeated(out, g.horizontal, end_chars.width(0, r.end_col));
            out += "^\n";
        }
    }
    gutter();
    // No newline follows the bottom glyph unless a trailer does, so the text ends without one.
    out += g.bottom;
    if (trailer) {
        out += '\n';
        out += format_indented_line(*trailer);
    }
    return out;
}

// Collects the spans into one group per pair of url and source text, resolves them all, then draws
// each group as its own box. The primary span opens the first group; other groups follow in the
// order their first secondary span appears. Records point at the caller's spans, which must
// outlive the call.
std::string render_multi_span(const LabelledSpan& primary, std::span<const LabelledSpan> secondary,
                              bool ascii) {
    const Glyphs& g = glyphs(ascii);
    struct Record {
        const LabelledSpan* span;
        bool primary;
        Resolved r;
    };
    struct Group {
        std::string url;
        std::string_view source;
        std::vector<Record> records;
    };
    std::vector<Group> groups;
    groups.push_back({primary.url, primary.source, {{&primary, true, {}}}});
    for (const LabelledSpan& s : secondary) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& gr) {
            return gr.url == s.url && gr.source == s.source;
        });
        if (it == groups.end()) {
            groups.push_back({s.url, s.source, {}});
            // The push may have moved the vector's storage, so the iterator is taken again before
            // it is used.
            it = groups.end() - 1;
        }
        it->records.push_back({&s, false, {}});
    }

    std::deque<SourceLines> sources;  // never moved: each may read its own index
    // Decided over all groups before any is drawn: a single multi-line span anywhere gives every
    // box a mark column, so that their text starts at the same offset.
    bool all_single = true;
    for (Group& gr : groups) {
        sources.emplace_back(gr.source);
        for (Record& rec : gr.records) {
            rec.r = sources.back().resolve(rec.span->span);
            if (rec.r.multi_line()) all_single = false;
        }
    }

    std::vector<std::string> group_texts;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        Group& gr = groups[gi];
        const SourceLines& lines = sources[gi];
        // Records go by start line, the primary first among those on the same line. The stable
        // sort keeps the remaining ties in the order given. This order also settles which
        // multi-line span decides a line's marks below.
        std::stable_sort(gr.records.begin(), gr.records.end(),
                         [](const Record& a, const Record& b) {
                             if (a.r.start_line != b.r.start_line)
                                 return a.r.start_line < b.r.start_line;
                             return a.primary && !b.primary;
                         });
        // The union of lines covered by the group's records, sorted and without repeats. A record
        // covers at least its start line and a group holds at least one record, so shown.back()
        // exists.
        std::vector<size_t> shown;
        for (const Record& rec : gr.records)
            for (size_t l = rec.r.start_line; l <= rec.r.end_line; ++l) shown.push_back(l);
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        bool gaps = false;
        for (size_t i = 1; i < shown.size(); ++i)
            if (shown[i] != shown[i - 1] + 1) gaps = true;
        size_t w = digits(shown.back() + 1);
        if (gaps) w = std::max<size_t>(w, 3);
        std::string p(w + 1, ' ');
        auto number = [&](size_t line) {
            return gaps ? pad_right(std::to_string(line + 1), w) : pad_left(line + 1, w);
        };
        std::string bar(g.bar);

        std::vector<std::string> rows;
        rows.push_back(
            p + (groups.size() > 1 ? std::string(g.header) + " " + gr.url : std::string(g.top)));
        for (size_t i = 0; i < shown.size(); ++i) {
            size_t line = shown[i];
            if (i > 0 && line != shown[i - 1] + 1) rows.push_back(pad_right("...", w) + " " + bar);
            const LineText cps = lines.chars(line);
            // There is one mark column, so the first multi-line record in sorted order that covers
            // this line decides what stands in it.
            const Record* decider = nullptr;
            for (const Record& rec : gr.records) {
                if (rec.r.multi_line() && rec.r.start_line <= line && line <= rec.r.end_line) {
                    decider = &rec;
                    break;
                }
            }
            bool starts_here = decider && decider->r.start_line == line;
            bool ends_here = decider && decider->r.end_line == line;
            // line_mark goes on the source row, under_mark on the underline rows beneath it. On a
            // start line with text before the span both are blank, because the bracket opens only
            // in the connector row that follows those underlines.
            std::string line_mark, under_mark;
            if (!all_single) {
                if (!decider) {
                    line_mark = under_mark = " ";
                } else if (starts_here) {
                    line_mark = decider->r.blank_before ? std::string(g.start_mark) : " ";
                    under_mark = decider->r.blank_before ? bar : " ";
                } else {
                    line_mark = under_mark = bar;
                }
                line_mark += " ";
                under_mark += " ";
            }
            rows.push_back(number(line) + " " + bar + " " + line_mark +
                           expand_tabs(lines.line(line).text));
            // Single-line spans each get their own underline row, in sorted order: carets for the
            // primary, the secondary glyph for others, with the label behind. Several on one line
            // therefore stack below it.
            for (const Record& rec : gr.records) {
                if (rec.r.multi_line() || rec.r.start_line != line) continue;
                size_t s = cps.width(0, rec.r.start_col);
                size_t c =
                    rec.r.end_col > rec.r.start_col
                        ? std::max<size_t>(1, cps.width(rec.r.start_col, rec.r.end_col))
                        : 1;
                std::string row = p + bar + " " + under_mark + std::string(s, ' ') +
                                  repeat(rec.primary ? std::string_view("^") : g.secondary, c);
                if (!rec.span->label.empty()) row += " " + rec.span->label;
                rows.push_back(row);
            }
            if (decider && starts_here && !decider->r.blank_before) {
                size_t s = cps.width(0, decider->r.start_col);
                rows.push_back(p + bar + " " + std::string(g.top_left) +
                               repeat(g.horizontal, s + 1) + "^");
            }
            // The closing corner has a row of its own even when nothing follows the span, since
            // the label is attached to it. In that case three plain glyphs take the place of the
            // line to the caret.
            if (decider && ends_here) {
                std::string row = p + bar + " " + std::string(g.bottom_left);
                if (!cps.blank(decider->r.end_col))
                    row += repeat(g.horizontal, cps.width(0, decider->r.end_col)) + "^";
                else
                    row += repeat(g.horizontal, 3);
                if (!decider->span->label.empty()) row += " " + decider->span->label;
                rows.push_back(row);
            }
        }
        group_texts.push_back(join_rows(rows) + "\n" + p + std::string(g.bottom));
    }
    return join_rows(group_texts);
}

// Finds the source position for an error at error_offset in the generated text. An error inside an
// interpolated value is reported at that interpolation, with a drawn report if ctx.rendering is
// set. One in the literal text is mapped back by column arithmetic, or to the start of the map
// where that cannot work.
CompileError render_error_report(const ReportContext& ctx, const InterpolationMap& map,
                                 std::string_view generated,
                                 std::span<const ExpressionRange> ranges, size_t error_offset,
                                 std::string_view message) {
    CompileError err = error_from_message(message);
    // ranges[i] is read together with map.entries[i] from here on, so unequal counts leave only
    // the start position to report.
    if (ranges.size() != map.entries.size()) {
        err.line = map.start_line;
        err.column = map.start_column;
        return err;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ExpressionRange& range = ranges[i];
        // The range is half-open: start 4 and length 2 match offsets 4 and 5. An empty value
        // matches no offset.
        if (error_offset < range.start || error_offset >= range.start + range.length) continue;
        const InterpolationEntry& e = map.entries[i];
        err.line = e.line;
        err.column = e.start_column;
        err.length = 0;
        if (ctx.rendering) {
            const Glyphs& g = glyphs(ctx.ascii);
            size_t w = digits(e.line);
            std::string p(w + 1, ' ');
            std::vector<LineSlice> lines = split_lines(ctx.source);
            // A line number outside the source gives an empty row instead of reading past the
            // list.
            std::string_view source_line =
                e.line >= 1 && e.line <= lines.size() ? lines[e.line - 1].text : std::string_view{};
            size_t underline = e.end_column > e.start_column ? e.end_column - e.start_column : 0;
            std::string text = "Error: " + std::string(message) + "\n";
            text += p + std::string(g.header) + " " + ctx.url_display + "\n";
            text += pad_left(e.line, w) + " " + std::string(g.bar) + " " +
                    std::string(source_line) + "\n";
            text += p + std::string(g.bar) + " " +
                    std::string(e.start_column > 0 ? e.start_column - 1 : 0, ' ') +
                    std::string(underline, '^') + " \n";
            text += p + std::string(g.bottom) + "\n";
            text += p + std::string(g.top) + "\n";
            text += pad_left(1, w) + " " + std::string(g.bar) + " " + std::string(generated) + "\n";
            text += p + std::string(g.bar) + " " + std::string(error_offset, ' ') +
                    std::string(g.secondary) + " error in interpolated output\n";
            text += p + std::string(g.bottom) + "\n";
            text += ctx.trace;
            err.rendered = std::move(text);
        }
        return err;
    }
    bool other_line =
        std::any_of(map.entries.begin(), map.entries.end(),
                    [&](const InterpolationEntry& e) { return e.line != map.start_line; });
    // The arithmetic below only adds up columns, so it needs one line of generated text and all
    // entries on the starting line.
    if (generated.find('\n') != std::string_view::npos || other_line) {
        err.line = map.start_line;
        err.column = map.start_column;
        return err;
    }
    // Signed, because an interpolated value longer than its source text makes the correction
    // negative.
    int64_t column = static_cast<int64_t>(map.start_column) + static_cast<int64_t>(error_offset);
    for (size_t i = 0; i < ranges.size(); ++i) {
        // Only values that end at or before the error shift it. With start column 5, offset 6 and
        // an entry from column 7 to 9 whose value is 1 long at offset 2, the width is 5 and the
        // column becomes 5 + 6 + (5 - 1) = 15.
        if (ranges[i].start + ranges[i].length > error_offset) continue;
        const InterpolationEntry& e = map.entries[i];
        int64_t width =
            static_cast<int64_t>(e.end_column) - static_cast<int64_t>(e.start_column) + 3;
        column += width - static_cast<int64_t>(ranges[i].length);
    }
    err.line = map.start_line;
    // Columns count from 1, so a smaller result is raised to 1 before the conversion to unsigned,
    // where a negative value would turn into a huge one.
    err.column = static_cast<uint64_t>(std::max<int64_t>(column, 1));
    err.length = 0;
    return err;
}

}  // namespace lirra::diag
