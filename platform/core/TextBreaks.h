#pragma once
// Text segmentation on ICU break iterators, working directly on QString's UTF-16 buffer: the
// boundaries of user-perceived characters (extended grapheme clusters), words and sentences,
// as UTF-16 offsets. In place of the platform's composed-character, word and sentence
// enumeration. Iterators are opened once per thread and unit; every call is independent and
// may run on any thread.
#include <QList>
#include <QString>
#include <functional>

namespace platform {

class TextBreaks {
  public:
    enum class Unit { Character, Word, Sentence };

    // One segment between two neighbouring boundaries.
    struct Segment {
        qsizetype start = 0;
        qsizetype length = 0;
        // ICU's rule status of the boundary that ends the segment. For words: below 100 no
        // word (spaces, punctuation), 100-199 a number, 200-299 letters, 300-399 kana,
        // 400-499 ideographs. For sentences: below 100 ended by a terminator (. ? !), 100-199
        // ended by a separator (a line break) or by the end of the text.
        int ruleStatus = 0;

        qsizetype end() const { return start + length; }
        // Words only: a number or a run of letters, kana or ideographs.
        bool isWordLike() const { return ruleStatus >= 100; }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // Every boundary in ascending order, 0 and the length included; {0} for the empty text.
    // An empty locale is the process's default locale.
    static QList<qsizetype> boundaries(const QString& text, Unit unit,
                                       const QString& locale = QString());
    // The segments between the boundaries, in text order; none for the empty text.
    static QList<Segment> segments(const QString& text, Unit unit,
                                   const QString& locale = QString());
    // Calls fn for every segment in order; fn returns false to stop.
    static void enumerate(const QString& text, Unit unit,
                          const std::function<bool(const Segment&)>& fn,
                          const QString& locale = QString());

    // Number of user-perceived characters ("e" with a combining accent, a flag, an emoji with
    // its modifiers and "\r\n" each count one).
    static qsizetype characterCount(const QString& text);
    // Whether the code point joins the character before it when that one is an ordinary base
    // character (a letter, digit, space or punctuation mark): combining and spacing marks,
    // the zero-width joiner, variation selectors and emoji modifiers.
    static bool extendsCharacter(char32_t codePoint);
    // Whether a boundary of the unit lies at the index (0 and the length always do; indexes
    // outside the text never do).
    static bool isBoundary(const QString& text, qsizetype index, Unit unit,
                           const QString& locale = QString());
    // The first boundary after the index, or -1 when there is none.
    static qsizetype following(const QString& text, qsizetype index, Unit unit,
                               const QString& locale = QString());
    // The last boundary before the index, or -1 when there is none.
    static qsizetype preceding(const QString& text, qsizetype index, Unit unit,
                               const QString& locale = QString());
};

}  // namespace platform
