#include "app/processing/mmd/SourceSpans.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <string>

#include "app/processing/mmd/InlineMarks.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/Options.h"
#include "app/processing/mmd/SourcePrepass.h"

namespace mmd {
namespace {

constexpr size_t npos = std::string_view::npos;

// The body as cmark reads it once maths is marked, with the body offset of each of its bytes
// (one more for its end) and the maths the marks stand for.
struct MarkedBody {
    std::string text;
    std::vector<size_t> source;
    std::vector<SourceSpan> maths;
};

MarkedBody unmarked(std::string_view body) {
    MarkedBody m;
    m.text.assign(body);
    m.source.resize(body.size() + 1);
    for (size_t i = 0; i <= body.size(); ++i) m.source[i] = i;
    return m;
}

MarkedBody markedBody(std::string_view body) {
    std::string marked;
    if (!detail::markInlineSpans(body, &marked)) return unmarked(body);
    MarkedBody m;
    m.text = std::move(marked);
    m.source.resize(m.text.size() + 1);
    size_t at = 0;
    for (size_t i = 0; i < m.text.size();) {
        detail::SpanMark mark;
        if (m.text[i] == detail::kSpanMark && detail::readSpanMark(m.text, i, &mark)) {
            std::string written;
            detail::appendMarkSource(written, mark);
            if (body.substr(std::min(at, body.size()), written.size()) != written) return unmarked(body);
            for (size_t k = i; k < mark.end; ++k) m.source[k] = at;
            // A later line of a span over several lines (only maths has them) carries the
            // span on, with the line ends between.
            if (mark.kind == detail::span::kContinuation && !m.maths.empty())
                m.maths.back().end = at + written.size();
            else if (detail::isMathKind(mark.kind))
                m.maths.push_back({at, at + written.size()});
            at += written.size();
            i = mark.end;
        } else {
            // Marks that do not give the body back byte for byte cannot place anything: the
            // body is read as it is, its maths unmarked.
            if (at >= body.size() || body[at] != m.text[i]) return unmarked(body);
            m.source[i++] = at++;
        }
    }
    if (at != body.size()) return unmarked(body);
    m.source[m.text.size()] = at;
    return m;
}

// Where code and raw HTML are in a text, by cmark's source positions (1-based lines, 1-based
// byte columns).
class Positions {
  public:
    explicit Positions(std::string_view text) : m_text(text) {
        m_lineStarts.push_back(0);
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') m_lineStarts.push_back(i + 1);
    }
    bool hasLine(int line) const { return line >= 1 && size_t(line) <= m_lineStarts.size(); }
    size_t lineStart(int line) const { return m_lineStarts[size_t(line) - 1]; }
    // Just before the line's "\n" (or at the end of the text).
    size_t lineEnd(int line) const {
        return size_t(line) < m_lineStarts.size() ? m_lineStarts[size_t(line)] - 1 : m_text.size();
    }
    size_t at(int line, int column) const {
        if (!hasLine(line) || column < 1) return npos;
        const size_t offset = lineStart(line) + size_t(column) - 1;
        return offset <= lineEnd(line) ? offset : npos;
    }
    bool blank(int line) const {
        for (size_t i = lineStart(line); i < lineEnd(line); ++i)
            if (m_text[i] != ' ' && m_text[i] != '\t') return false;
        return true;
    }
    // Whole lines from `first` to `last`, blank lines at the end left out.
    SourceSpan lines(int first, int last) const {
        while (last > first && blank(last)) --last;
        return {lineStart(first), lineEnd(last)};
    }

  private:
    std::string_view m_text;
    std::vector<size_t> m_lineStarts;
};

void addCodeAndHTML(std::string_view text, std::vector<SourceSpan>& out) {
    cmark_node* document = cmark_parse_document(text.data(), text.size(), CMARK_OPT_SOURCEPOS);
    if (!document) return;
    const Positions positions(text);
    cmark_iter* it = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(node);
        if (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK && type != CMARK_NODE_CODE &&
            type != CMARK_NODE_HTML_INLINE)
            continue;
        const int firstLine = cmark_node_get_start_line(node);
        int lastLine = cmark_node_get_end_line(node);
        if (!positions.hasLine(firstLine) || !positions.hasLine(lastLine) || lastLine < firstLine) continue;
        if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK) {
            // A block that ends at column 0 ends with the line before.
            if (cmark_node_get_end_column(node) == 0 && lastLine > firstLine) --lastLine;
            SourceSpan lines = positions.lines(firstLine, lastLine);
            // A fence or a tag starts where cmark says, so that a list item's marker before it
            // stays the list's; indented code keeps its indent.
            const size_t start = positions.at(firstLine, cmark_node_get_start_column(node));
            int fenceLength = 0, fenceOffset = 0;
            char fenceCharacter = 0;
            const bool fenced = type == CMARK_NODE_CODE_BLOCK &&
                                cmark_node_get_fenced(node, &fenceLength, &fenceOffset, &fenceCharacter) != 0;
            if (start != npos && start < lines.end &&
                ((fenced && (text[start] == '`' || text[start] == '~')) || (type == CMARK_NODE_HTML_BLOCK && text[start] == '<')))
                lines.begin = start;
            out.push_back(lines);
            continue;
        }
        const size_t from = positions.at(firstLine, cmark_node_get_start_column(node));
        const size_t to = positions.at(lastLine, cmark_node_get_end_column(node));
        SourceSpan span{npos, npos};
        if (from != npos && to != npos && to >= from) {
            if (type == CMARK_NODE_HTML_INLINE) {
                if (text[from] == '<' && text[to] == '>') span = {from, to + 1};
            } else {
                // The code's own text: its backticks (and the space cmark takes off each side)
                // are around it.
                size_t b = from, e = to + 1;
                if (b > 1 && text[b - 1] == ' ' && text[b - 2] == '`' && e + 1 < text.size() && text[e] == ' ' &&
                    text[e + 1] == '`') {
                    --b;
                    ++e;
                }
                size_t open = 0, close = 0;
                while (b > 0 && text[b - 1] == '`') --b, ++open;
                while (e < text.size() && text[e] == '`') ++e, ++close;
                if (open > 0 && open == close) span = {b, e};
            }
        }
        // Where the positions do not show the construct whole, its lines are kept whole.
        out.push_back(span.begin != npos ? span : positions.lines(firstLine, lastLine));
    }
    cmark_iter_free(it);
    cmark_node_free(document);
}

}  // namespace

std::vector<SourceSpan> spansKeptAsWritten(std::string_view input) {
    std::string readable(input);
    for (char& c : readable)
        if (c == '\0' || c == detail::kSpanMark || c == detail::kLabelMark) c = ' ';
    std::vector<SourceSpan> spans;
    // The metadata header, as the processor takes it off the top.
    size_t bodyStart = 0;
    {
        detail::Options options;
        options.metadata = true;
        options.compatibility = true;
        const detail::PreparedSource prepared = detail::prepareSource(readable, options);
        if (prepared.hasMetadata && prepared.text.size() == readable.size() && prepared.originalStart > 0) {
            bodyStart = prepared.originalStart;
            // Up to its last line's end: the blank line after it stays the body's.
            size_t end = bodyStart;
            while (end > 0 && (readable[end - 1] == '\n' || readable[end - 1] == ' ' || readable[end - 1] == '\t')) --end;
            if (end > 0) spans.push_back({0, end});
        }
    }
    const std::string_view body = std::string_view(readable).substr(bodyStart);
    const MarkedBody marked = markedBody(body);
    std::vector<SourceSpan> inBody = marked.maths;
    std::vector<SourceSpan> code;
    addCodeAndHTML(marked.text, code);
    for (const SourceSpan& s : code) inBody.push_back({marked.source[s.begin], marked.source[s.end]});
    for (const SourceSpan& s : inBody)
        if (s.end > s.begin) spans.push_back({bodyStart + s.begin, bodyStart + s.end});
    std::sort(spans.begin(), spans.end(), [](const SourceSpan& a, const SourceSpan& b) {
        return a.begin < b.begin || (a.begin == b.begin && a.end > b.end);
    });
    std::vector<SourceSpan> joined;
    for (const SourceSpan& s : spans) {
        if (!joined.empty() && s.begin <= joined.back().end)
            joined.back().end = std::max(joined.back().end, s.end);
        else
            joined.push_back(s);
    }
    return joined;
}

}  // namespace mmd
