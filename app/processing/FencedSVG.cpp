// SVG code blocks drawn inline. The drawing comes from the document (or from anything that
// document includes), so it is parsed and rebuilt from an allow-list of SVG elements: scripts,
// foreign objects and anything unknown are dropped, as are event-handler attributes and script
// URLs. A drawing that does not parse stays a code block.
#include "app/processing/HTMLGuards.h"

#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

#include <QSet>
#include <mutex>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

using platform::Regex;
using platform::RegexMatch;

namespace VTFencedSVG {
namespace {

// Bounds the recursion of sanitizeChildren. The wrapper's own children are depth 0, so elements at
// depths 0 to 255 are kept and one at depth 256 is removed with all it contains.
constexpr int kMaxDepth = 256;

// Both parsing paths call this before they touch libxml2. Renders may arrive on several threads,
// and call_once makes a second first-time caller wait until the set-up has finished.
void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Every entry has to be in lower case, because sanitizeChildren looks names up through lowerName:
// "linearGradient" is asked for as "lineargradient". An entry with a capital would never match.
// The set is built once, on the first call, and shared afterwards.
const QSet<QString>& allowedElements() {
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char* n : {"svg",
                              "g",
                              "defs",
                              "symbol",
                              "use",
                              "title",
                              "desc",
                              "metadata",
                              "path",
                              "rect",
                              "circle",
                              "ellipse",
                              "line",
                              "polyline",
                              "polygon",
                              "text",
                              "tspan",
                              "textpath",
                              "a",
                              "image",
                              "switch",
                              "marker",
                              "pattern",
                              "clippath",
                              "mask",
                              "lineargradient",
                              "radialgradient",
                              "stop",
                              "filter",
                              "style",
                              "view",
                              "animate",
                              "animatetransform",
                              "animatemotion",
                              "mpath",
                              "set",
                              "feblend",
                              "fecolormatrix",
                              "fecomponenttransfer",
                              "fecomposite",
                              "feconvolvematrix",
                              "fediffuselighting",
                              "fedisplacementmap",
                              "fedistantlight",
                              "fedropshadow",
                              "feflood",
                              "fefunca",
                              "fefuncb",
                              "fefuncg",
                              "fefuncr",
                              "fegaussianblur",
                              "feimage",
                              "femerge",
                              "femergenode",
                              "femorphology",
                              "feoffset",
                              "fepointlight",
                              "fespecularlighting",
                              "fespotlight",
                              "fetile",
                              "feturbulence"})
            s.insert(QString::fromLatin1(n));
        return s;
    }();
    return names;
}

// Used for comparison only. The node keeps its own spelling, so a kept "clipPath" is written out
// with its capital.
QString lowerName(const xmlChar* name) {
    return QString::fromUtf8(reinterpret_cast<const char*>(name)).toLower();
}

// A value that would run script when used as a URL or animated into one.
bool isScriptValue(const xmlChar* raw) {
    // An attribute without a value has nothing to run, so only its name decides whether it stays.
    if (!raw) return false;
    // White space and control characters are taken out and case is folded before the search, since
    // URL parsing can ignore them: "Java", a tab, "Script:x" becomes "javascript:x" and matches.
    // The search covers the whole value rather than its start, so an entry inside an animation's
    // "values" list is found too.
    QString compact;
    for (QChar c : QString::fromUtf8(reinterpret_cast<const char*>(raw)))
        if (!c.isSpace() && c.unicode() >= 0x20) compact.append(c.toLower());
    return compact.contains(QLatin1String("javascript:")) ||
           compact.contains(QLatin1String("vbscript:")) ||
           compact.contains(QLatin1String("data:text/html"));
}

// Drops any attribute whose name starts with "on" without reading its value; all others are judged
// by their value, whatever they are called. That covers "href" as well as the "to", "from" and
// "values" of an animation.
void sanitizeAttributes(xmlNodePtr element) {
    for (xmlAttrPtr attr = element->properties; attr;) {
        // Read before the removal below, because xmlRemoveProp frees the attribute.
        xmlAttrPtr next = attr->next;
        const QString name = lowerName(attr->name);
        bool drop = name.startsWith(QLatin1String("on"));
        if (!drop) {
            // The content comes back as an allocated copy that belongs to this function, hence the
            // xmlFree after the test.
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
            drop = isScriptValue(value);
            xmlFree(value);
        }
        if (drop) xmlRemoveProp(attr);
        attr = next;
    }
}

// Unlinking comes first: xmlFreeNode releases the node and its subtree but does not repair the
// parent's and siblings' pointers to it.
void removeNode(xmlNodePtr node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Filters everything below the parent in place and returns how many elements were taken out. The
// parent itself is not checked, which suits the wrapper element that sanitizeSVG passes. An
// element removed with its subtree counts as one; dropped attributes and non-element nodes are not
// counted.
int sanitizeChildren(xmlDocPtr doc, xmlNodePtr parent, int depth) {
    int removed = 0;
    for (xmlNodePtr node = parent->children; node;) {
        // Saved now because the node may be freed or replaced before the loop moves on.
        xmlNodePtr next = node->next;
        switch (node->type) {
            case XML_ELEMENT_NODE: {
                const QString name = lowerName(node->name);
                if (name == QLatin1String("script")) {
                    xmlNodePtr note = xmlNewDocComment(doc, BAD_CAST " vantry: script removed ");
                    // xmlReplaceNode only detaches the old node, so it still has to be freed here.
                    // The comment left in its place is not visited, since the next sibling was
                    // already chosen.
                    xmlReplaceNode(node, note);
                    xmlFreeNode(node);
                    ++removed;
                } else if (!allowedElements().contains(name) || depth >= kMaxDepth) {
                    removeNode(node);
                    ++removed;
                } else {
                    // Reached only by allowed elements above the depth limit, so attributes of a
                    // subtree that is about to be freed are never examined.
                    sanitizeAttributes(node);
                    removed += sanitizeChildren(doc, node, depth + 1);
                }
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
                break;
            // Processing instructions, entity references and other node kinds go without being
            // counted, so they cause no log line by themselves.
            default:
                removeNode(node);
                break;
        }
        node = next;
    }
    return removed;
}

// Writes the children one after another and not the parent, which keeps the wrapper element out of
// the page. The null string on a failed allocation reaches renderFencedSVGCodeBlocksInHTML, which
// then leaves the code block alone.
QString serializeChildren(xmlDocPtr doc, xmlNodePtr parent) {
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return QString();
    // Level 0 and format 0 add no indentation, so white space inside text elements stays as
    // written.
    for (xmlNodePtr node = parent->children; node; node = node->next)
        xmlNodeDump(buffer, doc, node, 0, 0);
    const QString out = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                          xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return out;
}

// Depth-first search in document order through the node, its later siblings and their descendants.
// The name must be given in lower case; a null node gives null.
xmlNodePtr findElement(xmlNodePtr node, const char* name) {
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && lowerName(node->name) == QLatin1String(name))
            return node;
        if (xmlNodePtr inner = findElement(node->children, name)) return inner;
    }
    return nullptr;
}

// The drawing rebuilt from the allow-list, or a null string when it cannot be parsed.
QString sanitizeSVG(const QString& code) {
    initLibxml();
    // The caller has already made sure that "<svg" occurs, so this is a real position.
    qsizetype from = code.indexOf(QLatin1String("<svg"), 0, Qt::CaseInsensitive);
    const qsizetype lastClose = code.lastIndexOf(QLatin1String("</svg>"), -1, Qt::CaseInsensitive);
    // The 6 is the length of the closing tag. In "ab<svg></svg>cd" the start is 2 and the last
    // close is 7, so the end is 13 and both "ab" and "cd" are left out. Without a closing tag
    // after the start, the rest of the code is taken. Several drawings in one block stay together,
    // since the last close is used.
    const qsizetype to = lastClose >= from ? lastClose + 6 : code.size();
    const QByteArray fragment = code.mid(from, to - from).toUtf8();

    // As XML first: that keeps names, case and namespaces exactly.
    const QByteArray wrapped = "<vtfencedsvg>" + fragment + "</vtfencedsvg>";
    const int xmlOptions =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr doc =
        xmlReadMemory(wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8", xmlOptions);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        // A document can exist without a root, and it must be released before the pointer is
        // reused for the HTML attempt.
        if (doc) xmlFreeDoc(doc);
        // Hand-written SVG is often not well-formed XML; the HTML parser recovers.
        const QByteArray page = "<html><body><div>" + fragment + "</div></body></html>";
        doc = htmlReadMemory(
            page.constData(), int(page.size()), nullptr, "UTF-8",
            HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
        if (!doc) return QString();
        // The HTML parser supplies its own html and body structure, so the wrapping div is looked
        // up by name. It is the first div in the body, ahead of any in the fragment.
        xmlNodePtr body = findElement(doc->children, "body");
        root = body ? findElement(body->children, "div") : nullptr;
        if (!root) {
            xmlFreeDoc(doc);
            return QString();
        }
    }
    // Has to run before serializeChildren, which writes whatever the tree holds.
    const int removed = sanitizeChildren(doc, root, 0);
    if (removed > 0)
        DDLogInfo(QStringLiteral("Removed %1 unsafe part(s) of an SVG block").arg(removed));
    QString out = serializeChildren(doc, root);
    xmlFreeDoc(doc);
    return out;
}

// Entities of a code block decoded by the XML parser; the code itself when that fails.
QString decodeEntities(const QString& code) {
    initLibxml();
    const QByteArray wrapped = "<r>" + code.toUtf8() + "</r>";
    xmlDocPtr doc = xmlReadMemory(wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return code;
    QString out = code;
    if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
        xmlChar* text = xmlNodeGetContent(root);
        if (text) out = QString::fromUtf8(reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
    xmlFreeDoc(doc);
    return out;
}

bool hasSVGClass(const QString& attributes) {
    // The back reference makes the closing quote match the opening one; an unquoted class value is
    // not recognised.
    static const Regex classRe(QStringLiteral(R"(\bclass\s*=\s*(["'])(.*?)\1)"),
                               platform::RegexCaseInsensitive);
    const auto m = classRe.firstMatch(attributes);
    if (!m) return false;
    const QStringList classes = m->captured(attributes, 2).split(u' ', Qt::SkipEmptyParts);
    // Whole class names are compared: "hljs language-svg" qualifies, "svg-icon" does not. The trim
    // handles tabs and line breaks, which the split on spaces leaves in place.
    for (QString c : classes) {
        c = c.trimmed();
        if (c.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0 ||
            c.compare(QLatin1String("language-svg"), Qt::CaseInsensitive) == 0 ||
            c.compare(QLatin1String("lang-svg"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

QString renderFencedSVGCodeBlocksInHTML(const QString& html) {
    if (html.isEmpty()) return html;
    if (!processing::boolSetting(QStringLiteral("renderFencedSVG"), true)) return html;
    // Only a block whose class names "svg" is drawn, and a class is the page's own text. Asked
    // first: its "v" is rarer in a page than the "p" the "<pre" is looked for by, and a page
    // without the word (most) is read once.
    if (!processing::containsWordIgnoringCase(html, QLatin1StringView("svg"), 1)) return html;
    if (!processing::containsIgnoringCase(html, QLatin1String("<pre"))) return html;
    // Group 1 holds the attributes of the code element, group 2 its body. The code element must be
    // the only content of the pre, apart from white space.
    static const Regex blockRe(
        QStringLiteral(R"(<pre\b[^>]*>\s*<code\b([^>]*)>([\s\S]*?)</code>\s*</pre>)"),
        platform::RegexCaseInsensitive);

    QString out;
    // End of the input already written to the output. A skipped block leaves it where it is, so
    // that block goes out verbatim with the next copied stretch.
    qsizetype copied = 0;
    blockRe.enumerate(html, [&](const RegexMatch& m) {
        if (!hasSVGClass(m.captured(html, 1))) return true;
        QString code = m.captured(html, 2);
        // Without an ampersand there is nothing to decode, which saves a parse.
        if (code.contains(u'&')) code = decodeEntities(code);
        if (!code.contains(QLatin1String("<svg"), Qt::CaseInsensitive)) return true;
        const QString drawing = sanitizeSVG(code);
        if (drawing.isNull()) return true;
        if (out.isNull()) out.reserve(html.size());
        out.append(QStringView(html).mid(copied, m.start() - copied));
        out.append(QStringLiteral("<div class=\"vt-fenced-svg\">"));
        out.append(drawing);
        out.append(QStringLiteral("</div>"));
        // For a block at 20 to 60 in a page of 100 characters, 0 to 20 is copied, then the div,
        // and the tail after the loop starts at 60.
        copied = m.end();
        return true;
    });
    // Still null means that no block was drawn, so the input is returned as it came.
    if (out.isNull()) return html;
    out.append(QStringView(html).mid(copied));
    return out;
}

}  // namespace VTFencedSVG
