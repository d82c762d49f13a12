#include "MarkdownEditing/MarkdownSyntaxColors.h"

#include <QFile>
#include <QVariantMap>

#include "MarkdownEditing/SystemColors.h"
#include "platform/core/Json.h"

namespace MarkdownEditing {

namespace {

// Themes are flat objects; anything nested this deep is not one.
constexpr int kThemeMaxDepth = 8;

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// How a parsed JSON value reads in an error message.
QString describe(const QVariant& value) {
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
    return {};
}

const MarkdownSyntaxColors& MarkdownSyntaxColors::defaultColors() {
    static const MarkdownSyntaxColors colors = [] {
        const auto c = [](SystemColor s) { return systemColor(s); };
        MarkdownSyntaxColors d;
        d.heading = c(SystemColor::systemBlue);
        d.emphasis = d.bold = d.italic = c(SystemColor::systemPurple);
        d.code = c(SystemColor::systemPink);
        d.link = c(SystemColor::systemTeal);
        d.quote = c(SystemColor::systemGray);
        d.list = c(SystemColor::systemOrange);
        d.fence = c(SystemColor::systemBrown);
        d.comment = c(SystemColor::tertiaryLabel);
        d.strikethrough = c(SystemColor::secondaryLabel);
        d.highlight = c(SystemColor::systemYellow);
        d.wiki = c(SystemColor::systemIndigo);
        d.rule = c(SystemColor::tertiaryLabel);
        d.table = c(SystemColor::secondaryLabel);
        d.addition = c(SystemColor::systemGreen);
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
    c.heading = heading;
    c.emphasis = emphasis;
    c.code = code;
    c.link = link;
    c.quote = quote;
    c.list = list;
    c.fence = fence;
    c.bold = bold.value_or(emphasis);
    c.italic = italic.value_or(emphasis);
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
    QString digits = trimmed.startsWith(u'#') ? trimmed.mid(1) : trimmed;
    for (QChar c : digits)
        if (hexDigit(c) < 0) return std::nullopt;
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        for (QChar c : digits) doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    const auto component = [&](int i) { return hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1]); };
    return QColor::fromRgb(component(0), component(1), component(2),
                           digits.size() == 8 ? component(3) : 255);
}

MarkdownSyntaxColors::ThemeResult MarkdownSyntaxColors::fromThemeData(const QByteArray& data) {
    const MarkdownSyntaxThemeError invalidJSON{MarkdownSyntaxThemeError::Kind::invalidJSON, {}, {}, {}};
    if (data.size() > kMaxThemeBytes) return invalidJSON;
    const auto parsed = platform::json::parse(data, kThemeMaxDepth);
    if (!parsed || parsed.value->typeId() != QMetaType::QVariantMap) return invalidJSON;
    const QVariantMap theme = parsed.value->toMap();

    MarkdownSyntaxColors colors = defaultColors();
    std::optional<MarkdownSyntaxThemeError> error;
    const auto read = [&](const char* key, QColor& field) {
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
            field = *color;
        } else {
            error = MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::invalidColor, {},
                                             QString::fromLatin1(key), value};
        }
    };
    read("heading", colors.heading);
    read("emphasis", colors.emphasis);
    if (!error && theme.contains(QStringLiteral("emphasis"))) {
        colors.bold = colors.emphasis;
        colors.italic = colors.emphasis;
    }
    read("bold", colors.bold);
    read("italic", colors.italic);
    read("code", colors.code);
    read("link", colors.link);
    read("quote", colors.quote);
    read("list", colors.list);
    read("fence", colors.fence);
    read("comment", colors.comment);
    read("strikethrough", colors.strikethrough);
    read("highlight", colors.highlight);
    read("wiki", colors.wiki);
    read("rule", colors.rule);
    read("table", colors.table);
    read("addition", colors.addition);
    if (error) return *error;
    return colors;
}

MarkdownSyntaxColors::ThemeResult MarkdownSyntaxColors::fromThemeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::unreadableFile, path, {}, {}};
    // One byte past the limit is enough to refuse an oversized theme.
    const QByteArray data = file.read(kMaxThemeBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return MarkdownSyntaxThemeError{MarkdownSyntaxThemeError::Kind::unreadableFile, path, {}, {}};
    return fromThemeData(data);
}

}  // namespace MarkdownEditing
