#pragma once
// Small scanning aids shared by the string utilities. Several rewrites look for "the first
// delimiter after this point on the same line"; asked naively at every candidate, that makes a
// long line full of unclosed openers quadratic. The finders below remember their last answer, so
// a left-to-right scan that asks with growing positions stays linear.
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>

namespace VTNSString::scanning {

// The characters that end a line for "." and "$" of the regular expressions (ICU's set).
inline bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// White space as the regular expressions' "\s" sees it (the Unicode White_Space property).
bool isRegexSpace(char16_t c);

// Spaces and tabs (tab plus the space separators), the set that "trim" removes.
inline bool isBlank(QChar c) {
    return c.unicode() == u'\t' || c.category() == QChar::Separator_Space;
}
// Blanks and line breaks.
inline bool isBlankOrNewline(QChar c) {
    const char16_t u = c.unicode();
    return isBlank(c) || (u >= u'\n' && u <= u'\r') || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedBlanks(QStringView text);
QString trimmedBlanksAndNewlines(QStringView text);
// Only " " and "\t" removed from both ends.
QString trimmedSpacesAndTabs(QStringView text);

// First index >= from of a fixed needle, remembered for the next call with a position at or
// after this one (then answered without searching again when the answer still lies ahead).
class ForwardFinder {
  public:
    ForwardFinder(const QString& text, QString needle)
        : m_text(text), m_needle(std::move(needle)) {}
    qsizetype next(qsizetype from);

  private:
    const QString& m_text;
    QString m_needle;
    qsizetype m_from = -1;   // position of the last search
    qsizetype m_found = -1;  // its answer (-1: none at or after m_from)
};

// First line terminator at or after a position, with the same memory.
class TerminatorFinder {
  public:
    explicit TerminatorFinder(const QString& text) : m_text(text) {}
    // The text's size when there is none.
    qsizetype next(qsizetype from);

  private:
    const QString& m_text;
    qsizetype m_from = -1;
    qsizetype m_found = -1;
};

// A replacement of text[start, end).
struct Edit {
    qsizetype start = 0;
    qsizetype end = 0;
    QString replacement;
};

// The text with the edits applied; edits are in text order and do not overlap. One pass, so
// many edits cost no more than a few.
QString applyEdits(const QString& text, const QList<Edit>& edits);

// The first character after at most maxIndent leading spaces and tabs (a null QChar when the
// line ends first). A cheap necessary test before a line pattern anchored that way.
inline QChar firstAfterIndent(const QString& line, qsizetype maxIndent) {
    qsizetype i = 0;
    while (i < line.size() && i < maxIndent && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return i < line.size() ? line[i] : QChar();
}

// Splits at "\n" (a "\r" stays with its line).
QStringList splitLines(const QString& text);

// One HTML comment as "<!-{2,}([\s\S]*?)-{2,}>" matches it: "<!", two or more hyphens, the
// body, two or more hyphens and ">".
struct CommentMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype bodyStart = 0;
    qsizetype bodyEnd = 0;
};
// Every comment of the text, in order, exactly as that pattern finds them; linear in the text
// (the pattern itself rescans to the end for every opener that never closes).
QList<CommentMatch> htmlCommentMatches(const QString& text);

}  // namespace VTNSString::scanning
