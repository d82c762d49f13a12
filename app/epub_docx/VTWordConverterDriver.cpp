// The conversion driver: the HTML read and prepared, the body walked, the package parts
// written into a private folder, zipped beside the target and renamed into place.
#include "app/epub_docx/VTWordConverter.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include "platform/core/SaveFile.h"
#include <QUuid>

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "app/epub_docx/WordMarkup.h"
#include "app/processing/CriticMarkup.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"

using platform::Regex;

namespace {

// The helpers below and most failures in the conversion report through this one domain and code,
// so callers can tell them apart only by the message text.
VTError fileError(const QString& message) {
    return VTError(QStringLiteral("NSCocoaErrorDomain"), 512, message);
}

// Succeeds only when opening, writing and committing all succeed. A failure puts the path and the
// file's own reason in the error, if the caller passed one, so callers simply return false
// afterwards.
bool writePart(const QString& path, const QString& text, VTError* error) {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error) *error = fileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool makeFolder(const QString& path, VTError* error) {
    // mkpath also creates missing parents and returns true for a folder that already exists, so
    // repeating a call does no harm.
    if (QDir().mkpath(path)) return true;
    if (error) *error = fileError(QStringLiteral("Could not create the folder %1").arg(path));
    return false;
}

// Inline tags become spans and block tags divs, each with "mmd-<tag>" before its classes.
QString renameElements(const QString& html) {
    // The names here and in the block list below are matched as whole words, so "s" takes neither
    // "span" nor "section". The early "contains" test in the lambda is a cheap filter that skips
    // building a pattern for a tag the page does not hold.
    static const char* const kInline[] = {"mark", "abbr", "kbd", "samp", "s", "sub", "sup"};
    static const char* const kBlock[] = {"figure", "figcaption", "details", "summary", "section"};
    static const Regex classAttribute(QStringLiteral("class\\s*=\\s*\"([^\"]*)\""), platform::RegexCaseInsensitive);
    QString text = html;
    auto rename = [&](const char* tag, const QString& to) {
        const QString t = QLatin1String(tag);
        if (!text.contains(QLatin1Char('<') + t, Qt::CaseInsensitive)) return;
        const Regex open(QStringLiteral("<%1\\b([^>]*)>").arg(t), platform::RegexCaseInsensitive);
        // The old class list is lifted out of the attributes and written back behind the new
        // class, so an element never ends up with two class attributes. A mark tag with class "hl"
        // and id "a" becomes a span with class "mmd-mark hl" and id "a"; with no attributes it
        // becomes a span with class "mmd-mark" alone.
        text = open.replaceAll(text, [&](const platform::RegexMatch& m) {
            const QString attributes = m.captured(text, 1);
            QString classValue;
            if (const auto c = classAttribute.firstMatch(attributes)) classValue = c->captured(attributes, 1);
            const QString rest = classAttribute.replaceAll(attributes, QString()).trimmed();
            const QString newClass = classValue.isEmpty() ? QStringLiteral("mmd-%1").arg(t)
                                                          : QStringLiteral("mmd-%1 %2").arg(t, classValue);
            if (rest.isEmpty()) return QStringLiteral("<%1 class=\"%2\">").arg(to, newClass);
            // The several-argument form of arg fills every place in a single pass, so a "%1"
            // inside the page's own attribute values stays literal. Chained arg calls would
            // substitute into it.
            return QStringLiteral("<%1 class=\"%2\" %3>").arg(to, newClass, rest);
        });
        text.replace(QStringLiteral("</%1>").arg(t), QStringLiteral("</%1>").arg(to));
    };
    for (const char* tag : kInline) rename(tag, QStringLiteral("span"));
    for (const char* tag : kBlock) rename(tag, QStringLiteral("div"));
    return text;
}

// Evaluates the expression with the given node as the context: one starting with ".//" searches
// below that node, while "//body" searches the whole document. The result is a list of plain
// pointers to nodes the document still owns. A failed evaluation gives an empty list, the same as
// no match.
QList<xmlNode*> xpathNodes(xmlDocPtr doc, xmlNode* context, const char* expression) {
    QList<xmlNode*> result;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx) return result;
    ctx->node = context;
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), ctx);
    if (obj && obj->nodesetval) {
        // The pointers are copied out before the XPath object is freed. Callers can then unlink
        // and free the nodes they were given while looping over the list.
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i) result << obj->nodesetval->nodeTab[i];
    }
    if (obj) xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return result;
}

// The footnote's text: the item's text without its back-references, spaces tidied.
QString footnoteText(xmlNode* item) {
    // The work is done on a deep copy because links are cut out of it; the item in the page's own
    // tree stays as it was.
    xmlNode* copy = xmlCopyNode(item, 1);
    if (!copy) return QString();
    // Remove back-reference links (iteratively).
    QList<xmlNode*> stack{copy};
    QList<xmlNode*> doomed;
    while (!stack.isEmpty()) {
        xmlNode* n = stack.takeLast();
        for (xmlNode* c = n->children; c; c = c->next) {
            if (!WordMarkup::isElement(c)) continue;
            // A back-reference is noted but not pushed on the stack, so nothing inside it can be
            // noted as well. Without that, the loop below could free a link nested in one it had
            // already freed.
            if (WordMarkup::nameIs(c, "a") && VTWordConverter::isFootnoteBackReference(c))
                doomed << c;
            else
                stack << c;
        }
    }
    for (xmlNode* n : doomed) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
    QString text = WordMarkup::stringValue(copy);
    xmlFreeNode(copy);
    // No-break spaces become ordinary ones first, because the pattern below collapses only spaces,
    // tabs and line ends. The characters removed next are the return arrows and the variation
    // selector that may follow them, which can stand in the text outside the links already
    // removed.
    text.replace(QChar(0x00A0), u' ');
    text.remove(QChar(0x21A9));
    text.remove(QChar(0x21B5));
    text.remove(QChar(0xFE0E));
    static const Regex spaces(QStringLiteral("[ \\t\\r\\n]+"));
    text = spaces.replaceAll(text, QStringLiteral(" "));
    return text.trimmed();
}

// The reference style file for a path given without its extension: "<path>.xml", or a file of
// that name whose extension is "xml" in any case.
QString referenceStyleFile(const QString& styleFilePath) {
    if (styleFilePath.isEmpty()) return QString();
    const QString exact = styleFilePath + QStringLiteral(".xml");
    // The exact name is tried first, so the folder is listed only when the extension is written in
    // another case. An empty result means no such file; the caller then warns and uses the bundled
    // style.
    if (QFileInfo(exact).isFile()) return exact;
    const QFileInfo info(styleFilePath);
    const QDir dir = info.dir();
    const QString wanted = info.fileName();
    for (const QFileInfo& candidate : dir.entryInfoList(QDir::Files)) {
        // completeBaseName cuts only the last extension, so a style called "Plain.v2" still
        // matches "Plain.v2.XML".
        if (candidate.completeBaseName() == wanted && candidate.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            return candidate.filePath();
    }
    return QString();
}

// The depth of the deepest element below the node (not recursive).
int treeDepth(xmlNode* root) {
    int deepest = 0;
    // The root counts as depth 1, so html holding body holding p gives 3. The stack lives on the
    // heap, so a very deep page cannot exhaust the call stack here.
    QList<QPair<xmlNode*, int>> stack{{root, 1}};
    while (!stack.isEmpty()) {
        const auto [node, depth] = stack.takeLast();
        deepest = std::max(deepest, depth);
        for (xmlNode* c = node->children; c; c = c->next)
            if (WordMarkup::isElement(c)) stack.append({c, depth + 1});
    }
    return deepest;
}

// The markup with the tags below `maxDepth` (counted naively, by opening and closing tags)
// left out and their text kept: for pages nested deeper than the parser goes.
QString dropDeepTags(const QString& html, int maxDepth) {
    // These elements have no closing tag. Counting them as opened would raise the depth for good,
    // and after enough line breaks or pictures even shallow tags would be dropped.
    static const QSet<QString> voidTags = {"area", "base", "br",   "col",   "embed", "hr",    "img",
                                           "input", "link", "meta", "param", "source", "track", "wbr"};
    QString out;
    out.reserve(html.size());
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        // Text between tags is copied whatever the depth. When no further tag opens, or the last
        // one never closes, the rest of the page is copied as it stands and the loop ends.
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, open - i);
        const qsizetype close = html.indexOf(u'>', open);
        if (close < 0) {
            out += QStringView(html).mid(open);
            break;
        }
        const QStringView tag = QStringView(html).mid(open, close + 1 - open);
        i = close + 1;
        // Comments, doctypes, processing instructions and an empty pair of brackets pass through
        // without touching the depth.
        if (tag.size() < 3 || tag[1] == u'!' || tag[1] == u'?') {
            out += tag;
            continue;
        }
        const bool closing = tag[1] == u'/';
        qsizetype nameStart = closing ? 2 : 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < tag.size() && (tag[nameEnd].isLetterOrNumber() || tag[nameEnd] == u'-')) ++nameEnd;
        const QString name = tag.mid(nameStart, nameEnd - nameStart).toString().toLower();
        const bool selfContained = voidTags.contains(name) || tag.endsWith(u"/>");
        if (closing) {
            // A closing tag is tested before the depth goes down and an opening one after it goes
            // up, so both tags of a pair see the same depth and are kept or dropped together. With
            // maxDepth 2, "x" inside b inside p inside div keeps div and p at depths 1 and 2 and
            // loses both b tags at depth 3, leaving "x" directly in p.
            if (depth <= maxDepth) out += tag;
            // Stray closing tags must not take the count below zero, or later tags would seem
            // shallower than they are.
            if (depth > 0) --depth;
        } else if (selfContained) {
            // A self-contained tag would sit one level below the current depth, hence the strict
            // comparison. Line breaks are kept at every depth because they separate words of the
            // text that is kept.
            if (depth < maxDepth || name == QLatin1String("br")) out += tag;
        } else {
            ++depth;
            if (depth <= maxDepth) out += tag;
        }
    }
    return out;
}

}  // namespace

// --- Parsing --------------------------------------------------------------------------------

xmlDocPtr VTWordConverter::parseHTML(const QString& html) {
    // Parses leniently and never fetches anything from the network. The UTF-8 bytes live in a
    // local because the parser reads them through a bare pointer for the length of the call. The
    // returned document belongs to the caller, who frees it with xmlFreeDoc.
    auto parse = [](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        return htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                              HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    };
    xmlDocPtr doc = parse(html);
    if (!doc) return nullptr;
    // libxml2 gives up below 256 levels and drops the rest of the page; such a page is read
    // again without its deepest tags, keeping their text.
    if (xmlNode* root = xmlDocGetRootElement(doc); root && treeDepth(root) >= 250) {
        // The first tree is given up only once the second parse has succeeded; otherwise the
        // shortened one is still used. The limit is set 20 below kMaxNestingDepth because tags are
        // counted in the text, while the parser may add elements of its own, such as html and
        // body.
        if (xmlDocPtr again = parse(dropDeepTags(html, kMaxNestingDepth - 20))) {
            xmlFreeDoc(doc);
            doc = again;
        }
    }
    // This runs on every page, whichever parse it came from, so the element walk that follows
    // meets a tree of bounded depth.
    if (xmlNode* root = xmlDocGetRootElement(doc)) flattenDeepNesting(root, kMaxNestingDepth);
    return doc;
}

// Counts the root as depth 0 and flattens each element found at exactly maxDepth. With maxDepth 2,
// a div inside body inside html that holds a paragraph "a", line break, "b" ends up holding those
// three pieces directly. Comments and other nodes below the limit are lost with the elements
// around them.
void VTWordConverter::flattenDeepNesting(xmlNode* root, int maxDepth) {
    struct Frame {
        xmlNode* node;
        int depth;
    };
    QList<Frame> stack{{root, 0}};
    while (!stack.isEmpty()) {
        const Frame f = stack.takeLast();
        if (f.depth < maxDepth) {
            for (xmlNode* c = f.node->children; c; c = c->next)
                if (WordMarkup::isElement(c)) stack.append({c, f.depth + 1});
            continue;
        }
        // The element at the limit keeps its text and line breaks, in order, as children.
        QList<xmlNode*> keep;
        QList<xmlNode*> walk;
        // Siblings are pushed from last to first so that takeLast yields them in reading order.
        // The same is done for the children of each element met, which puts them ahead of its
        // later siblings.
        for (xmlNode* c = f.node->last; c; c = c->prev) walk << c;
        while (!walk.isEmpty()) {
            xmlNode* n = walk.takeLast();
            if (WordMarkup::isText(n)) {
                keep << n;
            } else if (WordMarkup::nameIs(n, "br")) {
                keep << n;
            } else if (WordMarkup::isElement(n)) {
                for (xmlNode* c = n->last; c; c = c->prev) walk << c;
            }
        }
        // The kept nodes must leave the tree before the loop below frees it, because freeing an
        // element frees everything still hanging under it.
        for (xmlNode* n : keep) xmlUnlinkNode(n);
        // What is left below is elements without text; freeing them is libxml2's own loop.
        xmlNode* c = f.node->children;
        while (c) {
            // The next sibling is read before the node is freed, since its link goes with it.
            xmlNode* next = c->next;
            xmlUnlinkNode(c);
            xmlFreeNode(c);
            c = next;
        }
        for (xmlNode* n : keep) {
            // A kept line break can itself have children when the parser nested something in it.
            // They are freed here so that nothing lies deeper than the break.
            if (WordMarkup::isElement(n) && n->children) {
                xmlFreeNodeList(n->children);
                n->children = n->last = nullptr;
            }
            // xmlAddChild merges a text node into a text node just before it and frees the one
            // passed in, so a kept node must not be touched after this call.
            xmlAddChild(f.node, n);
        }
    }
}

// --- Conversion -----------------------------------------------------------------------------

namespace {

// Paragraphs of white space alone at the body's start and end (the page's own white space
// around its content) are no part of the document's text.
void trimBlankEdgeParagraphs(QString& body) {
    // The top bookmark's own blank paragraph goes too: the bookmark moves into the first
    // paragraph left.
    static const QString topParagraph = QStringLiteral(
        "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"top\"/><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
        "<w:bookmarkEnd w:id=\"0\"/></w:p>");
    static const QString topBookmark = QStringLiteral("<w:bookmarkStart w:id=\"0\" w:name=\"top\"/><w:bookmarkEnd w:id=\"0\"/>");
    // The match is on the exact text, so this paragraph and the one convertHTMLToWord starts the
    // body with must be changed together. If they differ, the bookmark paragraph is not recognised
    // and the bookmark is not moved.
    const bool hadTop = body.startsWith(topParagraph);
    const QString before = body;
    if (hadTop) body.remove(0, topParagraph.size());
    // Both forms are tested, with and without attributes, because a bare "w:p" prefix would also
    // match w:pPr and other longer names.
    auto opens = [](QStringView s) { return s.startsWith(u"<w:p>") || s.startsWith(u"<w:p "); };
    // A no-break space (the page's "&nbsp;" paragraph) is white space too.
    auto blank = [](QString paragraph) {
        paragraph.replace(QLatin1String("&#160;"), QLatin1String(" "));
        return VTWordConverter::wordParagraphXMLIsWhitespaceOnly(paragraph);
    };
    while (opens(body)) {
        const qsizetype end = body.indexOf(QLatin1String("</w:p>"));
        if (end < 0) break;
        const QString first = body.left(end + 6);
        // Another paragraph opening inside this slice means that the first closing tag belongs to
        // a nested paragraph, as in a text box. Cutting there would leave half of the outer one
        // behind, so trimming stops.
        if (first.indexOf(QLatin1String("<w:p>"), 1) >= 0 || first.indexOf(QLatin1String("<w:p "), 1) >= 0) break;
        if (!blank(first)) break;
        body.remove(0, first.size());
    }
    // A body ending in a table or other block is left alone. More than one closing tag after the
    // last opening one again shows nesting, so the slice is not a whole paragraph.
    while (body.endsWith(QLatin1String("</w:p>"))) {
        const qsizetype start = std::max(body.lastIndexOf(QLatin1String("<w:p>")), body.lastIndexOf(QLatin1String("<w:p ")));
        if (start < 0) break;
        const QString last = body.mid(start);
        if (last.count(QLatin1String("</w:p>")) != 1 || !blank(last)) break;
        body.chop(last.size());
    }
    if (!hadTop) return;
    // The body is now empty or starts with something else, such as a table. Everything removed is
    // put back, blank paragraphs at the end included, so an empty page still yields its one
    // bookmark paragraph.
    if (!opens(body)) {
        body = before;  // no paragraph to hold the bookmark: as it was
        return;
    }
    const qsizetype open = body.indexOf(u'>') + 1;
    // Paragraph properties must come first in a paragraph, so the bookmark goes after them when
    // there are any. The 8 is the length of the closing w:pPr tag, and the 6 used above is that of
    // the closing w:p tag.
    const qsizetype afterProperties =
        QStringView(body).mid(open).startsWith(u"<w:pPr>") ? body.indexOf(QLatin1String("</w:pPr>"), open) + 8 : open;
    body.insert(afterProperties, topBookmark);
}

}  // namespace

// Returns true only when the finished file is at outputPath. On false the error, if given, is
// filled in, and a file already at outputPath has not been touched, since the rename near the end
// is the only step that writes there.
bool VTWordConverter::convertHTMLToWord(const QString& html, const std::optional<QString>& css,
                                        const QString& outputPath, const QVariantMap& properties, VTError* error,
                                        const QString& baseDir, const QString& styleFilePath) {
    auto fail = [&](const VTError& e) {
        if (error) *error = e;
        return false;
    };
    // A page past the bound is refused whole: a Word file that stops partway would pass for
    // the document.
    if (html.size() > kMaxCleanHTMLLength)
        return fail(VTError(kVTWordConverterErrorDomain, 1003,
                            QStringLiteral("The document is too large for a Word file: its page holds %1 characters, "
                                           "more than the %2 the Word export converts.")
                                .arg(QLocale(QLocale::English).toString(html.size()),
                                     QLocale(QLocale::English).toString(kMaxCleanHTMLLength))));
    // 1-3. A fresh state.
    resetCounters();
    // A reference, not a copy: the element methods called below record numbering, comments,
    // pictures and failures in the same state, and the later steps read them from here.
    WordConversionState& s = state();
    // Downloads, decoded data URLs, converted pictures and rasterised diagrams exist only
    // for this package.
    struct TemporaryFilesGuard {
        // Runs on every return below. The pictures therefore stay on disk until they have been
        // copied into the package, and are cleared after a failure too.
        ~TemporaryFilesGuard() { removeTemporaryFiles(); }
    } temporaryFilesGuard;
    s.usesHeaderFooter = headerFooterPropertiesHaveContent(properties);
    // Blank lines are kept unless the caller turns them off; a missing key counts as true.
    s.addBlankLines = properties.contains("docxAddBlankLines") ? properties.value("docxAddBlankLines").toBool() : true;

    // 4. Styles.
    const VTWordStyles styles = css ? wordStylesFromCSS(parseCSS(*css)) : defaultWordStyles();

    // 5-8. The page prepared.
    QString document = wordDocumentTemplate();
    QString page = cleanHTMLForWordExport(html);
    const QString criticType = properties.value("criticType").toString();
    // A missing type counts as "edited". Any value other than these two leaves the page's marks as
    // they are.
    if (criticType.isEmpty() || criticType == QLatin1String("edited"))
        page = MultiMarkdown::processCriticMarkup(page, QStringLiteral("edited"));
    else if (criticType == QLatin1String("original"))
        page = MultiMarkdown::processCriticMarkup(page, QStringLiteral("original"));
    page = renameElements(page);

    // 9-10. Parsed; the body found or made.
    xmlDocPtr doc = parseHTML(page);
    if (!doc) {
        // A page the parser returns nothing for is converted as an empty document instead of
        // failing. The steps below likewise make a root and a body where the tree has none.
        doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (!doc) return fail(VTError(kVTWordConverterParseErrorDomain, 1002, QString()));
    }
    // The footnote map below holds bare pointers into this tree, so the document has to live until
    // the notes are written. The guard frees it on every return.
    struct DocGuard {
        xmlDocPtr d;
        ~DocGuard() { xmlFreeDoc(d); }
    } guard{doc};
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) {
        root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("html"), nullptr);
        xmlDocSetRootElement(doc, root);
    }
    xmlNode* body = nullptr;
    for (xmlNode* c = root->children; c && !body; c = c->next)
        if (WordMarkup::nameIs(c, "body")) body = c;
    if (!body) {
        // Reached when body is not a direct child of the root; the first one in the whole document
        // is then used.
        const QList<xmlNode*> found = xpathNodes(doc, root, "//body");
        if (!found.isEmpty()) body = found.first();
    }
    if (!body) body = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("body"), nullptr);

    // 11. MathJax scripts out.
    for (xmlNode* n : xpathNodes(doc, body, ".//script[starts-with(@id, 'MathJax')]")) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }

    // 12-13. The top bookmark; the footnote items.
    QString bodyText = QStringLiteral(
        "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"top\"/><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
        "<w:bookmarkEnd w:id=\"0\"/></w:p>");
    s.bookmarkNames.insert(QStringLiteral("top"));
    QMap<QString, xmlNode*> footnoteItems;
    // Padding the class list with spaces makes this a whole-word test: "notes footnotes" matches,
    // "footnotes-old" does not.
    for (xmlNode* section :
         xpathNodes(doc, body, ".//*[contains(concat(' ', normalize-space(@class), ' '), ' footnotes ')]")) {
        for (xmlNode* item : xpathNodes(doc, section, ".//li[@id]")) {
            const QString id = footnoteIdFromReference(WordMarkup::attribute(item, "id"));
            // The map is keyed by the id taken from the item, so if two items give the same id the
            // later one replaces the earlier.
            if (!id.isEmpty()) footnoteItems.insert(id, item);
        }
    }

    // 14-15. The walk.
    QString pending;
    // Runs gather in "pending" across neighbouring nodes, so text, a bold word and more text share
    // one paragraph. Each block must flush first, or the text before it would land after it.
    auto flush = [&]() {
        if (pending.isEmpty()) return;
        bodyText += paragraphXML(QString(), pending);
        pending.clear();
    };
    for (xmlNode* c = body->children; c; c = c->next) {
        if (WordMarkup::isText(c)) {
            const QString value = WordMarkup::textValue(c);
            // Only a lone newline or a lone space is skipped here. Longer white space becomes a
            // run; trimBlankEdgeParagraphs later removes it if it forms a paragraph of its own at
            // either end of the body.
            if (value == QLatin1String("\n") || value == QLatin1String(" ")) continue;
            const QString escaped = encodeXMLText(value);
            if (!escaped.isEmpty())
                pending += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + escaped + QStringLiteral("</w:t></w:r>");
            continue;
        }
        if (!WordMarkup::isElement(c) || !c->name || !*c->name) continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(c->name));
        const QString cls = WordMarkup::attribute(c, "class");
        // The notes section is left out of the body because its items were collected above and go
        // into the footnotes part.
        if (WordMarkup::hasClassWord(cls, u"footnotes")) continue;
        if (name == QLatin1String("div") && cls.contains(QLatin1String("callout"))) {
            flush();
            bodyText += processCalloutElement(c, &styles, baseDir);
            continue;
        }
        if (name == QLatin1String("table")) {
            flush();
            bodyText += processTable(c, &styles, baseDir);
            continue;
        }
        QString result;
        if (name == QLatin1String("img")) {
            DDLogInfo(QStringLiteral("Found img tag, calling processImage"));
            result = processImage(c, baseDir);
            DDLogInfo(QStringLiteral("processImage returned: %1").arg(result));
        } else if (name == QLatin1String("hr")) {
            result = QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
                                    "w:color=\"auto\"/></w:pBdr></w:pPr><w:r><w:br/></w:r></w:p>");
        } else {
            result = processElement(c, &styles, baseDir);
        }
        if (result.isEmpty()) continue;  // nothing to convert, nothing written
        // The result can be empty, a formula, blocks or plain runs. A formula that opens the
        // result gets a paragraph to itself, ahead of the test for blocks.
        if (result.startsWith(QLatin1String("<m:oMath>"))) {
            flush();
            bodyText += QStringLiteral("<w:p>") + result + QStringLiteral("</w:p>");
        } else if (WordMarkup::containsBlock(result)) {
            flush();
            // Run-level content beside the blocks gets paragraphs of its own.
            for (const WordMarkup::Segment& seg : WordMarkup::segments(result)) {
                const QString piece = result.mid(seg.start, seg.length);
                if (!seg.block) {
                    // A result made of a run, a paragraph and a run thus becomes three paragraphs
                    // in that order; a piece with nothing visible in it is dropped instead of
                    // leaving an empty line.
                    if (!WordMarkup::isBlankMarkup(piece)) bodyText += paragraphXML(QString(), piece);
                    continue;
                }
                // With blank lines turned off, only whitespace paragraphs in the Normal style go.
                // Blank paragraphs in other styles are kept.
                if (!s.addBlankLines && piece.contains(QLatin1String("<w:pStyle w:val=\"Normal\"/>")) &&
                    wordParagraphXMLIsWhitespaceOnly(piece))
                    continue;
                bodyText += piece;
            }
        } else {
            pending += result;
        }
    }
    flush();
    // Tables the page shows apart stay apart: Word's readers join a table to one that follows it
    // with no paragraph between (the second's rows became the first's).
    bodyText.replace(QLatin1String("</w:tbl><w:tbl>"), QLatin1String("</w:tbl><w:p/><w:tbl>"));

    // 22 (numbers first, so the body and the notes agree). Footnotes in string order of ids.
    QStringList footnoteList;
    // The map is sorted by string, so id "10" comes before "2". Each note carries its own number,
    // so this order does not decide which reference it belongs to.
    for (auto it = footnoteItems.cbegin(); it != footnoteItems.cend(); ++it) {
        const long number = footnoteNumberFor(it.key());
        QMap<QString, QString> table;
        processFootnote(number, footnoteText(it.value()), &styles, table);
        const QString entry = table.value(QString::number(number));
        if (entry.isEmpty()) {
            DDLogWarn(QStringLiteral("Warning: No footnote found for fid %1 (numeric id %2)").arg(it.key()).arg(number));
            continue;
        }
        footnoteList << entry;
    }
    // A reference to a note the page does not hold would point nowhere: it gets an empty note.
    QSet<long> written;
    // Gathers the numbers of the notes the page does hold. Any other number in footnoteNumbers has
    // only a reference, and the loop below gives it a note with empty text.
    for (auto it = footnoteItems.cbegin(); it != footnoteItems.cend(); ++it) written.insert(s.footnoteNumbers.value(it.key()));
    for (auto it = s.footnoteNumbers.cbegin(); it != s.footnoteNumbers.cend(); ++it) {
        if (written.contains(it.value())) continue;
        QMap<QString, QString> table;
        processFootnote(it.value(), QString(), &styles, table);
        footnoteList << table.value(QString::number(it.value()));
    }
    s.usesFootnotes = !footnoteList.isEmpty();
    // Failures recorded during the walk and the notes surface here, before any folder or file of
    // the package is made.
    if (!s.failure.isEmpty()) return fail(fileError(s.failure));

    // Must come before the section properties are added: trimming the end works only while the
    // body still ends in a closing paragraph tag.
    trimBlankEdgeParagraphs(bodyText);
    bodyText += QStringLiteral("<w:sectPr>");
    // These two ids must match the ones the document's relationships give to header1.xml and
    // footer1.xml.
    if (s.usesHeaderFooter)
        bodyText += QStringLiteral("<w:headerReference w:type=\"default\" r:id=\"rId6\"/>"
                                   "<w:footerReference w:type=\"default\" r:id=\"rId7\"/>");
    // Measures are in twentieths of a point, 1440 to the inch: a page of 12240 by 15840 is 8.5 by
    // 11 inches, and one-inch margins leave 9360, or 6.5 inches, for the text.
    bodyText += QStringLiteral(
        "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
        "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\"/>"
        "<w:docGrid w:linePitch=\"360\"/></w:sectPr>");
    document.replace(QLatin1String("<!--CONTENT-->"), bodyText);

    // 16. The package folder, private to the user.
    QString tempRoot = platform::privateTempFolder();
    DDLogDebug(QStringLiteral("DOCX Export: NSTemporaryDirectory() = %1").arg(tempRoot));
    if (tempRoot.isEmpty()) {
        tempRoot = QDir::homePath();
        DDLogDebug(QStringLiteral("DOCX Export: Falling back to NSHomeDirectory() = %1").arg(tempRoot));
    }
    // A fresh unique name keeps two exports running at once out of each other's folders.
    const QString packageDir = QDir(tempRoot).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    DDLogDebug(QStringLiteral("DOCX Export: Creating temp directory: %1").arg(packageDir));
    if (!QDir().mkpath(packageDir)) {
        DDLogError(QStringLiteral("DOCX Export: Failed to create temp directory: %1").arg(packageDir));
        return fail(fileError(QStringLiteral("Could not create the folder %1").arg(packageDir)));
    }
    DDLogDebug(QStringLiteral("DOCX Export: Temp directory created successfully"));
    // Removes the whole folder on every return, success included. The finished archive is built
    // beside the target, outside this folder, so it is not affected.
    struct FolderGuard {
        QString path;
        ~FolderGuard() { QDir(path).removeRecursively(); }
    } folderGuard{packageDir};
    const QDir package(packageDir);
    const QString wordDir = package.filePath(QStringLiteral("word"));

    // 17. Document part.
    if (!makeFolder(wordDir, error) || !writePart(wordDir + "/document.xml", document, error)) return false;

    // 18. Styles part.
    QString stylesText;
    const QString referencePath = referenceStyleFile(styleFilePath);
    if (!styleFilePath.isEmpty() && referencePath.isEmpty())
        warn(QStringLiteral("Word style '%1' not found; using Alpine").arg(QFileInfo(styleFilePath).fileName()));
    // The style is chosen in three steps: the file the caller named, then the bundled Alpine
    // style, then one generated from the CSS styles. A file that is found but cannot be read fails
    // the export and does not fall through to the next step.
    QString sourcePath = referencePath;
    if (sourcePath.isEmpty())
        sourcePath = platform::ResourceLocator::resourcePath(QStringLiteral("Alpine"), QStringLiteral("xml"),
                                                             QStringLiteral("wordstyles"));
    if (!sourcePath.isEmpty()) {
        QFile file(sourcePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(fileError(QStringLiteral("Could not read the Word style %1: %2").arg(sourcePath, file.errorString())));
        stylesText = QString::fromUtf8(file.readAll());
    } else {
        stylesText = wordStylesTemplate(styles);
    }

    // 19-20. Numbering, settings, theme, fonts.
    if (!makeFolder(wordDir + "/theme", error)) return false;
    // Written only when the walk needed lists, so this check has to stay after it.
    if (s.usesNumbering && !writePart(wordDir + "/numbering.xml", wordNumberingTemplate(), error)) return false;
    if (!writePart(wordDir + "/settings.xml", wordSettingsTemplate(), error) ||
        !writePart(wordDir + "/theme/theme1.xml", wordThemeTemplate(), error) ||
        !writePart(wordDir + "/fontTable.xml", wordFontTableTemplate(), error))
        return false;
    if (!makeFolder(wordDir + "/_rels", error) || !makeFolder(wordDir + "/media", error)) return false;

    // 22. Footnotes part.
    const QString footnotesPart = footnotesXML(footnoteList);
    if (s.usesFootnotes && !writePart(wordDir + "/footnotes.xml", footnotesPart, error)) return false;

    // 28. Comments part.
    QString commentsPart;
    if (s.usesComments) {
        commentsPart = commentsXML().value_or(QString());
        // When comments are in use but no text comes back, an empty but well-formed part is
        // written, so the package still holds a comments.xml.
        if (commentsPart.isEmpty())
            commentsPart = QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments "
                "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:comments>\n");
        if (!writePart(wordDir + "/comments.xml", commentsPart, error)) return false;
    }

    // 18 (completed now that every referencing part is known).
    stylesText = completeStylesXML(stylesText, document + footnotesPart + commentsPart, styles);
    // The styles go to disk only now because completing them needs the text of the document, notes
    // and comments. Cleaning and the list paragraph fix run last so that they also cover what was
    // added.
    stylesText = wordNormalizeListParagraphInStylesXML(wordSanitizeStylesXML(stylesText));
    if (!writePart(wordDir + "/styles.xml", stylesText, error)) return false;

    // 23-26. Relationships, properties, content types.
    if (!writePart(wordDir + "/_rels/document.xml.rels", wordDocumentRelsTemplate(), error)) return false;
    if (!makeFolder(package.filePath("docProps"), error)) return false;
    // The defaults go into a copy and apply only where a key is absent, so an empty title given by
    // the caller stays empty. The header and footer are built from the untouched properties and do
    // not show these defaults.
    QVariantMap core = properties;
    if (!core.contains("date"))
        core.insert("date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!core.contains("title")) core.insert("title", QStringLiteral("Untitled"));
    if (!core.contains("author")) core.insert("author", QStringLiteral("Vantry"));
    if (!writePart(package.filePath("docProps/core.xml"), wordCorePropertiesTemplate(core), error) ||
        !writePart(package.filePath("docProps/app.xml"), wordAppPropertiesTemplate(core), error) ||
        !writePart(package.filePath("[Content_Types].xml"), contentTypesTemplate(), error))
        return false;
    if (!makeFolder(package.filePath("_rels"), error)) return false;
    // The entry point of the package: readers start here to find the main document and the two
    // property parts. Targets are relative to the package root.
    const QString packageRels = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
        "  <Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"docProps/core.xml\"/>\n"
        "  <Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "extended-properties\" Target=\"docProps/app.xml\"/>\n"
        "  <Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/>\n"
        "</Relationships>");
    if (!writePart(package.filePath("_rels/.rels"), packageRels, error)) return false;

    // 27. Header and footer.
    if (s.usesHeaderFooter) {
        QVariantMap content = properties;
        // The file path is also offered under the key "path", replacing any value the caller set
        // there.
        if (properties.contains("filePath")) content.insert("path", properties.value("filePath"));
        // The chain runs from left to right, so both templates are built before the relationship
        // ids are read from the state. Writing the relationships first would miss ids recorded
        // while the templates are built.
        if (!writePart(wordDir + "/header1.xml", headerTemplate(content), error) ||
            !writePart(wordDir + "/footer1.xml", footerTemplate(content), error) ||
            !writePartRelationshipsForRelIds(s.headerRelationshipIds, "header1.xml", wordDir, error) ||
            !writePartRelationshipsForRelIds(s.footerRelationshipIds, "footer1.xml", wordDir, error))
            return false;
    }

    // 29. Pictures, each once under its package name.
    copyImageFilesToWordDirectory(wordDir);

    // 30-31. Zipped beside the target, then renamed over it: the old file stays whole until
    // the new one is complete.
    DDLogDebug(QStringLiteral("DOCX Export: Output path: %1").arg(outputPath));
    const QFileInfo target(outputPath);
    // The archive is staged in the target's own folder because a rename works only within one file
    // system. The unique part of the name keeps it clear of files already there and of other
    // exports.
    const QString zipPath = target.dir().filePath(QStringLiteral(".%1.%2.zip")
                                                      .arg(target.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
    DDLogDebug(QStringLiteral("DOCX Export: Temp zip path: %1").arg(zipPath));
    DDLogDebug(QStringLiteral("DOCX Export: Starting zip archive creation from tempDir: %1").arg(packageDir));
    if (!createZipArchiveAtPath(zipPath, packageDir, error)) {
        DDLogError(QStringLiteral("DOCX Export: Zip creation failed"));
        // A partly written archive must not stay behind in the user's folder; the same holds when
        // the rename below fails.
        QFile::remove(zipPath);
        // The user chose the document's name, not the archive staged beside it.
        if (error) error->message = QStringLiteral("Could not save %1: %2").arg(outputPath, error->message);
        return false;
    }
    DDLogDebug(QStringLiteral("DOCX Export: Zip archive created successfully in temp directory"));
    DDLogDebug(QStringLiteral("DOCX Export: Moving zip from %1 to %2").arg(zipPath, outputPath));
    // On POSIX systems rename replaces an existing file in one step, so a reader of the path sees
    // either the old document or the complete new one.
    if (std::rename(QFile::encodeName(zipPath).constData(), QFile::encodeName(outputPath).constData()) != 0) {
        // errno is read before anything else runs, since logging or removing the file could
        // overwrite it.
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        DDLogError(QStringLiteral("DOCX Export: Failed to move zip to final location: %1").arg(reason));
        QFile::remove(zipPath);
        return fail(fileError(QStringLiteral("Could not save %1: %2").arg(outputPath, reason)));
    }
    DDLogDebug(QStringLiteral("DOCX Export: Successfully moved zip to final location"));
    resetImageMap();
    return true;
}

// Run-level content as a paragraph with the given properties; comment markers resolved.
QString VTWordConverter::paragraphXML(const QString& pPr, const QString& runs) {
    // Only the runs are searched for comment markers; the properties are inserted unchanged. Text
    // gathered by the walk passes through here when it is flushed, as do the loose pieces between
    // blocks.
    return QStringLiteral("<w:p>") + pPr + resolveCommentPlaceholders(runs) + QStringLiteral("</w:p>");
}
