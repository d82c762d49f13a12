/*
 * Turns CriticMarkup notation into HTML in seven passes over the whole text, each working on the
 * result of the one before. The order matters: substitutions and attached comments are replaced
 * first, so the later passes meet them as finished HTML and not as notation. A pass runs only when
 * the text holds its opening characters. The helpers build the elements for one match; aloneOnLine
 * looks at the text around a match to choose between block and inline HTML.
 */
#include "app/processing/CriticMarkupRenderer.h"

#include "app/document/HTMLEntityEscaping.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Group numbers of the named groups of each pattern.
constexpr int kValue = 1, kComment = 3;  // addition, deletion, highlight
// A substitution also has its comment in group 3, so kComment serves there too.
constexpr int kOriginal = 1, kNew = 2;   // substitution

// Named groups are numbered from left to right, so a group added or moved in a pattern also
// changes the constants above. RegexDotAll lets a construct run over line ends.
struct Patterns {
    Regex addition{
        QStringLiteral(
            R"(\{\+\+(?<value>.*?)\+\+[ \t]*(?:\[(?<meta>.*?)\])?[ \t]*\}(?:[ \t]*\{>>(?<comment>.*?)<<\})?)"),
        platform::RegexDotAll};
    Regex deletion{
        QStringLiteral(
            R"(\{--(?<value>.*?)--[ \t]*(?:\[(?<meta>.*?)\])?[ \t]*\}(?:[ \t]*\{>>(?<comment>.*?)<<\})?)"),
        platform::RegexDotAll};
    // Atomic repetitions: a run of plain characters is never split again. With "[^~]+" in a
    // backtracking group an unclosed substitution took time exponential in its length; the
    // atomic form accepts the same texts, since what follows a run always begins with "~".
    Regex substitution{
        QStringLiteral(
            R"(\{~~(?<original>(?>[^~>]+|~(?!>))+)~>(?<new>(?>[^~]+|~(?!~\}))+)~~\}(?:[ \t]*\{>>(?<comment>.*?)<<\})?)"),
        platform::RegexDotAll};
    Regex comment{QStringLiteral(R"(\{>>(?<value>.*?)<<\})"), platform::RegexDotAll};
    // The look-behind wants a mark's closing brace before the comment, with nothing but spaces or
    // tabs between. After {--a-- [x]} the character before the brace is "]", so such a comment is
    // left to the optional tail of the deletion pattern.
    Regex attachedComment{QStringLiteral(R"((?<=[-+=~<]\})[ \t]*\{>>(?<value>.*?)?<<\})"),
                          platform::RegexDotAll};
    Regex highlight{
        QStringLiteral(
            R"(\{==(?<value>.*?)==[ \t]*(?:\[(?<meta>.*?)\])?[ \t]*\}(?:[ \t]*\{>>(?<comment>.*?)<<\})?)"),
        platform::RegexDotAll};
};

// Compiled once, on first use from any thread; read-only afterwards.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}

const QString kParagraphBreak = QStringLiteral("\n\n");

QString spacedLines(QString text) {
    return text.replace(u'\n', u' ');
}

// The comment itself sits in an escaped attribute; the element's own text is only a dagger.
QString inlineMarker(const QString& comment) {
    return QStringLiteral(R"(<span class="critic criticcomment inline" data-comment=")") +
           VTHTMLEntities::stringByEscapingForAttribute(comment) +
           QStringLiteral(R"(">&dagger;</span>)");
}

// Each paragraph gets its own del element, so that none runs over a blank line: "a", blank line,
// "b" gives two elements with the break between them. A deleted break alone turns into a space,
// which leaves the text on both sides in one paragraph.
QString deletedHTML(const QString& text) {
    if (text == kParagraphBreak) return QStringLiteral("<del>&nbsp;</del>");
    QStringList parts = text.split(kParagraphBreak);
    for (QString& part : parts)
        part = QStringLiteral(R"(<del class="crit">)") + part + QStringLiteral("</del>");
    return parts.join(kParagraphBreak);
}

// Splits at blank lines as deletedHTML does, but an added break has to show as a break, so it
// gives a criticbreak element standing between blank lines. A value that begins with a break gets
// this piece in front, else one that ends with a break gets it behind.
QString addedHTML(const QString& text) {
    static const QString breakPiece = QStringLiteral(
        "\n\n<span style=\"display:none\"></span><ins class=\"crit criticbreak\">&nbsp;</ins>\n\n");
    if (text == kParagraphBreak) return breakPiece;
    QStringList parts = text.split(kParagraphBreak);
    for (QString& part : parts)
        part = QStringLiteral(R"(<ins class="crit">)") + part + QStringLiteral("</ins>");
    const QString joined = parts.join(kParagraphBreak);
    if (text.startsWith(kParagraphBreak)) return breakPiece + joined;
    if (text.endsWith(kParagraphBreak)) return joined + breakPiece;
    return joined;
}

bool isLineTerminator(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x0085);
}

// True when the lines the match touches hold nothing but the match and white space.
bool aloneOnLine(const QString& text, const RegexMatch& m) {
    // A match at either end of the text counts as bounded there, as the loop then has nothing to
    // look at.
    for (qsizetype i = m.start() - 1; i >= 0 && !isLineTerminator(text.at(i)); --i)
        if (!text.at(i).isSpace()) return false;
    for (qsizetype i = m.end(); i < text.size() && !isLineTerminator(text.at(i)); ++i)
        if (!text.at(i).isSpace()) return false;
    return true;
}

// The p element is added only when the mark is alone on its line and the value is one paragraph;
// with breaks inside, addedHTML has already put blank lines between its elements.
QString addition(const QString& text, const RegexMatch& m, bool withComment) {
    const QString value = m.captured(text, kValue);
    QString html = addedHTML(value);
    if (withComment && m.hasGroup(kComment))
        html += inlineMarker(spacedLines(m.captured(text, kComment)));
    if (aloneOnLine(text, m) && !value.contains(kParagraphBreak))
        html = QStringLiteral("<p>") + html + QStringLiteral("</p>");
    return html;
}

}  // namespace

QString CriticMarkupRenderer::renderCriticMarkup(const QString& input) {
    if (input.isNull()) return QStringLiteral("");
    const Patterns& p = patterns();
    QString text = input;

    // 1. Substitutions, numbered from 1 in every call.
    if (text.contains(QLatin1String("{~~"))) {
        long counter = 0;
        // The number ties the two halves together: the first substitution gives a del with
        // data-subout "sub1" and an ins with id "sub1".
        text = p.substitution.replaceAll(text, [&](const RegexMatch& m) {
            const QString number = QString::number(++counter);
            QString html = QStringLiteral(R"(<del class="crit" data-subout="sub)") + number +
                           QStringLiteral(R"(">)") + m.captured(text, kOriginal) +
                           QStringLiteral(R"(</del><ins class="crit" id="sub)") + number +
                           QStringLiteral(R"(">)") + m.captured(text, kNew) +
                           QStringLiteral("</ins>");
            if (m.hasGroup(kComment)) html += inlineMarker(m.captured(text, kComment));
            return html;
        });
    }

    const bool hasComments = text.contains(QLatin1String("{>>"));
    // 2. Comments attached to the closing brace of another mark.
    if (hasComments)
        text = p.attachedComment.replaceAll(text, [&](const RegexMatch& m) {
            return inlineMarker(spacedLines(m.captured(text, kValue)));
        });

    // 3. Deletions.
    if (text.contains(QLatin1String("{--")))
        text = p.deletion.replaceAll(text, [&](const RegexMatch& m) {
            QString html = deletedHTML(m.captured(text, kValue));
            // Step 2 has taken comments right behind "--}"; what is left for this group follows a
            // bracketed part or blanks before the brace.
            if (m.hasGroup(kComment)) html += inlineMarker(spacedLines(m.captured(text, kComment)));
            return html;
        });

    // 4. Additions.
    if (text.contains(QLatin1String("{++")))
        text = p.addition.replaceAll(text,
                                     [&](const RegexMatch& m) { return addition(text, m, true); });

    // 5. Comments standing alone: a block on their own line, a span within a line.
    if (text.contains(QLatin1String("{>>")))
        text = p.comment.replaceAll(text, [&](const RegexMatch& m) {
            const QString comment = spacedLines(m.captured(text, kValue));
            // The block keeps the comment in its attribute, while the span within a line shows it
            // as text.
            if (aloneOnLine(text, m))
                return QStringLiteral(
                           R"(<div class="criticcomment-block"><span class="critic criticcomment" data-comment=")") +
                       VTHTMLEntities::stringByEscapingForAttribute(comment) +
                       QStringLiteral(R"("></span></div>)");
            return QStringLiteral(R"(<span class="critic criticcomment">)") + comment +
                   QStringLiteral("</span>");
        });

    // 6. Highlights.
    if (text.contains(QLatin1String("{==")))
        text = p.highlight.replaceAll(text, [&](const RegexMatch& m) {
            QString html = QStringLiteral(R"(<mark class="crit">)") + m.captured(text, kValue) +
                           QStringLiteral("</mark>");
            if (m.hasGroup(kComment)) html += inlineMarker(spacedLines(m.captured(text, kComment)));
            return html;
        });

    // 7. Additions that the earlier passes uncovered.
    if (text.contains(QLatin1String("{++")))
        text = p.addition.replaceAll(text,
                                     [&](const RegexMatch& m) { return addition(text, m, false); });

    return text;
}
