/*
 * Turns a text into word, sentence, paragraph and letter counts and readability scores. The raw
 * text is cleaned into m_cleanString, which the counting passes read; m_string keeps the original,
 * from which the gulpease sentences are counted. getBasicStats detects the language, lets
 * allCounts normalise and tokenise the cleaned text, and stores the counts; getReadability may run
 * it first, then adds the syllable and complex word passes and hands the stored numbers to
 * readabilityForCounts. A stored count above zero is reused, and zero means not counted yet. The
 * single index functions only read stored values, so the counts and averages they use must be
 * filled beforehand.
 */
#include "app/analysis/VTTextAnalyzer.h"

#include <QLocale>
#include <QSet>
#include <cmath>
#include <memory>

#include "app/analysis/LexicalTagger.h"
#include "app/analysis/VTLanguage.h"
#include "app/analysis/VTStatisticsStrings.h"
#include "app/analysis/VTSyllables.h"
#include "app/document/SimpleRegex.h"
#include "platform/core/Regex.h"
#include "platform/core/TextBreaks.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::Regex;

// Expressions compiled once; Regex clones its compiled pattern per thread.
const Regex& rx(const char* pattern, uint32_t options) {
    // The lock covers lookup and insertion, since analyzers on several threads share the cache.
    // Entries are never removed and the hash holds pointers, so a returned reference stays valid
    // when the hash grows.
    static std::mutex m;
    static auto* cache = new QHash<QString, std::shared_ptr<const Regex>>;
    // The zero character keeps pattern and options apart: without it "a1" with option 2 and "a"
    // with option 12 would share the key "a12".
    const QString key = QString::fromUtf8(pattern) + QChar(0) + QString::number(options);
    std::lock_guard<std::mutex> lock(m);
    auto it = cache->constFind(key);
    if (it == cache->constEnd())
        it = cache->insert(key, std::make_shared<const Regex>(QString::fromUtf8(pattern), options));
    return **it;
}

constexpr uint32_t kSimple = platform::RegexCaseInsensitive | platform::RegexDotAll;

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Trims spaces and tabs (not line ends).
QString trimSpaces(const QString& s) {
    // When there is nothing to trim the string itself is returned, which shares its data and
    // avoids a copy.
    qsizetype b = 0, e = s.size();
    while (b < e && isSpaceOrTab(s.at(b))) ++b;
    while (e > b && isSpaceOrTab(s.at(e - 1))) --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool isLineEnd(QChar c) {
    // These are the line ends of the multiline expressions too, so the hand-written scans and "^"
    // or "$" agree on where a line stops.
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 ||
           u == 0x2029;
}

// A character that makes a token a word: a letter, a digit, a letter number or a connector,
// read as whole code points. Marks, joiners and variation selectors only ever extend a base
// character, so an emoji sequence (a family joined by U+200D, a heart with U+FE0F, a flag) or a
// symbol with a combining mark is no word, and a letter outside the first plane is one.
bool isWordCodePoint(char32_t c) {
    if (QChar::isLetter(c)) return true;
    switch (QChar::category(c)) {
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Punctuation_Connector: return true;
        default: return false;
    }
}

// Whether a trimmed token is kept: it holds a word character. A token that runs over line
// ends is kept unless "^\\W+$" (anchors at line ends) finds a line of it without one.
bool keepToken(QStringView token) {
    if (token.isEmpty()) return false;
    bool multiline = false;
    bool hasWordChar = false;
    const qsizetype n = token.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = token.at(i).unicode();
        // Setting bit 0x20 folds capitals onto small letters, so one range test covers both cases.
        // The neighbours stay outside the range: "@" becomes 0x60, just below "a", and "[" becomes
        // 0x7B, just above "z".
        if (u < 0x80) {  // most tokens are ASCII: no character-class lookups
            if (u >= 0x0A && u <= 0x0D) multiline = true;
            else if (!hasWordChar && (((u | 0x20) >= u'a' && (u | 0x20) <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'))
                hasWordChar = true;
            continue;
        }
        if (isLineEnd(token.at(i))) {
            multiline = true;
            continue;
        }
        // A surrogate pair is joined into one code point and its second half skipped. A lone
        // surrogate is tested as it is and is no word character.
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(token.at(i + 1).unicode()))
            c = QChar::surrogateToUcs4(u, token.at(++i).unicode());
        if (!hasWordChar && isWordCodePoint(c)) hasWordChar = true;
    }
    if (!hasWordChar) return false;
    if (!multiline) return true;
    // Only tokens with both a word character and a line end pay for the expression. For example
    // "one\n--\ntwo" is dropped because its middle line has no word character, while "one\ntwo" is
    // kept.
    return !rx("^\\W+$", platform::RegexMultiline).hasMatch(token.toString());
}

// Characters as the reader sees them: an emoji sequence, a letter with its combining marks or
// "\r\n" is one.
qsizetype userCharacters(QStringView s) {
    // Only what may join its neighbour needs the break iterator: a mark or joiner, a character
    // outside the first plane, a conjoining Hangul letter, "\r".
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Below U+0300 only "\r" can join what follows it, so Latin text passes with one
        // comparison a character. The first character that may join hands the whole string to the
        // break iterator.
        if (u < 0x300 ? u == u'\r'
                      : (c.isSurrogate() || (u >= 0x1100 && u <= 0x11FF) || (u >= 0xA960 && u <= 0xA97F) ||
                         (u >= 0xD7B0 && u <= 0xD7FF) || platform::TextBreaks::extendsCharacter(u)))
            return platform::TextBreaks::characterCount(s.toString());
    }
    // Nothing here can join a neighbour, so the number of UTF-16 units is the number of
    // characters.
    return s.size();
}

// The result points into the caller's string and must not outlive it or be used after that string
// changes.
QStringView trimSpacesView(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isSpaceOrTab(s.at(b))) ++b;
    while (e > b && isSpaceOrTab(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

// Writes characters into a buffer made for the longest result, then cut to length (appending
// one character at a time was most of the cleaning's time).
class TextWriter {
  public:
    // The capacity must be at least the length of everything that will be put, because put does
    // not check for room. m_text has to be declared before the two pointers, as they are
    // initialised from its data in declaration order.
    explicit TextWriter(qsizetype capacity)
        : m_text(capacity, Qt::Uninitialized), m_begin(m_text.data()), m_end(m_begin) {}
    void put(QChar c) { *m_end++ = c; }
    void put(QStringView v) {
        std::copy(v.begin(), v.end(), m_end);
        m_end += v.size();
    }
    bool isEmpty() const { return m_end == m_begin; }
    // Needs at least one character written, so callers test isEmpty first.
    QChar back() const { return m_end[-1]; }
    QString take() {
        // Call this once, as the last step: the text is moved out and the write pointers no longer
        // belong to the writer.
        m_text.truncate(m_end - m_begin);
        return std::move(m_text);
    }

  private:
    QString m_text;
    QChar* m_begin;
    QChar* m_end;
};

// Blank lines out, runs of line feeds to one, spaces and tabs trimmed. `idempotent` tells
// whether normalising the result again would give it back (no blank line was removed).
QString normalised(const QString& text, bool* idempotent = nullptr) {
    // "\\n+" -> "\n" in one pass.
    TextWriter out(text.size());
    // Compares with the last character written rather than the last one read, so a run of any
    // length leaves one line feed: "a\n\n\nb" becomes "a\nb".
    for (const QChar c : text)
        if (c != u'\n' || out.isEmpty() || out.back() != u'\n') out.put(c);
    QString s = out.take();
    // "^\\s*$" (anchors at line ends) only has something to remove on a line made of white
    // space other than the line feed: look for one before running the expression.
    bool blankLine = false;
    bool lineHasText = false;
    qsizetype lineLength = 0;
    for (const QChar c : s) {
        if (isLineEnd(c)) {
            if (lineLength > 0 && !lineHasText) blankLine = true;
            lineHasText = false;
            lineLength = 0;
            // This may report a blank line where there is none. That costs one run of the
            // expression and one more normalisation by the caller, but does not change the result.
            if (c != u'\n') blankLine = true;  // other line ends: leave them to the expression
        } else {
            ++lineLength;
            if (!c.isSpace()) lineHasText = true;
        }
        if (blankLine) break;
    }
    // The last line has no line end to trigger the check in the loop, so it is checked here.
    if (lineLength > 0 && !lineHasText) blankLine = true;
    // Removing a blank line can bring two line feeds together: "a\n \nb" becomes "a\n\nb", which a
    // second call would shorten to "a\nb". Without a removal a second call changes nothing.
    if (idempotent) *idempotent = !blankLine;
    if (blankLine) s = rx("^\\s*$", platform::RegexMultiline).replaceAll(s, QString());
    return trimSpaces(s);
}

// Looks at the first 1000 characters only, which bounds the cost of detection on long texts. When
// no language is found the system locale decides.
QString tokenizerLocale(const QString& text) {
    const QString guess = VTTextLanguage::detectedLanguage(text.left(1000), QString());
    return guess.isEmpty() ? QLocale::system().name() : guess;
}

// The break iterator's locale for a unit. Sentences use the abbreviations of the text's
// language ("Mr.", "Prof.", "e.g."), which end no sentence: without them each one counted as a
// sentence of its own and shortened the average sentence the readability is made of. The
// abbreviations are kept by language, so the region is dropped (a region without data of its own
// fell back to the process's locale); the POSIX locale is English.
QString breakLocale(VTTextAnalyzer::TokenUnit unit, const QString& locale) {
    // Word breaking takes the locale unchanged, and a locale that already carries "@" keywords is
    // left as the caller wrote it.
    if (unit != VTTextAnalyzer::kUnitSentence || locale.contains(u'@')) return locale;
    // Cuts at "_", "-" and "." in turn: "en_GB.UTF-8" gives "en", "pt-BR" gives "pt", and
    // "C.UTF-8" gives "c", which the next test turns into "en".
    QString language = locale.section(u'_', 0, 0).section(u'-', 0, 0).section(u'.', 0, 0).toLower();
    if (language.isEmpty() || language == QLatin1String("c") || language == QLatin1String("posix"))
        language = QStringLiteral("en");
    return language + QStringLiteral("@ss=standard");
}

// A zero divisor gives 0 instead of infinity or NaN, so texts without words or sentences still
// give finite scores.
float divide(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

// Entries are in small letters and without dots, as the lookup in gulpeaseSentenceCountForString
// strips both. The lookup sees only the six characters before the dot, so an entry may have at
// most five letters to leave room for the space that marks the start of the word.
const QSet<QString>& gulpeaseAbbreviations() {
    static const QSet<QString>* set = new QSet<QString>{
        "chiar", "dott", "prof", "sigg", "arch", "geom", "comm", "pres", "cons", "mons", "pagg",
        "cass",  "cost", "ecc",  "etc",  "sig",  "ing",  "avv",  "rag",  "dir",  "dep",  "sen",
        "art",   "cap",  "pag",  "vol",  "sec",  "min",  "loc",  "cit",  "gen",  "fig",  "tel",
        "ill",   "rev",  "str",  "fraz", "cfr",  "ibid", "lett", "sent", "ord",  "segg", "cod",
        "sez",   "srl",  "spa",  "sas",  "snc",  "pes",  "pzza", "cso",  "lgo",  "ple",  "vlo",
        "cda",   "cle",  "vco",  "bgo",  "vle",  "pza",  "tru",  "reg",  "dlgs", "km",   "mt",
        "cm",    "mm",   "kg",   "gr",   "lt",   "on",   "cf",   "vs",   "ed",   "dr",   "nr",
        "pp",    "es",   "ec",   "ft",   "op"};
    return *set;
}

}  // namespace

// ---- Creation ----

VTTextAnalyzer::VTTextAnalyzer() : m_language(VTTextLanguage::currentLocaleIdentifier()) {}

// A null text becomes an empty one, because getReadability treats a null m_string as having no
// text at all. m_cleanString is still empty here, so cleanText really cleans.
VTTextAnalyzer::VTTextAnalyzer(const QString& text) : m_string(text), m_language("en") {
    if (m_string.isNull()) m_string = QString("");
    m_cleanString = cleanText(text);
}

void VTTextAnalyzer::updateString(const QString& text) {
    // Without this a cancelled analyzer would refuse the new text too, as getBasicStats and
    // getReadability give up while the flag is set.
    m_cancelled = false;
    m_string = text;
    // Must come before cleanText, which returns the existing cleaned text whenever there is one
    // and would otherwise keep the old text's.
    m_cleanString.clear();
    m_cleanString = cleanText(text);
}

// Returns a copy made under the lock, since one thread may set the language while another reads
// it.
QString VTTextAnalyzer::kLanguage() const {
    std::lock_guard<std::mutex> lock(m_sync);
    return m_language;
}

void VTTextAnalyzer::setKLanguage(const QString& language) {
    std::lock_guard<std::mutex> lock(m_sync);
    m_language = language;
}

// Once a cleaned text exists the argument is ignored, so this cleans the analyzer's own text and
// not arbitrary strings. Use cleanTextOnce for those.
QString VTTextAnalyzer::cleanText(const QString& text) {
    if (!m_cleanString.isEmpty()) return m_cleanString;
    return cleanTextOnce(text);
}

// Each step is one linear pass with the same result as its expression (see
// cleanTextByExpressions, which the tests compare it with); the expressions took most of the
// time of a count. No step makes its text longer, so each writes into a buffer of its input's
// length.
QString VTTextAnalyzer::cleanTextOnce(const QString& text) {
    // Only empty input gives an empty result. A text of nothing but spaces comes out as ".", from
    // the dot added at the end, so an empty m_cleanString means there was no text.
    if (text.isEmpty()) return QString("");
    const auto isSpace = [](QChar c) { return c.isSpace(); };
    QString s;
    // 1. "<br/?>\s*" -> " "
    {
        TextWriter out(text.size());
        const QChar* in = text.constData();
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n;) {
            // The match is exact and in small letters. Other spellings of the break, in capitals
            // or with a space before the slash, fall to step 4, which removes them without leaving
            // a space.
            if (in[i] == u'<' && i + 2 < n && in[i + 1] == u'b' && in[i + 2] == u'r') {
                qsizetype j = i + 3;
                if (j < n && in[j] == u'/') ++j;
                if (j < n && in[j] == u'>') {
                    ++j;
                    while (j < n && isSpace(in[j])) ++j;
                    out.put(u' ');
                    i = j;
                    continue;
                }
            }
            out.put(in[i++]);
        }
        s = out.take();
    }
    // 2. "(\S)[ ]{2,}\n" -> "$1 "
    {
        TextWriter out(s.size());
        const QChar* in = s.constData();
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n;) {
            // Looks back in the input and not in the output, as the expression's "(\S)" does. A
            // run of spaces at the start of the text or after white space is copied unchanged.
            if (in[i] == u' ' && i > 0 && !isSpace(in[i - 1])) {
                qsizetype j = i;
                while (j < n && in[j] == u' ') ++j;
                // The two spaces and the line feed become one space: "one  \ntwo" gives "one two".
                // A single space before the line feed is left for step 3.
                if (j - i >= 2 && j < n && in[j] == u'\n') {
                    out.put(u' ');
                    i = j + 1;
                    continue;
                }
                out.put(QStringView(in + i, j - i));
                i = j;
                continue;
            }
            out.put(in[i++]);
        }
        s = out.take();
    }
    // 3. "(\S) *\n *(\S)" -> "$1 $2" (the second character is consumed by the match)
    {
        TextWriter out(s.size());
        const QChar* in = s.constData();
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n;) {
            const QChar c = in[i];
            if (!isSpace(c)) {
                qsizetype j = i + 1;
                while (j < n && in[j] == u' ') ++j;
                if (j < n && in[j] == u'\n') {
                    ++j;
                    while (j < n && in[j] == u' ') ++j;
                    // A line feed followed by another one does not match, so the blank line
                    // between two paragraphs survives while lines inside a paragraph are joined:
                    // "ab\ncd\n\nef" becomes "ab cd\n\nef".
                    if (j < n && !isSpace(in[j])) {
                        out.put(c);
                        out.put(u' ');
                        out.put(in[j]);
                        // Skips the second character as a possible start of the next match, as the
                        // expression does. "a\nb\nc" therefore becomes "a b\nc", while
                        // "ab\ncd\nef" is joined completely.
                        i = j + 1;
                        continue;
                    }
                }
            }
            out.put(c);
            ++i;
        }
        s = out.take();
    }
    // 4. "<[^>]+>" removed; 5. "[,:;\(\)\-]" removed; 6. "[\.\!\?]" -> "." (one pass: 5 and 6
    // change single characters, which 4 never looks at again)
    {
        TextWriter out(s.size());
        const QChar* in = s.constData();
        const qsizetype n = s.size();
        qsizetype nextGt = -1;
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = in[i];
            if (c == u'<') {
                // nextGt remembers the closing bracket found last and is searched again only once
                // passed; n means there is none left. Without it a text with many "<" and no ">"
                // would be scanned to its end for each of them.
                if (nextGt < i + 1) {
                    nextGt = s.indexOf(u'>', i + 1);
                    if (nextGt < 0) nextGt = n;
                }
                // Needs at least one character between the brackets, so "<>" is copied, as is a
                // "<" with no ">" after it.
                if (nextGt < n && nextGt > i + 1) {
                    i = nextGt;
                    continue;
                }
            }
            switch (c.unicode()) {
                // These characters leave no space behind, which affects the word count:
                // "well-known" becomes the one word "wellknown" and "3,5" becomes "35".
                case ',': case ':': case ';': case '(': case ')': case '-': break;
                case '!': case '?': out.put(u'.'); break;
                default: out.put(c);
            }
        }
        s = out.take();
    }
    // 7. trimmed, "." appended; 8. "\.[\.]+" -> "."; 10. " +" -> " " (9 is the same as 10 at
    // the end of a text that ends in ".")
    const QStringView trimmed = trimSpacesView(s);
    // One more than the trimmed length, for the dot added last. trimmed points into s, so s must
    // not change until the loop below is done.
    TextWriter out(trimmed.size() + 1);
    const auto put = [&out](QChar c) {
        // Drops a dot or space that repeats the last character written. "Wait... what?!" arrives
        // as "Wait... what.." and leaves as "Wait. what.", and the final dot is not doubled.
        if ((c == u'.' || c == u' ') && !out.isEmpty() && out.back() == c) return;
        out.put(c);
    };
    for (const QChar c : trimmed) put(c);
    put(u'.');
    return out.take();
}

// The same cleaning written as one expression after another. The order matters, for instance
// spaces are collapsed last because removing "-" from "a - b" leaves two. A change to a step here
// needs the same change in cleanTextOnce.
QString VTTextAnalyzer::cleanTextByExpressions(const QString& text) {
    if (text.isEmpty()) return QString("");
    QString s = rx("<br/?>\\s*", 0).replaceAll(text, QStringLiteral(" "));
    s = rx("(\\S)[ ]{2,}\\n", kSimple).replaceAll(s, QStringLiteral("$1 "));
    s = rx("(\\S) *\\n *(\\S)", kSimple).replaceAll(s, QStringLiteral("$1 $2"));
    s = rx("<[^>]+>", kSimple).replaceAll(s, QString());
    s = rx("[,:;\\(\\)\\-]", kSimple).replaceAll(s, QString());
    s = rx("[\\.\\!\\?]", kSimple).replaceAll(s, QStringLiteral("."));
    s = trimSpaces(s) + u'.';
    s = rx("\\.[\\.]+", kSimple).replaceAll(s, QStringLiteral("."));
    s = rx(" +$", kSimple).replaceAll(s, QStringLiteral(" "));
    s = rx(" +", kSimple).replaceAll(s, QStringLiteral(" "));
    return s;
}

// ---- Tokens ----

QStringList VTTextAnalyzer::getTokens(TokenUnit unit, const QString& text) {
    return tokensOfNormalised(unit, normalised(text));
}

// Expects text that has been through normalised. countKeptTokens applies the same splitting and
// filter without building strings, so the two must change together or their totals drift apart.
QStringList VTTextAnalyzer::tokensOfNormalised(TokenUnit unit, const QString& s) {
    QStringList kept;
    if (s.isEmpty()) return kept;
    if (unit == kUnitParagraph) {
        qsizetype start = 0;
        // Runs one step past the end so that the last line, which may have no line end, is taken
        // as well.
        for (qsizetype i = 0; i <= s.size(); ++i) {
            if (i < s.size() && !isLineEnd(s.at(i))) continue;
            const QString line = s.mid(start, i - start).trimmed();
            if (keepToken(line)) kept.append(line);
            start = i + 1;
        }
        return kept;
    }
    const QString locale = tokenizerLocale(s);
    const auto u = unit == kUnitWord ? platform::TextBreaks::Unit::Word
                                     : platform::TextBreaks::Unit::Sentence;
    platform::TextBreaks::enumerate(
        s, u,
        [&](const platform::TextBreaks::Segment& seg) {
            // Spaces between words are the most frequent segments; they are skipped before a
            // string is made for them. keepToken would reject them anyway once trimmed to nothing.
            if (unit == kUnitWord && seg.length == 1 && isSpaceOrTab(s.at(seg.start))) return true;
            const QString token = trimSpaces(s.mid(seg.start, seg.length));
            if (keepToken(token)) kept.append(token);
            return true;
        },
        breakLocale(unit, locale));
    return kept;
}

// Returns the number of kept tokens and, if asked, their length in characters as the reader sees
// them. "It is 5 pm." gives 4 words and a length of 2 + 2 + 1 + 2 = 7, as the spaces and the dot
// are not kept. keptLength may be null, and empty text gives 0 for both.
qsizetype VTTextAnalyzer::countKeptTokens(TokenUnit unit, const QString& s, qsizetype* keptLength) {
    qsizetype n = 0, length = 0;
    if (!s.isEmpty()) {
        if (unit == kUnitParagraph) {
            qsizetype start = 0;
            for (qsizetype i = 0; i <= s.size(); ++i) {
                if (i < s.size() && !isLineEnd(s.at(i))) continue;
                const QStringView line = QStringView(s).mid(start, i - start).trimmed();
                if (keepToken(line)) {
                    ++n;
                    length += userCharacters(line);
                }
                start = i + 1;
            }
        } else {
            const auto u = unit == kUnitWord ? platform::TextBreaks::Unit::Word
                                             : platform::TextBreaks::Unit::Sentence;
            platform::TextBreaks::enumerate(
                s, u,
                [&](const platform::TextBreaks::Segment& seg) {
                    const QStringView token = trimSpacesView(QStringView(s).mid(seg.start, seg.length));
                    if (keepToken(token)) {
                        ++n;
                        length += userCharacters(token);
                    }
                    return true;
                },
                breakLocale(unit, tokenizerLocale(s)));
        }
    }
    if (keptLength) *keptLength = length;
    return n;
}

// Counts the text as given, without normalising or keepToken. Paragraphs are the line ends plus
// one, blank lines included, and the locale goes to the break iterator unchanged, without the
// abbreviation setting of breakLocale.
qsizetype VTTextAnalyzer::countTokens(TokenUnit unit, const QString& text, const QString& locale) {
    if (text.isEmpty()) return 0;
    if (unit == kUnitParagraph) {
        qsizetype n = 1;
        for (const QChar c : text)
            if (isLineEnd(c)) ++n;
        return n;
    }
    const auto u = unit == kUnitWord ? platform::TextBreaks::Unit::Word
                                     : platform::TextBreaks::Unit::Sentence;
    qsizetype n = 0;
    platform::TextBreaks::enumerate(
        text, u,
        [&](const platform::TextBreaks::Segment& seg) {
            // Word breaking also yields spaces and punctuation as segments, which do not count.
            // Sentence segments are counted as they come.
            if (u != platform::TextBreaks::Unit::Word || seg.isWordLike()) ++n;
            return true;
        },
        locale);
    return n;
}

// ---- Counts ----

std::optional<QVariantMap> VTTextAnalyzer::allCounts() {
    // Returns nothing for empty text or after a cancellation, which is checked between the passes.
    // Stored counts above zero are taken over, and only the missing ones are worked out. The
    // results are not stored here; getBasicStats does that.
    if (m_cleanString.isEmpty()) return std::nullopt;
    const QString basic = VTStatisticsLocalizedString("stats.status.calculatingBasicStats");
    status(basic, 0);
    bool idempotent = false;
    // Characters are counted on this text with its inner spaces and line feeds. Tokens are taken
    // from tokenText, normalised a second time only if the first pass removed blank lines.
    const QString counting = normalised(m_cleanString, &idempotent);
    // What getTokens would tokenise for each unit, normalised once for all three.
    const QString tokenText = idempotent ? counting : normalised(counting);
    status(basic, 10);
    int paragraphs = KParagraphCountThreadSafe();
    if (paragraphs <= 0) paragraphs = int(countKeptTokens(kUnitParagraph, tokenText));
    if (cancelled()) return std::nullopt;
    status(basic, 30);
    int sentences = KSentenceCountThreadSafe();
    if (sentences <= 0) sentences = int(countKeptTokens(kUnitSentence, tokenText));
    if (cancelled()) return std::nullopt;
    status(basic, 50);
    int words = KWordCountThreadSafe();
    qsizetype wordLetters = 0;  // 0 when the word count was stored: no tokens are made then
    // The letters come from the same pass as the words, which saves a second run of the break
    // iterator.
    if (words <= 0) words = int(countKeptTokens(kUnitWord, tokenText, &wordLetters));
    int characters = KLetterCountThreadSafe();
    if (characters <= 0) characters = int(platform::TextBreaks::characterCount(counting.trimmed()));
    int letters = KAlphaNumericCountThreadSafe();
    if (letters <= 0) letters = int(wordLetters);
    status(basic, 100);
    return QVariantMap{{"paragraphs", paragraphs},
                       {"sentences", sentences},
                       {"words", words},
                       {"characters", characters},
                       {"alphanumeric", letters}};
}

std::optional<QVariantMap> VTTextAnalyzer::getBasicStats() {
    if (m_cleanString.isEmpty() || cancelled()) return std::nullopt;
    // From here the flag must be cleared on the way out, so the steps below fall through to one
    // place instead of returning early.
    m_updating = true;
    // This language chooses the reading ease formula later on. The token passes detect their own
    // locale from the text and do not depend on it.
    setKLanguage(VTTextLanguage::detectedLanguage(m_cleanString));
    std::optional<QVariantMap> result;
    if (!cancelled()) {
        const auto counts = allCounts();
        if (!cancelled() && counts) {
            // The field named for letters holds the characters, and the alphanumeric one holds the
            // letters inside words. The formulas that need letters per word read the alphanumeric
            // count.
            setKLetterCountThreadSafe(counts->value("characters").toInt());
            setKAlphaNumericCountThreadSafe(counts->value("alphanumeric").toInt());
            setKWordCountThreadSafe(counts->value("words").toInt());
            setKSentenceCountThreadSafe(counts->value("sentences").toInt());
            setKParagraphCountThreadSafe(counts->value("paragraphs").toInt());
            // "letters" carries the letter count; "characters" the characters.
            result = QVariantMap{{"letters", KAlphaNumericCountThreadSafe()},
                                 {"words", KWordCountThreadSafe()},
                                 {"characters", KLetterCountThreadSafe()},
                                 {"sentences", KSentenceCountThreadSafe()},
                                 {"paragraphs", KParagraphCountThreadSafe()}};
        }
    }
    m_updating = false;
    // A cancellation that arrives after the counts were stored still gives no result, but the
    // stored counts stay.
    if (cancelled()) return std::nullopt;
    return result;
}

// Gives the stored character count, or else the length of the cleaned text in UTF-16 units, spaces
// and dots included.
qsizetype VTTextAnalyzer::letterCount() {
    const int stored = KLetterCountThreadSafe();
    if (stored > 0) return stored;
    return m_cleanString.size();
}

// Counts the segments the break iterator calls word-like, where allCounts filters with keepToken.
// The result is returned but not stored, so without a stored count each call runs the whole pass
// again.
qsizetype VTTextAnalyzer::wordCount() {
    const QString key = VTStatisticsLocalizedString("stats.status.countingWords");
    status(key, 0);
    const int stored = KWordCountThreadSafe();
    if (stored > 0) return stored;
    if (m_cleanString.isEmpty()) return 0;
    const QString joined = rx("(\\w+)-(\\w+)", 0).replaceAll(m_cleanString, QStringLiteral("$1$2"));
    const QString guess = VTTextLanguage::detectedLanguage(joined, QString());
    const QString locale = guess.isEmpty() ? QLocale::system().name() : guess;
    qsizetype n = 0;
    float last = 0;
    const float length = float(joined.size());
    platform::TextBreaks::enumerate(
        joined, platform::TextBreaks::Unit::Word,
        [&](const platform::TextBreaks::Segment& seg) {
            if (!seg.isWordLike()) return true;
            ++n;
            const float pct = 100.0f * float(seg.end()) / length;
            // Reports only after an advance of more than five points, so a long text causes about
            // twenty callbacks instead of one for each word.
            if (pct - last > 5) {
                last = pct;
                status(key, pct);
            }
            return true;
        },
        locale);
    status(key, 100);
    return n;
}

qsizetype VTTextAnalyzer::sentenceCount() {
    const int stored = KSentenceCountThreadSafe();
    if (stored > 0) return stored;
    if (m_cleanString.isEmpty()) return 0;
    const QString key = VTStatisticsLocalizedString("stats.status.countingSentences");
    status(key, 0);
    qsizetype n = 0, lastSentence = -1;
    float last = 0;
    const float length = float(m_cleanString.size());
    LexicalTagger::enumerate(m_cleanString, [&](const LexicalTagger::Token& t) {
        // The tagger yields words, each with the start of its sentence, so a changed start means a
        // new sentence. Starting from -1 makes the sentence at position 0 count. A sentence
        // without tokens adds nothing.
        if (t.sentenceStart != lastSentence) {
            lastSentence = t.sentenceStart;
            ++n;
            const float pct = 100.0f * float(t.sentenceStart + t.sentenceLength) / length;
            if (pct - last > 5) {
                last = pct;
                status(key, pct);
            }
        }
        return true;
    });
    status(key, 100);
    return n;
}

qsizetype VTTextAnalyzer::paragraphCount() {
    const int stored = KParagraphCountThreadSafe();
    if (stored > 0) return stored;
    if (m_cleanString.isEmpty()) return 0;
    const QString key = VTStatisticsLocalizedString("stats.status.countingParagraphs");
    status(key, 0);
    // Joins lines split by a single line end. Cleaning has done so only for "\n"; this also covers
    // "\r\n", U+2028 and the others. Breaks next to a blank line do not match and remain.
    QString s = rx("(?:(\\S)[ \\t]*(\\r\\n|[\\n\\v\\f\\r\\x85\\p{Zl}\\p{Zp}])(\\S))", 0)
                    .replaceAll(m_cleanString, QStringLiteral("$1 $3"));
    s = s.trimmed();
    // What is left are runs of line ends between paragraphs, and each run becomes one line feed.
    // "One.\n\nTwo three." becomes "One.\nTwo three.", whose single line feed plus one gives 2.
    s = rx("(?m-s:(\\r\\n|[\\n\\v\\f\\r\\x85\\p{Zl}\\p{Zp}])+)", 0).replaceAll(s, QStringLiteral("\n"));
    status(key, 100);
    return s.count(u'\n') + 1;
}

// The progress callback is optional and runs directly inside the counting pass, so a slow one
// slows the count.
void VTTextAnalyzer::status(const QString& text, float percent) {
    if (m_progress) m_progress(text, percent);
}

QString VTTextAnalyzer::description() const {
    return QStringLiteral(
               "<VTTextAnalyzer: 0x%1> string: (%2 chars) kLanguage: %3 kWordCount: %4 "
               "kSentenceCount: %5 kParagraphCount: %6 kSyllables: %7 kComplexWords: %8 "
               "kRepeatedWords: %9 updating: %10")
        .arg(quintptr(this), 0, 16)
        .arg(m_string.size())
        .arg(kLanguage())
        .arg(KWordCountThreadSafe())
        .arg(KSentenceCountThreadSafe())
        .arg(KParagraphCountThreadSafe())
        .arg(KSyllablesThreadSafe())
        .arg(KComplexWordsThreadSafe())
        .arg(m_repeatedWords.size())
        .arg(int(m_updating.load()));
}

// ---- Readability ----

int VTTextAnalyzer::readingSpeed() {
    const int speed = int(platform::UserDefaults::standardUserDefaults().integerForKey(
        QStringLiteral("readingSpeed")));
    // A setting of zero or below is replaced by 200, so the reading time never divides by zero.
    return speed > 0 ? speed : 200;
}

// Works only from its arguments. For 100 words, 5 sentences, 150 syllables, 10 complex words and
// 450 letters, asl is 20, asw 1.5 and share 0.1. In English that gives an ease of 206.835 - 20.3 -
// 126.9 = 59.635, a grade of 7.8 + 17.7 - 15.59 = 9.91 and a fog index of 0.4 * (20 + 10) = 12. At
// speed 200 the time is 0.5.
QVariantMap VTTextAnalyzer::readabilityForCounts(const Counts& c, const QString& language,
                                                 const QString& gulpeaseText, int speed) {
    const float W = float(c.words), S = float(c.sentences), Y = float(c.syllables),
                C = float(c.complexWords), L = float(c.letters);
    QString lang = language.toLower();
    if (lang.isEmpty()) lang = QStringLiteral("en");
    const float asl = divide(W, S);
    const float asw = divide(Y, W);
    const float share = divide(C, W);
    float ease;
    // Only the prefix is compared, so "fr_CA" takes the French formula, and languages not listed
    // use the English one. The language changes the reading ease alone; the other scores are the
    // same for all.
    if (lang.startsWith(QLatin1String("fr"))) ease = 207.0f - 1.015f * asl - 73.6f * asw;
    else if (lang.startsWith(QLatin1String("de"))) ease = 180.0f - asl - 58.5f * asw;
    else if (lang.startsWith(QLatin1String("es"))) ease = 206.84f - 1.02f * asl - 60.0f * asw;
    else if (lang.startsWith(QLatin1String("pt"))) ease = 248.835f - 1.015f * asl - 84.6f * asw;
    else ease = 206.835f - 1.015f * asl - 84.6f * asw;
    const float grade = 0.39f * asl + 11.8f * asw - 15.59f;
    const float fog = 0.4f * (asl + 100.0f * share);
    const float time = divide(W, float(speed > 0 ? speed : 200));
    float gulpease = 0;
    int gulpeaseSentences = 0;
    // This formula divides by W directly and not through divide, hence the test. Its sentences are
    // counted by its own rules in gulpeaseText, not taken from c.sentences, and at least one is
    // assumed. With 5 of them, 450 letters and 100 words the result is 89 + (1500 - 4500) / 100 =
    // 59.
    if (W >= 1) {
        gulpeaseSentences = qMax(1, gulpeaseSentenceCountForString(gulpeaseText));
        gulpease = 89.0f + (300.0f * float(gulpeaseSentences) - 10.0f * L) / W;
    }
    return QVariantMap{{"readingEase", ease},
                       {"gradeLevel", grade},
                       {"fogIndex", fog},
                       {"readingTime", time},
                       {"avgWords", asl},
                       {"avgSyllables", asw},
                       {"complexWords", share},
                       {"gulpease", gulpease},
                       {"gulpeaseSentences", gulpeaseSentences},
                       {"gulpeaseWords", c.words},
                       {"gulpeaseLetters", c.letters}};
}

std::optional<QVariantMap> VTTextAnalyzer::getReadability() {
    if (m_string.isNull() || cancelled()) return std::nullopt;
    const int stored = KWordCountThreadSafe();
    if (!(stored > 0 && stored >= m_string.size())) (void)getBasicStats();
    if (cancelled()) return std::nullopt;
    // Set only now because getBasicStats clears the flag when it ends. Each return below has to
    // clear it again.
    m_updating = true;
    // This and the complex word pass fill the stored values that Counts is read from, so both must
    // finish first. Each returns at once if its value is already stored.
    syllableTotal();
    if (cancelled()) {
        m_updating = false;
        return std::nullopt;
    }
    wordsWithThreeSyllablesWithProperNouns(true);
    if (cancelled()) {
        m_updating = false;
        return std::nullopt;
    }
    Counts c;
    c.complexWords = KComplexWordsThreadSafe();
    c.words = KWordCountThreadSafe();
    c.sentences = KSentenceCountThreadSafe();
    c.syllables = KSyllablesThreadSafe();
    c.letters = KAlphaNumericCountThreadSafe();
    QVariantMap result = readabilityForCounts(c, kLanguage(), m_string, readingSpeed());
    m_updating = false;
    return result;
}

// Counts sentence ends in the raw text. In "Il dott. Rossi costa 3.50 euro. Va bene?" the dot of
// "dott" is an abbreviation and the one in "3.50" a decimal point, so only "euro." and the
// question mark count, giving 2. It can return 0 for a text with words, for example one ending in
// "ecc.", which is why readabilityForCounts raises it to 1.
int VTTextAnalyzer::gulpeaseSentenceCountForString(const QString& text) {
    if (text.isEmpty()) return 0;
    QString t = text;
    for (QChar& c : t)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    while (t.contains(QLatin1String("  "))) t.replace(QLatin1String("  "), QLatin1String(" "));
    t = t.trimmed();
    if (t.isEmpty()) return 0;
    const qsizetype n = t.size();
    const QSet<QString>& abbreviations = gulpeaseAbbreviations();
    auto isQuote = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x22 || u == 0x27 || u == 0xAB || u == 0xBB || u == 0x2019 || u == 0x201D;
    };
    int count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t.at(i);
        if (c != u'.' && c != u'!' && c != u'?') continue;
        if (c == u'.') {
            // Both neighbours are read below, so a dot at either end of the text skips these
            // tests. A capital and dot that end the text therefore still close a sentence.
            if (i > 0 && i < n - 1) {
                const QChar before = t.at(i - 1), after = t.at(i + 1);
                if (before.isDigit() && after.isDigit()) continue;  // a decimal point
                if (before >= u'A' && before <= u'Z' && (i - 1 == 0 || t.at(i - 2).isSpace()))
                    continue;  // an initial
            }
            // Takes the word before the dot from a window of six characters, cut after its last
            // space. Inner dots are removed, so "p.es." is looked up as "pes" at its second dot.
            const qsizetype from = qMax<qsizetype>(0, i - 6);
            QString word = t.mid(from, i - from).trimmed();
            const qsizetype space = word.lastIndexOf(u' ');
            if (space >= 0) word = word.mid(space + 1);
            word.remove(u'.');
            word = word.toLower();
            if (!word.isEmpty() && abbreviations.contains(word)) continue;
        }
        // A dot needs the end of the text, a space or a closing quote after it, so an ellipsis
        // counts once, at its last dot. "!" and "?" count whatever follows.
        if (i == n - 1 || c != u'.' || t.at(i + 1).isSpace() || isQuote(t.at(i + 1))) ++count;
    }
    return count;
}

// Call averageWordsPerSentence and averageSyllablesPerWord first: with both averages at zero this
// returns 206.835. It uses the English factors whatever the language, unlike readabilityForCounts.
float VTTextAnalyzer::fleschKincaidReadingEase() {
    return 206.835f - 1.015f * KAverageWordsPerSentenceThreadSafe() -
           84.6f * KSyllablesPerWordThreadSafe();
}

float VTTextAnalyzer::fleschKincaidGradeLevel() {
    return 0.39f * KAverageWordsPerSentenceThreadSafe() + 11.8f * KSyllablesPerWordThreadSafe() -
           15.59f;
}

// The sentence average must already be stored, while the share of complex words is worked out here
// from the counts.
float VTTextAnalyzer::gunningFogIndex() {
    return 0.4f * (KAverageWordsPerSentenceThreadSafe() +
                   100.0f * divide(float(KComplexWordsThreadSafe()), float(KWordCountThreadSafe())));
}

float VTTextAnalyzer::colemanLiauIndex() {
    const float W = float(KWordCountThreadSafe());
    return 5.89f * divide(float(KAlphaNumericCountThreadSafe()), W) -
           0.3f * divide(float(KSentenceCountThreadSafe()), W) - 15.8f;
}

float VTTextAnalyzer::smogIndex() {
    return 1.043f * std::sqrt(divide(float(KComplexWordsThreadSafe()) * 30.0f,
                                     float(KSentenceCountThreadSafe()))) +
           3.1291f;
}

// Divides the counts itself and needs no stored average. 450 letters, 100 words and 5 sentences
// give 21.195 + 10 - 21.43 = 9.765.
float VTTextAnalyzer::automatedReadabilityIndex() {
    const float W = float(KWordCountThreadSafe());
    return 4.71f * divide(float(KAlphaNumericCountThreadSafe()), W) +
           0.5f * divide(W, float(KSentenceCountThreadSafe())) - 21.43f;
}

// ---- Syllables ----

int VTTextAnalyzer::syllableCountFor(const QString& word) {
    // The syllable total and the complex word count both come through here, so they judge a word
    // by the same rule.
    return VTSyllables::ruleSyllableCount(word, VTSyllables::analyzerCache());
}

void VTTextAnalyzer::syllableTotal() {
    if (KSyllablesThreadSafe() > 0 || cancelled() || m_cleanString.isEmpty()) return;
    const QString key = VTStatisticsLocalizedString("stats.status.countingSyllables");
    status(key, 0);
    const QString& text = m_cleanString;
    const float length = float(text.size());
    qint64 total = 0;
    qsizetype lastSentence = -1;
    float last = 0;
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        // Leaves the tokens that remain uncounted after a cancellation. The partial total is then
        // dropped below and the stored value stays as it was, so a later run starts from the
        // beginning.
        if (cancelled()) return false;
        total += syllableCountFor(text.mid(t.start, t.length));
        if (t.sentenceStart != lastSentence) {
            lastSentence = t.sentenceStart;
            const float pct = 100.0f * float(t.sentenceStart) / length;
            if (pct - last > 5) {
                last = pct;
                status(key, pct);
            }
        }
        return true;
    });
    if (cancelled()) return;
    // The sum is kept in 64 bits and capped here, so a huge text stores the largest 32-bit value
    // instead of wrapping to a negative one.
    setKSyllablesThreadSafe(int32_t(qMin<qint64>(total, INT32_MAX)));
    status(key, 100);
}

void VTTextAnalyzer::wordsWithThreeSyllablesWithProperNouns(bool countCapitalised) {
    if (KComplexWordsThreadSafe() > 0 || cancelled() || m_cleanString.isEmpty()) return;
    const QString key = VTStatisticsLocalizedString("stats.status.calculatingWordComplexity");
    status(key, 0);
    const QString& text = m_cleanString;
    const float length = float(text.size());
    int complex = 0;
    float last = 0;
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        if (cancelled()) return false;
        const QString word = text.mid(t.start, t.length);
        // More than two means three syllables or more.
        if (syllableCountFor(word) > 2) {
            const QChar first = word.at(0);
            // If capitalised words are not wanted, a first character equal to its own capital is
            // left out. That also excludes words starting with a digit or with a letter from a
            // script without capitals.
            if (countCapitalised || first != first.toUpper()) ++complex;
        }
        const float pct = 100.0f * float(t.end()) / length;
        if (pct - last > 5) {
            last = pct;
            status(key, pct);
        }
        return true;
    });
    if (cancelled()) return;
    // A result of zero looks the same as not counted, so a text without complex words is scanned
    // again on the next call.
    setKComplexWordsThreadSafe(complex);
    status(key, 100);
}

// Stores a fraction despite the name: 10 complex words of 100 give 0.1. The argument has no
// effect. Both counts must be stored first, otherwise the result is 0 and the next call computes
// it again.
void VTTextAnalyzer::percentageWordsWithThreeSyllablesWithProperNouns(bool) {
    if (m_percentComplexWords > 0 || m_cleanString.isEmpty()) return;
    m_percentComplexWords =
        divide(float(KComplexWordsThreadSafe()), float(KWordCountThreadSafe()));
}

// Needs the syllable total and the word count: 150 syllables in 100 words give 1.5. A value above
// zero is kept, and zero is worked out again on the next call.
void VTTextAnalyzer::averageSyllablesPerWord() {
    if (KSyllablesPerWordThreadSafe() > 0 || m_cleanString.isEmpty()) return;
    setKSyllablesPerWordThreadSafe(
        divide(float(KSyllablesThreadSafe()), float(KWordCountThreadSafe())));
}

void VTTextAnalyzer::averageWordsPerSentence() {
    if (KAverageWordsPerSentenceThreadSafe() > 0) return;
    // The average is cut to a whole number: 100 words in 6 sentences store 16, not 16.67. The
    // functions that read this field can therefore differ a little from readabilityForCounts,
    // which keeps the fraction.
    setKAverageWordsPerSentenceThreadSafe(std::trunc(
        divide(float(KWordCountThreadSafe()), float(KSentenceCountThreadSafe()))));
}
