/*
 * Converts between plain text and HTML entities. Both named-entity decoding and full unescaping
 * run through replaceEntityBodies, which finds the candidates and leaves their meaning to a
 * callback. Unescaping consults the exact names of this code's escape tables first and falls back
 * on the VTNSString converter, whose table simplifies quotes and the no-break space. The order
 * matters, since it is what lets escaped typographic characters come back unchanged. The lookup
 * tables are built on first use and only read afterwards.
 */
#include "app/document/HTMLEntityEscaping.h"

#include <algorithm>
#include <array>

#include <QHash>

#include <cctype>
#include <optional>

#include "platform/core/HexDigits.h"
#include "platform/core/Regex.h"

namespace {

// Replaces each "&body;" whose body (at most `longestBody` characters, no "&" in it) `decode`
// gives a text for (appending it to its second argument), in one pass: a decoded "&" never
// starts another entity ("&amp;lt;" gives "&lt;"). The ";" is looked for only as far as a
// body may reach, so a text full of "&" and no ";" is read once.
template <typename Decode>
QString replaceEntityBodies(const QString& text, qsizetype longestBody, Decode decode) {
    const qsizetype n = text.size();
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) return text;
    QString out, piece;
    out.reserve(n);
    qsizetype from = 0;
    while (amp >= 0) {
        // The semicolon may stand at most longestBody + 1 places after the "&". With a limit of 7
        // and amp at 0, k runs to 8, just enough for "&epsilon;".
        const qsizetype limit = std::min(n, amp + 2 + longestBody);
        qsizetype semi = -1;
        for (qsizetype k = amp + 1; k < limit; ++k) {
            if (text[k] == u';') {
                semi = k;
                break;
            }
            // A second "&" ends this candidate and gets its own turn: in "&x&lt;" the first one
            // stays as text and the result is "&x<".
            if (text[k] == u'&') break;
        }
        // The callback appends, so anything left from the previous candidate has to go first.
        piece.clear();
        // This test rejects both a missing semicolon (semi is -1) and the empty body of "&;".
        if (semi > amp + 1 && decode(QStringView(text).mid(amp + 1, semi - amp - 1), piece)) {
            out += QStringView(text).mid(from, amp - from);
            out += piece;
            // Text is copied only when an entity is replaced; from marks the first source
            // character not yet in out. The search resumes in the source, behind the semicolon,
            // and never looks at decoded output.
            from = semi + 1;
            amp = text.indexOf(u'&', from);
            continue;
        }
        // Nothing is copied here: the rejected "&" lies at or after from, so a later append
        // carries it over.
        amp = text.indexOf(u'&', amp + 1);
    }
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace

namespace VTNSString {
namespace {

using platform::Regex;
using platform::RegexMatch;

struct NamedEntity {
    const char* name;  // without "&" and ";"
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
static_assert(std::size(kNamedEntities) == 142);

// Length of names such as "epsilon" and "Omicron". A longer name added to the table would never be
// matched unless this grows with it, because the semicolon is not sought any further.
constexpr qsizetype kLongestEntityName = 7;

// Keys keep their case, which separates "Dagger" (U+2021) from "dagger" (U+2020).
const QHash<QString, QChar>& namedEntities() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        for (const NamedEntity& e : kNamedEntities)
            t.insert(QString::fromLatin1(e.name), QChar(e.character));
        return t;
    }();
    return table;
}

QString decodeNamedEntities(const QString& text) {
    return replaceEntityBodies(text, kLongestEntityName, [](QStringView body, QString& out) {
        auto it = namedEntities().constFind(body.toString());
        if (it == namedEntities().cend()) return false;
        out += *it;
        return true;
    });
}

// The code point a numeric entity names; nothing for text that names none or a value that
// would corrupt the text (0, a surrogate, beyond U+10FFFF).
std::optional<char32_t> numericEntityValue(QStringView digits, bool hex) {
    constexpr char32_t kMax = 0x10FFFF;
    char32_t value = 0;
    qsizetype used = 0;
    for (QChar c : digits) {
        const int d = platform::digitValue(c.unicode(), hex);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + char32_t(d);
        ++used;
        // Testing inside the loop keeps the arithmetic from wrapping: the largest value that goes
        // on is 0x10FFFF, and 0x10FFFF * 16 + 15 still fits in 32 bits.
        if (value > kMax) return std::nullopt;
    }
    if (used == 0 || value == 0) return std::nullopt;
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return value;
}

QString decodeNumericEntities(const QString& text) {
    if (!text.contains(QLatin1String("&#"))) return text;
    static const Regex numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    // In "&#x41;" group 1 holds the "x" and group 2 holds "41", read as hexadecimal 65, which
    // gives "A". Without the "x" the same digits are decimal and give ")".
    return numeric.replaceAll(text, [&text](const RegexMatch& m) {
        const bool hex = m.length(1) > 0;
        const auto value = numericEntityValue(QStringView(text).mid(m.start(2), m.length(2)), hex);
        // Handing back the match itself leaves an unusable entity as written.
        if (!value) return m.captured(text);
        // A code point above U+FFFF becomes two UTF-16 units here, which is why the result is a
        // string and not a QChar.
        return QString::fromUcs4(&*value, 1);
    });
}

}  // namespace

QString stringByConvertingHTMLEntities(const QString& text) {
    if (text.isEmpty() || !text.contains(u'&')) return text;
    // The numeric pass reads the output of the named pass, so "&amp;#65;" first becomes "&#65;"
    // and then "A". The reverse does not happen: "&#38;lt;" ends as "&lt;".
    return decodeNumericEntities(decodeNamedEntities(text));
}

}  // namespace VTNSString

namespace VTHTMLEntities {

namespace {

struct Entity {
    char16_t character;
    const char* name;
};

// The characters escaped, in code point order.
constexpr Entity kEscaped[] = {
    {0x0022, "quot"},   {0x0026, "amp"},    {0x0027, "apos"},   {0x003C, "lt"},
    {0x003E, "gt"},     {0x0152, "OElig"},  {0x0153, "oelig"},  {0x0160, "Scaron"},
    {0x0161, "scaron"}, {0x0178, "Yuml"},   {0x02C6, "circ"},   {0x02DC, "tilde"},
    {0x2002, "ensp"},   {0x2003, "emsp"},   {0x2009, "thinsp"}, {0x200C, "zwnj"},
    {0x200D, "zwj"},    {0x200E, "lrm"},    {0x200F, "rlm"},    {0x2013, "ndash"},
    {0x2014, "mdash"},  {0x2018, "lsquo"},  {0x2019, "rsquo"},  {0x201A, "sbquo"},
    {0x201C, "ldquo"},  {0x201D, "rdquo"},  {0x201E, "bdquo"},  {0x2020, "dagger"},
    {0x2021, "Dagger"}, {0x2030, "permil"}, {0x2039, "lsaquo"}, {0x203A, "rsaquo"},
    {0x20AC, "euro"},
};
static_assert(std::size(kEscaped) == 33);

// Names of U+00A0 to U+00FF.
constexpr const char* kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// The position in the list decides the character, so a name left out or added would shift those
// behind it. "eacute" at index 73 stands for 0xA0 + 73 = 0xE9.
static_assert(std::size(kLatin1Names) == 96);

// Must not be less than the longest name entityText can resolve, including those of the fallback
// table, where the longest has 7 characters.
constexpr qsizetype kLongestName = 8;

// Built from kEscaped alone, so a letter such as U+00E9 is not escaped although its name can be
// decoded.
const QHash<char16_t, QString>& escapes() {
    static const QHash<char16_t, QString> table = [] {
        QHash<char16_t, QString> t;
        for (const Entity& e : kEscaped)
            t.insert(e.character, QLatin1Char('&') + QLatin1String(e.name) + QLatin1Char(';'));
        return t;
    }();
    return table;
}

// The inverse of the escape table plus the Latin-1 names. Here "ldquo" is U+201C and "nbsp" is
// U+00A0, where the VTNSString table has a straight quote and a blank.
const QHash<QString, QChar>& exactNames() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        for (const Entity& e : kEscaped) t.insert(QLatin1String(e.name), QChar(e.character));
        for (int i = 0; i < 96; ++i)
            t.insert(QLatin1String(kLatin1Names[i]), QChar(char16_t(0xA0 + i)));
        return t;
    }();
    return table;
}

// The text of one entity body ("eacute", "#233", "#xE9"), or nothing.
std::optional<QString> entityText(QStringView body) {
    // A body that starts with "#" is settled in this branch; when its number is refused, the name
    // tables are not tried.
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        if (digits.isEmpty()) return std::nullopt;
        for (QChar c : digits)
            if (!(hex ? isxdigit(c.unicode()) && c.unicode() < 128 : c.isDigit()))
                return std::nullopt;
        const uint value = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        const char32_t cp = value;
        return QString::fromUcs4(&cp, 1);
    }
    const QString name = body.toString();
    // The exact names must come before the fallback, or curly quotes would come back straight.
    auto it = exactNames().constFind(name);
    if (it != exactNames().cend()) return QString(*it);
    // The converter works on whole text, so the body is wrapped as an entity again. Getting the
    // same text back means that the name is unknown; "alpha" comes back as a single Greek letter.
    const QString entity = QLatin1Char('&') + name + QLatin1Char(';');
    const QString converted = VTNSString::stringByConvertingHTMLEntities(entity);
    if (converted != entity) return converted;
    return std::nullopt;
}

}  // namespace

QString stringByEscapingForHTML(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const auto& table = escapes();
    // Which ASCII characters the table escapes, so that most characters skip the lookup.
    static const std::array<bool, 128> escapedASCII = [&table] {
        std::array<bool, 128> t{};
        for (char16_t u = 0; u < 128; ++u) t[u] = table.contains(u);
        return t;
    }();
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The scan goes by UTF-16 unit. Surrogate halves are not in the table, so characters above
        // U+FFFF pass through whole.
        const char16_t u = d[i].unicode();
        if (u < 128 && !escapedASCII[u]) continue;
        auto it = table.constFind(u);
        if (it == table.cend()) continue;
        // Unescaped runs are appended in one piece. For "a<b" the match at i = 1 appends "a" and
        // "&lt;" and sets copied to 2; the append after the loop adds "b".
        out.append(d + copied, i - copied);
        out += *it;
        copied = i + 1;
    }
    out.append(d + copied, n - copied);
    return out;
}

QString stringByEscapingForAttribute(const QString& text) {
    QString out = text;
    // The ampersand has to be first: replaced later, it would also hit the entities just inserted
    // and turn "&quot;" into "&amp;quot;".
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

QString stringByUnescapingFromHTML(const QString& text) {
    // The 2 extra characters make room for numeric bodies: the limit of 10 admits "#x10FFFF" (8
    // characters) with up to two leading zeros.
    return replaceEntityBodies(text, kLongestName + 2, [](QStringView body, QString& out) {
        std::optional<QString> decoded = entityText(body);
        if (!decoded) return false;
        out += *decoded;
        return true;
    });
}

}  // namespace VTHTMLEntities
