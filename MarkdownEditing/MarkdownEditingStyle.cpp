/*
 * Implements the style value: its constructor brings numbers into range, and its methods turn the
 * chosen markers and indent mode into the text to insert. Each marker's text is defined once in
 * rawValue; delimiters, parsing and hashing all go through it. Parsing walks the lists of all
 * markers, so a new marker needs an entry both there and in rawValue.
 */
#include "MarkdownEditing/MarkdownEditingStyle.h"

#include <QHashFunctions>

namespace MarkdownEditing {

// Inside the parentheses the names mean the parameters, not the members. Out-of-range numbers are
// clamped, not rejected: a tab width of 0 or -3 becomes 1, and a limit of -5 becomes 0.
MarkdownEditingStyle::MarkdownEditingStyle(UnorderedBullet unorderedBullet,
                                           EmphasisMarker boldMarker, EmphasisMarker italicMarker,
                                           IndentMode indentMode, int tabWidth,
                                           int syntaxHighlightCharacterLimit)
    : unorderedBullet(unorderedBullet),
      boldMarker(boldMarker),
      italicMarker(italicMarker),
      indentMode(indentMode),
      tabWidth(tabWidth < 1 ? 1 : tabWidth),
      syntaxHighlightCharacterLimit(syntaxHighlightCharacterLimit < 0
                                        ? 0
                                        : syntaxHighlightCharacterLimit) {}

// Doubling the single marker gives "**" or "__".
QString MarkdownEditingStyle::boldDelimiter() const {
    return rawValue(boldMarker).repeated(2);
}

QString MarkdownEditingStyle::italicDelimiter() const {
    return rawValue(italicMarker);
}

// The detected indent counts only in detectFromDocument mode; the explicit modes ignore it. The
// result is never empty.
QString MarkdownEditingStyle::indentUnit(const std::optional<QString>& detected) const {
    switch (indentMode.kind()) {
        case IndentMode::Kind::spaces:
            // A count of 0 or less still gives one space, so indenting always inserts something.
            return QString(qMax(indentMode.count(), 1), u' ');
        case IndentMode::Kind::tabs:
            return QStringLiteral("\t");
        case IndentMode::Kind::detectFromDocument:
            return detected && !detected->isEmpty() ? *detected : QStringLiteral("\t");
    }
    // Reached only for a kind outside the cases above. Having no default label lets compilers warn
    // when a new kind is not handled.
    return QStringLiteral("\t");
}

QString rawValue(MarkdownEditingStyle::UnorderedBullet bullet) {
    switch (bullet) {
        case MarkdownEditingStyle::UnorderedBullet::asterisk:
            return QStringLiteral("*");
        case MarkdownEditingStyle::UnorderedBullet::dash:
            return QStringLiteral("-");
        case MarkdownEditingStyle::UnorderedBullet::plus:
            return QStringLiteral("+");
    }
    return QStringLiteral("*");
}

QString rawValue(MarkdownEditingStyle::EmphasisMarker marker) {
    return marker == MarkdownEditingStyle::EmphasisMarker::underscore ? QStringLiteral("_")
                                                                      : QStringLiteral("*");
}

// Matches the whole text exactly: "-" gives dash, while "--", " -" and an empty text give no
// value.
std::optional<MarkdownEditingStyle::UnorderedBullet> unorderedBulletFromRawValue(
    const QString& raw) {
    for (auto bullet : allUnorderedBullets())
        if (rawValue(bullet) == raw) return bullet;
    return std::nullopt;
}

std::optional<MarkdownEditingStyle::EmphasisMarker> emphasisMarkerFromRawValue(
    const QString& raw) {
    for (auto marker : allEmphasisMarkers())
        if (rawValue(marker) == raw) return marker;
    return std::nullopt;
}

const QList<MarkdownEditingStyle::UnorderedBullet>& allUnorderedBullets() {
    // Also the search list for unorderedBulletFromRawValue: a bullet left out here could be
    // written but not read back.
    static const QList<MarkdownEditingStyle::UnorderedBullet> all{
        MarkdownEditingStyle::UnorderedBullet::asterisk, MarkdownEditingStyle::UnorderedBullet::dash,
        MarkdownEditingStyle::UnorderedBullet::plus};
    return all;
}

const QList<MarkdownEditingStyle::EmphasisMarker>& allEmphasisMarkers() {
    static const QList<MarkdownEditingStyle::EmphasisMarker> all{
        MarkdownEditingStyle::EmphasisMarker::asterisk,
        MarkdownEditingStyle::EmphasisMarker::underscore};
    return all;
}

size_t qHash(MarkdownEditingStyle::UnorderedBullet bullet, size_t seed) {
    // Equal bullets have equal text and so equal hashes for the same seed.
    return ::qHash(rawValue(bullet), seed);
}

size_t qHash(MarkdownEditingStyle::EmphasisMarker marker, size_t seed) {
    return ::qHash(rawValue(marker), seed);
}

}  // namespace MarkdownEditing
