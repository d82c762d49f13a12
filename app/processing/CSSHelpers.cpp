/*
 * Prepares CSS and HTML for the preview and the exports by plain text transformation, without
 * building a document tree. The additional CSS is read from the settings on each call, unwrapped,
 * passed to the scoping code and then wrapped for one of two ways of injection. The rewriting
 * functions mostly share one pattern: scan the unchanged input, collect edits as offsets into it,
 * and apply them together at the end, so no edit shifts the position of another. Stripping tags
 * instead runs a libxml2 SAX parser whose callbacks fill a small collector object.
 */
#include "app/processing/TextSearch.h"
#include "app/processing/CSSHelpers.h"

#include "app/processing/PageScans.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/CSSScoping.h"
#include "app/processing/TextScanning.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/HexDigits.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <mutex>
#include <utility>

#include <libxml/parser.h>

using platform::Regex;
using platform::RegexMatch;
using VTNSString::scanning::Edit;

void NSString_stripHtml_XMLParsee::parser(void* /*xmlParser*/, const QString& foundCharacters) {
    strings.append(foundCharacters);
}

QString NSString_stripHtml_XMLParsee::getCharsFound() const {
    return strings.join(QLatin1Char(' '));
}

namespace VTNSString {
namespace {

// Whether fixHeaderID leaves an id as it stands: nothing to remove, nothing to percent-encode.
bool isPlainHeadingID(QStringView id) {
    // An empty id passes the loop and counts as plain, so fixHeaderID leaves it alone. Letters
    // outside ASCII do not count as unreserved, because they have to be percent-encoded.
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool unreserved = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
                                (u >= u'a' && u <= u'z') || u == u'-' || u == u'.' ||
                                u == u'_' || u == u'~';
        if (!unreserved) return false;
    }
    return !id.endsWith(u'-');
}

// The context is the parser itself, because stripHtml creates it without user data; the collector
// is reached through its _private field. The characters are not zero-terminated, so the length has
// to be passed on.
void collectCharacters(void* context, const xmlChar* ch, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto* parsee = static_cast<NSString_stripHtml_XMLParsee*>(ctxt->_private);
    parsee->parser(ctxt, QString::fromUtf8(reinterpret_cast<const char*>(ch), len));
}

// Parse errors are expected (fragments are often not well-formed); keep them off the console.
void ignoreStructuredError(void*, xmlErrorPtr) {}

}  // namespace

QString VTAdditionalCSSText() {
    const QString stored = processing::stringSetting(QStringLiteral("additionalCSS"));
    const QString css = trim(straightenQuotes(stored));
    if (css.isEmpty()) return QString(QLatin1String(""));
    // Blanks around the element are cut first, because the expression is anchored at both ends. It
    // ignores case and lets "." cross line ends: "<STYLE type=x>p{}</STYLE>" yields "p{}". CSS
    // without such a wrapper is returned trimmed.
    static const Regex styleElement(QStringLiteral(R"((?is)^<style\b[^>]*>(.*)</style>\s*$)"));
    const QString whole = scanning::trimmedBlanksAndNewlines(css);
    if (const auto m = styleElement.firstMatch(whole)) return m->captured(whole, 1);
    return css;
}

bool vt_hasAdditionalCSS() {
    return !VTAdditionalCSSText().isEmpty();
}

QString vt_additionalCSSBlockForInjection() {
    const QString css = VTAdditionalCSSText();
    if (css.isEmpty()) return QString(QLatin1String(""));
    return QStringLiteral("<style id=\"vtadditionalstylesheet\" type=\"text/css\">\n") +
           vt_scopeCSSSelectorsToPreviewWrapper(css) + QStringLiteral("\n</style>\n");
}

QString vt_additionalCSSForStylesheetInjection() {
    const QString css = VTAdditionalCSSText();
    if (css.isEmpty()) return QString(QLatin1String(""));
    return QLatin1Char('\n') + vt_scopeCSSSelectorsToPreviewWrapper(css) + QLatin1Char('\n');
}

QString vt_scopeCSSSelectorsToPreviewWrapper(const QString& css) {
    if (css.isEmpty()) return QString(QLatin1String(""));
    return VTScopeCSSRulesToPreviewWrapper(css, 0, css.size());
}

// Works in two passes: font lists are first cut down to their first name, then known names are
// replaced. "font-family: Varela, serif;" becomes "font-family: Varela;" and then "font-family:
// Helvetica Neue;". A first name of several words, as in "font-family: Courier New, serif;", is
// followed by a blank instead of "," or ";", so its list stays.
QString toSystemFonts(const QString& css) {
    // "font-family: (\w+)(,.*?)?;" -> "font-family: $1;". The lazy tail is found with
    // remembered searches, so a long line of unterminated declarations stays linear.
    static const Regex family(QStringLiteral(R"(font-family: (\w+))"));
    QList<Edit> edits;
    scanning::ForwardFinder semicolon(css, QStringLiteral(";"));
    scanning::TerminatorFinder lineEnd(css);
    qsizetype done = 0;
    family.enumerate(css, [&](const RegexMatch& m) {
        // A match inside a stretch that is already being replaced is skipped, as in "font-family:
        // a, font-family: b;", where the first edit runs to the semicolon. Edits therefore never
        // overlap.
        if (m.start() < done) return true;
        const qsizetype after = m.end();
        qsizetype end = -1;
        if (after < css.size() && css[after] == u';') {
            end = after + 1;
        } else if (after < css.size() && css[after] == u',') {
            const qsizetype semi = semicolon.next(after + 1);
            // The semicolon has to come before the line end; a declaration that continues on the
            // next line keeps its list.
            if (semi >= 0 && semi < lineEnd.next(after + 1)) end = semi + 1;
        }
        if (end > 0) {
            edits.append(
                {m.start(), end, QStringLiteral("font-family: ") + m.captured(css, 1) + u';'});
            done = end;
        }
        return true;
    });
    QString out = scanning::applyEdits(css, edits);

    static const QList<std::pair<QString, QString>> fonts = {
        {QStringLiteral("-apple-system"), QStringLiteral("Helvetica")},
        {QStringLiteral("Courier NewItalic"), QStringLiteral("Courier New")},
        {QStringLiteral("CourierPrime"), QStringLiteral("Courier New")},
        {QStringLiteral("CourierPrimeBold"), QStringLiteral("Courier New")},
        {QStringLiteral("CourierPrimeBoldItalic"), QStringLiteral("Courier New")},
        {QStringLiteral("CourierPrimeItalic"), QStringLiteral("Courier New")},
        {QStringLiteral("ETBembo"), QStringLiteral("Palatino")},
        {QStringLiteral("League Gothic"), QStringLiteral("Helvetica Neue")},
        {QStringLiteral("Quattrocento"), QStringLiteral("Georgia")},
        {QStringLiteral("RokkittBold"), QStringLiteral("Georgia")},
        {QStringLiteral("Varela"), QStringLiteral("Helvetica Neue")},
        {QStringLiteral("monospace"), QStringLiteral("Courier New")},
    };
    // A plain substring replacement over the whole text, ignoring case and not limited to
    // font-family declarations. It runs after the edits, whose offsets are only valid for the
    // original css.
    for (const auto& [name, system] : fonts) out.replace(name, system, Qt::CaseInsensitive);
    return out;
}

QString toCSSClass(const QString& text) {
    static const Regex leading(QStringLiteral(R"(^[^\w]+)"));
    const QString rest = leading.replaceAll(text, QString());
    QString out;
    out.reserve(rest.size());
    // Case is kept and characters between the kept ones simply disappear: "Objective-C" gives
    // "ObjectiveC" and "c++" gives "c". Underscores are word characters to the expression above
    // but are dropped here.
    for (QChar c : rest) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            out += c;
        }
    }
    return out;
}

QString fixHeaderID(const QString& html) {
    // "<(h[1-6]) id=\"(.*?)\">": the id runs to the first "\">" on the same line.
    QList<Edit> edits;
    QHash<QString, QString> renamed;
    scanning::ForwardFinder close(html, QStringLiteral("\">"));
    qsizetype done = 0;
    for (qsizetype at = pagescan::nextHeadingWithId(html, 0); at >= 0;
         at = pagescan::nextHeadingWithId(html, at + 1)) {
        if (at < done) continue;
        // The text <hN id=" is 8 characters long, so this is the first character of the id.
        const qsizetype idStart = at + 8;
        const qsizetype idEnd = close.next(idStart);
        if (idEnd < 0) continue;
        const QStringView written = QStringView(html).mid(idStart, idEnd - idStart);
        // (Looked for in the id alone: the next line end may be far off.)
        if (std::any_of(written.begin(), written.end(),
                        [](QChar c) { return scanning::isLineTerminator(c.unicode()); }))
            continue;
        // Set even for ids that need no change, so that a match found inside this tag is not
        // handled as a heading of its own.
        done = idEnd + 2;
        // An id of unreserved characters only, not ending in "-", comes out as it went in
        // (most do; the page is then not rebuilt at all).
        if (isPlainHeadingID(written)) continue;
        // "[?!,;]" removed, then "-+$" (the id holds no line end, so "$" is its end).
        QString id;
        id.reserve(written.size());
        for (const QChar c : written)
            if (c != u'?' && c != u'!' && c != u',' && c != u';') id.append(c);
        while (id.endsWith(u'-')) id.chop(1);
        const QString fixed = URLEncodedString(id);
        if (written == fixed) continue;
        // The whole opening tag is rewritten, with the level digit taken from at + 2: an id
        // "What's new?" on an h2 becomes "What%27s%20new". Both values go into one arg() call,
        // which fills the placeholders in a single pass, so percent signs in the id are not read
        // as placeholders.
        edits.append({at, idEnd + 2,
                      QStringLiteral("<h%1 id=\"%2\">").arg(QString(html[at + 2]), fixed)});
        // The key is the id exactly as written, since links are compared with that form. Headings
        // with the same id give the same result, so a repeated insert changes nothing.
        renamed.insert(written.toString(), fixed);
    }
    if (renamed.isEmpty()) return html;
    // The document's own links to a renamed heading ("#Intro:" for "Intro%3A") follow it: a
    // fragment keeps characters such as ":" as they are, so it would no longer find the id.
    const QLatin1StringView link("href=\"#");
    for (qsizetype at = html.indexOf(link); at >= 0; at = html.indexOf(link, at + 1)) {
        const qsizetype start = at + link.size();
        const qsizetype end = html.indexOf(u'"', start);
        // Without a further quote no later link can be complete either, so the search stops.
        if (end < 0) break;
        const auto found = renamed.constFind(html.mid(start, end - start));
        if (found != renamed.constEnd()) edits.append({start, end, *found});
    }
    // Link edits were appended after the heading edits although their positions lie among them;
    // sorting by start brings both into document order.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.start < b.start; });
    return scanning::applyEdits(html, edits);
}

QString URLEncodedString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        // The cast to unsigned matters for bytes from 0x80 up: with a signed char the shift below
        // would work on a negative number. "é" is two bytes in UTF-8 and becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                                (b >= 'a' && b <= 'z') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(platform::hexDigitUpper(b >> 4));
            // The whole byte is passed for the second digit, which relies on hexDigitUpper looking
            // at the low four bits only.
            out += QLatin1Char(platform::hexDigitUpper(b));
        }
    }
    return out;
}

QString stripHtml(const QString& html) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    QString escaped = html;
    // Escaping each ampersand keeps HTML entities that XML does not define, such as "&nbsp;", from
    // being parse errors. They come back in the result as they were written.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    // XML needs a single outermost element; the added root lets bare text or several sibling
    // elements be parsed.
    const QByteArray data =
        (QStringLiteral("<root>") + escaped + QStringLiteral("</root>")).toUtf8();

    NSString_stripHtml_XMLParsee parsee;
    xmlSAXHandler sax{};
    // libxml2 uses the structured error handler only when the table carries this SAX2 mark.
    sax.initialized = XML_SAX2_MAGIC;
    sax.characters = collectCharacters;
    sax.serror = ignoreStructuredError;
    // With null as user data libxml2 passes the parser context to the callbacks, which
    // collectCharacters depends on.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) {
        DDLogError(QStringLiteral("stripHtml: could not create an XML parser"));
        return QString(QLatin1String(""));
    }
    ctxt->_private = &parsee;
    // No network, no entity substitution, no DTD: only the fragment's own text is read.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // All data goes in as one final chunk. The result code is not looked at, because text
    // collected before an error is still wanted.
    xmlParseChunk(ctxt, data.constData(), int(data.size()), 1);
    xmlFreeParserCtxt(ctxt);
    return parsee.getCharsFound();
}

QString insertHeadString(const QString& html, const QString& text) {
    static const Regex headEnd(QStringLiteral(R"(</head>)"));
    const QString insertion = QLatin1Char('\n') + text + QStringLiteral("\n</head>");
    // A function supplies the replacement so that "$1" or a backslash in the text is not read as a
    // group reference. Without a "</head>" in lower case the html comes back unchanged.
    return headEnd.replaceAll(html, [&](const RegexMatch&) { return insertion; });
}

QString insertPostString(const QString& html, const QString& text) {
    // "</body>(\n*)</html>(?!.*</body>)": the look-ahead ("no closing body tag later on the
    // same line") is answered with remembered searches.
    static const Regex bodyEnd(QStringLiteral(R"(</body>(\n*)</html>)"));
    const QString insertion = QLatin1Char('\n') + text + QStringLiteral("\n</body>\n</html>");
    scanning::ForwardFinder laterBody(html, QStringLiteral("</body>"));
    scanning::TerminatorFinder lineEnd(html);
    QList<Edit> edits;
    bodyEnd.enumerate(html, [&](const RegexMatch& m) {
        const qsizetype later = laterBody.next(m.end());
        // Such a pair is not the end of the document as long as another "</body>" follows on its
        // line; returning true only moves on to the next match. Line feeds between the two tags
        // are not kept, since the insertion brings its own.
        if (later >= 0 && later < lineEnd.next(m.end())) return true;
        edits.append({m.start(), m.end(), insertion});
        return true;
    });
    return scanning::applyEdits(html, edits);
}

}  // namespace VTNSString
