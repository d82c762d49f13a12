#include "diag/excerpt.h"

#include <optional>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "util/text.h"

namespace lirra::diag {
namespace {

struct Glyphs {
    std::string_view bar, horizontal, top, bottom, top_left, bottom_left, start_mark, end_mark,
        header, secondary;
};

constexpr Glyphs kBox = {"│", "─", "╷", "╵", "┌", "└", "┌", "└", "┌──>", "━"};
constexpr Glyphs kAscii = {"|", "-", ",", "'", ",", "'", "/", "\\", ",-->", "="};

const Glyphs& glyphs(bool ascii) {
    return ascii ? kAscii : kBox;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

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

// Display width of code points [from, to) of a line: a tab counts 4, everything else 1.
size_t display_width(const std::vector<char32_t>& cps, size_t from, size_t to) {
    size_t w = 0;
    to = std::min(to, cps.size());
    for (size_t i = from; i < to; ++i) w += cps[i] == '\t' ? 4 : 1;
    return w;
}

bool all_whitespace(const std::vector<char32_t>& cps, size_t from, size_t to) {
    to = std::min(to, cps.size());
    for (size_t i = from; i < to; ++i)
        if (!util::is_unicode_whitespace(cps[i])) return false;
    return true;
}

struct Resolved {
    size_t start_line = 0, start_col = 0, end_line = 0, end_col = 0;
    bool blank_before = true;  // every character before the start column is white space
    bool multi_line() const { return end_line > start_line; }
};

class SourceLines {
  public:
    explicit SourceLines(std::string_view source) : own_(source), index_(own_) {}
    explicit SourceLines(LineIndex& index) : own_(std::string_view{}), index_(index) {}
    SourceLines(const SourceLines&) = delete;
    SourceLines& operator=(const SourceLines&) = delete;
    LineSlice line(size_t i) const { return index_.line(i); }
    const std::vector<char32_t>& chars(size_t i) const {
        auto [it, fresh] = chars_.try_emplace(i);
        if (fresh) it->second = util::collect_chars(index_.line(i).text);
        return it->second;
    }
    bool has(size_t i) const { return index_.has(i); }

    Resolved resolve(SourceSpan span) const {
        Resolved r;
        r.start_line = span.line > 0 ? span.line - 1 : 0;
        if (!has(r.start_line)) r.start_line = index_.found() - 1;
        r.start_col = span.column > 0 ? span.column - 1 : 0;
        uint64_t remaining = span.length;
        size_t line = r.start_line;
        size_t col = r.start_col;
        for (;;) {
            const auto& cps = chars(line);
            bool stopped = false;
            while (col < cps.size()) {
                size_t len = util::utf8_length(cps[col]);
                if (len > remaining) {
                    stopped = true;
                    break;
                }
                remaining -= len;
                ++col;
            }
            if (stopped || remaining == 0 || !has(line + 1)) break;
            size_t term = index_.line(line).terminator;
            if (term >= remaining) {
                ++line;
                col = 0;
                break;
            }
            remaining -= term;
            ++line;
            col = 0;
        }
        r.end_line = line;
        r.end_col = col;
        r.blank_before = all_whitespace(chars(r.start_line), 0, r.start_col);
        return r;
    }

  private:
    mutable LineIndex own_;  // unused when an index is handed in
    LineIndex& index_;
    // The decoded lines, by index: an excerpt decodes a few of them (a map keeps the references
    // it hands out valid).
    mutable std::map<size_t, std::vector<char32_t>> chars_;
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
    // with memchr, the next carriage return kept until it is passed.
    while (lines_.size() <= i && !done_) {
        size_t end = find_byte('\n', next_);
        if (!cr_known_ || next_cr_ < next_) {
            next_cr_ = find_byte('\r', next_);
            cr_known_ = true;
        }
        end = std::min(end, next_cr_);
        if (end == source_.size()) {
            lines_.push_back({source_.substr(next_), next_, 0});
            done_ = true;
        } else {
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
    if (from >= source_.size()) return source_.size();
    const void* at = std::memchr(source_.data() + from, c, source_.size() - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - source_.data()) : source_.size();
}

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
    size_t w = digits(r.end_line + 1);
    std::string p(w + 1, ' ');
    std::vector<std::string> rows;
    rows.push_back(p + std::string(g.top));
    const auto& start_chars = lines.chars(r.start_line);
    if (!r.multi_line()) {
        rows.push_back(pad_left(r.start_line + 1, w) + " " + std::string(g.bar) + " " +
                       expand_tabs(lines.line(r.start_line).text));
        size_t s = display_width(start_chars, 0, r.start_col);
        size_t c = r.end_col > r.start_col
                       ? std::max<size_t>(1, display_width(start_chars, r.start_col, r.end_col))
                       : 1;
        rows.push_back(p + std::string(g.bar) + " " + std::string(s, ' ') + std::string(c, '^'));
    } else {
        bool b = r.blank_before;
        const auto& end_chars = lines.chars(r.end_line);
        bool a = !all_whitespace(end_chars, r.end_col, end_chars.size());
        rows.push_back(pad_left(r.start_line + 1, w) + " " + std::string(g.bar) + " " +
                       std::string(b ? g.start_mark : " ") + " " +
                       expand_tabs(lines.line(r.start_line).text));
        if (!b) {
            size_t s = display_width(start_chars, 0, r.start_col);
            rows.push_back(p + std::string(g.bar) + " " + std::string(g.top_left) +
                           repeat(g.horizontal, s + 1) + "^");
        }
        for (size_t l = r.start_line + 1; l <= r.end_line; ++l) {
            std::string_view mark = (l == r.end_line && !a) ? g.end_mark : g.bar;
            rows.push_back(pad_left(l + 1, w) + " " + std::string(g.bar) + " " + std::string(mark) +
                           " " + expand_tabs(lines.line(l).text));
        }
        if (a) {
            size_t e = display_width(end_chars, 0, r.end_col);
            rows.push_back(p + std::string(g.bar) + " " + std::string(g.bottom_left) +
                           repeat(g.horizontal, e) + "^");
        }
    }
    rows.push_back(p + std::string(g.bottom));
    if (trailer) rows.push_back(format_indented_line(*trailer));
    return join_rows(rows);
}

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
            it = groups.end() - 1;
        }
        it->records.push_back({&s, false, {}});
    }

    std::deque<SourceLines> sources;  // never moved: each may read its own index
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
        std::stable_sort(gr.records.begin(), gr.records.end(),
                         [](const Record& a, const Record& b) {
                             if (a.r.start_line != b.r.start_line)
                                 return a.r.start_line < b.r.start_line;
                             return a.primary && !b.primary;
                         });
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
            const auto& cps = lines.chars(line);
            const Record* decider = nullptr;
            for (const Record& rec : gr.records) {
                if (rec.r.multi_line() && rec.r.start_line <= line && line <= rec.r.end_line) {
                    decider = &rec;
                    break;
                }
            }
            bool starts_here = decider && decider->r.start_line == line;
            bool ends_here = decider && decider->r.end_line == line;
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
            for (const Record& rec : gr.records) {
                if (rec.r.multi_line() || rec.r.start_line != line) continue;
                size_t s = display_width(cps, 0, rec.r.start_col);
                size_t c =
                    rec.r.end_col > rec.r.start_col
                        ? std::max<size_t>(1, display_width(cps, rec.r.start_col, rec.r.end_col))
                        : 1;
                std::string row = p + bar + " " + under_mark + std::string(s, ' ') +
                                  repeat(rec.primary ? std::string_view("^") : g.secondary, c);
                if (!rec.span->label.empty()) row += " " + rec.span->label;
                rows.push_back(row);
            }
            if (decider && starts_here && !decider->r.blank_before) {
                size_t s = display_width(cps, 0, decider->r.start_col);
                rows.push_back(p + bar + " " + std::string(g.top_left) +
                               repeat(g.horizontal, s + 1) + "^");
            }
            if (decider && ends_here) {
                std::string row = p + bar + " " + std::string(g.bottom_left);
                if (!all_whitespace(cps, decider->r.end_col, cps.size()))
                    row += repeat(g.horizontal, display_width(cps, 0, decider->r.end_col)) + "^";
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

CompileError render_error_report(const ReportContext& ctx, const InterpolationMap& map,
                                 std::string_view generated,
                                 std::span<const ExpressionRange> ranges, size_t error_offset,
                                 std::string_view message) {
    CompileError err = error_from_message(message);
    if (ranges.size() != map.entries.size()) {
        err.line = map.start_line;
        err.column = map.start_column;
        return err;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ExpressionRange& range = ranges[i];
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
    if (generated.find('\n') != std::string_view::npos || other_line) {
        err.line = map.start_line;
        err.column = map.start_column;
        return err;
    }
    int64_t column = static_cast<int64_t>(map.start_column) + static_cast<int64_t>(error_offset);
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].start + ranges[i].length > error_offset) continue;
        const InterpolationEntry& e = map.entries[i];
        int64_t width =
            static_cast<int64_t>(e.end_column) - static_cast<int64_t>(e.start_column) + 3;
        column += width - static_cast<int64_t>(ranges[i].length);
    }
    err.line = map.start_line;
    err.column = static_cast<uint64_t>(std::max<int64_t>(column, 1));
    err.length = 0;
    return err;
}

}  // namespace lirra::diag
