// Equations: the MathML copy that the preview keeps of every typeset equation becomes Office
// Math, so equations stay editable in Word. What the mapping does not know becomes text.
#include "app/epub_docx/VTWordConverter.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "app/epub_docx/WordMarkup.h"
#include "platform/core/Log.h"

namespace {

// The name as written: prefix included.
QString fullName(const xmlNode* node) {
    // Returns an empty string for a null or nameless node, so a comparison with an element name
    // simply fails. A default namespace has no prefix: <mi xmlns="..."> still compares equal to
    // "mi".
    if (!node || !node->name) return QString();
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (node->ns && node->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(node->ns->prefix)) + u':' + name;
    return name;
}

bool isElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

QString textOf(const xmlNode* node) {
    // Gathers the text of the node and all its descendants into a newly allocated string. That
    // string belongs to the caller, so it is copied into a QString and then released; xmlFree
    // accepts null.
    xmlChar* v = xmlNodeGetContent(node);
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    xmlFree(v);
    return s;
}

QString run(const QString& text) {
    // xml:space="preserve" makes Word keep spaces at the ends of the text, which it may otherwise
    // drop. Loose text goes through here, token elements through plainRun.
    return QStringLiteral("<m:r><m:t xml:space=\"preserve\">") + VTWordConverter::encodeXMLText(text) +
           QStringLiteral("</m:t></m:r>");
}

QString plainRun(const QString& text) {
    return QStringLiteral("<m:r><m:t>") + VTWordConverter::encodeXMLText(text) + QStringLiteral("</m:t></m:r>");
}

// Child k (from 1), elements and text alike, as the mapping counts them; element children
// only, since MathML puts no meaningful text between its arguments.
xmlNode* child(xmlNode* node, int k) {
    int i = 0;
    for (xmlNode* c = node->children; c; c = c->next) {
        // Whitespace nodes from indented markup must not count: in "<mfrac> <mi>a</mi> <mi>b</mi>
        // </mfrac>" child 2 is b, although it is the fourth node.
        if (!isElement(c)) continue;
        if (++i == k) return c;
    }
    // An equation with too few arguments ends here; C() turns the null into empty content.
    return nullptr;
}

// With onlyName, only elements of exactly that name are converted and the rest is dropped, which
// is how tables keep to rows and rows to cells. Without it, elements and non-blank text are
// converted in document order.
QString convertChildren(xmlNode* node, const char* onlyName = nullptr) {
    QString out;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (onlyName && !(isElement(c) && fullName(c) == QLatin1String(onlyName))) continue;
        if (!onlyName && !isElement(c)) {
            // Text between arguments is layout, except directly in token-like containers.
            if (c->type == XML_TEXT_NODE && !textOf(c).trimmed().isEmpty()) out += run(textOf(c));
            continue;
        }
        out += VTWordConverter::convertMathMLElementToOMML(c);
    }
    return out;
}

QString C(xmlNode* node) { return node ? VTWordConverter::convertMathMLElementToOMML(node) : QString(); }

// Depth-first search in document order. The start node itself is not tested and may be null. The
// comparison uses the local name and ignores case, so a prefix does not matter here, unlike in
// fullName.
xmlNode* firstDescendantNamed(xmlNode* node, const char* localName) {
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next) {
        if (!isElement(c)) continue;
        if (xmlStrcasecmp(c->name, reinterpret_cast<const xmlChar*>(localName)) == 0) return c;
        if (xmlNode* found = firstDescendantNamed(c, localName)) return found;
    }
    return nullptr;
}

QString serialize(xmlNode* node) {
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return QString();
    // Level 0 and format 0 write the node without added indentation, so no new whitespace text
    // enters the copy.
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    // The content pointer belongs to the buffer, so the QString copy must be made before the
    // buffer is freed.
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return s;
}

bool isCommaOrNumber(xmlNode* n) {
    const QString name = fullName(n).toLower();
    return name == QLatin1String("mn") || (name == QLatin1String("mo") && textOf(n).trimmed() == QLatin1String(","));
}

// Shared by mover and munder: argument 1 is the base, argument 2 the mark or limit. An over-script
// flagged as an accent becomes m:acc; the others become an upper or lower limit.
QString scriptOver(xmlNode* node, bool over) {
    xmlNode* base = child(node, 1);
    xmlNode* script = child(node, 2);
    const char* accentAttribute = over ? "accent" : "accentunder";
    xmlChar* accent = xmlGetProp(node, reinterpret_cast<const xmlChar*>(accentAttribute));
    // A missing attribute comes back as null and counts as no accent.
    const bool isAccent = accent && xmlStrcasecmp(accent, reinterpret_cast<const xmlChar*>("true")) == 0;
    xmlFree(accent);
    if (over && isAccent && script) {
        // m:chr holds a single character, so only the first one of the trimmed script is used: x
        // under "^" with accent="true" gives m:chr "^" over x.
        const QString mark = textOf(script).trimmed();
        return QStringLiteral("<m:acc><m:accPr><m:chr m:val=\"%1\"/></m:accPr><m:e>%2</m:e></m:acc>")
            .arg(VTWordConverter::encodeXMLAttribute(mark.left(1)), C(base));
    }
    const char* tag = over ? "m:limUpp" : "m:limLow";
    // Both arg calls here pass all values at once, so Qt substitutes them in one pass. Chained
    // calls would replace a "%2" that happens to stand in the equation's own text.
    return QStringLiteral("<%1><m:e>%2</m:e><m:lim>%3</m:lim></%1>").arg(QLatin1String(tag), C(base), C(script));
}

}  // namespace

// --- Mapping --------------------------------------------------------------------------------

QString VTWordConverter::convertMathMLElementToOMML(xmlNode* node) {
    // The recursive heart of the mapping: each branch builds its Office Math wrapper and calls
    // back, through C() or convertChildren, for the arguments. It returns a fragment without
    // m:oMath, which convertMathMLToOMML adds once around the whole.
    if (!node) return QString();
    if (!isElement(node)) {
        const QString text = textOf(node);
        return text.isEmpty() ? QString() : run(text);
    }
    const QString n = fullName(node);
    if (n == QLatin1String("mrow")) {
        QList<xmlNode*> e;
        for (xmlNode* c = node->children; c; c = c->next)
            if (isElement(c)) e << c;
        // An identifier followed by a row of nothing but numbers and commas is read as an indexed
        // variable: mi "a" with an mrow of 1 "," 2 becomes a with the subscript "1,2".
        if (e.size() == 2 && fullName(e[0]).toLower() == QLatin1String("mi") &&
            fullName(e[1]).toLower() == QLatin1String("mrow")) {
            QList<xmlNode*> inner;
            for (xmlNode* c = e[1]->children; c; c = c->next)
                if (isElement(c)) inner << c;
            // An empty inner row must not qualify, since the loop below would leave the flag true
            // without having tested anything.
            bool all = !inner.isEmpty();
            for (xmlNode* c : inner) all = all && isCommaOrNumber(c);
            if (all) {
                QString sub;
                for (xmlNode* c : inner) sub += C(c);
                return QStringLiteral("<m:sSub><m:e>") + C(e[0]) + QStringLiteral("</m:e><m:sub>") + sub +
                       QStringLiteral("</m:sub></m:sSub>");
            }
        }
        if (!e.isEmpty() && isElement(node->parent)) {
            bool all = true;
            for (xmlNode* c : e) all = all && isCommaOrNumber(c);
            xmlNode* previous = node->prev;
            while (previous && !isElement(previous)) previous = previous->prev;
            if (all && previous && fullName(previous) == QLatin1String("mi")) {
                QString sub;
                for (xmlNode* c : e) sub += C(c);
                return QStringLiteral("<m:sSub><m:e>") + C(previous) + QStringLiteral("</m:e><m:sub>") + sub +
                       QStringLiteral("</m:sub></m:sSub>");
            }
        }
        // Any other row is only grouping, so its children follow one another without a wrapper.
        QString out;
        for (xmlNode* c : e) out += C(c);
        return out;
    }
    if (n == QLatin1String("mi") || n == QLatin1String("mn") || n == QLatin1String("mo") || n == QLatin1String("mtext"))
        return plainRun(textOf(node));
    // For the script and fraction branches a missing argument leaves its slot empty but present,
    // so the Office Math element keeps its shape.
    if (n == QLatin1String("msup"))
        return QStringLiteral("<m:sSup><m:e>") + C(child(node, 1)) + QStringLiteral("</m:e><m:sup>") +
               C(child(node, 2)) + QStringLiteral("</m:sup></m:sSup>");
    if (n == QLatin1String("msub"))
        return QStringLiteral("<m:sSub><m:e>") + C(child(node, 1)) + QStringLiteral("</m:e><m:sub>") +
               C(child(node, 2)) + QStringLiteral("</m:sub></m:sSub>");
    if (n == QLatin1String("msubsup"))
        return QStringLiteral("<m:sSubSup><m:e>") + C(child(node, 1)) + QStringLiteral("</m:e><m:sub>") +
               C(child(node, 2)) + QStringLiteral("</m:sub><m:sup>") + C(child(node, 3)) +
               QStringLiteral("</m:sup></m:sSubSup>");
    if (n == QLatin1String("mfrac"))
        return QStringLiteral("<m:f><m:num>") + C(child(node, 1)) + QStringLiteral("</m:num><m:den>") +
               C(child(node, 2)) + QStringLiteral("</m:den></m:f>");
    // msqrt takes any number of children as one implied row, hence convertChildren and not child
    // 1. degHide keeps Word from showing a placeholder for the empty degree.
    if (n == QLatin1String("msqrt"))
        return QStringLiteral("<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>") +
               convertChildren(node) + QStringLiteral("</m:e></m:rad>");
    // The order is swapped: MathML writes the base first and the index second, Office Math the
    // degree first. A cube root of x arrives as x, 3 and leaves as m:deg 3, m:e x.
    if (n == QLatin1String("mroot"))
        return QStringLiteral("<m:rad><m:deg>") + C(child(node, 2)) + QStringLiteral("</m:deg><m:e>") +
               C(child(node, 1)) + QStringLiteral("</m:e></m:rad>");
    if (n == QLatin1String("mover")) return scriptOver(node, true);
    if (n == QLatin1String("munder")) return scriptOver(node, false);
    // Built from two nested limits: the lower one wraps the base, and the upper one takes that
    // whole as its base. For a sum from i=1 to n, the inner part holds the sign and "i=1", the
    // outer adds n.
    if (n == QLatin1String("munderover")) {
        const QString lower = QStringLiteral("<m:limLow><m:e>") + C(child(node, 1)) + QStringLiteral("</m:e><m:lim>") +
                              C(child(node, 2)) + QStringLiteral("</m:lim></m:limLow>");
        return QStringLiteral("<m:limUpp><m:e>") + lower + QStringLiteral("</m:e><m:lim>") + C(child(node, 3)) +
               QStringLiteral("</m:lim></m:limUpp>");
    }
    if (n == QLatin1String("mstyle")) return convertChildren(node);
    if (n == QLatin1String("mtable")) {
        const QString rows = convertChildren(node, "mtr");
        // A table without any mtr child gives nothing at all, so no m:m without rows is written.
        return rows.isEmpty() ? QString() : QStringLiteral("<m:m>") + rows + QStringLiteral("</m:m>");
    }
    if (n == QLatin1String("mtr")) {
        QString cells = convertChildren(node, "mtd");
        // A row without cells still gets one empty cell, so that m:mr is never without an m:e.
        if (cells.isEmpty()) cells = QStringLiteral("<m:e/>");
        return QStringLiteral("<m:mr>") + cells + QStringLiteral("</m:mr>");
    }
    // An empty cell still yields an m:e, which keeps the later cells of the row in their columns.
    if (n == QLatin1String("mtd")) return QStringLiteral("<m:e>") + convertChildren(node) + QStringLiteral("</m:e>");
    if (n == QLatin1String("mmultiscripts")) return convertChildren(node);
    if (n == QLatin1String("mfenced")) {
        // Without the attribute the MathML default, a parenthesis, applies. An attribute that is
        // present but empty, such as close="", is kept as empty and shows no fence.
        xmlChar* open = xmlGetProp(node, reinterpret_cast<const xmlChar*>("open"));
        xmlChar* close = xmlGetProp(node, reinterpret_cast<const xmlChar*>("close"));
        const QString o = open ? QString::fromUtf8(reinterpret_cast<const char*>(open)) : QStringLiteral("(");
        const QString c = close ? QString::fromUtf8(reinterpret_cast<const char*>(close)) : QStringLiteral(")");
        xmlFree(open);
        xmlFree(close);
        return plainRun(o) + convertChildren(node) + plainRun(c);
    }
    if (n == QLatin1String("menclose")) return convertChildren(node);
    // The first child is the equation itself; the annotations after it repeat it in another
    // notation and are left out.
    if (n == QLatin1String("semantics")) return C(child(node, 1));
    // These need their own branch: the text fallback at the end would otherwise print the
    // annotation's source into the equation.
    if (n == QLatin1String("annotation") || n == QLatin1String("annotation-xml")) return QString();
    // mspace has no text of its own, so every width becomes one preserved space.
    if (n == QLatin1String("mspace")) return QStringLiteral("<m:r><m:t xml:space=\"preserve\"> </m:t></m:r>");
    if (n == QLatin1String("none") || n == QLatin1String("mprescripts")) return QString();
    // An unknown element loses its inner structure: one wrapping x and 2 becomes the single run
    // "x2".
    const QString text = textOf(node);
    return text.isEmpty() ? QString() : plainRun(text);
}

QString VTWordConverter::convertMathMLToOMML(const std::optional<QString>& mathml, bool) {
    // Every failure in this method returns an empty string, which the callers take as the sign to
    // try their next source.
    if (!mathml) {
        DDLogError(QStringLiteral("[ERROR] convertMathMLToOMML: mathml is nil or not a string: (null)"));
        return QString();
    }
    const QByteArray bytes = mathml->toUtf8();
    // No network and no entity expansion: the text comes from the page.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The parser runs without its recovery option, so markup that is not well-formed gives no
    // document. Its own messages are switched off, which is why the last error is fetched for the
    // log.
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        DDLogError(QStringLiteral("[ERROR] XML parse error: %1")
                       .arg(e && e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("not well-formed")));
        return QString();
    }
    // A document type could declare entities; MathML from the page never has one.
    if (doc->intSubset || doc->extSubset) {
        DDLogError(QStringLiteral("[ERROR] XML parse error: a document type declaration is not accepted"));
        // From here on the document is owned by this method, and each way out has to free it.
        xmlFreeDoc(doc);
        return QString();
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* math = nullptr;
    // This comparison respects case but not the prefix, because libxml2 keeps the local name in
    // name.
    if (root && xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("math")) == 0) math = root;
    if (!math) {
        // The first element named math anywhere, in document order.
        QList<xmlNode*> stack;
        if (root) stack << root;
        while (!stack.isEmpty() && !math) {
            xmlNode* n = stack.takeFirst();
            QList<xmlNode*> kids;
            for (xmlNode* c = n->children; c; c = c->next)
                if (isElement(c)) {
                    if (xmlStrcmp(c->name, reinterpret_cast<const xmlChar*>("math")) == 0) {
                        math = c;
                        break;
                    }
                    kids << c;
                }
            // Children go in front of the waiting nodes, so a subtree is searched before the
            // siblings that follow it.
            stack = kids + stack;
        }
    }
    if (!math) {
        DDLogError(QStringLiteral("[ERROR] No <math> element found"));
        xmlFreeDoc(doc);
        return QString();
    }
    QString content;
    for (xmlNode* c = math->children; c; c = c->next)
        if (isElement(c)) content += convertMathMLElementToOMML(c);
    // The content is already a string of its own, so no node pointer outlives the document. A math
    // element without children still gives an empty m:oMath, which callers accept as a result
    // because the string is not empty.
    xmlFreeDoc(doc);
    return QStringLiteral("<m:oMath>") + content + QStringLiteral("</m:oMath>");
}

// --- Finding the MathML ---------------------------------------------------------------------

QString VTWordConverter::processMathJaxInline(xmlNode* element, const VTWordStyles*, const QString&) {
    if (!element) return QString();
    // An inline equation is one m:oMath among the paragraph's runs.
    QList<xmlNode*> spans;
    QList<xmlNode*> stack{element};
    while (!stack.isEmpty()) {
        xmlNode* n = stack.takeFirst();
        QList<xmlNode*> kids;
        for (xmlNode* c = n->children; c; c = c->next) {
            if (!isElement(c)) continue;
            // The class is matched as a substring, so spans of the block variant,
            // MJX_Assistive_MathML_Block, are collected too.
            if (WordMarkup::nameIs(c, "span") && WordMarkup::attribute(c, "class").contains(QLatin1String("MJX_Assistive_MathML")))
                spans << c;
            kids << c;
        }
        stack = kids + stack;
    }
    for (xmlNode* span : spans) {
        xmlNode* math = firstDescendantNamed(span, "math");
        // A span without a math element of its own falls back to the first one anywhere in the
        // equation's element.
        if (!math) math = firstDescendantNamed(element, "math");
        if (math) {
            // Serializing and parsing again gives the conversion a small document of its own, so
            // the page's tree is only read.
            const QString omml = convertMathMLToOMML(serialize(math));
            if (!omml.isEmpty()) return omml;
        }
        const QString data = WordMarkup::attribute(element, "data-mathml");
        if (!data.isEmpty()) {
            const QString omml = convertMathMLToOMML(unescapeHTMLEntities(data));
            if (!omml.isEmpty()) return omml;
        }
    }
    // Reached when there was no matching span or nothing converted. The result is an XML comment
    // and not an empty string, so a caller cannot detect the failure with isEmpty().
    return QStringLiteral("<!-- No MathML found for inline equation -->");
}

QString VTWordConverter::processMathJaxDisplay(xmlNode* element, const VTWordStyles*, const QString&) {
    if (!element) return QString();
    QList<xmlNode*> all;
    QList<xmlNode*> stack{element};
    while (!stack.isEmpty()) {
        xmlNode* n = stack.takeFirst();
        QList<xmlNode*> kids;
        for (xmlNode* c = n->children; c; c = c->next)
            if (isElement(c)) {
                // Collects the descendants only; the element's own data-mathml attribute is left
                // for the last attempt below.
                all << c;
                kids << c;
            }
        stack = kids + stack;
    }
    // Sources are tried in a fixed order: a span's data-mathml, the assistive block, any math
    // element, then the element's own attribute. The first that converts wins.
    for (xmlNode* n : all)
        if (WordMarkup::nameIs(n, "span") && WordMarkup::hasAttribute(n, "data-mathml")) {
            const QString data = WordMarkup::attribute(n, "data-mathml");
            if (data.isEmpty()) continue;
            const QString omml = convertMathMLToOMML(unescapeHTMLEntities(data));
            if (!omml.isEmpty()) return omml;
            // Only the first non-empty attribute is tried; if it fails, the search moves on to the
            // next kind of source.
            break;
        }
    for (xmlNode* n : all)
        if (WordMarkup::nameIs(n, "span") &&
            WordMarkup::attribute(n, "class").contains(QLatin1String("MJX_Assistive_MathML_Block")))
            if (xmlNode* math = firstDescendantNamed(n, "math")) {
                const QString omml = convertMathMLToOMML(serialize(math));
                if (!omml.isEmpty()) return omml;
            }
    if (xmlNode* math = firstDescendantNamed(element, "math")) {
        const QString omml = convertMathMLToOMML(serialize(math));
        if (!omml.isEmpty()) return omml;
    }
    const QString data = WordMarkup::attribute(element, "data-mathml");
    if (!data.isEmpty()) return convertMathMLToOMML(unescapeHTMLEntities(data));
    return QString();
}

QString VTWordConverter::processMathJaxContainer(xmlNode* element) {
    // Only a math element inside the container counts here; attributes are not consulted. A null
    // element gives an empty result, since the search accepts null.
    xmlNode* math = firstDescendantNamed(element, "math");
    return math ? convertMathMLToOMML(serialize(math)) : QString();
}
