// Well-formedness of the chapter through libxml2: no network, no DTD loading, no entity
// expansion. Each error becomes a readable text with a numbered excerpt and a caret. The author's
// markup that browsers still take but a book's check refuses is put as the check wants it.
#include <QRegularExpression>
#include <QStringList>

#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include "app/epub_docx/VTEPUBGenerator.h"
#include "app/epub_docx/WordMarkup.h"

namespace {

struct ValidatorDelegate {
    QStringList errors;
    QString xhtmlContent;
    bool stopped = false;
};

void recordError(void* context, xmlErrorPtr error) {
    auto* delegate = static_cast<ValidatorDelegate*>(context);
    if (!error || delegate->stopped || error->level < XML_ERR_ERROR) return;
    const QString description = QString::fromUtf8(error->message ? error->message : "Unknown error").trimmed();
    const long line = error->line;
    const long column = error->int2;
    QString text;
    if (line < 1) {
        text = QStringLiteral("%1 (Error Code: %2)").arg(description).arg(error->code);
    } else {
        text = QStringLiteral("%1 on line %2, column %3\n").arg(description).arg(line).arg(column);
        if (const auto excerpt = VTEPUBGenerator::extractErrorContext(delegate->xhtmlContent, line, column))
            text += *excerpt;
        else
            text += QStringLiteral("(Error Code: %1)").arg(error->code);
    }
    delegate->errors << text;
    // The parser cannot go on after a fatal error; what it would report next is noise.
    if (error->level == XML_ERR_FATAL) {
        delegate->stopped = true;
        if (error->ctxt) xmlStopParser(static_cast<xmlParserCtxtPtr>(error->ctxt));
    }
}

void ignoreErrors(void*, xmlErrorPtr) {}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// The document written as XHTML: void elements self-closed, other empty elements kept as a pair.
std::optional<QString> xhtmlText(xmlDocPtr doc) {
    std::optional<QString> result;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return result;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_XHTML);
    if (save) {
        bool ok = xmlSaveDoc(save, doc) >= 0;
        if (xmlSaveClose(save) < 0) ok = false;
        if (ok) result = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return result;
}

}  // namespace

std::optional<QString> VTEPUBGenerator::extractErrorContext(const QString& content, long line, long column) {
    if (line <= 0 || content.isNull()) return std::nullopt;
    const QStringList lines = content.split(QLatin1Char('\n'));
    const long count = long(lines.size());
    if (line > count) return std::nullopt;
    QString out;
    for (long l = std::max(1L, line - 2); l <= std::min(count, line + 2); ++l) {
        out += QStringLiteral("%1| %2\n").arg(l, 4).arg(lines[l - 1]);
        // libxml2 reports the column just past a closing tag; the caret then sits under the
        // tag's last character.
        const long caretColumn = (column - 1 == lines[l - 1].size() && column > 1) ? column - 1 : column;
        if (l == line && caretColumn >= 1 && caretColumn - 1 < lines[l - 1].size()) {
            QString caret(5, QLatin1Char(' '));
            const QString& text = lines[l - 1];
            for (long i = 0; i < caretColumn - 1; ++i) caret += text[i] == QLatin1Char('\t') ? QLatin1Char('\t') : QLatin1Char(' ');
            out += caret + QLatin1String("^\n");
        }
    }
    return out;
}

QStringList VTEPUBGenerator::validateXHTML(const QString& xhtml, VTEPUBError* error) {
    ValidatorDelegate delegate;
    delegate.xhtmlContent = xhtml;
    const QByteArray bytes = xhtml.toUtf8();
    if (bytes.isNull() && !xhtml.isNull()) {
        const QString message = QStringLiteral("Failed to convert XHTML content to UTF-8 data");
        if (error) *error = VTEPUBError(QString::fromLatin1(kVTEPUBGeneratorErrorDomain), 15, message);
        return {message};
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    bool failed = true;
    if (ctxt) {
        xmlSetStructuredErrorFunc(&delegate, recordError);
        xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, "UTF-8", kParseOptions);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        failed = !doc || !ctxt->wellFormed;
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
    if (failed && delegate.errors.isEmpty()) delegate.errors << QStringLiteral("XML parsing failed with unknown error");
    if (!delegate.errors.isEmpty() && error) {
        *error = VTEPUBError(QString::fromLatin1(kVTEPUBGeneratorErrorDomain), 16,
                             QStringLiteral("XHTML validation found %1 error(s):\n%2")
                                 .arg(delegate.errors.size())
                                 .arg(delegate.errors.join(QLatin1Char('\n'))));
        error->validationErrors = delegate.errors;
    }
    return delegate.errors;
}

std::optional<QString> VTEPUBGenerator::repairXHTML(const QString& xhtml) {
    const QByteArray bytes = xhtml.toUtf8();
    xmlSetStructuredErrorFunc(nullptr, ignoreErrors);
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                  kParseOptions | XML_PARSE_RECOVER | XML_PARSE_NOERROR);
    std::optional<QString> result;
    if (doc && xmlDocGetRootElement(doc)) result = xhtmlText(doc);
    xmlFreeDoc(doc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return result;
}

namespace {

using WordMarkup::hasAttribute;

bool named(const xmlNode* n, const char* name) { return WordMarkup::nameIs(n, name); }

bool blankText(const xmlNode* n) {
    if (n->type != XML_TEXT_NODE) return false;
    for (const xmlChar* c = n->content; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}

// A list's or a definition list's own children: its items (or terms, definitions and their
// groups), scripts and templates; white space and comments sit anywhere.
bool belongsIn(const xmlNode* list, const xmlNode* child) {
    if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE || blankText(child)) return true;
    if (named(child, "script") || named(child, "template")) return true;
    if (named(list, "dl")) return named(child, "dt") || named(child, "dd") || named(child, "div");
    return named(child, "li");
}

bool isItem(const xmlNode* list, const xmlNode* child) {
    return named(list, "dl") ? named(child, "dt") || named(child, "dd") : named(child, "li");
}

// Content straight inside a list goes into the item before it, where a browser shows it (below
// that item, without a marker of its own); before the first item, it goes before the list. An
// ordered list then numbers the same items.
bool shapeList(xmlNode* list) {
    bool changed = false;
    xmlNode* item = nullptr;
    for (xmlNode* child = list->children; child;) {
        xmlNode* next = child->next;
        if (isItem(list, child)) {
            item = child;
        } else if (!belongsIn(list, child)) {
            xmlUnlinkNode(child);
            if (item) xmlAddChild(item, child);
            else xmlAddPrevSibling(list, child);
            changed = true;
        }
        child = next;
    }
    return changed;
}

QString attributeText(const xmlNode* e, const char* name) { return WordMarkup::attribute(e, name).trimmed(); }

void removeAttribute(xmlNode* e, const char* name) {
    if (xmlAttrPtr a = xmlHasProp(e, reinterpret_cast<const xmlChar*>(name))) xmlRemoveProp(a);
}

// A length as HTML's presentational attributes write it ("100", "50%"), as CSS; empty when it
// is neither.
QString cssLength(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^[0-9]+(?:\\.[0-9]+)?(%?)$"));
    const QRegularExpressionMatch m = number.match(value);
    if (!m.hasMatch()) return QString();
    return m.captured(1).isEmpty() ? value + QStringLiteral("px") : value;
}

// A value safe inside a style attribute: no declaration or rule of its own.
bool plainValue(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9#%.,' -]{1,100}$"));
    return plain.match(value).hasMatch();
}

// Before the element's own style, which wins over presentational attributes in a browser too.
void addStyle(xmlNode* e, const QString& declarations) {
    if (declarations.isEmpty()) return;
    const QString style = declarations + attributeText(e, "style");
    xmlSetProp(e, reinterpret_cast<const xmlChar*>("style"), reinterpret_cast<const xmlChar*>(style.toUtf8().constData()));
}

void rename(xmlNode* e, const char* name) { xmlNodeSetName(e, reinterpret_cast<const xmlChar*>(name)); }

bool among(const xmlNode* e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (named(e, n)) return true;
    return false;
}

// HTML's former presentational elements and attributes, which browsers still draw, as the
// elements and styles a book's check takes: the page looks the same.
bool modernise(xmlNode* e) {
    // (Drawings and formulas keep theirs: "width" and "align" are their own words there.)
    if (!e->ns || xmlStrcmp(e->ns->href, reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xhtml")) != 0)
        return false;
    bool changed = true;
    QString style;
    if (named(e, "center")) {
        rename(e, "div");
        style += QStringLiteral("text-align:center;");
    } else if (named(e, "font")) {
        rename(e, "span");
        const QString color = attributeText(e, "color"), face = attributeText(e, "face"), size = attributeText(e, "size");
        if (plainValue(color)) style += QStringLiteral("color:%1;").arg(color);
        if (plainValue(face)) style += QStringLiteral("font-family:%1;").arg(face);
        static const char* const sizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "xx-large"};
        bool ok = false;
        const int n = size.toInt(&ok);
        if (ok && (size.startsWith(u'+') || size.startsWith(u'-')))
            style += n > 0 ? QStringLiteral("font-size:larger;") : n < 0 ? QStringLiteral("font-size:smaller;") : QString();
        else if (ok && n >= 1 && n <= 7)
            style += QStringLiteral("font-size:%1;").arg(QLatin1String(sizes[n - 1]));
        for (const char* a : {"color", "face", "size"}) removeAttribute(e, a);
    } else if (named(e, "big")) {
        rename(e, "span");
        style += QStringLiteral("font-size:larger;");
    } else if (named(e, "tt")) {
        rename(e, "span");
        style += QStringLiteral("font-family:monospace;");
    } else if (named(e, "strike")) {
        rename(e, "s");
    } else if (named(e, "acronym")) {
        rename(e, "abbr");
    } else if (named(e, "nobr")) {
        rename(e, "span");
        style += QStringLiteral("white-space:nowrap;");
    } else if (named(e, "dir")) {
        rename(e, "ul");
    } else if (named(e, "listing") || named(e, "xmp")) {
        rename(e, "pre");
    } else if (named(e, "marquee") || named(e, "blink")) {
        rename(e, "span");
    } else {
        changed = false;
    }
    // The attribute's value, the attribute taken off ("" when it has none).
    const auto take = [&](const char* name) {
        if (!hasAttribute(e, name)) return QString();
        const QString value = attributeText(e, name);
        removeAttribute(e, name);
        changed = true;
        return value;
    };
    if (const QString align = take("align").toLower(); named(e, "img") || named(e, "table")) {
        if (align == u"left" || align == u"right") style += QStringLiteral("float:%1;").arg(align);
        else if (align == u"center" && named(e, "table")) style += QStringLiteral("margin-left:auto;margin-right:auto;");
        else if (align == u"middle" || align == u"top" || align == u"bottom")
            style += QStringLiteral("vertical-align:%1;").arg(align);
    } else if (align == u"left" || align == u"right" || align == u"center" || align == u"justify") {
        style += QStringLiteral("text-align:%1;").arg(align);
    }
    if (const QString valign = take("valign").toLower();
        valign == u"top" || valign == u"middle" || valign == u"bottom" || valign == u"baseline")
        style += QStringLiteral("vertical-align:%1;").arg(valign);
    if (const QString color = take("bgcolor"); plainValue(color))
        style += QStringLiteral("background-color:%1;").arg(color);
    // Width and height stay on the elements that take them (pictures, media, frames).
    if (!among(e, {"img", "video", "canvas", "iframe", "embed", "object", "source", "input"}))
        for (const char* dimension : {"width", "height"})
            if (const QString length = cssLength(take(dimension)); !length.isEmpty())
                style += QStringLiteral("%1:%2;").arg(QLatin1String(dimension), length);
    if (named(e, "table")) {
        if (const QString spacing = cssLength(take("cellspacing")); !spacing.isEmpty())
            style += QStringLiteral("border-spacing:%1;").arg(spacing);
        take("cellpadding");
    }
    // (A bare attribute: its value is empty.)
    if (hasAttribute(e, "nowrap")) {
        take("nowrap");
        style += QStringLiteral("white-space:nowrap;");
    }
    for (const char* side : {"hspace", "vspace"})
        if (const QString length = cssLength(take(side)); !length.isEmpty())
            style += side[0] == 'h' ? QStringLiteral("margin-left:%1;margin-right:%1;").arg(length)
                                    : QStringLiteral("margin-top:%1;margin-bottom:%1;").arg(length);
    if (named(e, "img"))
        if (const QString length = cssLength(take("border")); !length.isEmpty())
            style += QStringLiteral("border:%1 solid;").arg(length);
    if (named(e, "ul") || named(e, "li"))
        if (const QString type = take("type").toLower(); type == u"disc" || type == u"circle" || type == u"square")
            style += QStringLiteral("list-style-type:%1;").arg(type);
    take("compact");
    if (named(e, "br")) {
        const QString clear = take("clear").toLower();
        if (clear == u"left" || clear == u"right" || clear == u"both") style += QStringLiteral("clear:%1;").arg(clear);
        else if (clear == u"all") style += QStringLiteral("clear:both;");
    }
    addStyle(e, style);
    return changed;
}

// A table's caption comes first.
bool shapeTable(xmlNode* table) {
    xmlNode* first = table->children;
    while (first && (first->type != XML_ELEMENT_NODE)) first = first->next;
    for (xmlNode* child = table->children; child; child = child->next)
        if (named(child, "caption")) {
            if (child == first) return false;
            xmlUnlinkNode(child);
            xmlAddPrevSibling(first, child);
            return true;
        }
    return false;
}

// Whether a reference of the chapter is to a file the book holds (its pictures) or carries its
// bytes itself. Anything else (a web address, a file of this machine, a frame's page) a
// reading system would have to fetch, which a book may not do.
bool inTheBook(const QString& reference) {
    const QString value = reference.trimmed();
    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return true;
    if (!value.startsWith(QLatin1String("images/"))) return false;
    const QStringList parts = value.split(QLatin1Char('/'));
    return !parts.contains(QLatin1String("..")) && !value.contains(QLatin1Char(':')) &&
           !value.contains(QLatin1Char('\\'));
}

// Every address of a srcset ("a.png 1x, b.png 2x") in the book.
bool srcsetInTheBook(const QString& srcset) {
    for (const QString& candidate : srcset.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = candidate.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!address.isEmpty() && !inTheBook(address)) return false;
    }
    return true;
}

bool referenceOutside(const xmlNode* e, const char* name) {
    return hasAttribute(e, name) && !inTheBook(attributeText(e, name));
}

// The element gives way to its children (a frame's or a player's fallback words); the kinds
// named go with it.
void unwrap(xmlNode* e, std::initializer_list<const char*> dropped) {
    for (xmlNode* child = e->children; child;) {
        xmlNode* next = child->next;
        if (!among(child, dropped)) {
            xmlUnlinkNode(child);
            xmlAddPrevSibling(e, child);
        }
        child = next;
    }
    xmlUnlinkNode(e);
    xmlFreeNode(e);
}

void drop(xmlNode* e) {
    xmlUnlinkNode(e);
    xmlFreeNode(e);
}

// A frame, a player, an embedded object or a picture whose content lies outside the book is
// left out (a book reaches for nothing): what it says in its place stays, its fallback words or
// a picture's description. A player keeps the sources the book holds.
bool leaveOutWhatLiesOutside(xmlNode* e) {
    if (!e->ns || xmlStrcmp(e->ns->href, reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xhtml")) != 0)
        return false;
    if (named(e, "iframe") || named(e, "frame")) {
        if (!referenceOutside(e, "src")) return false;
        unwrap(e, {});
        return true;
    }
    if (named(e, "embed")) {
        if (!referenceOutside(e, "src")) return false;
        drop(e);
        return true;
    }
    if (named(e, "object")) {
        if (!referenceOutside(e, "data")) return false;
        unwrap(e, {"param"});
        return true;
    }
    if ((named(e, "source") || named(e, "track")) && !(e->parent && among(e->parent, {"video", "audio"}))) {
        if (!referenceOutside(e, "src") && (!hasAttribute(e, "srcset") || srcsetInTheBook(attributeText(e, "srcset"))))
            return false;
        drop(e);
        return true;
    }
    if (named(e, "img")) {
        if (referenceOutside(e, "src")) {
            const QByteArray alt = attributeText(e, "alt").toUtf8();
            if (!alt.isEmpty()) xmlAddPrevSibling(e, xmlNewDocText(e->doc, reinterpret_cast<const xmlChar*>(alt.constData())));
            drop(e);
            return true;
        }
        if (hasAttribute(e, "srcset") && !srcsetInTheBook(attributeText(e, "srcset"))) {
            removeAttribute(e, "srcset");
            return true;
        }
        return false;
    }
    // A picture whose image went (its description in its place) is no picture any more.
    if (named(e, "picture")) {
        for (xmlNode* child = e->children; child; child = child->next)
            if (named(child, "img")) return false;
        unwrap(e, {"source"});
        return true;
    }
    if (named(e, "video") || named(e, "audio")) {
        bool changed = false;
        if (referenceOutside(e, "poster")) {
            removeAttribute(e, "poster");
            changed = true;
        }
        if (referenceOutside(e, "src")) {
            removeAttribute(e, "src");
            changed = true;
        }
        bool playable = hasAttribute(e, "src");
        for (xmlNode* child = e->children; child;) {
            xmlNode* next = child->next;
            if (named(child, "source") || named(child, "track")) {
                if (referenceOutside(child, "src") ||
                    (hasAttribute(child, "srcset") && !srcsetInTheBook(attributeText(child, "srcset")))) {
                    drop(child);
                    changed = true;
                } else if (named(child, "source")) {
                    playable = true;
                }
            }
            child = next;
        }
        // A player left with nothing to play gives way to its fallback words.
        if (playable || !changed) return changed;
        unwrap(e, {"source", "track"});
        return true;
    }
    return false;
}

}  // namespace

QString VTEPUBGenerator::withMarkupForTheBook(const QString& xhtml) {
    const QByteArray bytes = xhtml.toUtf8();
    xmlSetStructuredErrorFunc(nullptr, ignoreErrors);
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", kParseOptions | XML_PARSE_NOERROR);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc) return xhtml;
    // Every element once, in document order and without recursion (a chapter may nest deep):
    // former presentational markup made modern, the lists and tables found and then put in
    // shape (moving a list's stray content keeps every list found).
    bool changed = false;
    // What lies outside the book goes first, the last element first, so that an element is
    // judged once what it holds has been.
    {
        std::vector<xmlNode*> elements;
        for (xmlNode* n = xmlDocGetRootElement(doc); n;) {
            if (n->type == XML_ELEMENT_NODE) elements.push_back(n);
            if (n->children && n->type == XML_ELEMENT_NODE) {
                n = n->children;
                continue;
            }
            while (n && !n->next) n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
            if (n) n = n->next;
        }
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) changed = leaveOutWhatLiesOutside(*it) || changed;
    }
    std::vector<xmlNode*> lists, tables;
    for (xmlNode* n = xmlDocGetRootElement(doc); n;) {
        if (n->type == XML_ELEMENT_NODE) {
            changed = modernise(n) || changed;
            if (named(n, "ul") || named(n, "ol") || named(n, "menu") || named(n, "dl")) lists.push_back(n);
            else if (named(n, "table")) tables.push_back(n);
        }
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && !n->next) n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
        if (n) n = n->next;
    }
    for (xmlNode* list : lists) changed = shapeList(list) || changed;
    for (xmlNode* table : tables) changed = shapeTable(table) || changed;
    const std::optional<QString> shaped = changed ? xhtmlText(doc) : std::nullopt;
    xmlFreeDoc(doc);
    return shaped.value_or(xhtml);
}
