/*
 * Turns HTML of any quality into a stream of element and text events, in two stages. Balancer
 * first rewrites the input so that elements nest, attributes are quoted and unique, and references
 * are numeric. The result is wrapped in an artificial root element and fed to libxml2's push
 * parser. Its callbacks share a SaxContext, which gathers text, hides the root and passes the rest
 * to the caller's sink. The first stage has to write what an XML parser accepts, so a change to
 * its output must be checked against the callbacks as well.
 */
#include "app/web_import/HTMLMarkupEvents.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/core/HexDigits.h"

namespace webimport {

namespace {

// One row of the list below, which is copied into a hash for lookup. Names are case-sensitive:
// "Agrave" is 192 and "agrave" is 224.
struct NamedEntity {
    const char* name;
    char32_t codePoint;
};

// The named character references of HTML 4 (plus "apos"), which is what rich-text writers,
// blog engines and e-book chapters use.
constexpr NamedEntity kEntities[] = {
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164},
    {"yen", 165}, {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169},
    {"ordf", 170}, {"laquo", 171}, {"not", 172}, {"shy", 173}, {"reg", 174},
    {"macr", 175}, {"deg", 176}, {"plusmn", 177}, {"sup2", 178}, {"sup3", 179},
    {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183}, {"cedil", 184},
    {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},
    {"Atilde", 195}, {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199},
    {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204},
    {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207}, {"ETH", 208}, {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213}, {"Ouml", 214},
    {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224},
    {"aacute", 225}, {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229},
    {"aelig", 230}, {"ccedil", 231}, {"egrave", 232}, {"eacute", 233}, {"ecirc", 234},
    {"euml", 235}, {"igrave", 236}, {"iacute", 237}, {"icirc", 238}, {"iuml", 239},
    {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
    {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253}, {"thorn", 254},
    {"yuml", 255}, {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353},
    {"Yuml", 376}, {"fnof", 402}, {"circ", 710}, {"tilde", 732}, {"Alpha", 913},
    {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917}, {"Zeta", 918},
    {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923},
    {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927}, {"Pi", 928},
    {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934},
    {"Chi", 935}, {"Psi", 936}, {"Omega", 937}, {"alpha", 945}, {"beta", 946},
    {"gamma", 947}, {"delta", 948}, {"epsilon", 949}, {"zeta", 950}, {"eta", 951},
    {"theta", 952}, {"iota", 953}, {"kappa", 954}, {"lambda", 955}, {"mu", 956},
    {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961},
    {"sigmaf", 962}, {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966},
    {"chi", 967}, {"psi", 968}, {"omega", 969}, {"thetasym", 977}, {"upsih", 978},
    {"piv", 982}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204},
    {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212},
    {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220}, {"rdquo", 8221},
    {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226}, {"hellip", 8230},
    {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249}, {"rsaquo", 8250},
    {"oline", 8254}, {"frasl", 8260}, {"euro", 8364}, {"image", 8465}, {"weierp", 8472},
    {"real", 8476}, {"trade", 8482}, {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593},
    {"rarr", 8594}, {"darr", 8595}, {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656},
    {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704},
    {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712},
    {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721}, {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734}, {"ang", 8736},
    {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746}, {"int", 8747},
    {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835},
    {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824},
    {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},
};

const QHash<QString, char32_t>& entityTable() {
    // Built on the first call and shared afterwards. Initialisation of a local static is
    // thread-safe in C++.
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        for (const NamedEntity& e : kEntities) t.insert(QString::fromLatin1(e.name), e.codePoint);
        return t;
    }();
    return table;
}

// What browsers make of numeric references to the C1 range: the Windows-1252 characters.
constexpr char16_t kC1AsWindows1252[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Tells whether XML allows a code point at all. Surrogates, 0xFFFE, 0xFFFF and the control
// characters other than tab, line feed and carriage return are refused. Callers replace what is
// refused with 0xFFFD.
bool isXMLChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Letters outside ASCII do not start a name, so a "<" before one is treated as text. The colon is
// accepted so that prefixed names such as o:p stay whole.
bool isNameStart(QChar c) {
    return isAsciiLetter(c) || c == QLatin1Char('_') || c == QLatin1Char(':');
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return isNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

bool isMarkupSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

void appendReference(QString& out, char32_t code) {
    // The numeric form needs no declaration, whereas XML itself knows just five entity names. For
    // example, nbsp is written as &#160;.
    out += QStringLiteral("&#%1;").arg(uint(code));
}

// One character reference or entity at s[i] == '&': appended in numeric form (or as a
// literal ampersand when it is none); returns the index after what was consumed.
qsizetype appendEntity(const QString& s, qsizetype i, qsizetype n, QString& out) {
    // Reads no further than n. "&nbsp;" becomes "&#160;" and "&#x41;" becomes "&#65;". When
    // nothing valid follows, just the ampersand is consumed, so "AT&T" gives "AT&#38;T" and the
    // caller handles the rest as ordinary text.
    qsizetype j = i + 1;
    if (j < n && s.at(j) == QLatin1Char('#')) {
        ++j;
        const bool hex = j < n && (s.at(j) == QLatin1Char('x') || s.at(j) == QLatin1Char('X'));
        if (hex) ++j;
        const qsizetype digitsStart = j;
        char32_t value = 0;
        bool overflow = false;
        while (j < n) {
            const int digit = platform::digitValue(s.at(j).unicode(), hex);
            if (digit < 0) break;
            // The test comes before the multiplication, so value can reach at most 0x10FFFF * 16 +
            // 15, which fits in 32 bits. Further digits are consumed without being added, however
            // long the number is.
            if (value > 0x10FFFF)
                overflow = true;
            else
                value = value * (hex ? 16 : 10) + char32_t(digit);
            ++j;
        }
        if (j > digitsStart && j < n && s.at(j) == QLatin1Char(';')) {
            // The digits 150 are 0x96, index 22 of the table, so "&#150;" is written as "&#8211;".
            // Zero, surrogates and numbers past 0x10FFFF end up as 0xFFFD in the next step.
            if (!overflow && value >= 0x80 && value <= 0x9F) value = kC1AsWindows1252[value - 0x80];
            appendReference(out, !overflow && isXMLChar(value) ? value : 0xFFFD);
            return j + 1;
        }
        out += QLatin1String("&#38;");
        return i + 1;
    }
    while (j < n && j - i <= 32 && (isAsciiLetter(s.at(j)) || s.at(j).isDigit())) ++j;
    // A reference needs at least one character and a semicolon, so "&nbsp" without one stays
    // literal. The length limit in the loop above keeps text full of ampersands from being scanned
    // far at each of them.
    if (j > i + 1 && j < n && s.at(j) == QLatin1Char(';')) {
        // Zero stands for an unknown name, so "&foo;" falls through and comes out as "&#38;foo;".
        if (const char32_t code = htmlNamedEntity(QStringView(s).mid(i + 1, j - i - 1))) {
            appendReference(out, code);
            return j + 1;
        }
    }
    out += QLatin1String("&#38;");
    return i + 1;
}

// Text (or an attribute value) in XML form: references normalised, "<" escaped, characters
// XML cannot carry replaced; in attribute values also the double quote.
void appendText(const QString& s, qsizetype from, qsizetype to, QString& out, bool attribute) {
    // Covers the half-open range from..to. The loop has no step of its own, because a reference
    // moves i past several characters at once.
    for (qsizetype i = from; i < to;) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        if (u == '&') {
            // An entity never runs past the end of the text or value it is in.
            i = appendEntity(s, i, to, out);
            continue;
        }
        if (u == '<') {
            out += QLatin1String("&#60;");
        } else if (attribute && u == '"') {
            out += QLatin1String("&#34;");
        } else if (c.isHighSurrogate() && i + 1 < to && s.at(i + 1).isLowSurrogate()) {
            // A surrogate pair is copied as a unit, since isXMLChar would refuse either half
            // alone. A half without its partner falls to the next branch and becomes 0xFFFD.
            out += c;
            out += s.at(i + 1);
            ++i;
        } else if (c.isSurrogate() || !isXMLChar(u)) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
        ++i;
    }
}

// Text taken as written (a CDATA section's): nothing in it is a reference or markup.
void appendLiteralText(const QString& s, qsizetype from, qsizetype to, QString& out) {
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        if (u == '&') {
            // Escaping each ampersand keeps the source spelling: "&amp;" inside CDATA is written
            // as "&#38;amp;" and is read back as the same five characters.
            out += QLatin1String("&#38;");
        } else if (u == '<') {
            out += QLatin1String("&#60;");
        } else if (c.isHighSurrogate() && i + 1 < to && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
        } else if (c.isSurrogate() || !isXMLChar(u)) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
}

// An element whose end tag is still awaited. The name is kept as written for the output and in
// lower case for matching. A dropped element lies beyond the depth limit: its tags are left out,
// but it stays on the stack so that its end tag finds it.
struct OpenElement {
    QString name;
    QString lower;
    bool dropped = false;
};

// Rewrites one string in a single run() and is then used up. It holds a reference to the input,
// which has to outlive it. Between steps, m_depth is the number of stack entries not dropped, and
// m_openCount holds how many entries the stack has under each lower-case name.
class Balancer {
  public:
    explicit Balancer(const QString& s) : m_s(s) { m_out.reserve(s.size() + s.size() / 8); }

    QString run() {
        const qsizetype n = m_s.size();
        // Where each closing text last occurs: a search that starts after it fails without
        // scanning, so unclosed comments, tags and quotes cost no more than one pass.
        m_lastGt = m_s.lastIndexOf(QLatin1Char('>'));
        m_lastCommentEnd = m_s.lastIndexOf(QLatin1String("-->"));
        m_lastCdataEnd = m_s.lastIndexOf(QLatin1String("]]>"));
        m_lastPiEnd = m_s.lastIndexOf(QLatin1String("?>"));
        m_lastDoubleQuote = m_s.lastIndexOf(QLatin1Char('"'));
        m_lastSingleQuote = m_s.lastIndexOf(QLatin1Char('\''));
        m_failedScanBudget = 4 * n + 1000000;
        qsizetype textStart = 0;
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_s.at(i);
            if (c != QLatin1Char('<')) {
                ++i;
                continue;
            }
            // The text before the "<" has to go out first, because markup() writes directly to the
            // same output.
            appendText(m_s, textStart, i, m_out, false);
            const qsizetype next = markup(i);
            if (next < 0) {
                // One character is consumed and scanning resumes right after it, so "a < b"
                // becomes "a &#60; b" and markup later in the text is still found.
                m_out += QLatin1String("&#60;");
                i = i + 1;
            } else {
                i = next;
            }
            textStart = i;
        }
        // After the remaining text, whatever is still open is closed from the inside out:
        // "<b><i>x" ends as "<b><i>x</i></b>".
        appendText(m_s, textStart, n, m_out, false);
        while (!m_stack.isEmpty()) pop();
        return m_out;
    }

  private:
    const QString& m_s;
    QString m_out;
    QList<OpenElement> m_stack;
    // Lets endTag() recognise an end tag with no open partner without walking the stack.
    QHash<QString, int> m_openCount;
    int m_depth = 0;
    qsizetype m_lastGt = -1;
    qsizetype m_lastCommentEnd = -1;
    qsizetype m_lastCdataEnd = -1;
    qsizetype m_lastPiEnd = -1;
    qsizetype m_lastDoubleQuote = -1;
    qsizetype m_lastSingleQuote = -1;
    // Characters that start tags which turned out not to close may still examine; once spent,
    // a "<" that does not close at once is text. Keeps crafted input linear.
    qsizetype m_failedScanBudget = 0;

    qsizetype find(const char* literal, qsizetype from, qsizetype last) const {
        // A literal that does not occur has last == -1, so it is answered here as well.
        if (last < 0 || from > last) return -1;
        return m_s.indexOf(QLatin1String(literal), from);
    }

    // The stack must not be empty. The end tag repeats the spelling of the start tag, as XML names
    // are case-sensitive: "<B>x</b>" comes out as "<B>x</B>".
    void pop() {
        const OpenElement e = m_stack.takeLast();
        if (--m_openCount[e.lower] == 0) m_openCount.remove(e.lower);
        if (!e.dropped) {
            --m_depth;
            m_out += QLatin1String("</") + e.name + QLatin1Char('>');
        }
    }

    qsizetype readName(qsizetype i) const {
        // Returning i itself means that no name starts here; callers compare against the start to
        // detect this.
        if (i >= m_s.size() || !isNameStart(m_s.at(i))) return i;
        qsizetype j = i + 1;
        while (j < m_s.size() && isNameChar(m_s.at(j))) ++j;
        return j;
    }

    // Markup at m_s[i] == '<': written (or dropped); returns the index after it, or -1 when it
    // is no markup and the "<" is text.
    qsizetype markup(qsizetype i) {
        const qsizetype n = m_s.size();
        // Comments and CDATA have to be tested before the general "<!" case, which they would also
        // match and which ends at the first ">". An unclosed comment returns -1 here and does not
        // fall through to that case.
        if (QStringView(m_s).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = find("-->", i + 4, m_lastCommentEnd);
            return end < 0 ? -1 : end + 3;
        }
        if (QStringView(m_s).mid(i, 9) == QLatin1String("<![CDATA[")) {
            // An XHTML page or an e-book chapter may carry its words so: they are text, taken
            // as written (no references inside).
            const qsizetype end = find("]]>", i + 9, m_lastCdataEnd);
            if (end < 0) return -1;
            appendLiteralText(m_s, i + 9, end, m_out);
            return end + 3;
        }
        if (i + 1 < n && m_s.at(i + 1) == QLatin1Char('!')) {
            const qsizetype end = i + 2 > m_lastGt ? -1 : m_s.indexOf(QLatin1Char('>'), i + 2);
            return end < 0 ? -1 : end + 1;
        }
        if (i + 1 < n && m_s.at(i + 1) == QLatin1Char('?')) {
            const qsizetype end = find("?>", i + 2, m_lastPiEnd);
            return end < 0 ? -1 : end + 2;
        }
        if (i + 1 < n && m_s.at(i + 1) == QLatin1Char('/')) return endTag(i);
        return startTag(i);
    }

    qsizetype endTag(qsizetype i) {
        const qsizetype nameEnd = readName(i + 2);
        if (nameEnd == i + 2) return -1;
        const qsizetype close = nameEnd > m_lastGt ? -1 : m_s.indexOf(QLatin1Char('>'), nameEnd);
        if (close < 0) return -1;
        const QString lower = m_s.mid(i + 2, nameEnd - i - 2).toLower();
        // In "<b><i>x</b>y</i>", the </b> closes the i and then the b, giving "<b><i>x</i></b>y".
        // The later </i> finds a count of zero and is left out.
        if (m_openCount.value(lower) > 0) {
            while (!m_stack.isEmpty()) {
                const bool match = m_stack.last().lower == lower;
                pop();
                if (match) break;
            }
        }
        return close + 1;
    }

    qsizetype startTag(qsizetype i) {
        if (i > m_lastGt || m_failedScanBudget <= 0) return -1;
        const qsizetype j = scanStartTag(i);
        // Failed scans alone are charged, because after a successful one the main loop goes on
        // behind the tag and does not read those characters again.
        if (j < 0) m_failedScanBudget -= m_scanReach - i;
        return j;
    }

    // How far the latest scan is charged: to the end of the input, unless it stopped at a quote
    // without a partner, in which case to that quote.
    qsizetype m_scanReach = 0;

    qsizetype scanStartTag(qsizetype i) {
        const qsizetype n = m_s.size();
        m_scanReach = n;
        const qsizetype nameEnd = readName(i + 1);
        if (nameEnd == i + 1) return -1;
        const QString name = m_s.mid(i + 1, nameEnd - i - 1);
        // The tag is collected in a local string and written once its end has been found. A scan
        // that fails therefore leaves the output and the stack as they were.
        QString tag = QLatin1Char('<') + name;
        // XML rejects a repeated attribute, so the first one wins: <a x=1 y y=2> becomes <a x="1"
        // y="">. The comparison is case-sensitive, as it is in XML.
        QSet<QString> seen;
        qsizetype j = nameEnd;
        bool selfClosing = false;
        for (;;) {
            while (j < n && isMarkupSpace(m_s.at(j))) ++j;
            if (j >= n) return -1;
            const QChar c = m_s.at(j);
            if (c == QLatin1Char('>')) {
                ++j;
                break;
            }
            if (c == QLatin1Char('/')) {
                if (j + 1 < n && m_s.at(j + 1) == QLatin1Char('>')) {
                    selfClosing = true;
                    j += 2;
                    break;
                }
                // A slash that does not end the tag is skipped like a space.
                ++j;
                continue;
            }
            // An attribute: a name, and a value quoted, unquoted or missing.
            const qsizetype attrStart = j;
            while (j < n && !isMarkupSpace(m_s.at(j)) && m_s.at(j) != QLatin1Char('>') &&
                   m_s.at(j) != QLatin1Char('=') &&
                   !(m_s.at(j) == QLatin1Char('/') && j + 1 < n &&
                     m_s.at(j + 1) == QLatin1Char('>')))
                ++j;
            if (j == attrStart) {  // a lone "=": skip it
                ++j;
                continue;
            }
            const QString attrName = m_s.mid(attrStart, j - attrStart);
            qsizetype k = j;
            while (k < n && isMarkupSpace(m_s.at(k))) ++k;
            qsizetype valueStart = -1;
            qsizetype valueEnd = -1;
            if (k < n && m_s.at(k) == QLatin1Char('=')) {
                ++k;
                while (k < n && isMarkupSpace(m_s.at(k))) ++k;
                if (k < n && (m_s.at(k) == QLatin1Char('"') || m_s.at(k) == QLatin1Char('\''))) {
                    const QChar quote = m_s.at(k);
                    const qsizetype lastQuote =
                        quote == QLatin1Char('"') ? m_lastDoubleQuote : m_lastSingleQuote;
                    // Quoted values may contain ">", so the partner quote has to be found before
                    // the tag can end. Without one the "<" becomes text.
                    if (k + 1 > lastQuote) {
                        m_scanReach = k;
                        return -1;
                    }
                    const qsizetype closeQuote = m_s.indexOf(quote, k + 1);
                    if (closeQuote < 0) return -1;
                    valueStart = k + 1;
                    valueEnd = closeQuote;
                    j = closeQuote + 1;
                } else {
                    // An unquoted value runs to white space or ">", so a slash belongs to it: <a
                    // href=x/> has the value "x/" and is an ordinary start tag.
                    valueStart = k;
                    while (k < n && !isMarkupSpace(m_s.at(k)) && m_s.at(k) != QLatin1Char('>'))
                        ++k;
                    valueEnd = k;
                    j = k;
                }
            }
            const bool validName = readName(attrStart) == attrStart + attrName.size();
            // j is already past the value by now, so an attribute with an unusable or repeated
            // name is skipped together with its value.
            if (!validName || seen.contains(attrName)) continue;
            seen.insert(attrName);
            tag += QLatin1Char(' ') + attrName + QLatin1String("=\"");
            if (valueStart >= 0) appendText(m_s, valueStart, valueEnd, tag, true);
            tag += QLatin1Char('"');
        }
        if (selfClosing) {
            // An element closed in its own tag does not go on the stack and leaves m_depth alone.
            // At the depth limit it is left out.
            if (m_depth < kMaxMarkupDepth) m_out += tag + QLatin1String("/>");
            return j;
        }
        // Void elements get no special treatment: "<p>a<br>b</p>" becomes "<p>a<br>b</br></p>".
        // Past the depth limit the tags disappear but the text inside them is still written.
        OpenElement e{name, name.toLower(), m_depth >= kMaxMarkupDepth};
        if (!e.dropped) {
            ++m_depth;
            m_out += tag + QLatin1Char('>');
        }
        // Dropped elements are counted as well, so that their end tags do not close an outer
        // element of the same name. The count has to come before the move, which empties e.
        ++m_openCount[e.lower];
        m_stack.append(std::move(e));
        return j;
    }
};

// The SAX callbacks; libxml2 hands over UTF-8.
struct SaxContext {
    MarkupEventSink* sink = nullptr;
    int depth = 0;  // the root element is depth 1
    int errors = 0;
    // Character data arrives in pieces (an entity on its own); it is handed on in one piece per
    // run of text, so the converter sees "&amp;" as the text it is.
    QString pending;
};

void flushCharacters(SaxContext* c) {
    if (c->pending.isEmpty()) return;
    // The pending text is emptied before the sink is called. The element callbacks flush first,
    // which keeps text and tags in document order.
    const QString text = std::exchange(c->pending, QString());
    c->sink->foundCharacters(text);
}

QString fromXml(const xmlChar* text, int length = -1) {
    // A negative length means the text ends with a zero byte, as names and attribute values do.
    // Character data comes with its length and may have no terminator.
    const char* bytes = reinterpret_cast<const char*>(text);
    return QString::fromUtf8(bytes, length < 0 ? qsizetype(std::strlen(bytes)) : length);
}

void onStartElement(void* ctx, const xmlChar* name, const xmlChar** attributes) {
    auto* c = static_cast<SaxContext*>(ctx);
    flushCharacters(c);
    // The artificial root is counted but not reported.
    if (++c->depth == 1) return;
    MarkupAttributes list;
    // The array alternates names and values and ends with a null name; it is itself null when the
    // element has no attributes.
    for (const xmlChar** a = attributes; a && a[0]; a += 2) {
        // Without entity substitution the parser keeps "&" in attribute values as a reference.
        QString value = a[1] ? fromXml(a[1]) : QString();
        // One pass that does not look again at what it has replaced, so a value written as
        // "&amp;#38;" ends as "&#38;" and is not decoded twice.
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        list.append({fromXml(a[0]), value});
    }
    c->sink->didStartElement(fromXml(name), list);
}

void onEndElement(void* ctx, const xmlChar* name) {
    auto* c = static_cast<SaxContext*>(ctx);
    flushCharacters(c);
    // The depth is compared before it is lowered, so 1 means that the root is ending. Text after
    // the last inner element has been flushed just above.
    if (c->depth-- == 1) return;
    c->sink->didEndElement(fromXml(name));
}

void onCharacters(void* ctx, const xmlChar* text, int length) {
    auto* c = static_cast<SaxContext*>(ctx);
    if (c->depth < 1) return;
    c->pending += fromXml(text, length);
}

void onError(void* ctx, const char* format, ...) {
    auto* c = static_cast<SaxContext*>(ctx);
    // One problem early in a document can cause many later ones, so the sink hears of the first
    // alone. Messages longer than the buffer are cut to 511 bytes.
    if (c->errors++ > 0) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    c->sink->parseErrorOccurred(QString::fromUtf8(buffer).trimmed());
}

}  // namespace

std::optional<QString> attributeValue(const MarkupAttributes& attributes, const QString& name) {
    // The name must match exactly, including case. An empty result means the attribute is missing,
    // which differs from one that is present with an empty value.
    for (const auto& a : attributes)
        if (a.first == name) return a.second;
    return std::nullopt;
}

char32_t htmlNamedEntity(QStringView name) {
    // Takes the name without "&" and ";". Zero is free to mean "unknown" because no row of the
    // table has it.
    return entityTable().value(name.toString(), 0);
}

QString wellFormedMarkup(const QString& html) {
    // The result has no root element of its own and may hold several top-level elements or bare
    // text.
    return Balancer(html).run();
}

void parseMarkup(const QString& html, MarkupEventSink& sink) {
    // XML allows exactly one top-level element and no text outside it, so the wrapper lets any
    // fragment through.
    const QByteArray document =
        QByteArrayLiteral("<root>") + wellFormedMarkup(html).toUtf8() + QByteArrayLiteral("</root>");
    SaxContext context;
    context.sink = &sink;
    xmlSAXHandler handler;
    // Events whose callback stays null, such as comments, are ignored by the parser.
    std::memset(&handler, 0, sizeof(handler));
    // SAX version 1 element callbacks: names arrive exactly as written, prefixes included.
    // (With the version 2 mark libxml2 would call only the namespace-aware callbacks.)
    handler.initialized = 1;
    handler.startElement = onStartElement;
    handler.endElement = onEndElement;
    handler.characters = onCharacters;
    handler.ignorableWhitespace = onCharacters;
    handler.error = onError;
    handler.fatalError = onError;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, &context, nullptr, 0, nullptr);
    if (!ctxt) {
        // The sink then gets this error and no other event.
        sink.parseErrorOccurred(QStringLiteral("the XML parser could not be created"));
        return;
    }
    // Recovery mode lets parsing go on after an error, network access is turned off, and the
    // parser's built-in size limits are lifted. The options have to be set before the first slice
    // is fed.
    xmlCtxtUseOptions(ctxt, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_HUGE);
    // Fed in slices: one call with the whole text would hit the parser's int length limit on
    // huge input.
    constexpr qsizetype kSlice = 1 << 20;
    for (qsizetype at = 0; at < document.size(); at += kSlice) {
        // 2,500,000 bytes go in as two slices of 1,048,576 and one of 402,848. A slice may end
        // inside a UTF-8 character, as the push parser keeps incomplete input for the next call.
        const qsizetype n = std::min(kSlice, document.size() - at);
        xmlParseChunk(ctxt, document.constData() + at, int(n), 0);
    }
    // The empty last call tells the parser that the input is complete.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    // Normally the root's end has already flushed the text. This hands on what is left when
    // parsing stopped before that.
    flushCharacters(&context);
    xmlFreeParserCtxt(ctxt);
}

}  // namespace webimport
