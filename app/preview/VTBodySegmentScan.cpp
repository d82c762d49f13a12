// The scan that cuts a body into pieces (VTSegmentBody), again from an edited body's old
// pieces (VTSegmentEditedBody), and the tree of one piece read from the scan's tokens.
#include "app/preview/VTBodySegmentsParts.h"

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

using namespace vtbody;

namespace vtbody {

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

}  // namespace vtbody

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

namespace vtbody {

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

}  // namespace vtbody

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
