/*
 * Cleans text and HTML: it decodes entities and backslash escapes, drops control characters, takes
 * scripts and embedded pages out of HTML, removes include markers and URL queries, and prepares
 * file names and phrase lists. The public functions don't depend on one another and return their
 * result as a new string. What they share is set up on first use and then left unchanged: the
 * entity table, the compiled patterns and the libxml initialisation. The longest path is
 * stripScripts, which encodes the HTML as UTF-8, has libxml build a tree, lets cleanTree edit that
 * tree in place and writes it back to a string.
 */
#include "app/processing/VTNSString+HTMLCleanup.h"

#include "app/processing/VTNSString+TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

using platform::Regex;
using platform::RegexCaseInsensitive;
using platform::RegexMatch;

namespace VTNSString {
namespace {

struct NamedEntity {
    const char* name;  // without "&" and ";"
    // One UTF-16 unit, so an entity beyond U+FFFF can't be put in this table.
    char16_t character;
};

// The characters of the HTML standard, except for the typographic quotes (straight ones) and
// the no-break space (a plain blank).
constexpr NamedEntity kNamedEntities[] = {
    {"Alpha", 0x0391},   {"Beta", 0x0392},    {"Chi", 0x03A7},     {"Dagger", 0x2021},
    {"Delta", 0x0394},   {"Epsilon", 0x0395}, {"Eta", 0x0397},     {"Gamma", 0x0393},
    {"Iota", 0x0399},    {"Kappa", 0x039A},   {"Lambda", 0x039B},  {"Mu", 0x039C},
    {"Nu", 0x039D},      {"Omega", 0x03A9},   {"Omicron", 0x039F}, {"Phi", 0x03A6},
    {"Pi", 0x03A0},      {"Psi", 0x03A8},     {"Rho", 0x03A1},     {"Sigma", 0x03A3},
    {"Tau", 0x03A4},     {"Theta", 0x0398},   {"Upsilon", 0x03A5}, {"Xi", 0x039E},
    {"Zeta", 0x0396},    {"alpha", 0x03B1},   {"amp", 0x0026},     {"and", 0x2227},
    {"ang", 0x2220},     {"apos", 0x0027},    {"asymp", 0x2248},   {"beta", 0x03B2},
    {"bull", 0x2022},    {"cap", 0x2229},     {"chi", 0x03C7},     {"clubs", 0x2663},
    {"cong", 0x2245},    {"copy", 0x00A9},    {"crarr", 0x21B5},   {"cup", 0x222A},
    {"dArr", 0x21D3},    {"dagger", 0x2020},  {"darr", 0x2193},    {"deg", 0x00B0},
    {"delta", 0x03B4},   {"diams", 0x2666},   {"divide", 0x00F7},  {"empty", 0x2205},
    {"epsilon", 0x03B5}, {"equiv", 0x2261},   {"eta", 0x03B7},     {"exist", 0x2203},
    {"forall", 0x2200},  {"frac12", 0x00BD},  {"frac14", 0x00BC},  {"frac34", 0x00BE},
    {"gamma", 0x03B3},   {"ge", 0x2265},      {"gt", 0x003E},      {"hArr", 0x21D4},
    {"harr", 0x2194},    {"hearts", 0x2665},  {"hellip", 0x2026},  {"infin", 0x221E},
    {"int", 0x222B},     {"iota", 0x03B9},    {"isin", 0x2208},    {"kappa", 0x03BA},
    {"lArr", 0x21D0},    {"lambda", 0x03BB},  {"lang", 0x27E8},    {"laquo", 0x00AB},
    {"larr", 0x2190},    {"lceil", 0x2308},   {"ldquo", 0x0022},   {"le", 0x2264},
    {"lfloor", 0x230A},  {"lowast", 0x2217},  {"loz", 0x25CA},     {"lsquo", 0x0027},
    {"lt", 0x003C},      {"mdash", 0x2014},   {"micro", 0x00B5},   {"minus", 0x2212},
    {"mu", 0x03BC},      {"nabla", 0x2207},   {"nbsp", 0x0020},    {"ndash", 0x2013},
    {"ne", 0x2260},      {"ni", 0x220B},      {"notin", 0x2209},   {"nsub", 0x2284},
    {"nu", 0x03BD},      {"omega", 0x03C9},   {"omicron", 0x03BF}, {"oplus", 0x2295},
    {"or", 0x2228},      {"otimes", 0x2297},  {"para", 0x00B6},    {"part", 0x2202},
    {"perp", 0x22A5},    {"phi", 0x03C6},     {"pi", 0x03C0},      {"plusmn", 0x00B1},
    {"prod", 0x220F},    {"prop", 0x221D},    {"psi", 0x03C8},     {"quot", 0x0022},
    {"rArr", 0x21D2},    {"radic", 0x221A},   {"rang", 0x27E9},    {"raquo", 0x00BB},
    {"rarr", 0x2192},    {"rceil", 0x2309},   {"rdquo", 0x0022},   {"reg", 0x00AE},
    {"rfloor", 0x230B},  {"rho", 0x03C1},     {"rsquo", 0x0027},   {"sdot", 0x22C5},
    {"sect", 0x00A7},    {"sigma", 0x03C3},   {"sim", 0x223C},     {"spades", 0x2660},
    {"sub", 0x2282},     {"sube", 0x2286},    {"sum", 0x2211},     {"sup1", 0x00B9},
    {"sup2", 0x00B2},    {"sup3", 0x00B3},    {"sup", 0x2283},     {"supe", 0x2287},
    {"tau", 0x03C4},     {"there4", 0x2234},  {"theta", 0x03B8},   {"times", 0x00D7},
    {"trade", 0x2122},   {"uArr", 0x21D1},    {"uarr", 0x2191},    {"upsilon", 0x03C5},
    {"xi", 0x03BE},      {"zeta", 0x03B6},
};
// Stops the build when an entry is added or lost without the count being changed too.
static_assert(std::size(kNamedEntities) == 142);

// Must be at least the length of the longest name in the table ("epsilon", "omicron", "upsilon").
// A longer name added without raising it would not be found, because the search for the semicolon
// ends too early.
constexpr qsizetype kLongestEntityName = 7;

// Built on the first call and shared afterwards. The keys are case-sensitive, which "Dagger" and
// "dagger" or "Delta" and "delta" depend on.
const QHash<QString, QChar>& namedEntities() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        for (const NamedEntity& e : kNamedEntities)
            t.insert(QString::fromLatin1(e.name), QChar(e.character));
        return t;
    }();
    return table;
}

// One pass, so a decoded "&" never starts another named entity ("&amp;lt;" gives "&lt;").
QString decodeNamedEntities(const QString& text) {
    const qsizetype n = text.size();
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) return text;
    QString out;
    out.reserve(n);
    qsizetype from = 0;
    while (amp >= 0) {
        // The window ends just past the place where a semicolon can follow the longest name. For
        // "&epsilon;" at 0 the semicolon is at 8 and the limit is 9. This also keeps a text with
        // many lone ampersands from being searched to its end for each.
        const qsizetype limit = std::min(n, amp + 2 + kLongestEntityName);
        qsizetype semi = -1;
        for (qsizetype k = amp + 1; k < limit; ++k) {
            if (text[k] == u';') {
                semi = k;
                break;
            }
            // Another ampersand ends the attempt, so in "&b&lt;" the second one gets its own turn
            // and is decoded.
            if (text[k] == u'&') break;
        }
        // Requires at least one character between the ampersand and the semicolon; "&;" is left as
        // it is.
        if (semi > amp + 1) {
            auto it = namedEntities().constFind(text.mid(amp + 1, semi - amp - 1));
            if (it != namedEntities().cend()) {
                out += QStringView(text).mid(from, amp - from);
                out += *it;
                from = semi + 1;
                amp = text.indexOf(u'&', from);
                continue;
            }
        }
        // Nothing is copied for an unknown name. Since "from" stays where it was, the text goes
        // out unchanged with the next run.
        amp = text.indexOf(u'&', amp + 1);
    }
    out += QStringView(text).mid(from);
    return out;
}

// The code point a numeric entity names; nothing for text that names none or a value that
// would corrupt the text (0, a surrogate, beyond U+10FFFF).
std::optional<char32_t> numericEntityValue(QStringView digits, bool hex) {
    // Reading stops at the first character that is not a digit of the chosen base, and what was
    // read up to there counts.
    constexpr char32_t kMax = 0x10FFFF;
    char32_t value = 0;
    qsizetype used = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            break;
        value = value * (hex ? 16 : 10) + char32_t(d);
        ++used;
        // Testing after each digit, not at the end, keeps a long digit string from overflowing:
        // the value is at most 0x10FFFF before the next step, and sixteen times that still fits in
        // 32 bits.
        if (value > kMax) return std::nullopt;
    }
    if (used == 0 || value == 0) return std::nullopt;
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return value;
}

// Replaces "&#65;" and "&#x41;" by "A". The quick test for "&#" spares texts without numeric
// entities the regular expression.
QString decodeNumericEntities(const QString& text) {
    if (!text.contains(QLatin1String("&#"))) return text;
    static const Regex numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    return numeric.replaceAll(text, [&text](const RegexMatch& m) {
        const bool hex = m.length(1) > 0;
        const auto value = numericEntityValue(QStringView(text).mid(m.start(2), m.length(2)), hex);
        // A rejected value leaves the entity as it was written, so "&#0;" stays visible in the
        // text.
        if (!value) return m.captured(text);
        // Goes through UCS-4 because a value above U+FFFF needs two UTF-16 units, as "&#x1F600;"
        // does.
        return QString::fromUcs4(&*value, 1);
    });
}

// True for the C0 controls except tab, line feed and carriage return, and for DEL and the C1 range
// up to 0x9F.
bool isGremlin(char16_t u) {
    return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || (u >= 0x7F && u <= 0x9F);
}

// --- Scripts -------------------------------------------------------------------------------

void initLibxml() {
    // The once-flag lets several threads reach the first call together while the parser is still
    // set up a single time.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Lower case, because callers compare the name with lower-case literals.
QString nodeName(const xmlNode* node) {
    return QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower();
}

bool isDroppedElement(const QString& name) {
    static const QSet<QString> names = {"iframe", "object", "applet", "frame", "frameset"};
    return names.contains(name);
}

// A value that runs script or loads a page when used as a URL. Browsers ignore blanks and
// control characters inside the scheme, so they are ignored here too.
bool isScriptURL(const xmlChar* raw) {
    if (!raw) return false;
    QString compact;
    for (QChar c : QString::fromUtf8(reinterpret_cast<const char*>(raw))) {
        if (c.unicode() <= 0x20 || c.isSpace()) continue;
        compact.append(c.toLower());
        // The longest prefix tested below has 14 characters, so 16 settle the answer and a long
        // data URL need not be gone through to its end.
        if (compact.size() >= 16) break;
    }
    return compact.startsWith(QLatin1String("javascript:")) ||
           compact.startsWith(QLatin1String("vbscript:")) ||
           compact.startsWith(QLatin1String("data:text/html"));
}

// Removes attributes whose name begins with "on", where HTML keeps its event handlers, and those
// whose value is a script URL. The value test doesn't depend on the attribute's name, so it covers
// "href", "src", "action" and others without a list to maintain.
void cleanAttributes(xmlNode* element) {
    for (xmlAttr* attr = element->properties; attr;) {
        // Fetched first, because xmlRemoveProp frees the attribute and its link with it.
        xmlAttr* next = attr->next;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(attr->name)).toLower();
        bool drop = name.startsWith(QLatin1String("on"));
        if (!drop) {
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
            drop = isScriptURL(value);
            // xmlNodeGetContent hands over an allocated copy that the caller must free.
            xmlFree(value);
        }
        if (drop) xmlRemoveProp(attr);
        attr = next;
    }
}

// Walks the tree without recursion (hostile HTML may nest deeply).
void cleanTree(xmlDoc* doc, xmlNode* root) {
    std::vector<xmlNode*> stack;
    // The top level can hold several nodes, such as a doctype before the html element, so the
    // siblings are queued too.
    for (xmlNode* n = root; n; n = n->next) stack.push_back(n);
    while (!stack.empty()) {
        xmlNode* node = stack.back();
        stack.pop_back();
        // Text, comments and the doctype pass through unchanged; their kind has no attributes to
        // clean.
        if (node->type != XML_ELEMENT_NODE) continue;
        const QString name = nodeName(node);
        if (name == QLatin1String("script")) {
            xmlNode* comment = xmlNewDocComment(doc, BAD_CAST " vantry: script removed ");
            xmlReplaceNode(node, comment);
            // xmlReplaceNode only takes the old node out of the tree, so it must be freed here.
            // Its children were not put on the stack yet, so no pointer to freed memory is left
            // there.
            xmlFreeNode(node);
            continue;
        }
        if (isDroppedElement(name)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            continue;
        }
        if (name == QLatin1String("embed")) {
            // The parser does not know embed as a void element and puts what follows inside
            // it; that content is the document's, so it moves up before the element goes.
            for (xmlNode* child = node->children; child;) {
                xmlNode* next = child->next;
                xmlUnlinkNode(child);
                xmlAddPrevSibling(node, child);
                stack.push_back(child);
                child = next;
            }
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            continue;
        }
        // Reached by the elements that stay. Children are queued only now, after the decision to
        // keep their parent.
        cleanAttributes(node);
        for (xmlNode* child = node->children; child; child = child->next) stack.push_back(child);
    }
}

// The last argument turns formatting off, so no line breaks or indentation are added that could
// change how inline content looks.
void dumpNode(xmlOutputBuffer* out, xmlDoc* doc, xmlNode* node) {
    htmlNodeDumpFormatOutput(out, doc, node, "UTF-8", 0);
}

// A page brings its own html, head or body; a fragment is parsed inside a body of its own
// (so that leading text gets no paragraph around it) and only that body's content is written
// back.
bool looksLikeWholeDocument(const QString& html) {
    // The word boundary keeps "<header>" from being taken for "<head>". Closing tags count as
    // well.
    static const Regex whole(QStringLiteral(R"(<(?:!doctype|/?html|/?head|/?body)\b)"),
                             RegexCaseInsensitive);
    return whole.hasMatch(html);
}

// Looks at direct children only and ignores case. A null parent gives null, so that lookups can be
// chained without a test between them.
xmlNode* childElement(xmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcasecmp(c->name, BAD_CAST name) == 0) return c;
    return nullptr;
}

// Reduces runs of line feeds to one, so that splitting gives no empty phrases: "a\n\n\nb\n"
// becomes "a\nb".
QString collapsedAndTrimmed(const QString& list) {
    static const Regex lineFeeds(QStringLiteral("\n+"));
    return lineFeeds.replaceAll(list, QStringLiteral("\n")).trimmed();
}

bool isOctal(QChar c) {
    return c >= u'0' && c <= u'7';
}

// Returns -1 for other characters, which the escape decoder uses to end its digit loop.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

// Named entities go first, so an ampersand they produce can still begin a numeric one: "&amp;#65;"
// becomes "&#65;" and then "A".
QString stringByConvertingHTMLEntities(const QString& text) {
    if (text.isEmpty() || !text.contains(u'&')) return text;
    return decodeNumericEntities(decodeNamedEntities(text));
}

QString stringByRemovingControlCharactersAndGremlins(const QString& text) {
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype first = 0;
    while (first < n && !isGremlin(units[first])) ++first;
    // Text without such characters is returned as it is, without building a copy.
    if (first == n) return text;
    QString out;
    out.reserve(n);
    // Starts at 0, not at the first hit, so the text before it is part of the first run.
    // Neighbouring control characters make an empty run, which is skipped: "a", 0x01, 0x02, "b"
    // gives "ab".
    qsizetype runStart = 0;
    for (qsizetype i = first; i < n; ++i) {
        if (!isGremlin(units[i])) continue;
        if (i > runStart) out += QStringView(text).mid(runStart, i - runStart);
        runStart = i + 1;
    }
    if (runStart < n) out += QStringView(text).mid(runStart);
    return out;
}

QString stripScripts(const QString& html) {
    if (html.isEmpty()) return html;
    initLibxml();
    const bool whole = looksLikeWholeDocument(html);
    const QByteArray utf8 = whole ? html.toUtf8() : QByteArrayLiteral("<body>") + html.toUtf8();
    // libxml takes the length as an int. Here and at the failures below the answer is an empty
    // string, so HTML that was not checked is not handed back.
    if (utf8.size() > INT_MAX) {
        DDLogError(QStringLiteral("stripScripts: HTML too large to check"));
        return QStringLiteral("");
    }
    // Parser messages are silenced, network access is forbidden, and no default doctype is added
    // to a page that has none.
    const int options =
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NODEFDTD;
    htmlDocPtr doc = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options);
    if (!doc) {
        DDLogError(QStringLiteral("stripScripts: HTML could not be parsed; nothing kept"));
        return QStringLiteral("");
    }
    // Must come before the output, which writes the tree as it then stands.
    cleanTree(doc, doc->children);

    xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
    if (!out) {
        xmlFreeDoc(doc);
        return QStringLiteral("");
    }
    if (whole) {
        htmlDocContentDumpFormatOutput(out, doc, "UTF-8", 0);
    } else {
        // libxml builds html and body elements around a fragment. Writing the children of head and
        // body, not the containers, leaves those tags out of the result.
        xmlNode* root = childElement(reinterpret_cast<xmlNode*>(doc), "html");
        for (const char* part : {"head", "body"})
            if (xmlNode* container = childElement(root, part))
                for (xmlNode* n = container->children; n; n = n->next) dumpNode(out, doc, n);
    }
    xmlOutputBufferFlush(out);
    // The bytes belong to the output buffer, so they are copied into a string before closing the
    // buffer frees them.
    const QString result = QString::fromUtf8(
        reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
    xmlFreeDoc(doc);
    return result;
}

QString stripVantryComments(const QString& text) {
    if (text.isEmpty()) return text;
    // Matches opening and "end" markers, with or without the "vantry:" prefix and a part in
    // braces. The line feeds after a marker go with it, so no blank lines stay behind; at least
    // one is required.
    static const Regex marker(
        QStringLiteral(R"(<!--(?: vantry:)? (?:end )?include \[.*?\](\{.*?\})? -->\n+)"),
        RegexCaseInsensitive);
    return marker.replaceAll(text, QString());
}

QString stringByDecodingUnicodeEscapes(const QString& text) {
    // Read as the quoted string "<text with every double quote escaped>": an escaped quote in
    // the text ends that string early and a final lone backslash escapes its closing quote;
    // both make the text invalid.
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Invalid input is reported as a null string, whereas an empty text gives an empty string
        // that is not null.
        if (i + 1 >= n) return QString();
        const QChar e = text[++i];
        switch (e.unicode()) {
            case u'"':
                return QString();
            case u'u':
            case u'U': {
                char32_t value = 0;
                int digits = 0;
                while (digits < 4 && i + 1 < n && hexValue(text[i + 1]) >= 0) {
                    value = value * 16 + char32_t(hexValue(text[++i]));
                    ++digits;
                }
                // Without digits, or with the value zero, the escape is put back as typed. The
                // loop below copies the digits just read, which end at position i.
                if (digits == 0 || value == 0) {
                    out += u'\\';
                    out += e;
                    for (int k = digits; k > 0; --k) out += text[i - k + 1];
                } else {
                    // Each escape gives one UTF-16 unit, so a character above U+FFFF is written as
                    // two escapes that together form a surrogate pair.
                    out += QChar(char16_t(value));
                }
                break;
            }
            case u'a':
                out += QChar(0x07);
                break;
            case u'b':
                out += QChar(0x08);
                break;
            case u'f':
                out += QChar(0x0C);
                break;
            case u'n':
                out += QChar(0x0A);
                break;
            case u'r':
                out += QChar(0x0D);
                break;
            case u't':
                out += QChar(0x09);
                break;
            case u'v':
                out += QChar(0x0B);
                break;
            default:
                if (isOctal(e)) {
                    int value = e.unicode() - u'0';
                    const qsizetype start = i;
                    // An octal escape has up to three digits, the first already read: "\101" gives
                    // 65, which is "A".
                    while (i - start < 2 && i + 1 < n && isOctal(text[i + 1]))
                        value = value * 8 + (text[++i].unicode() - u'0');
                    // Zero is kept as typed here too. The slice begins at the backslash, one place
                    // before the first digit.
                    if (value == 0)
                        out += QStringView(text).mid(start - 1, i - start + 2);
                    else
                        out += QChar(char16_t(value));  // above 0x7F read as Latin-1
                } else {
                    // Unknown escapes lose their backslash, and a doubled backslash becomes one.
                    out += e;
                }
                break;
        }
    }
    // This matches four visible characters, backslash, r, backslash, n, and not a real CR LF. They
    // remain when the input had its backslashes doubled.
    out.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
    return out;
}

QString removeQueryStrings(const QString& html) {
    // Removes a numeric "v" parameter from image and PDF sources whose address does not begin with
    // "http": src="a.png?x=1&v=2" becomes src="a.png?x=1". Group 1 is what stays.
    static const Regex query(QStringLiteral(
        R"RE((src=["'](?!http)[^\s]+?\.(?:jpe?g|png|gif|svg|pdf).*?)([?&]v=\d+))RE"));
    if (!query.isValid()) return QString();
    return query.replaceAll(html, QStringLiteral("$1"));
}

QString removeAllQueryStrings(const QString& text) {
    // Needs a non-blank on both sides of the question mark, so "a.png?x=1 b" becomes "a.png b"
    // while "Why? Because" is untouched.
    static const Regex query(QStringLiteral(R"((?<=\S)\?[^\s]+(?=\s|$))"));
    if (!query.isValid()) return QString();
    return query.replaceAll(text, QString());
}

QString sanitizedForUnixFilename(const QString& text) {
    // Empty input stays empty; the "Untitled" below is for a name that trimming has used up, such
    // as "...".
    if (text.isEmpty()) return QStringLiteral("");
    static const QString reserved = QStringLiteral("/\\\"'|&#*?<>[]{}()!@$%+=`~^") + QChar(0);
    QString s = text;
    for (QChar& c : s)
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'_';
    // Blanks are trimmed before periods, so that periods behind outer blanks are reached: "  .a/b.
    // " becomes "a_b".
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    while (b < e && s[b] == u'.') ++b;
    while (e > b && s[e - 1] == u'.') --e;
    s = s.mid(b, e - b);
    if (s.isEmpty()) return QStringLiteral("Untitled");
    constexpr qsizetype kMaxLength = 200;
    if (s.size() > kMaxLength) {
        qsizetype cut = kMaxLength;
        // Avoids cutting a surrogate pair in half. If units 199 and 200, counted from 0, form one
        // character, the name is cut to 199 units.
        if (s[cut - 1].isHighSurrogate() && s[cut].isLowSurrogate()) --cut;
        s.truncate(cut);
    }
    return s;
}

QString mergePhraseListWith(const QString& text, const QString& other) {
    // With one list empty, the other is returned as it is, neither sorted nor freed of blank
    // lines.
    if (text.isEmpty()) return other.isEmpty() ? QStringLiteral("") : other;
    if (other.isEmpty()) return text;
    const QStringList mine = componentsSeparatedByLineSeparators(collapsedAndTrimmed(text));
    const QStringList theirs = componentsSeparatedByLineSeparators(collapsedAndTrimmed(other));
    // A phrase in both lists is taken from the second. The comparison is exact, so "Foo" and "foo"
    // both stay.
    const QSet<QString> theirSet(theirs.begin(), theirs.end());
    QStringList merged;
    merged.reserve(mine.size() + theirs.size());
    for (const QString& line : mine)
        if (!theirSet.contains(line)) merged.append(line);
    merged += theirs;
    // Sorting ignores case, and being stable it keeps phrases that differ only in case in their
    // merged order, the first list's before the second's. "b\na" merged with "a\nC" gives
    // "a\nb\nC".
    std::stable_sort(merged.begin(), merged.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return merged.join(u'\n');
}

QString replaceStringsInDictionary(const QString& text, const QVariantMap& dictionary) {
    QString out = text;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // An empty key would make the search string a bare dollar sign and replace those
        // throughout the text.
        if (it.key().isEmpty()) continue;
        // Works on the result so far, in the map's key order, so a placeholder inside an inserted
        // value is replaced too if its key comes later.
        out.replace(u'$' + it.key(), it.value().toString());
    }
    return out;
}

}  // namespace VTNSString
