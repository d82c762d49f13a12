#pragma once
// The 16 colours of syntax highlighting, and syntax themes: a JSON object of colour names to
// hex codes or system colour names that overrides the defaults.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <variant>

#include "MarkdownEditing/SystemColors.h"

namespace MarkdownEditing {

struct MarkdownSyntaxThemeError {
    enum class Kind { unreadableFile, invalidColor, invalidJSON };
    Kind kind = Kind::invalidJSON;
    QString path;   // unreadableFile
    QString key;    // invalidColor
    QString value;  // invalidColor: the value as the theme gives it
    QString description() const;
    friend bool operator==(const MarkdownSyntaxThemeError&, const MarkdownSyntaxThemeError&) = default;
};

struct MarkdownSyntaxColors {
    static constexpr int kCount = 16;
    QColor heading, emphasis, bold, italic, code, link, quote, list, fence, comment,
        strikethrough, highlight, wiki, rule, table, addition;
    // The system colour each field was set to (in the order above) and the value it had then;
    // none for a fixed colour. A field that still holds that value follows the appearance
    // (`resolved`); one given another colour since keeps it.
    struct SystemField {
        SystemColor color;
        QColor asSet;
        friend bool operator==(const SystemField&, const SystemField&) = default;
    };
    std::array<std::optional<SystemField>, kCount> systemColors{};

    // The fields in order.
    static const std::array<QColor MarkdownSyntaxColors::*, kCount>& fields();
    // The colours in an appearance: every system colour taken again for it.
    MarkdownSyntaxColors resolved(bool dark) const;

    // The defaults (system colours).
    static const MarkdownSyntaxColors& defaultColors();
    // Bold and italic default to the emphasis colour, the rest of the optional ones to their
    // defaults.
    static MarkdownSyntaxColors make(QColor heading, QColor emphasis, QColor code, QColor link,
                                     QColor quote, QColor list, QColor fence,
                                     std::optional<QColor> bold = {},
                                     std::optional<QColor> italic = {},
                                     std::optional<QColor> comment = {},
                                     std::optional<QColor> strikethrough = {},
                                     std::optional<QColor> highlight = {},
                                     std::optional<QColor> wiki = {},
                                     std::optional<QColor> rule = {},
                                     std::optional<QColor> table = {},
                                     std::optional<QColor> addition = {});

    using ThemeResult = std::variant<MarkdownSyntaxColors, MarkdownSyntaxThemeError>;
    // A theme document (UTF-8 JSON); themes longer than kMaxThemeBytes are refused as invalid.
    static ThemeResult fromThemeData(const QByteArray& data);
    static ThemeResult fromThemeFile(const QString& path);
    static constexpr qsizetype kMaxThemeBytes = 1 << 20;

    // A theme colour value: a system colour name (any case) or 3, 4, 6 or 8 hex digits with an
    // optional "#", trimmed first; none when invalid.
    static std::optional<QColor> parseColor(const QString& value);

    friend bool operator==(const MarkdownSyntaxColors&, const MarkdownSyntaxColors&) = default;
};

}  // namespace MarkdownEditing
