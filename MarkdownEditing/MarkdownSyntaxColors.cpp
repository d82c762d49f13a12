/*
 * Holds the default palette, fits palettes to an appearance and reads palettes from theme JSON. A
 * palette is two parallel records: the colours, and per slot the system colour a field came from
 * with the value it had then. The order in fields() ties the two together, so both must be changed
 * in step. A theme goes from fromThemeFile through fromThemeData, which overlays parsed entries on
 * a copy of the defaults and gives either a complete palette or the first error. Calling
 * resolved() afterwards takes the system colours again for light or dark.
 */
#include "MarkdownEditing/MarkdownSyntaxColors.h"

#include <QFile>
#include <QVariantMap>

#include "MarkdownEditing/SystemColors.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/HexDigits.h"
#include "platform/core/Json.h"

namespace MarkdownEditing {

namespace {

// Themes are flat objects; anything nested this deep is not one.
constexpr int kThemeMaxDepth = 8;

// How a parsed JSON value reads in an error message.
QString describe(const QVariant& value) {
    // An invalid variant stands for JSON null here; other values are written back as JSON, so a
    // theme entry of true is reported as "true".
    if (!value.isValid()) return QStringLiteral("null");
    if (const auto text = platform::json::generate(value)) return QString::fromUtf8(*text.value);
    return value.toString();
}

}  // namespace

QString MarkdownSyntaxThemeError::description() const {
    switch (kind) {
    case Kind::unreadableFile:
        return QStringLiteral("Could not read syntax theme at ") + path + QStringLiteral(".");
    case Kind::invalidColor:
        return QStringLiteral("Syntax theme color \"") + key +
               QStringLiteral("\" is not a hex color or system color name: ") + value;
    case Kind::invalidJSON:
        return QStringLiteral("Syntax theme JSON must be an object of color strings.");
    }
    // Reached only if kind holds none of the enumerators, as each case above returns.
    return {};
}

// The position in this list is also the index into systemColors. A new colour needs kCount raised
// and an entry here: with too few entries the array ends in null member pointers, which resolved()
// would dereference.
const std::array<QColor MarkdownSyntaxColors::*, MarkdownSyntaxColors::kCount>& MarkdownSyntaxColors::fields() {
    static const std::array<QColor MarkdownSyntaxColors::*, kCount> list = {
        &MarkdownSyntaxColors::heading,  &MarkdownSyntaxColors::emphasis,
        &MarkdownSyntaxColors::bold,     &MarkdownSyntaxColors::italic,
        &MarkdownSyntaxColors::code,     &MarkdownSyntaxColors::link,
        &MarkdownSyntaxColors::quote,    &MarkdownSyntaxColors::list,
        &MarkdownSyntaxColors::fence,    &MarkdownSyntaxColors::comment,
        &MarkdownSyntaxColors::strikethrough, &MarkdownSyntaxColors::highlight,
        &MarkdownSyntaxColors::wiki,     &MarkdownSyntaxColors::rule,
        &MarkdownSyntaxColors::table,    &MarkdownSyntaxColors::addition};
    return list;
}

// Works on a copy, whose slots keep their old asSet values. A field that changed here therefore no
// longer matches its slot and would count as a fixed colour in a second pass, so resolve from the
// unresolved palette each time the appearance changes.
MarkdownSyntaxColors MarkdownSyntaxColors::resolved(bool dark) const {
    MarkdownSyntaxColors out = *this;
    for (std::size_t i = 0; i < std::size_t(kCount); ++i) {
        const auto& system = systemColors[i];
        QColor& field = out.*fields()[i];
        if (system && field == system->asSet) field = systemColor(system->color, dark);
    }
    return out;
}

namespace {

// Gives -1 for a member that is not in fields(). Callers use the result as an array index without
// checking, so pass only listed members.
int fieldIndex(QColor MarkdownSyntaxColors::* field) {
    const auto& all = MarkdownSyntaxColors::fields();
    for (int i = 0; i < MarkdownSyntaxColors::kCount; ++i)
        if (all[std::size_t(i)] == field) return i;
    return -1;
}

// Sets a field to a system colour (as it is now) or to a fixed colour.
void setField(MarkdownSyntaxColors& colors, QColor MarkdownSyntaxColors::* field, const QColor& value,
              std::optional<SystemColor> system) {
    colors.*field = value;
    auto& slot = colors.systemColors[std::size_t(fieldIndex(field))];
    // The slot must change with the colour. If an old slot stayed behind a fixed colour that
    // happened to equal its asSet, resolved() would replace that colour.
    if (system)
        slot = MarkdownSyntaxColors::SystemField{*system, value};
    else
        slot.reset();
}

}  // namespace

const MarkdownSyntaxColors& MarkdownSyntaxColors::defaultColors() {
    // Built once, on the first call. The values are those systemColor gave at that moment, and the
    // slots filled by setField let resolved() bring them up to date later.
    static const MarkdownSyntaxColors colors = [] {
        MarkdownSyntaxColors d;
        const auto c = [&](QColor MarkdownSyntaxColors::* field, SystemColor s) {
            setField(d, field, systemColor(s), s);
        };
        c(&MarkdownSyntaxColors::heading, SystemColor::systemBlue);
        c(&MarkdownSyntaxColors::emphasis, SystemColor::systemPurple);
        c(&MarkdownSyntaxColors::bold, SystemColor::systemPurple);
        c(&MarkdownSyntaxColors::italic, SystemColor::systemPurple);
        c(&MarkdownSyntaxColors::code, SystemColor::systemPink);
        c(&MarkdownSyntaxColors::link, SystemColor::systemTeal);
        c(&MarkdownSyntaxColors::quote, SystemColor::systemGray);
        c(&MarkdownSyntaxColors::list, SystemColor::systemOrange);
        c(&MarkdownSyntaxColors::fence, SystemColor::systemBrown);
        c(&MarkdownSyntaxColors::comment, SystemColor::tertiaryLabel);
        c(&MarkdownSyntaxColors::strikethrough, SystemColor::secondaryLabel);
        c(&MarkdownSyntaxColors::highlight, SystemColor::systemYellow);
        c(&MarkdownSyntaxColors::wiki, SystemColor::systemIndigo);
        c(&MarkdownSyntaxColors::rule, SystemColor::tertiaryLabel);
        c(&MarkdownSyntaxColors::table, SystemColor::secondaryLabel);
        c(&MarkdownSyntaxColors::addition, SystemColor::systemGreen);
        return d;
    }();
    return colors;
}

MarkdownSyntaxColors MarkdownSyntaxColors::make(
    QColor heading, QColor emphasis, QColor code, QColor link, QColor quote, QColor list,
    QColor fence, std::optional<QColor> bold, std::optional<QColor> italic,
    std::optional<QColor> comment, std::optional<QColor> strikethrough,
    std::optional<QColor> highlight, std::optional<QColor> wiki, std::optional<QColor> rule,
    std::optional<QColor> table, std::optional<QColor> addition) {
    const MarkdownSyntaxColors& d = defaultColors();
    MarkdownSyntaxColors c;
    // Starts with every default slot, then clears those whose colour the caller supplies, so that
    // only colours left at their default still follow the appearance.
    c.systemColors = d.systemColors;
    const auto given = [&](QColor MarkdownSyntaxColors::* field) {
        c.systemColors[std::size_t(fieldIndex(field))].reset();
    };
    for (auto field : {&MarkdownSyntaxColors::heading, &MarkdownSyntaxColors::emphasis,
                       &MarkdownSyntaxColors::code, &MarkdownSyntaxColors::link, &MarkdownSyntaxColors::quote,
                       &MarkdownSyntaxColors::list, &MarkdownSyntaxColors::fence})
        given(field);
    // Cleared even when the caller omits them, because their fallback is the emphasis argument, a
    // fixed colour, and not a system default.
    given(&MarkdownSyntaxColors::bold);  // else the given emphasis colour
    given(&MarkdownSyntaxColors::italic);
    if (comment) given(&MarkdownSyntaxColors::comment);
    if (strikethrough) given(&MarkdownSyntaxColors::strikethrough);
    if (highlight) given(&MarkdownSyntaxColors::highlight);
    if (wiki) given(&MarkdownSyntaxColors::wiki);
    if (rule) given(&MarkdownSyntaxColors::rule);
    if (table) given(&MarkdownSyntaxColors::table);
    if (addition) given(&MarkdownSyntaxColors::addition);
    c.heading = heading;
    c.emphasis = emphasis;
    c.code = code;
    c.link = link;
    c.quote = quote;
    c.list = list;
    c.fence = fence;
    c.bold = bold.value_or(emphasis);
    c.italic = italic.value_or(emphasis);
    // An omitted colour takes the default value, which equals the asSet in the slot kept above, so
    // resolved() still recognises it.
    c.comment = comment.value_or(d.comment);
    c.strikethrough = strikethrough.value_or(d.strikethrough);
    c.highlight = highlight.value_or(d.highlight);
    c.wiki = wiki.value_or(d.wiki);
    c.rule = rule.value_or(d.rule);
    c.table = table.value_or(d.table);
    c.addition = addition.value_or(d.addition);
    return c;
}

std::optional<QColor> MarkdownSyntaxColors::parseColor(const QString& value) {
    const QString trimmed = value.trimmed();
    if (const auto named = systemColorNamed(trimmed.toLower())) return systemColor(*named);
    // Drops a single "#"; a second one fails the hex check below.
    QString digits = trimmed.startsWith(u'#') ? trimmed.mid(1) : trimmed;
    // Every character is checked before any arithmetic, so digit() below never yields a negative
    // value.
    for (QChar c : digits)
        if (platform::hexDigitValue(c.unicode()) < 0) return std::nullopt;
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        // Short forms repeat each digit: "f80" becomes "ff8800", and "f808" becomes "ff880088".
        for (QChar c : digits) doubled += QString(2, c);
        digits = doubled;
    }
    // Empty input passes the loop above and is refused here.
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    const auto digit = [&](int i) { return platform::hexDigitValue(digits[i].unicode()); };
    // Takes the i-th pair of digits: in "ff8800", component(1) is 8 * 16 + 8 = 136. Alpha is the
    // last pair, unlike the #AARRGGBB order of QColor's own names.
    const auto component = [&](int i) { return digit(2 * i) * 16 + digit(2 * i + 1); };
    return QColor::fromRgb(component(0), component(1), component(2),
                           digits.size() == 8 ? component(3) : 255);
}

MarkdownSyntaxColors::ThemeResult MarkdownSyntaxColors::fromThemeData(const QByteArray& data) {
    const MarkdownSyntaxThemeError invalidJSON{MarkdownSyntaxThemeError::Kind::invalidJSON, {}, {}, {}};
    // Checked before parsing, so oversized input costs no parse. Exactly kMaxThemeBytes is still
    // accepted.
    if (data.size() > kMaxThemeBytes) return invalidJSON;
    const auto parsed = platform::json::parse(data, kThemeMaxDepth);
    if (!parsed || parsed.value->typeId() != QMetaType::QVariantMap) return invalidJSON;
    const QVariantMap theme = parsed.value->toMap();

    // Keys the theme lacks keep their defaults, and unknown keys are ignored because only the
    // names read below are looked up.
    MarkdownSyntaxColors colors = defaultColors();
    std::optional<MarkdownSyntaxThemeError> error;
    const auto read = [&](const char* key, QColor MarkdownSyntaxColors::* field) {
        // The first error sticks and turns later reads into no-ops, so with several bad entries
        // the order of the calls below decides which is reported.
        if (error) return;
        const auto it = theme.constFind(QString::fromLatin1(key));
        if (it == theme.constEnd()) return;
        if (it->typeId() != QMetaType::QString) {
            error = MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::invalidColor, {},
                                             QString::fromLatin1(key), describe(*it)};
            return;
        }
        const QString value = it->toString();
        if (const auto color = parseColor(value)) {
            // The name is looked up again, normalised as in parseColor, so that the slot records a
            // system colour; hex values find no name and clear it.
            setField(colors, field, *color, systemColorNamed(value.trimmed().toLower()));
        } else {
            error = MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::invalidColor, {},
                                             QString::fromLatin1(key), value};
        }
    };
    read("heading", &MarkdownSyntaxColors::heading);
    read("emphasis", &MarkdownSyntaxColors::emphasis);
    // Must run after emphasis is read and before bold and italic, so their own entries win. With
    // emphasis "#f00" and italic "#00f", bold becomes red and italic blue. Without an emphasis key
    // both keep their defaults.
    if (!error && theme.contains(QStringLiteral("emphasis"))) {
        // Bold and italic take the emphasis colour as the theme gives it (a system one too).
        const auto emphasis = colors.systemColors[std::size_t(fieldIndex(&MarkdownSyntaxColors::emphasis))];
        colors.bold = colors.italic = colors.emphasis;
        colors.systemColors[std::size_t(fieldIndex(&MarkdownSyntaxColors::bold))] = emphasis;
        colors.systemColors[std::size_t(fieldIndex(&MarkdownSyntaxColors::italic))] = emphasis;
    }
    read("bold", &MarkdownSyntaxColors::bold);
    read("italic", &MarkdownSyntaxColors::italic);
    read("code", &MarkdownSyntaxColors::code);
    read("link", &MarkdownSyntaxColors::link);
    read("quote", &MarkdownSyntaxColors::quote);
    read("list", &MarkdownSyntaxColors::list);
    read("fence", &MarkdownSyntaxColors::fence);
    read("comment", &MarkdownSyntaxColors::comment);
    read("strikethrough", &MarkdownSyntaxColors::strikethrough);
    read("highlight", &MarkdownSyntaxColors::highlight);
    read("wiki", &MarkdownSyntaxColors::wiki);
    read("rule", &MarkdownSyntaxColors::rule);
    read("table", &MarkdownSyntaxColors::table);
    read("addition", &MarkdownSyntaxColors::addition);
    // The partly filled palette is dropped: a theme applies whole or not at all.
    if (error) return *error;
    return colors;
}

MarkdownSyntaxColors::ThemeResult MarkdownSyntaxColors::fromThemeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::unreadableFile, path, {}, {}};
    // One byte past the limit is enough to refuse an oversized theme.
    const QByteArray data = platform::readAtMost(file, kMaxThemeBytes + 1);
    // Tested after reading, so a failure midway is reported as an unreadable file and not as
    // invalid JSON from truncated data.
    if (file.error() != QFileDevice::NoError)
        return MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::unreadableFile, path, {}, {}};
    return fromThemeData(data);
}

}  // namespace MarkdownEditing
