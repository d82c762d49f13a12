#include "VTBodySegments.h"

#include "app/processing/VTTextScan.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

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

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}
bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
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
                } else if (!isSpace(c) && !top().foreign() &&
                           ((top().flags & kIsTableContext) || ((top().flags & kIsTableStructure) && top().name == "colgroup"))) {
                    return {};  // text inside a table is moved out in front of it
                }
                ++i;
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
            const qsizetype next = kind == Kind::Comment ? comment(i)
                                   : kind == Kind::StartTag ? startTag(i)
                                                            : endTag(i);
            if (next < 0) return {};
            i = next;
        }
        if (!m_stack.empty()) return {};
        out.safe = true;
        return out;
    }

    qsizetype stoppedAt = -1;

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

    // Past the attributes to the tag's '>': the index after it, or -1 at the end of the text.
    qsizetype tagEnd(qsizetype j, bool& selfClosing) const {
        selfClosing = false;
        enum { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted, AfterQuoted } state = BeforeName;
        char16_t quote = 0;
        for (; j < m_n; ++j) {
            const char16_t c = m_html[j].unicode();
            if (c == 0) return -1;
            switch (state) {
            case BeforeName:
                if (c == u'>') return j + 1;
                if (c == u'/') {
                    if (j + 1 < m_n && m_html[j + 1] == u'>') {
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
                if (c == quote) state = AfterQuoted;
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

    qsizetype startTag(qsizetype i) {
        std::string name;
        qsizetype j = tagName(i + 1, name);
        if (j < 0) return -1;
        bool selfClosing = false;
        j = tagEnd(j, selfClosing);
        if (j < 0) return -1;
        const unsigned flags = tagFlags(name);

        if (inForeign()) {
            if (flags & kIsBreaksOutOfForeign) return -1;
            if (!selfClosing) m_stack.push_back({name, top().space, flags});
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
                if (e->name == "li" || e->name == "dd" || e->name == "dt") return -1;
                if ((e->flags & kIsSpecial) && e->name != "address" && e->name != "div" &&
                    e->name != "p")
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
            if (!selfClosing) m_stack.push_back({name, name == "svg" ? Space::SVG : Space::MathML, flags});
            return j;
        }
        if (flags & kIsVoid) return j;
        if (flags & (kIsRawText | kIsEscapableRawText)) return rawTextEnd(j, name);
        m_stack.push_back({name, Space::HTML, flags});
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
    return std::mismatch(x, x + shorter, y).first - x;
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
    const qsizetype begin = starts[keep - 1];
    // The scan of the changed part ends where it meets, with nothing open, the start of an old
    // piece inside the common suffix: from there on the old scan holds.
    const qsizetype shift = n - m;
    const qsizetype suffixStart = n - suffix;
    std::size_t resume = 0;
    Scanner scanner(newBody);
    VTBodySegments middle = scanner.run(begin, [&](qsizetype at) {
        if (at < suffixStart) return false;
        const auto found = std::lower_bound(starts.begin(), starts.end(), at - shift);
        if (found == starts.end() || *found != at - shift) return false;
        resume = std::size_t(found - starts.begin());
        return true;
    });
    if (!middle.safe) return {};
    VTBodySegments out;
    out.safe = true;
    out.starts.assign(starts.begin(), starts.begin() + std::ptrdiff_t(keep - 1));
    out.nodes.assign(oldSegments.nodes.begin(), oldSegments.nodes.begin() + std::ptrdiff_t(keep - 1));
    out.starts.insert(out.starts.end(), middle.starts.begin(), middle.starts.end());
    out.nodes.insert(out.nodes.end(), middle.nodes.begin(), middle.nodes.end());
    if (scanner.stoppedAt >= 0) {
        for (std::size_t i = resume; i < starts.size(); ++i) out.starts.push_back(starts[i] + shift);
        out.nodes.insert(out.nodes.end(), oldSegments.nodes.begin() + std::ptrdiff_t(resume),
                         oldSegments.nodes.end());
    }
    return out;
}

namespace {

// The runs of changed pieces between old pieces [first, oldEnd) and new pieces [first, newEnd),
// which differ at both ends: equal pieces (by hash, then text) found by a short search after
// each difference split the run. Any pairing of equal pieces gives the same new body; the
// search only keeps each range small.
std::vector<VTBodyPatchRange> changedRanges(QStringView oldBody, const VTBodySegments& oldSegments,
                                            QStringView newBody, const VTBodySegments& newSegments,
                                            qsizetype first, qsizetype oldEnd, qsizetype newEnd,
                                            qsizetype firstNode) {
    constexpr qsizetype kLookAhead = 48;
    const auto pieceAt = [](QStringView body, const VTBodySegments& segments, qsizetype i) {
        const qsizetype start = segments.starts[std::size_t(i)];
        const qsizetype end = i + 1 < segments.count() ? segments.starts[std::size_t(i + 1)] : body.size();
        return body.sliced(start, end - start);
    };
    const auto hashes = [&](QStringView body, const VTBodySegments& segments, qsizetype end) {
        std::vector<size_t> out;
        out.reserve(std::size_t(std::max<qsizetype>(0, end - first)));
        for (qsizetype i = first; i < end; ++i) out.push_back(qHash(pieceAt(body, segments, i)));
        return out;
    };
    const std::vector<size_t> oldHash = hashes(oldBody, oldSegments, oldEnd);
    const std::vector<size_t> newHash = hashes(newBody, newSegments, newEnd);
    const auto equal = [&](qsizetype i, qsizetype j) {
        return oldHash[std::size_t(i - first)] == newHash[std::size_t(j - first)] &&
               pieceAt(oldBody, oldSegments, i) == pieceAt(newBody, newSegments, j);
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
        if (i < oldEnd && j < newEnd && equal(i, j)) {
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
                if (oi < oldEnd && nj < newEnd && equal(oi, nj)) {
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
                               const VTBodyCommonEnds& common) {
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
                                 patch.from);
    return patch;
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
