// CSS to Word styles: the page's CSS read into a style dictionary (style name -> run-property
// fragment), the defaults it is completed with, and the parsers of inline style attributes and
// CSS colours that the inline runs use.
#include "app/epub_docx/VTWordConverter.h"

#include <QtGlobal>

#include <algorithm>

#include "app/processing/TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// Works in two separate paths. For a page's stylesheet, parseCSS turns the text into selector and
// property maps, and wordStylesFromCSS turns each map into a fragment of Word elements, renames
// the selector to a Word style, lays the page defaults over "Normal" and fills the gaps from
// defaultWordStyles. For a single element, parseInlineStyle and wordHexFromCSSColor read a style
// attribute and a colour without touching that dictionary. Lookup tables and patterns are
// function-local statics, built on first use and shared by later calls. The fragments are not in
// schema order and may mix paragraph and run properties, so whoever writes them into a part has to
// sort them first.
const QHash<QString, QString>& selectorNames() {
    static const QHash<QString, QString> names = {
        {"a", "Hyperlink"},      {"b", "Strong"},      {"blockquote", "Quote"},
        {"code", "Code"},        {"em", "Emphasis"},   {"figcaption", "Caption"},
        {"h1", "Heading 1"},     {"h2", "Heading 2"},  {"h3", "Heading 3"},
        {"h4", "Heading 4"},     {"h5", "Heading 5"},  {"h6", "Heading 6"},
        {"i", "Emphasis"},       {"li", "ListParagraph"}, {"mark", "Mark"},
        {"ol", "ListParagraph"}, {"p", "Normal"},      {"pre", "Code"},
        {"strong", "Strong"},    {"ul", "ListParagraph"}};
    return names;
}

// Decides which of the two dictionaries wordStylesFromCSS files a selector in. The test is made on
// the whole raw selector, so "strong" counts as inline while "p strong" or ".note" does not.
const QSet<QString>& inlineTags() {
    static const QSet<QString> tags = {"strong", "em",  "b",   "i",   "u",     "del",
                                       "ins",    "mark", "code", "abbr", "acronym", "sub",
                                       "sup",    "a",   "small", "kbd", "samp",  "var"};
    return tags;
}

// Groups 1 to 4 are style, weight, size with its unit, and family; a line height after a slash is
// matched but not captured. "italic bold 12pt/1.5 Georgia, serif" gives "italic", "bold", "12pt"
// and "Georgia, serif". The family group alone is required, so plain "Georgia" matches with the
// other three groups unset.
const Regex& fontShorthandPattern() {
    static const Regex re(QStringLiteral(
        "(?:(italic|oblique|normal|inherit|initial|unset)\\s*)?(bold|bolder|lighter|[1-9]00)?"
        "\\s*(\\d+(?:px|pt|em|rem|%))?(?:/\\S+)?\\s*([^;]+)"));
    return re;
}

// The length is compared first, so an empty string, or eight digits with an alpha pair, fails a
// test for six.
bool isHexDigits(const QString& s, qsizetype count) {
    if (s.size() != count) return false;
    for (QChar c : s)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f) return false;
    return true;
}

// The input is a run of digits captured by an rgb pattern, so it carries no sign. Cutting it to
// twelve digits keeps the conversion within a qlonglong, and the clamp then brings a value such as
// 300 down to 255.
int clampedComponent(const QString& digits) {
    bool ok = false;
    const qlonglong v = digits.left(12).toLongLong(&ok);
    if (!ok) return 255;  // more digits than fit: far above 255
    return int(std::clamp<qlonglong>(v, 0, 255));
}

// The subject must be the very string the match was made on, because the captures are read out of
// it. Groups 1 to 3 have to be red, green and blue: "rgb(255, 0, 16)" gives "FF0010". The clamping
// keeps each component at two digits, so the result is six characters long.
QString hexOfRGB(const platform::RegexMatch& m, const QString& subject) {
    return QString::asprintf("%02X%02X%02X", clampedComponent(m.captured(subject, 1)),
                             clampedComponent(m.captured(subject, 2)),
                             clampedComponent(m.captured(subject, 3)));
}

// A stylesheet colour as six hexadecimal digits or "auto"; nothing when it is neither.
std::optional<QString> stylesheetColor(const QString& value) {
    static const Regex rgb(QStringLiteral("rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    QString c = value;
    // This test comes before the one for "rgb" because "rgba" starts with the same letters. In the
    // other branch an rgba value would not fit the pattern and would end as no colour instead of
    // "auto".
    if (c.startsWith(QLatin1String("rgba")) || c == QLatin1String("inherit") ||
        c == QLatin1String("inherit !important") || c == QLatin1String("transparent")) {
        c = QStringLiteral("auto");
    } else if (c.startsWith(QLatin1String("rgb"))) {
        // A value the pattern does not fit, such as one with percentages, stays as it is and is
        // turned down by the digit test below.
        if (const auto m = rgb.firstMatch(c)) c = hexOfRGB(*m, c);
    }
    // From here a colour must be "auto" or exactly six digits: "#1a2b3c" becomes "1A2B3C", while
    // "#fff" and a name such as "red" give nothing, and the caller then writes no colour element.
    if (c.startsWith(u'#')) c = c.mid(1);
    if (c == QLatin1String("auto")) return c;
    if (isHexDigits(c, 6)) return c.toUpper();
    return std::nullopt;
}

// The number a CSS length starts with.
std::optional<double> leadingNumber(const QString& value) {
    // Accepts "12", "1.5" and ".5". A sign or a keyword such as "medium" at the start does not
    // match, so negative and named sizes yield no number.
    static const Regex number(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)"));
    const auto m = number.firstMatch(value);
    if (!m) return std::nullopt;
    bool ok = false;
    const double v = m->captured(value, 1).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The argument is in half points, the unit of w:sz, so 12 points arrive as 24. The format rounds
// to a whole number because the attribute takes no fraction.
QString sizeElement(double halfPoints) {
    // Word's sizes run from 1 to 1638 points.
    const double clamped = qBound(1.0, halfPoints, 3276.0);
    return QString::asprintf("<w:sz w:val=\"%.0f\"/>", clamped);
}

// Gives a w:sz element for a length whose unit is known and nothing for percentages, bare numbers
// or text after the unit. With pointsOnly set, px and em are refused as well.
std::optional<QString> sizeFromCSS(const QString& value, bool pointsOnly) {
    const auto n = leadingNumber(value);
    if (!n) return std::nullopt;
    // Each branch ends in half points: 12pt gives 24, 16px gives 16 / 1.33 * 2, rounded to 24, and
    // 1.5em gives 36 because an em counts as 12 points. "rem" also ends in "em" and takes that
    // last branch.
    if (value.endsWith(QLatin1String("pt"))) return sizeElement(*n * 2);
    if (pointsOnly) return std::nullopt;
    if (value.endsWith(QLatin1String("px"))) return sizeElement(*n / 1.33 * 2);
    if (value.endsWith(QLatin1String("em"))) return sizeElement(*n * 12 * 2);
    return std::nullopt;
}

// A font family list's first family, without quotes, safe inside an attribute.
QString firstFontFamily(const QString& value) {
    // Quotes go before the list is cut at its first comma, and encoding comes last. The result is
    // ready for an attribute and must not be encoded a second time.
    QString family = value;
    family.remove(u'"');
    family.remove(u'\'');
    family = family.section(u',', 0, 0);
    family = VTNSString::trim(family).trimmed();
    return VTWordConverter::encodeXMLAttribute(family);
}

// The family must already be encoded, as firstFontFamily returns it, since it is placed in both
// attributes unchanged.
QString fontsElement(const QString& family) {
    return QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/>").arg(family);
}

// Spreads a "font" value over the four longhand properties. The map is sorted by name, so the
// order in which the stylesheet gave shorthand and longhand is lost, and the caller chooses the
// winner: with replace false an existing longhand stays, with replace true the shorthand
// overwrites it.
void applyFontShorthand(QMap<QString, QString>& props, bool replace) {
    const auto it = props.constFind(QStringLiteral("font"));
    if (it == props.constEnd()) return;
    const QString font = it.value();
    const auto m = fontShorthandPattern().firstMatch(font);
    if (!m) return;
    // Indexed by group number; slot 0 would be the whole match and is not read.
    const char* keys[] = {nullptr, "font-style", "font-weight", "font-size", "font-family"};
    for (int g = 1; g <= 4; ++g) {
        // A part the shorthand leaves out must not touch its longhand, even when replace is set.
        if (!m->hasGroup(g)) continue;
        QString v = m->captured(font, g);
        if (g == 4) v = v.trimmed();
        const QString key = QLatin1String(keys[g]);
        if (replace || !props.contains(key)) props.insert(key, v);
    }
}

// Takes the map by value because the shorthand is expanded into it. A size of 12pt with bold
// weight and centred text gives w:sz 24, w:b and w:jc center, in that order. A map with no
// property known here gives an empty fragment.
QString fragmentForSelector(QMap<QString, QString> p) {
    applyFontShorthand(p, false);
    QString f;
    if (p.contains("font-family")) {
        const QString family = firstFontFamily(p.value("font-family"));
        // A family that is empty once the quotes are gone adds no w:rFonts, so the font is
        // inherited.
        if (!family.isEmpty()) f += fontsElement(family);
    }
    if (p.contains("font-size"))
        if (const auto sz = sizeFromCSS(p.value("font-size"), false)) f += *sz;
    if (p.contains("color"))
        if (const auto c = stylesheetColor(p.value("color")))
            f += QStringLiteral("<w:color w:val=\"%1\"/>").arg(*c);
    // The match is exact: "bold" and "700" switch bold on, while "600", "bolder" or "Bold" add
    // nothing.
    const QString weight = p.value("font-weight");
    if (weight == QLatin1String("bold") || weight == QLatin1String("700")) f += "<w:b/>";
    if (p.value("font-style") == QLatin1String("italic")) f += "<w:i/>";
    // CSS "justify" is called "both" in Word. "left" and unknown values write nothing and leave
    // the alignment to the base style.
    const QString align = p.value("text-align");
    if (align == QLatin1String("center"))
        f += "<w:jc w:val=\"center\"/>";
    else if (align == QLatin1String("right"))
        f += "<w:jc w:val=\"right\"/>";
    else if (align == QLatin1String("justify"))
        f += "<w:jc w:val=\"both\"/>";
    // One value may list several lines, so each is searched for on its own: "underline
    // line-through" adds both elements.
    const QString decoration = p.value("text-decoration");
    if (decoration.contains(QLatin1String("underline"))) f += "<w:u w:val=\"single\"/>";
    if (decoration.contains(QLatin1String("line-through"))) f += "<w:strike w:val=\"true\"/>";
    // Word's highlight takes named colours only; run shading takes any.
    if (p.contains("background-color"))
        if (const auto c = stylesheetColor(p.value("background-color")))
            f += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"%1\"/>").arg(*c);
    return f;
}

}  // namespace

// Returns one property map per selector. Rules that repeat a selector are merged, a later value
// replacing an earlier one for the same property.
VTParsedCSS VTWordConverter::parseCSS(const QString& css) {
    VTParsedCSS parsed;
    static const Regex rule(QStringLiteral("([^{]+)\\s*\\{([^}]+)\\}"));
    // Dot-all lets a comment run over several lines, and the lazy match ends it at the first
    // closing mark, so rules between two comments survive.
    static const Regex comment(QStringLiteral("/\\*.*?\\*/"), platform::RegexDotAll);
    static const Regex wrapper(QStringLiteral("#wrapper\\s+"));
    if (!rule.isValid()) {
        // The empty result is still usable: wordStylesFromCSS then returns the defaults alone.
        DDLogError(QStringLiteral("Error creating CSS regex: %1").arg(rule.errorString()));
        return parsed;
    }
    // A comment before a rule would otherwise become part of its selector.
    const QString text = css.contains(QLatin1String("/*")) ? comment.replaceAll(css, QString()) : css;
    rule.enumerate(text, [&](const platform::RegexMatch& m) {
        const QString selectors = m.captured(text, 1);
        const QString declarations = m.captured(text, 2);
        QMap<QString, QString> props;
        for (const QString& declaration : declarations.split(u';')) {
            const QStringList parts = declaration.split(u':');
            // Skips the blank piece after a final semicolon, and also a declaration whose value
            // contains a colon, such as a url with a scheme.
            if (parts.size() != 2) continue;
            const QString name = parts[0].trimmed().toLower();
            const QString value = parts[1].trimmed();
            if (!name.isEmpty() && !value.isEmpty()) props.insert(name, value);
        }
        // Every selector of a comma list gets the whole set of declarations, so "h1, h2" fills two
        // entries.
        for (const QString& raw : selectors.split(u',')) {
            // "#wrapper h1" is filed as "h1". A bare "#wrapper" keeps its name because the pattern
            // wants white space after it and the text is already trimmed; wordStylesFromCSS relies
            // on that to find the page defaults.
            const QString selector = wrapper.replaceAll(raw.trimmed(), QString());
            QMap<QString, QString>& target = parsed[selector];
            for (auto it = props.cbegin(); it != props.cend(); ++it) target.insert(it.key(), it.value());
            // Indexing the map above created the entry, so a selector without a usable declaration
            // has to be taken out again. An entry filled by an earlier rule is not empty and
            // stays. The reference must not be used after this.
            if (target.isEmpty()) parsed.remove(selector);
        }
        return true;
    });
    return parsed;
}

// Where several selectors share a Word name, as "ul", "ol" and "li" share "ListParagraph", the one
// visited last supplies the fragment; fragments are replaced, not merged.
VTWordStyles VTWordConverter::wordStylesFromCSS(const VTParsedCSS& css) {
    VTWordStyles result;
    result.hasCharacterStyles = true;
    for (auto it = css.cbegin(); it != css.cend(); ++it) {
        const QString& selector = it.key();
        const QString fragment = fragmentForSelector(it.value());
        const QString name = selectorNames().value(selector, selector);
        // "code" and "pre" are both named "Code", but the first goes to the character styles and
        // the second to the paragraph styles, so neither overwrites the other.
        if (name != QLatin1String("Caption") && inlineTags().contains(selector))
            result.characterStyles.insert(name, fragment);
        else
            result.styles.insert(name, fragment);
    }

    // Page defaults: "#wrapper" over "body".
    QMap<QString, QString> page = css.value(QStringLiteral("body"));
    const QMap<QString, QString> wrapperProps = css.value(QStringLiteral("#wrapper"));
    for (auto it = wrapperProps.cbegin(); it != wrapperProps.cend(); ++it) page.insert(it.key(), it.value());
    // For the page the shorthand wins over longhand properties, the opposite of what
    // fragmentForSelector does for a single selector.
    applyFontShorthand(page, true);
    QString normal;
    if (page.contains("font-family")) {
        const QString family = firstFontFamily(page.value("font-family"));
        if (!family.isEmpty()) normal += fontsElement(family);
    }
    // The page size counts only when given in points; "16px" here leaves the size out of the
    // fragment.
    if (page.contains("font-size"))
        if (const auto sz = sizeFromCSS(page.value("font-size"), true)) normal += *sz;
    if (page.contains("color"))
        if (const auto c = stylesheetColor(page.value("color")))
            normal += QStringLiteral("<w:color w:val=\"%1\"/>").arg(*c);
    // Page values are compared in lower case and "oblique" also counts as italic, which is wider
    // than the test for single selectors.
    const QString style = page.value("font-style").toLower();
    if (style == QLatin1String("italic") || style == QLatin1String("oblique")) normal += "<w:i/>";
    const QString weight = page.value("font-weight").toLower();
    if (weight == QLatin1String("bold") || weight == QLatin1String("700")) normal += "<w:b/>";
    // Replaces the fragment a "p" rule may have stored under the same name. With no usable page
    // property the "p" fragment stands.
    if (!normal.isEmpty()) result.styles.insert(QStringLiteral("Normal"), normal);

    // Defaults fill in whole styles by name. A name the CSS supplied is left as it is, without
    // merging the missing properties into it.
    const VTWordStyles defaults = defaultWordStyles();
    for (auto it = defaults.styles.cbegin(); it != defaults.styles.cend(); ++it)
        if (!result.styles.contains(it.key())) result.styles.insert(it.key(), it.value());
    return result;
}

// Built on the first call and returned by value, so a caller may change its copy. Only the
// paragraph dictionary is filled; "Strong" and "Emphasis" sit there too, and wordStylesTemplate
// sorts them out by id.
VTWordStyles VTWordConverter::defaultWordStyles() {
    static const VTWordStyles defaults = [] {
        VTWordStyles d;
        // Sizes are half points: 22 is 11 points and 18 is 9 points.
        const QString body = "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/>";
        const QString small = "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"18\"/>";
        d.styles = {
            {"Normal", body},
            {"ListParagraph", body},
            {"TableGrid", body},
            {"Caption",
             "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"18\"/><w:i/><w:jc "
             "w:val=\"center\"/><w:spacing w:before=\"120\" w:after=\"120\"/><w:color "
             "w:val=\"666666\"/>"},
            {"Code", "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:sz w:val=\"20\"/>"},
            {"Emphasis", "<w:i/>"},
            {"Strong", "<w:b/>"},
            {"EndnoteText", small},
            {"FootnoteText", small},
            {"Header", small},
            {"Footer", small},
            {"Hyperlink", body + "<w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/>"},
            {"IntenseQuote", body + "<w:i/><w:color w:val=\"4F81BD\"/>"},
            {"Mark", "<w:highlight w:val=\"yellow\"/>"},
            {"NoSpacing", body + "<w:spacing w:after=\"0\"/>"},
            {"Quote", body + "<w:i/><w:color w:val=\"666666\"/>"},
            {"Subtitle",
             "<w:rFonts w:ascii=\"Calibri Light\" w:hAnsi=\"Calibri Light\"/><w:sz w:val=\"24\"/>"
             "<w:i/><w:color w:val=\"666666\"/>"},
            {"Title",
             "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"32\"/><w:b/>"
             "<w:spacing w:after=\"200\"/>"},
            {"TOC1", "<w:b/><w:sz w:val=\"28\"/>"},
            {"TOC2", "<w:sz w:val=\"24\"/>"},
            {"TOC3", "<w:sz w:val=\"22\"/>"},
        };
        // Indexed by level minus one, from 22 points for level 1 to 10 points for level 6. The
        // names carry a space, as in selectorNames, so a CSS rule for "h1" keeps the default
        // "Heading 1" from being added.
        const int sizes[] = {44, 36, 32, 28, 24, 20};
        for (int level = 1; level <= 6; ++level)
            d.styles.insert(QStringLiteral("Heading %1").arg(level),
                            QStringLiteral("<w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\"/>"
                                           "<w:sz w:val=\"%1\"/><w:b/><w:spacing w:before=\"240\" "
                                           "w:after=\"120\"/>")
                                .arg(sizes[level - 1]));
        return d;
    }();
    return defaults;
}

// Adds what is missing and leaves existing entries untouched, even empty ones. "FootnoteReference"
// is not among the defaults above, so a dictionary made from CSS normally gets it here.
void VTWordConverter::ensureRequiredStylesInDictionary(VTWordStyles& styles) {
    if (!styles.styles.contains("Normal"))
        styles.styles.insert("Normal", "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz w:val=\"24\"/>");
    if (!styles.styles.contains("Hyperlink"))
        styles.styles.insert("Hyperlink", "<w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/>");
    if (!styles.styles.contains("FootnoteReference"))
        styles.styles.insert("FootnoteReference", "<w:vertAlign w:val=\"superscript\"/>");
}

// Names keep their case, unlike in parseCSS, so a lookup for "color" does not find "COLOR". A
// repeated name keeps its last value, and an empty attribute gives an empty map.
QMap<QString, QString> VTWordConverter::parseInlineStyle(const QString& style) {
    QMap<QString, QString> result;
    for (const QString& part : style.split(u';')) {
        const QStringList pieces = part.split(u':');
        // As in parseCSS, a value with a colon of its own is passed over.
        if (pieces.size() != 2) continue;
        const QString name = pieces[0].trimmed();
        const QString value = pieces[1].trimmed();
        if (!name.isEmpty() && !value.isEmpty()) result.insert(name, value);
    }
    return result;
}

// An empty result means the value is no colour this code knows, and the caller has to test for it.
// Lower-casing first lets names and hexadecimal digits come in any case.
std::optional<QString> VTWordConverter::wordHexFromCSSColor(const QString& value) {
    static const Regex rgb(QStringLiteral("rgb\\s*\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    static const QHash<QString, QString> names = {
        {"black", "000000"},     {"blue", "0000FF"},      {"cyan", "00FFFF"},
        {"darkblue", "000080"},  {"darkcyan", "008080"},  {"darkgreen", "008000"},
        {"darkmagenta", "800080"}, {"darkred", "800000"}, {"darkyellow", "808000"},
        {"gray", "808080"},      {"grey", "808080"},      {"green", "00FF00"},
        {"magenta", "FF00FF"},   {"red", "FF0000"},       {"white", "FFFFFF"},
        {"yellow", "FFFF00"}};
    const QString v = value.toLower();
    if (v.startsWith(u'#')) {
        QString hex = v.mid(1);
        if (isHexDigits(hex, 3)) {
            // Doubles each digit of the short form: "#f80" becomes "ff8800" and is returned as
            // "FF8800".
            hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
        }
        if (!isHexDigits(hex, 6)) return std::nullopt;  // w:color takes six digits only
        return hex.toUpper();
    }
    if (v.startsWith(QLatin1String("rgb"))) {
        // An rgba value gets this far but does not fit the pattern, since its "a" stands before
        // the bracket, so it gives no colour here, whereas stylesheetColor answers "auto".
        const auto m = rgb.firstMatch(v);
        if (!m) return std::nullopt;
        return hexOfRGB(*m, v);
    }
    const auto it = names.constFind(v);
    if (it == names.constEnd()) return std::nullopt;
    return it.value();
}
