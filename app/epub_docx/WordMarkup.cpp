/*
 * Reads libxml2 nodes into Qt strings and edits WordprocessingML as plain text, without building a
 * tree for it. The text side rests on a search for a start tag by exact name and on a walk that
 * pairs it with its closing tag. On top of these, a fragment is cut into blocks and the stretches
 * between them, or outer properties are pushed into its runs or paragraphs. Those properties
 * travel in a PropertyList, which ranks each element by a schema table on entry and sorts only
 * when it is written out. No state is kept between calls.
 */
#include "app/epub_docx/WordMarkup.h"

#include <libxml/xmlmemory.h>

#include <array>

namespace WordMarkup {

// --- Nodes ---------------------------------------------------------------------------------

bool isElement(const xmlNode* node) {
    // Null counts as "not an element", so the functions that start with this test need no null
    // check of their own.
    return node && node->type == XML_ELEMENT_NODE;
}

bool isText(const xmlNode* node) {
    return node && node->type == XML_TEXT_NODE;
}

// The node type is not checked, so a text node yields libxml2's built-in name "text". Use nameIs
// where only elements should match.
QString lowerName(const xmlNode* node) {
    if (!node || !node->name) return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower();
}

// Compares in place without building a QString, which makes it cheaper than lowerName when testing
// for one known name.
bool nameIs(const xmlNode* node, const char* lowerCaseName) {
    if (!isElement(node) || !node->name) return false;
    return xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(lowerCaseName)) == 0;
}

// A missing attribute and one with an empty value both come back empty; hasAttribute tells them
// apart.
QString attribute(const xmlNode* node, const char* name) {
    if (!isElement(node)) return QString();
    // xmlGetProp returns a newly allocated string that the caller owns, so it is copied into a
    // QString and then released with xmlFree.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return QString();
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

bool hasAttribute(const xmlNode* node, const char* name) {
    return isElement(node) && xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
}

// Reads only the node's own content and does not descend. An element gives an empty string here,
// because its text sits in child nodes; stringValue collects that.
QString textValue(const xmlNode* node) {
    if (!node || !node->content) return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(node->content));
}

QString stringValue(const xmlNode* node) {
    if (!node) return QString();
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return QString();
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return result;
}

// Matches whole words, case-sensitively. With "note big" and the word "big", the first pass
// compares "note", the second skips the space, takes positions 5 to 8 and matches; "bigger" would
// not match.
bool hasClassWord(const QString& classValue, QStringView word) {
    qsizetype i = 0;
    const qsizetype n = classValue.size();
    while (i < n) {
        while (i < n && classValue[i].isSpace()) ++i;
        qsizetype j = i;
        while (j < n && !classValue[j].isSpace()) ++j;
        // After trailing white space i and j both equal n. The test j > i keeps that empty piece
        // from matching an empty word.
        if (j > i && QStringView(classValue).mid(i, j - i) == word) return true;
        i = j;
    }
    return false;
}

bool isLayoutWhitespace(const QString& text) {
    return text == QLatin1String("\n") || text == QLatin1String(" ");
}

// --- Property lists ------------------------------------------------------------------------

namespace {

// CT_RPr's sequence (EG_RPrBase) and CT_PPr's sequence (EG_PPrBase plus its tail).
constexpr std::array kRunOrder{
    "rStyle", "rFonts", "b",        "bCs",      "i",        "iCs",    "caps",      "smallCaps",
    "strike", "dstrike", "outline", "shadow",   "emboss",   "imprint", "noProof",  "snapToGrid",
    "vanish", "webHidden", "color", "spacing",  "w",        "kern",   "position",  "sz",
    "szCs",   "highlight", "u",     "effect",   "bdr",      "shd",    "fitText",   "vertAlign",
    "rtl",    "cs",       "em",     "lang",     "eastAsianLayout", "specVanish", "oMath"};
// The index in the table is the rank, so a new name has to go where the schema puts it, not at the
// end. "shd", "spacing" and "snapToGrid" are in both tables at different places, which is why a
// rank means nothing without its kind.
constexpr std::array kParagraphOrder{
    "pStyle",       "keepNext",     "keepLines",   "pageBreakBefore", "framePr",
    "widowControl", "numPr",        "suppressLineNumbers", "pBdr",    "shd",
    "tabs",         "suppressAutoHyphens", "kinsoku", "wordWrap",     "overflowPunct",
    "topLinePunct", "autoSpaceDE",  "autoSpaceDN", "bidi",            "adjustRightInd",
    "snapToGrid",   "spacing",      "ind",         "contextualSpacing", "mirrorIndents",
    "suppressOverlap", "jc",        "textDirection", "textAlignment", "textboxTightWrap",
    "outlineLvl",   "divId",        "cnfStyle",    "rPr",             "sectPr",
    "pPrChange"};

// Elements of a style fragment that belong to the paragraph. ("shd" is both; a style
// fragment's shading is the run's.)
constexpr std::array kParagraphOnly{"jc",       "spacing",   "ind",  "pBdr",      "keepNext",
                                    "keepLines", "numPr",    "tabs", "contextualSpacing",
                                    "outlineLvl", "pageBreakBefore", "widowControl"};

// Gives the index of the name in the table. For runs "b" is 2 and "sz" is 23, while an unlisted
// name gets 39, the table's size.
template <size_t N>
int rankIn(const std::array<const char*, N>& order, QStringView name) {
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(order[i])) return int(i);
    return int(N);  // unknown elements go last, in the order they came
}

int rankOf(PropertyKind kind, QStringView name) {
    return kind == PropertyKind::Run ? rankIn(kRunOrder, name) : rankIn(kParagraphOrder, name);
}

}  // namespace

// Cuts out the name by position. For "<w:b/>" i starts at 1, the colon is at 2 and the name ends
// at the slash at 4, so characters 3 to 4 give "b". Text without a '<' gives an empty name, which
// PropertyList ignores.
QString elementName(QStringView xml) {
    qsizetype i = xml.indexOf(u'<');
    if (i < 0) return QString();
    ++i;
    const qsizetype colon = xml.indexOf(u':', i);
    qsizetype end = i;
    while (end < xml.size() && xml[end] != u' ' && xml[end] != u'/' && xml[end] != u'>' &&
           xml[end] != u'\t' && xml[end] != u'\n')
        ++end;
    // The colon counts only when it lies inside the name. In "<b w:val=...>" the first colon
    // belongs to an attribute and must not move the start.
    if (colon >= 0 && colon < end) i = colon + 1;
    return xml.mid(i, end - i).toString();
}

// Walks the tags while counting depth and emits a view each time depth returns to 0.
// "<w:b/><w:rPr><w:i/></w:rPr>" gives two children, since "<w:i/>" is met at depth 1. Text between
// the elements is skipped, and an element that is never closed is not returned. The views point
// into the buffer behind `xml`, which must outlive them.
QList<QStringView> childElements(QStringView xml) {
    QList<QStringView> children;
    qsizetype depth = 0;
    qsizetype start = -1;
    qsizetype i = 0;
    while (true) {
        const qsizetype open = xml.indexOf(u'<', i);
        if (open < 0) break;
        // The next '>' is taken as the end of the tag, so attribute values must carry that
        // character as an entity.
        const qsizetype close = xml.indexOf(u'>', open);
        if (close < 0) break;
        const bool endTag = open + 1 < xml.size() && xml[open + 1] == u'/';
        const bool selfClosing = xml[close - 1] == u'/';
        // Comments, declarations and processing instructions open nothing and close nothing, so
        // they leave the depth alone.
        const bool special = open + 1 < xml.size() && (xml[open + 1] == u'!' || xml[open + 1] == u'?');
        if (!special) {
            if (endTag) {
                // The test for depth > 0 comes first so that a stray end tag at the top level
                // cannot push the count below zero.
                if (depth > 0 && --depth == 0 && start >= 0) {
                    children << xml.mid(start, close + 1 - start);
                    start = -1;
                }
            } else {
                if (depth == 0) start = open;
                if (selfClosing) {
                    if (depth == 0) {
                        children << xml.mid(start, close + 1 - start);
                        start = -1;
                    }
                } else {
                    ++depth;
                }
            }
        }
        i = close + 1;
    }
    return children;
}

// Because set is used, the last of several elements with the same name wins, at the place of the
// first.
PropertyList PropertyList::parse(PropertyKind kind, QStringView children) {
    PropertyList list(kind);
    for (QStringView child : childElements(children)) list.set(child.toString());
    return list;
}

// Replacing keeps the item's place and rank; only the markup changes. This holds the list to one
// item per name.
void PropertyList::set(const QString& elementXML) {
    const QString name = elementName(elementXML);
    if (name.isEmpty()) return;
    for (Item& item : m_items) {
        if (item.name == name) {
            item.xml = elementXML;
            return;
        }
    }
    m_items.append({rankOf(m_kind, name), name, elementXML});
}

void PropertyList::add(const QString& elementXML) {
    const QString name = elementName(elementXML);
    if (name.isEmpty() || contains(name)) return;
    m_items.append({rankOf(m_kind, name), name, elementXML});
}

// Items are copied with the rank they already have, so both lists must be of the same kind or the
// sort in children would mix two scales.
void PropertyList::addAll(const PropertyList& other) {
    for (const Item& item : other.m_items)
        if (!contains(item.name)) m_items.append(item);
}

bool PropertyList::contains(QStringView name) const {
    for (const Item& item : m_items)
        if (item.name == name) return true;
    return false;
}

QString PropertyList::children() const {
    QList<Item> sorted = m_items;
    // The sort must be stable: unlisted elements share one rank and keep their order of arrival
    // only that way. Setting "sz" and then "b" still writes "b" first, as 2 is less than 23.
    // Sorting a copy leaves the list itself as it was.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item& a, const Item& b) { return a.rank < b.rank; });
    QString out;
    for (const Item& item : sorted) out += item.xml;
    return out;
}

QString PropertyList::wrapped() const {
    if (m_items.isEmpty()) return QString();
    const QString tag = m_kind == PropertyKind::Run ? QStringLiteral("w:rPr")
                                                    : QStringLiteral("w:pPr");
    return QLatin1Char('<') + tag + QLatin1Char('>') + children() + QLatin1String("</") + tag +
           QLatin1Char('>');
}

// Names in kParagraphOnly go to the paragraph and the rest go to the run. "spacing" exists in the
// run table too, but here it is the paragraph's. Both lists are filled with set, so a fragment
// applied later overrides what an earlier one left in them.
void splitStyleFragment(QStringView fragment, PropertyList& paragraph, PropertyList& run) {
    for (QStringView child : childElements(fragment)) {
        const QString name = elementName(child);
        bool paragraphOnly = false;
        for (const char* p : kParagraphOnly)
            if (name == QLatin1String(p)) paragraphOnly = true;
        if (paragraphOnly)
            paragraph.set(child.toString());
        else
            run.set(child.toString());
    }
}

namespace {

// Start of the next element named exactly `tag` ("<w:r" matches "<w:r>" and "<w:r ..." but
// never "<w:rPr>").
qsizetype nextStartTag(const QString& s, QLatin1String tag, qsizetype from) {
    while (true) {
        const qsizetype i = s.indexOf(tag, from);
        if (i < 0) return -1;
        const qsizetype after = i + tag.size();
        if (after < s.size()) {
            const QChar c = s[after];
            // The character after the tag decides. Searching for "<w:r" in "<w:rPr>" finds a 'P'
            // here, so the search moves on past it. A tag cut off by the end of the string is no
            // match.
            if (c == u'>' || c == u' ' || c == u'/') return i;
        }
        from = after;
    }
}

// Copies the fragment through each matching start tag, then writes the element's own properties
// completed from `outer`. With a bold `outer`, "<w:r><w:t>x</w:t></w:r>" becomes
// "<w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r>". The search resumes just behind the start tag, so
// matching elements nested deeper are visited as well.
QString mergeInto(const QString& fragment, const PropertyList& outer, QLatin1String elementTag,
                  QLatin1String propertiesTag, PropertyKind kind) {
    if (outer.isEmpty()) return fragment;
    const QString open = QLatin1Char('<') + propertiesTag + QLatin1Char('>');
    const QString close = QLatin1String("</") + propertiesTag + QLatin1Char('>');
    QString out;
    out.reserve(fragment.size() + 64);
    qsizetype from = 0;
    while (true) {
        const qsizetype start = nextStartTag(fragment, elementTag, from);
        if (start < 0) break;
        const qsizetype tagEnd = fragment.indexOf(u'>', start);
        if (tagEnd < 0) break;
        out += QStringView(fragment).mid(from, tagEnd + 1 - from);
        from = tagEnd + 1;
        // A self-closing element has no inside to put properties in, so it is copied as it is.
        if (fragment[tagEnd - 1] == u'/') continue;  // an empty element
        PropertyList merged(kind);
        // Existing properties are recognised only directly after the start tag, and only when
        // their own tag has no attributes.
        if (QStringView(fragment).mid(from).startsWith(open)) {
            const qsizetype end = fragment.indexOf(close, from);
            // On an unclosed property element the loop ends. `from` still points just behind the
            // start tag, so the final copy carries the rest over unchanged.
            if (end < 0) break;
            merged = PropertyList::parse(kind, QStringView(fragment).mid(from + open.size(),
                                                                          end - from - open.size()));
            // Moving past the old property element is what makes the merged one replace it instead
            // of standing beside it.
            from = end + close.size();
        }
        merged.addAll(outer);
        out += merged.wrapped();
    }
    out += QStringView(fragment).mid(from);
    return out;
}

}  // namespace

QString mergeIntoRuns(const QString& fragment, const PropertyList& outer) {
    return mergeInto(fragment, outer, QLatin1String("<w:r"), QLatin1String("w:rPr"),
                     PropertyKind::Run);
}

QString mergeIntoParagraphs(const QString& fragment, const PropertyList& outer) {
    return mergeInto(fragment, outer, QLatin1String("<w:p"), QLatin1String("w:pPr"),
                     PropertyKind::Paragraph);
}

// --- Fragments -----------------------------------------------------------------------------

namespace {

struct BlockStart {
    qsizetype at = -1;
    bool table = false;
};

// Returns whichever comes first, a paragraph or a table. A table starts before the paragraphs in
// its cells, so it is taken as one block and they are not seen separately.
BlockStart nextBlock(const QString& s, qsizetype from) {
    const qsizetype p = nextStartTag(s, QLatin1String("<w:p"), from);
    const qsizetype t = nextStartTag(s, QLatin1String("<w:tbl"), from);
    if (p < 0 && t < 0) return {};
    if (t >= 0 && (p < 0 || t < p)) return {t, true};
    return {p, false};
}

// End (one past) of the block that starts at `start`; nested blocks of the same kind counted.
qsizetype blockEnd(const QString& s, qsizetype start, bool table) {
    // A block without an end runs to the end of the string, so segments still moves forward and
    // loses no text.
    const qsizetype end = elementEnd(s, start, table ? u"w:tbl" : u"w:p");
    return end < 0 ? s.size() : end;
}

}  // namespace

// Depth starts at 1 for the element itself. In "<w:tbl><w:tbl></w:tbl></w:tbl>" the inner start at
// 7 raises it to 2, the close at 14 lowers it to 1, and the close at 22 brings it to 0, so the
// result is 30.
qsizetype elementEnd(const QString& s, qsizetype start, QStringView name) {
    const QString open = QLatin1Char('<') + name.toString();
    const QString close = QStringLiteral("</") + name.toString() + QLatin1Char('>');
    // QLatin1String does not own its characters, so the bytes need a named variable that lives as
    // long as openTag.
    const QByteArray openBytes = open.toLatin1();
    const QLatin1String openTag(openBytes);
    const qsizetype firstEnd = s.indexOf(u'>', start);
    if (firstEnd < 0) return -1;
    if (firstEnd > 0 && s[firstEnd - 1] == u'/') return firstEnd + 1;
    qsizetype depth = 1;
    qsizetype nextOpen = nextStartTag(s, openTag, firstEnd + 1);
    qsizetype nextClose = s.indexOf(close, firstEnd + 1);
    while (nextClose >= 0) {
        // Whichever tag comes first in the text is handled first; a start tag beyond the next
        // close belongs to a later element and must not raise the depth yet.
        if (nextOpen >= 0 && nextOpen < nextClose) {
            const qsizetype e = s.indexOf(u'>', nextOpen);
            if (e > 0 && s[e - 1] != u'/') ++depth;
            nextOpen = nextStartTag(s, openTag, nextOpen + open.size());
            continue;
        }
        if (--depth == 0) return nextClose + close.size();
        nextClose = s.indexOf(close, nextClose + close.size());
    }
    return -1;
}

bool containsBlock(const QString& fragment) {
    return nextBlock(fragment, 0).at >= 0;
}

// The pieces adjoin and together cover the whole fragment. "<w:r/><w:p/>" gives a run stretch at 0
// of length 6 and a block at 6 of length 6. An empty fragment gives an empty list.
QList<Segment> segments(const QString& fragment) {
    QList<Segment> result;
    qsizetype from = 0;
    while (from < fragment.size()) {
        const BlockStart b = nextBlock(fragment, from);
        if (b.at < 0) {
            result.append({false, from, fragment.size() - from});
            break;
        }
        if (b.at > from) result.append({false, from, b.at - from});
        const qsizetype end = blockEnd(fragment, b.at, b.table);
        result.append({true, b.at, end - b.at});
        from = end;
    }
    return result;
}

// Empty markup counts as blank, while a single tag is enough to make it not blank, even if that
// tag holds no text.
bool isBlankMarkup(QStringView markup) {
    for (QChar c : markup)
        if (!c.isSpace()) return false;
    return true;
}

QString wrapRunSegments(const QString& fragment, const QString& open, const QString& close) {
    QString out;
    for (const Segment& s : segments(fragment)) {
        const QStringView piece = QStringView(fragment).mid(s.start, s.length);
        // Stretches that are only white space match neither branch and are dropped, so the space
        // between two paragraphs does not become an empty wrapped piece.
        if (s.block) {
            out += piece;
        } else if (!isBlankMarkup(piece)) {
            out += open;
            out += piece;
            out += close;
        }
    }
    return out;
}

}  // namespace WordMarkup
