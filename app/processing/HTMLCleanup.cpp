#include "app/processing/HTMLCleanup.h"

#include "app/processing/TextHelpers.h"
#include "platform/core/HexDigits.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gleaner/html/Node.h"


using platform::Regex;
using platform::RegexCaseInsensitive;
using platform::RegexMatch;

namespace VTNSString {
namespace {

bool isGremlin(char16_t u) {
    return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || (u >= 0x7F && u <= 0x9F);
}

// --- Scripts -------------------------------------------------------------------------------

namespace html = gleaner::html;

// Elements that run, embed or navigate to other content: they go with everything inside them.
// noscript goes too: the browser reads its contents as text while the parser here reads markup,
// and what one takes for an attribute the other may take for a tag.
bool isDroppedElement(const std::string& name) {
    static const std::set<std::string> names = {"iframe", "object", "embed",    "applet",
                                                "frame",  "frameset", "noscript", "portal",
                                                "fencedframe", "base"};
    return names.count(name) > 0;
}

bool isRefreshMeta(const html::Element& element) {
    if (element.tagName() != "meta") return false;
    const std::string* equiv = element.attr("http-equiv");
    if (!equiv) return false;
    std::string lower;
    for (char c : *equiv)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "refresh";
}

// A value that runs script or loads a page when some attribute uses it as an address
// (anywhere in it: an SVG animation's list of values may hold one). Browsers ignore blanks and
// control characters inside a scheme, so they are ignored here too.
bool holdsScriptURL(const std::string& value) {
    std::string compact;
    compact.reserve(value.size());
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7f) continue;
        compact += char(std::tolower(c));
    }
    for (const char* scheme : {"javascript:", "vbscript:", "livescript:", "data:text/html",
                               "data:application/xhtml", "data:text/xml", "data:application/xml"})
        if (compact.find(scheme) != std::string::npos) return true;
    return false;
}

// Attribute names as the browser reads them back: a name with other characters could be read
// as something else after it is written out again.
bool isPlainAttributeName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != ':' && c != '.') return false;
    return true;
}

// Tag names too: "<scr<script>" is an element of that odd name to the parser, and is better
// not written back at all.
bool isPlainTagName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != ':' && c != '.') return false;
    return true;
}

bool isHandlerName(const std::string& name) {
    return name.size() >= 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// An SVG "use" copies in the document it names, scripts and handlers included; only a part of
// this page ("#id") may be named.
bool isForeignUseReference(const html::Element& element, const html::Attribute& a) {
    if (element.tagName() != "use") return false;
    if (a.name != "href" && a.name != "xlink:href") return false;
    size_t i = 0;
    while (i < a.value.size() && static_cast<unsigned char>(a.value[i]) <= 0x20) ++i;
    return i >= a.value.size() || a.value[i] != '#';
}

void cleanAttributes(html::Element& element) {
    std::vector<std::string> dropped;
    for (const html::Attribute& a : element.attributes())
        if (!isPlainAttributeName(a.name) || isHandlerName(a.name) || holdsScriptURL(a.value) ||
            isForeignUseReference(element, a))
            dropped.push_back(a.name);
    for (const std::string& name : dropped) element.removeAttr(name);
}

// A comment whose text cannot end it early when it is read again ("--" never stands in it,
// and it neither starts with ">" or "->" nor ends with "-").
std::string safeCommentText(std::string text) {
    size_t at;
    while ((at = text.find("--")) != std::string::npos) text.replace(at, 2, "- -");
    while (!text.empty() && (text.front() == '>' || text.front() == '-')) text.erase(0, 1);
    while (!text.empty() && text.back() == '-') text.pop_back();
    return text;
}

// Contents the writer puts out as they are (an HTML style and the like). Where the browser
// takes the element for one of an SVG or MathML island, those contents are markup to it, so a
// "<" in them must not be there at all.
bool holdsRawMarkup(const html::Element& element) {
    if (element.ns() != html::Namespace::HTML || !html::isRawTextElement(element.tagName()))
        return false;
    for (const html::Node* child = element.firstChild(); child; child = child->nextSibling())
        if (child->data().find('<') != std::string::npos) return true;
    return false;
}

// Walks the tree below root without recursion (hostile HTML may nest deeply).
void cleanTree(html::Document& doc, html::Node& root) {
    std::vector<html::Node*> stack;
    for (html::Node* n = root.firstChild(); n; n = n->nextSibling()) stack.push_back(n);
    while (!stack.empty()) {
        html::Node* node = stack.back();
        stack.pop_back();
        if (node->type() == html::NodeType::Comment) {
            node->setData(safeCommentText(node->data()));
            continue;
        }
        html::Element* element = node->asElement();
        if (!element) continue;
        const std::string& name = element->tagName();
        if (name == "script") {
            html::Node* comment = doc.createComment(" vantry: script removed ");
            element->replaceWith(comment);
            continue;
        }
        if (isDroppedElement(name) || isRefreshMeta(*element) || holdsRawMarkup(*element)) {
            element->remove();
            continue;
        }
        if (!isPlainTagName(name)) {
            // Its contents take its place.
            html::Node* parent = element->parent();
            for (html::Node* child = element->firstChild(); child;) {
                html::Node* next = child->nextSibling();
                parent->insertBefore(child, element);
                stack.push_back(child);
                child = next;
            }
            element->remove();
            continue;
        }
        cleanAttributes(*element);
        for (html::Node* child = element->firstChild(); child; child = child->nextSibling())
            stack.push_back(child);
    }
}

// A page brings its own html, head or body; anything else is a fragment, read as the contents
// of an element of the page's body.
bool looksLikeWholeDocument(const QString& html) {
    static const Regex whole(QStringLiteral(R"(<(?:!doctype|/?html|/?head|/?body)\b)"),
                             RegexCaseInsensitive);
    return whole.hasMatch(html);
}

// One reading, cleaning and writing out; nothing when the HTML cannot be read.
std::optional<std::string> cleanedOnce(const std::string& source, bool whole) {
    if (whole) {
        const std::unique_ptr<html::Document> doc = html::Document::parse(source);
        if (!doc) return std::nullopt;
        cleanTree(*doc, *doc);
        return doc->outerHTML();
    }
    const std::unique_ptr<html::Document> doc = html::Document::create();
    std::vector<html::Node*> nodes;
    if (!doc->parseFragment(source, "div", html::Namespace::HTML, &nodes)) return std::nullopt;
    html::Element* holder = doc->createElement("div");
    for (html::Node* n : nodes) holder->appendChild(n);
    cleanTree(*doc, *holder);
    return holder->innerHTML();
}

QString collapsedAndTrimmed(const QString& list) {
    static const Regex lineFeeds(QStringLiteral("\n+"));
    return lineFeeds.replaceAll(list, QStringLiteral("\n")).trimmed();
}

bool isOctal(QChar c) {
    return c >= u'0' && c <= u'7';
}

}  // namespace

QString stringByRemovingControlCharactersAndGremlins(const QString& text) {
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype first = 0;
    while (first < n && !isGremlin(units[first])) ++first;
    if (first == n) return text;
    QString out;
    out.reserve(n);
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
    const bool whole = looksLikeWholeDocument(html);
    // The browser reads the result again; a result that reads back as something else than was
    // cleaned is cleaned again, until it reads back as itself.
    std::string current = html.toStdString();
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        const std::optional<std::string> cleaned = cleanedOnce(current, whole);
        if (!cleaned) {
            DDLogError(QStringLiteral("stripScripts: HTML could not be parsed; nothing kept"));
            return QStringLiteral("");
        }
        if (round > 0 && *cleaned == current) return QString::fromStdString(current);
        current = *cleaned;
    }
    DDLogError(QStringLiteral("stripScripts: HTML that reads back differently each time; shown as text"));
    return QStringLiteral("<pre>") + html.toHtmlEscaped() + QStringLiteral("</pre>");
}

QString stripScriptsFromPageWrapper(const QString& page) {
    static const QString open = QStringLiteral("<div id=\"wrapper\">");
    static const QString end = QStringLiteral("<!-- ##END VANTRY WRAPPER## -->");
    // The end marker Vantry writes comes after everything of the document's; the first opening
    // is Vantry's too, or one the document hid before it, which only widens the part cleaned.
    const qsizetype endAt = page.lastIndexOf(end);
    const qsizetype openAt = endAt < 0 ? -1 : page.indexOf(open);
    if (openAt < 0 || openAt + open.size() > endAt) return stripScripts(page);
    const qsizetype from = openAt + open.size();
    return page.left(from) + stripScripts(page.mid(from, endAt - from)) + page.mid(endAt);
}

QString stripVantryComments(const QString& text) {
    if (text.isEmpty()) return text;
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
        if (i + 1 >= n) return QString();
        const QChar e = text[++i];
        switch (e.unicode()) {
            case u'"':
                return QString();
            case u'u':
            case u'U': {
                char32_t value = 0;
                int digits = 0;
                while (digits < 4 && i + 1 < n) {
                    const int d = platform::hexDigitValue(text[i + 1].unicode());
                    if (d < 0) break;
                    value = value * 16 + char32_t(d);
                    ++i;
                    ++digits;
                }
                if (digits == 0 || value == 0) {
                    out += u'\\';
                    out += e;
                    for (int k = digits; k > 0; --k) out += text[i - k + 1];
                } else {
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
                    while (i - start < 2 && i + 1 < n && isOctal(text[i + 1]))
                        value = value * 8 + (text[++i].unicode() - u'0');
                    if (value == 0)
                        out += QStringView(text).mid(start - 1, i - start + 2);
                    else
                        out += QChar(char16_t(value));  // above 0x7F read as Latin-1
                } else {
                    out += e;
                }
                break;
        }
    }
    out.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
    return out;
}

QString removeQueryStrings(const QString& html) {
    static const Regex query(QStringLiteral(
        R"RE((src=["'](?!http)[^\s]+?\.(?:jpe?g|png|gif|svg|pdf).*?)([?&]v=\d+))RE"));
    if (!query.isValid()) return QString();
    return query.replaceAll(html, QStringLiteral("$1"));
}

QString removeAllQueryStrings(const QString& text) {
    static const Regex query(QStringLiteral(R"((?<=\S)\?[^\s]+(?=\s|$))"));
    if (!query.isValid()) return QString();
    return query.replaceAll(text, QString());
}

QString sanitizedForUnixFilename(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("");
    static const QString reserved = QStringLiteral("/\\\"'|&#*?<>[]{}()!@$%+=`~^") + QChar(0);
    QString s = text;
    for (QChar& c : s)
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'_';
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
        if (s[cut - 1].isHighSurrogate() && s[cut].isLowSurrogate()) --cut;
        s.truncate(cut);
    }
    // Linux takes 255 bytes for a name, not 255 characters: 200 letters of a script written in
    // three bytes each could not be saved. 200 bytes leave room for an extension and " copy 2".
    constexpr qsizetype kMaxBytes = 200;
    qsizetype bytes = 0, end = 0;
    while (end < s.size()) {
        const bool pair = s[end].isHighSurrogate() && end + 1 < s.size() && s[end + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(s[end], s[end + 1]) : s[end].unicode();
        const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + width > kMaxBytes) break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    s.truncate(end);
    return s;
}

QString mergePhraseListWith(const QString& text, const QString& other) {
    if (text.isEmpty()) return other.isEmpty() ? QStringLiteral("") : other;
    if (other.isEmpty()) return text;
    const QStringList mine = componentsSeparatedByLineSeparators(collapsedAndTrimmed(text));
    const QStringList theirs = componentsSeparatedByLineSeparators(collapsedAndTrimmed(other));
    const QSet<QString> theirSet(theirs.begin(), theirs.end());
    QStringList merged;
    merged.reserve(mine.size() + theirs.size());
    for (const QString& line : mine)
        if (!theirSet.contains(line)) merged.append(line);
    merged += theirs;
    std::stable_sort(merged.begin(), merged.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return merged.join(u'\n');
}

QString replaceStringsInDictionary(const QString& text, const QVariantMap& dictionary) {
    QString out = text;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.key().isEmpty()) continue;
        out.replace(u'$' + it.key(), it.value().toString());
    }
    return out;
}

}  // namespace VTNSString
