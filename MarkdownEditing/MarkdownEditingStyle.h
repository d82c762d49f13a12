#pragma once
// How the behaviours write the Markdown they generate: the bullet of new list items, the bold
// and italic markers, one level of indentation, the width of a tab, and the longest text that
// is syntax-highlighted.
#include <QList>
#include <QString>
#include <optional>

namespace MarkdownEditing {

struct MarkdownEditingStyle {
    enum class UnorderedBullet { asterisk, dash, plus };
    enum class EmphasisMarker { asterisk, underscore };

    // One level of indentation: n spaces, one tab, or the unit detected around the caret.
    class IndentMode {
      public:
        enum class Kind { spaces, tabs, detectFromDocument };

        static IndentMode spaces(int count) { return IndentMode(Kind::spaces, count); }
        static IndentMode tabs() { return IndentMode(Kind::tabs, 0); }
        static IndentMode detectFromDocument() { return IndentMode(Kind::detectFromDocument, 0); }

        Kind kind() const { return m_kind; }
        // The number of spaces of `spaces`; 0 for the other kinds.
        int count() const { return m_count; }

        friend bool operator==(const IndentMode& a, const IndentMode& b) {
            return a.m_kind == b.m_kind && (a.m_kind != Kind::spaces || a.m_count == b.m_count);
        }

      private:
        IndentMode(Kind kind, int count) : m_kind(kind), m_count(count) {}
        Kind m_kind;
        int m_count;
    };

    UnorderedBullet unorderedBullet = UnorderedBullet::asterisk;
    EmphasisMarker boldMarker = EmphasisMarker::asterisk;
    EmphasisMarker italicMarker = EmphasisMarker::underscore;
    IndentMode indentMode = IndentMode::detectFromDocument();
    int tabWidth = 4;
    int syntaxHighlightCharacterLimit = 300000;

    // The default style: "*" bullets, "**" bold, "_" italic, indentation detected from the
    // document, tab width 4, highlighting up to 300,000 units.
    MarkdownEditingStyle() = default;
    // Stores the values; a tab width below 1 becomes 1, a negative limit 0.
    MarkdownEditingStyle(UnorderedBullet unorderedBullet, EmphasisMarker boldMarker,
                         EmphasisMarker italicMarker, IndentMode indentMode, int tabWidth,
                         int syntaxHighlightCharacterLimit);

    static MarkdownEditingStyle defaultStyle() { return MarkdownEditingStyle(); }

    // "**" or "__".
    QString boldDelimiter() const;
    // "*" or "_".
    QString italicDelimiter() const;
    // The text of one indentation level: n spaces (at least one), a tab, or the detected unit
    // when one is given and not empty, else a tab.
    QString indentUnit(const std::optional<QString>& detected = std::nullopt) const;

    friend bool operator==(const MarkdownEditingStyle&, const MarkdownEditingStyle&) = default;
};

// Raw values: "*", "-", "+" for bullets; "*", "_" for emphasis markers.
QString rawValue(MarkdownEditingStyle::UnorderedBullet bullet);
QString rawValue(MarkdownEditingStyle::EmphasisMarker marker);
// The case whose raw value equals the text exactly.
std::optional<MarkdownEditingStyle::UnorderedBullet> unorderedBulletFromRawValue(const QString& raw);
std::optional<MarkdownEditingStyle::EmphasisMarker> emphasisMarkerFromRawValue(const QString& raw);
// All cases in declaration order.
const QList<MarkdownEditingStyle::UnorderedBullet>& allUnorderedBullets();
const QList<MarkdownEditingStyle::EmphasisMarker>& allEmphasisMarkers();

size_t qHash(MarkdownEditingStyle::UnorderedBullet bullet, size_t seed = 0);
size_t qHash(MarkdownEditingStyle::EmphasisMarker marker, size_t seed = 0);

}  // namespace MarkdownEditing
