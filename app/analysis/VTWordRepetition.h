#pragma once
// Word repetition highlighting: the text a render hands over has every occurrence of a word
// whose repetition stem is repeated in the chosen scope (whole text, paragraph, sentence)
// wrapped in <b class="repeat STEM">word</b>. Words inside HTML tags and comments (the held
// blocks' placeholders among them), code spans and URLs are never wrapped. Built-in stop words,
// the global ignore list ("repetitionIgnoreWords") and the document's temporary list keep
// words out. Runs on the render's worker thread.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace VTWordRepetition {

// What a marking run needs of its document.
struct Context {
    QStringList temporaryIgnoreWords;
    // Repetition highlighting is still on; a run that finds it off gives none.
    std::function<bool()> isOn;
    qint64 fileSize = 0;  // bytes of the document's file
    // Progress reports {"bar", "amount"} (bar "2" or "both"); may be empty.
    std::function<void(const QVariantMap&)> progress;
};

// Files larger than this are not marked by sentence or paragraph.
inline constexpr qint64 kMaxScopedFileSize = 500000;

const QStringList& stopWords();
const QRegularExpression& wordPattern();
// "<b class=\"repeat %1\">%2</b>".
QString repeatElement(const QString& stem, const QString& word);

std::optional<QString> highlightRepeatedWords(const QString& text, bool byParagraphs,
                                              const Context& context);
std::optional<QString> highlightRepeatedWordsBySentence(const QString& text, const Context& context);
std::optional<QString> highlightRepeatedWordsByParagraph(const QString& text, const Context& context);
// By scope: 1 paragraph, 2 sentence, otherwise the whole text.
std::optional<QString> highlightForScope(const QString& text, int scope, const Context& context);

// The ranges of the text that marking never touches (tags, comments, code spans, URLs), in
// order and not overlapping.
QList<QPair<qsizetype, qsizetype>> protectedRanges(const QString& text);

}  // namespace VTWordRepetition
