#include "VTBodySegments.h"

#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using std::string_view;

// Elements with no end tag.
constexpr string_view kVoid[] = {
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};

// Start tags that close an open paragraph.
constexpr string_view kClosesParagraph[] = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
    "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
    "main", "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "h1",
    "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "plaintext", "table",
    "hr", "xmp", "li", "dd", "dt"};

// Start tags whose handling depends on parser state this scan does not model.
constexpr string_view kUnmodelled[] = {
    "html", "head", "body", "frameset", "frame", "template", "noscript", "plaintext",
    "image", "isindex", "select", "option", "optgroup", "datalist", "nobr", "rb",
    "rt", "rtc", "rp", "menuitem", "annotation-xml"};

// The elements that stop the parser's search for an open list item.
constexpr string_view kSpecial[] = {
    "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound",
    "blockquote", "body", "br", "button", "caption", "center", "col", "colgroup", "dd",
    "details", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head",
    "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link",
    "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes",
    "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "search",
    "section", "select", "source", "style", "summary", "table", "tbody", "td",
    "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr"};

// Inside SVG or MathML these start tags end the foreign content.
constexpr string_view kBreaksOutOfForeign[] = {
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
    "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
    "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
    "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var", "font", "mglyph",
    "malignmark"};

constexpr string_view kTableContext[] = {"table", "tbody", "thead", "tfoot", "tr"};
constexpr string_view kTableStructure[] = {
    "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"};
constexpr string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
constexpr string_view kRawText[] = {"script", "style", "xmp", "iframe", "noembed", "noframes"};
constexpr string_view kEscapableRawText[] = {"textarea", "title"};
// Foreign elements whose content is HTML again.
constexpr string_view kSvgIntegrationPoints[] = {"foreignobject", "desc", "title"};
constexpr string_view kMathIntegrationPoints[] = {"mi", "mo", "mn", "ms", "mtext"};

// What the lists above say of a tag name, looked up once per tag: a large page has a hundred
// thousand tags, and going through the lists for each costs more than the rest of the scan.
enum TagFlag : unsigned {
    kIsVoid = 1u << 0,
    kIsClosesParagraph = 1u << 1,
    kIsUnmodelled = 1u << 2,
    kIsSpecial = 1u << 3,
    kIsBreaksOutOfForeign = 1u << 4,
    kIsTableContext = 1u << 5,
    kIsTableStructure = 1u << 6,
    kIsHeading = 1u << 7,
    kIsRawText = 1u << 8,
    kIsEscapableRawText = 1u << 9,
    kIsSvgIntegrationPoint = 1u << 10,
    kIsMathIntegrationPoint = 1u << 11,
};

unsigned tagFlags(string_view name) {
    static const QHash<QByteArray, unsigned> table = [] {
        QHash<QByteArray, unsigned> t;
        const auto add = [&t](const auto& names, unsigned flag) {
            for (const string_view n : names) t[QByteArray(n.data(), qsizetype(n.size()))] |= flag;
        };
        add(kVoid, kIsVoid);
        add(kClosesParagraph, kIsClosesParagraph);
        add(kUnmodelled, kIsUnmodelled);
        add(kSpecial, kIsSpecial);
        add(kBreaksOutOfForeign, kIsBreaksOutOfForeign);
        add(kTableContext, kIsTableContext);
        add(kTableStructure, kIsTableStructure);
        add(kHeadings, kIsHeading);
        add(kRawText, kIsRawText);
        add(kEscapableRawText, kIsEscapableRawText);
        add(kSvgIntegrationPoints, kIsSvgIntegrationPoint);
        add(kMathIntegrationPoints, kIsMathIntegrationPoint);
        return t;
    }();
    return table.value(QByteArray::fromRawData(name.data(), qsizetype(name.size())), 0u);
}

enum class Space { HTML, SVG, MathML };

struct Element {
    std::string name;
    Space space = Space::HTML;
    unsigned flags = 0;  // tagFlags(name)
    bool foreign() const { return space != Space::HTML; }
    bool integrationPoint() const {
        return (space == Space::SVG && (flags & kIsSvgIntegrationPoint)) ||
               (space == Space::MathML && (flags & kIsMathIntegrationPoint));
    }
};

inline bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// How many of the n characters at x and y are alike before the first that differs (n when all
// are), eight at a time: the renumbering's comparisons run over most of a large page.
qsizetype segmentUnitsAlike(const QChar* x, const QChar* y, qsizetype n) {
    const char16_t* a = reinterpret_cast<const char16_t*>(x);
    const char16_t* b = reinterpret_cast<const char16_t*>(y);
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned unequal = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb))) & 0xffffu;
        if (unequal) return i + __builtin_ctz(unequal) / 2;
    }
#endif
    while (i < n && a[i] == b[i]) ++i;
    return i;
}
// The same from the end: how many of the n characters before x and y are alike, back to the
// first that differs.
qsizetype segmentUnitsAlikeBefore(const QChar* x, const QChar* y, qsizetype n) {
    const char16_t* a = reinterpret_cast<const char16_t*>(x);
    const char16_t* b = reinterpret_cast<const char16_t*>(y);
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - i - 8));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - i - 8));
        const unsigned unequal = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb))) & 0xffffu;
        if (unequal) return i + 7 - (31 - __builtin_clz(unequal)) / 2;
    }
#endif
    while (i < n && a[-i - 1] == b[-i - 1]) ++i;
    return i;
}
// The index of the first c (or, with nul, of the first c or NUL) in s from `from` on (from at
// least 0), -1 when there is none; eight characters at a time. The passes over a large page's
// tags look for the next '<' or a value's closing quote by the thousand, mostly a few
// characters on: the general search costs more in its call than in its search.
qsizetype nextUnit(QStringView s, qsizetype from, char16_t c, bool nul = false) {
    const auto first = [](qsizetype) { return true; };
    if (nul) {
        const char16_t units[] = {c, u'\0'};
        return processing::visitEachOf(s, from, units, first);
    }
    const char16_t units[] = {c};
    return processing::visitEachOf(s, from, units, first);
}
qsizetype nextTagOpen(QStringView s, qsizetype from, bool nul = false) {
    return nextUnit(s, from, u'<', nul);
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Past a tag's attributes from j to its '>': the index after it, or -1 at the end of the text.
qsizetype scannedTagEnd(QStringView html, qsizetype j, bool& selfClosing) {
    const qsizetype n = html.size();
    selfClosing = false;
    enum { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted } state = BeforeName;
    char16_t quote = 0;
    for (; j < n; ++j) {
        const char16_t c = html[j].unicode();
        if (c == 0) return -1;
        switch (state) {
        case BeforeName:
            if (c == u'>') return j + 1;
            if (c == u'/') {
                if (j + 1 < n && html[j + 1] == u'>') {
                    selfClosing = true;
                    return j + 2;
                }
            } else if (!isSpace(c)) {
                state = Name;
            }
            break;
        case Name:
            if (isSpace(c)) state = AfterName;
            else if (c == u'/') state = BeforeName, --j;
            else if (c == u'=') state = BeforeValue;
            else if (c == u'>') return j + 1;
            break;
        case AfterName:
            if (c == u'=') state = BeforeValue;
            else if (c == u'>') return j + 1;
            else if (c == u'/') state = BeforeName, --j;
            else if (!isSpace(c)) state = Name;
            break;
        case BeforeValue:
            if (c == u'"' || c == u'\'') quote = c, state = Quoted;
            else if (c == u'>') return j + 1;
            else if (!isSpace(c)) state = Unquoted;
            break;
        case Quoted:
            // Passed over up to its closing quote at once: most of a note list's tags is values.
            if (c != quote) {
                j = nextUnit(html, j, quote, true);
                if (j < 0 || html[j] == u'\0') return -1;
            }
            state = AfterQuoted;
            break;
        case Unquoted:
            if (isSpace(c)) state = BeforeName;
            else if (c == u'>') return j + 1;
            break;
        case AfterQuoted:
            if (isSpace(c)) state = BeforeName;
            else if (c == u'>') return j + 1;
            else state = BeforeName, --j;
            break;
        }
    }
    return -1;
}

class Scanner {
public:
    explicit Scanner(QStringView html) : m_html(html), m_n(html.size()) {}

    // The pieces from begin (a piece start, or 0) on. When stopAt answers true for a piece
    // start past begin, the scan ends there: stoppedAt is that start, and the pieces before it
    // are complete. The scan of a piece reads no text before it, and nothing past a piece's end
    // but the next piece's first four characters.
    VTBodySegments run(qsizetype begin = 0, const std::function<bool(qsizetype)>& stopAt = {}) {
        VTBodySegments out;
        out.starts.push_back(begin);
        out.nodes.push_back(0);
        bool inTopText = false;
        qsizetype i = begin;
        while (i < m_n) {
            const char16_t c = m_html[i].unicode();
            if (c == 0) return {};
            const Kind kind = c == u'<' ? kindAt(i) : Kind::Text;
            if (kind == Kind::Unsafe) return {};
            if (kind == Kind::Text) {
                if (m_stack.empty()) {
                    if (!inTopText) {
                        ++out.nodes.back();
                        inTopText = true;
                    }
                } else if (!isSpace(c) && textMovesOutOfTable()) {
                    return {};  // text inside a table is moved out in front of it
                }
                if (m_tokens) {
                    if (m_tokens->empty() || m_tokens->back().kind != Token::Text || m_tokens->back().end != i)
                        m_tokens->push_back({Token::Text, i, i + 1});
                    else
                        m_tokens->back().end = i + 1;
                }
                ++i;
                // The rest of the text up to the next '<' (or NUL) reads as this character did,
                // unless it stands in a table: passed over at once.
                if (!m_tokens && (m_stack.empty() || !textMovesOutOfTable())) {
                    const qsizetype next = nextTagOpen(m_html, i, true);
                    i = next < 0 ? m_n : next;
                }
                continue;
            }
            if (m_stack.empty()) {
                if (kind == Kind::EndTag) return {};
                if (i > begin && stopAt && stopAt(i)) {
                    out.safe = true;
                    stoppedAt = i;
                    return out;
                }
                if (i > out.starts.back()) {
                    out.starts.push_back(i);
                    out.nodes.push_back(0);
                }
                inTopText = false;
                ++out.nodes.back();
            }
            const std::size_t depthBefore = m_stack.size();
            const qsizetype next = kind == Kind::Comment ? comment(i)
                                   : kind == Kind::StartTag ? startTag(i)
                                                            : endTag(i);
            if (next < 0) return {};
            if (m_tokens) {
                const Token::Kind k = kind == Kind::Comment ? Token::Comment
                                      : kind == Kind::StartTag ? Token::Start
                                                               : Token::End;
                m_tokens->push_back({k, i, next, depthBefore < m_stack.size()});
            }
            i = next;
        }
        if (!m_stack.empty()) return {};
        out.safe = true;
        return out;
    }

    qsizetype stoppedAt = -1;

    // What run() met, in order, when set: text runs, tags (whether a start tag left its
    // element open) and comments.
    struct Token {
        enum Kind { Text, Start, End, Comment } kind;
        qsizetype begin = 0, end = 0;
        bool opened = false;
    };
    std::vector<Token>* m_tokens = nullptr;

private:
    enum class Kind { Text, StartTag, EndTag, Comment, Unsafe };

    const Element& top() const { return m_stack.back(); }
    bool open(string_view name) const {
        return std::any_of(m_stack.begin(), m_stack.end(),
                           [&](const Element& e) { return !e.foreign() && e.name == name; });
    }
    bool inForeign() const {
        return !m_stack.empty() && top().foreign() && !top().integrationPoint();
    }
    // Whether text other than white space in the open element is moved out in front of its
    // table by the parser (the stack is not empty).
    bool textMovesOutOfTable() const {
        return !top().foreign() &&
               ((top().flags & kIsTableContext) || ((top().flags & kIsTableStructure) && top().name == "colgroup"));
    }

    Kind kindAt(qsizetype i) const {
        if (i + 1 >= m_n) return Kind::Text;
        const char16_t next = m_html[i + 1].unicode();
        if (isAsciiLetter(next)) return Kind::StartTag;
        if (next == u'/') return i + 2 < m_n && isAsciiLetter(m_html[i + 2].unicode()) ? Kind::EndTag : Kind::Unsafe;
        if (next == u'!') return m_html.sliced(i).startsWith(u"<!--") ? Kind::Comment : Kind::Unsafe;
        if (next == u'?') return Kind::Unsafe;
        return Kind::Text;
    }

    // Returns the index after the comment, or -1.
    qsizetype comment(qsizetype i) const {
        const qsizetype body = i + 4;
        const QStringView rest = m_html.sliced(body);
        if (rest.startsWith(u'>') || rest.startsWith(u"->")) return -1;
        const qsizetype end = rest.indexOf(u"-->");
        if (end < 0) return -1;
        if (rest.first(end + 2).contains(u"--!>")) return -1;
        return body + end + 3;
    }

    // The tag name at j (lower case) and the index after it; -1 on anything but ASCII.
    qsizetype tagName(qsizetype j, std::string& name) const {
        name.clear();
        while (j < m_n) {
            const char16_t c = m_html[j].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') break;
            if (c == 0 || c > 0x7f) return -1;
            name.push_back(char(c >= u'A' && c <= u'Z' ? c + 32 : c));
            ++j;
        }
        return j;
    }

    qsizetype tagEnd(qsizetype j, bool& selfClosing) const { return scannedTagEnd(m_html, j, selfClosing); }

    qsizetype startTag(qsizetype i) {
        std::string nameText;
        qsizetype j = tagName(i + 1, nameText);
        // Compared as a view: against a constant, its length is known without counting it.
        const string_view name = nameText;
        if (j < 0) return -1;
        bool selfClosing = false;
        j = tagEnd(j, selfClosing);
        if (j < 0) return -1;
        const unsigned flags = tagFlags(name);

        if (inForeign()) {
            if (flags & kIsBreaksOutOfForeign) return -1;
            if (!selfClosing) m_stack.push_back({nameText, top().space, flags});
            return j;
        }
        // In a MathML text integration point these two stay MathML.
        if (!m_stack.empty() && top().space == Space::MathML && (name == "mglyph" || name == "malignmark"))
            return -1;
        if (flags & kIsUnmodelled) return -1;
        if ((flags & kIsClosesParagraph) && open("p")) return -1;
        if (name == "li" || name == "dd" || name == "dt") {
            for (auto e = m_stack.rbegin(); e != m_stack.rend(); ++e) {
                if (e->foreign()) break;
                const string_view openName = e->name;
                if (openName == "li" || openName == "dd" || openName == "dt") return -1;
                if ((e->flags & kIsSpecial) && openName != "address" && openName != "div" && openName != "p")
                    break;
            }
        }
        if ((flags & kIsHeading) && !m_stack.empty() && !top().foreign() && (top().flags & kIsHeading))
            return -1;
        if ((name == "a" || name == "button" || name == "form") && open(name)) return -1;

        // Inside a table only its own parts stand where they are written.
        const string_view context =
            m_stack.empty() || top().foreign() ? string_view() : string_view(top().name);
        const bool tableContext = !context.empty() && (top().flags & kIsTableContext);
        if (context == "colgroup" && name != "col") return -1;
        if (tableContext && !(flags & kIsTableStructure) && name != "script" && name != "style") return -1;
        if (flags & kIsTableStructure) {
            if (name == "caption" || name == "colgroup" || name == "tbody" || name == "thead" || name == "tfoot") {
                if (context != "table") return -1;
            } else if (name == "tr") {
                if (!tableContext || context == "tr") return -1;
            } else if (name == "col") {
                if (context != "table" && context != "colgroup") return -1;
            } else if (!tableContext) {  // td, th
                return -1;
            }
        }

        if (name == "svg" || name == "math") {
            if (!selfClosing) m_stack.push_back({nameText, name == "svg" ? Space::SVG : Space::MathML, flags});
            return j;
        }
        if (flags & kIsVoid) return j;
        if (flags & (kIsRawText | kIsEscapableRawText)) return rawTextEnd(j, nameText);
        m_stack.push_back({std::move(nameText), Space::HTML, flags});
        return j;
    }

    // Raw text runs to its own end tag; a script holding "<!--" can hide that tag from the parser.
    qsizetype rawTextEnd(qsizetype j, const std::string& name) const {
        const QString close = QStringLiteral("</") + QString::fromLatin1(name.data(), qsizetype(name.size()));
        qsizetype from = j;
        while (true) {
            const qsizetype at = m_html.indexOf(close, from, Qt::CaseInsensitive);
            if (at < 0) return -1;
            const qsizetype after = at + close.size();
            if (after >= m_n) return -1;
            const char16_t c = m_html[after].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') {
                const QStringView content = m_html.sliced(j, at - j);
                if (content.contains(QChar(0))) return -1;
                if (name == "script" && content.contains(u"<!--")) return -1;
                bool selfClosing = false;
                return tagEnd(after, selfClosing);
            }
            from = after;
        }
    }

    qsizetype endTag(qsizetype i) {
        std::string name;
        qsizetype j = tagName(i + 2, name);
        if (j < 0) return -1;
        bool selfClosing = false;
        j = tagEnd(j, selfClosing);
        if (j < 0 || m_stack.empty() || top().name != name) return -1;
        m_stack.pop_back();
        return j;
    }

    QStringView m_html;
    qsizetype m_n;
    std::vector<Element> m_stack;
};

QStringView pieceOf(QStringView body, const VTBodySegments& segments, qsizetype i) {
    const qsizetype start = segments.starts[std::size_t(i)];
    const qsizetype end = i + 1 < segments.count() ? segments.starts[std::size_t(i + 1)] : body.size();
    return body.sliced(start, end - start);
}

// The length of the longest common start and end of two texts (the end not reaching into the
// start), compared a block at a time.
qsizetype commonPrefixLength(QStringView a, QStringView b) {
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype shorter = std::min(a.size(), b.size());
    return segmentUnitsAlike(reinterpret_cast<const QChar*>(x), reinterpret_cast<const QChar*>(y), shorter);
}

qsizetype commonSuffixLength(QStringView a, QStringView b, qsizetype prefix) {
    constexpr qsizetype kBlock = 64;
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype m = a.size(), n = b.size();
    const qsizetype limit = std::min(m, n) - prefix;
    qsizetype suffix = 0;
    while (suffix + kBlock <= limit &&
           std::memcmp(x + m - suffix - kBlock, y + n - suffix - kBlock, kBlock * sizeof(char16_t)) == 0)
        suffix += kBlock;
    while (suffix < limit && x[m - 1 - suffix] == y[n - 1 - suffix]) ++suffix;
    return suffix;
}

qsizetype nodesIn(const VTBodySegments& segments, qsizetype from, qsizetype to) {
    qsizetype sum = 0;
    for (qsizetype i = from; i < to; ++i) sum += segments.nodes[std::size_t(i)];
    return sum;
}

}  // namespace

qsizetype VTBodySegments::totalNodes() const {
    qsizetype sum = 0;
    for (int n : nodes) sum += n;
    return sum;
}

VTBodySegments VTSegmentBody(QStringView html) {
    return Scanner(html).run();
}

VTBodySegments VTSegmentBodyUpTo(QStringView html, qsizetype from, qsizetype& end) {
    Scanner scanner(html);
    VTBodySegments out = scanner.run(0, [from](qsizetype at) { return at >= from; });
    end = scanner.stoppedAt;
    return out;
}

VTBodyCommonEnds VTCommonEndsOfBodies(QStringView oldBody, QStringView newBody) {
    VTBodyCommonEnds common;
    common.prefix = commonPrefixLength(oldBody, newBody);
    common.suffix = commonSuffixLength(oldBody, newBody, common.prefix);
    return common;
}

namespace {

// Whether a body's segments can seed the scan of an edited body (else it is scanned whole).
bool allowEditedScan(const VTBodySegments& segments) {
    const qsizetype count = segments.count();
    return segments.safe && count > 0 && segments.starts.front() == 0 &&
           qsizetype(segments.nodes.size()) == count;
}

// Whether `at` lies inside a quoted attribute value of the start tag at `open` (read as the scan
// reads tags), and that value's quote.
bool inQuotedValue(QStringView text, qsizetype open, qsizetype at, char16_t& quote) {
    qsizetype j = open + 1;
    while (j < at && !isSpace(text[j].unicode()) && text[j] != u'/' && text[j] != u'>') ++j;
    enum { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted } state = BeforeName;
    for (; j < at; ++j) {
        const char16_t c = text[j].unicode();
        switch (state) {
        case BeforeName:
            if (c == u'>') return false;
            if (c != u'/' && !isSpace(c)) state = Name;
            break;
        case Name:
            if (isSpace(c)) state = AfterName;
            else if (c == u'/') state = BeforeName;
            else if (c == u'=') state = BeforeValue;
            else if (c == u'>') return false;
            break;
        case AfterName:
            if (c == u'=') state = BeforeValue;
            else if (c == u'>') return false;
            else if (c == u'/') state = BeforeName;
            else if (!isSpace(c)) state = Name;
            break;
        case BeforeValue:
            if (c == u'"' || c == u'\'') quote = c, state = Quoted;
            else if (c == u'>') return false;
            else if (!isSpace(c)) state = Unquoted;
            break;
        case Quoted:
            if (c == quote) state = AfterQuoted;
            break;
        case Unquoted:
            if (isSpace(c)) state = BeforeName;
            else if (c == u'>') return false;
            break;
        case AfterQuoted:
            if (isSpace(c) || c == u'/') state = BeforeName;
            else if (c == u'>') return false;
            else state = Name;
            break;
        }
    }
    return state == Quoted;
}

// The ends of the quoted values that differ at old[i] and new[j] (the quote after each), when
// both texts stand inside a quoted attribute value there and what differs can change nothing
// the scan reads: no '<' (a tag, or the end of raw text), no NUL, no quote, no "--" (the end of a
// comment the tag may stand in). False otherwise.
bool valuesApart(QStringView oldBody, qsizetype start, qsizetype end, qsizetype i, QStringView newBody, qsizetype j,
                 qsizetype& oldClose, qsizetype& newClose) {
    // The last '<' before i, looked for by hand: it is mostly a few characters back.
    qsizetype open = i - 1;
    while (open >= start && oldBody[open] != u'<') --open;
    open = open >= start ? open - start : -1;
    if (open < 0 || open + 1 >= i || !isAsciiLetter(oldBody[start + open + 1].unicode())) return false;
    char16_t quote = 0;
    if (!inQuotedValue(oldBody, start + open, i, quote)) return false;
    oldClose = oldBody.indexOf(QChar(quote), i);
    newClose = newBody.indexOf(QChar(quote), j);
    if (oldClose < 0 || oldClose >= end || newClose < 0) return false;
    const auto quiet = [quote](QStringView text, qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            const char16_t c = text[k].unicode();
            if (c == u'<' || c == 0 || c == u'"' || c == u'\'' || c == quote) return false;
            if (c == u'-' && ((k > 0 && text[k - 1] == u'-') || (k + 1 < text.size() && text[k + 1] == u'-'))) return false;
        }
        return true;
    };
    return quiet(oldBody, i, oldClose) && quiet(newBody, j, newClose);
}

// The length of the new body's text at `at` that is the old body's piece [start, end) with note
// numbers and quoted attribute values changed alone (every run of digits that differs written
// where a note's number is: a value after "#fn:", "fnref:", "fn:" or a text between tags; values
// as valuesApart takes them), and the four characters after it alike; -1 when it is not. Such
// changes make no cut and no node: the text scans as the old piece did, and need not be scanned
// again (notes numbered anew from a note put in near the start, or a link definition used all
// over, change every later piece of a page).
qsizetype renumberedPieceLength(QStringView oldBody, qsizetype start, qsizetype end, QStringView newBody,
                                qsizetype at) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype m = oldBody.size(), n = newBody.size();
    qsizetype i = start, j = at;
    while (true) {
        const qsizetype left = std::min(end - i, n - j);
        const qsizetype same = segmentUnitsAlike(oldBody.data() + i, newBody.data() + j, left);
        i += same;
        j += same;
        if (i == end) break;
        // A quoted attribute value changed (a link definition used all over): it makes no cut,
        // no node and no other reading either.
        qsizetype oldClose = 0, newClose = 0;
        if (j < n && valuesApart(oldBody, start, end, i, newBody, j, oldClose, newClose)) {
            i = oldClose;
            j = newClose;
            continue;
        }
        // Both in a run of digits: from its start (the digits before are alike) to its end.
        if (!digit(oldBody[i]) && !(j < n && digit(newBody[j]))) return -1;
        qsizetype i0 = i, j0 = j;
        while (i0 > start && digit(oldBody[i0 - 1])) --i0, --j0;
        qsizetype i1 = i, j1 = j;
        while (i1 < end && digit(oldBody[i1])) ++i1;
        while (j1 < n && digit(newBody[j1])) ++j1;
        if (i1 == i0 || j1 == j0) return -1;
        const QStringView before = oldBody.sliced(start, i0 - start);
        const bool value = before.endsWith(u"#fn:") || before.endsWith(u"fnref:") || before.endsWith(u"\"fn:") ||
                           before.endsWith(u"'fn:") || before.endsWith(u"=fn:");
        const bool text = before.endsWith(u'>') && oldBody.sliced(i1).startsWith(u"</") &&
                          newBody.sliced(j1).startsWith(u"</");
        if (!value && !text) return -1;
        // Not in a tag's name ("<x-fnref:1>"), which its end tag must repeat.
        const qsizetype open = before.lastIndexOf(u'<');
        if (open >= 0) {
            const QStringView since = before.sliced(open);
            if (std::none_of(since.begin(), since.end(), [](QChar c) { return c == u'>' || isSpace(c.unicode()); }))
                return -1;
        }
        i = i1;
        j = j1;
    }
    const qsizetype after = std::min<qsizetype>(4, m - end);
    if (std::min<qsizetype>(4, n - j) != after || oldBody.sliced(end, after) != newBody.sliced(j, after)) return -1;
    return j - at;
}

}  // namespace

VTBodySegments VTSegmentEditedBody(QStringView oldBody, const VTBodySegments& oldSegments,
                                   QStringView newBody) {
    if (!allowEditedScan(oldSegments)) return VTSegmentBody(newBody);
    return VTSegmentEditedBody(oldBody, oldSegments, newBody, VTCommonEndsOfBodies(oldBody, newBody));
}

VTBodySegments VTSegmentEditedBody(QStringView oldBody, const VTBodySegments& oldSegments,
                                   QStringView newBody, const VTBodyCommonEnds& common) {
    if (!allowEditedScan(oldSegments)) return VTSegmentBody(newBody);
    const qsizetype m = oldBody.size(), n = newBody.size();
    const qsizetype prefix = common.prefix;
    const qsizetype suffix = common.suffix;
    if (prefix == m && m == n) return oldSegments;

    // Pieces that lie, with the four characters after them, in the common prefix scan alike.
    const auto& starts = oldSegments.starts;
    std::size_t keep = std::size_t(std::upper_bound(starts.begin(), starts.end(), prefix - 4) - starts.begin());
    if (keep == 0) keep = 1;  // the first piece starts at 0 in both
    const std::size_t oldCount = starts.size();
    const auto oldEnd = [&](std::size_t k) { return k + 1 < oldCount ? starts[k + 1] : m; };
    // The scan of the changed part ends where it meets, with nothing open, the start of an old
    // piece inside the common suffix: from there on the old scan holds.
    const qsizetype shift = n - m;
    const qsizetype suffixStart = n - suffix;
    const auto oldPieceInSuffix = [&](qsizetype at, std::size_t& resume) {
        if (at < suffixStart) return false;
        const auto found = std::lower_bound(starts.begin(), starts.end(), at - shift);
        if (found == starts.end() || *found != at - shift) return false;
        resume = std::size_t(found - starts.begin());
        return true;
    };
    VTBodySegments out;
    out.safe = true;
    out.starts.assign(starts.begin(), starts.begin() + std::ptrdiff_t(keep - 1));
    out.nodes.assign(oldSegments.nodes.begin(), oldSegments.nodes.begin() + std::ptrdiff_t(keep - 1));
    const auto takeOldFrom = [&](std::size_t resume) {
        for (std::size_t i = resume; i < oldCount; ++i) out.starts.push_back(starts[i] + shift);
        out.nodes.insert(out.nodes.end(), oldSegments.nodes.begin() + std::ptrdiff_t(resume), oldSegments.nodes.end());
    };
    // The changed part: old pieces found again with their note numbers changed alone are taken
    // as they are (looked for from the old piece after the last one met, a few ahead); the rest
    // is scanned, up to the next such piece.
    constexpr std::size_t kRenumberedAhead = 4;
    qsizetype at = starts[keep - 1];
    std::size_t next = keep - 1;  // the old piece that would stand at `at`
    while (true) {
        std::size_t resume = 0;
        while (next < oldCount && at < n) {
            if (oldPieceInSuffix(at, resume)) {
                takeOldFrom(resume);
                return out;
            }
            const qsizetype length = renumberedPieceLength(oldBody, starts[next], oldEnd(next), newBody, at);
            if (length < 0) break;
            out.starts.push_back(at);
            out.nodes.push_back(oldSegments.nodes[next]);
            at += length;
            ++next;
        }
        if (at == n && n > 0) return out;
        bool inSuffix = false;
        Scanner scanner(newBody);
        VTBodySegments middle = scanner.run(at, [&](qsizetype piece) {
            if (oldPieceInSuffix(piece, resume)) return inSuffix = true;
            for (std::size_t k = next; k < std::min(oldCount, next + kRenumberedAhead); ++k) {
                if (renumberedPieceLength(oldBody, starts[k], oldEnd(k), newBody, piece) >= 0) {
                    next = k;
                    return true;
                }
            }
            return false;
        });
        if (!middle.safe) return {};
        out.starts.insert(out.starts.end(), middle.starts.begin(), middle.starts.end());
        out.nodes.insert(out.nodes.end(), middle.nodes.begin(), middle.nodes.end());
        if (scanner.stoppedAt < 0) return out;
        at = scanner.stoppedAt;
        if (inSuffix) {
            takeOldFrom(resume);
            return out;
        }
    }
}

namespace {

// A hash of a piece for telling pieces apart before their texts are compared: sixteen
// characters a step in four lanes, as the pieces of a whole page are hashed on every save that
// changes them all. Never 0, which marks a hash not made yet.
size_t pieceFingerprint(QStringView piece) {
    const char* p = reinterpret_cast<const char*>(piece.utf16());
    const std::size_t bytes = std::size_t(piece.size()) * sizeof(char16_t);
    constexpr std::uint64_t kTimes = 0xff51afd7ed558ccdull;
    const auto mix = [](std::uint64_t& h, std::uint64_t w) {
        h = (h ^ w) * kTimes;
        h ^= h >> 32;
    };
    std::uint64_t lanes[4] = {0x9e3779b97f4a7c15ull ^ bytes, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                              0x27d4eb2f165667c5ull};
    std::size_t at = 0;
    for (; at + 32 <= bytes; at += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + at, 32);
        for (int k = 0; k < 4; ++k) mix(lanes[k], w[k]);
    }
    for (; at + 8 <= bytes; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        mix(lanes[0], w);
    }
    if (at < bytes) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + at, bytes - at);
        mix(lanes[1], w);
    }
    std::uint64_t h = lanes[0];
    for (int k = 1; k < 4; ++k) mix(h, lanes[k]);
    return h ? size_t(h) : size_t(1);
}

// The runs of changed pieces between old pieces [first, oldEnd) and new pieces [first, newEnd),
// which differ at both ends: equal pieces (by hash, then text) found by a short search after
// each difference split the run. Any pairing of equal pieces gives the same new body; the
// search only keeps each range small.
std::vector<VTBodyPatchRange> changedRanges(QStringView oldBody, const VTBodySegments& oldSegments,
                                            QStringView newBody, const VTBodySegments& newSegments,
                                            qsizetype first, qsizetype oldEnd, qsizetype newEnd,
                                            qsizetype firstNode, const std::vector<size_t>* oldKnown) {
    constexpr qsizetype kLookAhead = 48;
    const auto pieceAt = [](QStringView body, const VTBodySegments& segments, qsizetype i) {
        const qsizetype start = segments.starts[std::size_t(i)];
        const qsizetype end = i + 1 < segments.count() ? segments.starts[std::size_t(i + 1)] : body.size();
        return body.sliced(start, end - start);
    };
    // A piece's hash is made when it is first compared with a piece of its length: pieces met
    // in step are told apart by their text at once (equal ones read once, unequal ones up to
    // where they differ), and the search ahead, which compares each piece with many, by hash.
    struct LazyHashes {
        const size_t* known = nullptr;  // made ahead, from piece `first` on
        std::vector<size_t> made;       // 0 until made
    };
    const auto lazy = [&](qsizetype end, const std::vector<size_t>* ahead, qsizetype count) {
        LazyHashes h;
        if (ahead && qsizetype(ahead->size()) == count) {
            h.known = ahead->data() + first;
        } else {
            h.made.resize(std::size_t(std::max<qsizetype>(0, end - first)), 0);
        }
        return h;
    };
    // The old pieces' hashes made ahead, when they were (the old body is the last one sent).
    LazyHashes oldHashes = lazy(oldEnd, oldKnown, oldSegments.count());
    LazyHashes newHashes = lazy(newEnd, nullptr, newSegments.count());
    const auto hashOf = [&](LazyHashes& h, QStringView body, const VTBodySegments& segments, qsizetype i) {
        const std::size_t k = std::size_t(i - first);
        if (h.known) return h.known[k];
        if (!h.made[k]) h.made[k] = pieceFingerprint(pieceAt(body, segments, i));
        return h.made[k];
    };
    const auto equal = [&](qsizetype i, qsizetype j, bool hashed) {
        const QStringView a = pieceAt(oldBody, oldSegments, i), b = pieceAt(newBody, newSegments, j);
        if (a.size() != b.size()) return false;
        if (hashed && hashOf(oldHashes, oldBody, oldSegments, i) != hashOf(newHashes, newBody, newSegments, j))
            return false;
        return a == b;
    };
    std::vector<VTBodyPatchRange> ranges;
    qsizetype i = first, j = first, node = firstNode;
    const auto addRange = [&](qsizetype toOld, qsizetype toNew) {
        VTBodyPatchRange r;
        r.from = node;
        for (qsizetype k = i; k < toOld; ++k) r.remove += oldSegments.nodes[std::size_t(k)];
        for (qsizetype k = j; k < toNew; ++k) r.add += newSegments.nodes[std::size_t(k)];
        r.textStart = j < newSegments.count() ? newSegments.starts[std::size_t(j)] : newBody.size();
        r.textLength = (toNew < newSegments.count() ? newSegments.starts[std::size_t(toNew)] : newBody.size()) -
                       r.textStart;
        ranges.push_back(r);
        node += r.remove;
        i = toOld;
        j = toNew;
    };
    while (i < oldEnd || j < newEnd) {
        if (i < oldEnd && j < newEnd && equal(i, j, false)) {
            node += oldSegments.nodes[std::size_t(i)];
            ++i;
            ++j;
            continue;
        }
        // The nearest equal pair ahead, nearest by the pieces passed over in both.
        bool found = false;
        for (qsizetype d = 1; d <= kLookAhead && !found; ++d) {
            for (qsizetype a = 0; a <= d; ++a) {
                const qsizetype oi = i + a, nj = j + (d - a);
                if (oi < oldEnd && nj < newEnd && equal(oi, nj, true)) {
                    addRange(oi, nj);
                    found = true;
                    break;
                }
            }
        }
        // None near: the next stretch goes as changed, and the search goes on after it.
        if (!found) addRange(std::min(oldEnd, i + kLookAhead), std::min(newEnd, j + kLookAhead));
    }
    // Ranges that meet are one.
    std::vector<VTBodyPatchRange> joined;
    for (const VTBodyPatchRange& r : ranges) {
        if (!joined.empty() && joined.back().from + joined.back().remove == r.from &&
            joined.back().textStart + joined.back().textLength == r.textStart) {
            joined.back().remove += r.remove;
            joined.back().add += r.add;
            joined.back().textLength += r.textLength;
        } else {
            joined.push_back(r);
        }
    }
    return joined;
}

}  // namespace

VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments) {
    if (!oldSegments.safe || !newSegments.safe) return {};
    return VTBodyPatchBetween(oldBody, oldSegments, newBody, newSegments,
                              VTCommonEndsOfBodies(oldBody, newBody));
}

VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments,
                               const VTBodyCommonEnds& common, const std::vector<std::size_t>* oldFingerprints) {
    VTBodyPatch patch;
    if (!oldSegments.safe || !newSegments.safe) return patch;
    const qsizetype m = oldSegments.count(), n = newSegments.count();
    // Two pieces at the same place of the texts' common start, or at the same distance from
    // their ends inside the common end, are equal without comparing their text.
    const qsizetype samePrefix = common.prefix;
    const qsizetype sameSuffix = common.suffix;
    const auto pieceStart = [](QStringView body, const VTBodySegments& segments, qsizetype i) {
        return i < segments.count() ? segments.starts[std::size_t(i)] : body.size();
    };
    const auto equalPieces = [&](qsizetype i, qsizetype j) {
        const qsizetype oldStart = pieceStart(oldBody, oldSegments, i);
        const qsizetype oldEnd = pieceStart(oldBody, oldSegments, i + 1);
        const qsizetype newStart = pieceStart(newBody, newSegments, j);
        const qsizetype newEnd = pieceStart(newBody, newSegments, j + 1);
        if (oldEnd - oldStart != newEnd - newStart) return false;
        if (oldStart == newStart && oldEnd <= samePrefix) return true;
        if (oldBody.size() - oldStart == newBody.size() - newStart &&
            oldBody.size() - oldStart <= sameSuffix)
            return true;
        return pieceOf(oldBody, oldSegments, i) == pieceOf(newBody, newSegments, j);
    };
    qsizetype prefix = 0;
    while (prefix < m && prefix < n && equalPieces(prefix, prefix)) ++prefix;
    qsizetype suffix = 0;
    while (suffix < m - prefix && suffix < n - prefix && equalPieces(m - 1 - suffix, n - 1 - suffix))
        ++suffix;
    patch.valid = true;
    patch.from = nodesIn(oldSegments, 0, prefix);
    patch.remove = nodesIn(oldSegments, prefix, m - suffix);
    patch.add = nodesIn(newSegments, prefix, n - suffix);
    patch.total = oldSegments.totalNodes();
    patch.textStart = prefix < n ? newSegments.starts[std::size_t(prefix)] : newBody.size();
    const qsizetype textEnd = n - suffix < n ? newSegments.starts[std::size_t(n - suffix)] : newBody.size();
    patch.textLength = textEnd - patch.textStart;
    patch.ranges = changedRanges(oldBody, oldSegments, newBody, newSegments, prefix, m - suffix, n - suffix,
                                 patch.from, oldFingerprints);
    return patch;
}

std::vector<std::size_t> VTPieceFingerprints(QStringView body, const VTBodySegments& segments) {
    std::vector<std::size_t> out;
    out.reserve(std::size_t(segments.count()));
    for (qsizetype i = 0; i < segments.count(); ++i) out.push_back(pieceFingerprint(pieceOf(body, segments, i)));
    return out;
}

QStringView VTWrapperContentOfPage(QStringView page) {
    static const QString kOpen = QStringLiteral("<div id=\"wrapper\">");
    static const QString kEnd = QStringLiteral("<!-- ##END VANTRY WRAPPER## -->");
    const qsizetype open = vtscan::find(page, kOpen);
    if (open < 0) return {};
    const qsizetype start = open + kOpen.size();
    const qsizetype end = vtscan::find(page, kEnd, start);
    if (end < 0) return {};
    const qsizetype close = page.indexOf(u"</div>", end + kEnd.size());
    if (close < 0) return {};
    return page.sliced(start, close - start);
}

QString VTPageWithBlockGroups(const QString& page, qsizetype bodyStart, qsizetype bodyLength,
                              const VTBodySegments& segments) {
    // The page script's grouping, already in the text the engine parses: the same sizes
    // (groups from 3,000 top-level nodes, about 120 each, ended before a heading or a rule
    // within 480). The runs after the first two are marked for later: the engine skips their
    // style and layout while they are out of view, and the page script lays them out once
    // the page has loaded, a batch at a time.
    constexpr qsizetype kGroupFrom = 3000, kGroupSize = 120, kGroupMost = 480;
    if (!segments.safe || segments.count() == 0 || segments.totalNodes() < kGroupFrom) return {};
    if (bodyStart < 0 || bodyLength < 0 || bodyStart + bodyLength > page.size()) return {};
    const QStringView body = QStringView(page).sliced(bodyStart, bodyLength);
    const QStringView before = QStringView(page).left(bodyStart);
    // A style that picks the wrapper's own children keeps them there (the page script
    // ungroups such a page); the page's own styles are in its head.
    static const QRegularExpression picksChildren(QStringLiteral("#wrapper\\s*>"));
    if (picksChildren.match(before).hasMatch()) return {};
    const qsizetype head = before.lastIndexOf(u"</head>");
    if (head < 0) return {};
    const auto startsHeading = [&](qsizetype at) {
        const QStringView s = body.sliced(at);
        return s.size() > 3 && s[0] == u'<' && (s[1] == u'h' || s[1] == u'H') &&
               ((s[2] >= u'1' && s[2] <= u'6') || s[2] == u'r' || s[2] == u'R');
    };
    QString out;
    out.reserve(page.size() + segments.count() / 8 * 24 + 128);
    out += QStringView(page).left(head);
    out += QStringLiteral("<style id=\"vt-group-style\">vt-group{display:block;position:relative}"
                          "vt-group.vt-later{content-visibility:auto;contain-intrinsic-size:auto 3000px}</style>");
    out += QStringView(page).sliced(head, bodyStart - head);
    qsizetype count = 0, at = 0, groups = 0;
    bool open = false;
    for (qsizetype i = 0; i < segments.count(); ++i) {
        const qsizetype start = segments.starts[std::size_t(i)];
        const bool element = start < body.size() && body[start] == u'<' && start + 1 < body.size() &&
                             body[start + 1] != u'!';
        if (!open || (element && (count >= kGroupMost || (count >= kGroupSize && startsHeading(start))))) {
            out += body.sliced(at, start - at);
            if (open) out += QStringLiteral("</vt-group>");
            out += ++groups > 2 ? QStringLiteral("<vt-group class=\"vt-later\">") : QStringLiteral("<vt-group>");
            open = true;
            at = start;
            count = 0;
        }
        count += segments.nodes[std::size_t(i)];
    }
    out += body.sliced(at);
    if (open) out += QStringLiteral("</vt-group>");
    out += QStringView(page).sliced(bodyStart + bodyLength);
    return out;
}

namespace {

// A piece's nodes as the parser builds them: elements with their children, text runs and
// comments. Elements the page may change on its own (code, mathematics, tables, diagrams) and
// raw text are compared whole, never entered.
struct PieceNode {
    enum Kind { Text, Element, Comment } kind = Text;
    qsizetype begin = 0, startEnd = 0, end = 0;  // the node's text; startEnd: after its start tag
    std::string name;
    bool opaque = false;   // compared whole only
    bool hasEnd = false;   // written with an end tag
    std::vector<int> kids;
};
struct PieceTree {
    bool ok = false;
    bool diagram = false;  // names the diagram renderer
    std::vector<PieceNode> nodes;
    std::vector<int> tops;
};

std::string lowerTagName(QStringView tag) {
    std::string name;
    for (qsizetype j = 1; j < tag.size(); ++j) {
        const char16_t c = tag[j].unicode();
        if (isSpace(c) || c == u'/' || c == u'>') break;
        name.push_back(char(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
    return name;
}

// Also what the page typesets or draws, and elements with a state of their own that a
// changed attribute would not reset as a fresh node does.
bool comparedWhole(string_view name) {
    static constexpr string_view kKept[] = {
        "svg", "math", "pre", "listing", "table", "code", "input", "button", "keygen", "output",
        "video", "audio", "iframe", "object", "embed", "canvas", "frame", "details", "dialog"};
    return std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept);
}

PieceTree pieceTree(QStringView piece) {
    PieceTree tree;
    std::vector<Scanner::Token> tokens;
    Scanner scanner(piece);
    scanner.m_tokens = &tokens;
    if (!scanner.run().safe) return tree;
    std::vector<int> open;
    tree.nodes.reserve(tokens.size());
    const auto place = [&](PieceNode node) {
        tree.nodes.push_back(std::move(node));
        const int at = int(tree.nodes.size()) - 1;
        (open.empty() ? tree.tops : tree.nodes[std::size_t(open.back())].kids).push_back(at);
        return at;
    };
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const Scanner::Token& token = tokens[t];
        if (token.kind == Scanner::Token::End) {
            if (open.empty()) return {};
            PieceNode& closed = tree.nodes[std::size_t(open.back())];
            closed.end = token.end;
            closed.hasEnd = true;
            open.pop_back();
            continue;
        }
        PieceNode node;
        node.begin = token.begin;
        node.startEnd = node.end = token.end;
        if (token.kind != Scanner::Token::Start) {
            node.kind = token.kind == Scanner::Token::Text ? PieceNode::Text : PieceNode::Comment;
            place(std::move(node));
            continue;
        }
        node.kind = PieceNode::Element;
        node.name = lowerTagName(piece.sliced(token.begin, token.end - token.begin));
        const unsigned flags = tagFlags(node.name);
        node.opaque = (flags & (kIsRawText | kIsEscapableRawText)) || comparedWhole(node.name);
        if (!token.opened) {
            place(std::move(node));
            continue;
        }
        if (node.opaque) {
            // Everything up to its own end tag belongs to it.
            int depth = 1;
            std::size_t u = t + 1;
            for (; u < tokens.size() && depth > 0; ++u) {
                if (tokens[u].kind == Scanner::Token::Start && tokens[u].opened) ++depth;
                else if (tokens[u].kind == Scanner::Token::End) --depth;
            }
            if (depth) return {};
            node.end = tokens[u - 1].end;
            node.hasEnd = true;
            place(std::move(node));
            t = u - 1;
            continue;
        }
        open.push_back(place(std::move(node)));
    }
    if (!open.empty()) return {};
    tree.ok = true;
    return tree;
}

// The attributes of a start tag as the parser keeps them: names in ASCII lower case, the first
// of a name only; values as written.
struct TagAttribute {
    QString name;
    QStringView value;
};
std::vector<TagAttribute> tagAttributes(QStringView tag) {
    std::vector<TagAttribute> out;
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'/' && tag[i] != u'>') ++i;
    while (i < n) {
        while (i < n && (isSpace(tag[i].unicode()) || tag[i] == u'/')) ++i;
        if (i >= n || tag[i] == u'>') break;
        const qsizetype nameStart = i;
        bool upper = false;
        for (++i; i < n; ++i) {
            const char16_t c = tag[i].unicode();
            if (isSpace(c) || c == u'/' || c == u'>' || c == u'=') break;
        }
        for (qsizetype k = nameStart; k < i && !upper; ++k) upper = tag[k] >= u'A' && tag[k] <= u'Z';
        QString name = tag.sliced(nameStart, i - nameStart).toString();
        if (upper)
            for (QChar& c : name)
                if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        while (i < n && isSpace(tag[i].unicode())) ++i;
        QStringView value;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isSpace(tag[i].unicode())) ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                const QChar quote = tag[i];
                const qsizetype close = nextUnit(tag, i + 1, quote.unicode());
                if (close < 0) return {};
                value = tag.sliced(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype from = i;
                while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'>') ++i;
                value = tag.sliced(from, i - from);
            }
        }
        const bool seen = std::any_of(out.begin(), out.end(), [&](const TagAttribute& a) { return a.name == name; });
        if (!seen) out.push_back({name, value});
    }
    return out;
}

// Whether text names the diagram renderer, in any case (a plain loop: a search that folds
// case costs more than the scan of the piece).
bool mentionsMermaid(QStringView text) {
    static constexpr char16_t kRest[] = u"ermaid";
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) {
        qsizetype k = 0;
        while (k < 6 && (p[i + 1 + k] | 0x20) == kRest[k]) ++k;
        return k == 6;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Only where an "m" and a "d" stand six apart (in any case), eight places at a time.
    const __m128i lower = _mm_set1_epi16(0x20), m = _mm_set1_epi16(short(u'm')), d = _mm_set1_epi16(short(u'd'));
    for (; i + 6 + 8 <= n; i += 8) {
        const __m128i first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lower);
        const __m128i last = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 6)), lower);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(first, m), _mm_cmpeq_epi16(last, d))));
        for (; mask; mask &= mask - 1) {
            const qsizetype place = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (at(place)) return true;
        }
    }
#endif
    for (; i + 7 <= n; ++i)
        if ((p[i] | 0x20) == u'm' && at(i)) return true;
    return false;
}

// Text that is, as written, what the parser makes of it.
bool plainText(QStringView text) {
    return !text.contains(u'&') && !text.contains(u'\r');
}

// Two lists (m old items, n new ones) paired from both ends: equal items, then items that
// match (the edits that make one into the other put after those in edits); the unmatched
// middle is [first, size - after) on both sides. Of matching from the start first or from the
// end first, the way that sends less is taken: a note put in near the start leaves every later
// one matched to its own, renumbered, not to the one before it. match(i, j, edits) adds a
// pair's edits to edits; what it added when it fails goes again.
struct Alignment {
    qsizetype first = 0, after = 0;
    qsizetype cost = 0;
};
template <typename Same, typename Match, typename MiddleCost>
Alignment alignLists(qsizetype m, qsizetype n, const Same& same, const Match& match, const MiddleCost& middleCost,
                     std::vector<VTBodyNodeEdit>& edits) {
    qsizetype p = 0, s = 0;
    while (p < m && p < n && same(p, p)) ++p;
    while (s < m - p && s < n - p && same(m - 1 - s, n - 1 - s)) ++s;
    // Of the two ways, the one whose first pair costs less goes first, and the other stops as
    // soon as it costs more than that one: matched from the wrong end, a list with one item put
    // in pairs every later item with the one before it, each dearly. The first pair of each way
    // is matched once for both.
    const bool unequal = m != n && p + s < m && p + s < n;
    std::vector<VTBodyNodeEdit> headEdits, tailEdits;
    const bool headMatches = unequal && match(p, p, headEdits);
    const bool tailMatches = unequal && match(m - 1 - s, n - 1 - s, tailEdits);
    const auto costOf = [](const std::vector<VTBodyNodeEdit>& made) {
        qsizetype c = 0;
        for (const VTBodyNodeEdit& e : made) c += e.cost();
        return c;
    };
    const bool startFirst = !unequal || !tailMatches || (headMatches && costOf(headEdits) <= costOf(tailEdits));
    // cap < 0: none; a run past its cap comes back with cost -1, as does one whose pairs have
    // cost more each, on the whole, than those of the run it is to beat (capPairs of them).
    // The run's edits are added to into (and taken out again when it comes back so).
    const auto run = [&](bool fromStart, qsizetype cap, qsizetype capPairs, std::vector<VTBodyNodeEdit>& into) {
        const std::size_t base = into.size();
        const auto failed = [&] {
            into.erase(into.begin() + std::ptrdiff_t(base), into.end());
            return Alignment{p, s, -1};
        };
        Alignment w{p, s, 0};
        qsizetype pairs = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool forward = (pass == 0) == fromStart;
            while (w.first < m - w.after && w.first < n - w.after) {
                const qsizetype i = forward ? w.first : m - 1 - w.after;
                const qsizetype j = forward ? w.first : n - 1 - w.after;
                const std::size_t before = into.size();
                const bool head = unequal && i == p && j == p, tail = unequal && i == m - 1 - s && j == n - 1 - s;
                if (head) {
                    if (!headMatches) break;
                    into.insert(into.end(), headEdits.begin(), headEdits.end());
                } else if (tail) {
                    if (!tailMatches) break;
                    into.insert(into.end(), tailEdits.begin(), tailEdits.end());
                } else if (!match(i, j, into)) {
                    into.erase(into.begin() + std::ptrdiff_t(before), into.end());
                    break;
                }
                for (std::size_t k = before; k < into.size(); ++k) w.cost += into[k].cost();
                ++pairs;
                if (cap >= 0 && (w.cost > cap || (pairs >= 8 && w.cost * capPairs > cap * pairs))) return failed();
                (forward ? w.first : w.after)++;
            }
        }
        if (w.first + w.after < n) w.cost += middleCost(w.first, w.after);
        if (cap >= 0 && w.cost > cap) return failed();
        return w;
    };
    if (p + s == m && p + s == n) return Alignment{p, s, 0};
    const std::size_t base = edits.size();
    Alignment a = run(startFirst, -1, 0, edits);
    if (a.first + a.after < m || a.first + a.after < n) {
        std::vector<VTBodyNodeEdit> other;
        const Alignment b = run(!startFirst, a.cost, std::max<qsizetype>(1, a.first + a.after - p - s), other);
        // Alike, the way from the start.
        if (b.cost >= 0 && (startFirst ? b.cost < a.cost : b.cost <= a.cost)) {
            a = b;
            edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end());
            edits.insert(edits.end(), std::make_move_iterator(other.begin()), std::make_move_iterator(other.end()));
        }
    }
    return a;
}

// An attribute name the page may set by name (the parser takes names a script may not set).
bool settableName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u':'))) return false;
    }
    return true;
}

// The steps to a node: its parent's, then its index among the parent's children (none when it
// is the node the parent's steps lead to). Made into a list only for an edit that carries it:
// the pairs of a note list's items mostly differ in note numbers alone, whose edits have none.
const std::vector<qsizetype> kNoSteps;
struct StepsTo {
    const std::vector<qsizetype>& parent;
    qsizetype child = -1;
    // The steps, then more when given (an element's child count), made at their size at once.
    std::vector<qsizetype> made(qsizetype more = -1) const {
        std::vector<qsizetype> at;
        at.reserve(parent.size() + 2);
        at.assign(parent.begin(), parent.end());
        if (child >= 0) at.push_back(child);
        if (more >= 0) at.push_back(more);
        return at;
    }
};

struct NumberedPlace;
using NumberedPlaces = QHash<const QChar*, std::pair<qsizetype, std::vector<NumberedPlace>>>;
struct KeptNotePlaces;
bool editsByNumber(QStringView oldText, QStringView newText, std::vector<VTBodyNodeEdit>& edits,
                   NumberedPlaces* places, const KeptNotePlaces* kept = nullptr,
                   std::shared_ptr<const KeptNotePlaces>* made = nullptr);

// The edit that puts a text node's new text in place of its old.
void appendTextNodeEditOfPatch(std::vector<VTBodyNodeEdit>& edits, QStringView oldText, QStringView newText,
                               const StepsTo& at, QStringView onlyChildOf) {
    VTBodyNodeEdit& e = edits.emplace_back();
    e.kind = plainText(newText) ? VTBodyNodeEdit::Text : VTBodyNodeEdit::TextMarkup;
    e.steps = at.made();
    e.value = newText.toString();
    e.oldNode = oldText;
    e.onlyChildOf = onlyChildOf;
}

// After m old children were aligned with n new ones (first matched from the front, after from
// the back): the edit that replaces the rest with the new children's markup, if any is left.
// markup(p, q) is the new children's text from child p to child q, both included.
template <typename Markup>
void appendChildrenEditOfPatch(std::vector<VTBodyNodeEdit>& edits, const std::vector<qsizetype>& path,
                               qsizetype m, qsizetype n, qsizetype first, qsizetype after, Markup markup) {
    if (first + after >= m && first + after >= n) return;
    VTBodyNodeEdit& e = edits.emplace_back();
    e.kind = VTBodyNodeEdit::Children;
    e.steps = path;
    e.first = first;
    e.remove = m - first - after;
    e.add = n - first - after;
    if (e.add > 0) e.value = markup(first, n - after - 1);
}

// Pairs old and new nodes whose trees have the same shape, collecting the small changes that
// make the old into the new.

class EditFinder {
public:
    // Matching a list both ways, nested lists again, could take time that doubles with each
    // level: past a budget in proportion to the pieces' nodes, nothing more matches and the
    // rest goes as markup.
    // byNumber: elements that differ in note numbers alone are matched from their text.
    EditFinder(QStringView oldPiece, const PieceTree& oldTree, QStringView newPiece, const PieceTree& newTree,
               bool byNumber, NumberedPlaces* places)
        : m_old(oldPiece), m_new(newPiece), m_oldTree(oldTree), m_newTree(newTree),
          m_ownBudget(8 * qsizetype(oldTree.nodes.size() + newTree.nodes.size()) + 64), m_budget(&m_ownBudget),
          m_byNumber(byNumber), m_places(places) {}
    // For two nodes of larger pieces, each read alone (their trees hold them as tops): the
    // budget is the pieces', and onlyChildOf that of the element they are children of.
    EditFinder(QStringView oldNode, const PieceTree& oldTree, QStringView newNode, const PieceTree& newTree,
               NumberedPlaces* places, qsizetype* budget, QStringView onlyChildOf)
        : m_old(oldNode), m_new(newNode), m_oldTree(oldTree), m_newTree(newTree), m_ownBudget(0), m_budget(budget),
          m_byNumber(true), m_places(places), m_onlyChildOf(onlyChildOf) {}

    // Whether old node o can be made into new node nn by edits (added to edits, at the steps
    // given: child counts and indices from the top-level node down, as VTBodyNodeEdit::steps).
    bool match(int o, int nn, const StepsTo& at, std::vector<VTBodyNodeEdit>& edits) const {
        if (--*m_budget < 0) return false;
        const PieceNode& a = m_oldTree.nodes[std::size_t(o)];
        const PieceNode& b = m_newTree.nodes[std::size_t(nn)];
        const QStringView oldText = m_old.sliced(a.begin, a.end - a.begin);
        const QStringView newText = m_new.sliced(b.begin, b.end - b.begin);
        if (oldText == newText) return true;
        if (a.kind != b.kind || a.kind == PieceNode::Comment) return false;
        if (a.kind == PieceNode::Text) {
            appendTextNodeEditOfPatch(edits, oldText, newText, at, m_onlyChildOf);
            return true;
        }
        if (a.name != b.name || a.opaque || b.opaque || a.hasEnd != b.hasEnd) return false;
        if (m_byNumber && a.kids.size() == b.kids.size() && editsByNumber(oldText, newText, edits, m_places))
            return true;
        const std::vector<qsizetype> here = at.made(qsizetype(a.kids.size()));
        const QStringView oldTag = m_old.sliced(a.begin, a.startEnd - a.begin);
        const QStringView newTag = m_new.sliced(b.begin, b.startEnd - b.begin);
        if (oldTag != newTag && !tagEdit(oldTag, newTag, b, here, edits)) return false;
        const QStringView parent = m_onlyChildOf;
        m_onlyChildOf = a.kids.size() == 1 && b.kids.size() == 1 ? oldTag : QStringView();
        const bool matched = children(a.kids, b.kids, here, edits);
        m_onlyChildOf = parent;
        return matched;
    }

    // The old nodes' list made into the new one: pairs matched from both ends, the rest
    // replaced by the new nodes' markup (a Children edit at path, unless it is the top level:
    // then middle tells what is left between).
    bool children(const std::vector<int>& oldKids, const std::vector<int>& newKids, const std::vector<qsizetype>& path,
                  std::vector<VTBodyNodeEdit>& edits) const {
        const qsizetype m = qsizetype(oldKids.size()), n = qsizetype(newKids.size());
        qsizetype first = 0, after = 0;
        if (!alignment(oldKids, newKids, path, edits, first, after)) return false;
        appendChildrenEditOfPatch(edits, path, m, n, first, after, [&](qsizetype p, qsizetype q) {
            const PieceNode& from = m_newTree.nodes[std::size_t(newKids[std::size_t(p)])];
            const PieceNode& to = m_newTree.nodes[std::size_t(newKids[std::size_t(q)])];
            return m_new.sliced(from.begin, to.end - from.begin).toString();
        });
        return true;
    }

    bool alignment(const std::vector<int>& oldKids, const std::vector<int>& newKids, const std::vector<qsizetype>& path,
                   std::vector<VTBodyNodeEdit>& edits, qsizetype& first, qsizetype& after) const {
        const qsizetype n = qsizetype(newKids.size());
        Alignment a = alignLists(
            qsizetype(oldKids.size()), n,
            [&](qsizetype i, qsizetype j) {
                const PieceNode& x = m_oldTree.nodes[std::size_t(oldKids[std::size_t(i)])];
                const PieceNode& y = m_newTree.nodes[std::size_t(newKids[std::size_t(j)])];
                return m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin);
            },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                return match(oldKids[std::size_t(i)], newKids[std::size_t(j)], StepsTo{path, i}, more);
            },
            [&](qsizetype p, qsizetype s) {
                const PieceNode& from = m_newTree.nodes[std::size_t(newKids[std::size_t(p)])];
                const PieceNode& to = m_newTree.nodes[std::size_t(newKids[std::size_t(n - s - 1)])];
                return to.end - from.begin;
            },
            edits);
        first = a.first;
        after = a.after;
        return true;
    }

private:
    bool tagEdit(QStringView oldTag, QStringView newTag, const PieceNode& b, const std::vector<qsizetype>& path,
                 std::vector<VTBodyNodeEdit>& edits) const {
        const std::vector<TagAttribute> was = tagAttributes(oldTag), now = tagAttributes(newTag);
        VTBodyNodeEdit& e = edits.emplace_back();
        bool plain = was.size() == now.size();
        for (std::size_t k = 0; plain && k < now.size(); ++k) {
            if (was[k].name != now[k].name) plain = false;
            else if (was[k].value != now[k].value) {
                if (!plainText(now[k].value) || !settableName(now[k].name)) plain = false;
                e.values << now[k].name << now[k].value.toString();
            }
        }
        if (plain) {
            if (e.values.isEmpty()) {  // written otherwise, parsed alike
                edits.pop_back();
                return true;
            }
            e.kind = VTBodyNodeEdit::Attributes;
        } else {
            e.values.clear();
            e.kind = VTBodyNodeEdit::TagMarkup;
            e.value = newTag.toString();
            if (b.hasEnd) e.value += QStringLiteral("</") + QString::fromLatin1(b.name.data(), qsizetype(b.name.size())) + u'>';
        }
        e.steps = path;
        e.oldNode = oldTag;
        return true;
    }

    QStringView m_old, m_new;
    const PieceTree& m_oldTree;
    const PieceTree& m_newTree;
    qsizetype m_ownBudget;
    qsizetype* m_budget;
    bool m_byNumber;
    NumberedPlaces* m_places;  // where the elements matched by number keep their numbers
    mutable QStringView m_onlyChildOf;  // the start tag of the old element being matched, when it has one child
};

// ---- Large pieces matched on nodes read from their text: a footnote list that a note put in
// near the start changes in every item would otherwise have its whole tree built at every
// save, when only the path down to its items and the few items that differ in more than
// their numbers need one.

// A node as pieceTree makes it, in the same order (the node's children follow it: the first at
// its index + 1, each next one at the after of the one before, up to its own after).
struct TextNode {
    PieceNode::Kind kind = PieceNode::Text;
    bool opaque = false, hasEnd = false;
    std::uint8_t nameLength = 0;
    char name[15] = {};
    int after = 0;
    qsizetype begin = 0, startEnd = 0, end = 0;
    qsizetype endTag = 0;  // where its end tag starts, with hasEnd
    bool sameName(const TextNode& o) const {
        return nameLength == o.nameLength && std::memcmp(name, o.name, nameLength) == 0;
    }
};
struct TextNodes {
    bool ok = false;
    std::vector<TextNode> nodes;
    // Of the nodes matched by their note numbers, where the numbers lie in their text: the next
    // save's old nodes are these, and a note list's items need not be read for them again. Set
    // by the matches (on the main thread, as all of what is kept).
    mutable std::vector<std::shared_ptr<const KeptNotePlaces>> notePlaces;
};

// What a pass over the tags needs of a name: no end tag, compared whole, or what it does not
// read as the scan does (raw text, foreign content).
enum TextTagKind : unsigned { kTextTagVoid = 1, kTextTagWhole = 2, kTextTagUnread = 4 };
unsigned textTagKind(string_view name) {
    struct Named {
        string_view name;
        unsigned kind;
    };
    static constexpr Named kNamed[] = {
        {"area", kTextTagVoid}, {"base", kTextTagVoid}, {"basefont", kTextTagVoid}, {"bgsound", kTextTagVoid},
        {"br", kTextTagVoid}, {"col", kTextTagVoid}, {"hr", kTextTagVoid}, {"img", kTextTagVoid},
        {"link", kTextTagVoid}, {"meta", kTextTagVoid}, {"param", kTextTagVoid}, {"source", kTextTagVoid},
        {"track", kTextTagVoid}, {"wbr", kTextTagVoid},
        {"embed", kTextTagVoid | kTextTagWhole}, {"frame", kTextTagVoid | kTextTagWhole},
        {"input", kTextTagVoid | kTextTagWhole}, {"keygen", kTextTagVoid | kTextTagWhole},
        {"pre", kTextTagWhole}, {"listing", kTextTagWhole}, {"table", kTextTagWhole}, {"code", kTextTagWhole},
        {"button", kTextTagWhole}, {"output", kTextTagWhole}, {"video", kTextTagWhole}, {"audio", kTextTagWhole},
        {"object", kTextTagWhole}, {"canvas", kTextTagWhole}, {"details", kTextTagWhole}, {"dialog", kTextTagWhole},
        {"script", kTextTagUnread}, {"style", kTextTagUnread}, {"xmp", kTextTagUnread}, {"iframe", kTextTagUnread},
        {"noembed", kTextTagUnread}, {"noframes", kTextTagUnread}, {"textarea", kTextTagUnread},
        {"title", kTextTagUnread}, {"svg", kTextTagUnread}, {"math", kTextTagUnread},
    };
    // By first letter: a pass over a page's tags asks for every one of them.
    static const auto kByLetter = [] {
        std::array<std::vector<Named>, 26> t;
        for (const Named& x : kNamed) t[std::size_t(x.name[0] - 'a')].push_back(x);
        return t;
    }();
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return 0;
    for (const Named& x : kByLetter[std::size_t(name[0] - 'a')])
        if (x.name == name) return x.kind;
    return 0;
}

// From i on, with the nodes read before i and the elements open there (none compared whole, and
// i where a tag or comment starts, or 0): 1 when stop(i, open) said so at the start of a token
// outside any element compared whole, 0 at the end, -1 on what this pass does not read.
template <typename Stop>
int readTextNodesFrom(QStringView piece, qsizetype i, std::vector<TextNode>& nodes, std::vector<int>& open,
                      const Stop& stop) {
    int insideWhole = 0;    // elements open inside one compared whole (no nodes)
    bool inText = false;    // the last token was text
    const qsizetype n = piece.size();
    const auto placeText = [&](qsizetype from, qsizetype to) {
        if (insideWhole) return;
        if (inText) {
            nodes.back().startEnd = nodes.back().end = to;
            return;
        }
        TextNode t;
        t.begin = from;
        t.startEnd = t.end = to;
        t.after = int(nodes.size()) + 1;
        nodes.push_back(t);
    };
    const auto close = [&](qsizetype endTag, qsizetype after) {
        TextNode& e = nodes[std::size_t(open.back())];
        e.end = after;
        e.hasEnd = true;
        e.endTag = endTag;
        e.after = int(nodes.size());
        open.pop_back();
    };
    while (i < n) {
        if (!insideWhole && stop(i, open)) return 1;
        qsizetype lt = nextTagOpen(piece, i);
        if (lt < 0) lt = n;
        if (lt > i) {
            placeText(i, lt);
            inText = true;
            i = lt;
            continue;
        }
        const char16_t next = i + 1 < n ? piece[i + 1].unicode() : 0;
        const bool start = isAsciiLetter(next);
        const bool end = next == u'/' && i + 2 < n && isAsciiLetter(piece[i + 2].unicode());
        const bool comment = next == u'!' && piece.sliced(i).startsWith(u"<!--");
        if (!start && !end && !comment) {
            if (next == u'/' || next == u'!' || next == u'?') return -1;
            placeText(i, i + 1);  // a '<' that is text
            inText = true;
            ++i;
            continue;
        }
        inText = false;
        if (comment) {
            const qsizetype body = i + 4;
            const QStringView rest = piece.sliced(body);
            if (rest.startsWith(u'>') || rest.startsWith(u"->")) return -1;
            const qsizetype at = rest.indexOf(u"-->");
            if (at < 0 || rest.first(at + 2).contains(u"--!>")) return -1;
            const qsizetype after = body + at + 3;
            if (!insideWhole) {
                TextNode c;
                c.kind = PieceNode::Comment;
                c.begin = i;
                c.startEnd = c.end = after;
                c.after = int(nodes.size()) + 1;
                nodes.push_back(c);
            }
            i = after;
            continue;
        }
        TextNode e;
        e.kind = PieceNode::Element;
        qsizetype j = i + (start ? 1 : 2);
        for (; j < n; ++j) {
            const char16_t c = piece[j].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') break;
            if (c == 0 || c > 0x7f || e.nameLength == sizeof e.name) return -1;
            e.name[e.nameLength++] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        bool selfClosing = false;
        const qsizetype after = scannedTagEnd(piece, j, selfClosing);
        if (after < 0) return -1;
        if (end) {
            if (insideWhole) {
                if (--insideWhole == 0) close(i, after);
            } else {
                if (open.empty()) return -1;
                close(i, after);
            }
            i = after;
            continue;
        }
        const unsigned kind = textTagKind(string_view(e.name, e.nameLength));
        if (kind & kTextTagUnread) return -1;
        if (insideWhole) {
            if (!(kind & kTextTagVoid)) ++insideWhole;
            i = after;
            continue;
        }
        e.opaque = kind & kTextTagWhole;
        e.begin = i;
        e.startEnd = e.end = after;
        e.after = int(nodes.size()) + 1;
        if (!(kind & kTextTagVoid)) {
            open.push_back(int(nodes.size()));
            if (e.opaque) insideWhole = 1;
        }
        nodes.push_back(e);
        i = after;
    }
    return !open.empty() || insideWhole ? -1 : 0;
}

// The nodes of a piece the scan found safe, read as pieceTree reads them; not ok on what this
// pass does not read as the scan does (see textTagKind; "<!" that starts no comment, "<?", a
// name longer than 15 characters).
TextNodes readTextNodes(QStringView piece) {
    TextNodes out;
    out.nodes.reserve(std::size_t(piece.size() / 32 + 16));
    std::vector<int> open;  // the elements open (the last perhaps one compared whole)
    out.ok = readTextNodesFrom(piece, 0, out.nodes, open, [](qsizetype, const std::vector<int>&) { return false; }) == 0;
    if (!out.ok) out.nodes.clear();
    return out;
}

// ---- A large piece's nodes from those of the piece it was: a note put in near the start of a
// note list numbers every later note anew, and the list reads as before but for its numbers and
// the note put in. Runs of digits changed into others change no node (but in a tag's name), so
// only the stretch between what the two texts share at their start and at their end, but for
// such runs, is read again; the nodes before and after it are the old ones moved.

// The runs of digits in which a stretch of two texts differs, in order: where each ends in the
// old text, and how far the new text has moved by then.
struct MovedRuns {
    qsizetype base = 0;  // how far the stretch itself has moved
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    // Where old position x of the stretch lies in the new text; x is never inside a run (the
    // nodes' bounds all lie next to a '<' or a '>').
    qsizetype map(qsizetype x) const {
        const auto at = std::upper_bound(ends.begin(), ends.end(), x,
                                         [](qsizetype v, const std::pair<qsizetype, qsizetype>& r) { return v < r.first; });
        return x + (at == ends.begin() ? base : std::prev(at)->second);
    }
};

// MovedRuns::map of positions asked in order.
class MovedRunsCursor {
public:
    explicit MovedRunsCursor(const MovedRuns& runs) : m_runs(runs), m_moved(runs.base) {}
    qsizetype map(qsizetype x) {
        while (m_next < m_runs.ends.size() && m_runs.ends[m_next].first <= x) m_moved = m_runs.ends[m_next++].second;
        return x + m_moved;
    }

private:
    const MovedRuns& m_runs;
    std::size_t m_next = 0;
    qsizetype m_moved;
};

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Whether digits at `at` may be in a tag's name (which they change). Names are 15 characters at
// most in a text that reads: a '<' further back starts none that reaches here.
bool mayBeInTagName(QStringView text, qsizetype at) {
    for (qsizetype k = at - 1; k >= 0 && k >= at - 17; --k) {
        const char16_t c = text[k].unicode();
        if (c == u'<') return true;
        if (c == u'/') return k > 0 && text[k - 1] == u'<';
        if (isSpace(c) || c == u'>') return false;
    }
    return false;
}

// The elements that hold node k, outermost first.
std::vector<int> holdersOf(const std::vector<TextNode>& nodes, int k) {
    std::vector<int> out;
    for (int c = 0, end = int(nodes.size()); c < end && c != k;) {
        const int after = nodes[std::size_t(c)].after;
        if (k < after) out.push_back(c), end = after, ++c;
        else c = after;
    }
    return out;
}

// The old nodes [from, to) moved into out (their indexes by `by`): their bounds mapped in the order
// they lie in, an element's end tag once the nodes before the next one after it are placed.
void appendMovedNodes(const std::vector<TextNode>& old, int from, int to, const MovedRuns& runs, int by,
                      std::vector<TextNode>& out) {
    MovedRunsCursor cursor(runs);
    std::vector<std::size_t> ending;  // of out, the elements whose end tags are still to come
    const auto endUpTo = [&](int k) {
        while (!ending.empty() && out[ending.back()].after - by <= k) {
            TextNode& e = out[ending.back()];
            e.endTag = cursor.map(e.endTag);
            e.end = cursor.map(e.end);
            ending.pop_back();
        }
    };
    for (int k = from; k < to; ++k) {
        endUpTo(k);
        TextNode t = old[std::size_t(k)];
        t.begin = cursor.map(t.begin);
        const qsizetype startEnd = t.startEnd;
        t.startEnd = cursor.map(startEnd);
        if (t.hasEnd) ending.push_back(out.size());
        else t.end = t.end == startEnd ? t.startEnd : cursor.map(t.end);
        t.after += by;
        out.push_back(t);
    }
    endUpTo(to);
}

// readTextNodes(now), from the reading of the text it was (was, of then).
TextNodes textNodesFromOld(QStringView then, const TextNodes& was, QStringView now) {
    if (!was.ok) return readTextNodes(now);
    const qsizetype m = then.size(), n = now.size();
    const QChar* a = then.data();
    const QChar* b = now.data();
    // What they share from the start: [0, p) of the old text, [0, q) of the new.
    MovedRuns front;
    qsizetype p = 0, q = 0;
    for (qsizetype i = 0, j = 0;;) {
        const qsizetype same = segmentUnitsAlike(a + i, b + j, std::min(m - i, n - j));
        i += same, j += same;
        qsizetype i0 = i, j0 = j;
        while (i0 > 0 && isDigit(a[i0 - 1])) --i0, --j0;
        p = i0, q = j0;
        if (i == m && j == n) {
            p = m, q = n;
            break;
        }
        qsizetype i1 = i, j1 = j;
        while (i1 < m && isDigit(a[i1])) ++i1;
        while (j1 < n && isDigit(b[j1])) ++j1;
        if (i1 == i0 || j1 == j0 || (i1 == i && j1 == j) || mayBeInTagName(then, i0)) break;
        front.ends.push_back({i1, (j1 - i1)});
        i = i1, j = j1;
    }
    // And from the end, after that: [s, m) of the old text, [t, n) of the new.
    std::vector<std::array<qsizetype, 3>> backRuns;  // old begin, old end, new length minus old
    qsizetype s = m, t = n;
    while (s > p && t > q) {
        const qsizetype same = segmentUnitsAlikeBefore(a + s, b + t, std::min(s - p, t - q));
        s -= same, t -= same;
        if (s == p || t == q || !(isDigit(a[s - 1]) || isDigit(b[t - 1]))) break;
        qsizetype s0 = s, t0 = t;
        while (s0 > p && isDigit(a[s0 - 1])) --s0;
        while (t0 > q && isDigit(b[t0 - 1])) --t0;
        if (s0 == s || t0 == t || mayBeInTagName(then, s0)) break;
        backRuns.push_back({s0, s, (t - t0) - (s - s0)});
        s = s0, t = t0;
    }
    MovedRuns back;
    back.base = t - s;
    for (auto r = backRuns.rbegin(); r != backRuns.rend(); ++r)
        back.ends.push_back({(*r)[1], (back.ends.empty() ? back.base : back.ends.back().second) + (*r)[2]});
    const std::vector<TextNode>& old = was.nodes;
    const int count = int(old.size());
    // Read again from the last element or comment whose start tag lies in the shared start.
    int from = int(std::lower_bound(old.begin(), old.end(), p, [](const TextNode& x, qsizetype v) { return x.begin < v; }) -
                   old.begin());
    const auto resumable = [&](int k) { return old[std::size_t(k)].kind != PieceNode::Text && old[std::size_t(k)].startEnd <= p; };
    while (from > 0 && (from == count || !resumable(from))) --from;
    if (from < count && !resumable(from)) from = 0;
    TextNodes out;
    std::vector<TextNode>& nodes = out.nodes;
    nodes.reserve(old.size() + std::size_t(std::max<qsizetype>(0, n - m) / 32 + 16));
    std::vector<int> open;
    qsizetype start = 0;
    if (from > 0) {
        appendMovedNodes(old, 0, from, front, 0, nodes);
        open = holdersOf(old, from);
        for (const int h : open) {
            TextNode& e = nodes[std::size_t(h)];
            e.end = e.startEnd;
            e.hasEnd = false;
            e.endTag = 0;
            e.after = h + 1;
        }
        start = front.map(old[std::size_t(from)].begin);
    }
    // Up to where an old node of the shared end starts a tag with as many elements open.
    int next = int(std::lower_bound(old.begin(), old.end(), s, [](const TextNode& x, qsizetype v) { return x.begin < v; }) -
                   old.begin());
    qsizetype nextAt = -1;  // where old node next starts in the new text, once found
    int tries = 0;
    std::vector<int> holders;
    const int read = readTextNodesFrom(now, start, nodes, open, [&](qsizetype i, const std::vector<int>& opened) {
        if (i < t || tries > 8) return false;
        while (next < count && (old[std::size_t(next)].kind == PieceNode::Text ||
                                (nextAt = back.map(old[std::size_t(next)].begin)) < i))
            ++next;
        if (next == count || nextAt != i) return false;
        holders = holdersOf(old, next);
        if (holders.size() == opened.size()) return true;
        ++tries;
        return false;
    });
    if (read < 0) return {};
    if (read > 0) {
        const int by = int(nodes.size()) - next;
        for (std::size_t l = 0; l < open.size(); ++l) {
            const TextNode& holder = old[std::size_t(holders[l])];
            TextNode& e = nodes[std::size_t(open[l])];
            e.end = back.map(holder.end);
            e.endTag = back.map(holder.endTag);
            e.hasEnd = true;
            e.after = holder.after + by;
        }
        appendMovedNodes(old, next, count, back, by, nodes);
    }
    out.ok = true;
    return out;
}

// What was made last of the largest pieces, kept with their text: the next save's old body
// holds them again (a footnote list that a note put in near the start changes, say), and need
// not read them again. Patches are made on the main thread only; what is kept goes with the
// last window (VTForgetKeptPieceTrees).
template <typename T>
class KeptOfLargePieces {
public:
    template <typename Make>
    std::shared_ptr<const T> of(QStringView piece, Make make) {
        constexpr qsizetype kKeptFrom = 32 * 1024;
        constexpr std::size_t kKept = 4;
        if (piece.size() >= kKeptFrom)
            for (const Entry& k : m_kept)
                if (k.text.size() == piece.size() && QStringView(k.text) == piece) return k.value;
        std::shared_ptr<const T> value = make();
        if (piece.size() >= kKeptFrom) {
            if (m_kept.size() >= kKept) m_kept.erase(m_kept.begin());
            m_kept.push_back({piece.toString(), value});
        }
        return value;
    }
    void clear() { m_kept.clear(); }

private:
    struct Entry {
        QString text;
        std::shared_ptr<const T> value;
    };
    std::vector<Entry> m_kept;
};

KeptOfLargePieces<TextNodes>& keptTextNodes() {
    static KeptOfLargePieces<TextNodes> kept;
    return kept;
}
std::shared_ptr<const TextNodes> keptTextNodesOf(QStringView piece) {
    return keptTextNodes().of(piece, [&] { return std::make_shared<const TextNodes>(readTextNodes(piece)); });
}

// EditFinder::match of two pieces' nodes, read from their text: the children of large
// elements are aligned here, smaller nodes matched on trees of their own text. unread is set
// when an element's start tag changed (or a node holds what its own tree does not read): the
// match is then to be made on the pieces' trees.
class TextMatcher {
public:
    TextMatcher(QStringView oldPiece, const TextNodes& was, QStringView newPiece, const TextNodes& now,
                NumberedPlaces* places)
        : m_old(oldPiece), m_new(newPiece), m_was(was), m_now(now), m_places(places),
          m_budget(8 * qsizetype(was.nodes.size() + now.nodes.size()) + 64) {}

    bool unread = false;

    bool match(int o, int nn, const StepsTo& at, std::vector<VTBodyNodeEdit>& edits, QStringView onlyChildOf) {
        // Below this an element's own tree is quicker than aligning its children here.
        constexpr qsizetype kAlignedFrom = 2048;
        const TextNode& a = m_was.nodes[std::size_t(o)];
        const TextNode& b = m_now.nodes[std::size_t(nn)];
        const QStringView oldText = m_old.sliced(a.begin, a.end - a.begin);
        const QStringView newText = m_new.sliced(b.begin, b.end - b.begin);
        // As EditFinder::match, step by step.
        if (--m_budget < 0) return false;
        const KeptNotePlaces* kept =
            std::size_t(o) < m_was.notePlaces.size() ? m_was.notePlaces[std::size_t(o)].get() : nullptr;
        if (oldText == newText) {
            if (kept) keepNotePlaces(nn, m_was.notePlaces[std::size_t(o)]);
            return true;
        }
        if (a.kind != b.kind || a.kind == PieceNode::Comment) return false;
        if (a.kind == PieceNode::Text) {
            appendTextNodeEditOfPatch(edits, oldText, newText, at, onlyChildOf);
            return true;
        }
        if (!a.sameName(b) || a.opaque || b.opaque || a.hasEnd != b.hasEnd) return false;
        // (Texts that differ in note numbers alone have as many children: the numbers change
        // no tag, so the children need not be counted first.)
        std::shared_ptr<const KeptNotePlaces> made;
        if (editsByNumber(oldText, newText, edits, m_places, kept, &made)) {
            if (made) keepNotePlaces(nn, std::move(made));
            return true;
        }
        if (oldText.size() < kAlignedFrom || newText.size() < kAlignedFrom) {
            const PieceTree was = pieceTree(oldText), now = pieceTree(newText);
            if (!was.ok || !now.ok || was.tops.size() != 1 || now.tops.size() != 1) {
                unread = true;
                return false;
            }
            const EditFinder finder(oldText, was, newText, now, m_places, &m_budget, onlyChildOf);
            ++m_budget;  // the finder's match counts itself again (and reads the numbers again)
            return finder.match(was.tops[0], now.tops[0], at, edits);
        }
        const QStringView oldTag = m_old.sliced(a.begin, a.startEnd - a.begin);
        if (oldTag != m_new.sliced(b.begin, b.startEnd - b.begin)) {
            unread = true;
            return false;
        }
        const std::vector<int> oldKids = kids(m_was, o), newKids = kids(m_now, nn);
        const std::vector<qsizetype> here = at.made(qsizetype(oldKids.size()));
        const QStringView only = oldKids.size() == 1 && newKids.size() == 1 ? oldTag : QStringView();
        const qsizetype m = qsizetype(oldKids.size()), n = qsizetype(newKids.size());
        const auto newNode = [&](qsizetype k) -> const TextNode& { return m_now.nodes[std::size_t(newKids[std::size_t(k)])]; };
        Alignment found = alignLists(
            m, n,
            [&](qsizetype i, qsizetype j) {
                const TextNode& x = m_was.nodes[std::size_t(oldKids[std::size_t(i)])];
                const TextNode& y = newNode(j);
                return m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin);
            },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                if (unread) return false;
                return match(oldKids[std::size_t(i)], newKids[std::size_t(j)], StepsTo{here, i}, more, only);
            },
            [&](qsizetype p, qsizetype s) { return newNode(n - s - 1).end - newNode(p).begin; }, edits);
        if (unread) return false;
        // The children alike at either end keep what their old ones kept (those matched there
        // with edits have kept their own).
        if (!m_was.notePlaces.empty()) {
            const auto carry = [&](qsizetype i, qsizetype j) {
                const std::size_t k = std::size_t(oldKids[std::size_t(i)]), l = std::size_t(newKids[std::size_t(j)]);
                if (k >= m_was.notePlaces.size() || !m_was.notePlaces[k] ||
                    (l < m_now.notePlaces.size() && m_now.notePlaces[l]))
                    return;
                const TextNode& x = m_was.nodes[k];
                const TextNode& y = m_now.nodes[l];
                if (m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin))
                    keepNotePlaces(int(l), m_was.notePlaces[k]);
            };
            for (qsizetype i = 0; i < found.first; ++i) carry(i, i);
            for (qsizetype s = 0; s < found.after; ++s) carry(m - 1 - s, n - 1 - s);
        }
        appendChildrenEditOfPatch(edits, here, m, n, found.first, found.after, [&](qsizetype p, qsizetype q) {
            return m_new.sliced(newNode(p).begin, newNode(q).end - newNode(p).begin).toString();
        });
        return true;
    }

    static std::vector<int> kids(const TextNodes& t, int o) {
        std::vector<int> out;
        const int end = o < 0 ? int(t.nodes.size()) : t.nodes[std::size_t(o)].after;
        for (int c = o + 1; c < end; c = t.nodes[std::size_t(c)].after) out.push_back(c);
        return out;
    }

private:
    void keepNotePlaces(int nn, std::shared_ptr<const KeptNotePlaces> places) {
        if (m_now.notePlaces.size() != m_now.nodes.size()) m_now.notePlaces.resize(m_now.nodes.size());
        m_now.notePlaces[std::size_t(nn)] = std::move(places);
    }

    QStringView m_old, m_new;
    const TextNodes& m_was;
    const TextNodes& m_now;
    NumberedPlaces* m_places;
    qsizetype m_budget;
};

// The edits of two large pieces matched as patchWithEdits matches them on their trees (into
// more, their tops set), on nodes read from their text; -1 when the trees are needed after
// all (see TextMatcher), else whether they match.
int piecesMatchedFromText(QStringView oldPiece, QStringView newPiece, qsizetype node, NumberedPlaces* places,
                          std::vector<VTBodyNodeEdit>& more) {
    const std::shared_ptr<const TextNodes> was = keptTextNodesOf(oldPiece);
    if (!was->ok) return -1;
    const std::shared_ptr<const TextNodes> now = keptTextNodes().of(
        newPiece, [&] { return std::make_shared<const TextNodes>(textNodesFromOld(oldPiece, *was, newPiece)); });
    if (!now->ok) return -1;
    const std::vector<int> oldTops = TextMatcher::kids(*was, -1), newTops = TextMatcher::kids(*now, -1);
    if (oldTops.size() != newTops.size()) return 0;
    TextMatcher matcher(oldPiece, *was, newPiece, *now, places);
    const std::size_t first = more.size();
    for (std::size_t k = 0; k < oldTops.size(); ++k) {
        const std::size_t before = more.size();
        const bool matched = matcher.match(oldTops[k], newTops[k], StepsTo{kNoSteps}, more, {});
        if (matcher.unread) {
            more.resize(first);
            return -1;
        }
        if (!matched) return 0;
        const TextNode& top = was->nodes[std::size_t(oldTops[k])];
        for (std::size_t e = before; e < more.size(); ++e) {
            more[e].top = node + qsizetype(k);
            more[e].oldTop = oldPiece.sliced(top.begin, top.end - top.begin);
        }
    }
    return 1;
}

// ---- Notes numbered anew, as one renumbering: the rule below is the page's (renumberNotes in
// the page script), value for value.

// A note number as the page reads it: digits without a leading zero, nine at most.
qsizetype noteNumber(QStringView s) {
    if (s.isEmpty() || s.size() > 9 || s[0] == u'0') return -1;
    qsizetype n = 0;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

enum class NoteRole { None, Reference, Note, BackLink };

NoteRole noteRole(QStringView tag, const std::vector<TagAttribute>& attributes) {
    const std::string name = lowerTagName(tag);
    if (name == "li") return NoteRole::Note;
    if (name != "a") return NoteRole::None;
    for (const TagAttribute& a : attributes) {
        if (a.name != QLatin1StringView("class")) continue;
        return a.value == QLatin1StringView("footnote") ? NoteRole::Reference : a.value == QLatin1StringView("reversefootnote") ? NoteRole::BackLink : NoteRole::None;
    }
    return NoteRole::None;
}

// What a note's href (or id) starts with for its element's role (empty: not a numbered value).
// Asked of every note tag of a page: the literals are made once.
QStringView notePrefix(NoteRole role, bool href) {
    static constexpr char16_t kReference[] = u"#fn:", kReferenceId[] = u"fnref:", kNote[] = u"fn:",
                              kBackLink[] = u"#fnref:";
    switch (role) {
    case NoteRole::Reference: return href ? QStringView(kReference, 4) : QStringView(kReferenceId, 6);
    case NoteRole::Note: return href ? QStringView() : QStringView(kNote, 3);
    case NoteRole::BackLink: return href ? QStringView(kBackLink, 7) : QStringView();
    case NoteRole::None: break;
    }
    return {};
}
QStringView notePrefix(NoteRole role, QStringView attribute) {
    return attribute == QLatin1StringView("href") ? notePrefix(role, true)
           : attribute == QLatin1StringView("id") ? notePrefix(role, false)
                                                  : QStringView();
}

qsizetype valueNumber(QStringView prefix, QStringView value) {
    if (prefix.isEmpty() || value.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), value.begin()))
        return -1;
    return noteNumber(value.sliced(prefix.size()));
}

// The role and the href and id values of a note's tag ("<a " or "<li"), as noteRole and
// tagAttributes read them (names in ASCII lower case, the first of a name only, none at all
// when a quoted value is left open), without making the list: the numbers' readers look at
// every such tag of a page.
struct NoteTag {
    NoteRole role = NoteRole::None;
    bool hasHref = false, hasId = false;
    QStringView href, id;
};
NoteTag noteTagOf(QStringView tag, bool item) {
    const auto named = [](QStringView name, QLatin1StringView as) {
        if (name.size() != as.size()) return false;
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t c = name[k].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != char16_t(uchar(as.data()[k]))) return false;
        }
        return true;
    };
    NoteTag out;
    bool hasClass = false;
    QStringView cls;
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'/' && tag[i] != u'>') ++i;
    while (i < n) {
        while (i < n && (isSpace(tag[i].unicode()) || tag[i] == u'/')) ++i;
        if (i >= n || tag[i] == u'>') break;
        const qsizetype nameStart = i;
        for (++i; i < n; ++i) {
            const char16_t c = tag[i].unicode();
            if (isSpace(c) || c == u'/' || c == u'>' || c == u'=') break;
        }
        const QStringView name = tag.sliced(nameStart, i - nameStart);
        while (i < n && isSpace(tag[i].unicode())) ++i;
        QStringView value;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isSpace(tag[i].unicode())) ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                const qsizetype close = nextUnit(tag, i + 1, tag[i].unicode());
                if (close < 0) {
                    NoteTag none;
                    none.role = item ? NoteRole::Note : NoteRole::None;
                    return none;
                }
                value = tag.sliced(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype from = i;
                while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'>') ++i;
                value = tag.sliced(from, i - from);
            }
        }
        if (!out.hasHref && named(name, QLatin1StringView("href"))) out.hasHref = true, out.href = value;
        else if (!out.hasId && named(name, QLatin1StringView("id"))) out.hasId = true, out.id = value;
        else if (!hasClass && named(name, QLatin1StringView("class"))) hasClass = true, cls = value;
    }
    out.role = item                                                    ? NoteRole::Note
               : !hasClass                                             ? NoteRole::None
               : cls == QLatin1StringView("footnote")        ? NoteRole::Reference
               : cls == QLatin1StringView("reversefootnote") ? NoteRole::BackLink
                                                                       : NoteRole::None;
    return out;
}

// A numbered value or text: the start tag it is in and which of them (a note's values are
// only ever its href and its id). Compared by the thousand: no strings in them.
enum class NoteValue { Text, Href, Id };
using NoteSpot = std::pair<const QChar*, NoteValue>;

NoteValue noteValueNamed(QStringView attribute) {
    return attribute.isEmpty() ? NoteValue::Text : attribute == QLatin1StringView("href") ? NoteValue::Href : NoteValue::Id;
}
constexpr qsizetype kNoteCheckModulus = 1000000007;

// The start tags of a top-level node's text as it is (see noteSpots: the tags inside a comment or raw text are taken too), each given to take;
// false when the text holds foreign content or a tag left open.
// Where the tag whose name goes on at from ends: its ">" outside quoted values, or the text's
// size when it is left open.
qsizetype startTagEnd(QStringView text, qsizetype from) {
    // Only quotes and ">" tell: passed over eight characters at a time (the numbers' readers
    // look at every tag of a note list).
    static constexpr char16_t kTold[] = {u'"', u'\'', u'>'};
    char16_t quote = 0;
    const qsizetype at = processing::visitEachOf(text, from, kTold, [&](qsizetype i) {
        const char16_t c = text[i].unicode();
        if (quote) {
            if (c == quote) quote = 0;
            return false;
        }
        if (c == u'>') return true;
        quote = c;
        return false;
    });
    return at < 0 ? text.size() : at;
}

template <typename Take>
bool eachStartTag(QStringView top, const Take& take) {
    const qsizetype n = top.size();
    for (qsizetype i = nextTagOpen(top, 0); i >= 0 && i + 2 < n; i = nextTagOpen(top, i + 1)) {
        if (!isAsciiLetter(top[i + 1].unicode())) continue;
        const char16_t c1 = top[i + 1].unicode() | 0x20;
        if ((c1 == u's' || c1 == u'm') && top.sliced(i + 1).startsWith(c1 == u's' ? QLatin1StringView("svg") : QLatin1StringView("math"), Qt::CaseInsensitive))
            return false;
        const qsizetype end = startTagEnd(top, i + 2);
        if (end >= n) return false;
        take(top.sliced(i, end + 1 - i));
        i = end;
    }
    return true;
}

// The numbered values and texts of an old top-level node from `from` on, in the page's order,
// their numbers added to check; false when it holds what the page may read otherwise (foreign
// content). The start tags are found in the text as it is: one inside a comment or raw text
// is not one of the edits' nodes, so that the renumbering is not made, and one missed leaves
// the page with more than spots numbers, which it refuses.
bool noteSpots(QStringView top, qsizetype from, std::vector<NoteSpot>& out, qsizetype& check) {
    const auto add = [&](const QChar* tag, NoteValue value, qsizetype number) {
        out.push_back({tag, value});
        check = (check + qsizetype(out.size()) % kNoteCheckModulus * number) % kNoteCheckModulus;
    };
    return eachStartTag(top, [&](QStringView tag) {
        // Only "<a " and "<li" tags number notes; the others are not read further.
        const char16_t c1 = tag[1].unicode() | 0x20, c2 = tag[2].unicode();
        const bool anchor = c1 == u'a' && isSpace(c2);
        const bool item = c1 == u'l' && (c2 | 0x20) == u'i' && tag.size() > 3 &&
                          (isSpace(tag[3].unicode()) || tag[3] == u'>');
        if (!anchor && !item) return;
        const NoteTag note = noteTagOf(tag, item);
        const NoteRole role = note.role;
        if (role == NoteRole::None) return;
        const qsizetype href = note.hasHref ? valueNumber(notePrefix(role, true), note.href) : -1;
        if (href >= from) add(tag.data(), NoteValue::Href, href);
        const qsizetype id = note.hasId ? valueNumber(notePrefix(role, false), note.id) : -1;
        if (id >= from) add(tag.data(), NoteValue::Id, id);
        if (role == NoteRole::Reference) {
            const qsizetype end = tag.data() - top.data() + tag.size() - 1;  // the tag's '>'
            const qsizetype close = nextTagOpen(top, end + 1);
            if (close > end + 1 && top.sliced(close).startsWith(QLatin1StringView("</a>"), Qt::CaseInsensitive)) {
                const qsizetype number = noteNumber(top.sliced(end + 1, close - end - 1));
                if (number >= from) add(tag.data(), NoteValue::Text, number);
            }
        }
    });
}

// A note number in a node's text: the start tag it belongs to, which of its values (or its
// text) holds it, that value and where its digits are.
struct NumberedPlace {
    QStringView tag;
    NoteValue value;
    QStringView written;  // the attribute's value, or the text
    qsizetype begin, end;
    qsizetype number;
};

// The places of a node's note numbers kept from one save to the next: as NumberedPlace, in
// positions from the start of the node's text.
struct KeptNotePlace {
    qsizetype tag, tagLength;
    NoteValue value;
    qsizetype written, writtenLength;
    qsizetype begin, end;
    qsizetype number;
};
struct KeptNotePlaces {
    std::vector<KeptNotePlace> places;
};

// Whether the kept places are checked against those read from the text, and how many were
// used and differed since asked last (for the tests).
bool checkKeptNotePlaces = false;
VTKeptNotePlacesCheck keptNotePlacesChecked;

// A tag's name read from `from` up to `close`: lower-cased ASCII, other characters as '?', at
// most 16 of them (longer names are no name these scans look for).
struct ShortTagName {
    char chars[16];
    std::size_t length = 0;
    ShortTagName(QStringView text, qsizetype from, qsizetype close) {
        for (qsizetype j = from; j < close && length < sizeof chars; ++j) {
            const char16_t c = text[j].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') break;
            chars[length++] = char(c >= u'A' && c <= u'Z' ? c + 32 : c > 0x7f ? u'?' : c);
        }
    }
    string_view view() const { return string_view(chars, length); }
};

// The note numbers of a node's text, as noteSpots reads them and in its order; false when the
// text holds what a look at its text alone cannot vouch for: a comment or raw text (whose tags
// are not nodes), foreign content, a tag left open, or a number inside an element compared
// whole (whose change is not one of the numbers').
bool numberedPlaces(QStringView text, std::vector<NumberedPlace>& out) {
    const qsizetype n = text.size();
    char kept[16];
    std::size_t keptLength = 0;
    int keptDepth = 0;
    for (qsizetype i = nextTagOpen(text, 0); i >= 0 && i + 2 < n; i = nextTagOpen(text, i + 1)) {
        if (text[i + 1] == u'!') return false;
        const bool endTag = text[i + 1] == u'/';
        const qsizetype nameAt = i + (endTag ? 2 : 1);
        if (nameAt >= n || !isAsciiLetter(text[nameAt].unicode())) continue;
        const qsizetype close = startTagEnd(text, nameAt + 1);
        if (close >= n) return false;
        const QStringView tag = text.sliced(i, close + 1 - i);
        const ShortTagName name(text, nameAt, close);
        const string_view tagName = name.view();
        i = close;
        if (endTag) {
            if (keptLength && tagName == string_view(kept, keptLength) && --keptDepth == 0) keptLength = 0;
            continue;
        }
        const unsigned kind = textTagKind(tagName);  // (raw text names are those it does not read, with svg and math)
        if (tagName.substr(0, 3) == "svg" || tagName.substr(0, 4) == "math" || (kind & kTextTagUnread)) return false;
        if (keptLength) {
            if (tagName == string_view(kept, keptLength)) ++keptDepth;
            // A note's tag in there is taken by noteSpots, not by the edits.
            if (tagName == "a" || tagName == "li") return false;
            continue;
        }
        if ((kind & kTextTagWhole) && !(kind & kTextTagVoid)) {
            std::memcpy(kept, name.chars, name.length);
            keptLength = name.length;
            keptDepth = 1;
            continue;
        }
        // The tags noteSpots reads: "<a " and "<li" followed by a space or its end.
        const bool anchor = tagName == "a" && isSpace(tag[2].unicode());
        const bool item = tagName == "li" && (isSpace(tag[3].unicode()) || tag[3] == u'>');
        if (!anchor && !item) continue;
        const NoteTag note = noteTagOf(tag, item);
        const NoteRole role = note.role;
        if (role == NoteRole::None) continue;
        for (const bool href : {true, false}) {
            if (!(href ? note.hasHref : note.hasId)) continue;
            const QStringView value = href ? note.href : note.id;
            const QStringView prefix = notePrefix(role, href);
            const qsizetype number = valueNumber(prefix, value);
            if (number < 0) continue;
            const qsizetype at = value.data() - text.data() + prefix.size();
            out.push_back({tag, href ? NoteValue::Href : NoteValue::Id, value, at, at + value.size() - prefix.size(), number});
        }
        if (role == NoteRole::Reference) {
            const qsizetype next = nextTagOpen(text, close + 1);
            if (next > close + 1 && text.sliced(next).startsWith(QLatin1StringView("</a>"), Qt::CaseInsensitive)) {
                const QStringView digits = text.sliced(close + 1, next - close - 1);
                const qsizetype number = noteNumber(digits);
                if (number >= 0) out.push_back({tag, NoteValue::Text, digits, close + 1, next, number});
            }
        }
    }
    return keptLength == 0;
}

// The runs of digits in which two texts differ, and nothing else: [old begin, old end, new
// begin, new end] each; false when they differ otherwise (found at the first such place).
bool digitRunsApart(QStringView a, QStringView b, std::vector<std::array<qsizetype, 4>>& runs) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    const qsizetype m = a.size(), n = b.size();
    while (true) {
        const qsizetype left = std::min(m - i, n - j);
        const qsizetype same = segmentUnitsAlike(a.data() + i, b.data() + j, left);
        i += same;
        j += same;
        if (i == m && j == n) return true;
        // Both in a run of digits: from its start (the digits before are alike) to its end.
        qsizetype i0 = i, j0 = j;
        while (i0 > 0 && digit(a[i0 - 1])) --i0, --j0;
        if (!(i < m && digit(a[i])) && !(j < n && digit(b[j]))) return false;
        qsizetype i1 = i, j1 = j;
        while (i1 < m && digit(a[i1])) ++i1;
        while (j1 < n && digit(b[j1])) ++j1;
        if (i1 == i0 || j1 == j0) return false;
        runs.push_back({i0, i1, j0, j1});
        i = i1;
        j = j1;
    }
}

// The edits that make a node's old text into its new one when the two differ in note numbers
// alone (each run of digits that differs is a note's number in the old text, and one in the
// new): one per changed number, made for the renumbering to take, with no path to their nodes.
// False, and no edits, otherwise. The old text's numbers are kept in places when given.
bool editsByNumber(QStringView oldText, QStringView newText, std::vector<VTBodyNodeEdit>& edits,
                   NumberedPlaces* places, const KeptNotePlaces* kept, std::shared_ptr<const KeptNotePlaces>* made) {
    // Asked of every pair of a note list's items: one list of runs serves them all.
    thread_local std::vector<std::array<qsizetype, 4>> runs;
    runs.clear();
    if (!digitRunsApart(oldText, newText, runs) || runs.empty()) return false;
    // Each where a note's number is written (other numbers changed, a link's target say, are
    // told apart here, before the text is read).
    // (Compared unit by unit: asked of every run of every pair.)
    const auto endsWith = [&](qsizetype end, std::u16string_view tail) {
        return end >= qsizetype(tail.size()) && std::equal(tail.begin(), tail.end(), oldText.utf16() + end - tail.size());
    };
    for (const auto& run : runs) {
        const qsizetype at = run[0];
        const bool value = endsWith(at, u":") && (endsWith(at, u"#fn:") || endsWith(at, u"fnref:") ||
                                                  endsWith(at, u"\"fn:") || endsWith(at, u"'fn:") ||
                                                  endsWith(at, u"=fn:"));
        const bool text = at > 0 && oldText[at - 1] == u'>' && run[1] + 1 < oldText.size() && oldText[run[1]] == u'<' &&
                          oldText[run[1] + 1] == u'/';
        if (!value && !text) return false;
    }
    std::vector<NumberedPlace> was;
    if (kept) {
        // Kept only of texts whose reading held: that reading, here.
        was.reserve(kept->places.size());
        for (const KeptNotePlace& k : kept->places)
            was.push_back({oldText.sliced(k.tag, k.tagLength), k.value, oldText.sliced(k.written, k.writtenLength),
                           k.begin, k.end, k.number});
        ++keptNotePlacesChecked.used;
        if (checkKeptNotePlaces) {
            std::vector<NumberedPlace> afresh;
            const bool read = numberedPlaces(oldText, afresh);
            const auto same = [](const NumberedPlace& x, const NumberedPlace& y) {
                return x.tag.data() == y.tag.data() && x.tag.size() == y.tag.size() && x.value == y.value &&
                       x.written.data() == y.written.data() && x.written.size() == y.written.size() &&
                       x.begin == y.begin && x.end == y.end && x.number == y.number;
            };
            keptNotePlacesChecked.differing +=
                !read || !std::equal(was.begin(), was.end(), afresh.begin(), afresh.end(), same);
        }
    } else {
        was.reserve(runs.size() + 4);
        if (!numberedPlaces(oldText, was)) return false;
    }
    // Each run's place in the reading, found once, and its new number.
    const auto placeOf = [&](const std::array<qsizetype, 4>& run) {
        return std::find_if(was.begin(), was.end(), [&](const NumberedPlace& p) { return p.begin == run[0]; });
    };
    if (places) {
        // One edit for all the node's changed numbers (their places in the reading kept in
        // places), costing what their edits one by one would.
        // Most nodes of a save that numbers the notes anew have every number moved by one step:
        // the step stands for the list (the renumbering takes all of them or none).
        // (Listed in a room kept from node to node: a node whose numbers all moved keeps none.)
        thread_local std::vector<std::pair<qsizetype, qsizetype>> numbers;
        numbers.clear();
        qsizetype shift = 0, cost = 0;
        bool shifted = runs.size() == was.size();
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const auto& run = runs[k];
            const auto x = placeOf(run);
            if (x == was.end() || x->end != run[1]) return false;
            const qsizetype now = noteNumber(newText.sliced(run[2], run[3] - run[2]));
            if (now < 0) return false;  // (a number as the page reads it)
            if (k == 0) shift = now - x->number;
            else if (now - x->number != shift) shifted = false;
            cost += x->value == NoteValue::Text ? 16 + 64 : x->value == NoteValue::Href ? 16 + 10 : 16 + 8;
            numbers.push_back({x - was.begin(), now});
        }
        VTBodyNodeEdit& e = edits.emplace_back();
        e.kind = VTBodyNodeEdit::Text;
        e.byNumber = true;
        e.oldNode = oldText;
        e.numbersCost = cost;
        if (shifted && shift != 0) e.numbersShift = shift;
        else e.numbers.assign(numbers.begin(), numbers.end());
        if (made) {
            // The new text's places: the old ones moved by the runs before them, with the
            // numbers changed (the texts differ in those runs alone, so they read alike).
            auto now = std::make_shared<KeptNotePlaces>();
            now->places.reserve(was.size());
            const auto moved = [&](qsizetype x) {
                qsizetype by = 0;
                for (const auto& run : runs) {
                    if (run[1] > x) break;
                    by += (run[3] - run[2]) - (run[1] - run[0]);
                }
                return x + by;
            };
            for (const NumberedPlace& w : was) {
                const qsizetype tag = w.tag.data() - oldText.data(), written = w.written.data() - oldText.data();
                const qsizetype tagAt = moved(tag), writtenAt = moved(written);
                now->places.push_back({tagAt, moved(tag + w.tag.size()) - tagAt, w.value, writtenAt,
                                       moved(written + w.written.size()) - writtenAt, moved(w.begin), moved(w.end),
                                       w.number});
            }
            for (const auto& [index, number] : numbers) now->places[std::size_t(index)].number = number;
            *made = std::move(now);
        }
        places->insert(oldText.data(), {oldText.size(), std::move(was)});
        return true;
    }
    const std::size_t base = edits.size();
    for (const auto& run : runs) {
        const auto x = placeOf(run);
        const qsizetype now = x == was.end() || x->end != run[1] ? -1 : noteNumber(newText.sliced(run[2], run[3] - run[2]));
        if (now < 0) {  // (or not a number as the page reads it)
            edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end());
            return false;
        }
        // No new value is written out: only the renumbering takes these edits (and the patch
        // is made again from the trees when it does not), which reads the numbers.
        VTBodyNodeEdit& e = edits.emplace_back();
        e.byNumber = true;
        e.numberWas = x->number;
        e.numberNow = now;
        if (x->value == NoteValue::Text) {
            e.kind = VTBodyNodeEdit::Text;
            e.oldNode = x->written;
            e.onlyChildOf = x->tag;
        } else {
            e.kind = VTBodyNodeEdit::Attributes;
            e.oldNode = x->tag;
            e.values << (x->value == NoteValue::Href ? QStringLiteral("href") : QStringLiteral("id")) << QString();
        }
    }
    return true;
}

// Attribute values changed alike (a link definition used all over): an attribute's name, its
// old value and its new one, as written.
struct ValueChange {
    ValueChange(QString n, QString f, QString t) : name(std::move(n)), from(std::move(f)), to(std::move(t)), finder(from) {}
    QString name, from, to;
    QStringMatcher finder;  // of from, made once: every piece of a page is searched for it
};

// The old text with the values changes name changed (in the start tags outside comments, raw
// text and elements compared whole), into built, and an edit per element so changed added to
// made; false (some of them added maybe) when the text holds what a look at its text alone cannot vouch for: a comment or raw
// text (whose tags are no nodes), foreign content, a tag left open, or a value to change in an
// element compared whole or inside one (whose change is not one of the values').
bool builtWithValues(QStringView text, const std::vector<ValueChange>& changes, QString& built,
                     std::vector<VTBodyNodeEdit>& made, std::vector<qsizetype>& builtStarts) {
    const qsizetype n = text.size();
    char kept[16];
    std::size_t keptLength = 0;
    int keptDepth = 0;
    qsizetype copied = 0;
    built.clear();
    built.reserve(n + 64);
    // Where the old values stand in the text, each found once: a tag may hold one only where one
    // starts inside it.
    bool anyValue = false;
    std::vector<std::vector<qsizetype>> places(changes.size());
    std::vector<std::size_t> nextPlace(changes.size(), 0);
    for (std::size_t c = 0; c < changes.size(); ++c) {
        if (changes[c].from.isEmpty()) {
            anyValue = true;
            continue;
        }
        for (qsizetype at = changes[c].finder.indexIn(text); at >= 0; at = changes[c].finder.indexIn(text, at + 1))
            places[c].push_back(at);
    }
    for (qsizetype i = text.indexOf(u'<'); i >= 0 && i + 2 < n; i = text.indexOf(u'<', i + 1)) {
        if (text[i + 1] == u'!' || text[i + 1] == u'?') return false;
        const bool endTag = text[i + 1] == u'/';
        const qsizetype nameAt = i + (endTag ? 2 : 1);
        if (nameAt >= n || !isAsciiLetter(text[nameAt].unicode())) continue;
        const qsizetype close = startTagEnd(text, nameAt + 1);
        if (close >= n) return false;
        const qsizetype start = i;
        const QStringView tag = text.sliced(i, close + 1 - i);
        const ShortTagName name(text, nameAt, close);
        const string_view tagName = name.view();
        i = close;
        if (endTag) {
            if (keptLength && tagName == string_view(kept, keptLength) && --keptDepth == 0) keptLength = 0;
            continue;
        }
        const unsigned kind = textTagKind(tagName);  // (raw text names are those it does not read, with svg and math)
        if (tagName.substr(0, 3) == "svg" || tagName.substr(0, 4) == "math" || (kind & kTextTagUnread)) return false;
        // Most tags hold none of the old values.
        bool mayHold = anyValue;
        for (std::size_t c = 0; c < changes.size() && !mayHold; ++c) {
            const std::vector<qsizetype>& at = places[c];
            std::size_t& k = nextPlace[c];
            while (k < at.size() && at[k] < start) ++k;
            mayHold = k < at.size() && at[k] + changes[c].from.size() <= close + 1;
        }
        const bool whole = keptLength ||
                           ((kind & kTextTagWhole) && !(kind & kTextTagVoid));
        if (keptLength && tagName == string_view(kept, keptLength)) ++keptDepth;
        if (!keptLength && whole) {
            std::memcpy(kept, name.chars, name.length);
            keptLength = name.length;
            keptDepth = 1;
        }
        if (!mayHold) continue;
        VTBodyNodeEdit& e = made.emplace_back();
        const qsizetype builtStart = built.size() + (start - copied);
        for (const TagAttribute& a : tagAttributes(tag)) {
            const auto c = std::find_if(changes.begin(), changes.end(),
                                        [&](const ValueChange& x) { return x.name == a.name && x.from == a.value; });
            if (c == changes.end()) continue;
            if (whole) return false;
            const qsizetype at = a.value.data() - text.data();
            built += text.sliced(copied, at - copied);
            built += c->to;
            copied = at + a.value.size();
            e.values << c->name << c->to;
        }
        if (e.values.isEmpty()) {
            made.pop_back();
            continue;
        }
        e.kind = VTBodyNodeEdit::Attributes;
        e.byValue = true;
        e.oldNode = tag;
        builtStarts.push_back(builtStart);
    }
    if (keptLength) return false;
    built += text.sliced(copied);
    return true;
}

// The edits that make a node's old text into its new one when the two differ in attribute
// values alone, each changed as one of changes says (the values in which the start tag at the
// first place that none explains differs are added to them, a few at most): one per element
// changed, made for the shared value changes to take, with no path to their nodes. False, and
// no edits, otherwise.
bool editsByValue(QStringView oldText, QStringView newText, std::vector<ValueChange>& changes,
                  std::vector<VTBodyNodeEdit>& edits) {
    constexpr std::size_t kMostChanges = 4;
    const std::size_t known = changes.size(), base = edits.size();
    const auto dropMade = [&] { edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end()); };
    const auto fail = [&] {
        changes.erase(changes.begin() + std::ptrdiff_t(known), changes.end());
        dropMade();
        return false;
    };
    QString built;
    while (true) {
        // Made where they go: a definition used all over changes an element in most pieces.
        dropMade();
        std::vector<qsizetype> builtStarts;
        if (!builtWithValues(oldText, changes, built, edits, builtStarts)) return fail();
        if (built == newText) {
            if (edits.size() == base) return fail();
            return true;
        }
        if (changes.size() >= kMostChanges) return fail();
        // The start tag where the built text and the new one part, alike in both up to there,
        // and not one the changes touched already (its values are old ones in the built text).
        const qsizetype left = std::min(built.size(), newText.size());
        const qsizetype apart = segmentUnitsAlike(built.constData(), newText.data(), left);
        const qsizetype open = QStringView(built).first(apart).lastIndexOf(u'<');
        if (open < 0 || open + 2 > left || !isAsciiLetter(built[open + 1].unicode())) return fail();
        const qsizetype builtClose = startTagEnd(built, open + 2), newClose = startTagEnd(newText, open + 2);
        if (builtClose >= built.size() || newClose >= newText.size() || apart > builtClose) return fail();
        const QStringView builtTag = QStringView(built).sliced(open, builtClose + 1 - open);
        if (std::find(builtStarts.begin(), builtStarts.end(), open) != builtStarts.end()) return fail();
        const std::vector<TagAttribute> was = tagAttributes(builtTag), now = tagAttributes(newText.sliced(open, newClose + 1 - open));
        if (was.size() != now.size()) return fail();
        const std::size_t before = changes.size();
        for (std::size_t k = 0; k < was.size(); ++k) {
            if (was[k].name != now[k].name) return fail();
            if (was[k].value == now[k].value) continue;
            if (!plainText(was[k].value) || !plainText(now[k].value) || !settableName(now[k].name)) return fail();
            for (const ValueChange& c : changes)
                if (c.name == was[k].name && c.from == was[k].value) return fail();
            changes.push_back({was[k].name, was[k].value.toString(), now[k].value.toString()});
        }
        if (changes.size() == before || changes.size() > kMostChanges) return fail();
    }
}

// The edits without what a single change now carries: edit i goes when dropText[i] (an empty
// dropText drops none whole), and its values listed in dropValues[i] go (the edit too when none
// is left).
void keepEditsWithout(VTBodyPatch& patch, const std::vector<bool>& dropText,
                      const std::vector<std::vector<qsizetype>>& dropValues) {
    std::vector<VTBodyNodeEdit> kept;
    kept.reserve(patch.edits.size());
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        VTBodyNodeEdit& e = patch.edits[i];
        if (!dropText.empty() && dropText[i]) continue;
        if (!dropValues[i].empty()) {
            QStringList values;
            for (qsizetype v = 0; v + 1 < e.values.size(); v += 2)
                if (std::find(dropValues[i].begin(), dropValues[i].end(), v) == dropValues[i].end())
                    values << e.values[v] << e.values[v + 1];
            if (values.isEmpty()) continue;
            e.values = values;
        }
        kept.push_back(std::move(e));
    }
    patch.edits = std::move(kept);
}

// The edits that number notes anew by one step taken out into patch.renumber, when there are
// many and they are all the notes from some number on in the nodes they touch.
void renumberNotes(VTBodyPatch& patch, const NumberedPlaces& known) {
    constexpr qsizetype kFewest = 16;  // fewer go as edits: the renumbering costs the page a search
    struct Candidate {
        std::size_t edit;
        qsizetype value;  // the pair's index in the edit's values; -1 for the text
        qsizetype from, to;
        const NumberedPlace* place = nullptr;  // of an edit for all a node's numbers
    };
    std::vector<Candidate> found;
    found.reserve(patch.edits.size() * 2);
    // The edits of nodes whose numbers all moved by one step, with those numbers: each stands
    // for a change of every number it holds, by its step.
    struct Shifted {
        std::size_t edit;
        const std::vector<NumberedPlace>* places;
    };
    std::vector<Shifted> shifted;
    qsizetype shiftedNumbers = 0;
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        const VTBodyNodeEdit& e = patch.edits[i];
        if (e.oldTop.isEmpty() || e.oldNode.isEmpty()) continue;
        if (e.byNumber && e.numbersShift) {
            const auto read = known.constFind(e.oldNode.data());
            if (read == known.cend() || read->first != e.oldNode.size()) continue;
            shifted.push_back({i, &read->second});
            shiftedNumbers += qsizetype(read->second.size());
        } else if (e.byNumber && !e.numbers.empty()) {
            const auto read = known.constFind(e.oldNode.data());
            if (read == known.cend() || read->first != e.oldNode.size()) continue;
            for (const auto& [place, now] : e.numbers) {
                const NumberedPlace& p = read->second[std::size_t(place)];
                found.push_back({i, -1, p.number, now, &p});
            }
        } else if (e.byNumber) {
            found.push_back({i, e.kind == VTBodyNodeEdit::Text ? -1 : 0, e.numberWas, e.numberNow});
        } else if (e.kind == VTBodyNodeEdit::Attributes) {
            // Most changed values are no note's (a link's target): told so without the list of
            // the tag's attributes.
            const std::string name = lowerTagName(e.oldNode);
            if ((name != "a" && name != "li") || noteTagOf(e.oldNode, name == "li").role == NoteRole::None) continue;
            const std::vector<TagAttribute> was = tagAttributes(e.oldNode);
            const NoteRole role = noteRole(e.oldNode, was);
            if (role == NoteRole::None) continue;
            for (qsizetype v = 0; v + 1 < e.values.size(); v += 2) {
                const QStringView prefix = notePrefix(role, e.values[v]);
                const auto old = std::find_if(was.begin(), was.end(), [&](const TagAttribute& a) { return a.name == e.values[v]; });
                if (prefix.isEmpty() || old == was.end()) continue;
                const qsizetype from = valueNumber(prefix, old->value), to = valueNumber(prefix, e.values[v + 1]);
                if (from >= 0 && to >= 0 && to != from) found.push_back({i, v, from, to});
            }
        } else if (e.kind == VTBodyNodeEdit::Text && !e.onlyChildOf.isEmpty() &&
                   noteRole(e.onlyChildOf, tagAttributes(e.onlyChildOf)) == NoteRole::Reference) {
            const qsizetype from = noteNumber(e.oldNode), to = noteNumber(e.value);
            if (from >= 0 && to >= 0 && to != from) found.push_back({i, -1, from, to});
        }
    }
    if (qsizetype(found.size()) + shiftedNumbers < kFewest) return;
    // The step most of them take.
    QHash<qsizetype, qsizetype> steps;
    for (const Candidate& c : found) ++steps[c.to - c.from];
    for (const Shifted& n : shifted) steps[patch.edits[n.edit].numbersShift] += qsizetype(n.places->size());
    qsizetype by = 0, most = 0;
    for (auto s = steps.cbegin(); s != steps.cend(); ++s)
        if (s.value() > most || (s.value() == most && s.key() < by)) by = s.key(), most = s.value();
    if (most < kFewest) return;
    qsizetype from = -1;
    for (const Candidate& c : found)
        if (c.to - c.from == by && (from < 0 || c.from < from)) from = c.from;
    // The shifted nodes the renumbering takes whole, by where their text starts.
    std::vector<std::pair<const QChar*, qsizetype>> takenWhole;
    qsizetype takenWholeNumbers = 0;
    for (const Shifted& n : shifted) {
        if (patch.edits[n.edit].numbersShift != by) continue;
        takenWhole.push_back({patch.edits[n.edit].oldNode.data(), patch.edits[n.edit].oldNode.size()});
        takenWholeNumbers += qsizetype(n.places->size());
        for (const NumberedPlace& p : *n.places)
            if (from < 0 || p.number < from) from = p.number;
    }
    if (!std::is_sorted(takenWhole.begin(), takenWhole.end())) std::sort(takenWhole.begin(), takenWhole.end());
    // Every numbered value from there on in the nodes touched must be one of those changes.
    std::vector<NoteSpot> explained;
    explained.reserve(found.size());
    std::vector<std::pair<qsizetype, QStringView>> tops;  // by index, the first of each
    for (const Candidate& c : found) {
        if (c.to - c.from != by) continue;
        const VTBodyNodeEdit& e = patch.edits[c.edit];
        if (c.place)
            explained.push_back({c.place->tag.data(), c.place->value});
        else
            explained.push_back({e.kind == VTBodyNodeEdit::Text ? e.onlyChildOf.data() : e.oldNode.data(),
                                 c.value < 0 ? NoteValue::Text : noteValueNamed(e.values[c.value])});
        tops.push_back({e.top, e.oldTop});
    }
    for (const Shifted& n : shifted) {
        const VTBodyNodeEdit& e = patch.edits[n.edit];
        if (e.numbersShift == by) tops.push_back({e.top, e.oldTop});
    }
    const auto byIndex = [](const auto& x, const auto& y) { return x.first < y.first; };
    if (!std::is_sorted(tops.begin(), tops.end(), byIndex)) std::stable_sort(tops.begin(), tops.end(), byIndex);
    tops.erase(std::unique(tops.begin(), tops.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
               tops.end());
    std::sort(explained.begin(), explained.end());
    explained.erase(std::unique(explained.begin(), explained.end()), explained.end());
    std::vector<NoteSpot> spots;
    spots.reserve(explained.size() + std::size_t(takenWholeNumbers));
    // Whether each spot is known to be explained already (read from a node taken whole).
    std::vector<bool> sure;
    sure.reserve(spots.capacity());
    qsizetype check = 0;
    const auto takeRead = [&](QStringView node, const std::vector<NumberedPlace>& places) {
        const bool whole = std::binary_search(takenWhole.begin(), takenWhole.end(), std::pair(node.data(), node.size()));
        sure.resize(spots.size(), false);
        for (const NumberedPlace& p : places) {
            if (p.number < from) continue;
            spots.push_back({p.tag.data(), p.value});
            sure.push_back(whole);
            check = (check + qsizetype(spots.size()) % kNoteCheckModulus * p.number) % kNoteCheckModulus;
        }
    };
    // The nodes inside a top whose numbers were read already (the items of a footnote list), by
    // their top.
    QHash<const QChar*, std::vector<QStringView>> readInside;
    for (const VTBodyNodeEdit& e : patch.edits) {
        if (!e.byNumber || (e.numbers.empty() && !e.numbersShift) || e.oldTop.data() == e.oldNode.data()) continue;
        const auto read = known.constFind(e.oldNode.data());
        if (read != known.cend() && read->first == e.oldNode.size()) readInside[e.oldTop.data()].push_back(e.oldNode);
    }
    for (const auto& [index, text] : tops) {
        // A node whose numbers were read already is not read again.
        const auto read = known.constFind(text.data());
        if (read != known.cend() && read->first == text.size()) {
            takeRead(text, read->second);
            continue;
        }
        // Nor are the nodes inside it so read: the text around them is read alone, in order (as
        // the whole, unless a tag seems to run on past it: then the whole is read).
        auto inside = readInside.find(text.data());
        if (inside != readInside.end()) {
            std::vector<QStringView>& nodes = inside.value();
            std::sort(nodes.begin(), nodes.end(), [](QStringView x, QStringView y) { return x.data() < y.data(); });
            const std::size_t spotsBefore = spots.size();
            const qsizetype checkBefore = check;
            const QChar* at = text.data();
            bool whole = true;
            for (const QStringView node : nodes) {
                if (node.data() < at || node.data() + node.size() > text.data() + text.size()) continue;
                if (!noteSpots(QStringView(at, node.data()), from, spots, check)) {
                    whole = false;
                    break;
                }
                takeRead(node, known.constFind(node.data())->second);
                at = node.data() + node.size();
            }
            if (whole && noteSpots(QStringView(at, text.data() + text.size()), from, spots, check)) continue;
            spots.resize(spotsBefore);
            check = checkBefore;
        }
        if (!noteSpots(text, from, spots, check)) return;
    }
    sure.resize(spots.size(), false);
    // The page's sums stay exact below 2^53.
    if (spots.size() != explained.size() + std::size_t(takenWholeNumbers) || spots.size() > 1000000) return;
    // The numbers of the nodes taken whole, looked up only when a spot is not among the others.
    std::vector<NoteSpot> wholeSpots;
    for (std::size_t k = 0; k < spots.size(); ++k) {
        if (sure[k] || std::binary_search(explained.begin(), explained.end(), spots[k])) continue;
        if (wholeSpots.empty() && takenWholeNumbers) {
            for (const Shifted& n : shifted)
                if (patch.edits[n.edit].numbersShift == by)
                    for (const NumberedPlace& p : *n.places) wholeSpots.push_back({p.tag.data(), p.value});
            std::sort(wholeSpots.begin(), wholeSpots.end());
        }
        if (!std::binary_search(wholeSpots.begin(), wholeSpots.end(), spots[k])) return;
    }
    // Those changes leave the edits.
    std::vector<bool> dropText(patch.edits.size(), false);
    std::vector<std::vector<qsizetype>> dropValues(patch.edits.size());
    std::vector<qsizetype> taken(patch.edits.size(), 0);  // of a node's numbers
    for (const Candidate& c : found) {
        if (c.to - c.from != by) continue;
        if (c.place) {
            // The node's edit goes when the renumbering takes all its numbers.
            if (++taken[c.edit] == qsizetype(patch.edits[c.edit].numbers.size())) dropText[c.edit] = true;
        } else if (c.value < 0) {
            dropText[c.edit] = true;
        } else {
            dropValues[c.edit].push_back(c.value);
        }
    }
    for (const Shifted& n : shifted)
        if (patch.edits[n.edit].numbersShift == by) dropText[n.edit] = true;
    keepEditsWithout(patch, dropText, dropValues);
    patch.renumber.from = from;
    patch.renumber.by = by;
    patch.renumber.spots = qsizetype(spots.size());
    patch.renumber.check = check;
    patch.renumber.tops.clear();
    for (const auto& [index, text] : tops) patch.renumber.tops.push_back(index);
}


// Attribute values changed alike in many edits taken out into patch.values, when they are all
// the elements with that value in the nodes the edits touch.
void shareValueChanges(VTBodyPatch& patch) {
    constexpr qsizetype kFewest = 16;  // fewer go as edits
    struct Pair {
        std::size_t edit;
        qsizetype value;
    };
    std::map<std::tuple<QString, QString, QString>, std::vector<Pair>> groups;
    for (std::size_t i = 0; i < patch.edits.size(); ++i) {
        const VTBodyNodeEdit& e = patch.edits[i];
        if (e.kind != VTBodyNodeEdit::Attributes || e.oldTop.isEmpty() || e.oldNode.isEmpty()) continue;
        const std::vector<TagAttribute> was = tagAttributes(e.oldNode);
        for (qsizetype v = 0; v + 1 < e.values.size(); v += 2) {
            const auto old = std::find_if(was.begin(), was.end(), [&](const TagAttribute& a) { return a.name == e.values[v]; });
            if (old == was.end() || !plainText(old->value)) continue;
            groups[{e.values[v], old->value.toString(), e.values[v + 1]}].push_back({i, v});
        }
    }
    std::vector<std::vector<qsizetype>> dropValues(patch.edits.size());
    bool dropped = false;
    for (const auto& [key, pairs] : groups) {
        if (qsizetype(pairs.size()) < kFewest) continue;
        const auto& [name, from, to] = key;
        // A node whose edit for this change was made from its text alone has an edit for every
        // element there with the old value (builtWithValues changes them all, or none): only
        // the others are searched for one.
        const auto vouched = [](const VTBodyNodeEdit& e) { return e.byValue; };
        // Sorted vectors, not trees: a definition used all over makes thousands of pairs.
        std::vector<const QChar*> explained;
        struct Top {
            qsizetype index;
            QStringView text;
            bool vouched;
        };
        std::vector<Top> tops;  // by index, the first of each
        explained.reserve(pairs.size());
        tops.reserve(pairs.size());
        for (const Pair& p : pairs) {
            const VTBodyNodeEdit& e = patch.edits[p.edit];
            explained.push_back(e.oldNode.data());
            tops.push_back({e.top, e.oldTop, vouched(e)});
        }
        std::sort(explained.begin(), explained.end());
        if (std::adjacent_find(explained.begin(), explained.end()) != explained.end()) continue;
        const auto byIndex = [](const Top& x, const Top& y) { return x.index < y.index; };
        if (!std::is_sorted(tops.begin(), tops.end(), byIndex)) std::stable_sort(tops.begin(), tops.end(), byIndex);
        // One of each, vouched for when all its edits are; those count their edits as found.
        std::size_t found = 0, kept = 0;
        for (std::size_t k = 0; k < tops.size(); ++k) {
            if (kept > 0 && tops[kept - 1].index == tops[k].index) {
                tops[kept - 1].vouched = tops[kept - 1].vouched && tops[k].vouched;
                continue;
            }
            tops[kept++] = tops[k];
        }
        tops.resize(kept);
        for (const Pair& p : pairs) {
            const VTBodyNodeEdit& e = patch.edits[p.edit];
            const auto top = std::lower_bound(tops.begin(), tops.end(), Top{e.top, {}, false}, byIndex);
            found += top->vouched;
        }
        // Every element with that value in those nodes must be one of the edits'.
        bool all = true;
        std::vector<qsizetype> places;  // of the old value in a top's text, in order
        const QStringMatcher finder(from);
        for (const auto& [index, text, vouchedFor] : tops) {
            if (vouchedFor) continue;
            // (A value is a stretch of its tag: a tag without that text has no such value.) The
            // text is searched once for it, not each of its tags.
            places.clear();
            if (!from.isEmpty())
                for (qsizetype at = finder.indexIn(text); at >= 0; at = finder.indexIn(text, at + 1)) places.push_back(at);
            std::size_t next = 0;
            // The bindings are captured by name: clang before 16 captures no structured binding.
            const bool scanned = eachStartTag(text, [&, &name = name, &from = from, &text = text](QStringView tag) {
                if (!from.isEmpty()) {
                    const qsizetype start = tag.data() - text.data();
                    while (next < places.size() && places[next] < start) ++next;
                    if (next == places.size() || places[next] + from.size() > start + tag.size()) return;
                }
                const std::vector<TagAttribute> attributes = tagAttributes(tag);
                const auto a = std::find_if(attributes.begin(), attributes.end(), [&](const TagAttribute& x) { return x.name == name; });
                if (a == attributes.end() || a->value != from) return;
                if (std::binary_search(explained.begin(), explained.end(), tag.data())) ++found;
                else all = false;
            });
            if (!scanned) all = false;
            if (!all) break;
        }
        if (!all || found != explained.size()) continue;
        VTBodyValueChange change;
        change.name = name;
        change.from = from;
        change.to = to;
        change.count = qsizetype(found);
        for (const Top& t : tops) change.tops.push_back(t.index);
        patch.values.push_back(std::move(change));
        for (const Pair& p : pairs) dropValues[p.edit].push_back(p.value);
        dropped = true;
    }
    if (!dropped) return;
    keepEditsWithout(patch, {}, dropValues);
}

}  // namespace

qsizetype VTBodyNodeEdit::cost() const {
    if (!numbers.empty() || numbersShift) return numbersCost;
    // Changed text is laid out again; a changed value seldom changes the layout.
    qsizetype c = 16 + qsizetype(steps.size()) * 3 + value.size() + (kind == Text || kind == TextMarkup ? 64 : 0);
    for (const QString& v : values) c += v.size() + 3;
    return c;
}

namespace {

// A piece's tree, and whether it names the diagram renderer; the largest pieces' are kept.
KeptOfLargePieces<PieceTree>& keptPieceTrees() {
    static KeptOfLargePieces<PieceTree> kept;
    return kept;
}

std::shared_ptr<const PieceTree> keptPieceTree(QStringView piece) {
    return keptPieceTrees().of(piece, [&] {
        auto tree = std::make_shared<PieceTree>(pieceTree(piece));
        tree->diagram = mentionsMermaid(piece);
        return std::shared_ptr<const PieceTree>(std::move(tree));
    });
}

// The note numbers' places of the pieces a save matched by their numbers, read in their new
// text, for the next save: whose old body is that new one but for the change markers, so that
// most pieces it matches by number again are found among them, at the same place or moved by
// what the body's size changed by. A piece is known by its text, compared whole.
class KeptPiecesNotePlaces {
public:
    struct Entry {
        qsizetype start, length;  // in the body
        qsizetype text;           // where its text is kept
        std::shared_ptr<const KeptNotePlaces> places;
    };
    // The places of the next body's pieces, gathered while a patch is made and then kept.
    struct Next {
        qsizetype size = 0;
        QString text;
        std::vector<Entry> entries;
        void add(qsizetype start, QStringView piece, std::shared_ptr<const KeptNotePlaces> places) {
            entries.push_back({start, piece.size(), text.size(), std::move(places)});
            text += piece;
        }
    };

    std::shared_ptr<const KeptNotePlaces> of(QStringView body, qsizetype start, QStringView piece) const {
        if (m_entries.empty()) return nullptr;
        const qsizetype moved = start + m_size - body.size();
        for (const qsizetype at : {start, moved}) {
            const auto e = std::lower_bound(m_entries.begin(), m_entries.end(), at,
                                            [](const Entry& x, qsizetype y) { return x.start < y; });
            if (e != m_entries.end() && e->start == at && e->length == piece.size() &&
                QStringView(m_text).sliced(e->text, e->length) == piece)
                return e->places;
            if (moved == start) break;
        }
        return nullptr;
    }
    void keep(Next&& next) {
        m_size = next.size;
        m_text = std::move(next.text);
        m_entries = std::move(next.entries);
        const auto byStart = [](const Entry& x, const Entry& y) { return x.start < y.start; };
        if (!std::is_sorted(m_entries.begin(), m_entries.end(), byStart))
            std::sort(m_entries.begin(), m_entries.end(), byStart);
    }
    void clear() { keep({}); }

private:
    qsizetype m_size = 0;
    QString m_text;
    std::vector<Entry> m_entries;
};

KeptPiecesNotePlaces& keptPiecesNotePlaces() {
    static KeptPiecesNotePlaces kept;
    return kept;
}

// Pieces from this size on that differ in more than note numbers are matched on nodes read
// from their text (piecesMatchedFromText), not on their trees.
constexpr qsizetype kMatchedFromTextFrom = 2048;

// byNumber: pieces and elements that differ in note numbers alone are matched from their text,
// without their trees (most of a save that numbers every note anew); the renumbering must then
// take all the edits so made. byValue: pieces that differ in attribute values changed alike
// alone likewise (a link definition used all over changed), for the shared value changes.
VTBodyPatch patchWithEdits(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                           const VTBodySegments& newSegments, const VTBodyPatch& patch, bool byNumber,
                           bool byValue, bool largeFromText = true) {
    VTBodyPatch out = patch;
    out.ranges.clear();
    out.edited = true;
    NumberedPlaces places;  // of the pieces matched by their note numbers
    std::vector<ValueChange> valueChanges;  // of the pieces matched by their values
    std::vector<VTBodyPatchRange> changed = patch.ranges;
    if (changed.empty() && (patch.remove || patch.add))
        changed.push_back({patch.from, patch.remove, patch.add, patch.textStart, patch.textLength});
    const qsizetype oldCount = oldSegments.count(), newCount = newSegments.count();
    std::vector<qsizetype> nodeStart(std::size_t(oldCount + 1), 0);
    for (qsizetype i = 0; i < oldCount; ++i)
        nodeStart[std::size_t(i + 1)] = nodeStart[std::size_t(i)] + oldSegments.nodes[std::size_t(i)];
    const auto oldPieceAtNode = [&](qsizetype node) -> qsizetype {
        const auto at = std::lower_bound(nodeStart.begin(), nodeStart.end(), node);
        return at != nodeStart.end() && *at == node ? qsizetype(at - nodeStart.begin()) : -1;
    };
    const auto newPieceAt = [&](qsizetype text) -> qsizetype {
        if (text == newBody.size()) return newCount;
        const auto at = std::lower_bound(newSegments.starts.begin(), newSegments.starts.end(), text);
        return at != newSegments.starts.end() && *at == text ? qsizetype(at - newSegments.starts.begin()) : -1;
    };
    const auto newStart = [&](qsizetype piece) {
        return piece < newCount ? newSegments.starts[std::size_t(piece)] : newBody.size();
    };
    KeptPiecesNotePlaces::Next next;
    next.size = newBody.size();
    for (const VTBodyPatchRange& r : changed) {
        const qsizetype o0 = oldPieceAtNode(r.from), o1 = oldPieceAtNode(r.from + r.remove);
        const qsizetype n0 = newPieceAt(r.textStart), n1 = newPieceAt(r.textStart + r.textLength);
        if (o0 < 0 || o1 < 0 || n0 < 0 || n1 < 0 || o1 < o0 || n1 < n0) {
            out.ranges.push_back(r);
            continue;
        }
        const qsizetype m = o1 - o0, n = n1 - n0;
        std::vector<std::shared_ptr<const PieceTree>> oldTrees, newTrees;
        oldTrees.resize(std::size_t(m));
        newTrees.resize(std::size_t(n));
        const auto treeOf = [](std::vector<std::shared_ptr<const PieceTree>>& trees, qsizetype k, QStringView piece) -> const PieceTree& {
            auto& slot = trees[std::size_t(k)];
            if (!slot) slot = keptPieceTree(piece);
            return *slot;
        };
        Alignment a = alignLists(
            m, n,
            [&](qsizetype i, qsizetype j) { return pieceOf(oldBody, oldSegments, o0 + i) == pieceOf(newBody, newSegments, n0 + j); },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                const QStringView oldPiece = pieceOf(oldBody, oldSegments, o0 + i);
                const QStringView newPiece = pieceOf(newBody, newSegments, n0 + j);
                const qsizetype node = nodeStart[std::size_t(o0 + i)];
                // A piece's tags all lie in its first node, an element when it starts with a tag.
                const bool element = oldPiece.size() > 1 && oldPiece[0] == u'<' && isAsciiLetter(oldPiece[1].unicode());
                const std::shared_ptr<const KeptNotePlaces> kept =
                    byNumber && element ? keptPiecesNotePlaces().of(oldBody, oldSegments.starts[std::size_t(o0 + i)], oldPiece)
                                        : nullptr;
                const std::size_t before = more.size();
                const auto numbered = [&] {
                    std::shared_ptr<const KeptNotePlaces> made;
                    if (!editsByNumber(oldPiece, newPiece, more, &places, kept.get(), &made)) return false;
                    if (made) next.add(newStart(n0 + j), newPiece, std::move(made));
                    return true;
                };
                // A piece kept from the save before was matched by its numbers there, so names no
                // diagram, nor does its new text when the two differ in note numbers alone (no
                // name is made of digits): the new text is not searched for one then.
                const bool numberedFirst = kept && numbered();
                const bool byText = numberedFirst || ((byNumber || byValue) && element && !mentionsMermaid(newPiece));
                if (byText && (numberedFirst || (byNumber && !kept && numbered()) ||
                               (byValue && editsByValue(oldPiece, newPiece, valueChanges, more)))) {
                    for (std::size_t e = before; e < more.size(); ++e) {
                        more[e].top = node;
                        more[e].oldTop = oldPiece;
                    }
                    return true;
                }
                if (byText && byNumber && largeFromText && oldPiece.size() >= kMatchedFromTextFrom) {
                    const int matched = piecesMatchedFromText(oldPiece, newPiece, node, &places, more);
                    if (matched >= 0) return matched > 0;
                }
                const PieceTree& was = treeOf(oldTrees, i, oldPiece);
                const PieceTree& now = treeOf(newTrees, j, newPiece);
                // A diagram is drawn from the markup the update carries.
                if (!was.ok || !now.ok || now.diagram || was.tops.size() != now.tops.size()) return false;
                const EditFinder finder(oldPiece, was, newPiece, now, byNumber, &places);
                for (std::size_t k = 0; k < was.tops.size(); ++k) {
                    const std::size_t before = more.size();
                    if (!finder.match(was.tops[k], now.tops[k], StepsTo{kNoSteps}, more)) return false;
                    const PieceNode& top = was.nodes[std::size_t(was.tops[k])];
                    for (std::size_t e = before; e < more.size(); ++e) {
                        more[e].top = node + qsizetype(k);
                        more[e].oldTop = oldPiece.sliced(top.begin, top.end - top.begin);
                    }
                }
                return true;
            },
            [&](qsizetype p, qsizetype s) { return newStart(n1 - s) - newStart(n0 + p); }, out.edits);
        if (a.first + a.after < m || a.first + a.after < n) {
            VTBodyPatchRange middle;
            middle.from = nodeStart[std::size_t(o0 + a.first)];
            middle.remove = nodeStart[std::size_t(o1 - a.after)] - middle.from;
            middle.add = nodesIn(newSegments, n0 + a.first, n1 - a.after);
            middle.textStart = newStart(n0 + a.first);
            middle.textLength = newStart(n1 - a.after) - middle.textStart;
            out.ranges.push_back(middle);
        }
    }
    if (byNumber) keptPiecesNotePlaces().keep(std::move(next));
    renumberNotes(out, places);
    if (byNumber && std::any_of(out.edits.begin(), out.edits.end(), [](const VTBodyNodeEdit& e) { return e.byNumber; }))
        return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, false, byValue, largeFromText);
    shareValueChanges(out);
    if (byValue && std::any_of(out.edits.begin(), out.edits.end(), [](const VTBodyNodeEdit& e) { return e.byValue; }))
        return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, byNumber, false, largeFromText);
    for (VTBodyNodeEdit& e : out.edits) e.oldTop = e.oldNode = e.onlyChildOf = QStringView();
    return out;
}

}  // namespace

void VTForgetKeptPieceTrees() {
    keptPieceTrees().clear();
    keptTextNodes().clear();
    keptPiecesNotePlaces().clear();
}

VTKeptNotePlacesCheck VTCheckKeptNotePlaces(bool check) {
    checkKeptNotePlaces = check;
    const VTKeptNotePlacesCheck out = keptNotePlacesChecked;
    keptNotePlacesChecked = {};
    return out;
}

bool VTPieceReadFromOldAsAfresh(QStringView oldPiece, QStringView newPiece) {
    const TextNodes afresh = readTextNodes(newPiece);
    const TextNodes fromOld = textNodesFromOld(oldPiece, readTextNodes(oldPiece), newPiece);
    const auto same = [](const TextNode& x, const TextNode& y) {
        return x.kind == y.kind && x.opaque == y.opaque && x.hasEnd == y.hasEnd && x.sameName(y) && x.after == y.after &&
               x.begin == y.begin && x.startEnd == y.startEnd && x.end == y.end && x.endTag == y.endTag;
    };
    return afresh.ok == fromOld.ok &&
           std::equal(afresh.nodes.begin(), afresh.nodes.end(), fromOld.nodes.begin(), fromOld.nodes.end(), same);
}

VTBodyPatch VTBodyPatchWithEdits(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                 const VTBodySegments& newSegments, const VTBodyPatch& patch, bool fromText) {
    if (!patch.valid || !oldSegments.safe || !newSegments.safe) return patch;
    return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, fromText, fromText);
}

VTBodyPatch VTBodyPatchWithEditsOnTrees(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                        const VTBodySegments& newSegments, const VTBodyPatch& patch) {
    if (!patch.valid || !oldSegments.safe || !newSegments.safe) return patch;
    return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, true, true, false);
}

QString VTBodyPatchText(QStringView newBody, const VTBodyPatch& patch) {
    if (!patch.edited && patch.ranges.size() <= 1) return newBody.mid(patch.textStart, patch.textLength).toString();
    QString joined;
    qsizetype length = 0;
    for (const VTBodyPatchRange& r : patch.ranges) length += r.textLength;
    joined.reserve(length);
    for (const VTBodyPatchRange& r : patch.ranges) joined += newBody.mid(r.textStart, r.textLength);
    return joined;
}

namespace {

// s as a script's string literal.
void appendScriptString(QString& out, QStringView s) {
    static const char16_t hex[] = u"0123456789abcdef";
    out += u'"';
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029 || (c >= 0xd800 && c <= 0xdfff)) {
            out += QStringLiteral("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) out += QChar(hex[(c >> shift) & 0xf]);
        } else {
            out += ch;
        }
    }
    out += u'"';
}

}  // namespace

QString VTBodyPatchArgument(const VTBodyPatch& p, quint64 onGeneration) {
    QString ranges;
    if (p.edited || p.ranges.size() > 1) {
        ranges = QStringLiteral(", ranges:[");
        for (std::size_t k = 0; k < p.ranges.size(); ++k) {
            const VTBodyPatchRange& r = p.ranges[k];
            if (k) ranges += u',';
            ranges += u'[' + QString::number(r.from) + u',' + QString::number(r.remove) + u',' +
                      QString::number(r.add) + u']';
        }
        ranges += u']';
    }
    if (p.edited) {
        ranges += QStringLiteral(", edits:[");
        for (std::size_t k = 0; k < p.edits.size(); ++k) {
            const VTBodyNodeEdit& e = p.edits[k];
            if (k) ranges += u',';
            ranges += u'[' + QString::number(e.top) + u',' + QString::number(int(e.kind)) + QStringLiteral(",[");
            for (std::size_t s = 0; s < e.steps.size(); ++s) {
                if (s) ranges += u',';
                ranges += QString::number(e.steps[s]);
            }
            ranges += QStringLiteral("],");
            if (e.kind == VTBodyNodeEdit::Attributes) {
                ranges += u'[';
                for (qsizetype v = 0; v < e.values.size(); ++v) {
                    if (v) ranges += u',';
                    appendScriptString(ranges, e.values[v]);
                }
                ranges += u']';
            } else {
                appendScriptString(ranges, e.value);
            }
            if (e.kind == VTBodyNodeEdit::Children)
                ranges += u',' + QString::number(e.first) + u',' + QString::number(e.remove) + u',' +
                          QString::number(e.add);
            ranges += u']';
        }
        ranges += u']';
    }
    if (p.edited && p.renumber.spots > 0) {
        // The nodes as the first and the steps after it: a note every few blocks, the steps short.
        ranges += QStringLiteral(", renumber:[") + QString::number(p.renumber.from) + u',' +
                  QString::number(p.renumber.by) + u',' + QString::number(p.renumber.spots) + u',' + QString::number(p.renumber.check) + QStringLiteral(",[");
        qsizetype last = 0;
        for (std::size_t k = 0; k < p.renumber.tops.size(); ++k) {
            if (k) ranges += u',';
            ranges += QString::number(p.renumber.tops[k] - last);
            last = p.renumber.tops[k];
        }
        ranges += QStringLiteral("]]");
    }
    if (p.edited && !p.values.empty()) {
        ranges += QStringLiteral(", values:[");
        for (std::size_t g = 0; g < p.values.size(); ++g) {
            const VTBodyValueChange& v = p.values[g];
            if (g) ranges += u',';
            ranges += u'[';
            appendScriptString(ranges, v.name);
            ranges += u',';
            appendScriptString(ranges, v.from);
            ranges += u',';
            appendScriptString(ranges, v.to);
            ranges += u',' + QString::number(v.count) + QStringLiteral(",[");
            qsizetype last = 0;
            for (std::size_t k = 0; k < v.tops.size(); ++k) {
                if (k) ranges += u',';
                ranges += QString::number(v.tops[k] - last);
                last = v.tops[k];
            }
            ranges += QStringLiteral("]]");
        }
        ranges += u']';
    }
    return QStringLiteral(", patch:{from:%1, remove:%2, add:%3, total:%4, generation:%5%6}")
        .arg(p.from)
        .arg(p.remove)
        .arg(p.add)
        .arg(p.total)
        .arg(onGeneration)
        .arg(ranges);
}
