/*
 * Turns characters into named HTML entities and entities back into characters. The two constant
 * arrays feed two hash tables, each built on first use: the escaping table holds the listed
 * characters alone, while the reverse table also knows the Latin-1 names, so "&eacute;" is decoded
 * though "é" is never escaped. Unescaping cuts out what stands between "&" and ";" and hands it to
 * entityText, which tries a number, then an exact name, then the converter of VTNSString. What
 * none of them knows stays in the text as written.
 */
#include "app/processing/HTMLEntityEscaping.h"

#include <array>

#include <QHash>

#include <cctype>
#include <optional>

#include "app/processing/HTMLCleanup.h"

namespace VTHTMLEntities {

namespace {

// The name is stored bare; escapes() adds the "&" and ";". One UTF-16 unit is enough because the
// listed characters all lie below U+10000.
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
// Position is meaning here: entry i names U+00A0 + i, so entry 73, "eacute", is U+00E9. A name
// lost or added in the middle would shift those after it, and exactNames() counts on 96 entries.
static_assert(std::size(kLatin1Names) == 96);

// Used only to bound the body length when unescaping. The names in the tables above have at most
// six letters; longer ones are left to the converter.
constexpr qsizetype kLongestName = 8;

const QHash<char16_t, QString>& escapes() {
    static const QHash<char16_t, QString> table = [] {
        QHash<char16_t, QString> t;
        for (const Entity& e : kEscaped)
            t.insert(e.character, QLatin1Char('&') + QLatin1String(e.name) + QLatin1Char(';'));
        return t;
    }();
    return table;
}

// Keys keep their case, which tells "dagger" (U+2020) from "Dagger" (U+2021).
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
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        // "&#;" and "&#x;" carry no digits and stay as written.
        if (digits.isEmpty()) return std::nullopt;
        for (QChar c : digits)
            if (!(hex ? isxdigit(c.unicode()) && c.unicode() < 128 : c.isDigit()))
                return std::nullopt;
        const uint value = digits.toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and numbers past the last code point name no character; a number too
        // large for uint clears ok.
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        const char32_t cp = value;
        // Code points above U+FFFF become two UTF-16 units, which is why the function answers a
        // QString and not a QChar.
        return QString::fromUcs4(&cp, 1);
    }
    const QString name = body.toString();
    auto it = exactNames().constFind(name);
    if (it != exactNames().cend()) return QString(*it);
    // The converter takes whole text, so the body gets its "&" and ";" back. Text that comes back
    // unchanged means the name is unknown there too.
    const QString entity = QLatin1Char('&') + name + QLatin1Char(';');
    const QString converted = VTNSString::stringByConvertingHTMLEntities(entity);
    if (converted != entity) return converted;
    return std::nullopt;
}

}  // namespace

// Copies unescaped runs in one piece: for "a<b" the loop appends "a" and "&lt;" at index 1, sets
// copied to 2, and the last append adds "b". An "&" that already begins an entity is escaped like
// the others, so "&lt;" becomes "&amp;lt;"; call this once per text.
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
        const char16_t u = d[i].unicode();
        if (u < 128 && !escapedASCII[u]) continue;
        auto it = table.constFind(u);
        if (it == table.cend()) continue;
        out.append(d + copied, i - copied);
        out += *it;
        copied = i + 1;
    }
    out.append(d + copied, n - copied);
    return out;
}

// The ampersand goes first, or the "&" of the entities put in by the later lines would be escaped
// again. Apostrophes stay, so the result belongs in a double-quoted attribute.
QString stringByEscapingForAttribute(const QString& text) {
    QString out = text;
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

// Decoded text is not looked at again: "&amp;lt;" yields "&lt;" and not "<".
QString stringByUnescapingFromHTML(const QString& text) {
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (amp >= 0) {
        const qsizetype semi = text.indexOf(u';', amp + 1);
        // Refuses an "&" with no ";" after it, the empty "&;", and bodies over ten characters.
        if (semi > amp + 1 && semi - amp - 1 <= kLongestName + 2) {
            const QStringView body = QStringView(text).mid(amp + 1, semi - amp - 1);
            // In "a & b &lt;" the first "&" reaches the same ";" as the second. Leaving it alone
            // lets the search go on to the real entity.
            if (!body.contains(u'&')) {
                if (std::optional<QString> decoded = entityText(body)) {
                    out += QStringView(text).mid(from, amp - from);
                    out += *decoded;
                    from = semi + 1;
                    amp = text.indexOf(u'&', from);
                    continue;
                }
            }
        }
        // Only the search moves on; from stays, so the undecoded "&" is copied with the text
        // before the next entity or with the tail.
        amp = text.indexOf(u'&', amp + 1);
    }
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace VTHTMLEntities
